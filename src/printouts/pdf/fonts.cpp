#include "printouts/pdf/fonts.h"

#include <utf8proc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "common/files.h"
#include "common/utf8.h"

namespace velmora::pdf {
namespace fs = std::filesystem;

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kLineBreak = '\n';

// CP1252's characters from 0x80 to 0x9F; 0 where the code page has none.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// A combining mark stays on the line of the character it belongs to.
bool is_mark(char32_t cp) {
  if (cp < 0x300) return false;
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_MC || cat == UTF8PROC_CATEGORY_ME;
}

// --- Which characters a TrueType font maps (its Unicode BMP cmap, format 4:
// the table the PDF writer itself uses for embedded fonts).

struct Cmap {
  std::vector<std::uint16_t> end, start, delta, range;  // range: idRangeOffset and the glyph ids after it
  std::size_t segments = 0;

  bool covers(char32_t cp) const {
    if (cp > 0xFFFF) return false;
    for (std::size_t i = 0; i < segments; ++i) {
      if (cp > end[i]) continue;
      if (cp < start[i]) return false;
      std::uint16_t glyph;
      if (range[i] == 0) {
        glyph = static_cast<std::uint16_t>(cp + delta[i]);
      } else {
        std::size_t at = i + range[i] / 2 + (cp - start[i]);
        if (at >= range.size()) return false;
        glyph = range[at];
        if (glyph != 0) glyph = static_cast<std::uint16_t>(glyph + delta[i]);
      }
      return glyph != 0;
    }
    return false;
  }
};

std::uint16_t u16(const std::string& b, std::size_t at) {
  if (at + 2 > b.size()) throw std::out_of_range("font file too short");
  return static_cast<std::uint16_t>((static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]));
}
std::uint32_t u32(const std::string& b, std::size_t at) { return (std::uint32_t{u16(b, at)} << 16) | u16(b, at + 2); }

std::shared_ptr<const Cmap> read_cmap(const std::string& path) {
  const std::optional<std::string> file = read_file(path);
  if (!file) return nullptr;
  const std::string& b = *file;
  try {
    std::size_t font = 0;
    if (b.compare(0, 4, "ttcf") == 0) font = u32(b, 12);
    std::uint16_t tables = u16(b, font + 4);
    std::size_t cmap = 0;
    for (std::uint16_t t = 0; t < tables; ++t) {
      std::size_t rec = font + 12 + 16u * t;
      if (b.compare(rec, 4, "cmap") == 0) cmap = u32(b, rec + 8);
    }
    if (cmap == 0) return nullptr;
    std::uint16_t subtables = u16(b, cmap + 2);
    for (std::uint16_t s = 0; s < subtables; ++s) {
      std::size_t rec = cmap + 4 + 8u * s;
      if (u16(b, rec) != 3 || u16(b, rec + 2) != 1) continue;
      std::size_t sub = cmap + u32(b, rec + 4);
      if (u16(b, sub) != 4) continue;
      std::size_t length = u16(b, sub + 2);
      std::size_t n = u16(b, sub + 6) / 2;
      auto c = std::make_shared<Cmap>();
      c->segments = n;
      std::size_t ends = sub + 14, starts = ends + 2 * n + 2, deltas = starts + 2 * n, ranges = deltas + 2 * n;
      for (std::size_t i = 0; i < n; ++i) {
        c->end.push_back(u16(b, ends + 2 * i));
        c->start.push_back(u16(b, starts + 2 * i));
        c->delta.push_back(u16(b, deltas + 2 * i));
      }
      for (std::size_t at = ranges; at + 2 <= sub + length && at + 2 <= b.size(); at += 2)
        c->range.push_back(u16(b, at));
      if (c->range.size() < n) return nullptr;
      return c;
    }
  } catch (const std::out_of_range&) {
  }
  return nullptr;
}

struct StandardFont {
  const char* name;
  const char* bold;
};
constexpr StandardFont kStandardFonts[] = {
    {"Helvetica", "Helvetica-Bold"},
    {"Helvetica-Bold", "Helvetica-Bold"},
    {"Helvetica-Oblique", "Helvetica-BoldOblique"},
    {"Helvetica-BoldOblique", "Helvetica-BoldOblique"},
    {"Times-Roman", "Times-Bold"},
    {"Times-Bold", "Times-Bold"},
    {"Times-Italic", "Times-BoldItalic"},
    {"Times-BoldItalic", "Times-BoldItalic"},
    {"Courier", "Courier-Bold"},
    {"Courier-Bold", "Courier-Bold"},
    {"Courier-Oblique", "Courier-BoldOblique"},
    {"Courier-BoldOblique", "Courier-BoldOblique"},
};

