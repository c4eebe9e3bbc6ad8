#include "printouts/pdf/layout.h"

#include <hpdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "printouts/pdf/fonts.h"
#include "printouts/pdf/page_writer.h"

namespace velmora::pdf {
namespace {

constexpr double kEpsilon = 1e-6;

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

// Breaks glyphs [first, last) into lines no wider than `avail`, appended to
// `lines`: at line-break glyphs, and where a line would overflow, at its last
// line-break opportunity (UAX #14: after a blank or a hyphen, between
// ideographs, ...), or, for a word wider than `avail` alone, before the
// grapheme cluster that overflows. A single cluster wider than `avail` stands
// on a line of its own. Always at least one line.
void wrap(const std::vector<Glyph>& g, std::size_t first, std::size_t last, double avail, std::vector<Line>& lines) {
  std::size_t start = first;
  std::size_t last_break = std::string::npos;
  double w = 0;
  bool wrapped = false;  // the current line continues a wrapped one
  for (std::size_t i = first; i < last; ++i) {
    const Glyph& gl = g[i];
    if (is_line_break(gl)) {
      emit(lines, g, start, i);
      start = i + 1;
      w = 0;
      last_break = std::string::npos;
      wrapped = false;
      continue;
    }
    if (is_space(gl)) {
      if (wrapped && i == start) {
        start = i + 1;  // blanks at the start of a wrapped line are dropped
        continue;
      }
      w += gl.advance;
      continue;
    }
    if (gl.breakable && i > start) last_break = i;
    while (w + gl.advance > avail + kEpsilon && i > start && !continues_cluster(gl)) {
      if (last_break != std::string::npos && last_break > start) {
        emit(lines, g, start, last_break);
        start = last_break;
        while (start < i && is_space(g[start])) ++start;
        w = width_of(g, start, i);
      } else {
        // The loop never stops inside a grapheme cluster, so no mark is
        // parted from its letter and no conjunct is split.
        emit(lines, g, start, i);
        start = i;
        w = 0;
      }
      last_break = std::string::npos;
      wrapped = true;
    }
    w += gl.advance;
  }
  emit(lines, g, start, last);
}

// The baseline of a line of glyphs of `size` in a line box of `height`: the
// face's glyph box centred in it.
double baseline_in(const Face& face, double size, double height) {
  double asc = face.ascent * size / 1000, desc = face.descent * size / 1000;
  return (height - (asc + desc)) / 2 + asc;
}

// Glyphs and lines of the text blocks being laid out, kept between uses so
// that laying out a row allocates nothing once the pool has grown.
struct TextPool {
  std::vector<Glyph> glyphs;
  std::vector<Line> lines;
  void clear() {
    glyphs.clear();
    lines.clear();
  }
};

// A wrapped block of text: lines [first_line, last_line) of its pool.
struct Block {
  std::size_t first_line = 0, last_line = 0;
  double height = 0;
  Align align = Align::left;
  Color color{};
  bool empty(const TextPool& pool) const {
    return last_line - first_line == 1 && pool.lines[first_line].begin == pool.lines[first_line].end;
  }
};

double x_of(const Line& l, Align a, double left, double width) {
  switch (a) {
    case Align::center: return left + (width - l.width) / 2;
    case Align::right: return left + width - l.width;
    case Align::left: break;
  }
  return left;
}

const std::string kHelvetica = "Helvetica";

}  // namespace

// --- Paragraphs, tables --------------------------------------------------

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
  style_ = TableStyle(std::move(style), static_cast<int>(widths_.size()), static_cast<int>(rows_.size()));
}

// --- The layout ----------------------------------------------------------

