#pragma once
// Fonts of one PDF document: the standard fonts (not embedded, CP1252 text);
// for runs of a script that needs shaping (Devanagari, Tamil, Arabic, ...),
// a script font that covers them; and for any other character the standard
// fonts cannot draw (Latin letters beyond CP1252, marks, symbols, emoji), the
// Unicode TrueType fonts found among the system's fonts. Both are shaped with
// HarfBuzz and embedded as CID fonts (cid_font.h), read once per process.
//
// Text is normalised to NFC and laid out in logical order, each glyph
// carrying its bidirectional embedding level (from fribidi) and whether a
// line may break before it (UAX #14, line_breaks.h); visual_order() puts
// a line in the order it is drawn.
#include <hpdf.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/utf8.h"
#include "printouts/pdf/cid_font.h"
#include "printouts/pdf/shaping.h"

namespace velmora::pdf {

// The CP1252 byte of a code point, or nothing when CP1252 has no such
// character (control characters included).
std::optional<std::uint8_t> cp1252_byte(char32_t cp);

// The system's TrueType fonts that cover most of Unicode's scripts, in the
// order in which they are tried, regular or bold, ending with a font of
// symbols and emoji outlines; only files that exist.
std::vector<std::string> system_unicode_fonts(bool bold);

// `utf8` in Unicode's composed form (NFC), each invalid byte replaced by
// U+FFFD, in `out`; false, leaving `out` alone, when the text is so already.
bool normalise_text(std::string_view utf8, std::string& out);

// A standard font face as the document uses it.
struct Face {
  std::string name;  // "Helvetica", "Helvetica-Bold", ...
  bool bold = false;
  HPDF_Font font = nullptr;
  std::array<float, 256> widths{};  // advance of each CP1252 byte, 1/1000 em
  float ascent = 718;               // above the baseline, 1/1000 em
  float descent = 207;              // below the baseline, 1/1000 em
};

// The code of a shaped glyph: kShapedGlyph plus the glyph's index among the
// FontSet's shaped glyphs, beyond every Unicode character.
inline constexpr char32_t kShapedGlyph = 0x110000;

// One glyph as drawn: the standard font that draws it, its character, its
// CP1252 byte, its size and advance in points. A glyph of a shaped run has
// no font of libharu's and kShapedGlyph and up for its character
// (FontSet::shaped() tells its font and glyph id).
struct Glyph {
  HPDF_Font font;
  char32_t cp;
  float size;
  float advance;
  std::uint8_t byte;
  std::uint8_t level = 0;  // bidirectional embedding level: odd for right-to-left text
  bool joined = false;     // continues the grapheme cluster of the glyph before it
  bool breakable = false;  // a line may break before it (UAX #14)
};

bool is_space(const Glyph& g);
bool is_line_break(const Glyph& g);
inline bool is_shaped(const Glyph& g) { return g.cp >= kShapedGlyph; }
// Whether a glyph continues the grapheme cluster (a letter with its marks,
// an Indic conjunct, a syllable drawn as one ligature) of the one before it:
// it stays on that glyph's line.
inline bool continues_cluster(const Glyph& g) { return g.joined; }

// Glyphs [first, last) of one line in the order they are drawn from left to
// right: each run of a higher embedding level reversed, from the highest
// level down to the lowest odd one (the bidirectional algorithm's rule L2).
void visual_order(const Glyph* first, const Glyph* last, std::vector<Glyph>& out);

class FontSet {
 public:
  // `script_fonts`, when given, are the font files for runs that need
  // shaping, tried in order for every script; the system's fonts for each
  // script otherwise (system_script_fonts).
  FontSet(HPDF_Doc doc, std::vector<std::string> unicode_fonts, std::vector<std::string> unicode_bold_fonts,
          const std::optional<std::vector<std::string>>& script_fonts = std::nullopt);
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  // Whether `name` is a standard font that the document can use.
  static bool is_standard_font(std::string_view name);
  // The bold face of a standard font name ("Helvetica" -> "Helvetica-Bold").
  static std::string bold_name(std::string_view name);

  // The face of a standard font; throws std::invalid_argument for a name
  // that is not one.
  const Face& face(std::string_view name);

  // Appends the glyphs of a UTF-8 text in `face` at `size`, in logical
  // order. The text is normalised to NFC first, invalid bytes becoming
  // U+FFFD; tabs and other control characters become spaces; line breaks
  // ("\n", "\r\n", "\r", U+2028, U+2029) become a line-break glyph when
  // `keep_line_breaks`, else spaces. A run of a script that needs shaping,
  // with the characters common to scripts around it, is shaped in the first
  // script font that covers it (bold for a bold face, when there is one).
  // Any other run the standard font cannot draw, and a letter of it with a
  // mark it has not, is shaped in the first Unicode font that covers it. A
  // character no font has becomes "?". Throws std::runtime_error when a
  // character needs a Unicode font and none loads.
  void shape(std::string_view utf8, const Face& face, float size, std::vector<Glyph>& out,
             bool keep_line_breaks = true);

