// The shared register over TLS, as a desk reaches a server on another
// computer (sslmode=verify-full): the server takes TLS connections only, the
// link is encrypted, and a server whose certificate no trusted CA signed is
// refused.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "store/pg/pg_link.h"
#include "store/pg/pg_settings.h"
#include "support/pg_server.h"

namespace velmora::testing {
namespace {

Deadline soon() { return std::chrono::steady_clock::now() + std::chrono::seconds(20); }

TEST(SharedRegisterTls, AVerifiedEncryptedLinkOrNone) {
  PgServer server(false, true);
  const std::string db = server.create_database();
  {
    const RegisterSettings settings = parse_register_settings(server.settings(db));
    PgLink link(settings.options, settings.server);
    const Rows rows = link.run("SELECT ssl::text, version FROM pg_stat_ssl WHERE pid = pg_backend_pid()", {}, soon());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(std::string(rows.text(0, 0)), "true");
    EXPECT_EQ(std::string(rows.text(0, 1)).rfind("TLSv1.", 0), 0u) << rows.text(0, 1);
  }
  const std::string at = " port=" + std::to_string(server.port()) + " dbname=" + db + " user=velmora";
  // Another server's CA, which did not sign this server's certificate.
  PgServer other(false, true);
  std::string other_ca;
  for (char ch : other.ca_file()) {
    if (ch == '\\' || ch == '\'') other_ca += '\\';
    other_ca += ch;
  }
  const struct {
    const char* name;
    std::string connection;
    const char* words;  // in the error
  } kRefused[] = {
      {"no TLS", "host=127.0.0.1 sslmode=disable" + at, "no encryption"},
      {"another CA", "host=127.0.0.1 sslmode=verify-full sslrootcert='" + other_ca + "'" + at,
       "certificate verify failed"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    const RegisterSettings settings =
        parse_register_settings(Json{{"engine", "postgresql"}, {"connection", c.connection}});
    PgLink link(settings.options, settings.server);
    try {
      link.ensure(soon());
      ADD_FAILURE() << "connected";
    } catch (const LinkLost& e) {
      EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace velmora::testing
