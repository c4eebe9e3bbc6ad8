// Which documents are the booking service's pages: every https: host of the
// sign-in answer's registrable domain (by the public suffix list), for a
// service without one (an IP address, loopback http:) its own origin only.
#include <gtest/gtest.h>

#include <QString>
#include <QUrl>

#include "app/shell/page_bridge.h"

namespace velmora::shell {
namespace {

TEST(ServicePages, RegistrableDomainsFollowThePublicSuffixList) {
  const struct {
    const char* host;
    const char* domain;
  } cases[] = {
      {"app.clinic.example", "clinic.example"}, {"www.Clinic.co.in", "clinic.co.in"},
      {"clinic.co.in", "clinic.co.in"},         {"a.b.clinic.com", "clinic.com"},
      {"co.in", ""},                            {"github.io", ""},
      {"desk.github.io", "desk.github.io"},     {"localhost", ""},
      {"127.0.0.1", ""},                        {"::1", ""},
      {"xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"app.b\u00fccher.de", "xn--bcher-kva.de"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(registrable_domain(QString::fromUtf8(c.host)), QString::fromUtf8(c.domain)) << c.host;
}

TEST(ServicePages, AreTheHttpsHostsOfTheServicesRegistrableDomain) {
  const struct {
    const char* service;
    const char* page;
    bool trusted;
  } cases[] = {
      {"https://clinic.co.in", "https://app.clinic.co.in/desk", true},
      {"https://www.clinic.co.in", "https://clinic.co.in:8443/desk", true},
      {"https://www.clinic.co.in", "https://a.b.clinic.co.in/", true},
      {"https://www.clinic.co.in", "http://app.clinic.co.in/desk", false},  // not https
      {"https://www.clinic.co.in", "https://other.co.in/desk", false},     // a neighbour under the suffix
      {"https://www.clinic.co.in", "https://clinic.co.in.evil.example/", false},
      {"https://www.clinic.co.in", "https://evilclinic.co.in/", false},
      {"https://desk.github.io", "https://other.github.io/", false},  // each is a site of its own
      {"https://desk.github.io", "https://desk.github.io/desk", true},
      {"https://co.in", "https://clinic.co.in/", false},  // a suffix has no site
      // Loopback and addresses: the exact origin, as before.
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443/desk", true},
      {"https://127.0.0.1:8443", "https://127.0.0.1:9443/desk", false},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/desk", true},
      {"http://127.0.0.1:8080", "http://localhost:8080/desk", false},
      {"http://localhost:8080", "http://localhost:8080/desk", true},
      {"http://localhost:8080", "http://app.localhost:8080/desk", false},
      {"https://www.clinic.co.in", "file:///etc/passwd", false},
      {"https://www.clinic.co.in", "data:text/html,x", false},
  };
  for (const auto& c : cases) {
    const auto service = trusted_origin(QUrl(QString::fromUtf8(c.service)));
    ASSERT_TRUE(service) << c.service;
    EXPECT_EQ(is_service_page(QUrl(QString::fromUtf8(c.page)), *service), c.trusted) << c.service << " " << c.page;
  }
}

}  // namespace
}  // namespace velmora::shell
