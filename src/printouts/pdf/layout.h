#pragma once
// A small flowing-layout PDF writer on libharu.
//
// A document is a story of flowables (vertical spaces, paragraphs, tables)
// poured into the frame inside the page margins, page after page. Each page
// then gets its decoration (one for the first page, one for every later
// page), drawn over the body with a Canvas: text in the standard fonts,
// lines, colours.
//
// Text is UTF-8. The standard fonts (Helvetica, Times, Courier families) are
// not embedded and draw what CP1252 holds. A run of a script that needs
// shaping (Devanagari, Tamil, Arabic, ...) is shaped with HarfBuzz and drawn
// in an embedded subset of a script font of the system (the Noto fonts on
// Debian), right-to-left text in its visual order; any other character
// outside CP1252 is shaped and drawn the same way in an embedded Unicode
// TrueType font of the system (DejaVu Sans, Symbola for emoji on Debian);
// both at the same size and weight, and a character no font has as "?".
// Text is normalised to NFC first. No text runs outside its cell or frame: a
// line that does not fit is wrapped where UAX #14 allows a break, and inside
// a word only when the word alone is wider, between grapheme clusters.
//
// Tables are styled with the commands of styles.h; the Canvas of a page's
// decoration is in canvas.h.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "printouts/pdf/canvas.h"
#include "printouts/pdf/markup.h"
#include "printouts/pdf/styles.h"

namespace velmora::pdf {

inline constexpr double kPointsPerMm = 72.0 / 25.4;
inline constexpr double kA4Width = 210 * kPointsPerMm;   // 595.28 pt
inline constexpr double kA4Height = 297 * kPointsPerMm;  // 841.89 pt

struct ParagraphStyle {
  std::string font_name = "Helvetica";
  double font_size = 10;
  double leading = 12;  // distance of baselines
  Align alignment = Align::left;
  Color text_color{};
};

// A paragraph of inline markup (see markup.h): wrapped to the width it is
// given, white space collapsed to single blanks.
class Paragraph {
 public:
  // Throws std::invalid_argument for markup that does not parse or a style
  // with an unknown font.
  explicit Paragraph(std::string_view markup, ParagraphStyle style = {});
  const ParagraphStyle& style() const { return style_; }
  const std::vector<Fragment>& fragments() const { return *fragments_; }

 private:
  ParagraphStyle style_;
  std::shared_ptr<const std::vector<Fragment>> fragments_;  // shared by copies
};

struct Spacer {
  double height = 0;
};

// A table cell: a text (drawn in the cell's font, kept line breaks) or a
// paragraph (drawn in its own style).
using Cell = std::variant<std::string, Paragraph>;

// A table with fixed column widths, centred in the frame. Rows never split:
// a row that does not fit on the page goes to the next one, under the first
// `repeat_rows` rows repeated. Cells are padded 3 pt on every side unless a
// style command says otherwise; text cells are Helvetica 10 pt on 12 pt,
// black, left and top unless styled.
class Table {
 public:
  // Throws std::invalid_argument when a row has another number of cells
  // than there are widths, a width is not positive, or a style command has
  // a value out of range or reaches outside the table (see styles.h).
  Table(std::vector<std::vector<Cell>> rows, std::vector<double> column_widths, std::vector<StyleCommand> style = {},
        int repeat_rows = 0);

  std::size_t row_count() const { return rows_.size(); }
  const std::vector<double>& column_widths() const { return widths_; }

 private:
  friend class Layouter;
  std::vector<std::vector<Cell>> rows_;
  std::vector<double> widths_;
  TableStyle style_;
  int repeat_rows_;
};

using Flowable = std::variant<Spacer, Paragraph, Table>;

using PageDecoration = std::function<void(Canvas&)>;

struct PageSetup {
  double width = kA4Width;
  double height = kA4Height;
  double left_margin = 72, right_margin = 72, top_margin = 72, bottom_margin = 72;
  // Unicode TrueType fonts for characters outside CP1252, tried in order;
  // the system's fonts unless set.
  std::optional<std::vector<std::string>> unicode_fonts;
  std::optional<std::vector<std::string>> unicode_bold_fonts;
  // TrueType fonts for the runs of scripts that need shaping (Devanagari,
  // Tamil, Arabic, ...), tried in order by what they cover, for every script
  // and weight; the system's fonts for each script unless set.
  std::optional<std::vector<std::string>> script_fonts;
  bool compress = true;
  std::string title;  // document information; none when empty
};

// Thrown when the story cannot be laid out: a table row or its repeated
// header that is taller than the whole frame.
class LayoutError : public std::runtime_error {
 public:
  LayoutError(const std::string& what, int row) : std::runtime_error(what), row_(row) {}
  // The table row (from 0) that did not fit, or -1.
  int row() const { return row_; }

 private:
  int row_;
};

// Text measured in the standard fonts as a document would draw it, before
// one is laid out (a page decoration that needs room in the body, say).
class TextMeasure {
 public:
  TextMeasure();
  ~TextMeasure();
  TextMeasure(const TextMeasure&) = delete;
  TextMeasure& operator=(const TextMeasure&) = delete;
  // The lines of `text` in the standard font `font_name` at `size` within
  // `width` (see Canvas::wrap_string). Throws std::invalid_argument for a
  // font that is not a standard one.
  std::vector<std::string> wrap(std::string_view text, std::string_view font_name, double size, double width);

 private:
  struct Fonts;
  std::unique_ptr<Fonts> fonts_;
};

// Lays the story out and answers the PDF file's bytes. Decorations are
// called once per page after its body is drawn: `first_page` on page 1,
// `later_pages` on every later page (either may be empty). Throws
// LayoutError, std::invalid_argument for a bad font, std::runtime_error for
// a failure of the PDF writer or a character that no font can draw.
std::string build_pdf(const PageSetup& setup, const std::vector<Flowable>& story, const PageDecoration& first_page = {},
                      const PageDecoration& later_pages = {});

}  // namespace velmora::pdf
