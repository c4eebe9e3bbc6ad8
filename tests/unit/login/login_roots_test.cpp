// The system's trusted roots as sign-in hands them to libcurl with an extra
// CA file (on Windows the ROOT store, which Schannel would otherwise drop).
#include <gtest/gtest.h>

#include <string>

#include "app/signin/login_roots.h"

namespace velmora::signin {
namespace {

TEST(SystemRoots, AreGivenAsPemCertificates) {
  const std::string pem = system_root_certificates();
  std::size_t begins = 0, ends = 0;
  for (std::size_t at = pem.find("-----BEGIN CERTIFICATE-----\n"); at != std::string::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----\n", at + 1))
    ++begins;
  for (std::size_t at = pem.find("-----END CERTIFICATE-----"); at != std::string::npos;
       at = pem.find("-----END CERTIFICATE-----", at + 1))
    ++ends;
  EXPECT_GT(begins, 0u) << "the system trusts no CA at all";
  EXPECT_EQ(begins, ends);
}

}  // namespace
}  // namespace velmora::signin
