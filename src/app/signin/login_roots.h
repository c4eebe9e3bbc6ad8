#pragma once
// The certificate authorities that the system itself trusts, for sign-in.
#include <string>

namespace velmora::signin {

// The system's trusted root certificates as one PEM text (empty when the
// system has none to give): the CA bundle that libcurl reads by default on
// Linux, and the certificates of the ROOT store on Windows, whose Schannel
// trusts a CA file given to it in place of the store, not besides it.
std::string system_root_certificates();

}  // namespace velmora::signin
