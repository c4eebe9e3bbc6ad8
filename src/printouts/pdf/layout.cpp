#include "printouts/pdf/layout.h"

#include <hpdf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>

#include "printouts/pdf/fonts.h"

namespace velmora::pdf {
namespace {

constexpr double kEpsilon = 1e-6;

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// --- Lines of text -------------------------------------------------------

// One line of a text block: glyphs [begin, end) without the blanks at its
// ends, its width, and its height and baseline below the line's top.
struct Line {
  std::size_t begin = 0, end = 0;
  double width = 0;
  double height = 0;
  double baseline = 0;
};

double width_of(const std::vector<Glyph>& g, std::size_t b, std::size_t e) {
  double w = 0;
  for (std::size_t i = b; i < e; ++i) w += g[i].advance;
  return w;
}

void emit(std::vector<Line>& lines, const std::vector<Glyph>& g, std::size_t b, std::size_t e) {
  while (e > b && is_space(g[e - 1])) --e;
  Line l;
  l.begin = b;
  l.end = e;
  l.width = width_of(g, b, e);
  lines.push_back(l);
}

// Breaks glyphs into lines no wider than `avail`: at line-break glyphs, and
// where a line would overflow, at its last blank (unless `char_wrap`) or else
// before the glyph that overflows. A single glyph wider than `avail` stands
// on a line of its own. Always at least one line.
std::vector<Line> wrap(const std::vector<Glyph>& g, double avail, bool char_wrap) {
  std::vector<Line> lines;
  std::size_t start = 0;
  std::size_t last_space = std::string::npos;
  double w = 0;
  bool wrapped = false;  // the current line continues a wrapped one
  for (std::size_t i = 0; i < g.size(); ++i) {
    const Glyph& gl = g[i];
    if (is_line_break(gl)) {
      emit(lines, g, start, i);
      start = i + 1;
      w = 0;
      last_space = std::string::npos;
      wrapped = false;
      continue;
    }
    if (is_space(gl)) {
      if (wrapped && i == start) {
        start = i + 1;  // blanks at the start of a wrapped line are dropped
        continue;
      }
      last_space = i;
      w += gl.advance;
      continue;
    }
    while (w + gl.advance > avail + kEpsilon && i > start && !glyph_is_mark(gl)) {
      if (!char_wrap && last_space != std::string::npos && last_space > start) {
        emit(lines, g, start, last_space);
        start = last_space + 1;
        while (start < i && is_space(g[start])) ++start;
        w = width_of(g, start, i);
      } else {
        // The loop never stops before a combining mark, so none is parted
        // from its character.
        emit(lines, g, start, i);
        start = i;
        w = 0;
      }
      last_space = std::string::npos;
      wrapped = true;
    }
    w += gl.advance;
  }
  emit(lines, g, start, g.size());
  return lines;
}

// The baseline of a line of glyphs of `size` in a line box of `height`: the
// face's glyph box centred in it.
double baseline_in(const Face& face, double size, double height) {
  double asc = face.ascent * size / 1000, desc = face.descent * size / 1000;
  return (height - (asc + desc)) / 2 + asc;
}

// A wrapped block of text, ready to draw.
struct Block {
  std::vector<Glyph> glyphs;
  std::vector<Line> lines;
  double height = 0;
  Align align = Align::left;
  Color color{};
};

double x_of(const Line& l, Align a, double left, double width) {
  switch (a) {
    case Align::center: return left + (width - l.width) / 2;
    case Align::right: return left + width - l.width;
    case Align::left: break;
  }
  return left;
}

// --- Table cells ---------------------------------------------------------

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

Color color_value(const StyleValue& v) {
  if (const Color* c = std::get_if<Color>(&v)) return *c;
  if (const std::string* s = std::get_if<std::string>(&v)) return Color::named(*s);
  throw std::invalid_argument("a colour is needed");
}

double number_value(const StyleValue& v) {
  if (const double* d = std::get_if<double>(&v)) return *d;
  throw std::invalid_argument("a number is needed");
}

const std::string& text_value(const StyleValue& v) {
  if (const std::string* s = std::get_if<std::string>(&v)) return *s;
  throw std::invalid_argument("a text is needed");
}

const std::string kHelvetica = "Helvetica";

}  // namespace

// --- Colours, paragraphs, tables -----------------------------------------

Color Color::named(std::string_view css) {
  std::string n;
  for (char c : css) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (n.size() == 7 && n[0] == '#') {
    unsigned v = 0;
    for (std::size_t i = 1; i < 7; ++i) {
      char c = n[i];
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
      if (d < 0) throw std::invalid_argument("unknown colour \"" + std::string(css) + "\"");
      v = v * 16 + static_cast<unsigned>(d);
    }
    return Color{((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
  }
  struct Named {
    const char* name;
    unsigned rgb;
  };
  static constexpr Named table[] = {
      {"black", 0x000000},     {"white", 0xFFFFFF},    {"grey", 0x808080},     {"gray", 0x808080},
      {"lightgrey", 0xD3D3D3}, {"lightgray", 0xD3D3D3}, {"darkgrey", 0xA9A9A9}, {"darkgray", 0xA9A9A9},
      {"dimgrey", 0x696969},   {"dimgray", 0x696969},   {"silver", 0xC0C0C0},   {"whitesmoke", 0xF5F5F5},
      {"red", 0xFF0000},       {"green", 0x008000},     {"blue", 0x0000FF},     {"navy", 0x000080},
      {"yellow", 0xFFFF00},    {"orange", 0xFFA500},    {"lightblue", 0xADD8E6}, {"lightgreen", 0x90EE90},
  };
  for (const Named& c : table)
    if (n == c.name) return Color{((c.rgb >> 16) & 0xFF) / 255.0, ((c.rgb >> 8) & 0xFF) / 255.0, (c.rgb & 0xFF) / 255.0};
  throw std::invalid_argument("unknown colour \"" + std::string(css) + "\"");
}

Paragraph::Paragraph(std::string_view markup, ParagraphStyle style)
    : style_(std::move(style)), fragments_(std::make_shared<const std::vector<Fragment>>(parse_markup(markup))) {
  if (!FontSet::is_standard_font(style_.font_name))
    throw std::invalid_argument("paragraph style: unknown font \"" + style_.font_name + "\"");
  if (!(style_.font_size > 0) || !(style_.leading > 0))
    throw std::invalid_argument("paragraph style: font size and leading must be positive");
}

Table::Table(std::vector<std::vector<Cell>> rows, std::vector<double> column_widths, std::vector<StyleCommand> style,
             int repeat_rows)
    : rows_(std::move(rows)), widths_(std::move(column_widths)), repeat_rows_(repeat_rows) {
  if (widths_.empty()) throw std::invalid_argument("table: no columns");
  for (double w : widths_)
    if (!(w > 0)) throw std::invalid_argument("table: column widths must be positive");
  for (std::size_t r = 0; r < rows_.size(); ++r)
    if (rows_[r].size() != widths_.size())
      throw std::invalid_argument("table: row " + std::to_string(r) + " has " + std::to_string(rows_[r].size()) +
                                  " cells for " + std::to_string(widths_.size()) + " columns");
  if (repeat_rows_ < 0) throw std::invalid_argument("table: negative number of repeated rows");
  if (repeat_rows_ >= static_cast<int>(rows_.size())) repeat_rows_ = 0;  // nothing to repeat over

  const int ncols = static_cast<int>(widths_.size());
  const int nrows = static_cast<int>(rows_.size());
  for (StyleCommand& s : style) {
    const std::string name = upper(s.name);
    auto where = [&](const std::string& what) {
      return std::invalid_argument("table style " + name + ": " + what);
    };
    auto resolve = [&](int v, int n) {
      int r = v < 0 ? v + n : v;
      if (r < 0 || r >= n) throw where("cell index " + std::to_string(v) + " outside the table");
      return r;
    };
    if (nrows == 0) continue;  // an empty table has no cells to style
    Command c{name, resolve(s.from.col, ncols), resolve(s.from.row, nrows), resolve(s.to.col, ncols),
              resolve(s.to.row, nrows), std::move(s.values)};
    std::size_t want = (name == "GRID" || name == "BOX") ? 2 : 1;
    if (c.values.size() != want) throw where(std::to_string(want) + " value(s) needed");
    try {
      if (name == "BACKGROUND" || name == "TEXTCOLOR") {
        c.values[0] = color_value(c.values[0]);
      } else if (name == "GRID" || name == "BOX") {
        if (number_value(c.values[0]) < 0) throw where("negative line width");
        c.values[1] = color_value(c.values[1]);
      } else if (name == "ALIGN") {
        std::string v = upper(text_value(c.values[0]));
        if (v == "CENTRE") v = "CENTER";
        if (v != "LEFT" && v != "CENTER" && v != "RIGHT") throw where("unknown alignment " + v);
        c.values[0] = v;
      } else if (name == "VALIGN") {
        std::string v = upper(text_value(c.values[0]));
        if (v != "TOP" && v != "MIDDLE" && v != "BOTTOM") throw where("unknown alignment " + v);
        c.values[0] = v;
      } else if (name == "WORDWRAP") {
        std::string v = upper(text_value(c.values[0]));
        if (v != "CJK") throw where("unknown wrapping " + v);
        c.values[0] = v;
      } else if (name == "FONTNAME") {
        if (!FontSet::is_standard_font(text_value(c.values[0])))
          throw where("unknown font \"" + text_value(c.values[0]) + "\"");
      } else if (name == "FONTSIZE" || name == "LEADING") {
        if (!(number_value(c.values[0]) > 0)) throw where("must be positive");
      } else if (name == "LEFTPADDING" || name == "RIGHTPADDING" || name == "TOPPADDING" ||
                 name == "BOTTOMPADDING") {
        if (number_value(c.values[0]) < 0) throw where("negative padding");
      } else {
        throw std::invalid_argument("table style: unknown command \"" + s.name + "\"");
      }
    } catch (const std::invalid_argument& e) {
      std::string m = e.what();
      if (m.rfind("table style", 0) == 0) throw;
      throw where(m);
    }
    commands_.push_back(std::move(c));
  }
}

// --- Canvas --------------------------------------------------------------

Canvas::Canvas(void* page, FontSet& fonts, double width, double height, int page_number)
    : page_(page), fonts_(&fonts), width_(width), height_(height), page_number_(page_number) {}

void Canvas::save_state() {
  HPDF_Page_GSave(static_cast<HPDF_Page>(page_));
  saved_.push_back(font_);
}

void Canvas::restore_state() {
  if (saved_.empty()) return;
  HPDF_Page_GRestore(static_cast<HPDF_Page>(page_));
  font_ = saved_.back();
  saved_.pop_back();
}

void Canvas::set_font(std::string_view name, double size) {
  if (!FontSet::is_standard_font(name)) throw std::invalid_argument("unknown font \"" + std::string(name) + "\"");
  font_ = FontState{std::string(name), size};
}

void Canvas::set_fill_color(Color c) {
  HPDF_Page_SetRGBFill(static_cast<HPDF_Page>(page_), static_cast<HPDF_REAL>(c.r), static_cast<HPDF_REAL>(c.g),
                       static_cast<HPDF_REAL>(c.b));
}

void Canvas::set_stroke_color(Color c) {
  HPDF_Page_SetRGBStroke(static_cast<HPDF_Page>(page_), static_cast<HPDF_REAL>(c.r), static_cast<HPDF_REAL>(c.g),
                         static_cast<HPDF_REAL>(c.b));
}

void Canvas::set_line_width(double width) {
  HPDF_Page_SetLineWidth(static_cast<HPDF_Page>(page_), static_cast<HPDF_REAL>(width));
}

double Canvas::string_width(std::string_view text) const {
  return fonts_->text_width(text, fonts_->face(font_.name), static_cast<float>(font_.size));
}

void Canvas::draw_at(double x, double y, std::string_view text, double shift) {
  std::vector<Glyph> glyphs;
  fonts_->shape(text, fonts_->face(font_.name), static_cast<float>(font_.size), glyphs, false);
  double w = 0;
  for (const Glyph& g : glyphs) w += g.advance;
  HPDF_Page page = static_cast<HPDF_Page>(page_);
  HPDF_Page_BeginText(page);
  TextWriter(page).show(glyphs.data(), glyphs.data() + glyphs.size(), x - w * shift, y);
  HPDF_Page_EndText(page);
}

void Canvas::draw_string(double x, double y, std::string_view text) { draw_at(x, y, text, 0); }
void Canvas::draw_centred_string(double x, double y, std::string_view text) { draw_at(x, y, text, 0.5); }
void Canvas::draw_right_string(double x, double y, std::string_view text) { draw_at(x, y, text, 1); }

void Canvas::line(double x1, double y1, double x2, double y2) {
  HPDF_Page page = static_cast<HPDF_Page>(page_);
  HPDF_Page_MoveTo(page, static_cast<HPDF_REAL>(x1), static_cast<HPDF_REAL>(y1));
  HPDF_Page_LineTo(page, static_cast<HPDF_REAL>(x2), static_cast<HPDF_REAL>(y2));
  HPDF_Page_Stroke(page);
}

// --- The layout ----------------------------------------------------------

class Layouter {
 public:
  Layouter(const PageSetup& setup, const PageDecoration& first, const PageDecoration& later)
      : setup_(setup), first_(first), later_(later), doc_(HPDF_New(nullptr, nullptr), &HPDF_Free) {
    if (!doc_) throw std::runtime_error("the PDF writer could not start a document");
    doc = doc_.get();
    fonts_.emplace(doc, setup.unicode_fonts ? *setup.unicode_fonts : system_unicode_fonts(false),
                   setup.unicode_bold_fonts ? *setup.unicode_bold_fonts : system_unicode_fonts(true));
    HPDF_SetCompressionMode(doc, setup.compress ? HPDF_COMP_ALL : HPDF_COMP_NONE);
    if (!setup.title.empty()) HPDF_SetInfoAttr(doc, HPDF_INFO_TITLE, setup.title.c_str());
    frame_left_ = setup.left_margin;
    frame_width_ = setup.width - setup.left_margin - setup.right_margin;
    frame_top_ = setup.height - setup.top_margin;
    frame_bottom_ = setup.bottom_margin;
    if (!(frame_width_ > 0) || !(frame_top_ > frame_bottom_))
      throw std::invalid_argument("page setup: the margins leave no room");
    check();
  }

  std::string run(const std::vector<Flowable>& story) {
    new_page();
    for (const Flowable& f : story) {
      std::visit([this](const auto& item) { add(item); }, f);
      check();
    }
    finish_page();
    check();
    return save();
  }

 private:
  // --- pages

  void new_page() {
    if (page_) finish_page();
    page_ = HPDF_AddPage(doc);
    if (!page_) {
      check();
      throw std::runtime_error("the PDF writer could not add a page");
    }
    HPDF_Page_SetWidth(page_, static_cast<HPDF_REAL>(setup_.width));
    HPDF_Page_SetHeight(page_, static_cast<HPDF_REAL>(setup_.height));
    ++page_number_;
    y_ = frame_top_;
    fresh_ = true;
  }

  void finish_page() {
    const PageDecoration& deco = page_number_ == 1 ? first_ : later_;
    if (deco) {
      Canvas canvas(page_, *fonts_, setup_.width, setup_.height, page_number_);
      deco(canvas);
      while (!canvas.saved_.empty()) canvas.restore_state();
    }
    check();
  }

  double room() const { return y_ - frame_bottom_; }

  // --- text blocks

  // A paragraph as glyphs: white space collapsed to single blanks, none at
  // the ends or around line breaks.
  void shape_paragraph(const Paragraph& p, std::vector<Glyph>& out) {
    const ParagraphStyle& st = p.style();
    std::vector<Glyph> piece;
    auto drop_trailing_space = [&] {
      while (!out.empty() && is_space(out.back())) out.pop_back();
    };
    for (const Fragment& f : p.fragments()) {
      if (f.line_break) {
        drop_trailing_space();
        out.push_back(Glyph{nullptr, U'\n', static_cast<float>(st.font_size), 0, 0});
        continue;
      }
      std::string name = f.font_name ? *f.font_name : st.font_name;
      if (f.bold) name = FontSet::bold_name(name);
      const Face& face = fonts_->face(name);
      piece.clear();
      fonts_->shape(f.text, face, static_cast<float>(f.size ? *f.size : st.font_size), piece, false);
      for (const Glyph& g : piece) {
        if (is_space(g) && (out.empty() || is_space(out.back()) || is_line_break(out.back()))) continue;
        out.push_back(g);
      }
    }
    drop_trailing_space();
  }

  Block paragraph_block(const Paragraph& p, double width) {
    Block b;
    const ParagraphStyle& st = p.style();
    shape_paragraph(p, b.glyphs);
    b.lines = wrap(b.glyphs, width, false);
    const Face& face = fonts_->face(st.font_name);
    for (Line& l : b.lines) {
      double size = st.font_size;
      for (std::size_t i = l.begin; i < l.end; ++i) size = std::max(size, static_cast<double>(b.glyphs[i].size));
      l.height = std::max(st.leading, size > st.font_size ? size * 1.2 : 0.0);
      l.baseline = baseline_in(face, size, l.height);
      b.height += l.height;
    }
    b.align = st.alignment;
    b.color = st.text_color;
    return b;
  }

  Block text_block(const std::string& text, const CellStyle& cs, double width) {
    Block b;
    const Face& face = fonts_->face(cs.font_name ? *cs.font_name : kHelvetica);
    fonts_->shape(text, face, static_cast<float>(cs.font_size), b.glyphs, true);
    b.lines = wrap(b.glyphs, width, cs.char_wrap);
    double baseline = baseline_in(face, cs.font_size, cs.leading);
    for (Line& l : b.lines) {
      l.height = cs.leading;
      l.baseline = baseline;
      b.height += l.height;
    }
    b.align = cs.align;
    b.color = cs.text;
    return b;
  }

  // Draws lines [first, last) of a block, the first line's top at `top`,
  // inside an open text object.
  void draw_lines(TextWriter& w, const Block& b, std::size_t first, std::size_t last, double left, double width,
                  double top) {
    for (std::size_t i = first; i < last; ++i) {
      const Line& l = b.lines[i];
      if (l.end > l.begin)
        w.show(b.glyphs.data() + l.begin, b.glyphs.data() + l.end, x_of(l, b.align, left, width), top - l.baseline);
      top -= l.height;
    }
  }

  void set_fill(Color c) {
    HPDF_Page_SetRGBFill(page_, static_cast<HPDF_REAL>(c.r), static_cast<HPDF_REAL>(c.g), static_cast<HPDF_REAL>(c.b));
  }

  // --- flowables

  void add(const Spacer& s) {
    if (s.height > room() + kEpsilon) {
      new_page();  // a space does not carry over to the next page
      return;
    }
    y_ -= s.height;
    fresh_ = false;
  }

  void add(const Paragraph& p) {
    Block b = paragraph_block(p, frame_width_);
    std::size_t line = 0;
    while (line < b.lines.size()) {
      std::size_t last = line;
      double h = 0;
      while (last < b.lines.size() && h + b.lines[last].height <= room() + kEpsilon) h += b.lines[last++].height;
      bool whole_rest = last == b.lines.size();
      if (!whole_rest && !fresh_) {
        // Kept together unless it is taller than a page of its own.
        new_page();
        continue;
      }
      if (last == line) {
        if (!fresh_) {
          new_page();
          continue;
        }
        h = b.lines[last++].height;  // a line taller than the frame
      }
      HPDF_Page_GSave(page_);
      set_fill(b.color);
      HPDF_Page_BeginText(page_);
      TextWriter w(page_);
      draw_lines(w, b, line, last, frame_left_, frame_width_, y_);
      HPDF_Page_EndText(page_);
      HPDF_Page_GRestore(page_);
      y_ -= h;
      fresh_ = false;
      line = last;
      if (line < b.lines.size()) new_page();
    }
  }

  struct RowBox {
    int row = 0;
    double height = 0;
    std::vector<CellStyle> styles;
    std::vector<Block> cells;
  };

  CellStyle cell_style(const Table& t, int c, int r) {
    CellStyle s;
    for (const Table::Command& cmd : t.commands_) {
      if (c < cmd.c0 || c > cmd.c1 || r < cmd.r0 || r > cmd.r1) continue;
      const std::string& n = cmd.name;
      const StyleValue& v = cmd.values[0];
      if (n == "BACKGROUND") {
        s.background = std::get<Color>(v);
      } else if (n == "TEXTCOLOR") {
        s.text = std::get<Color>(v);
      } else if (n == "ALIGN") {
        const std::string& a = std::get<std::string>(v);
        s.align = a == "LEFT" ? Align::left : a == "RIGHT" ? Align::right : Align::center;
      } else if (n == "VALIGN") {
        const std::string& a = std::get<std::string>(v);
        s.valign = a == "TOP" ? VAlign::top : a == "BOTTOM" ? VAlign::bottom : VAlign::middle;
      } else if (n == "WORDWRAP") {
        s.char_wrap = true;
      } else if (n == "FONTNAME") {
        s.font_name = &std::get<std::string>(v);
      } else if (n == "FONTSIZE") {
        s.font_size = std::get<double>(v);
        s.leading = s.font_size * 1.2;
      } else if (n == "LEADING") {
        s.leading = std::get<double>(v);
      } else if (n == "LEFTPADDING") {
        s.pad_left = std::get<double>(v);
      } else if (n == "RIGHTPADDING") {
        s.pad_right = std::get<double>(v);
      } else if (n == "TOPPADDING") {
        s.pad_top = std::get<double>(v);
      } else if (n == "BOTTOMPADDING") {
        s.pad_bottom = std::get<double>(v);
      }
    }
    return s;
  }

  RowBox layout_row(const Table& t, int r) {
    RowBox box;
    box.row = r;
    const auto& cells = t.rows_[r];
    for (std::size_t c = 0; c < cells.size(); ++c) {
      CellStyle cs = cell_style(t, static_cast<int>(c), r);
      double inner = std::max(0.0, t.widths_[c] - cs.pad_left - cs.pad_right);
      Block b = std::holds_alternative<std::string>(cells[c])
                    ? text_block(std::get<std::string>(cells[c]), cs, inner)
                    : paragraph_block(std::get<Paragraph>(cells[c]), inner);
      box.height = std::max(box.height, b.height + cs.pad_top + cs.pad_bottom);
      box.styles.push_back(cs);
      box.cells.push_back(std::move(b));
    }
    return box;
  }

  void add(const Table& t) {
    const int n = static_cast<int>(t.rows_.size());
    if (n == 0) return;
    double table_width = 0;
    for (double w : t.widths_) table_width += w;
    std::vector<double> xs{frame_left_ + (frame_width_ - table_width) / 2};
    for (double w : t.widths_) xs.push_back(xs.back() + w);

    std::vector<RowBox> header;
    double header_h = 0;
    for (int r = 0; r < t.repeat_rows_; ++r) {
      header.push_back(layout_row(t, r));
      header_h += header.back().height;
    }
    std::vector<RowBox> body;
    double body_h = 0;
    for (int r = t.repeat_rows_; r < n; ++r) {
      RowBox row = layout_row(t, r);
      for (;;) {
        if (header_h + body_h + row.height <= room() + kEpsilon) {
          body_h += row.height;
          body.push_back(std::move(row));
          break;
        }
        if (!body.empty()) {
          draw_segment(t, xs, header, body);
          body.clear();
          body_h = 0;
        } else if (fresh_) {
          throw LayoutError("table row " + std::to_string(r + 1) + " is taller than a page", r);
        }
        new_page();
      }
    }
    draw_segment(t, xs, header, body);
  }

  // Draws the repeated rows and the body rows of one page at y_.
  void draw_segment(const Table& t, const std::vector<double>& xs, const std::vector<RowBox>& header,
                    const std::vector<RowBox>& body) {
    std::vector<const RowBox*> rows;
    for (const RowBox& r : header) rows.push_back(&r);
    for (const RowBox& r : body) rows.push_back(&r);
    std::vector<double> tops;
    double y = y_;
    for (const RowBox* r : rows) {
      tops.push_back(y);
      y -= r->height;
    }
    tops.push_back(y);

    HPDF_Page_GSave(page_);
    // Backgrounds, neighbouring cells of one colour as one rectangle.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const RowBox& r = *rows[i];
      for (std::size_t c = 0; c < r.styles.size();) {
        if (!r.styles[c].background) {
          ++c;
          continue;
        }
        Color col = *r.styles[c].background;
        std::size_t e = c + 1;
        while (e < r.styles.size() && r.styles[e].background == col) ++e;
        set_fill(col);
        HPDF_Page_Rectangle(page_, static_cast<HPDF_REAL>(xs[c]), static_cast<HPDF_REAL>(tops[i + 1]),
                            static_cast<HPDF_REAL>(xs[e] - xs[c]), static_cast<HPDF_REAL>(r.height));
        HPDF_Page_Fill(page_);
        c = e;
      }
    }
    // Lines, command by command.
    HPDF_Page_SetLineCap(page_, HPDF_PROJECTING_SCUARE_END);
    for (const Table::Command& cmd : t.commands_) {
      bool grid = cmd.name == "GRID";
      if (!grid && cmd.name != "BOX") continue;
      double width = std::get<double>(cmd.values[0]);
      Color col = std::get<Color>(cmd.values[1]);
      if (width <= 0) continue;
      HPDF_Page_SetLineWidth(page_, static_cast<HPDF_REAL>(width));
      HPDF_Page_SetRGBStroke(page_, static_cast<HPDF_REAL>(col.r), static_cast<HPDF_REAL>(col.g),
                             static_cast<HPDF_REAL>(col.b));
      auto hline = [&](double yy) {
        HPDF_Page_MoveTo(page_, static_cast<HPDF_REAL>(xs[cmd.c0]), static_cast<HPDF_REAL>(yy));
        HPDF_Page_LineTo(page_, static_cast<HPDF_REAL>(xs[cmd.c1 + 1]), static_cast<HPDF_REAL>(yy));
      };
      bool any = false;
      for (std::size_t i = 0; i < rows.size();) {
        auto in_range = [&](std::size_t k) { return rows[k]->row >= cmd.r0 && rows[k]->row <= cmd.r1; };
        if (!in_range(i)) {
          ++i;
          continue;
        }
        std::size_t e = i;
        while (e < rows.size() && in_range(e)) ++e;
        // Rows i..e-1 lie one under the other and are all in the range.
        for (int c = cmd.c0; c <= cmd.c1 + 1; ++c) {
          if (!grid && c != cmd.c0 && c != cmd.c1 + 1) continue;
          HPDF_Page_MoveTo(page_, static_cast<HPDF_REAL>(xs[c]), static_cast<HPDF_REAL>(tops[i]));
          HPDF_Page_LineTo(page_, static_cast<HPDF_REAL>(xs[c]), static_cast<HPDF_REAL>(tops[e]));
        }
        hline(tops[i]);
        for (std::size_t k = i + 1; k <= e; ++k)
          if (grid || k == e) hline(tops[k]);
        any = true;
        i = e;
      }
      if (any) HPDF_Page_Stroke(page_);
    }
    // Text.
    HPDF_Page_BeginText(page_);
    TextWriter w(page_);
    std::optional<Color> fill;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const RowBox& r = *rows[i];
      for (std::size_t c = 0; c < r.cells.size(); ++c) {
        const Block& b = r.cells[c];
        const CellStyle& cs = r.styles[c];
        if (b.lines.size() == 1 && b.lines[0].end == b.lines[0].begin) continue;
        double inner_h = r.height - cs.pad_top - cs.pad_bottom;
        double top = tops[i] - cs.pad_top;
        if (cs.valign == VAlign::middle) top -= (inner_h - b.height) / 2;
        if (cs.valign == VAlign::bottom) top -= inner_h - b.height;
        if (!fill || !(*fill == b.color)) {
          set_fill(b.color);
          fill = b.color;
        }
        double left = xs[c] + cs.pad_left;
        double width = std::max(0.0, xs[c + 1] - xs[c] - cs.pad_left - cs.pad_right);
        draw_lines(w, b, 0, b.lines.size(), left, width, top);
      }
    }
    HPDF_Page_EndText(page_);
    HPDF_Page_GRestore(page_);
    y_ = tops.back();
    fresh_ = false;
  }

  // --- the file

  void check() {
    HPDF_STATUS e = HPDF_GetError(doc);
    if (e == HPDF_OK) return;
    char text[96];
    std::snprintf(text, sizeof text, "the PDF writer failed (error 0x%04X, detail %u)", static_cast<unsigned>(e),
                  static_cast<unsigned>(HPDF_GetErrorDetail(doc)));
    throw std::runtime_error(text);
  }

  std::string save() {
    if (HPDF_SaveToStream(doc) != HPDF_OK) check();
    std::string out(HPDF_GetStreamSize(doc), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
      HPDF_UINT32 n = static_cast<HPDF_UINT32>(out.size() - done);
      HPDF_STATUS st = HPDF_ReadFromStream(doc, reinterpret_cast<HPDF_BYTE*>(out.data() + done), &n);
      done += n;
      if (st == HPDF_STREAM_EOF || n == 0) break;
      if (st != HPDF_OK) check();
    }
    HPDF_ResetError(doc);  // the end of the stream is reported as an error
    out.resize(done);
    return out;
  }

  const PageSetup& setup_;
  const PageDecoration& first_;
  const PageDecoration& later_;
  std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, decltype(&HPDF_Free)> doc_;
  HPDF_Doc doc = nullptr;
  std::optional<FontSet> fonts_;
  HPDF_Page page_ = nullptr;
  int page_number_ = 0;
  double frame_left_ = 0, frame_width_ = 0, frame_top_ = 0, frame_bottom_ = 0;
  double y_ = 0;
  bool fresh_ = true;
};

std::string build_pdf(const PageSetup& setup, const std::vector<Flowable>& story, const PageDecoration& first_page,
                      const PageDecoration& later_pages) {
  return Layouter(setup, first_page, later_pages).run(story);
}

}  // namespace velmora::pdf
