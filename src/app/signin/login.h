#pragma once
// Sign-in: posts the hospital code to the booking service.
#include <string>

namespace velmora::signin {

struct LoginSettings {
  std::string origin;         // "https://host:port" of the booking service
  std::string ca_file;        // extra CA trusted besides the system store; may be empty
  long timeout_seconds = 10;  // for the whole exchange
};

// The settings of this build.
LoginSettings build_login_settings();

// How a sign-in exchange ended.
struct LoginOutcome {
  enum class Kind {
    answered,          // the service answered; `answer` is its body, trimmed
    timeout,           // no complete answer within the time-out
    connection_error,  // the service could not be reached or the secure channel failed
    error,             // anything else
  };
  Kind kind = Kind::error;
  std::string answer;
};

// Posts username to <origin>/login_process. Never throws.
LoginOutcome login(const LoginSettings& settings, const std::string& username);

}  // namespace velmora::signin
