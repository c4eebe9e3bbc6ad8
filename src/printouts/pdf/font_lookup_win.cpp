#include <hb-ot.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "printouts/pdf/font_lookup.h"
#include "printouts/pdf/fonts.h"
#include "printouts/pdf/shaping.h"

// Windows has no fontconfig: the fonts are the files of its Fonts folder, and
// each is asked through HarfBuzz which characters it maps (its cmap). A font
// is ranked by how many of the wanted characters it covers, so that whatever
// the Windows release ships (Nirmala UI, the older script fonts, Segoe UI,
// Arial) or a desk has added is found without a list of names.
namespace velmora::pdf {
namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

fs::path fonts_folder() {
  wchar_t windows[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  return (n > 0 && n < MAX_PATH ? fs::path(windows) : fs::path(L"C:\\Windows")) / L"Fonts";
}

// One face of a font file, with what HarfBuzz reads of it.
struct Face {
  FontFile file;
  hb_set_t* chars;  // the code points its cmap maps, never freed (kept for the process)
  float weight;     // the OS/2 weight class: 400 regular, 700 bold
  bool italic;
  bool noto_sans;   // of a Noto Sans family
};

bool of_noto_sans(hb_face_t* face) {
  char family[128];
  unsigned size = sizeof family;
  hb_ot_name_get_utf8(face, HB_OT_NAME_ID_FONT_FAMILY, hb_language_from_string("en", -1), &size, family);
  return std::string_view(family, size).starts_with("Noto Sans");
}

// Every TrueType face of the Fonts folder, read once per process.
const std::vector<Face>& installed_faces() {
  static std::mutex m;
  static std::vector<Face>* faces = nullptr;
  std::lock_guard lock(m);
  if (faces) return *faces;
  faces = new std::vector<Face>();
  std::error_code ec;
  std::vector<fs::path> files;
  for (auto it = fs::directory_iterator(fonts_folder(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::wstring ext = it->path().extension().wstring();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::towlower);
    if (ext == L".ttf" || ext == L".ttc") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    const std::string name = utf8(path);
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(name.c_str());
    if (!blob) continue;
    const unsigned count = hb_face_count(blob);
    for (unsigned index = 0; index < count; ++index) {
      hb_face_t* face = hb_face_create(blob, index);
      hb_font_t* font = hb_font_create(face);
      hb_set_t* chars = hb_set_create();
      hb_face_collect_unicodes(face, chars);
      faces->push_back({{name, index}, chars, hb_style_get_value(font, HB_STYLE_TAG_WEIGHT),
                        hb_style_get_value(font, HB_STYLE_TAG_ITALIC) > 0, of_noto_sans(face)});
      hb_font_destroy(font);
      hb_face_destroy(face);
    }
    hb_blob_destroy(blob);
  }
  return *faces;
}

// The upright faces that map any of `wanted`, those that map the most first;
// among faces that map (nearly) all, those of the wanted weight first (then,
// for the scripts, a Noto Sans family, as fontconfig is asked on other
// systems). Without `bold`, bold faces are left out; with it, regular ones
// follow the bold ones and draw what no bold one has, unless only_bold.
struct Ranking {
  bool only_bold = false;     // no regular faces after the bold ones
  double least_share = 0;     // faces with less than this share of the best one's count are left out
  bool prefer_noto = false;   // among those that map (nearly) all, a Noto Sans family first
};

std::vector<FontFile> ranked_faces(const std::vector<char32_t>& wanted, bool bold, std::size_t at_most,
                                   const Ranking& ranking) {
  struct Candidate {
    const Face* face;
    std::size_t covered;
    bool wanted_weight;
  };
  std::vector<Candidate> candidates;
  for (const Face& face : installed_faces()) {
    if (face.italic || (!bold && face.weight > 500) || (ranking.only_bold && face.weight < 600)) continue;
    std::size_t covered = 0;
    for (char32_t cp : wanted) covered += hb_set_has(face.chars, cp) ? 1 : 0;
    if (covered > 0) candidates.push_back({&face, covered, bold == (face.weight >= 600)});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.covered > b.covered; });
  if (!candidates.empty()) {
    const std::size_t best = candidates.front().covered;
    std::erase_if(candidates, [&](const Candidate& c) { return c.covered < best * ranking.least_share; });
    auto near_all = [best](const Candidate& c) { return c.covered >= best - best / 20; };
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
      if (near_all(a) != near_all(b)) return near_all(a);
      if (!near_all(a)) return false;
      if (a.wanted_weight != b.wanted_weight) return a.wanted_weight;
      return ranking.prefer_noto && a.face->noto_sans && !b.face->noto_sans;
    });
  }
  std::vector<FontFile> found;
  for (const Candidate& c : candidates) {
    if (found.size() == at_most) break;
    found.push_back(c.face->file);
  }
  return found;
}

}  // namespace

std::vector<FontFile> system_script_fonts(hb_script_t script, bool bold) {
  return ranked_faces(script_characters(script), bold, 12, {.prefer_noto = true});
}

std::vector<std::string> system_unicode_fonts(bool bold) {
  // What cp1252 lacks and a desk's texts hold most often: the rest of the
  // Latin letters, Greek, Cyrillic, punctuation and the currency signs (the
  // rupee sign among them). Only the first face of a file is used here.
  std::vector<char32_t> wanted;
  for (auto [first, last] : {std::pair<char32_t, char32_t>{0x100, 0x24F},
                             {0x370, 0x3FF},
                             {0x400, 0x4FF},
                             {0x2010, 0x205E},
                             {0x20A0, 0x20C0}})
    for (char32_t cp = first; cp <= last; ++cp)
      if (!cp1252_byte(cp)) wanted.push_back(cp);
  // The font with the most emoji and symbols as outlines (Segoe UI Symbol,
  // Symbola), in its one weight, comes last: it has many letters too, but
  // they are not a desk's text face.
  std::vector<char32_t> symbols;
  for (auto [first, last] : {std::pair<char32_t, char32_t>{0x2600, 0x26FF}, {0x1F300, 0x1F5FF}, {0x1F600, 0x1F64F}})
    for (char32_t cp = first; cp <= last; ++cp) symbols.push_back(cp);
  std::vector<FontFile> symbol_font = ranked_faces(symbols, false, 1, {});
  std::vector<std::string> found;
  // The bold list holds bold faces only, as on other systems. A font of one
  // script that has a few of these characters besides is no Unicode font:
  // only those with at least half of what the best one has count.
  for (FontFile& f : ranked_faces(wanted, bold, 8, {.only_bold = bold, .least_share = 0.5}))
    if (f.index == 0 && (symbol_font.empty() || f.path != symbol_font[0].path)) found.push_back(std::move(f.path));
  if (!symbol_font.empty() && symbol_font[0].index == 0) found.push_back(std::move(symbol_font[0].path));
  return found;
}

}  // namespace velmora::pdf