  // One piece of a paragraph: a text in one face and size.
  struct Piece {
    std::string_view utf8;
    const Face* face;
    float size;
  };
  // shape() for the pieces of one paragraph, one after the other, without
  // keeping line breaks: the bidirectional algorithm and the line-break
  // opportunities run over the paragraph's whole text, so that a blank
  // between a piece of one direction and one of another takes the
  // paragraph's direction.
  void shape_pieces(const std::vector<Piece>& pieces, std::vector<Glyph>& out);

  // Width in points of a UTF-8 text in `face` at `size`.
  double text_width(std::string_view utf8, const Face& face, float size);

  // The lines a UTF-8 text in `face` at `size` takes within `width`: broken
  // where UAX #14 allows, inside a word only when it alone is wider, then
  // between grapheme clusters; the blanks at a break left out. At least one
  // line.
  std::vector<std::string> wrap_text(std::string_view utf8, const Face& face, float size, double width);
  // The text itself when it fits in `width`, else its longest beginning that
  // ends between grapheme clusters and fits with an ellipsis after it.
  std::string fit_text(std::string_view utf8, const Face& face, float size, double width);

  // A glyph of a shaped run: its script font (an index for cid_font()), its
  // glyph id and position in font units, and the text it stands for (see
  // CidFont::draw).
  struct Shaped {
    std::uint32_t font;
    std::uint32_t gid;
    std::int32_t x_advance, x_offset, y_offset;
    std::uint32_t text_at, text_size;
  };
  const Shaped& shaped(const Glyph& g) const { return shaped_[g.cp - kShapedGlyph]; }
  std::string_view text_of(const Shaped& s) const { return std::string_view(texts_).substr(s.text_at, s.text_size); }
  // The embedded font of a script font, made on first use.
  CidFont& cid_font(std::uint32_t font);

  // Whether any text shaped so far runs right to left, so that lines need
  // visual_order() before they are drawn.
  bool has_right_to_left() const { return right_to_left_; }

  // Completes the embedded script fonts, before the document is written.
  void finish(bool compress);

 private:
  struct ScriptFont {
    std::shared_ptr<const FontFace> face;
    std::unique_ptr<CidFont> pdf;  // once drawn
  };
  // A character of a run being gathered for shaping.
  struct RunChar {
    char32_t cp;
    std::size_t at, length;  // bytes in the text
  };
  // shape() of normalised text, without and with the embedding levels of
  // levels_ from `first_level`; without them, false (and nothing appended)
  // for a text that needs them. Line-break opportunities from `breaks_at`
  // in breaks_.
  template <bool kBidi>
  bool shape_text(std::string_view utf8, const Face& face, float size, std::vector<Glyph>& out, bool keep_line_breaks,
                  std::size_t first_level, std::size_t breaks_at);
  void shape_normalised(std::string_view utf8, const Face& face, float size, std::vector<Glyph>& out,
                        bool keep_line_breaks);
  void find_levels(std::string_view utf8);
  void find_breaks(std::string_view utf8);
  const std::vector<std::uint32_t>& script_fonts(hb_script_t script, bool bold);
  std::uint32_t font_index(const std::shared_ptr<const FontFace>& face);
  struct RunScript {
    hb_script_t script;
    bool fallback;  // none of the shaped scripts: for the Unicode fonts
  };
  RunScript gather_run(std::string_view utf8, std::size_t at, std::size_t index, const Face& face, bool with_base,
                       std::uint8_t level);
  std::pair<std::uint32_t, std::size_t> covering_font(RunScript run, bool bold);
  std::size_t shape_run(std::string_view utf8, std::size_t at, std::size_t index, const Face& face, float size,
                        bool with_base, GraphemeBreaks& breaks, std::vector<Glyph>& out, std::size_t& used,
                        std::size_t breaks_at);
  bool break_before(std::size_t at, std::size_t breaks_at) const;

  HPDF_Doc doc_;
  std::deque<Face> faces_;
  // The Unicode fonts, [regular, bold]: each weight's own, then the other's.
  std::vector<std::uint32_t> fallback_fonts_[2];

  std::optional<std::vector<std::uint32_t>> fixed_script_fonts_;
  std::vector<ScriptFont> script_fonts_;
  std::map<std::pair<hb_script_t, bool>, std::vector<std::uint32_t>> script_candidates_;
  std::vector<Shaped> shaped_;
  std::string texts_;
  bool right_to_left_ = false;
  std::vector<std::uint8_t> levels_;  // of the text being shaped, per code point; empty when all are 0
  std::vector<char> breaks_;           // line-break opportunities, per byte of the text being shaped (find_line_breaks)
  std::vector<RunChar> run_;
  std::string normal_, joined_;
};

}  // namespace velmora::pdf
