/*
 * Turns text of one script into positioned glyphs with HarfBuzz, and cuts the fonts that draw them
 * down to the glyphs used. Faces come from a process-wide cache that keeps them to the end of the
 * process, so each face, with its own caches of shaped runs and subsets, is shared by all
 * documents and threads. Shaping records for each glyph the bytes of text it stands for and where
 * grapheme clusters start. The subset keeps the glyph ids that shaping gave out, so it can be made
 * after the text is laid out. Mutexes guard every cache.
 */
#include "printouts/pdf/shaping.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <utility>

#include "common/utf8.h"
#include "printouts/pdf/font_lookup.h"

namespace velmora::pdf {
namespace fs = std::filesystem;

namespace {

// Shaped runs kept per face; past this many the cache starts again (a day's
// reports repeat their names, so it rarely fills).
constexpr std::size_t kMaxRuns = 20000;
// Subsets kept per face, the most recent first.
constexpr std::size_t kMaxSubsets = 8;

// HarfBuzz answers an absent table with an empty blob, so a table of no length counts as missing
// too. The reference must be given back on the way out.
bool has_table(hb_face_t* face, hb_tag_t tag) {
  hb_blob_t* t = hb_face_reference_table(face, tag);
  const bool present = hb_blob_get_length(t) > 0;
  hb_blob_destroy(t);
  return present;
}

// Reads a big-endian signed 16-bit number. The bytes go through unsigned char first, or a low byte
// of 0x80 and up would be sign-extended over the high one: FF 38 gives -200.
int i16(const char* p) {
  return static_cast<std::int16_t>((static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]));
}

// A name that a PDF name object holds as it is: printable ASCII without
// delimiters, blanks or the number sign.
std::string pdf_name_text(std::string_view s) {
  std::string out;
  for (char c : s) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned they fail the second. Either way only ASCII is left, and the result may be empty.
    if (c <= 0x20 || c >= 0x7F) continue;
    if (std::string_view("()<>[]{}/%#").find(c) != std::string_view::npos) continue;
    out += c;
  }
  return out;
}


}  // namespace

// Anything not listed counts as shaped, so Han or Hebrew text takes this way as well as
// Devanagari. Common and inherited characters (digits, blanks, combining marks) do not ask for
// shaping by themselves.
bool is_shaped_script(hb_script_t script) {
  switch (script) {
    case HB_SCRIPT_COMMON:
    case HB_SCRIPT_INHERITED:
    case HB_SCRIPT_UNKNOWN:
    case HB_SCRIPT_INVALID:
    case HB_SCRIPT_LATIN:
    case HB_SCRIPT_GREEK:
    case HB_SCRIPT_CYRILLIC: return false;
    default: return true;
  }
}

hb_script_t script_of(char32_t cp) {
  static hb_unicode_funcs_t* const ufuncs = hb_unicode_funcs_get_default();
  return hb_unicode_script(ufuncs, cp);
}

// Lists the script's assigned, visible characters in ascending order. ASCII and everything from
// U+10000 up are left out of the search.
std::vector<char32_t> script_characters(hb_script_t script) {
  hb_unicode_funcs_t* ufuncs = hb_unicode_funcs_get_default();
  std::vector<char32_t> chars;
  for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
    if (hb_unicode_script(ufuncs, cp) != script) continue;
    switch (hb_unicode_general_category(ufuncs, cp)) {
      case HB_UNICODE_GENERAL_CATEGORY_UNASSIGNED:
      case HB_UNICODE_GENERAL_CATEGORY_PRIVATE_USE:
      case HB_UNICODE_GENERAL_CATEGORY_SURROGATE:
      case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
      case HB_UNICODE_GENERAL_CATEGORY_FORMAT: continue;
      default: chars.push_back(cp);
    }
  }
  return chars;
}

// The reference stays valid after the lock is released: the map is never freed, its entries are
// never erased, and a std::map does not move them. An empty list is cached like any other, so a
// script without fonts is looked up once.
const std::vector<std::shared_ptr<const FontFace>>& system_script_faces(hb_script_t script, bool bold) {
  static std::mutex m;
  static auto* cache = new std::map<std::pair<hb_script_t, bool>, std::vector<std::shared_ptr<const FontFace>>>();
  std::lock_guard lock(m);
  auto it = cache->find({script, bold});
  if (it != cache->end()) return it->second;
  std::vector<std::shared_ptr<const FontFace>> faces;
  for (const FontFile& f : system_script_fonts(script, bold))
    if (auto face = FontFace::load(f)) faces.push_back(std::move(face));
  return cache->emplace(std::make_pair(script, bold), std::move(faces)).first->second;
}

