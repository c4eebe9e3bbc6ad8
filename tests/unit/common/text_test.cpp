/*
 * Checks the text helpers that turn JSON values, names, identifiers, bytes and times into the
 * exact strings shown or stored. Nearly every test is a table of inputs and expected outputs run
 * through one function, with the input printed on failure. The tests share no state and can run in
 * any order. Several tables hold near misses next to the accepted forms, because the boundary
 * between the two is the rule being fixed.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include "common/clock.h"

namespace velmora {
namespace {

// A whole float loses its point (12.0 gives "12") and negative zero its sign, while very large
// values go to exponent form. The largest unsigned 64-bit integer must not pass through a double,
// which would round it up to 18446744073709551616.
TEST(NumberText, ShortestDecimalForms) {
  struct Case {
    Json in;
    const char* out;
  };
  const Case cases[] = {
      {Json(42), "42"},     {Json(-7), "-7"},        {Json(12.0), "12"},
      {Json(12.5), "12.5"}, {Json(0.1), "0.1"},      {Json(1e15), "1000000000000000"},
      {Json(-0.0), "0"},    {Json(1e300), "1e+300"}, {Json(18446744073709551615ull), "18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.in), c.out) << c.in.dump();
}

// A string comes back untouched, trailing blank included. Null gives the empty text, and
// containers give compact JSON without spaces.
TEST(ValueText, FormsOfEveryJsonKind) {
  EXPECT_EQ(value_text(Json("as is ")), "as is ");
  EXPECT_EQ(value_text(Json(nullptr)), "");
  EXPECT_EQ(value_text(Json(true)), "true");
  EXPECT_EQ(value_text(Json(false)), "false");
  EXPECT_EQ(value_text(Json::parse(R"([1,"a"])")), R"([1,"a"])");
  EXPECT_EQ(value_text(Json::parse(R"({"k":null})")), R"({"k":null})");
}

// Numbers and texts follow different rules. A JSON number is cut toward zero (-12.7 gives -12),
// but the text "12.5" is refused. A sign needs digits after it, and twenty nines do not fit a long
// long, so they give no value instead of a wrapped one.
TEST(WholeNumber, ReadsOnlyWholeNumbers) {
  struct Case {
    Json in;
    std::optional<long long> out;
  };
  const Case cases[] = {
      {Json(300), 300},
      {Json(12.7), 12},
      {Json(-12.7), -12},
      {Json("300"), 300},
      {Json(" -42\n"), -42},
      {Json("+7"), 7},
      {Json("12.5"), std::nullopt},
      {Json(""), std::nullopt},
      {Json("  "), std::nullopt},
      {Json("abc"), std::nullopt},
      {Json("1 2"), std::nullopt},
      {Json("-"), std::nullopt},
      {Json(nullptr), std::nullopt},
      {Json(true), std::nullopt},
      {Json::array(), std::nullopt},
      {Json("99999999999999999999"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(whole_number(c.in), c.out) << c.in.dump();
}

// The white space around the digits is the set a page's trim removes, not
// just ASCII blanks; anything else next to the digits makes the text a word.
TEST(WholeNumber, WhiteSpaceAroundTheDigitsIsJavaScriptsSet) {
  struct Case {
    const char* in;
    std::optional<long long> out;
  };
  const Case cases[] = {
      {"\u00a0300\u00a0", 300},           {"\ufeff12", 12},           {"\u3000-5\u2028\u2029", -5},
      {"\u2000\u200a 7 \u202f\u205f", 7}, {"\u1680+8\t", 8},          {"12\u0085", std::nullopt},
      {"\u180e12", std::nullopt},         {"\u200b12", std::nullopt}, {"1\u00a02", std::nullopt},
      {"\u00a0\u3000", std::nullopt},     {"12\xc2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(whole_number(Json(c.in)), c.out) << c.in;
}

// A member that is null and one that is absent both give the empty text, so a caller cannot tell
// them apart by this function.
TEST(MemberText, TextOfAMemberOrEmptyWhenAbsent) {
  const Json object = Json::parse(R"({"name":"Ray ","age":42,"fee":12.5,"none":null,"ok":true})");
  struct Case {
    const char* key;
    const char* out;
  };
  const Case cases[] = {{"name", "Ray "}, {"age", "42"}, {"fee", "12.5"}, {"none", ""}, {"ok", "true"}, {"gone", ""}};
  for (const auto& c : cases) EXPECT_EQ(member_text(object, c.key), c.out) << c.key;
}

TEST(ReducedDoctorName, KeepsLettersNumbersSpacesUnderscores) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Characters that are dropped leave no gap, so "a/b" closes up to "ab", and blanks at both ends
  // go as well. Digits of other scripts count as numbers. A name made only of punctuation becomes
  // empty, which callers must expect.
  const Case cases[] = {
      {" Dr. Example One ", "Dr Example One"},
      {"a/b\\c:d*e?f\"g<h>i|j", "abcdefghij"},
      {"...", ""},
      {"Dr_Rao 2", "Dr_Rao 2"},
      {"\u0915\u093f", "\u0915"},  // the vowel sign (category M) goes
      {"\u014cno \u0661\u0662", "\u014cno \u0661\u0662"},
      {"Dr\xc0\xaf \xed\xa0\x80Ray\xe2\x82", "Dr Ray"},  // bytes that are not UTF-8 go
  };
  for (const auto& c : cases) EXPECT_EQ(reduced_doctor_name(c.in), c.out) << c.in;
}

// The flag changes only what happens to the marks: full stops and brackets are still dropped, and
// the ends are still trimmed.
TEST(ReducedDoctorName, CanKeepTheMarksOfLetters) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      // Nonspacing (Mn: ॉ, ्) and spacing (Mc: ी, ा) vowel signs and the virama.
      {"डॉ. मीना", "डॉ मीना"},
      {"डॉ. मनु", "डॉ मनु"},
      {"लक्ष्मी", "लक्ष्मी"},
      // Enclosing marks (Me) and the rest of the rule stay as they were.
      {"A⃝ B", "A B"},
      {" Dr. Example One ", "Dr Example One"},
      {"José (ENT)", "José ENT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reduced_doctor_name(c.in, /*keep_combining_marks=*/true), c.out) << c.in;
  }
  // Without it, the marks go.
  EXPECT_EQ(reduced_doctor_name("डॉ. मीना"), "ड मन");
}

