/*
 * Builds the PDF objects of one embedded font in two phases. While pages are drawn, an empty Type0
 * dictionary serves as the font resource, and draw records which glyphs occur and the text each
 * stands for. At the end, finish turns that record into a subset file, a descriptor, a width list
 * and a ToUnicode map, and hangs them on the same dictionary. The font must therefore be finished
 * after the last glyph is drawn and before the document is written. Failures that are checked here
 * surface as std::runtime_error.
 */
#include "printouts/pdf/cid_font.h"

#include <hpdf_doc.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>
#include <hpdf_streams.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "common/utf8.h"

namespace velmora::pdf {
namespace {

// Names the filter of a stream whose data is compressed already (libharu
// writes a /Filter entry only for what it compresses itself).
HPDF_STATUS write_flate_filter(HPDF_Dict, HPDF_Stream stream) {
  return HPDF_Stream_WriteStr(stream, "/Filter /FlateDecode\012");
}

void fail_if(bool failed, const char* what) {
  if (failed) throw std::runtime_error(std::string("the PDF writer failed on the embedded font's ") + what);
}

HPDF_Dict new_dict(HPDF_Doc doc, bool indirect) {
  HPDF_Dict d = HPDF_Dict_New(doc->mmgr);
  fail_if(!d, "objects");
  // An object in the cross-reference table is written once and referred to by number, so several
  // others can share it; a direct one is written inside its parent.
  if (indirect) fail_if(HPDF_Xref_Add(doc->xref, d) != HPDF_OK, "objects");
  return d;
}

int thousandths(int units, unsigned upem) {
  // PDF font metrics count in 1/1000 em, whatever the font's own grid: 1229 units at 2048 per em
  // give 600.1, rounded to 600. Negative values such as a descent round the same way, -434 to
  // -212.
  return static_cast<int>(std::lround(static_cast<double>(units) * 1000.0 / upem));
}

// UTF-16BE in hexadecimal digits, as a CMap's destination strings are.
void append_utf16_hex(std::string& out, std::string_view utf8) {
  char hex[12];
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Step step = utf8_decode(utf8, i);
    i += step.length;
    char32_t cp = step.code_point;
    if (cp >= 0x10000) {
      // Code points above the Basic Multilingual Plane take a surrogate pair: U+1F600 leaves
      // 0xF600, whose upper bits give D83D and whose lower ten bits give DE00. The eight digits
      // and the closing null fit in hex.
      cp -= 0x10000;
      std::snprintf(hex, sizeof hex, "%04X%04X", static_cast<unsigned>(0xD800 + (cp >> 10)),
                    static_cast<unsigned>(0xDC00 + (cp & 0x3FF)));
    } else {
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(cp));
    }
    out += hex;
  }
}

// The six capital letters that tag a subset's font name, from the glyphs
// it holds: the same glyphs of the same font give the same name.
std::string subset_tag(const std::string& font, const std::vector<std::uint32_t>& gids) {
  // A 64-bit FNV-1a style hash, which takes each glyph id as one whole value and not byte by byte.
  // The order of gids counts, so they must come in a fixed order.
  std::uint64_t h = 14695981039346656037ULL;
  auto mix = [&h](std::uint64_t v) {
    h ^= v;
    h *= 1099511628211ULL;
  };
  for (char c : font) mix(static_cast<unsigned char>(c));
  for (std::uint32_t g : gids) mix(g);
  std::string tag(6, 'A');
  for (char& c : tag) {
    // Takes the base-26 digits of the hash from the lowest up: a hash of 55 would give D (3), then
    // C (2), then A for the rest.
    c = static_cast<char>('A' + h % 26);
    h /= 26;
  }
  return tag;
}

std::string to_unicode_cmap(const std::vector<int>& text_of, const std::vector<std::string>& texts,
                            const std::vector<std::uint32_t>& gids) {
  std::string s =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  char code[16];
  // A bfchar block may hold at most 100 entries, so 250 glyphs make blocks of 100, 100 and 50.
  for (std::size_t at = 0; at < gids.size(); at += 100) {
    const std::size_t n = std::min<std::size_t>(100, gids.size() - at);
    s += std::to_string(n) + " beginbfchar\n";
    for (std::size_t i = at; i < at + n; ++i) {
      std::snprintf(code, sizeof code, "<%04X> <", static_cast<unsigned>(gids[i]));
      s += code;
      // Each id in gids must have been recorded by draw, as -1 in text_of is no index. A glyph
      // recorded with an empty text gets an empty destination, <>.
      append_utf16_hex(s, texts[static_cast<std::size_t>(text_of[gids[i]])]);
      s += ">\n";
    }
    s += "endbfchar\n";
  }
  s += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return s;
}

