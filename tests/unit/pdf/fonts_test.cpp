#include "printouts/pdf/fonts.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmora::pdf {
namespace {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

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
  EXPECT_EQ(regular.front(), kDejaVu);
  EXPECT_EQ(bold.front(), "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");

  EXPECT_TRUE(font_file_covers(kDejaVu, 0x14C));   // Ō
  EXPECT_TRUE(font_file_covers(kDejaVu, 0x20B9));  // ₹
  EXPECT_TRUE(font_file_covers(kDejaVu, U'A'));
  EXPECT_FALSE(font_file_covers(kDejaVu, 0x0915));   // Devanagari is not in DejaVu Sans
  EXPECT_FALSE(font_file_covers(kDejaVu, 0x1F600));  // beyond the Basic Multilingual Plane
  EXPECT_FALSE(font_file_covers("/nonexistent/font.ttf", U'A'));
  EXPECT_TRUE(font_file_readable(kDejaVu));
  EXPECT_FALSE(font_file_readable("/nonexistent/font.ttf"));
  EXPECT_FALSE(font_file_readable("/etc/hostname"));
}

}  // namespace
}  // namespace velmora::pdf
