#include "app/login.h"

#include "velmora/build_settings.h"

namespace velmora {

LoginSettings build_login_settings() {
  return LoginSettings{build::kServiceOrigin, build::kServiceCaFile, 10};
}

// Placeholder until the libcurl sign-in lands.
std::string login(const LoginSettings&, const std::string&) { return "error"; }

}  // namespace velmora