class Layouter {
 public:
  Layouter(const PageSetup& setup, const PageDecoration& first, const PageDecoration& later)
      : setup_(setup), first_(first), later_(later), doc_(HPDF_New(nullptr, nullptr), &HPDF_Free) {
    if (!doc_) throw std::runtime_error("the PDF writer could not start a document");
    pdf_ = doc_.get();
    fonts_.emplace(pdf_, setup.unicode_fonts ? *setup.unicode_fonts : system_unicode_fonts(false),
                   setup.unicode_bold_fonts ? *setup.unicode_bold_fonts : system_unicode_fonts(true),
                   setup.script_fonts);
    // Page contents are compressed by compressor_ as each page is finished;
    // libharu compresses the rest (embedded fonts).
    HPDF_SetCompressionMode(pdf_, setup.compress ? HPDF_COMP_IMAGE | HPDF_COMP_METADATA : HPDF_COMP_NONE);
    if (!setup.title.empty()) HPDF_SetInfoAttr(pdf_, HPDF_INFO_TITLE, setup.title.c_str());
    frame_left_ = setup.left_margin;
    frame_width_ = setup.width - setup.left_margin - setup.right_margin;
    frame_top_ = setup.height - setup.top_margin;
    frame_bottom_ = setup.bottom_margin;
    if (!(frame_width_ > 0) || !(frame_top_ > frame_bottom_))
      throw std::invalid_argument("page setup: the margins leave no room");
    check();
  }

