#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "printouts/pdf/font_lookup.h"
#include "printouts/pdf/fonts.h"
#include "printouts/pdf/shaping.h"

namespace velmora::pdf {
namespace fs = std::filesystem;

namespace {

// fontconfig's configuration, loaded once; its calls are made under the
// mutex, as older fontconfig releases are not safe on one configuration
// from several threads.
std::mutex& fontconfig_mutex() {
  static std::mutex m;
  return m;
}
FcConfig* fontconfig() {
  static FcConfig* config = FcInitLoadConfigAndFonts();
  return config;
}

}  // namespace

std::vector<FontFile> system_script_fonts(hb_script_t script, bool bold) {
  // The script's letters, marks and digits of the Basic Multilingual Plane:
  // fontconfig ranks first the fonts that miss the fewest of them, then by
  // family and weight.
  FcCharSet* chars = FcCharSetCreate();
  for (char32_t cp : script_characters(script)) FcCharSetAddChar(chars, cp);
  struct Candidate {
    FontFile file;
    FcChar32 covered;
    bool sans;
  };
  std::vector<Candidate> candidates;
  {
    std::lock_guard lock(fontconfig_mutex());
    FcConfig* config = fontconfig();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Noto Sans"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddCharSet(pattern, FC_CHARSET, chars);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcFontSet* sorted = config ? FcFontSort(config, pattern, FcFalse, nullptr, &result) : nullptr;
    for (int i = 0; sorted && i < sorted->nfont && candidates.size() < 12; ++i) {
      FcPattern* f = sorted->fonts[i];
      FcChar8 *file = nullptr, *format = nullptr, *family = nullptr;
      int index = 0, slant = FC_SLANT_ROMAN, weight = FC_WEIGHT_REGULAR;
      FcCharSet* covered = nullptr;
      if (FcPatternGetString(f, FC_FILE, 0, &file) != FcResultMatch) continue;
      // Fonts come in the order of how many of the characters they have:
      // once one has none, the rest have none either.
      if (FcPatternGetCharSet(f, FC_CHARSET, 0, &covered) != FcResultMatch) continue;
      const FcChar32 count = FcCharSetIntersectCount(chars, covered);
      if (count == 0) break;
      if (FcPatternGetString(f, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
          std::string_view(reinterpret_cast<const char*>(format)) != "TrueType")
        continue;
      FcPatternGetInteger(f, FC_INDEX, 0, &index);
      FcPatternGetInteger(f, FC_SLANT, 0, &slant);
      FcPatternGetInteger(f, FC_WEIGHT, 0, &weight);
      if (slant != FC_SLANT_ROMAN || (!bold && weight > FC_WEIGHT_MEDIUM)) continue;
      FcPatternGetString(f, FC_FAMILY, 0, &family);
      const bool sans = family && std::string_view(reinterpret_cast<const char*>(family)).starts_with("Noto Sans");
      candidates.push_back({{reinterpret_cast<const char*>(file), static_cast<unsigned>(index)}, count, sans});
    }
    if (sorted) FcFontSetDestroy(sorted);
    FcPatternDestroy(pattern);
  }
  FcCharSetDestroy(chars);
  // Of the fonts that have (nearly) all the script, a Noto Sans family before
  // another (a serif, say, that has a few more of its rarer characters).
  std::vector<FontFile> found;
  if (candidates.empty()) return found;
  const FcChar32 best = candidates.front().covered;
  auto near_all = [best](const Candidate& c) { return c.covered >= best - best / 20; };
  std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
    if (near_all(a) != near_all(b)) return near_all(a);
    return near_all(a) && a.sans && !b.sans;
  });
  for (Candidate& c : candidates) found.push_back(std::move(c.file));
  return found;
}


std::vector<std::string> system_unicode_fonts(bool bold) {
  std::vector<std::string> candidates;
  if (bold) {
    candidates = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                  "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf",
                  "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf",
                  "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
                  // Symbols and emoji as outlines, in its one weight.
                  "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"};
  } else {
    candidates = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                  "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                  "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
                  "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                  "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"};
  }
  std::vector<std::string> found;
  for (auto& c : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(fs::path(c), ec)) found.push_back(std::move(c));
  }
  return found;
}


}  // namespace velmora::pdf