const StandardFont* find_standard(std::string_view name) {
  for (const auto& f : kStandardFonts)
    if (name == f.name) return &f;
  return nullptr;
}

}  // namespace

std::optional<std::uint8_t> cp1252_byte(char32_t cp) {
  if ((cp >= 0x20 && cp < 0x7F) || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<std::uint8_t>(cp);
  if (cp < 0x100) return std::nullopt;
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == cp) return static_cast<std::uint8_t>(0x80 + i);
  return std::nullopt;
}

std::vector<std::string> system_unicode_fonts(bool bold) {
  std::vector<std::string> candidates;
#ifdef _WIN32
  const char* windir = std::getenv("WINDIR");
  std::string dir = std::string(windir && *windir ? windir : "C:\\Windows") + "\\Fonts\\";
  if (bold) {
    for (const char* f : {"segoeuib.ttf", "arialbd.ttf", "NirmalaB.ttf"}) candidates.push_back(dir + f);
  } else {
    for (const char* f : {"segoeui.ttf", "arial.ttf", "Nirmala.ttf", "Nirmala.ttc", "arialuni.ttf"})
      candidates.push_back(dir + f);
  }
#else
  if (bold) {
    candidates = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                  "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf",
                  "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf",
                  "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"};
  } else {
    candidates = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                  "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                  "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
                  "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"};
  }
#endif
  std::vector<std::string> found;
  for (auto& c : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(fs::path(c), ec)) found.push_back(std::move(c));
  }
  return found;
}

namespace {
std::shared_ptr<const Cmap> cmap_of(const std::string& path) {
  static std::mutex m;
  static std::map<std::string, std::shared_ptr<const Cmap>> cache;
  std::lock_guard lock(m);
  auto it = cache.find(path);
  if (it == cache.end()) it = cache.emplace(path, read_cmap(path)).first;
  return it->second;
}
}  // namespace

bool font_file_covers(const std::string& path, char32_t cp) {
  auto cmap = cmap_of(path);
  return cmap && cmap->covers(cp);
}

bool font_file_readable(const std::string& path) { return cmap_of(path) != nullptr; }

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_space(const Glyph& g) { return g.cp == ' '; }
bool is_line_break(const Glyph& g) { return g.cp == kLineBreak; }

FontSet::FontSet(HPDF_Doc doc, std::vector<std::string> unicode_fonts, std::vector<std::string> unicode_bold_fonts)
    : doc_(doc) {
  for (auto& p : unicode_fonts) fallbacks_[0].push_back({std::move(p), nullptr});
  for (auto& p : unicode_bold_fonts) fallbacks_[1].push_back({std::move(p), nullptr});
}

bool FontSet::is_standard_font(std::string_view name) { return find_standard(name) != nullptr; }

std::string FontSet::bold_name(std::string_view name) {
  const StandardFont* f = find_standard(name);
  return f ? f->bold : std::string(name);
}

const Face& FontSet::face(std::string_view name) {
  for (const Face& f : faces_)
    if (f.name == name) return f;
  const StandardFont* std_font = find_standard(name);
  if (!std_font) throw std::invalid_argument("unknown font \"" + std::string(name) + "\"");
  Face f;
  f.name = std_font->name;
  f.bold = f.name.find("Bold") != std::string::npos;
  f.font = HPDF_GetFont(doc_, std_font->name, "WinAnsiEncoding");
  if (!f.font) throw std::runtime_error("the PDF writer cannot use the font " + f.name);
  for (int c = 0x20; c < 0x100; ++c) {
    bool defined = c < 0x7F || c >= 0xA0 || (c >= 0x80 && kCp1252High[c - 0x80] != 0);
    if (!defined) continue;
    HPDF_BYTE b = static_cast<HPDF_BYTE>(c);
    f.widths[c] = static_cast<float>(HPDF_Font_TextWidth(f.font, &b, 1).width);
  }
  f.ascent = static_cast<float>(HPDF_Font_GetAscent(f.font));
  f.descent = static_cast<float>(-HPDF_Font_GetDescent(f.font));
  faces_.push_back(std::move(f));
  return faces_.back();
}