// The embedded subset (a TrueType file, deflated already).
HPDF_Dict font_file(HPDF_Doc doc, const FontFace::Subset& subset) {
  HPDF_Dict file = HPDF_DictStream_New(doc->mmgr, doc->xref);
  fail_if(!file, "file");
  fail_if(HPDF_Dict_AddNumber(file, "Length1", static_cast<HPDF_INT32>(subset.length)) != HPDF_OK, "file");
  fail_if(HPDF_Stream_Write(file->stream, reinterpret_cast<const HPDF_BYTE*>(subset.deflated.data()),
                            static_cast<HPDF_UINT>(subset.deflated.size())) != HPDF_OK,
          "file");
  // The data is written as it stands and only the filter entry is added. Setting the stream's
  // filter instead would have libharu deflate it a second time.
  file->write_fn = write_flate_filter;
  return file;
}

HPDF_Dict font_descriptor(HPDF_Doc doc, const FontFace& f, const std::string& base, HPDF_Dict file) {
  const unsigned upem = f.units_per_em();
  HPDF_Dict descriptor = new_dict(doc, true);
  HPDF_Array bbox = HPDF_Array_New(doc->mmgr);
  fail_if(!bbox, "descriptor");
  for (int i = 0; i < 4; ++i) HPDF_Array_AddNumber(bbox, thousandths(f.bbox()[i], upem));
  HPDF_Dict_AddName(descriptor, "Type", "FontDescriptor");
  HPDF_Dict_AddName(descriptor, "FontName", base.c_str());
  HPDF_Dict_AddNumber(descriptor, "Flags", 4);  // symbolic: its glyphs are not the standard Latin set
  HPDF_Dict_Add(descriptor, "FontBBox", bbox);
  HPDF_Dict_AddNumber(descriptor, "ItalicAngle", 0);
  HPDF_Dict_AddNumber(descriptor, "Ascent", thousandths(f.ascent(), upem));
  HPDF_Dict_AddNumber(descriptor, "Descent", thousandths(f.descent(), upem));
  HPDF_Dict_AddNumber(descriptor, "CapHeight", thousandths(f.cap_height(), upem));
  HPDF_Dict_AddNumber(descriptor, "StemV", 80);
  fail_if(HPDF_Dict_Add(descriptor, "FontFile2", file) != HPDF_OK, "descriptor");
  return descriptor;
}

// Widths of the glyphs drawn, neighbouring ids in one list: [g [w w ...] ...].
HPDF_Array glyph_widths(HPDF_Doc doc, const CidFont& font, const std::vector<std::uint32_t>& gids) {
  HPDF_Array widths = HPDF_Array_New(doc->mmgr);
  fail_if(!widths, "widths");
  for (std::size_t i = 0; i < gids.size();) {
    // The run grows while the ids are consecutive, which needs gids in ascending order: 5, 6, 7,
    // 12 give [5 [w5 w6 w7] 12 [w12]].
    std::size_t e = i + 1;
    while (e < gids.size() && gids[e] == gids[e - 1] + 1) ++e;
    HPDF_Array list = HPDF_Array_New(doc->mmgr);
    fail_if(!list, "widths");
    for (std::size_t k = i; k < e; ++k) HPDF_Array_AddNumber(list, font.width(gids[k]));
    HPDF_Array_AddNumber(widths, static_cast<HPDF_INT32>(gids[i]));
    HPDF_Array_Add(widths, list);
    i = e;
  }
  return widths;
}

// The descendant font: glyph ids as CIDs, with the descriptor and widths.
HPDF_Dict descendant_font(HPDF_Doc doc, const std::string& base, HPDF_Dict descriptor, HPDF_Array widths) {
  HPDF_Dict system = new_dict(doc, false);
  HPDF_Dict_Add(system, "Registry", HPDF_String_New(doc->mmgr, "Adobe", nullptr));
  HPDF_Dict_Add(system, "Ordering", HPDF_String_New(doc->mmgr, "Identity", nullptr));
  HPDF_Dict_AddNumber(system, "Supplement", 0);

  HPDF_Dict cid = new_dict(doc, true);
  HPDF_Dict_AddName(cid, "Type", "Font");
  HPDF_Dict_AddName(cid, "Subtype", "CIDFontType2");
  HPDF_Dict_AddName(cid, "BaseFont", base.c_str());
  HPDF_Dict_Add(cid, "CIDSystemInfo", system);
  HPDF_Dict_Add(cid, "FontDescriptor", descriptor);
  HPDF_Dict_Add(cid, "W", widths);
  fail_if(HPDF_Dict_AddName(cid, "CIDToGIDMap", "Identity") != HPDF_OK, "descendant font");
  return cid;
}

HPDF_Dict to_unicode_stream(HPDF_Doc doc, const std::string& cmap, bool compress) {
  HPDF_Dict to_unicode = HPDF_DictStream_New(doc->mmgr, doc->xref);
  fail_if(!to_unicode, "ToUnicode map");
  fail_if(HPDF_Stream_Write(to_unicode->stream, reinterpret_cast<const HPDF_BYTE*>(cmap.data()),
                            static_cast<HPDF_UINT>(cmap.size())) != HPDF_OK,
          "ToUnicode map");
  // The map was written to the stream as plain text, so here libharu compresses it on output and
  // names the filter itself.
  if (compress) to_unicode->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
  return to_unicode;
}

}  // namespace

