/*
 * Fills the embedded sign-in page's placeholders with the logo and the support contacts of this
 * build. The logo goes in as base64 text, so the page needs no separate image file. Each call
 * works on a fresh copy of the template.
 */
#include "app/login_page.h"

#include <string_view>

#include "common/text.h"
#include "velmora/build_settings.h"

namespace velmora {
namespace resources {
std::string_view login_page_html();
std::string_view logo_png();
}  // namespace resources

namespace {

// Base64 with the standard alphabet and padding.
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte of 0x80 or more would otherwise extend its
    // sign over the other two.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    // One byte left gives two digits and "==", two give three digits and "=". The single byte "M"
    // (0x4D) yields indexes 19 and 16, so "TQ==".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  // The search goes on after the inserted value, so a value that contains the placeholder is not
  // expanded again without end.
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

std::string login_page_html() {
  std::string page(resources::login_page_html());
  replace_all(page, "{{LOGO_BASE64}}", base64(resources::logo_png()));
  // The contacts are escaped because they are plain text going into HTML; base64 has no character
  // that needs it.
  replace_all(page, "{{SUPPORT_PHONE}}", html_escape(build::kSupportPhone));
  replace_all(page, "{{SUPPORT_EMAIL}}", html_escape(build::kSupportEmail));
  return page;
}

}  // namespace velmora
