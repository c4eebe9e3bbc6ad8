#pragma once
// Text in the scripts that need shaping (Devanagari, Tamil, Arabic and the
// rest): the fonts that draw them, found on the system by the characters they
// cover, and the glyphs HarfBuzz makes of a run of text in one of them.
//
// A font file is read once per process and shared by every document and
// thread: what is made of it (coverage, metrics, shaped runs, subsets) stays
// with it, so that a report pays for a font only the first time.
#include <hb.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora::pdf {

// A font in a file: a TrueType file or one font of a collection.
struct FontFile {
  std::string path;
  unsigned index = 0;
};

// Whether characters of `script` are shaped and drawn in a script font. The
// scripts of Latin, Greek and Cyrillic letters are not (the standard fonts
// and the Unicode fallback fonts draw them, character by character), nor are
// characters common to many scripts or inherited from the one before.
bool is_shaped_script(hb_script_t script);

// The script of a character, as HarfBuzz sees it.
hb_script_t script_of(char32_t cp);

// The system's fonts for `script`, best first: on Linux those fontconfig
// ranks highest for the script's characters (the Noto families), on Windows
// the fonts of the Windows Fonts folder that are known to draw Indian and
// Arabic scripts. Only TrueType outlines (the embedded fonts are CID
// TrueType fonts).
std::vector<FontFile> system_script_fonts(hb_script_t script, bool bold);

class FontFace;

// The faces of system_script_fonts(script, bold) that load, in the same
// order; the system is asked once per process for each script and weight.
const std::vector<std::shared_ptr<const FontFace>>& system_script_faces(hb_script_t script, bool bold);

// One glyph of a shaped run: its id, its position in font units, and what it
// stands for in the run's text.
struct ShapedGlyph {
  std::uint32_t gid = 0;
  std::int32_t x_advance = 0, x_offset = 0, y_offset = 0;
  std::uint32_t cluster = 0;  // byte offset in the run's text where the glyph's cluster starts
  // The text the glyph stands for, bytes of the run's text: its own
  // character when the cluster's glyphs are the font's glyphs of the
  // cluster's characters one by one, in order; else the whole cluster for
  // its first glyph and nothing for the others.
  std::uint32_t text_at = 0, text_size = 0;
  bool first = false;     // the first glyph of its cluster
  bool boundary = false;  // the first glyph of a cluster that starts a grapheme cluster of the run's text
};

// The glyphs HarfBuzz makes of a run of text, in logical order (for
// right-to-left text the order it answers, reversed).
struct ShapedRun {
  std::vector<ShapedGlyph> glyphs;
  bool notdef = false;  // some character has no glyph: glyph 0 would be drawn
};

// A font file as HarfBuzz reads it, with what is made of it. Immutable but
// for its caches, which lock: every member may be used from any thread.
class FontFace {
 public:
  // The face of a font file, read on first use and kept for the process;
  // nullptr for a file that is missing or not a TrueType font with outlines.
  static std::shared_ptr<const FontFace> load(const FontFile& file);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const FontFile& file() const { return file_; }
  bool covers(char32_t cp) const;
  unsigned units_per_em() const { return upem_; }
  // The PostScript name, or one made of the file name.
  const std::string& postscript_name() const { return ps_name_; }
  // In font units: for the font descriptor of the embedded font.
  int ascent() const { return ascent_; }
  int descent() const { return descent_; }  // negative below the baseline
  int cap_height() const { return cap_height_; }
  const int* bbox() const { return bbox_; }  // x min, y min, x max, y max
  // The glyph the font's cmap gives a character, 0 for none.
  std::uint32_t nominal_glyph(char32_t cp) const;
  // Advance of a glyph without shaping (its hmtx width), in font units.
  int advance(std::uint32_t gid) const;

  // The glyphs of a run of UTF-8 text of one script and direction. Kept for
  // the next run of the same text.
  std::shared_ptr<const ShapedRun> shape(std::string_view utf8, hb_script_t script, bool rtl) const;

  // The font file reduced to the glyphs `gids` (sorted, distinct; glyph 0
  // is always kept) with every glyph keeping its id, Flate-compressed; and
  // the length of the uncompressed file. Kept for the next document that
  // uses the same glyphs. Throws std::runtime_error when HarfBuzz cannot
  // subset the font.
  struct Subset {
    std::string deflated;
    std::size_t length = 0;
  };
  std::shared_ptr<const Subset> subset(const std::vector<std::uint32_t>& gids) const;

 private:
  FontFace() = default;

  FontFile file_;
  hb_blob_t* blob_ = nullptr;
  hb_face_t* face_ = nullptr;
  hb_font_t* font_ = nullptr;
  unsigned upem_ = 1000;
  std::string ps_name_;
  int ascent_ = 0, descent_ = 0, cap_height_ = 0;
  int bbox_[4] = {0, 0, 0, 0};
  // Coverage: a bit per code point of the Basic Multilingual Plane, and the
  // characters above it.
  std::vector<std::uint64_t> bmp_;
  std::vector<char32_t> astral_;

  mutable std::shared_mutex runs_mutex_;
  mutable std::unordered_map<std::string, std::shared_ptr<const ShapedRun>> runs_;
  mutable std::mutex subsets_mutex_;
  mutable std::vector<std::pair<std::vector<std::uint32_t>, std::shared_ptr<const Subset>>> subsets_;
};

}  // namespace velmora::pdf
