#pragma once
// Sign-in as the page sees it: the answer of the bridge call login(code).
#include <string>

#include "app/api.h"
#include "support/fake_window_host.h"

namespace velmora::testing {

// The page's answer to login(code) with `settings`; the addresses the shell
// is told to trust go to `shell` when one is given.
inline std::string page_login(const signin::LoginSettings& settings, const std::string& code, FakeWindowHost* shell = nullptr) {
  FakeWindowHost own;
  ApiContext context;
  context.shell = shell ? shell : &own;
  context.login = settings;
  return Api(context).call("login", Json::array({code})).get<std::string>();
}

}  // namespace velmora::testing
