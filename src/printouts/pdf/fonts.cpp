#include "printouts/pdf/fonts.h"

#include <fribidi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "common/files.h"
#include "common/native_path.h"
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

// Whether a character calls for the bidirectional algorithm: a right-to-left
// letter, an Arabic digit or an explicit right-to-left mark or embedding.
bool is_right_to_left(char32_t cp) {
  // Outside these ranges no character is of a right-to-left type.
  if (cp < 0x590 || (cp > 0x8FF && cp < 0x200F) || (cp > 0x2067 && cp < 0xFB1D) || (cp > 0xFEFF && cp < 0x10800) ||
      (cp > 0x10FFF && cp < 0x1E800) || cp > 0x1EFFF)
    return false;
  const FriBidiCharType t = fribidi_get_bidi_type(cp);
  return FRIBIDI_IS_RTL(t) || FRIBIDI_IS_ARABIC(t);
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

inline std::optional<std::uint8_t> cp1252_of(char32_t cp) {
  if ((cp >= 0x20 && cp < 0x7F) || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<std::uint8_t>(cp);
  // The characters of 0x80..0x9F lie in these ranges.
  if (cp < 0x152 || (cp > 0x192 && cp < 0x2C6) || (cp > 0x2DC && cp < 0x2013) || cp > 0x2122) return std::nullopt;
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == cp) return static_cast<std::uint8_t>(0x80 + i);
  return std::nullopt;
}

}  // namespace

std::optional<std::uint8_t> cp1252_byte(char32_t cp) { return cp1252_of(cp); }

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

bool is_space(const Glyph& g) { return g.cp == ' '; }
bool is_line_break(const Glyph& g) { return g.cp == kLineBreak; }

FontSet::FontSet(HPDF_Doc doc, std::vector<std::string> unicode_fonts, std::vector<std::string> unicode_bold_fonts,
                 const std::optional<std::vector<std::string>>& script_fonts)
    : doc_(doc) {
  for (auto& p : unicode_fonts) fallbacks_[0].push_back({std::move(p), nullptr});
  for (auto& p : unicode_bold_fonts) fallbacks_[1].push_back({std::move(p), nullptr});
  if (script_fonts) {
    fixed_script_fonts_.emplace();
    for (const std::string& p : *script_fonts)
      if (auto face = FontFace::load(FontFile{p, 0})) fixed_script_fonts_->push_back(font_index(face));
  }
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
  // The writer opens the file with fopen(), by a name in the ANSI code page
  // on Windows; a font that has no such name is passed over like one it
  // cannot read.
  const std::optional<std::string> file = narrow_library_path(f.path);
  const char* name = !file        ? nullptr
                     : collection ? HPDF_LoadTTFontFromFile2(doc_, file->c_str(), 0, HPDF_TRUE)
                                  : HPDF_LoadTTFontFromFile(doc_, file->c_str(), HPDF_TRUE);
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

void FontSet::find_levels(std::string_view utf8) {
  levels_.clear();
  // One entry per character, as shape() counts them.
  std::vector<FriBidiChar> chars;
  chars.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Step step = utf8_decode_fast(utf8, i);
    chars.push_back(step.code_point);
    i += step.length;
  }
  const auto n = static_cast<FriBidiStrIndex>(chars.size());
  std::vector<FriBidiCharType> types(chars.size());
  std::vector<FriBidiBracketType> brackets(chars.size());
  std::vector<FriBidiLevel> levels(chars.size());
  fribidi_get_bidi_types(chars.data(), n, types.data());
  fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
  // The text's own direction: that of its first strong character.
  FriBidiParType direction = FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()) == 0)
    levels.assign(chars.size(), 0);  // out of memory: left to right
  levels_.assign(levels.begin(), levels.end());
  right_to_left_ = true;
}

std::uint32_t FontSet::font_index(const std::shared_ptr<const FontFace>& face) {
  for (std::size_t i = 0; i < script_fonts_.size(); ++i)
    if (script_fonts_[i].face == face) return static_cast<std::uint32_t>(i);
  script_fonts_.push_back({face, nullptr});
  return static_cast<std::uint32_t>(script_fonts_.size() - 1);
}

const std::vector<std::uint32_t>& FontSet::script_fonts(hb_script_t script, bool bold) {
  if (fixed_script_fonts_) return *fixed_script_fonts_;
  auto it = script_candidates_.find({script, bold});
  if (it != script_candidates_.end()) return it->second;
  std::vector<std::uint32_t> fonts;
  for (const auto& face : system_script_faces(script, bold)) fonts.push_back(font_index(face));
  return script_candidates_.emplace(std::make_pair(script, bold), std::move(fonts)).first->second;
}

