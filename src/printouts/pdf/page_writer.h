#pragma once
// The drawing operators of a page's body, written straight into the page's
// content stream.
//
// Each of libharu's drawing calls formats into a cleared scratch buffer and
// re-checks the page state, which for a table of thousands of cells is most
// of the time spent on the document. The writer gathers positioning, text of the standard
// fonts and of the shaped runs (glyph ids of the document's CID fonts),
// colours, rectangles and lines as text and appends it to the stream in
// large pieces. What libharu must see itself still goes through it: text
// objects (BT/ET), selection of its fonts (which registers the font with the
// page) and the graphics-state stack. flush()
// runs before each of those, so the operators stay in order.
#include <hpdf.h>

#include <zlib.h>

#include <string>

#include "printouts/pdf/fonts.h"
#include "printouts/pdf/styles.h"

namespace velmora::pdf {

class PageWriter {
 public:
  // `fonts` are the document's, for the glyphs of shaped runs.
  PageWriter(HPDF_Page page, FontSet& fonts);
  ~PageWriter();
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  // Appends what has been gathered to the content stream.
  void flush();

  void save_state();
  void restore_state();
  void begin_text();
  void end_text();

  void fill_color(Color c);
  void stroke_color(Color c);
  void line_width(double w);
  void square_line_caps();
  void rectangle(double x, double y, double w, double h);
  void fill();
  void move_to(double x, double y);
  void line_to(double x, double y);
  void stroke();

  // Draws glyphs on one baseline from x, inside a text object, selecting
  // fonts where they change. The glyphs are in visual order (see
  // visual_order). Returns the x after the last glyph.
  double show(const Glyph* first, const Glyph* last, double x, double y);

 private:
  static long long to_hundredths(double v);
  void fixed(long long v, int decimals);
  void hundredths(long long v);
  void colour(Color c);
  void number(double v);
  void numbers(double a, double b);
  void select(HPDF_Font font, float size);
  void move_to_text(double x, double y);
  void show_shaped(const Glyph* first, const Glyph* last);
  void select_cid_font(CidFont& font, float size);
  // Whether the font's ToUnicode map gives the run's text back as it reads.
  bool map_gives_back(const Glyph* first, const Glyph* last, CidFont& font);
  void begin_actual_text(const Glyph* first, const Glyph* last);  // its text, carried along
  void show_glyphs(const Glyph* first, const Glyph* last, CidFont& font, float size);
  void hex_glyph(std::uint32_t code);  // four hexadecimal digits

  HPDF_Page page_;
  FontSet* fonts_;
  HPDF_Stream stream_;
  std::string buf_;
  std::string utf8_;
  HPDF_Font font_ = nullptr;
  CidFont* cid_font_ = nullptr;  // the font of the stream when one of the CID fonts, which libharu does not know of
  float size_ = 0;
  // The font libharu last selected, which it still takes for the stream's
  // own after a CID font's selection.
  HPDF_Font libharu_font_ = nullptr;
  float libharu_size_ = 0;
  long long line_x_ = 0, line_y_ = 0;  // start of the current text line, in hundredths
};

// Compresses the content streams of finished pages at zlib's fastest level,
// with one compressor kept for the whole document. libharu's own compression
// (zlib's default level, a new compressor for every stream) would take more
// time than laying the pages out.
class PageCompressor {
 public:
  PageCompressor() = default;
  ~PageCompressor();
  PageCompressor(const PageCompressor&) = delete;
  PageCompressor& operator=(const PageCompressor&) = delete;

  // Replaces the page's content stream with its Flate-compressed form. The
  // page must not be drawn on afterwards.
  void compress(HPDF_Page page);

 private:
  z_stream zs_{};
  bool started_ = false;
  std::string out_;
};

}  // namespace velmora::pdf
