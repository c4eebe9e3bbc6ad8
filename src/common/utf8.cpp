#include "common/utf8.h"

#include <utf8proc.h>

namespace velmora {

Utf8Step utf8_decode(std::string_view s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) return Utf8Step{c, 1, true};
  utf8proc_int32_t cp = -1;
  const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + at),
                                              static_cast<utf8proc_ssize_t>(s.size() - at), &cp);
  // utf8proc_iterate already refuses overlong forms, surrogates and values
  // beyond U+10FFFF; the second check keeps that so whatever its version.
  if (n <= 0 || !utf8proc_codepoint_valid(cp)) return Utf8Step{};
  return Utf8Step{static_cast<char32_t>(cp), static_cast<std::size_t>(n), true};
}

bool utf8_valid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Step step = utf8_decode(s, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

std::string utf8_replace_invalid(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Step step = utf8_decode(s, i);
    if (step.valid)
      out.append(s.substr(i, step.length));
    else
      out += "\xEF\xBF\xBD";
    i += step.length;
  }
  return out;
}

std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += utf8_decode(s, i).length;
  return n;
}

std::string utf8_prefix(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) i += utf8_decode(s, i).length;
  return std::string(s.substr(0, i));
}

bool is_js_white_space(char32_t cp) {
  switch (cp) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF: return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_js_white_space(std::string_view s) {
  // Forward only: the end of the last character that is not white space is
  // where the text stops, which needs no decoding backwards.
  std::size_t begin = s.size(), end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Step step = utf8_decode(s, i);
    if (!step.valid || !is_js_white_space(step.code_point)) {
      if (begin == s.size()) begin = i;
      end = i + step.length;
    }
    i += step.length;
  }
  return begin < end ? s.substr(begin, end - begin) : std::string_view();
}

}  // namespace velmora
