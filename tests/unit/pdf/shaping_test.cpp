// Text of the scripts that need shaping: found in the right script font,
// shaped as HarfBuzz shapes it, embedded as a subset, read back as written.
#include "printouts/pdf/shaping.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "printouts/pdf/layout.h"
#include "support/pdf_glyphs.h"
#include "support/command.h"
#include "support/pdf_probe.h"
#include "support/platform.h"
#include "support/temp_dir.h"

namespace velmora::pdf {
namespace {

namespace probe = testing::pdf_probe;
namespace glyphs = testing::pdf_glyphs;
using glyphs::harfbuzz;

const std::string kNoto = testing::platform::host_path("/usr/share/fonts/truetype/noto/");

// "ABCDEF+NotoSansTamil-Regular" -> "NotoSansTamil-Regular", or "" for a
// name without a subset tag of six capitals.
std::string untagged(const std::string& name) {
  static const std::regex tag("^[A-Z]{6}\\+(.+)$");
  std::smatch m;
  return std::regex_match(name, m, tag) ? std::string(m[1]) : "";
}

TEST(ScriptFonts, EachScriptHasItsNotoFontInBothWeights) {
  VELMORA_NEEDS_POSIX_TOOLS();
  struct Case {
    hb_script_t script;
    const char* family;
  };
  const Case cases[] = {
      {HB_SCRIPT_DEVANAGARI, "NotoSansDevanagari"}, {HB_SCRIPT_BENGALI, "NotoSansBengali"},
      {HB_SCRIPT_GURMUKHI, "NotoSansGurmukhi"},     {HB_SCRIPT_GUJARATI, "NotoSansGujarati"},
      {HB_SCRIPT_TAMIL, "NotoSansTamil"},           {HB_SCRIPT_TELUGU, "NotoSansTelugu"},
      {HB_SCRIPT_KANNADA, "NotoSansKannada"},       {HB_SCRIPT_MALAYALAM, "NotoSansMalayalam"},
      {HB_SCRIPT_ARABIC, "NotoSansArabic"},
  };
  ASSERT_TRUE(std::filesystem::exists(kNoto + "NotoSansDevanagari-Regular.ttf")) << "fonts-noto-core is a dependency";
  for (const Case& c : cases) {
    auto regular = system_script_fonts(c.script, false);
    auto bold = system_script_fonts(c.script, true);
    ASSERT_FALSE(regular.empty()) << c.family;
    ASSERT_FALSE(bold.empty()) << c.family;
    // The font by its file's name: the system keeps it in a folder of its own.
    EXPECT_EQ(std::filesystem::u8path(regular.front().path).filename(), std::string(c.family) + "-Regular.ttf");
    EXPECT_EQ(std::filesystem::u8path(bold.front().path).filename(), std::string(c.family) + "-Bold.ttf");
  }
  EXPECT_TRUE(is_shaped_script(HB_SCRIPT_DEVANAGARI));
  EXPECT_FALSE(is_shaped_script(HB_SCRIPT_LATIN));
  EXPECT_FALSE(is_shaped_script(HB_SCRIPT_COMMON));
}

TEST(ScriptFonts, AFaceIsReadOncePerProcessAndOnlyFromATrueTypeFile) {
  VELMORA_NEEDS_POSIX_TOOLS();
  const FontFile tamil{kNoto + "NotoSansTamil-Regular.ttf", 0};
  auto face = FontFace::load(tamil);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(FontFace::load(tamil), face);
  EXPECT_EQ(face->postscript_name(), "NotoSansTamil-Regular");
  EXPECT_TRUE(face->covers(0x0BAE));   // ம
  EXPECT_FALSE(face->covers(0x0915));  // क
  EXPECT_EQ(FontFace::load({"/nonexistent/font.ttf", 0}), nullptr);
  EXPECT_EQ(FontFace::load({testing::source_path("README.md"), 0}), nullptr);
}

class ShapedText : public ::testing::Test {
 protected:
  void SetUp() override { VELMORA_NEEDS_POSIX_TOOLS(); }
  // Builds and writes a document, and answers the file's path.
  std::string build(const std::vector<Flowable>& story, const PageSetup& setup = {}) {
    const std::string path = dir_ / ("doc" + std::to_string(++n_) + ".pdf");
    bytes_ = build_pdf(setup, story);
    testing::write_file(path, bytes_);
    EXPECT_EQ(probe::syntax_errors(path), "");
    return path;
  }
  static PageSetup uncompressed() {
    PageSetup s;
    s.compress = false;
    return s;
  }

