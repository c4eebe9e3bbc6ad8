#include "printouts/pdf/page_writer.h"

#include <hpdf_objects.h>
#include <hpdf_pages.h>
#include <hpdf_streams.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/utf8.h"

namespace velmora::pdf {

namespace {
constexpr std::size_t kFlushAt = 64 * 1024;

// Names the filter of a stream whose data is compressed already: libharu
// writes a /Filter entry only for streams it compresses itself, and calls
// this while it writes the stream's dictionary.
HPDF_STATUS write_flate_filter(HPDF_Dict, HPDF_Stream stream) {
  return HPDF_Stream_WriteStr(stream, "/Filter /FlateDecode\012");
}
}  // namespace

PageWriter::PageWriter(HPDF_Page page, FontSet& fonts) : page_(page), fonts_(&fonts) {
  auto* attr = static_cast<HPDF_PageAttr>(page->attr);
  stream_ = attr ? attr->stream : nullptr;
  if (!stream_) throw std::runtime_error("the PDF writer's page has no content stream");
  buf_.reserve(kFlushAt + 4096);
}

PageWriter::~PageWriter() { flush(); }

void PageWriter::flush() {
  if (buf_.empty()) return;
  // A failure is recorded in the document's error state and reported when
  // the layout checks it.
  HPDF_Stream_Write(stream_, reinterpret_cast<const HPDF_BYTE*>(buf_.data()), static_cast<HPDF_UINT>(buf_.size()));
  buf_.clear();
}

void PageWriter::fixed(long long v, int decimals) {
  // v / 10^decimals, written with as few digits as it needs.
  char tmp[32];
  char* end = tmp + sizeof tmp;
  char* p = end;
  const bool negative = v < 0;
  unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  bool any = false;
  for (int d = 0; d < decimals; ++d) {
    unsigned digit = static_cast<unsigned>(u % 10);
    u /= 10;
    if (digit != 0 || any) {
      *--p = static_cast<char>('0' + digit);
      any = true;
    }
  }
  if (any) *--p = '.';
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (negative) *--p = '-';
  buf_.append(p, end);
  buf_ += ' ';
}

void PageWriter::hundredths(long long v) { fixed(v, 2); }

long long PageWriter::to_hundredths(double v) { return std::llround(v * 100.0); }

void PageWriter::number(double v) { hundredths(to_hundredths(v)); }

void PageWriter::numbers(double a, double b) {
  number(a);
  number(b);
}

void PageWriter::save_state() {
  flush();
  HPDF_Page_GSave(page_);
}

void PageWriter::restore_state() {
  flush();
  HPDF_Page_GRestore(page_);
  font_ = nullptr;
  cid_font_ = nullptr;
  libharu_font_ = nullptr;
}

void PageWriter::begin_text() {
  flush();
  HPDF_Page_BeginText(page_);
  font_ = nullptr;
  cid_font_ = nullptr;
  line_x_ = line_y_ = 0;  // a text object starts at the origin
}

void PageWriter::end_text() {
  flush();
  HPDF_Page_EndText(page_);
}

void PageWriter::colour(Color c) {
  for (double v : {c.r, c.g, c.b}) fixed(std::llround(std::clamp(v, 0.0, 1.0) * 1000.0), 3);
}

void PageWriter::fill_color(Color c) {
  colour(c);
  buf_ += "rg\n";
}

void PageWriter::stroke_color(Color c) {
  colour(c);
  buf_ += "RG\n";
}

void PageWriter::line_width(double w) {
  number(w);
  buf_ += "w\n";
}

void PageWriter::square_line_caps() { buf_ += "2 J\n"; }

void PageWriter::rectangle(double x, double y, double w, double h) {
  numbers(x, y);
  numbers(w, h);
  buf_ += "re\n";
}

void PageWriter::fill() { buf_ += "f\n"; }

void PageWriter::move_to(double x, double y) {
  numbers(x, y);
  buf_ += "m\n";
}

void PageWriter::line_to(double x, double y) {
  numbers(x, y);
  buf_ += "l\n";
  if (buf_.size() > kFlushAt) flush();
}

void PageWriter::stroke() { buf_ += "S\n"; }

void PageWriter::select(HPDF_Font font, float size) {
  if (font == font_ && size == size_) return;
  const bool after_cid_font = cid_font_ != nullptr;
  cid_font_ = nullptr;
  if (after_cid_font && font == libharu_font_ && size == libharu_size_) {
    // Back from a CID font to the one libharu has: selected as libharu
    // would, without the cost of its call (text of a shaped run between
    // cells of the standard font switches fonts in every row).
    if (const char* name = HPDF_Page_GetLocalFontName(page_, font)) {
      buf_ += '/';
      buf_ += name;
      buf_ += ' ';
      number(size);
      buf_ += "Tf\n";
      font_ = font;
      size_ = size;
      return;
    }
  }
  flush();
  HPDF_Page_SetFontAndSize(page_, font, size);
  font_ = font;
  size_ = size;
  libharu_font_ = font;
  libharu_size_ = size;
}

void PageWriter::move_to_text(double x, double y) {
  // As show() moves for the standard fonts' runs.
  const long long hx = to_hundredths(x), hy = to_hundredths(y);
  hundredths(hx - line_x_);
  hundredths(hy - line_y_);
  buf_ += "Td\n";
  line_x_ = hx;
  line_y_ = hy;
}

void PageWriter::hex_glyph(std::uint32_t gid) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char digits[4] = {kHex[(gid >> 12) & 0xF], kHex[(gid >> 8) & 0xF], kHex[(gid >> 4) & 0xF], kHex[gid & 0xF]};
  buf_.append(digits, 4);
}

