#include "printouts/pdf/page_writer.h"

#include <hpdf_objects.h>
#include <hpdf_pages.h>
#include <hpdf_streams.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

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

PageWriter::PageWriter(HPDF_Page page) : page_(page) {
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
}

void PageWriter::begin_text() {
  flush();
  HPDF_Page_BeginText(page_);
  font_ = nullptr;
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
  flush();
  HPDF_Page_SetFontAndSize(page_, font, size);
  font_ = font;
  size_ = size;
}

double PageWriter::show(const Glyph* first, const Glyph* last, double x, double y) {
  while (first != last) {
    const Glyph* run_end = first;
    double width = 0;
    bool any = false;
    const bool standard = first->byte != 0;
    while (run_end != last && run_end->font == first->font && run_end->size == first->size) {
      if (!is_line_break(*run_end)) {
        width += run_end->advance;
        any = true;
      }
      ++run_end;
    }
    if (any) {
      select(first->font, first->size);
      // Moved from the last run's start in whole hundredths of a point, so
      // that rounding never adds up across a page.
      const long long hx = to_hundredths(x), hy = to_hundredths(y);
      hundredths(hx - line_x_);
      hundredths(hy - line_y_);
      buf_ += "Td\n";
      line_x_ = hx;
      line_y_ = hy;
      if (standard) {
        buf_ += '(';
        for (const Glyph* g = first; g != run_end; ++g) {
          if (is_line_break(*g)) continue;
          char c = static_cast<char>(g->byte);
          if (c == '(' || c == ')' || c == '\\') buf_ += '\\';
          buf_ += c;
        }
        buf_ += ") Tj\n";
      } else {
        // libharu encodes text of an embedded font and records its glyphs.
        utf8_.clear();
        for (const Glyph* g = first; g != run_end; ++g)
          if (!is_line_break(*g)) append_utf8(utf8_, g->cp);
        flush();
        HPDF_Page_ShowText(page_, utf8_.c_str());
      }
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
