/*
 * Fills the embedded page template on a fresh copy at each call, so the resource itself stays
 * unchanged.
 */
#include "app/signin/login_page.h"

#include <string_view>

#include "common/text.h"
#include "velmora/build_settings.h"

namespace velmora {
namespace resources {
std::string_view login_page_html();
std::string_view logo_png();
}  // namespace resources

namespace signin {

namespace {

void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  // The search resumes after the inserted value, so a value containing its own placeholder cannot
  // loop; the placeholder must not be empty.
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

std::string login_page_html() {
  std::string page(resources::login_page_html());
  replace_all(page, "{{LOGO_BASE64}}", base64_encode(resources::logo_png()));
  // Plain text needs escaping for HTML; the base64 alphabet does not.
  replace_all(page, "{{SUPPORT_PHONE}}", html_escape(build::kSupportPhone));
  replace_all(page, "{{SUPPORT_EMAIL}}", html_escape(build::kSupportEmail));
  return page;
}

}  // namespace signin
}  // namespace velmora
