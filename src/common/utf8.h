#pragma once
// UTF-8 as every part of the program reads it. Well-formed means the strict
// rules: the shortest form only (no overlong sequences), no encoded
// surrogates (U+D800..U+DFFF), nothing beyond U+10FFFF, and no sequence cut
// short. Everything else is an invalid byte, taken one byte at a time, so
// that each reader agrees on where the next character starts.
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One step through a UTF-8 text.
struct Utf8Step {
  // The character, or kReplacementCharacter for an invalid byte.
  char32_t code_point = kReplacementCharacter;
  // Bytes the step takes: those of the sequence, or 1 for an invalid byte.
  std::size_t length = 1;
  // False when the byte does not start a well-formed sequence. (A
  // well-formed U+FFFD in the text is valid.)
  bool valid = false;
};

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF) to `out`.
inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes the character that starts at s[at]; `at` must be below s.size().
Utf8Step utf8_decode(std::string_view s, std::size_t at);

// utf8_decode, with the well-formed sequences of one to three bytes (ASCII,
// and the letters of Indian and Arabic scripts among the rest) read inline:
// for loops that read every character of a text.
inline Utf8Step utf8_decode_fast(std::string_view s, std::size_t at) {
  const auto c0 = static_cast<unsigned char>(s[at]);
  if (c0 < 0x80) return Utf8Step{c0, 1, true};
  if (c0 >= 0xC2 && c0 <= 0xDF && at + 1 < s.size()) {
    const auto c1 = static_cast<unsigned char>(s[at + 1]);
    if ((c1 & 0xC0) == 0x80) return Utf8Step{(char32_t{c0} & 0x1F) << 6 | (c1 & 0x3F), 2, true};
  } else if (c0 >= 0xE0 && c0 <= 0xEF && at + 2 < s.size()) {
    const auto c1 = static_cast<unsigned char>(s[at + 1]), c2 = static_cast<unsigned char>(s[at + 2]);
    // Neither overlong (E0 80..9F) nor a surrogate (ED A0..BF).
    if ((c1 & 0xC0) == 0x80 && (c2 & 0xC0) == 0x80 && !(c0 == 0xE0 && c1 < 0xA0) && !(c0 == 0xED && c1 >= 0xA0))
      return Utf8Step{(char32_t{c0} & 0x0F) << 12 | (char32_t{c1} & 0x3F) << 6 | (c2 & 0x3F), 3, true};
  }
  return utf8_decode(s, at);
}

// True when the whole text is well-formed UTF-8.
bool utf8_valid(std::string_view s);

// The text with each byte that does not start a well-formed sequence
// replaced by U+FFFD (one per byte: a sequence cut short after two bytes
// gives two), and everything else unchanged.
std::string utf8_replace_invalid(std::string_view s);

// Unicode code points in a UTF-8 text (an invalid byte counts as one).
std::size_t utf8_length(std::string_view s);

// The first n code points of a UTF-8 text, counted as utf8_length counts;
// invalid bytes in it are kept as they are.
std::string utf8_prefix(std::string_view s, std::size_t n);

// Where the extended grapheme clusters of a text begin: Unicode's text
// segmentation rules as utf8proc has them, and the rule that keeps an Indic
// conjunct (consonant, virama, consonant, as in "क्ष" or "श्री") in one
// cluster, which utf8proc before Unicode 15.1 lacks. Fed the text's
// characters in order, one call each.
class GraphemeBreaks {
 public:
  // Whether a cluster begins at `cp`, the text's next character.
  bool starts_cluster(char32_t cp) {
    // Below U+0300 every character parts from its neighbours (CR LF aside,
    // which the callers take out first as one line break).
    if (cp < 0x300 && previous_ < 0x300) {
      previous_ = cp;
      state_ = 0;
      conjunct_ = 0;
      return true;
    }
    return starts_cluster_by_rules(cp);
  }

 private:
  bool starts_cluster_by_rules(char32_t cp);

  // Before the first character, a NUL: a control character, after which a
  // cluster always begins.
  char32_t previous_ = 0;
  int state_ = 0;     // utf8proc's
  int conjunct_ = 0;  // 1 after a consonant, 2 after a consonant and a virama
};

// The longest prefix of a UTF-8 text that has at most n code points (counted
// as utf8_length counts) and ends where a grapheme cluster ends: the first n
// code points, less a cluster that they would split.
std::string utf8_prefix_clusters(std::string_view s, std::size_t n);

// The white space that JavaScript's String.prototype.trim removes: TAB, LF,
// VT, FF, CR, the space separators (U+0020, U+00A0, U+1680, U+2000..U+200A,
// U+202F, U+205F, U+3000), U+2028, U+2029 and U+FEFF. Not U+0085 or U+180E.
bool is_js_white_space(char32_t cp);

// `s` without the white space of is_js_white_space at both ends. An invalid
// byte is not white space.
std::string_view trim_js_white_space(std::string_view s);

}  // namespace velmora
