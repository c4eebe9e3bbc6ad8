#pragma once
// Sign-in: posts the hospital code to the booking service.
#include <string>

namespace velmora {

struct LoginSettings {
  std::string origin;        // "https://host:port" of the booking service
  std::string ca_file;       // extra CA trusted besides the system store; may be empty
  long timeout_seconds = 10;  // for the whole exchange
};

// The settings of this build.
LoginSettings build_login_settings();

// Posts username to <origin>/login_process and answers the body trimmed, or
// "timeout", "connection_error" or "error". Never throws.
std::string login(const LoginSettings& settings, const std::string& username);

}  // namespace velmora
