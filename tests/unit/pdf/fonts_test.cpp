#include "printouts/pdf/fonts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/platform.h"
#include "support/temp_dir.h"

namespace velmora::pdf {
namespace {

const std::string kDejaVu = testing::platform::host_path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

TEST(Fonts, Cp1252HoldsLatinTextAndItsPunctuation) {
  struct Case {
    char32_t cp;
    std::optional<std::uint8_t> byte;
  };
  const Case cases[] = {
      {U'A', 0x41},
      {U' ', 0x20},
      {U'~', 0x7E},
      {0xE9, 0xE9} /* é */,
      {0xA0, 0xA0},
      {0x20AC, 0x80} /* € */,
      {0x2014, 0x97} /* — */,
      {0x2019, 0x92},
      {0x178, 0x9F} /* Ÿ */,
      {0x14C, std::nullopt} /* Ō */,
      {0x20B9, std::nullopt} /* ₹ */,
      {0x0915, std::nullopt} /* क */,
      {0x09, std::nullopt},
      {0x7F, std::nullopt},
      {0x81, std::nullopt} /* a C1 control */,
  };
  for (const Case& c : cases) EXPECT_EQ(cp1252_byte(c.cp), c.byte) << std::hex << static_cast<unsigned>(c.cp);
}

TEST(Fonts, SystemFontsCoverWhatCp1252Lacks) {
  ASSERT_TRUE(std::filesystem::exists(kDejaVu)) << "fonts-dejavu-core is a dependency";
  auto regular = system_unicode_fonts(false);
  auto bold = system_unicode_fonts(true);
  ASSERT_FALSE(regular.empty());
  ASSERT_FALSE(bold.empty());
  // The font by its file's name: the system keeps it in a folder of its own.
  EXPECT_EQ(std::filesystem::u8path(regular.front()).filename(), "DejaVuSans.ttf");
  EXPECT_EQ(std::filesystem::u8path(bold.front()).filename(), "DejaVuSans-Bold.ttf");

  auto dejavu = FontFace::load({kDejaVu, 0});
  ASSERT_NE(dejavu, nullptr);
  EXPECT_TRUE(dejavu->covers(0x14C));     // Ō
  EXPECT_TRUE(dejavu->covers(0x20B9));    // ₹
  EXPECT_FALSE(dejavu->covers(0x0915));   // Devanagari is not in DejaVu Sans
  // Emoji and the symbols beyond the Basic Multilingual Plane come from an
  // outline font among them, in both weights.
  for (const auto& fonts : {regular, bold}) {
    bool emoji = false;
    for (const auto& f : fonts)
      if (auto face = FontFace::load({f, 0})) emoji |= face->covers(0x1F600) && face->covers(0x1F4DE);
    EXPECT_TRUE(emoji) << "fonts-symbola is a dependency";
  }
}

TEST(Fonts, VisualOrderReversesEachRunOfAHigherLevel) {
  // Glyphs named by their place in logical order, with their embedding
  // levels: a left-to-right line with an Arabic word holding a number
  // (levels 1 and 2), and a right-to-left line with a Latin word.
  struct Case {
    std::vector<std::uint8_t> levels;
    std::vector<char32_t> drawn;  // logical places, left to right
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 1, 2}},
      {{0, 1, 1, 1, 0}, {0, 3, 2, 1, 4}},
      {{0, 1, 2, 2, 1, 0}, {0, 4, 2, 3, 1, 5}},
      {{1, 1, 2, 2, 1}, {4, 2, 3, 1, 0}},
  };
  for (const Case& c : cases) {
    std::vector<Glyph> line;
    for (std::size_t i = 0; i < c.levels.size(); ++i)
      line.push_back(Glyph{nullptr, char32_t(i), 10, 1, 0, c.levels[i]});
    std::vector<Glyph> out;
    visual_order(line.data(), line.data() + line.size(), out);
    std::vector<char32_t> drawn;
    for (const Glyph& g : out) drawn.push_back(g.cp);
    EXPECT_EQ(drawn, c.drawn);
  }
}

}  // namespace
}  // namespace velmora::pdf