// The lock is held while the file is read, so two threads asking for the same file and index get
// one face. A file that cannot be used is cached as null and not tried again.
std::shared_ptr<const FontFace> FontFace::load(const FontFile& file) {
  static std::mutex m;
  // Never freed: faces outlive every document, to the end of the process.
  static auto* cache = new std::map<std::pair<std::string, unsigned>, std::shared_ptr<const FontFace>>();
  std::lock_guard lock(m);
  auto key = std::make_pair(file.path, file.index);
  if (auto it = cache->find(key); it != cache->end()) return it->second;

  std::shared_ptr<FontFace> f(new FontFace());
  f->file_ = file;
  f->blob_ = hb_blob_create_from_file_or_fail(file.path.c_str());
  // hb_face_create answers an empty face, not null, for data that is no font; the glyph count
  // below catches that.
  if (f->blob_) f->face_ = hb_face_create(f->blob_, file.index);
  // The embedded font is a CID TrueType font: the file must have TrueType
  // outlines (glyf and loca), not CFF ones.
  if (!f->face_ || hb_face_get_glyph_count(f->face_) == 0 || !has_table(f->face_, HB_TAG('g', 'l', 'y', 'f')) ||
      !has_table(f->face_, HB_TAG('l', 'o', 'c', 'a')) || !has_table(f->face_, HB_TAG('h', 'm', 't', 'x'))) {
    cache->emplace(std::move(key), nullptr);
    return nullptr;
  }
  f->upem_ = std::max(1u, hb_face_get_upem(f->face_));
  // With no scale set, a HarfBuzz font measures in font units, so all advances and offsets are in
  // units of upem_. Made immutable, it can be used by several threads at once.
  f->font_ = hb_font_create(f->face_);
  hb_font_make_immutable(f->font_);

  char name[128];
  unsigned len = sizeof name;
  // The call returns the name's full length but sets len to what fits in the buffer, so a long
  // name is cut and not read past its end.
  if (hb_ot_name_get_utf8(f->face_, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &len, name) > 0)
    f->ps_name_ = pdf_name_text(std::string_view(name, len));
  if (f->ps_name_.empty()) f->ps_name_ = pdf_name_text(fs::path(file.path).stem().string());
  if (f->ps_name_.empty()) f->ps_name_ = "Font";

  // A metric the font lacks leaves its member as it was; a missing cap height is then taken from
  // the ascender.
  hb_position_t v = 0;
  if (hb_ot_metrics_get_position(f->font_, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &v)) f->ascent_ = v;
  if (hb_ot_metrics_get_position(f->font_, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &v)) f->descent_ = v;
  if (hb_ot_metrics_get_position(f->font_, HB_OT_METRICS_TAG_CAP_HEIGHT, &v)) f->cap_height_ = v;
  if (f->cap_height_ == 0) f->cap_height_ = f->ascent_;
  hb_blob_t* head = hb_face_reference_table(f->face_, HB_TAG('h', 'e', 'a', 'd'));
  unsigned head_len = 0;
  const char* h = hb_blob_get_data(head, &head_len);
  // The bounding box is four 16-bit numbers at bytes 36 to 43 of the head table: xMin, yMin, xMax,
  // yMax.
  if (h && head_len >= 44)
    for (int i = 0; i < 4; ++i) f->bbox_[i] = i16(h + 36 + 2 * i);
  hb_blob_destroy(head);

  hb_set_t* unicodes = hb_set_create();
  hb_face_collect_unicodes(f->face_, unicodes);
  // One bit for each character below U+10000: U+0915 is 2325, so bit 21 of word 36. Higher ones go
  // into a list, which comes out sorted because the set is walked in ascending order; covers()
  // searches it by halves and relies on that.
  f->bmp_.assign(0x10000 / 64, 0);
  for (hb_codepoint_t cp = HB_SET_VALUE_INVALID; hb_set_next(unicodes, &cp);) {
    if (cp < 0x10000)
      f->bmp_[cp / 64] |= std::uint64_t{1} << (cp % 64);
    else
      f->astral_.push_back(static_cast<char32_t>(cp));
  }
  hb_set_destroy(unicodes);

  cache->emplace(std::move(key), f);
  return f;
}

// A face that load() turns down ends here with members still null, which HarfBuzz's destroy
// functions accept.
FontFace::~FontFace() {
  hb_font_destroy(font_);
  hb_face_destroy(face_);
  hb_blob_destroy(blob_);
}

