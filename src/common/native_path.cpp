/*
 * Converts text between UTF-8 and wide characters and builds the path conversions on top.
 * utf8_path and path_utf8 choose by the native character type of fs::path: wide paths go through
 * the two converters, byte paths are copied unchanged. The converters report no errors; malformed
 * input becomes U+FFFD, so it does not survive a round trip.
 */
#include "common/native_path.h"

#include <type_traits>

#include "common/utf8.h"

namespace velmora {
namespace fs = std::filesystem;

std::wstring utf8_to_wide(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Step step = utf8_decode_fast(utf8, i);
    i += step.length;
    const char32_t cp = step.code_point;  // U+FFFD for an invalid byte
    // Above U+FFFF one 16-bit unit is too small, so the code point is split into a surrogate pair:
    // U+1F600 leaves 0xF600, giving 0xD83D and 0xDE00.
    if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(cp);
    }
  }
  return out;
}

std::string wide_to_utf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    auto cp = static_cast<char32_t>(wide[i]);
    if (sizeof(wchar_t) == 2) cp &= 0xFFFF;
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size()) {
      const auto low = static_cast<char32_t>(wide[i + 1]) & 0xFFFF;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // A surrogate still here found no partner. Only that one unit is replaced; the unit after it
    // is decoded on its own.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementCharacter;
    append_utf8(out, cp);
  }
  return out;
}

namespace {

// Templates, so that only the branch of this system's kind of path is
// compiled.
template <class Char>
fs::path path_of(std::string_view utf8) {
  if constexpr (std::is_same_v<Char, wchar_t>)
    return fs::path(utf8_to_wide(utf8));
  else
    return fs::path(std::string(utf8));
}

template <class Native>
std::string text_of(const Native& native) {
  if constexpr (std::is_same_v<typename Native::value_type, wchar_t>)
    return wide_to_utf8(native);
  else
    return native;
}

}  // namespace

fs::path utf8_path(std::string_view utf8) { return path_of<fs::path::value_type>(utf8); }

std::string path_utf8(const fs::path& p) { return text_of(p.native()); }

}  // namespace velmora
