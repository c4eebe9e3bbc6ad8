/*
 * Builds table styles from lists of commands for 3 by 3 cells and checks what chosen cells end up
 * with and which lines are kept for drawing. The style of a cell is flattened into one string, so
 * a single comparison covers font, alignment, colours and paddings. Bad commands go to the
 * constructor, which throws std::invalid_argument, and its message is compared word for word.
 */
#include "printouts/pdf/styles.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::pdf {
namespace {

// A cell style in one line: font size/leading, alignments, wrapping,
// background, text colour and paddings (left, right, top, bottom).
std::string shown(const CellStyle& s) {
  // Indexed by the enumerators' values below, so both lists must keep the order of Align and
  // VAlign.
  const char* aligns[] = {"left", "center", "right"};
  const char* valigns[] = {"top", "middle", "bottom"};
  std::ostringstream out;
  // The stream prints six significant digits, so a grey of 128/255 reads 0.501961 in the expected
  // strings.
  auto colour = [&](Color c) { out << c.r << ',' << c.g << ',' << c.b; };
  out << (s.font_name ? *s.font_name : "(Helvetica)") << ' ' << s.font_size << '/' << s.leading << ' '
      << aligns[static_cast<int>(s.align)] << ' ' << valigns[static_cast<int>(s.valign)];
  if (s.char_wrap) out << " cjk";
  if (s.background) {
    out << " on ";
    colour(*s.background);
  }
  out << " text ";
  colour(s.text);
  out << " pad " << s.pad_left << ',' << s.pad_right << ',' << s.pad_top << ',' << s.pad_bottom;
  return out.str();
}

// The constructor does the checking, so the style itself is dropped at once. Corners are resolved
// against 3 columns and 3 rows, which leaves 0 to 2 and -3 to -1 as valid indexes.
std::string message_of(std::vector<StyleCommand> commands) {
  try {
    TableStyle(std::move(commands), 3, 3);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "no error";
}

TEST(TableStyle, EachCellTakesTheCommandsThatReachItTheLaterWinning) {
  const Color grey = Color::named("grey"), white = Color::named("white");
  // A table of 3 x 3 cells; corners from the end count back from -1.
  const TableStyle style(
      {
          style::Background{{1, 0}, {-1, 0}, grey},
          style::TextColor{{0, 0}, {-1, 0}, white},
          style::Grid{{0, 0}, {-1, -1}, 0.5, Color{}},
          style::FontSize{{0, 1}, {-1, -1}, 8},
          style::Leading{{0, 2}, {-1, 2}, 11},
          style::FontSize{{2, 2}, {2, 2}, 20},
          style::Font{{-1, -1}, {-1, -1}, "Courier-Bold"},
          style::Align{{0, 0}, {0, -1}, Align::right},
          style::Align{{0, -3}, {0, -3}, Align::center},
          style::VAlign{{-2, 0}, {-2, -1}, VAlign::bottom},
          style::WordWrapCjk{{0, 2}, {0, 2}},
          style::LeftPadding{{0, 0}, {0, 0}, 0},
          style::RightPadding{{2, 0}, {2, -1}, 1.5},
          style::TopPadding{{1, 1}, {1, 1}, 6},
          style::BottomPadding{{0, -1}, {-1, -1}, 5},
          style::Box{{1, 1}, {-1, -1}, 2, Color::named("red")},
      },
      3, 3);
  struct Case {
    int c, r;
    const char* style;
  };
  // Cell 0,0 shows the order at work: column 0 is aligned right, then {0, -3}, which is row 0 of
  // 3, is centred. In row 1 the font size 8 brings a leading of 9.6, 1.2 times the size; in cell
  // 2,2 the size 20 replaces the leading 11 by 24.
  const Case cases[] = {
      {0, 0, "(Helvetica) 10/12 center top text 1,1,1 pad 0,3,3,3"},
      {1, 0, "(Helvetica) 10/12 left bottom on 0.501961,0.501961,0.501961 text 1,1,1 pad 3,3,3,3"},
      {2, 0, "(Helvetica) 10/12 left top on 0.501961,0.501961,0.501961 text 1,1,1 pad 3,1.5,3,3"},
      {0, 1, "(Helvetica) 8/9.6 right top text 0,0,0 pad 3,3,3,3"},
      {1, 1, "(Helvetica) 8/9.6 left bottom text 0,0,0 pad 3,3,6,3"},
      // A leading after the font size wins; a font size after it sets the
      // leading again.
      {0, 2, "(Helvetica) 8/11 right top cjk text 0,0,0 pad 3,3,3,5"},
      {2, 2, "Courier-Bold 20/24 left top text 0,0,0 pad 3,1.5,3,5"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(style.cell(c.c, c.r)), c.style) << c.c << "," << c.r;

  // The lines, in the order given, over the cells they reach.
  ASSERT_EQ(style.rules().size(), 2u);
  const TableStyle::Rule& grid = style.rules()[0];
  const TableStyle::Rule& box = style.rules()[1];
  EXPECT_TRUE(grid.grid);
  // The corner {-1, -1} is stored resolved, as column 2 and row 2.
  EXPECT_EQ((std::vector<int>{grid.range.c0, grid.range.r0, grid.range.c1, grid.range.r1}),
            (std::vector<int>{0, 0, 2, 2}));
  EXPECT_EQ(grid.width, 0.5);
  EXPECT_FALSE(box.grid);
  EXPECT_EQ((std::vector<int>{box.range.c0, box.range.r0, box.range.c1, box.range.r1}), (std::vector<int>{1, 1, 2, 2}));
  EXPECT_EQ(box.width, 2);
  EXPECT_EQ(box.color, Color::named("red"));
}

TEST(TableStyle, ValuesOutOfRangeAndCornersOutsideTheTableAreNamedInTheError) {
  EXPECT_EQ(message_of({style::Align{{0, 0}, {3, 0}, Align::left}}),
            "table style ALIGN: cell index 3 outside the table");
  // With 3 rows, -4 counts back to -1, one before the first row; the message gives the index as
  // written.
  EXPECT_EQ(message_of({style::Background{{0, -4}, {0, 0}, Color{}}}),
            "table style BACKGROUND: cell index -4 outside the table");
  EXPECT_EQ(message_of({style::Grid{{0, 0}, {-1, -1}, -1, Color{}}}), "table style GRID: negative line width");
  EXPECT_EQ(message_of({style::Font{{0, 0}, {-1, -1}, "Arial"}}), "table style FONTNAME: unknown font \"Arial\"");
  EXPECT_EQ(message_of({style::Leading{{0, 0}, {-1, -1}, 0}}), "table style LEADING: must be positive");
  EXPECT_EQ(message_of({style::BottomPadding{{0, 0}, {-1, -1}, -2}}), "table style BOTTOMPADDING: negative padding");
  // A table without rows has no cells to reach, but its values are checked.
  EXPECT_NO_THROW(TableStyle({style::Align{{5, 5}, {9, 9}, Align::left}}, 3, 0));
  EXPECT_THROW(TableStyle({style::FontSize{{0, 0}, {0, 0}, 0}}, 3, 0), std::invalid_argument);
}

}  // namespace
}  // namespace velmora::pdf
