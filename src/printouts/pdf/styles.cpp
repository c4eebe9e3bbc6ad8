/*
 * Turns a table's style commands into a list of line rules and, on request, the style of a single
 * cell. The constructor checks a command's values, resolves its corners to indices from 0 and then
 * files it under lines or cell commands, so lookups compare plain indices and validate nothing
 * again. A cell's style starts from the defaults and replays the stored commands that reach it, in
 * order. Colour names are parsed apart from this, before a command holds them.
 */
#include "printouts/pdf/styles.h"

#include <cctype>
#include <stdexcept>
#include <utility>

#include "printouts/pdf/fonts.h"

namespace velmora::pdf {
namespace {

// Joins lambdas into one callable, so that std::visit picks the branch by overload resolution on
// the type the variant holds.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Takes the type arguments from the lambdas in the braces, whose types have no names to write out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The name of a command's kind, as error messages show it.
const char* kind_name(const StyleCommand& command) {
  // There is no catch-all branch, so a type added to StyleCommand does not compile until it is
  // named here.
  return std::visit(Overloaded{
                        [](const style::Background&) { return "BACKGROUND"; },
                        [](const style::TextColor&) { return "TEXTCOLOR"; },
                        [](const style::Grid&) { return "GRID"; },
                        [](const style::Box&) { return "BOX"; },
                        [](const style::Align&) { return "ALIGN"; },
                        [](const style::VAlign&) { return "VALIGN"; },
                        [](const style::WordWrapCjk&) { return "WORDWRAP"; },
                        [](const style::Font&) { return "FONTNAME"; },
                        [](const style::FontSize&) { return "FONTSIZE"; },
                        [](const style::Leading&) { return "LEADING"; },
                        [](const style::LeftPadding&) { return "LEFTPADDING"; },
                        [](const style::RightPadding&) { return "RIGHTPADDING"; },
                        [](const style::TopPadding&) { return "TOPPADDING"; },
                        [](const style::BottomPadding&) { return "BOTTOMPADDING"; },
                    },
                    command);
}

// Throws for a value of the command out of range.
void check_values(const StyleCommand& command) {
  // Only builds the exception; the checks below throw it.
  auto fault = [&](const std::string& what) {
    return std::invalid_argument(std::string("table style ") + kind_name(command) + ": " + what);
  };
  auto line = [&](double width) {
    if (width < 0) throw fault("negative line width");
  };
  // Written as a negation so that NaN, which fails every comparison, is refused along with 0 and
  // negative values.
  auto positive = [&](double v) {
    if (!(v > 0)) throw fault("must be positive");
  };
  auto padding = [&](double v) {
    if (!(v >= 0)) throw fault("negative padding");
  };
  // An exact branch is preferred to the generic one. Because of that last branch, a new command
  // type compiles here unchecked until it gets a branch of its own.
  std::visit(
      Overloaded{
          [&](const style::Grid& c) { line(c.width); }, [&](const style::Box& c) { line(c.width); },
          [&](const style::Font& c) {
            if (!FontSet::is_standard_font(c.name)) throw fault("unknown font \"" + c.name + "\"");
          },
          [&](const style::FontSize& c) { positive(c.size); }, [&](const style::Leading& c) { positive(c.leading); },
          [&](const style::LeftPadding& c) { padding(c.points); },
          [&](const style::RightPadding& c) { padding(c.points); },
          [&](const style::TopPadding& c) { padding(c.points); },
          [&](const style::BottomPadding& c) { padding(c.points); },
          [](const auto&) {},  // nothing but the type to check
      },
      command);
}

}  // namespace

// Matches without regard to case, while the error quotes the text as it was given.
Color Color::named(std::string_view css) {
  std::string n;
  // std::tolower is undefined for negative values, which a plain char above 127 can be, hence the
  // cast.
  for (char c : css) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Other lengths, such as "#FFF", fall through to the name table, match nothing there and throw.
  if (n.size() == 7 && n[0] == '#') {
    unsigned v = 0;
    for (std::size_t i = 1; i < 7; ++i) {
      char c = n[i];
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
      if (d < 0) throw std::invalid_argument("unknown colour \"" + std::string(css) + "\"");
      // Each digit moves the earlier ones up four bits: "#FFA500" becomes 0xFFA500, that is red
      // 1.0, green 165/255 (about 0.647) and blue 0.
      v = v * 16 + static_cast<unsigned>(d);
    }
    return Color{((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
  }
  struct Named {
    const char* name;
    unsigned rgb;
  };
  // Names must be in lower case here, since they are compared with the lowered input.
  static constexpr Named table[] = {
      {"black", 0x000000},     {"white", 0xFFFFFF},     {"grey", 0x808080},      {"gray", 0x808080},
      {"lightgrey", 0xD3D3D3}, {"lightgray", 0xD3D3D3}, {"darkgrey", 0xA9A9A9},  {"darkgray", 0xA9A9A9},
      {"dimgrey", 0x696969},   {"dimgray", 0x696969},   {"silver", 0xC0C0C0},    {"whitesmoke", 0xF5F5F5},
      {"red", 0xFF0000},       {"green", 0x008000},     {"blue", 0x0000FF},      {"navy", 0x000080},
      {"yellow", 0xFFFF00},    {"orange", 0xFFA500},    {"lightblue", 0xADD8E6}, {"lightgreen", 0x90EE90},
  };
  for (const Named& c : table)
    if (n == c.name)
      return Color{((c.rgb >> 16) & 0xFF) / 255.0, ((c.rgb >> 8) & 0xFF) / 255.0, (c.rgb & 0xFF) / 255.0};
  throw std::invalid_argument("unknown colour \"" + std::string(css) + "\"");
}

TableStyle::TableStyle(std::vector<StyleCommand> commands, int columns, int rows) {
  for (StyleCommand& command : commands) {
    // Comes before the test for an empty table, so a bad value throws even when there are no rows.
    check_values(command);
    if (rows == 0) continue;  // an empty table has no cells to style
    // With 8 columns, -1 becomes 7 and -8 becomes 0, while -9 and 8 throw.
    auto resolve = [&](int v, int n) {
      int r = v < 0 ? v + n : v;
      if (r < 0 || r >= n)
        throw std::invalid_argument(std::string("table style ") + kind_name(command) + ": cell index " +
                                    std::to_string(v) + " outside the table");
      return r;
    };
    // Works for every command because each type has `from` and `to`. They are copied out, so they
    // do not depend on the command moved below.
    const auto [from, to] = std::visit([](const auto& c) { return std::pair{c.from, c.to}; }, command);
    CellRange range;
    range.c0 = resolve(from.col, columns);
    range.r0 = resolve(from.row, rows);
    range.c1 = resolve(to.col, columns);
    range.r1 = resolve(to.row, rows);
    // Lines go to their own list because they belong to a range, not to one cell's style.
    if (const auto* g = std::get_if<style::Grid>(&command)) {
      rules_.push_back(Rule{range, g->width, g->color, true});
    } else if (const auto* b = std::get_if<style::Box>(&command)) {
      rules_.push_back(Rule{range, b->width, b->color, false});
    } else {
      cell_commands_.push_back(Styled{range, std::move(command)});
    }
  }
}

// Computed afresh on each call from the stored commands; a cell that no command reaches gets the
// defaults.
CellStyle TableStyle::cell(int c, int r) const {
  CellStyle s;
  for (const Styled& styled : cell_commands_) {
    if (!styled.range.contains(c, r)) continue;
    std::visit(Overloaded{
                   [&](const style::Background& k) { s.background = k.color; },
                   [&](const style::TextColor& k) { s.text = k.color; },
                   [&](const style::Align& k) { s.align = k.align; },
                   [&](const style::VAlign& k) { s.valign = k.valign; },
                   [&](const style::WordWrapCjk&) { s.char_wrap = true; },
                   [&](const style::Font& k) { s.font_name = &k.name; },
                   [&](const style::FontSize& k) {
                     s.font_size = k.size;
                     // Size 12 gives a leading of 14.4. A Leading command therefore holds only if
                     // it comes after the FontSize for the same cell.
                     s.leading = k.size * 1.2;
                   },
                   [&](const style::Leading& k) { s.leading = k.leading; },
                   [&](const style::LeftPadding& k) { s.pad_left = k.points; },
                   [&](const style::RightPadding& k) { s.pad_right = k.points; },
                   [&](const style::TopPadding& k) { s.pad_top = k.points; },
                   [&](const style::BottomPadding& k) { s.pad_bottom = k.points; },
                   [](const style::Grid&) {},  // lines are drawn per segment
                   [](const style::Box&) {},
               },
               styled.command);
  }
  return s;
}

}  // namespace velmora::pdf
