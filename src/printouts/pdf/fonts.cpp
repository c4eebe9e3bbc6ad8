#include "printouts/pdf/fonts.h"

#include <fribidi.h>
#include <utf8proc.h>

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
#include "printouts/pdf/line_breaks.h"

namespace velmora::pdf {
namespace fs = std::filesystem;

namespace {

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

bool normalise_text(std::string_view utf8, std::string& out) {
  bool ascii = true;
  for (char c : utf8) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (ascii) return false;
  std::string valid;
  const bool replaced = !utf8_valid(utf8);
  if (replaced) {
    valid = utf8_replace_invalid(utf8);
    utf8 = valid;
  }
  utf8proc_uint8_t* composed = nullptr;
  const utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                                          static_cast<utf8proc_ssize_t>(utf8.size()), &composed,
                                          static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  const bool changed = n >= 0 && (static_cast<std::size_t>(n) != utf8.size() ||
                                  std::string_view(reinterpret_cast<const char*>(composed), n) != utf8);
  if (changed)
    out.assign(reinterpret_cast<const char*>(composed), static_cast<std::size_t>(n));
  else if (replaced)
    out = std::move(valid);
  std::free(composed);
  return changed || replaced;
}

bool is_space(const Glyph& g) { return g.cp == ' '; }
bool is_line_break(const Glyph& g) { return g.cp == kLineBreak; }

FontSet::FontSet(HPDF_Doc doc, std::vector<std::string> unicode_fonts, std::vector<std::string> unicode_bold_fonts,
                 const std::optional<std::vector<std::string>>& script_fonts)
    : doc_(doc) {
  if (script_fonts) {
    fixed_script_fonts_.emplace();
    for (const std::string& p : *script_fonts)
      if (auto face = FontFace::load(FontFile{p, 0})) fixed_script_fonts_->push_back(font_index(face));
  }
  // Each weight tries its own fonts first, then the other weight's.
  std::vector<std::uint32_t> own[2];
  for (int w = 0; w < 2; ++w)
    for (const std::string& p : w == 0 ? unicode_fonts : unicode_bold_fonts)
      if (auto face = FontFace::load(FontFile{p, 0})) own[w].push_back(font_index(face));
  for (int w = 0; w < 2; ++w) {
    fallback_fonts_[w] = own[w];
    for (std::uint32_t f : own[1 - w])
      if (std::find(fallback_fonts_[w].begin(), fallback_fonts_[w].end(), f) == fallback_fonts_[w].end())
        fallback_fonts_[w].push_back(f);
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

void FontSet::find_levels(std::string_view utf8) {
  levels_.clear();
  // One entry per character, as shape_text() counts them.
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

void FontSet::find_breaks(std::string_view utf8) {
  // Between ASCII letters and digits alone UAX #14 has no break (rules LB23
  // and LB28): such a text ("300Online", "9845012345") is not looked at.
  bool plain = true;
  for (char c : utf8) plain &= (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (plain) {
    breaks_.assign(utf8.size() + 1, 0);
    return;
  }
  find_line_breaks(utf8, breaks_);
}

bool FontSet::break_before(std::size_t at, std::size_t breaks_at) const {
  const std::size_t k = breaks_at + at;
  return k < breaks_.size() && breaks_[k];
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

// The run: characters the standard font cannot draw (and, `with_base`,
// the letter of the standard font before them whose marks it cannot
// draw), at one embedding level, and either of one script that needs
// shaping or of none, with the characters common to scripts (a danda, a
// joiner, a mark). Its characters go to run_; answers its script, and
// whether it is to be drawn in the Unicode fonts.
FontSet::RunScript FontSet::gather_run(std::string_view utf8, std::size_t at, std::size_t index, const Face& face,
                                       bool with_base, std::uint8_t level) {
  hb_script_t script = HB_SCRIPT_INVALID;  // of a run to shape in a script font
  hb_script_t other = HB_SCRIPT_INVALID;   // of a run for the Unicode fonts
  run_.clear();
  for (std::size_t j = at, k = index; j < utf8.size(); ++k) {
    const Utf8Step step = utf8_decode_fast(utf8, j);
    const char32_t cp = step.code_point;
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029) break;
    if (auto b = cp1252_of(cp); b && face.widths[*b] > 0 && !(with_base && run_.empty())) break;
    if (!levels_.empty() && levels_[k] != level) break;
    const hb_script_t s = script_of(cp);
    if (is_shaped_script(s)) {
      if (other != HB_SCRIPT_INVALID) break;
      if (script == HB_SCRIPT_INVALID) script = s;
      if (s != script) break;
    } else if (s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED) {
      if (script != HB_SCRIPT_INVALID) break;
      if (other == HB_SCRIPT_INVALID) other = s;
    }
    run_.push_back({cp, j, step.length});
    j += step.length;
  }
  if (script != HB_SCRIPT_INVALID) return {script, false};
  return {other == HB_SCRIPT_INVALID ? HB_SCRIPT_COMMON : other, true};
}

// The first font that covers the whole run; else the one that covers
// most of its start, the rest being left to the next run. A script's own
// fonts come first, then the Unicode fonts. Answers the font and how many
// of the run's characters it covers (0: none does).
std::pair<std::uint32_t, std::size_t> FontSet::covering_font(RunScript run, bool bold) {
  std::uint32_t font = 0;
  std::size_t covered = 0;
  const std::vector<std::uint32_t>& unicode = fallback_fonts_[bold ? 1 : 0];
  for (const std::vector<std::uint32_t>* fonts :
       {run.fallback ? &unicode : &script_fonts(run.script, bold), &unicode}) {
    for (std::uint32_t c : *fonts) {
      const FontFace& f = *script_fonts_[c].face;
      std::size_t n = 0;
      while (n < run_.size() && f.covers(run_[n].cp)) ++n;
      if (n > covered) {
        font = c;
        covered = n;
        if (n == run_.size()) break;
      }
    }
    if (covered == run_.size()) break;
  }
  if (covered == 0 && run.fallback && unicode.empty()) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(run_.front().cp));
    throw std::runtime_error(std::string("no font on this system can draw the character ") + code);
  }
  return {font, covered};
}

std::size_t FontSet::shape_run(std::string_view utf8, std::size_t at, std::size_t index, const Face& face, float size,
                               bool with_base, GraphemeBreaks& breaks, std::vector<Glyph>& out, std::size_t& used,
                               std::size_t breaks_at) {
  const std::uint8_t level = levels_.empty() ? 0 : levels_[index];
  const RunScript run = gather_run(utf8, at, index, face, with_base, level);
  if (run_.empty()) return 0;
  const auto [font, covered] = covering_font(run, face.bold);
  if (covered == 0) return 0;
  run_.resize(covered);
  const FontFace& f = *script_fonts_[font].face;
  const std::size_t end = run_.back().at + run_.back().length;
  const std::string_view text = utf8.substr(at, end - at);
  const std::shared_ptr<const ShapedRun> shaped = f.shape(text, run.script, level & 1);
  // A glyph 0 would draw the font's box: such a run is drawn otherwise.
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
    Glyph out_glyph{nullptr, code, size, static_cast<float>(g.x_advance) * scale, 0, level, !boundary};
    out_glyph.breakable = boundary && break_before(at + g.cluster, breaks_at);
    out[used++] = out_glyph;
  }
  return run_.size();
}

template <bool kBidi>
bool FontSet::shape_text(std::string_view utf8, const Face& face, float size, std::vector<Glyph>& out,
                         bool keep_line_breaks, std::size_t first_level, std::size_t breaks_at) {
  const float scale = size / 1000.0f;
  static hb_unicode_funcs_t* const ufuncs = hb_unicode_funcs_get_default();
  // At most one glyph per byte but for shaped runs, which make the room they
  // need: room is made once, and what is unused is given back at the end.
  std::size_t used = out.size();
  out.resize(used + utf8.size());
  GraphemeBreaks breaks;
  for (std::size_t i = 0, index = first_level; i < utf8.size(); ++index) {
    const std::size_t at = i;
    char32_t cp;
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c < 0x7F) {
      ++i;
      cp = c;
    } else {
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
    if (auto b = cp1252_of(cp); b && face.widths[*b] > 0) {
      // A letter with a mark the standard font has not is drawn with its
      // mark, as one cluster, in a font that has both.
      if (i < utf8.size() && static_cast<unsigned char>(utf8[i]) >= 0x80) {
        const char32_t next = utf8_decode_fast(utf8, i).code_point;
        switch (hb_unicode_general_category(ufuncs, next)) {
          case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
          case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
          case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
            if (const std::size_t chars = shape_run(utf8, at, index, face, size, true, breaks, out, used, breaks_at);
                chars > 0) {
              i = run_.back().at + run_.back().length;
              index += chars - 1;
              continue;
            }
            break;
          default: break;
        }
      }
      std::uint8_t byte = *b;
      const bool joined = !breaks.starts_cluster(cp);
      // Right to left, a bracket faces the other way.
      FriBidiChar mirror;
      if (kBidi && (level & 1) && fribidi_get_mirror_char(cp, &mirror))
        if (auto m = cp1252_of(mirror); m && face.widths[*m] > 0) {
          cp = mirror;
          byte = *m;
        }
      Glyph g{face.font, cp, size, face.widths[byte] * scale, byte, level, joined};
      g.breakable = !joined && break_before(at, breaks_at);
      out[used++] = g;
      continue;
    }
    // No character of CP1252 runs right to left: the others are looked at
    // for the bidirectional algorithm, which starts the text again.
    if (!kBidi && is_right_to_left(cp)) {
      out.resize(used);
      return false;
    }
    if (const std::size_t chars = shape_run(utf8, at, index, face, size, false, breaks, out, used, breaks_at);
        chars > 0) {
      i = run_.back().at + run_.back().length;
      index += chars - 1;
      continue;
    }
    // No font has the character: a question mark stands for it.
    const bool joined = !breaks.starts_cluster(cp);
    Glyph g{face.font, U'?', size, face.widths['?'] * scale, '?', level, joined};
    g.breakable = !joined && break_before(at, breaks_at);
    out[used++] = g;
  }
  out.resize(used);
  return true;
}

void FontSet::shape_normalised(std::string_view utf8, const Face& face, float size, std::vector<Glyph>& out,
                               bool keep_line_breaks) {
  const std::size_t base = out.size();
  levels_.clear();
  find_breaks(utf8);
  if (shape_text<false>(utf8, face, size, out, keep_line_breaks, 0, 0)) return;
  out.resize(base);
  find_levels(utf8);
  shape_text<true>(utf8, face, size, out, keep_line_breaks, 0, 0);
}

void FontSet::shape(std::string_view utf8, const Face& face, float size, std::vector<Glyph>& out,
                    bool keep_line_breaks) {
  if (normalise_text(utf8, normal_)) utf8 = normal_;
  shape_normalised(utf8, face, size, out, keep_line_breaks);
}

void FontSet::shape_pieces(const std::vector<Piece>& pieces, std::vector<Glyph>& out) {
  if (pieces.size() == 1) {
    shape(pieces[0].utf8, *pieces[0].face, pieces[0].size, out, false);
    return;
  }
  // The paragraph's whole text, each piece normalised; where each piece
  // starts in it, in bytes and in characters.
  joined_.clear();
  std::vector<std::pair<std::size_t, std::size_t>> starts;
  starts.reserve(pieces.size() + 1);
  std::size_t chars = 0;
  bool needs_levels = false;
  for (const Piece& p : pieces) {
    std::string_view text = p.utf8;
    if (normalise_text(text, normal_)) text = normal_;
    starts.emplace_back(joined_.size(), chars);
    for (std::size_t i = 0; i < text.size();) {
      const Utf8Step step = utf8_decode_fast(text, i);
      needs_levels |= is_right_to_left(step.code_point);
      i += step.length;
      ++chars;
    }
    joined_.append(text);
  }
  starts.emplace_back(joined_.size(), chars);
  const std::string_view whole = joined_;
  find_breaks(whole);
  levels_.clear();
  if (needs_levels) find_levels(whole);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const std::string_view text = std::string_view(whole).substr(starts[k].first, starts[k + 1].first - starts[k].first);
    if (needs_levels)
      shape_text<true>(text, *pieces[k].face, pieces[k].size, out, false, starts[k].second, starts[k].first);
    else
      shape_text<false>(text, *pieces[k].face, pieces[k].size, out, false, 0, starts[k].first);
  }
}

double FontSet::text_width(std::string_view utf8, const Face& face, float size) {
  std::vector<Glyph> glyphs;
  shape(utf8, face, size, glyphs, false);
  double w = 0;
  for (const Glyph& g : glyphs) w += g.advance;
  return w;
}

namespace {
// Where the grapheme clusters of a text start, in bytes, and its end.
std::vector<std::size_t> cluster_starts(std::string_view utf8) {
  std::vector<std::size_t> at;
  GraphemeBreaks breaks;
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Step step = utf8_decode(utf8, i);
    if (breaks.starts_cluster(step.code_point)) at.push_back(i);
    i += step.length;
  }
  at.push_back(utf8.size());
  return at;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}
}  // namespace

std::vector<std::string> FontSet::wrap_text(std::string_view utf8, const Face& face, float size, double width) {
  std::string text;
  if (normalise_text(utf8, text)) utf8 = text;
  // Where a line may break, in bytes, and the text's end.
  find_breaks(utf8);
  std::vector<std::size_t> breaks;
  for (std::size_t i = 1; i < utf8.size(); ++i)
    if (break_before(i, 0)) breaks.push_back(i);
  breaks.push_back(utf8.size());
  const std::vector<std::size_t> clusters = cluster_starts(utf8);
  auto fits = [&](std::size_t from, std::size_t to) {
    return text_width(trim_blanks(utf8.substr(from, to - from)), face, size) <= width + 1e-6;
  };
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < utf8.size()) {
    // The farthest break that fits; a word wider than the line is cut at the
    // last cluster that fits, one cluster at least.
    std::size_t end = 0;
    for (std::size_t b : breaks) {
      if (b <= start) continue;
      if (!fits(start, b)) break;
      end = b;
    }
    if (end == 0) {
      end = *std::upper_bound(clusters.begin(), clusters.end(), start);
      for (std::size_t c : clusters)
        if (c > end && fits(start, c)) end = c;
    }
    lines.emplace_back(trim_blanks(utf8.substr(start, end - start)));
    start = end;
    while (start < utf8.size() && utf8[start] == ' ') ++start;
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

std::string FontSet::fit_text(std::string_view utf8, const Face& face, float size, double width) {
  if (text_width(utf8, face, size) <= width + 1e-6) return std::string(utf8);
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::vector<std::size_t> clusters = cluster_starts(utf8);
  // Widths grow with the clusters kept: the most that fit, by halving.
  std::size_t lo = 0, hi = clusters.size() - 1;  // clusters[lo] fits
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    std::string s(trim_blanks(utf8.substr(0, clusters[mid])));
    if (text_width(s + ellipsis, face, size) <= width + 1e-6)
      lo = mid;
    else
      hi = mid - 1;
  }
  return std::string(trim_blanks(utf8.substr(0, clusters[lo]))) + ellipsis;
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
