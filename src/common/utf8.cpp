/*
 * Walks UTF-8 text character by character to check, repair, measure, cut or trim it. The loops
 * start at byte 0 and advance by the length of each decoded step, which is 1 even for an invalid
 * byte, so they always move on and agree on where characters start. GraphemeBreaks alone carries
 * state from one character to the next; utf8_prefix_clusters makes a new one for each text it has
 * to cut.
 */
#include "common/utf8.h"

#include <utf8proc.h>

namespace velmora {

Utf8Step utf8_decode(std::string_view s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) return Utf8Step{c, 1, true};
  utf8proc_int32_t cp = -1;
  // The library gets all the remaining bytes, so it can tell a sequence cut short by the end of
  // the text. A failure returns the default step, which takes one byte.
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
    // Tests the flag and not the code point, because a genuine U+FFFD is valid. A replacement
    // takes three bytes for one, so the result can outgrow the reserved size.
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

namespace {

// The consonants and viramas of the scripts whose conjuncts Unicode 15.1
// keeps in one grapheme cluster (Devanagari, Bengali, Gujarati, Oriya,
// Telugu, Malayalam).
bool is_conjunct_linker(char32_t cp) {
  switch (cp) {
    case 0x094D:
    case 0x09CD:
    case 0x0ACD:
    case 0x0B4D:
    case 0x0C4D:
    case 0x0D4D: return true;
    default: return false;
  }
}

bool is_conjunct_consonant(char32_t cp) {
  static constexpr char32_t kRanges[][2] = {
      {0x0915, 0x0939}, {0x0958, 0x095F}, {0x0978, 0x097F}, {0x0995, 0x09A8}, {0x09AA, 0x09B0}, {0x09B2, 0x09B2},
      {0x09B6, 0x09B9}, {0x09DC, 0x09DD}, {0x09DF, 0x09DF}, {0x09F0, 0x09F1}, {0x0A95, 0x0AA8}, {0x0AAA, 0x0AB0},
      {0x0AB2, 0x0AB3}, {0x0AB5, 0x0AB9}, {0x0AF9, 0x0AF9}, {0x0B15, 0x0B28}, {0x0B2A, 0x0B30}, {0x0B32, 0x0B33},
      {0x0B35, 0x0B39}, {0x0B5C, 0x0B5D}, {0x0B5F, 0x0B5F}, {0x0B71, 0x0B71}, {0x0C15, 0x0C28}, {0x0C2A, 0x0C39},
      {0x0C58, 0x0C5A}, {0x0D15, 0x0D3A}};
  // These limits are the start of the first range and the end of the last; a range added outside
  // them needs them widened.
  if (cp < 0x0915 || cp > 0x0D3A) return false;
  for (const auto& r : kRanges)
    if (cp >= r[0] && cp <= r[1]) return true;
  return false;
}

}  // namespace

bool GraphemeBreaks::starts_cluster_by_rules(char32_t cp) {
  const char32_t previous = previous_;
  previous_ = cp;
  utf8proc_int32_t state = state_;
  bool brk = utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                              static_cast<utf8proc_int32_t>(cp), &state);
  state_ = state;
  const bool consonant = is_conjunct_consonant(cp);
  // conjunct_ still describes the text before cp here, so this test must come before the update.
  // For U+0915 U+094D U+0937 it goes 1, 2, and the third character joins the cluster.
  if (consonant && conjunct_ == 2) brk = false;
  if (consonant) {
    conjunct_ = 1;
  } else if (is_conjunct_linker(cp)) {
    if (conjunct_ != 0) conjunct_ = 2;
  } else {
    const int bound = utf8proc_get_property(static_cast<utf8proc_int32_t>(cp))->boundclass;
    // Extending marks and the zero width joiner may stand inside a conjunct and leave the count
    // alone; any other character ends it.
    if (bound != UTF8PROC_BOUNDCLASS_EXTEND && bound != UTF8PROC_BOUNDCLASS_ZWJ) conjunct_ = 0;
  }
  if (brk) state_ = 0;
  return brk;
}

std::string utf8_prefix_clusters(std::string_view s, std::size_t n) {
  auto step_at = [s](std::size_t i) { return utf8_decode_fast(s, i); };
  // A text of at most n characters is whole, with no need to find its
  // clusters.
  std::size_t i = 0;
  // Once past this check the text has more than n characters, so the loop below can read character
  // n without a bounds test.
  for (std::size_t k = 0; i < s.size() && k < n; ++k) i += step_at(i).length;
  if (i >= s.size()) return std::string(s);
  GraphemeBreaks breaks;
  std::size_t cut = 0;
  i = 0;
  for (std::size_t k = 0;; ++k) {
    const Utf8Step step = step_at(i);
    // Character n is examined as well, to learn whether a cluster ends just before it. With n = 2,
    // "e" followed by U+0301 after an "a" leaves cut at 1 and gives "a". A first cluster longer
    // than n gives the empty text.
    if (breaks.starts_cluster(step.code_point)) cut = i;
    if (k == n) return std::string(s.substr(0, cut));
    i += step.length;
  }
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
      // s.size() marks "none found yet", which no i can equal. For " a b " begin stays 1 while end
      // moves from 2 to 4, so the inner space is kept; text that is all white space leaves end at
      // 0.
      if (begin == s.size()) begin = i;
      end = i + step.length;
    }
    i += step.length;
  }
  return begin < end ? s.substr(begin, end - begin) : std::string_view();
}

}  // namespace velmora
