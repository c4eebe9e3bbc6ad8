/*
 * Draws a page's decoration straight into its libharu content stream. Colours, line widths and
 * lines go to libharu at once, while the font is only remembered here and first takes effect when
 * text is measured or drawn. The three string calls all end in draw_at, which shapes the text,
 * puts it in visual order and hands the glyphs to a PageWriter. Saves and restores work as a stack
 * and must be paired.
 */
#include "printouts/pdf/canvas.h"

#include <hpdf.h>

#include <stdexcept>

#include "printouts/pdf/fonts.h"
#include "printouts/pdf/page_writer.h"

namespace velmora::pdf {

Canvas::Canvas(void* page, FontSet& fonts, double width, double height, int page_number)
    : page_(page), fonts_(&fonts), width_(width), height_(height), page_number_(page_number) {}

void Canvas::save_state() {
  HPDF_Page_GSave(static_cast<HPDF_Page>(page_));
  // The chosen font lives in font_ and not in libharu's graphics state, so it needs a stack of its
  // own, kept in step with the GSave calls.
  saved_.push_back(font_);
}

void Canvas::restore_state() {
  // A restore without a save does nothing, so it cannot undo a graphics state saved outside this
  // canvas.
  if (saved_.empty()) return;
  HPDF_Page_GRestore(static_cast<HPDF_Page>(page_));
  font_ = saved_.back();
  saved_.pop_back();
}

void Canvas::set_font(std::string_view name, double size) {
  // Checked before font_ changes: after a throw the former font still applies.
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

std::vector<std::string> Canvas::wrap_string(std::string_view text, double width) const {
  return fonts_->wrap_text(text, fonts_->face(font_.name), static_cast<float>(font_.size), width);
}

std::string Canvas::fit_string(std::string_view text, double width) const {
  return fonts_->fit_text(text, fonts_->face(font_.name), static_cast<float>(font_.size), width);
}

void Canvas::draw_at(double x, double y, std::string_view text, double shift) {
  std::vector<Glyph> glyphs;
  fonts_->shape(text, fonts_->face(font_.name), static_cast<float>(font_.size), glyphs, false);
  // The width is the sum of the advances, which the later reordering does not change.
  double w = 0;
  for (const Glyph& g : glyphs) w += g.advance;
  if (fonts_->has_right_to_left()) {
    std::vector<Glyph> logical = std::move(glyphs);
    visual_order(logical.data(), logical.data() + logical.size(), glyphs);
  }
  PageWriter out(static_cast<HPDF_Page>(page_), *fonts_);
  out.begin_text();
  // The shift is the share of the width that lies left of x: with x = 300, a width of 80 and shift
  // 0.5 the text starts at 260, with shift 1 at 220.
  out.show(glyphs.data(), glyphs.data() + glyphs.size(), x - w * shift, y);
  out.end_text();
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

}  // namespace velmora::pdf
