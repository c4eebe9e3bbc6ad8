#include "common/utf8.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace velmora {
namespace {

constexpr const char* kFffd = "\xef\xbf\xbd";

std::string hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x ", c);
    out += buf;
  }
  return out;
}

// The first step through each text: what it decodes to and how far it goes.
TEST(Utf8Decode, StrictRulesForTheFirstCharacter) {
  struct Case {
    std::string in;
    bool valid;
    char32_t cp;
    std::size_t length;
  };
  const Case cases[] = {
      // Well-formed, at the edges of each length.
      {"A", true, 'A', 1},
      {std::string("\0", 1), true, 0, 1},
      {"\x7f", true, 0x7F, 1},
      {"\xc2\x80", true, 0x80, 2},
      {"\xc3\xa9", true, 0xE9, 2},
      {"\xdf\xbf", true, 0x7FF, 2},
      {"\xe0\xa0\x80", true, 0x800, 3},
      {"\xe2\x82\xb9", true, 0x20B9, 3},
      {"\xed\x9f\xbf", true, 0xD7FF, 3},
      {"\xee\x80\x80", true, 0xE000, 3},
      {"\xef\xbf\xbd", true, 0xFFFD, 3},  // a real U+FFFD is not an error
      {"\xef\xbf\xbf", true, 0xFFFF, 3},  // noncharacters are well-formed
      {"\xf0\x90\x80\x80", true, 0x10000, 4},
      {"\xf0\x9f\x8f\xa5", true, 0x1F3E5, 4},
      {"\xf4\x8f\xbf\xbf", true, 0x10FFFF, 4},
      // Overlong forms.
      {"\xc0\xaf", false, 0xFFFD, 1},
      {"\xc1\xbf", false, 0xFFFD, 1},
      {"\xe0\x80\xaf", false, 0xFFFD, 1},
      {"\xe0\x9f\xbf", false, 0xFFFD, 1},
      {"\xf0\x80\x80\xaf", false, 0xFFFD, 1},
      {"\xf0\x8f\xbf\xbf", false, 0xFFFD, 1},
      // Encoded surrogates.
      {"\xed\xa0\x80", false, 0xFFFD, 1},
      {"\xed\xbf\xbf", false, 0xFFFD, 1},
      // Beyond U+10FFFF, and bytes that never start a sequence.
      {"\xf4\x90\x80\x80", false, 0xFFFD, 1},
      {"\xf5\x80\x80\x80", false, 0xFFFD, 1},
      {"\xf8\x88\x80\x80\x80", false, 0xFFFD, 1},
      {"\xfe", false, 0xFFFD, 1},
      {"\xff", false, 0xFFFD, 1},
      // Cut short, at the end or by a byte that is not a continuation.
      {"\xc3", false, 0xFFFD, 1},
      {"\xe2\x82", false, 0xFFFD, 1},
      {"\xf0\x9f\x8f", false, 0xFFFD, 1},
      {"\xe2\x82"
       "A",
       false, 0xFFFD, 1},
      {"\xc3\xc3\xa9", false, 0xFFFD, 1},
      // Stray continuation bytes.
      {"\x80", false, 0xFFFD, 1},
      {"\xbf\x80", false, 0xFFFD, 1},
  };
  for (const auto& c : cases) {
    const Utf8Step step = utf8_decode(c.in, 0);
    EXPECT_EQ(step.valid, c.valid) << hex(c.in);
    EXPECT_EQ(step.code_point, c.cp) << hex(c.in);
    EXPECT_EQ(step.length, c.length) << hex(c.in);
  }
}

TEST(Utf8Decode, DecodesFromTheGivenPosition) {
  const std::string s = "a\xc5\x8c\xe2\x82";
  EXPECT_EQ(utf8_decode(s, 1).code_point, 0x14Cu);
  EXPECT_EQ(utf8_decode(s, 2).valid, false);  // inside a character: a stray continuation
  EXPECT_EQ(utf8_decode(s, 3).valid, false);  // cut short by the end of the text
}

// A whole text: well-formed or not, with its bad bytes replaced, and its
// length in code points, all three counting an invalid byte as one.
TEST(Utf8Text, ValidReplacedAndLength) {
  struct Case {
    std::string in;
    bool valid;
    std::string replaced;
    std::size_t length;
  };
  const std::string f = kFffd;
  const Case cases[] = {
      {"", true, "", 0},
      {"\xc5\x8cno\xe2\x82\xb9", true, "\xc5\x8cno\xe2\x82\xb9", 4},
      {std::string("a\0b", 3), true, std::string("a\0b", 3), 3},
      {"\xef\xbf\xbd", true, "\xef\xbf\xbd", 1},
      {"\xf0\x9f\x8f\xa5!", true, "\xf0\x9f\x8f\xa5!", 2},
      {"a\xc0\xaf"
       "b",
       false, "a" + f + f + "b", 4},
      {"\xe0\x80\xaf", false, f + f + f, 3},
      {"\xed\xa0\x80x", false, f + f + f + "x", 4},
      {"\xf4\x90\x80\x80", false, f + f + f + f, 4},
      {"x\xe2\x82", false, "x" + f + f, 3},
      {"\xf0\x9f\x8f"
       "A",
       false, f + f + f + "A", 4},
      {"\x80\xbf", false, f + f, 2},
      {"caf\xe9", false, "caf" + f, 4},
      {"\xfe\xff", false, f + f, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_valid(c.in), c.valid) << hex(c.in);
    EXPECT_EQ(utf8_replace_invalid(c.in), c.replaced) << hex(c.in);
    EXPECT_EQ(utf8_length(c.in), c.length) << hex(c.in);
  }
}