  // libharu frees only a page's innermost graphics state with the page, so
  // a page left half-drawn by a failure (a text object open, states saved)
  // is closed and restored here before the document goes. The failure is
  // cleared first: libharu does nothing more on a page while one is set.
  ~Layouter() {
    if (!page_) return;
    HPDF_ResetError(pdf_);
    if (HPDF_Page_GetGMode(page_) == HPDF_GMODE_TEXT_OBJECT) HPDF_Page_EndText(page_);
    while (HPDF_Page_GetGStateDepth(page_) > 1)
      if (HPDF_Page_GRestore(page_) != HPDF_OK) break;
  }
  Layouter(const Layouter&) = delete;
  Layouter& operator=(const Layouter&) = delete;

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
    page_ = HPDF_AddPage(pdf_);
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
    if (setup_.compress) compressor_.compress(page_);
    check();
  }

  double room() const { return y_ - frame_bottom_; }

  // --- text blocks

  // A paragraph's glyphs appended to the pool: white space collapsed to
  // single blanks, none at the ends or around line breaks.
  void shape_paragraph(const Paragraph& p, std::vector<Glyph>& out) {
    const std::size_t first = out.size();
    const ParagraphStyle& st = p.style();
    auto at_start = [&] { return out.size() == first || is_space(out.back()) || is_line_break(out.back()); };
    auto drop_trailing_space = [&] {
      while (out.size() > first && is_space(out.back())) out.pop_back();
    };
    // The pieces between two line breaks are shaped as one text.
    auto shape_pieces = [&] {
      if (pieces_.empty()) return;
      piece_.clear();
      fonts_->shape_pieces(pieces_, piece_);
      pieces_.clear();
      for (const Glyph& g : piece_) {
        if (is_space(g) && at_start()) continue;
        out.push_back(g);
      }
    };
    for (const Fragment& f : p.fragments()) {
      if (f.line_break) {
        shape_pieces();
        drop_trailing_space();
        out.push_back(Glyph{nullptr, U'\n', static_cast<float>(st.font_size), 0, 0});
        continue;
      }
      std::string name = f.font_name ? *f.font_name : st.font_name;
      if (f.bold) name = FontSet::bold_name(name);
      pieces_.push_back({f.text, &fonts_->face(name), static_cast<float>(f.size ? *f.size : st.font_size)});
    }
    shape_pieces();
    drop_trailing_space();
  }

  Block paragraph_block(const Paragraph& p, double width, TextPool& pool) {
    Block b;
    const ParagraphStyle& st = p.style();
    const std::size_t first = pool.glyphs.size();
    shape_paragraph(p, pool.glyphs);
    b.first_line = pool.lines.size();
    wrap(pool.glyphs, first, pool.glyphs.size(), width, pool.lines);
    b.last_line = pool.lines.size();
    const Face& face = fonts_->face(st.font_name);
    for (std::size_t i = b.first_line; i < b.last_line; ++i) {
      Line& l = pool.lines[i];
      double size = st.font_size;
      for (std::size_t k = l.begin; k < l.end; ++k) size = std::max(size, static_cast<double>(pool.glyphs[k].size));
      l.height = std::max(st.leading, size > st.font_size ? size * 1.2 : 0.0);
      l.baseline = baseline_in(face, size, l.height);
      b.height += l.height;
    }
    b.align = st.alignment;
    b.color = st.text_color;
    return b;
  }

  const Face& face_of(const std::string* name) {
    if (name != last_name_ || !last_face_) {
      last_face_ = &fonts_->face(name ? *name : kHelvetica);
      last_name_ = name;
    }
    return *last_face_;
  }

  Block text_block(const std::string& text, const CellStyle& cs, double width, TextPool& pool) {
    Block b;
    const Face& face = face_of(cs.font_name);
    const std::size_t first = pool.glyphs.size();
    fonts_->shape(text, face, static_cast<float>(cs.font_size), pool.glyphs, true);
    b.first_line = pool.lines.size();
    wrap(pool.glyphs, first, pool.glyphs.size(), width, pool.lines);
    b.last_line = pool.lines.size();
    const double baseline = baseline_in(face, cs.font_size, cs.leading);
    for (std::size_t i = b.first_line; i < b.last_line; ++i) {
      pool.lines[i].height = cs.leading;
      pool.lines[i].baseline = baseline;
    }
    b.height = cs.leading * static_cast<double>(b.last_line - b.first_line);
    b.align = cs.align;
    b.color = cs.text;
    return b;
  }

  // Draws lines [first, last) of a pool, the first line's top at `top`,
  // inside an open text object.
  void draw_lines(PageWriter& w, const TextPool& pool, std::size_t first, std::size_t last, Align align, double left,
                  double width, double top) {
    for (std::size_t i = first; i < last; ++i) {
      const Line& l = pool.lines[i];
      if (l.end > l.begin) {
        const Glyph* b = pool.glyphs.data() + l.begin;
        const Glyph* e = pool.glyphs.data() + l.end;
        if (fonts_->has_right_to_left()) {
          visual_order(b, e, visual_);
          b = visual_.data();
          e = b + visual_.size();
        }
        w.show(b, e, x_of(l, align, left, width), top - l.baseline);
      }
      top -= l.height;
    }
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
    TextPool pool;
    Block b = paragraph_block(p, frame_width_, pool);
    std::size_t line = b.first_line;
    while (line < b.last_line) {
      std::size_t last = line;
      double h = 0;
      while (last < b.last_line && h + pool.lines[last].height <= room() + kEpsilon) h += pool.lines[last++].height;
      if (last < b.last_line && !fresh_) {
        // Kept together unless it is taller than a page of its own.
        new_page();
        continue;
      }
      if (last == line) h = pool.lines[last++].height;  // a line taller than the frame
      {
        PageWriter w(page_, *fonts_);
        w.save_state();
        w.fill_color(b.color);
        w.begin_text();
        draw_lines(w, pool, line, last, b.align, frame_left_, frame_width_, y_);
        w.end_text();
        w.restore_state();
      }
      y_ -= h;
      fresh_ = false;
      line = last;
      if (line < b.last_line) new_page();
    }
  }

  struct RowBox {
    int row = 0;
    double height = 0;
    std::vector<CellStyle> styles;
    std::vector<Block> cells;
    TextPool pool;
  };

  void layout_row(const Table& t, int r, RowBox& box) {
    box.row = r;
    box.height = 0;
    box.styles.clear();
    box.cells.clear();
    box.pool.clear();
    const auto& cells = t.rows_[r];
    for (std::size_t c = 0; c < cells.size(); ++c) {
      box.styles.push_back(t.style_.cell(static_cast<int>(c), r));
      const CellStyle& cs = box.styles.back();
      double inner = std::max(0.0, t.widths_[c] - cs.pad_left - cs.pad_right);
      Block b = std::holds_alternative<std::string>(cells[c])
                    ? text_block(std::get<std::string>(cells[c]), cs, inner, box.pool)
                    : paragraph_block(std::get<Paragraph>(cells[c]), inner, box.pool);
      box.height = std::max(box.height, b.height + cs.pad_top + cs.pad_bottom);
      box.cells.push_back(b);
    }
  }

  void add(const Table& t) {
    const int n = static_cast<int>(t.rows_.size());
    if (n == 0) return;
    double table_width = 0;
    for (double w : t.widths_) table_width += w;
    std::vector<double> xs{frame_left_ + (frame_width_ - table_width) / 2};
    for (double w : t.widths_) xs.push_back(xs.back() + w);

    std::vector<RowBox> header(static_cast<std::size_t>(t.repeat_rows_));
    double header_h = 0;
    for (int r = 0; r < t.repeat_rows_; ++r) {
      layout_row(t, r, header[r]);
      header_h += header[r].height;
    }
    // The body rows of the current page, in boxes used again page after page.
    std::vector<RowBox> body(1);
    std::size_t used = 0;
    double body_h = 0;
    for (int r = t.repeat_rows_; r < n; ++r) {
      if (used == body.size()) body.emplace_back();
      layout_row(t, r, body[used]);
      const double h = body[used].height;
      for (;;) {
        if (header_h + body_h + h <= room() + kEpsilon) {
          body_h += h;
          ++used;
          break;
        }
        if (used > 0) {
          draw_segment(t, xs, header, body, used);
          std::swap(body[0], body[used]);
          used = 0;
          body_h = 0;
        } else if (fresh_) {
          throw LayoutError("table row " + std::to_string(r + 1) + " is taller than a page", r);
        }
        new_page();
      }
    }
    draw_segment(t, xs, header, body, used);
  }

  // Draws the repeated rows and the first `used` body rows at y_.
  void draw_segment(const Table& t, const std::vector<double>& xs, const std::vector<RowBox>& header,
                    const std::vector<RowBox>& body, std::size_t used) {
    rows_.clear();
    for (const RowBox& r : header) rows_.push_back(&r);
    for (std::size_t i = 0; i < used; ++i) rows_.push_back(&body[i]);
    tops_.clear();
    double y = y_;
    for (const RowBox* r : rows_) {
      tops_.push_back(y);
      y -= r->height;
    }
    tops_.push_back(y);

    PageWriter out(page_, *fonts_);
    out.save_state();
    draw_backgrounds(out, xs);
    draw_rules(out, t, xs);
    draw_cell_text(out, xs);
    out.restore_state();
    y_ = tops_.back();
    fresh_ = false;
  }

  // The segment's backgrounds (rows_ at tops_), neighbouring cells of one
  // colour as one rectangle.
  void draw_backgrounds(PageWriter& out, const std::vector<double>& xs) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const RowBox& r = *rows_[i];
      for (std::size_t c = 0; c < r.styles.size();) {
        if (!r.styles[c].background) {
          ++c;
          continue;
        }
        Color col = *r.styles[c].background;
        std::size_t e = c + 1;
        while (e < r.styles.size() && r.styles[e].background == col) ++e;
        out.fill_color(col);
        out.rectangle(xs[c], tops_[i + 1], xs[e] - xs[c], r.height);
        out.fill();
        c = e;
      }
    }
  }

  // The segment's lines, the table style's commands one by one.
  void draw_rules(PageWriter& out, const Table& t, const std::vector<double>& xs) {
    const auto& rows = rows_;
    const auto& tops = tops_;
    out.square_line_caps();
    for (const TableStyle::Rule& rule : t.style_.rules()) {
      if (rule.width <= 0) continue;
      const CellRange& cells = rule.range;
      out.line_width(rule.width);
      out.stroke_color(rule.color);
      auto segment = [&](double x1, double y1, double x2, double y2) {
        out.move_to(x1, y1);
        out.line_to(x2, y2);
      };
      auto in_range = [&](std::size_t k) { return rows[k]->row >= cells.r0 && rows[k]->row <= cells.r1; };
      bool any = false;
      for (std::size_t i = 0; i < rows.size();) {
        if (!in_range(i)) {
          ++i;
          continue;
        }
        std::size_t e = i;
        while (e < rows.size() && in_range(e)) ++e;
        // Rows i..e-1 lie one under the other and are all in the range.
        for (int c = cells.c0; c <= cells.c1 + 1; ++c)
          if (rule.grid || c == cells.c0 || c == cells.c1 + 1) segment(xs[c], tops[i], xs[c], tops[e]);
        for (std::size_t k = i; k <= e; ++k)
          if (rule.grid || k == i || k == e) segment(xs[cells.c0], tops[k], xs[cells.c1 + 1], tops[k]);
        any = true;
        i = e;
      }
      if (any) out.stroke();
    }
  }

  // The segment's cells' text, each block aligned in its cell's padding.
  void draw_cell_text(PageWriter& out, const std::vector<double>& xs) {
    out.begin_text();
    std::optional<Color> fill;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const RowBox& r = *rows_[i];
      for (std::size_t c = 0; c < r.cells.size(); ++c) {
        const Block& b = r.cells[c];
        const CellStyle& cs = r.styles[c];
        if (b.empty(r.pool)) continue;
        const double inner_h = r.height - cs.pad_top - cs.pad_bottom;
        double top = tops_[i] - cs.pad_top;
        if (cs.valign == VAlign::middle) top -= (inner_h - b.height) / 2;
        if (cs.valign == VAlign::bottom) top -= inner_h - b.height;
        if (!fill || !(*fill == b.color)) {
          out.fill_color(b.color);
          fill = b.color;
        }
        const double left = xs[c] + cs.pad_left;
        const double width = std::max(0.0, xs[c + 1] - xs[c] - cs.pad_left - cs.pad_right);
        draw_lines(out, r.pool, b.first_line, b.last_line, b.align, left, width, top);
      }
    }
    out.end_text();
  }

  // --- the file

  void check() {
    HPDF_STATUS e = HPDF_GetError(pdf_);
    if (e == HPDF_OK) return;
    char text[96];
    std::snprintf(text, sizeof text, "the PDF writer failed (error 0x%04X, detail %u)", static_cast<unsigned>(e),
                  static_cast<unsigned>(HPDF_GetErrorDetail(pdf_)));
    throw std::runtime_error(text);
  }

  std::string save() {
    fonts_->finish(setup_.compress);
    check();
    if (HPDF_SaveToStream(pdf_) != HPDF_OK) check();
    std::string out(HPDF_GetStreamSize(pdf_), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
      HPDF_UINT32 n = static_cast<HPDF_UINT32>(out.size() - done);
      HPDF_STATUS st = HPDF_ReadFromStream(pdf_, reinterpret_cast<HPDF_BYTE*>(out.data() + done), &n);
      done += n;
      if (st == HPDF_STREAM_EOF || n == 0) break;
      if (st != HPDF_OK) check();
    }
    HPDF_ResetError(pdf_);  // the end of the stream is reported as an error
    out.resize(done);
    return out;
  }

  const PageSetup& setup_;
  const PageDecoration& first_;
  const PageDecoration& later_;
  std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, decltype(&HPDF_Free)> doc_;
  HPDF_Doc pdf_ = nullptr;
  std::optional<FontSet> fonts_;
  HPDF_Page page_ = nullptr;
  int page_number_ = 0;
  double frame_left_ = 0, frame_width_ = 0, frame_top_ = 0, frame_bottom_ = 0;
  double y_ = 0;
  bool fresh_ = true;
  PageCompressor compressor_;
  std::vector<Glyph> piece_;
  std::vector<FontSet::Piece> pieces_;
  std::vector<Glyph> visual_;
  std::vector<const RowBox*> rows_;
  std::vector<double> tops_;
  const std::string* last_name_ = nullptr;
  const Face* last_face_ = nullptr;
};

struct TextMeasure::Fonts {
  std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, decltype(&HPDF_Free)> doc{HPDF_New(nullptr, nullptr), &HPDF_Free};
  std::optional<FontSet> set;
};

TextMeasure::TextMeasure() : fonts_(std::make_unique<Fonts>()) {
  if (!fonts_->doc) throw std::runtime_error("the PDF writer could not start a document");
  fonts_->set.emplace(fonts_->doc.get(), system_unicode_fonts(false), system_unicode_fonts(true));
}

TextMeasure::~TextMeasure() = default;

std::vector<std::string> TextMeasure::wrap(std::string_view text, std::string_view font_name, double size,
                                           double width) {
  return fonts_->set->wrap_text(text, fonts_->set->face(font_name), static_cast<float>(size), width);
}

std::string build_pdf(const PageSetup& setup, const std::vector<Flowable>& story, const PageDecoration& first_page,
                      const PageDecoration& later_pages) {
  return Layouter(setup, first_page, later_pages).run(story);
}

}  // namespace velmora::pdf