CidFont& FontSet::cid_font(std::uint32_t font) {
  ScriptFont& f = script_fonts_.at(font);
  if (!f.pdf) f.pdf = std::make_unique<CidFont>(doc_, f.face, "V" + std::to_string(font + 1));
  return *f.pdf;
}

void FontSet::finish(bool compress) {
  for (ScriptFont& f : script_fonts_)
    if (f.pdf) f.pdf->finish(compress);
}

std::size_t FontSet::shape_run(std::string_view utf8, std::size_t at, std::size_t index, const Face& face, float size,
                               GraphemeBreaks& breaks, std::vector<Glyph>& out, std::size_t& used) {
  // The run: characters the standard font cannot draw, of one script that
  // needs shaping and the characters common to scripts (a danda, a
  // joiner), at one embedding level. A mark right after a character of the
  // standard font belongs to that character and stays with the fallback.
  const std::uint8_t level = levels_.empty() ? 0 : levels_[index];
  hb_script_t script = HB_SCRIPT_INVALID;
  run_.clear();
  for (std::size_t j = at, k = index; j < utf8.size(); ++k) {
    if (static_cast<unsigned char>(utf8[j]) < 0x80) break;
    const Utf8Step step = utf8_decode_fast(utf8, j);
    const char32_t cp = step.code_point;
    if (!step.valid || cp > 0xFFFF || cp < 0xA0 || cp == 0x2028 || cp == 0x2029) break;
    if (auto b = cp1252_of(cp); b && face.widths[*b] > 0) break;
    if (!levels_.empty() && levels_[k] != level) break;
    const hb_script_t s = script_of(cp);
    if (is_shaped_script(s)) {
      if (script == HB_SCRIPT_INVALID) script = s;
      if (s != script) break;
    } else if (s != HB_SCRIPT_COMMON && !(s == HB_SCRIPT_INHERITED && !run_.empty())) {
      break;
    }
    run_.push_back({cp, j, step.length});
    j += step.length;
  }
  if (script == HB_SCRIPT_INVALID) return 0;

  // The first font that covers the whole run; else the one that covers
  // most of its start, the rest being left to the next run.
  std::uint32_t font = 0;
  std::size_t covered = 0;
  for (std::uint32_t c : script_fonts(script, face.bold)) {
    const FontFace& f = *script_fonts_[c].face;
    std::size_t n = 0;
    while (n < run_.size() && f.covers(run_[n].cp)) ++n;
    if (n > covered) {
      font = c;
      covered = n;
      if (n == run_.size()) break;
    }
  }
  if (covered == 0) return 0;
  run_.resize(covered);
  const FontFace& f = *script_fonts_[font].face;
  const std::size_t end = run_.back().at + run_.back().length;
  const std::string_view text = utf8.substr(at, end - at);
  const std::shared_ptr<const ShapedRun> shaped = f.shape(text, script, level & 1);
  // A glyph 0 would draw the font's box: such a run goes to the fallback.
  if (shaped->notdef) return 0;

  const std::vector<ShapedGlyph>& glyphs = shaped->glyphs;
  const std::size_t n = glyphs.size();
  if (used + n + (utf8.size() - end) > out.size()) out.resize(used + n + (utf8.size() - end));
  const float scale = size / static_cast<float>(f.units_per_em());
  const auto text_at = static_cast<std::uint32_t>(texts_.size());
  texts_.append(text);
  // A line may break before a glyph that starts its cluster where a
  // grapheme cluster starts: inside the run as the run's text has them, at
  // its start as the text before it has it. The breaks then go on from the
  // run's last character (which can only matter to a mark or joiner after
  // it, as the run ends where its script does).
  const bool starts = breaks.starts_cluster(run_.front().cp);
  if (run_.size() > 1) breaks.starts_cluster(run_.back().cp);
  for (std::size_t i = 0; i < n; ++i) {
    const ShapedGlyph& g = glyphs[i];
    const char32_t code = kShapedGlyph + static_cast<char32_t>(shaped_.size());
    shaped_.push_back(Shaped{font, g.gid, g.x_advance, g.x_offset, g.y_offset, text_at + g.text_at, g.text_size});
    const bool boundary = i == 0 ? starts : g.boundary;
    out[used++] = Glyph{nullptr, code, size, static_cast<float>(g.x_advance) * scale, 0, level, !boundary};
  }
  return run_.size();
}