void PageWriter::select_cid_font(CidFont& font, float size) {
  if (cid_font_ == &font && size_ == size) return;
  buf_ += '/';
  buf_ += font.use_on(page_);
  buf_ += ' ';
  number(size);
  buf_ += "Tf\n";
  cid_font_ = &font;
  font_ = nullptr;  // libharu's font is to be selected again
  size_ = size;
}

// Each glyph stands for one text in the font's ToUnicode map, which is
// given each glyph of the run here. A run that the map cannot give back
// carries its text along: one whose glyph stands for another text elsewhere
// (a vowel sign drawn before its consonant stands for the whole syllable),
// or one with a glyph that stands for nothing but takes room, where a reader
// would see a gap between words. So does a run with a glyph moved off its
// place in the line (a mark put over the letter before it, a sign lowered
// under it): readers take a glyph drawn back over the one before for the
// start of another word or line ("ମ" and "ି ଶ୍ର" for "ମିଶ୍ର"), and the room
// it leaves behind for a blank ("स्टे शन").
bool PageWriter::map_gives_back(const Glyph* first, const Glyph* last, CidFont& font) {
  const double k = 1000.0 / font.face().units_per_em();
  bool readable = true;
  double pen = 0, at = 0;
  for (const Glyph* g = first; g != last; ++g) {
    const FontSet::Shaped& s = fonts_->shaped(*g);
    const std::string_view text = fonts_->text_of(s);
    readable &= font.draw(s.gid, text) && !(text.empty() && s.x_advance != 0);
    const double target = pen + s.x_offset * k;
    readable &= s.y_offset == 0 && std::llround((at - target) * 100.0) == 0;
    at = target + font.width(s.gid);
    pen += s.x_advance * k;
  }
  return readable;
}

void PageWriter::begin_actual_text(const Glyph* first, const Glyph* last) {
  utf8_.clear();
  for (const Glyph* g = first; g != last; ++g) utf8_.append(fonts_->text_of(fonts_->shaped(*g)));
  buf_ += "/Span <</ActualText <FEFF";
  for (std::size_t i = 0; i < utf8_.size();) {
    const Utf8Step step = utf8_decode_fast(utf8_, i);
    i += step.length;
    char32_t cp = step.code_point;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      hex_glyph(0xD800 + (cp >> 10));
      hex_glyph(0xDC00 + (cp & 0x3FF));
    } else {
      hex_glyph(cp);
    }
  }
  buf_ += ">>> BDC\n";
}

// Glyph positions in thousandths of the text size, from the run's start:
// HarfBuzz's advances and offsets against the advances of the font's
// widths, which the TJ operator moves by; vertical offsets by text rise.
// An array that holds one string of glyphs and no moves is written as a
// string alone (Tj).
void PageWriter::show_glyphs(const Glyph* first, const Glyph* last, CidFont& font, float size) {
  const double k = 1000.0 / font.face().units_per_em();
  double pen = 0, at = 0;
  long long rise = 0;
  bool hex = false;
  std::size_t array = std::string::npos;  // where the open array starts in buf_
  bool moves = false;
  auto close_array = [&] {
    if (hex) buf_ += '>';
    hex = false;
    if (array == std::string::npos) return;
    if (moves) {
      buf_ += "] TJ\n";
    } else {
      buf_.erase(array, 1);
      buf_ += " Tj\n";
    }
    array = std::string::npos;
  };
  for (const Glyph* g = first; g != last; ++g) {
    const FontSet::Shaped& s = fonts_->shaped(*g);
    const double target = pen + s.x_offset * k;
    const long long r = s.y_offset == 0 ? 0 : std::llround(s.y_offset * k * size / 10.0);  // hundredths of a point
    if (r != rise) {
      close_array();
      hundredths(r);
      buf_ += "Ts\n";
      rise = r;
    }
    if (array == std::string::npos) {
      array = buf_.size();
      moves = false;
      buf_ += '[';
    }
    if (const double d = (at - target) * 100.0; d != 0) {
      if (const long long shift = std::llround(d); shift != 0) {
        if (hex) buf_ += '>';
        hex = false;
        fixed(shift, 2);
        moves = true;
      }
    }
    if (!hex) {
      if (buf_.back() == '>') moves = true;  // a second string
      buf_ += '<';
      hex = true;
    }
    hex_glyph(s.gid);
    at = target + font.width(s.gid);
    pen += s.x_advance * k;
  }
  close_array();
  if (rise != 0) buf_ += "0 Ts\n";
}

