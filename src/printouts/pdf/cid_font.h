#pragma once
// A script font as one document embeds it: the page's text names its glyphs
// by id, which libharu's fonts (given text in an encoding) cannot do.
//
// The font is a Type0 font of Identity-H encoding over a CIDFontType2 font
// whose CIDs are the glyph ids (CIDToGIDMap Identity), so two bytes of the
// page's text are one glyph id. Only the glyphs drawn are embedded (a subset
// that keeps every glyph's id), with their widths, and a ToUnicode map gives
// each glyph the text it stands for, so that copying from the page or a text
// extractor gives back the text written.
#include <hpdf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "printouts/pdf/shaping.h"

namespace velmora::pdf {

class CidFont {
 public:
  // `resource_name` names the font in the pages' resources ("V1", ...).
  CidFont(HPDF_Doc doc, std::shared_ptr<const FontFace> face, std::string resource_name);
  CidFont(const CidFont&) = delete;
  CidFont& operator=(const CidFont&) = delete;

  const FontFace& face() const { return *face_; }
  // The advance of a glyph as the font's widths give it, in 1/1000 em.
  int width(std::uint32_t gid) const;

  // Makes the font a font resource of the page (once per page) and answers
  // the name the page's text selects it by.
  const std::string& use_on(HPDF_Page page);

  // Records that glyph `gid` is drawn for `text` (UTF-8; empty for a glyph
  // that is not the first of its cluster, whose text the first glyph
  // stands for). A glyph stands for one text in the whole document: false
  // when it stands for another one already, which is then kept.
  bool draw(std::uint32_t gid, std::string_view text);

  // Completes the font's objects (widths, the embedded subset, the ToUnicode
  // map) once the pages are drawn, before the document is written.
  void finish(bool compress);

 private:
  HPDF_Doc doc_;
  std::shared_ptr<const FontFace> face_;
  std::string name_;
  HPDF_Dict type0_ = nullptr;
  std::unordered_set<HPDF_Page> pages_;
  // The glyphs drawn and what each stands for: by glyph id, an index in
  // texts_ or -1.
  std::vector<int> text_of_;
  std::vector<std::string> texts_;
  mutable std::vector<int> widths_;  // by glyph id, once asked; -1 before
  bool finished_ = false;
};

}  // namespace velmora::pdf