HPDF_Font FontSet::load(Fallback& f) {
  if (f.font || f.unusable) return f.font;
  if (!utf_encodings_) {
    HPDF_UseUTFEncodings(doc_);
    utf_encodings_ = true;
  }
  bool collection = f.path.size() > 4 && (f.path.ends_with(".ttc") || f.path.ends_with(".TTC"));
  const char* name = collection ? HPDF_LoadTTFontFromFile2(doc_, f.path.c_str(), 0, HPDF_TRUE)
                                : HPDF_LoadTTFontFromFile(doc_, f.path.c_str(), HPDF_TRUE);
  if (name) f.font = HPDF_GetFont(doc_, name, "UTF-8");
  if (!f.font) {
    // A file the writer cannot read is passed over for the next one.
    HPDF_ResetError(doc_);
    f.unusable = true;
    return nullptr;
  }
  return f.font;
}

HPDF_Font FontSet::fallback_font(char32_t cp, bool bold) {
  // The first font of the same weight that has the character, then one of
  // the other weight, then any font that loads (which draws its box for a
  // missing glyph, so that the character still reads back from the file).
  int order[2] = {bold ? 1 : 0, bold ? 0 : 1};
  for (int w : order)
    for (Fallback& f : fallbacks_[w])
      if (font_file_covers(f.path, cp))
        if (HPDF_Font font = load(f)) return font;
  for (int w : order)
    for (Fallback& f : fallbacks_[w])
      if (font_file_readable(f.path))
        if (HPDF_Font font = load(f)) return font;
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
  throw std::runtime_error(std::string("no font on this system can draw the character ") + code);
}

float FontSet::fallback_width(HPDF_Font font, char32_t cp) {
  // Code points stay below 2^21; the font's address fills the bits above.
  std::uint64_t key = (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(font)) << 21) ^ cp;
  auto it = fallback_widths_.find(key);
  if (it != fallback_widths_.end()) return it->second;
  std::string bytes;
  append_utf8(bytes, cp);
  float w = static_cast<float>(
      HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE*>(bytes.data()), static_cast<HPDF_UINT>(bytes.size()))
          .width);
  fallback_widths_.emplace(key, w);
  return w;
}

void FontSet::shape(std::string_view utf8, const Face& face, float size, std::vector<Glyph>& out,
                    bool keep_line_breaks) {
  const float scale = size / 1000.0f;
  // At most one glyph per byte: room is made once, and what is unused is
  // given back at the end.
  const std::size_t base = out.size();
  out.resize(base + utf8.size());
  Glyph* g = out.data() + base;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp;
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c < 0x7F) {
      ++i;
      cp = c;
    } else {
      // Malformed input gives U+FFFD for each byte.
      const Utf8Step step = utf8_decode(utf8, i);
      cp = step.code_point;
      i += step.length;
    }
    if (cp == '\r' || cp == '\n' || cp == 0x2028 || cp == 0x2029) {
      if (cp == '\r' && i < utf8.size() && utf8[i] == '\n') ++i;
      if (keep_line_breaks) {
        *g++ = Glyph{face.font, kLineBreak, size, 0, 0};
        continue;
      }
      cp = U' ';
    }
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) cp = U' ';
    if (cp > 0xFFFF) cp = kReplacement;
    if (auto b = cp1252_byte(cp); b && face.widths[*b] > 0) {
      *g++ = Glyph{face.font, cp, size, face.widths[*b] * scale, *b};
      continue;
    }
    HPDF_Font font = fallback_font(cp, face.bold);
    *g++ = Glyph{font, cp, size, fallback_width(font, cp) * scale, 0};
  }
  out.resize(static_cast<std::size_t>(g - out.data()));
}

double FontSet::text_width(std::string_view utf8, const Face& face, float size) {
  std::vector<Glyph> glyphs;
  shape(utf8, face, size, glyphs, false);
  double w = 0;
  for (const Glyph& g : glyphs) w += g.advance;
  return w;
}

bool glyph_is_mark(const Glyph& g) { return is_mark(g.cp); }

}  // namespace velmora::pdf