bool FontFace::covers(char32_t cp) const {
  if (cp < 0x10000) return (bmp_[cp / 64] >> (cp % 64)) & 1;
  return std::binary_search(astral_.begin(), astral_.end(), cp);
}

// The glyph the character map names, before any substitution; 0, the missing glyph, when there is
// none.
std::uint32_t FontFace::nominal_glyph(char32_t cp) const {
  hb_codepoint_t g = 0;
  return hb_font_get_nominal_glyph(font_, cp, &g) ? g : 0;
}

int FontFace::advance(std::uint32_t gid) const { return hb_font_get_glyph_h_advance(font_, gid); }

std::shared_ptr<const ShapedRun> FontFace::shape(std::string_view utf8, hb_script_t script, bool rtl) const {
  // A local key, not one kept per thread: the mingw-w64 build's emulated
  // thread-local storage may free an object's memory before its destructor
  // runs when the thread ends, which crashed threads that made reports.
  std::string key;
  // Five bytes go before the text: four of the script tag and one for the direction, as in
  // "DevaL". Their fixed length keeps keys of different scripts or directions apart.
  key.reserve(5 + utf8.size());
  const hb_tag_t tag = hb_script_to_iso15924_tag(script);
  for (int shift = 24; shift >= 0; shift -= 8) key += static_cast<char>((tag >> shift) & 0xFF);
  key += rtl ? 'R' : 'L';
  key.append(utf8);
  {
    // Shaping itself runs outside the lock. Two threads may shape the same text at once; the one
    // that stores second gets the first one's run.
    std::shared_lock lock(runs_mutex_);
    if (auto it = runs_.find(key); it != runs_.end()) return it->second;
  }
  hb_buffer_t* buf = hb_buffer_create();
  // Clusters come back as byte offsets into utf8, which the code below depends on.
  hb_buffer_add_utf8(buf, utf8.data(), static_cast<int>(utf8.size()), 0, static_cast<int>(utf8.size()));
  hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buf, script);
  // No language: the same text shapes the same whatever the machine's locale.
  static const hb_language_t kNoLanguage = hb_language_from_string("und", -1);
  hb_buffer_set_language(buf, kNoLanguage);
  // Joiners and other invisible characters leave no glyph behind.
  hb_buffer_set_flags(buf, HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES);
  hb_shape(font_, buf, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  auto run = std::make_shared<ShapedRun>();
  std::vector<ShapedGlyph>& glyphs = run->glyphs;
  glyphs.resize(n);
  for (unsigned i = 0; i < n; ++i) {
    // HarfBuzz gives right-to-left glyphs in visual order; they are turned round into logical
    // order. With three glyphs, the first stored is number 2.
    const unsigned k = rtl ? n - 1 - i : i;
    glyphs[i] = ShapedGlyph{info[k].codepoint, pos[k].x_advance, pos[k].x_offset, pos[k].y_offset, info[k].cluster};
    run->notdef |= info[k].codepoint == 0;
  }
  hb_buffer_destroy(buf);
  // What each glyph stands for, cluster by cluster (clusters come in
  // increasing order in logical order), and where grapheme clusters start.
  std::vector<std::pair<char32_t, std::uint32_t>> chars;  // the cluster's characters and where they start
  GraphemeBreaks breaks;
  std::size_t fed = 0;  // bytes of the text given to `breaks`
  bool boundary = true;
  for (std::size_t g0 = 0; g0 < n;) {
    const std::uint32_t cluster = glyphs[g0].cluster;
    std::size_t g1 = g0 + 1;
    while (g1 < n && glyphs[g1].cluster == cluster) ++g1;
    // A cluster's text runs to the start of the next one, or to the end of the text for the last.
    const std::uint32_t end = g1 < n ? glyphs[g1].cluster : static_cast<std::uint32_t>(utf8.size());
    chars.clear();
    for (std::size_t i = cluster; i < end;) {
      const Utf8Step step = utf8_decode(utf8, i);
      chars.emplace_back(step.code_point, static_cast<std::uint32_t>(i));
      i += step.length;
    }
    // Every character is fed in order, also those inside earlier clusters, because a grapheme
    // break depends on what came before. The loop stops after the cluster's first character, so
    // `boundary` is the answer for that one.
    while (fed <= cluster && fed < utf8.size()) {
      const Utf8Step step = utf8_decode(utf8, fed);
      boundary = breaks.starts_cluster(step.code_point);
      fed += step.length;
    }
    // Glyphs are matched to characters singly only when the counts agree and each is its
    // character's nominal glyph. A vowel sign reordered before its consonant fails this, though
    // the counts agree.
    bool one_each = chars.size() == g1 - g0;
    for (std::size_t k = 0; one_each && k < chars.size(); ++k)
      one_each = nominal_glyph(chars[k].first) == glyphs[g0 + k].gid;
    for (std::size_t g = g0; g < g1; ++g) {
      ShapedGlyph& sg = glyphs[g];
      sg.first = g == g0;
      sg.boundary = sg.first && boundary;
      if (one_each) {
        const std::size_t k = g - g0;
        sg.text_at = chars[k].second;
        sg.text_size = (k + 1 < chars.size() ? chars[k + 1].second : end) - chars[k].second;
      } else {
        // The first glyph takes the whole text and the others none, so joining the texts gives
        // each cluster once. Two 3-byte characters at byte 6 give sizes 6 and 0 here, but 3 and 3
        // (at 6 and 9) when matched singly.
        sg.text_at = cluster;
        sg.text_size = g == g0 ? end - cluster : 0;
      }
    }
    g0 = g1;
  }
  std::unique_lock lock(runs_mutex_);
  // Runs already handed out outlive this, since their holders share ownership.
  if (runs_.size() >= kMaxRuns) runs_.clear();
  return runs_.emplace(key, std::move(run)).first->second;
}