template <bool kBidi>
bool FontSet::shape_text(std::string_view utf8, const Face& face, float size, std::vector<Glyph>& out,
                         bool keep_line_breaks) {
  const float scale = size / 1000.0f;
  // At most one glyph per byte but for shaped runs, which make the room they
  // need: room is made once, and what is unused is given back at the end.
  std::size_t used = out.size();
  out.resize(used + utf8.size());
  GraphemeBreaks breaks;
  for (std::size_t i = 0, index = 0; i < utf8.size(); ++index) {
    const std::size_t at = i;
    char32_t cp;
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c < 0x7F) {
      ++i;
      cp = c;
    } else {
      // Malformed input gives U+FFFD for each byte.
      const Utf8Step step = utf8_decode_fast(utf8, i);
      cp = step.code_point;
      i += step.length;
    }
    const std::uint8_t level = kBidi ? levels_[index] : 0;
    if (cp == '\r' || cp == '\n' || cp == 0x2028 || cp == 0x2029) {
      if (cp == '\r' && i < utf8.size() && utf8[i] == '\n') {
        ++i;
        ++index;
      }
      if (keep_line_breaks) {
        breaks.starts_cluster(kLineBreak);
        out[used++] = Glyph{face.font, kLineBreak, size, 0, 0, level};
        continue;
      }
      cp = U' ';
    }
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) cp = U' ';
    if (cp > 0xFFFF) cp = kReplacement;
    if (auto b = cp1252_of(cp); b && face.widths[*b] > 0) {
      std::uint8_t byte = *b;
      const bool joined = !breaks.starts_cluster(cp);
      // Right to left, a bracket faces the other way.
      FriBidiChar mirror;
      if (kBidi && (level & 1) && fribidi_get_mirror_char(cp, &mirror))
        if (auto m = cp1252_of(mirror); m && face.widths[*m] > 0) {
          cp = mirror;
          byte = *m;
        }
      out[used++] = Glyph{face.font, cp, size, face.widths[byte] * scale, byte, level, joined};
      continue;
    }
    // No character of CP1252 runs right to left: the others are looked at
    // for the bidirectional algorithm, which starts the text again.
    if (!kBidi && is_right_to_left(cp)) {
      out.resize(used);
      return false;
    }
    if (cp >= 0xA0 && cp != kReplacement) {
      if (const std::size_t chars = shape_run(utf8, at, index, face, size, breaks, out, used); chars > 0) {
        i = run_.back().at + run_.back().length;
        index += chars - 1;
        continue;
      }
    }
    const bool joined = !breaks.starts_cluster(cp);
    HPDF_Font font = fallback_font(cp, face.bold);
    out[used++] = Glyph{font, cp, size, fallback_width(font, cp) * scale, 0, level, joined};
  }
  out.resize(used);
  return true;
}

void FontSet::shape(std::string_view utf8, const Face& face, float size, std::vector<Glyph>& out,
                    bool keep_line_breaks) {
  const std::size_t base = out.size();
  levels_.clear();
  if (shape_text<false>(utf8, face, size, out, keep_line_breaks)) return;
  out.resize(base);
  find_levels(utf8);
  shape_text<true>(utf8, face, size, out, keep_line_breaks);
}

double FontSet::text_width(std::string_view utf8, const Face& face, float size) {
  std::vector<Glyph> glyphs;
  shape(utf8, face, size, glyphs, false);
  double w = 0;
  for (const Glyph& g : glyphs) w += g.advance;
  return w;
}

void visual_order(const Glyph* first, const Glyph* last, std::vector<Glyph>& out) {
  out.assign(first, last);
  std::uint8_t highest = 0, lowest_odd = 255;
  for (const Glyph& g : out) {
    highest = std::max(highest, g.level);
    if (g.level & 1) lowest_odd = std::min(lowest_odd, g.level);
  }
  for (int level = highest; level >= lowest_odd && level > 0; --level) {
    for (std::size_t i = 0; i < out.size();) {
      if (out[i].level < level) {
        ++i;
        continue;
      }
      std::size_t e = i;
      while (e < out.size() && out[e].level >= level) ++e;
      std::reverse(out.begin() + static_cast<std::ptrdiff_t>(i), out.begin() + static_cast<std::ptrdiff_t>(e));
      i = e;
    }
  }
}

}  // namespace velmora::pdf
