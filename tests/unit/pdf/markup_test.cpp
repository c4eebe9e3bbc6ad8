/*
 * Feeds sample strings to parse_markup and compares the fragments it answers, in order, with
 * fragments built by hand. A second list holds markup that must end in std::invalid_argument. The
 * last test joins both functions: what escape_markup answers goes through parse_markup and must
 * come back as one plain fragment with the original text.
 */
#include "printouts/pdf/markup.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmora::pdf {
namespace {

// The defaults give an unstyled fragment; a size or font left out is nullopt, which differs from
// any stated value.
Fragment text(std::string t, bool bold = false, std::optional<double> size = std::nullopt,
              std::optional<std::string> font = std::nullopt) {
  return Fragment{std::move(t), bold, size, std::move(font), false};
}
Fragment br() { return Fragment{{}, false, std::nullopt, std::nullopt, true}; }

TEST(Markup, ParsesStylesAndCharacters) {
  struct Case {
    const char* markup;
    std::vector<Fragment> fragments;
  };
  // A closing tag brings back the style outside it: in the nested font case "in" has size 9 and
  // "out" is 20 again. References become UTF-8, so &#8377; (hexadecimal 20B9) reads as E2 82 B9.
  const Case cases[] = {
      {"plain text", {text("plain text")}},
      {"", {}},
      {"<b>Doctor:</b> Ray", {text("Doctor:", true), text(" Ray")}},
      {"a<B>b</B>", {text("a"), text("b", true)}},
      {"<font size=14>big <b>bold</b></font> small", {text("big ", false, 14), text("bold", true, 14), text(" small")}},
      {"<font size=\"8.5\" name='Times-Roman'>t</font>", {text("t", false, 8.5, "Times-Roman")}},
      {"<font size=20><font size=9>in</font>out</font>", {text("in", false, 9), text("out", false, 20)}},
      {"1 &lt; 2 &amp;&amp; 3 &gt; 2 &quot;q&quot; &apos;", {text("1 < 2 && 3 > 2 \"q\" '")}},
      {"&#8377;&#x14C;&nbsp;", {text("\xE2\x82\xB9\xC5\x8C\xC2\xA0")}},
      {"one<br/>two<br>three", {text("one"), br(), text("two"), br(), text("three")}},
      {"\xC5\x8Cno", {text("\xC5\x8Cno")}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_markup(c.markup), c.fragments) << c.markup;
}

TEST(Markup, RejectsWhatItCannotRead) {
  const char* cases[] = {
      "a < b",                      // a bare "<"
      "a > b",                      // a bare ">"
      "Tom & Jerry",                // a bare "&"
      "&bogus;",                    // an unknown reference
      "&#xD800;",                   // a surrogate
      "<i>x</i>",                   // an unknown tag
      "<b>open",                    // never closed
      "<b>x</font>",                // closes the wrong tag
      "</b>",                       // closes nothing
      "<font size=0>x</font>",      // no size
      "<font size=big>x</font>",    // not a number
      "<font name=Comic>x</font>",  // not a standard font
      "<font colour=red>x</font>",  // an unknown attribute
      "<b",                         // an unterminated tag
  };
  for (const char* m : cases) EXPECT_THROW(parse_markup(m), std::invalid_argument) << m;
}

TEST(Markup, EscapedTextReadsBackUnchanged) {
  const char* texts[] = {"Dr. A/B <i>&amp; Co</i>", "<b>not bold</b>", "a&b", "&lt;", "plain", "\xC5\x8Cno <x>"};
  for (const char* t : texts) {
    auto f = parse_markup(escape_markup(t));
    // One fragment is required before f[0] is read; more would mean that some character was still
    // taken as markup.
    ASSERT_EQ(f.size(), 1u) << t;
    EXPECT_EQ(f[0], text(t)) << t;
  }
}

}  // namespace
}  // namespace velmora::pdf