// The lists are compared element by element, so callers should give the glyph ids in a consistent
// order to find a kept subset again. The lock is held through the subsetting.
std::shared_ptr<const FontFace::Subset> FontFace::subset(const std::vector<std::uint32_t>& gids) const {
  std::lock_guard lock(subsets_mutex_);
  for (std::size_t i = 0; i < subsets_.size(); ++i) {
    if (subsets_[i].first != gids) continue;
    // Moves the hit to the front and the ones before it back by one: A B C with a hit on C becomes
    // C A B.
    std::rotate(subsets_.begin(), subsets_.begin() + static_cast<std::ptrdiff_t>(i),
                subsets_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return subsets_.front().second;
  }
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (!input) throw std::runtime_error("cannot subset the font " + file_.path);
  hb_set_t* glyphs = hb_subset_input_glyph_set(input);
  // Glyph 0 is drawn for whatever is missing and belongs in every TrueType font.
  hb_set_add(glyphs, 0);
  for (std::uint32_t g : gids) hb_set_add(glyphs, g);
  // Glyph ids stay as the page's text has them; what only shaping or
  // hinting needs is left out, for a small file.
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t t :
       {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'), HB_TAG('B', 'A', 'S', 'E'),
        HB_TAG('J', 'S', 'T', 'F'), HB_TAG('M', 'A', 'T', 'H'), HB_TAG('D', 'S', 'I', 'G'), HB_TAG('k', 'e', 'r', 'n'),
        HB_TAG('h', 'd', 'm', 'x'), HB_TAG('V', 'D', 'M', 'X'), HB_TAG('L', 'T', 'S', 'H'), HB_TAG('g', 'a', 's', 'p')})
    hb_set_add(drop, t);
  hb_face_t* reduced = hb_subset_or_fail(face_, input);
  hb_subset_input_destroy(input);
  if (!reduced) throw std::runtime_error("cannot subset the font " + file_.path);
  hb_blob_t* blob = hb_face_reference_blob(reduced);
  unsigned len = 0;
  const char* data = hb_blob_get_data(blob, &len);
  auto out = std::make_shared<Subset>();
  // The size before compression, which cannot be told from the deflated bytes alone.
  out->length = len;
  uLongf size = compressBound(len);
  out->deflated.resize(size);
  const int z = compress2(reinterpret_cast<Bytef*>(out->deflated.data()), &size, reinterpret_cast<const Bytef*>(data),
                          len, Z_DEFAULT_COMPRESSION);
  // `data` points into this blob, so it is released after compressing, and before the check below
  // that may throw.
  hb_blob_destroy(blob);
  hb_face_destroy(reduced);
  if (z != Z_OK || len == 0) throw std::runtime_error("cannot subset the font " + file_.path);
  // compressBound gave room for the worst case; compress2 has set size to the bytes written.
  out->deflated.resize(size);
  subsets_.insert(subsets_.begin(), {gids, out});
  if (subsets_.size() > kMaxSubsets) subsets_.pop_back();
  return out;
}

}  // namespace velmora::pdf
