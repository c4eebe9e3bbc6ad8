#pragma once
// The login page: the first page of the main window.
#include <string>

namespace velmora::signin {

// The complete login page as HTML text: the embedded page with the logo
// inlined as a data address and the support phone number and e-mail address
// of this build filled in.
std::string login_page_html();

}  // namespace velmora::signin