void PageWriter::show_shaped(const Glyph* first, const Glyph* last) {
  CidFont& font = fonts_->cid_font(fonts_->shaped(*first).font);
  const float size = first->size;
  select_cid_font(font, size);
  // Right-to-left runs are left to the map (which is given their glyphs all
  // the same): readers put their glyphs back in logical order themselves.
  const bool rtl = first->level & 1;
  const bool readable = map_gives_back(first, last, font);
  const bool actual_text = !readable && !rtl;
  if (actual_text) begin_actual_text(first, last);
  show_glyphs(first, last, font, size);
  if (actual_text) buf_ += "EMC\n";
}

double PageWriter::show(const Glyph* first, const Glyph* last, double x, double y) {
  bool after_shaped = false;
  while (first != last) {
    if (is_shaped(*first)) {
      // A run of one CID font, size and direction.
      const FontSet::Shaped& head = fonts_->shaped(*first);
      const Glyph* run_end = first;
      double width = 0;
      while (run_end != last && is_shaped(*run_end) && run_end->size == first->size && run_end->level == first->level &&
             fonts_->shaped(*run_end).font == head.font)
        width += (run_end++)->advance;
      move_to_text(x, y);
      show_shaped(first, run_end);
      if (buf_.size() > kFlushAt) flush();
      x += width;
      first = run_end;
      after_shaped = true;
      continue;
    }
    // A run of one standard font and size.
    const Glyph* run_end = first;
    double width = 0;
    bool any = false, blank = true;
    while (run_end != last && run_end->font == first->font && run_end->size == first->size && !is_shaped(*run_end)) {
      if (!is_line_break(*run_end)) {
        width += run_end->advance;
        any = true;
        blank &= run_end->cp == U' ';
      }
      ++run_end;
    }
    // Blanks between two shaped runs ("आशा कुमारी") draw nothing and are
    // left out, with the two font selections they would cost; a reader sees
    // the words apart by the room between them.
    if (blank && after_shaped && run_end != last && is_shaped(*run_end)) any = false;
    after_shaped = false;
    if (any) {
      select(first->font, first->size);
      // Moved from the last run's start in whole hundredths of a point, so
      // that rounding never adds up across a page.
      move_to_text(x, y);
      buf_ += '(';
      for (const Glyph* g = first; g != run_end; ++g) {
        if (is_line_break(*g)) continue;
        char c = static_cast<char>(g->byte);
        if (c == '(' || c == ')' || c == '\\') buf_ += '\\';
        buf_ += c;
      }
      buf_ += ") Tj\n";
      if (buf_.size() > kFlushAt) flush();
    }
    x += width;
    first = run_end;
  }
  return x;
}

PageCompressor::~PageCompressor() {
  if (started_) deflateEnd(&zs_);
}

void PageCompressor::compress(HPDF_Page page) {
  auto* attr = static_cast<HPDF_PageAttr>(page->attr);
  HPDF_Dict contents = attr->contents;
  HPDF_Stream stream = attr->stream;
  if (!contents || !stream || stream->type != HPDF_STREAM_MEMORY || contents->filter != HPDF_STREAM_FILTER_NONE ||
      contents->write_fn)
    return;  // left as it is: libharu writes it (compressed, if it is set to)
  if (!started_) {
    if (deflateInit(&zs_, Z_BEST_SPEED) != Z_OK) throw std::runtime_error("cannot start the PDF page compressor");
    started_ = true;
  } else if (deflateReset(&zs_) != Z_OK) {
    throw std::runtime_error("cannot reset the PDF page compressor");
  }
  const HPDF_UINT count = HPDF_MemStream_GetBufCount(stream);
  const std::size_t size = HPDF_Stream_Size(stream);
  out_.resize(deflateBound(&zs_, static_cast<uLong>(size)) + 64);
  zs_.next_out = reinterpret_cast<Bytef*>(out_.data());
  zs_.avail_out = static_cast<uInt>(out_.size());
  std::size_t seen = 0;
  for (HPDF_UINT i = 0; i < count; ++i) {
    HPDF_UINT len = 0;
    HPDF_BYTE* p = HPDF_MemStream_GetBufPtr(stream, i, &len);
    if (!p) break;
    seen += len;
    zs_.next_in = p;
    zs_.avail_in = len;
    if (deflate(&zs_, Z_NO_FLUSH) != Z_OK || zs_.avail_in != 0)
      throw std::runtime_error("the PDF page compressor failed");
  }
  if (seen != size) throw std::runtime_error("the PDF page's content could not be read back");
  if (deflate(&zs_, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("the PDF page compressor failed");
  out_.resize(zs_.total_out);
  HPDF_MemStream_FreeData(stream);
  HPDF_Stream_Write(stream, reinterpret_cast<const HPDF_BYTE*>(out_.data()), static_cast<HPDF_UINT>(out_.size()));
  contents->write_fn = write_flate_filter;
}

}  // namespace velmora::pdf