TEST(ZeroFilledPhid, FillsToSixKeepingTheSign) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The width of six includes the sign, so "-42" gets three zeros after the minus, not four. The
  // empty text becomes six zeros, and a longer value is returned whole, never cut.
  const Case cases[] = {{"42", "000042"},  {"", "000000"},    {"1234567", "1234567"},
                        {"-42", "-00042"}, {"+42", "+00042"}, {"123456", "123456"}};
  for (const auto& c : cases) EXPECT_EQ(zero_filled_phid(c.in), c.out) << c.in;
}

// The ampersands that the escapes bring in must not be escaped again: "<" gives "&lt;" and not
// "&amp;lt;".
TEST(HtmlEscape, EscapesTheFiveCharacters) {
  EXPECT_EQ(html_escape(R"(<b>"Tom" & 'Jerry'</b>)"), "&lt;b&gt;&quot;Tom&quot; &amp; &#x27;Jerry&#x27;&lt;/b&gt;");
}

TEST(Base64, StandardAlphabetWithPadding) {
  // RFC 4648's test vectors, and bytes that use the last two letters.
  struct Case {
    std::string in;
    const char* out;
  };
  // The bytes FB FF BF split into the six-bit values 62, 63, 62, 63, which are "+/+/". The strings
  // with an explicit length matter for zero bytes, where a plain literal would end at the first
  // one.
  const Case cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {"foobar", "Zm9vYmFy"},
                        {std::string("\xfb\xff\xbf", 3), "+/+/"},
                        {std::string("\0\0", 2), "AAA="}};
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.in), c.out) << c.in;
}

TEST(FormatTime, EnglishNamesAndTwelveHourClock) {
  LocalTime t{2025, 3, 7, 21, 5, 9};
  EXPECT_EQ(format_time(t, "%d/%m/%Y, %I:%M %p"), "07/03/2025, 09:05 PM");
  EXPECT_EQ(format_time(t, "%d %b %Y|%B|%Y%m%d_%H%M%S"), "07 Mar 2025|March|20250307_210509");
  // Hours 0 and 12 both leave 0 when divided by 12 but must print as 12. Only the AM or PM tells
  // midnight from noon.
  EXPECT_EQ(format_time(LocalTime{2025, 1, 1, 0, 0, 0}, "%I %p"), "12 AM");
  EXPECT_EQ(format_time(LocalTime{2025, 1, 1, 12, 0, 0}, "%I %p"), "12 PM");
}

}  // namespace
}  // namespace velmora
