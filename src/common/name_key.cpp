#include "common/name_key.h"

#include <utf8proc.h>

#include <cstdlib>
#include <vector>

namespace velmora {
namespace {

// Whether `cp` is a letter of the Latin script: Basic Latin and Latin-1
// letters, Latin Extended-A and -B, the IPA extensions, Latin Extended
// Additional, -C, -D, -E and the fullwidth forms.
bool is_latin_letter(utf8proc_int32_t cp) {
  if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z')) return true;
  if (cp >= 0x00C0 && cp <= 0x02AF) return cp != 0x00D7 && cp != 0x00F7;
  return (cp >= 0x1E00 && cp <= 0x1EFF) || (cp >= 0x2C60 && cp <= 0x2C7F) || (cp >= 0xA720 && cp <= 0xA7FF) ||
         (cp >= 0xAB30 && cp <= 0xAB6F) || (cp >= 0xFF21 && cp <= 0xFF3A) || (cp >= 0xFF41 && cp <= 0xFF5A);
}

bool is_mark(utf8proc_int32_t cp) {
  const auto c = utf8proc_category(cp);
  return c == UTF8PROC_CATEGORY_MN || c == UTF8PROC_CATEGORY_MC || c == UTF8PROC_CATEGORY_ME;
}

bool is_space(utf8proc_int32_t cp) { return utf8proc_category(cp) == UTF8PROC_CATEGORY_ZS || (cp >= 9 && cp <= 13); }

// The code points of `text`, decomposed (NFD) and case-folded; invalid bytes
// are left out.
std::vector<utf8proc_int32_t> folded(std::string_view text) {
  std::vector<utf8proc_int32_t> out;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_int32_t buffer[32];
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t used = utf8proc_iterate(p, left, &cp);
    if (used <= 0) {  // not UTF-8: skip the byte
      ++p;
      --left;
      continue;
    }
    p += used;
    left -= used;
    int boundclass = 0;
    const utf8proc_ssize_t n = utf8proc_decompose_char(
        cp, buffer, 32, static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD), &boundclass);
    if (n > 0) out.insert(out.end(), buffer, buffer + (n < 32 ? n : 32));
  }
  return out;
}

}  // namespace

std::string name_search_key(std::string_view text) {
  std::vector<utf8proc_int32_t> kept;
  bool after_latin = false;
  for (utf8proc_int32_t cp : folded(text)) {
    if (is_mark(cp)) {
      if (!after_latin) kept.push_back(cp);
      continue;
    }
    after_latin = is_latin_letter(cp);
    if (is_space(cp)) {
      if (!kept.empty() && kept.back() != ' ') kept.push_back(' ');
      continue;
    }
    kept.push_back(cp);
  }
  if (!kept.empty() && kept.back() == ' ') kept.pop_back();

  std::string nfd;
  for (utf8proc_int32_t cp : kept) {
    utf8proc_uint8_t bytes[4];
    nfd.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(utf8proc_encode_char(cp, bytes)));
  }
  // Composed again: NFC, as the key is stored.
  utf8proc_uint8_t* composed = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(nfd.c_str()));
  if (!composed) return nfd;
  std::string key(reinterpret_cast<const char*>(composed));
  std::free(composed);
  return key;
}

}  // namespace velmora