TEST(Utf8Text, PrefixCountsAsLengthDoes) {
  struct Case {
    std::string in;
    std::size_t n;
    std::string out;
  };
  const Case cases[] = {
      {"\xc5\x8cno\xe2\x82\xb9x", 4, "\xc5\x8cno\xe2\x82\xb9"},
      {"ab", 20, "ab"},
      {"ab", 0, ""},
      {"", 3, ""},
      {"\xf0\x9f\x8f\xa5\xf0\x9f\x8f\xa5", 1, "\xf0\x9f\x8f\xa5"},
      // Invalid bytes count one each and are kept as they are.
      {"\xc0\xafz", 1, "\xc0"},
      {"\xc5\x8c\xe2\x82z", 2, "\xc5\x8c\xe2"},
      {"\xc5\x8c\xe2\x82z", 3, "\xc5\x8c\xe2\x82"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_prefix(c.in, c.n), c.out) << hex(c.in) << "/ " << c.n;
    EXPECT_EQ(utf8_length(utf8_prefix(c.in, c.n)), std::min(c.n, utf8_length(c.in))) << hex(c.in) << "/ " << c.n;
  }
}

TEST(Utf8Text, TheFastDecoderAgreesWithTheStrictOne) {
  // Every pair of bytes, and three-byte sequences of every lead of the
  // Basic Multilingual Plane and second byte with third bytes at the edges
  // of the continuation range; each cut short too.
  std::vector<std::string> texts;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) texts.push_back({char(a), char(b)});
  for (int a = 0xE0; a <= 0xEF; ++a)
    for (int b = 0; b < 256; ++b)
      for (int c : {0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xFF}) texts.push_back({char(a), char(b), char(c)});
  for (const std::string& t : texts) {
    for (std::size_t cut = 1; cut <= t.size(); ++cut) {
      const std::string_view s(t.data(), cut);
      const Utf8Step strict = utf8_decode(s, 0), fast = utf8_decode_fast(s, 0);
      ASSERT_EQ(fast.code_point, strict.code_point) << hex(std::string(s));
      ASSERT_EQ(fast.length, strict.length) << hex(std::string(s));
      ASSERT_EQ(fast.valid, strict.valid) << hex(std::string(s));
    }
  }
}

TEST(Utf8Text, PrefixOfClustersEndsBeforeAClusterItWouldSplit) {
  struct Case {
    std::string in;
    std::size_t n;
    std::string out;
  };
  const Case cases[] = {
      {"abcdefghijklmnopqrstuvwxy", 20, "abcdefghijklmnopqrst"},
      {"ab", 20, "ab"},
      {"", 3, ""},
      {"abcde\xcc\x81", 5, "abcd"},  // e and its combining acute stay together
      {"abcde\xcc\x81", 6, "abcde\xcc\x81"},
      {"आशा कुमारी", 3, "आशा"},   // आ, श and its vowel sign ा
      {"आशा कुमारी", 5, "आशा "},  // कु stays whole
      {"क्ष", 2, ""},             // a conjunct: consonant, virama, consonant
      {"ab क्षत्रिय", 4, "ab "},
      {"ab क्षत्रिय", 6, "ab क्ष"},
      {"श्री", 3, ""},
      {"श्री", 4, "श्री"},
      {"மீனா", 1, ""},  // ம and its vowel sign ீ
      {"மீனா", 3, "மீ"},
      // Invalid bytes count one each and are clusters of their own.
      {"\xc0\xafz", 1, "\xc0"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_prefix_clusters(c.in, c.n), c.out) << c.in << " / " << c.n;
}

// The set is JavaScript's: the Unicode space separators (category Zs) and
// the line terminators, TAB, VT, FF and the byte-order mark; checked against
// the character database for every code point.
TEST(JsWhiteSpace, SpaceSeparatorsPlusTheFixedCharacters) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const bool expected = utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_ZS || cp == 0x09 ||
                          cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x2028 || cp == 0x2029 ||
                          cp == 0xFEFF;
    ASSERT_EQ(is_js_white_space(cp), expected) << std::hex << static_cast<unsigned>(cp);
  }
  // Characters that other definitions of white space take in.
  for (char32_t cp : {0x85u, 0x180Eu, 0x200Bu, 0x2060u, 0x1Cu, 0x1Fu})
    EXPECT_FALSE(is_js_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
}

TEST(JsWhiteSpace, TrimRemovesItAtBothEndsOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  ", "a b"},
      {"\xc2\xa0"
       "DEMO\xc2\xa0",
       "DEMO"},  // U+00A0
      {"\xe2\x80\xa8"
       "DEMO\xe2\x80\xa9",
       "DEMO"},  // U+2028, U+2029
      {"\xef\xbb\xbf"
       "DEMO\xef\xbb\xbf",
       "DEMO"},  // U+FEFF
      {"\xe3\x80\x80\xe1\x9a\x80"
       "a\xe2\x80\x80"
       "b\xe2\x80\x8a\xe2\x80\xaf\xe2\x81\x9f",
       "a\xe2\x80\x80"
       "b"},
      {"DEMO\xc2\x85", "DEMO\xc2\x85"},  // U+0085 stays
      {"\xe1\xa0\x8e"
       "DEMO",
       "\xe1\xa0\x8e"
       "DEMO"},  // U+180E stays
      {"\xe2\x80\x8b"
       "DEMO",
       "\xe2\x80\x8b"
       "DEMO"},  // U+200B stays
      // Bytes that are not UTF-8 are not white space, even ones that would
      // be if they were whole.
      {" \xa0x\xc2 ", "\xa0x\xc2"},
      {"\xe2\x80 ", "\xe2\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_js_white_space(c.in), c.out) << hex(c.in);
}

}  // namespace
}  // namespace velmora