  testing::TempDir dir_;
  std::string bytes_;
  int n_ = 0;
};

TEST_F(ShapedText, IndianAndArabicTextIsShapedInEmbeddedSubsetsAndReadsBack) {
  for (bool compress : {false, true}) {
    PageSetup setup;
    setup.compress = compress;
    const std::string file =
        build({Paragraph("Name: आशा कुमारी"), Paragraph("மீனா"), Paragraph("فاطمة"), Paragraph("<b>श्री</b> क्ष")}, setup);
    EXPECT_EQ(glyphs::plain_text(file), "Name: आशा कुमारी\nமீனா\nفاطمة\nश्री क्ष\n");
    auto words = probe::read_text(file);
    for (const char* w : {"आशा", "कुमारी", "மீனா", "श्री", "क्ष"}) EXPECT_EQ(words.find(w).size(), 1u) << w;

    std::map<std::string, glyphs::Font> fonts;
    for (const auto& f : glyphs::fonts(file)) fonts[untagged(f.name).empty() ? f.name : untagged(f.name)] = f;
    // Helvetica draws "Name:" and the blank after it; blanks between words
    // of script fonts are not drawn.
    ASSERT_EQ(fonts.size(), 5u);
    EXPECT_FALSE(fonts.at("Helvetica").embedded);
    for (const char* f :
         {"NotoSansDevanagari-Regular", "NotoSansDevanagari-Bold", "NotoSansTamil-Regular", "NotoSansArabic-Regular"}) {
      ASSERT_EQ(fonts.count(f), 1u) << f;
      EXPECT_EQ(fonts.at(f).type, "CID TrueType") << f;
      EXPECT_EQ(fonts.at(f).encoding, "Identity-H") << f;
      EXPECT_TRUE(fonts.at(f).embedded && fonts.at(f).subset && fonts.at(f).unicode) << f;
    }

    // Each word is one run of glyphs, HarfBuzz's for the word in the font
    // that draws it (Arabic in HarfBuzz's order, left to right), none of
    // them the font's box, glyph 0.
    struct Run {
      std::string font, text;
    };
    const Run expected[] = {{"NotoSansDevanagari-Regular", "आशा"}, {"NotoSansDevanagari-Regular", "कुमारी"},
                            {"NotoSansTamil-Regular", "மீனா"},      {"NotoSansArabic-Regular", "فاطمة"},
                            {"NotoSansDevanagari-Bold", "श्री"},    {"NotoSansDevanagari-Regular", "क्ष"}};
    const auto runs = glyphs::runs(bytes_);
    ASSERT_EQ(runs.size(), std::size(expected));
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(untagged(runs[i].font), expected[i].font);
      EXPECT_EQ(runs[i].gids, harfbuzz(kNoto + expected[i].font + ".ttf", expected[i].text)) << expected[i].text;
      for (unsigned g : runs[i].gids) EXPECT_NE(g, 0u) << expected[i].text;
    }
    // Only the glyphs drawn are embedded: the document is a small part of
    // the four fonts' files (over 700 kB).
    EXPECT_LT(bytes_.size(), 40'000u);
  }
}

TEST_F(ShapedText, LinesBreakOnlyBetweenGraphemeClusters) {
  // "क्त" is two glyphs of two HarfBuzz clusters (half form, consonant),
  // "स्त्री" three: each conjunct is one grapheme cluster, which a line too
  // narrow for it keeps whole rather than parting its glyphs.
  PageSetup setup = uncompressed();
  setup.left_margin = 100;
  setup.right_margin = kA4Width - 108;
  const std::string file = build({Paragraph("क्तक्तक्त"), Paragraph("स्त्रीस्त्री")}, setup);
  auto t = probe::read_text(file);
  std::vector<std::string> lines;
  for (const auto& w : t.words) lines.push_back(w.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"क्त", "क्त", "क्त", "स्त्री", "स्त्री"}));
}