CidFont::CidFont(HPDF_Doc doc, std::shared_ptr<const FontFace> face, std::string resource_name)
    : doc_(doc), face_(std::move(face)), name_(std::move(resource_name)) {
  // Made now, for the pages to refer to; filled in by finish().
  type0_ = new_dict(doc_, true);
}

int CidFont::width(std::uint32_t gid) const {
  // The cache grows on demand, so even this const call may write to widths_. The -1 marks a glyph
  // not asked for yet, as a width of 0 is a valid answer.
  if (gid >= widths_.size()) widths_.resize(gid + 1, -1);
  int& w = widths_[gid];
  if (w < 0) w = thousandths(face_->advance(gid), face_->units_per_em());
  return w;
}

const std::string& CidFont::use_on(HPDF_Page page) {
  // The set remembers the pages served, so a repeated call adds nothing to the page's resources.
  if (!pages_.insert(page).second) return name_;
  auto* attr = static_cast<HPDF_PageAttr>(page->attr);
  if (!attr->fonts) {
    // The page's font resources, made as libharu makes them for its fonts.
    auto resources = static_cast<HPDF_Dict>(HPDF_Page_GetInheritableItem(page, "Resources", HPDF_OCLASS_DICT));
    fail_if(!resources, "page resources");
    HPDF_Dict fonts = HPDF_Dict_New(page->mmgr);
    fail_if(!fonts || HPDF_Dict_Add(resources, "Font", fonts) != HPDF_OK, "page resources");
    // Stored in the page's attributes as well, so that libharu puts its own fonts for this page in
    // the same dictionary.
    attr->fonts = fonts;
  }
  // The dictionary may still be empty here: pages refer to it as an indirect object, so what
  // finish adds later holds for all of them.
  fail_if(HPDF_Dict_Add(attr->fonts, name_.c_str(), type0_) != HPDF_OK, "page resources");
  return name_;
}

bool CidFont::draw(std::uint32_t gid, std::string_view text) {
  if (gid >= text_of_.size()) text_of_.resize(gid + 1, -1);
  int& at = text_of_[gid];
  // The first text recorded stays: a glyph drawn for "a" and later for "b" answers false the
  // second time and still maps to "a".
  if (at >= 0) return texts_[static_cast<std::size_t>(at)] == text;
  at = static_cast<int>(texts_.size());
  texts_.emplace_back(text);
  return true;
}

void CidFont::finish(bool compress) {
  // A second call would add every object again. The flag is set before the work starts, so a call
  // after a failed one returns here too.
  if (finished_) return;
  finished_ = true;
  std::vector<std::uint32_t> gids;
  gids.reserve(texts_.size());
  // Walking the table by glyph id yields the ids ascending and without duplicates, which
  // glyph_widths needs for its runs and subset_tag for a stable name.
  for (std::size_t g = 0; g < text_of_.size(); ++g)
    if (text_of_[g] >= 0) gids.push_back(static_cast<std::uint32_t>(g));
  const FontFace& f = *face_;
  const std::shared_ptr<const FontFace::Subset> subset = f.subset(gids);
  // The tagged name goes into the descriptor, the descendant font and the Type0 font alike, as the
  // three must agree.
  const std::string base = subset_tag(f.postscript_name(), gids) + "+" + f.postscript_name();

  // Built from the inside out, since each object needs the one it refers to: the file, its
  // descriptor, the descendant font, then the Type0 font.
  HPDF_Dict descriptor = font_descriptor(doc_, f, base, font_file(doc_, *subset));
  HPDF_Dict cid = descendant_font(doc_, base, descriptor, glyph_widths(doc_, *this, gids));
  HPDF_Dict to_unicode = to_unicode_stream(doc_, to_unicode_cmap(text_of_, texts_, gids), compress);

  HPDF_Array descendants = HPDF_Array_New(doc_->mmgr);
  fail_if(!descendants, "font");
  HPDF_Array_Add(descendants, cid);
  HPDF_Dict_AddName(type0_, "Type", "Font");
  HPDF_Dict_AddName(type0_, "Subtype", "Type0");
  HPDF_Dict_AddName(type0_, "BaseFont", base.c_str());
  // With this encoding two bytes of page text are one CID, and the descendant's identity map makes
  // that CID the glyph id, matching the four-digit codes of the ToUnicode map.
  HPDF_Dict_AddName(type0_, "Encoding", "Identity-H");
  HPDF_Dict_Add(type0_, "DescendantFonts", descendants);
  fail_if(HPDF_Dict_Add(type0_, "ToUnicode", to_unicode) != HPDF_OK, "font");
}

}  // namespace velmora::pdf
