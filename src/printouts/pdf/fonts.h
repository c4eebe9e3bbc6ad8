#pragma once
// Fonts of one PDF document: the standard fonts (not embedded, CP1252 text)
// and, for characters those cannot draw, embedded Unicode TrueType fonts
// found among the system's fonts.
#include <hpdf.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora::pdf {

// The CP1252 byte of a code point, or nothing when CP1252 has no such
// character (control characters included).
std::optional<std::uint8_t> cp1252_byte(char32_t cp);

// The system's TrueType fonts that cover most of Unicode's scripts, in the
// order in which they are tried, regular or bold; only files that exist.
std::vector<std::string> system_unicode_fonts(bool bold);

// Whether the font file at `path` (TrueType or TrueType collection, first
// font) maps `cp` to a glyph. False for a missing or unreadable file. The
// answer for each file is read once per process.
bool font_file_covers(const std::string& path, char32_t cp);
// Whether the file at `path` reads as a TrueType font with a Unicode cmap.
// Only such files are handed to libharu, whose font loader does not check
// what it reads.
bool font_file_readable(const std::string& path);

// A standard font face as the document uses it.
struct Face {
  std::string name;  // "Helvetica", "Helvetica-Bold", ...
  bool bold = false;
  HPDF_Font font = nullptr;
  std::array<float, 256> widths{};  // advance of each CP1252 byte, 1/1000 em
  float ascent = 718;               // above the baseline, 1/1000 em
  float descent = 207;              // below the baseline, 1/1000 em
};

// UTF-8 of one code point appended to `out`.
void append_utf8(std::string& out, char32_t cp);

// One character as drawn: the font that draws it, its code in that font
// (a CP1252 byte, or 0 for a Unicode font, which is given UTF-8), its size
// and advance in points.
struct Glyph {
  HPDF_Font font;
  char32_t cp;
  float size;
  float advance;
  std::uint8_t byte;
};

bool is_space(const Glyph& g);
bool is_line_break(const Glyph& g);
// A combining mark, which stays on the line of the character before it.
bool glyph_is_mark(const Glyph& g);

class FontSet {
 public:
  FontSet(HPDF_Doc doc, std::vector<std::string> unicode_fonts, std::vector<std::string> unicode_bold_fonts);
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  // Whether `name` is a standard font that the document can use.
  static bool is_standard_font(std::string_view name);
  // The bold face of a standard font name ("Helvetica" -> "Helvetica-Bold").
  static std::string bold_name(std::string_view name);

  // The face of a standard font; throws std::invalid_argument for a name
  // that is not one.
  const Face& face(std::string_view name);

  // Appends the glyphs of a UTF-8 text in `face` at `size`. Invalid UTF-8
  // and characters beyond the Basic Multilingual Plane become U+FFFD; tabs
  // and other control characters become spaces; line breaks ("\n", "\r\n",
  // "\r", U+2028, U+2029) become a line-break glyph when `keep_line_breaks`,
  // else spaces. Throws std::runtime_error when no font can draw a character.
  void shape(std::string_view utf8, const Face& face, float size, std::vector<Glyph>& out,
             bool keep_line_breaks = true);

  // Width in points of a UTF-8 text in `face` at `size`.
  double text_width(std::string_view utf8, const Face& face, float size);

 private:
  struct Fallback {
    std::string path;
    HPDF_Font font = nullptr;  // loaded into the document on first use
    bool unusable = false;     // the writer could not load it
  };
  HPDF_Font fallback_font(char32_t cp, bool bold);
  HPDF_Font load(Fallback& f);
  float fallback_width(HPDF_Font font, char32_t cp);

  HPDF_Doc doc_;
  std::deque<Face> faces_;
  std::vector<Fallback> fallbacks_[2];  // [regular, bold]
  bool utf_encodings_ = false;
  std::unordered_map<std::uint64_t, float> fallback_widths_;
};

}  // namespace velmora::pdf
