#pragma once
// Colours, alignments and the style commands of a table, and what the
// commands make of each of its cells.
//
// A table's style is a list of commands, each over a range of cells, applied
// in the order given; where two commands reach a cell, the later one wins.
// Each kind of command is a type of its own carrying its values in typed
// fields, so a command of a kind that does not exist, or with values of the
// wrong kind, does not compile. What depends on the table (a corner outside
// it) and values out of range are checked when the table is built.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::pdf {

struct Color {
  double r = 0, g = 0, b = 0;  // 0..1
  bool operator==(const Color&) const = default;
  // A CSS colour name (black, white, grey/gray, lightgrey/lightgray,
  // darkgrey, silver, red, green, blue, ...) or "#RRGGBB". Throws
  // std::invalid_argument for anything else.
  static Color named(std::string_view css);
};

enum class Align { left, center, right };
enum class VAlign { top, middle, bottom };

// A cell position: column and row from 0; a negative index counts from the
// end (-1 is the last column or row).
struct CellRef {
  int col = 0;
  int row = 0;
};

// The style commands, each over the cells from `from` to `to` (both
// included).
namespace style {

// Cell background.
struct Background {
  CellRef from, to;
  Color color;
};

// Text colour of text cells.
struct TextColor {
  CellRef from, to;
  Color color;
};

// Lines around and between the cells; none when the width is 0.
struct Grid {
  CellRef from, to;
  double width = 0;  // points, not negative
  Color color;
};

// Lines around the range; none when the width is 0.
struct Box {
  CellRef from, to;
  double width = 0;  // points, not negative
  Color color;
};

// Horizontal place of text lines.
struct Align {
  CellRef from, to;
  pdf::Align align = pdf::Align::left;
};

// Vertical place of the cell's content.
struct VAlign {
  CellRef from, to;
  pdf::VAlign valign = pdf::VAlign::top;
};

// Text wrapped as for CJK text. Every cell's text wraps at the line-break
// opportunities of UAX #14, which lie between ideographs as well as after
// blanks and hyphens, so this asks for nothing more; it is recorded in the
// cell's style.
struct WordWrapCjk {
  CellRef from, to;
};

// Font of text cells: a standard font name.
struct Font {
  CellRef from, to;
  std::string name;
};

// Font size of text cells, which also sets their leading to 1.2 x size.
struct FontSize {
  CellRef from, to;
  double size = 0;  // points, positive
};

// Distance of the baselines of text cells.
struct Leading {
  CellRef from, to;
  double leading = 0;  // points, positive
};

// Padding of one side of the cells, in points, not negative.
struct LeftPadding {
  CellRef from, to;
  double points = 0;
};
struct RightPadding {
  CellRef from, to;
  double points = 0;
};
struct TopPadding {
  CellRef from, to;
  double points = 0;
};
struct BottomPadding {
  CellRef from, to;
  double points = 0;
};

}  // namespace style

using StyleCommand = std::variant<style::Background, style::TextColor, style::Grid, style::Box, style::Align,
                                  style::VAlign, style::WordWrapCjk, style::Font, style::FontSize, style::Leading,
                                  style::LeftPadding, style::RightPadding, style::TopPadding, style::BottomPadding>;

// Cells from column c0 and row r0 to column c1 and row r1, as indices from
// 0, both included.
struct CellRange {
  int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
  bool contains(int c, int r) const { return c >= c0 && c <= c1 && r >= r0 && r <= r1; }
};

// How one cell is drawn. Text cells are Helvetica 10 pt on 12 pt, black,
// left and top, padded 3 pt on every side, unless a command says otherwise.
struct CellStyle {
  const std::string* font_name = nullptr;  // Helvetica when null
  double font_size = 10;
  double leading = 12;
  Color text{};
  std::optional<Color> background;
  Align align = Align::left;
  VAlign valign = VAlign::top;
  bool char_wrap = false;
  double pad_left = 3, pad_right = 3, pad_top = 3, pad_bottom = 3;
};

// A table's style commands, checked and with their corners resolved, for
// the cell styles and the lines of the table.
class TableStyle {
 public:
  TableStyle() = default;
  // For a table of `columns` x `rows` cells. Throws std::invalid_argument
  // for a value out of range (a negative line width or padding, a font size
  // or leading that is not positive, a font that is not a standard one) or a
  // corner outside the table. A table without rows is styled by nothing.
  TableStyle(std::vector<StyleCommand> commands, int columns, int rows);

  // The style of the cell at column c and row r (from 0). The font name it
  // holds points into this TableStyle.
  CellStyle cell(int c, int r) const;

  // A GRID or BOX command, in the order of the commands.
  struct Rule {
    CellRange range;
    double width = 0;
    Color color{};
    bool grid = false;  // lines between the cells too
  };
  const std::vector<Rule>& rules() const { return rules_; }

 private:
  struct Styled {
    CellRange range;
    StyleCommand command;
  };
  std::vector<Styled> cell_commands_;  // all but the lines
  std::vector<Rule> rules_;
};

}  // namespace velmora::pdf