TEST_F(ShapedText, RightToLeftTextIsDrawnInVisualOrder) {
  // A line that starts with Arabic runs right to left: the Latin word and
  // the number after it stand to its left; one that starts with a Latin
  // word runs left to right. Brackets face the way the text runs.
  const std::string file = build({Paragraph("فاطمة (Ali) 12"), Paragraph("Dr فاطمة Khan")}, uncompressed());
  auto t = probe::read_text(file);
  ASSERT_EQ(t.words.size(), 6u);
  auto line_of = [&](const char* anchor) {
    std::vector<std::string> words;
    for (const auto& w : t.line_of(t.find(anchor).at(0))) words.push_back(w.text);
    return words;
  };
  // The word boxes give each word's glyphs as drawn, left to right.
  const std::string fatima_drawn = "ةمطاف";
  EXPECT_EQ(line_of("12"), (std::vector<std::string>{"12", "(Ali)", fatima_drawn}));
  EXPECT_EQ(line_of("Dr"), (std::vector<std::string>{"Dr", fatima_drawn, "Khan"}));
  const std::string text = glyphs::plain_text(file);
  EXPECT_NE(text.find("فاطمة"), std::string::npos) << text;
  const auto runs = glyphs::runs(bytes_);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].gids, harfbuzz(kNoto + "NotoSansArabic-Regular.ttf", "فاطمة"));
}

TEST_F(ShapedText, AGlyphThatStandsForTwoTextsReadsBackInEachPlace) {
  // The vowel sign of "कि" is drawn before its consonant, and stands for the
  // whole syllable; the consonant alone, in "क" and "कमल", is the same glyph
  // standing for another text.
  const std::string file = build({Paragraph("किरण कमल क किक")}, uncompressed());
  EXPECT_EQ(glyphs::plain_text(file), "किरण कमल क किक\n");
  auto t = probe::read_text(file);
  std::vector<std::string> words;
  for (const auto& w : t.words) words.push_back(w.text);
  EXPECT_EQ(words, (std::vector<std::string>{"किरण", "कमल", "क", "किक"}));
}

TEST_F(ShapedText, WithoutAScriptFontTheUnicodeFallbackDrawsTheText) {
  PageSetup setup = uncompressed();
  setup.script_fonts = std::vector<std::string>{};
  setup.unicode_fonts = std::vector<std::string>{kNoto + "NotoSans-Regular.ttf", kNoto + "NotoSansDevanagari-Regular.ttf"};
  const std::string file = build({Paragraph("आशा")}, setup);
  std::set<std::string> names;
  for (const auto& f : glyphs::fonts(file)) names.insert(untagged(f.name).empty() ? f.name : untagged(f.name));
  EXPECT_EQ(names, (std::set<std::string>{"NotoSansDevanagari-Regular"}));
  EXPECT_EQ(glyphs::runs(testing::read_file(file)).at(0).gids, harfbuzz(kNoto + "NotoSansDevanagari-Regular.ttf", "आशा"));
  EXPECT_EQ(probe::read_text(file).all(), "आशा ");

  // Fonts given for the scripts are taken by what they cover.
  setup.script_fonts =
      std::vector<std::string>{kNoto + "NotoSansTamil-Regular.ttf", kNoto + "NotoSerifDevanagari-Regular.ttf"};
  const std::string given = build({Paragraph("आशा மீனா")}, setup);
  names.clear();
  for (const auto& f : glyphs::fonts(given)) names.insert(untagged(f.name).empty() ? f.name : untagged(f.name));
  EXPECT_EQ(names, (std::set<std::string>{"NotoSansTamil-Regular", "NotoSerifDevanagari-Regular"}));
  EXPECT_EQ(probe::read_text(given).all(), "आशा மீனா ");
}

}  // namespace
}  // namespace velmora::pdf
