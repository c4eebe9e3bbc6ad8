// The print device on Linux: CUPS for the default printer and its settings,
// cairo for the page and Pango for its text. The page is drawn as PDF in
// device pixels with GDI's geometry (origin at the printable area's corner, a
// font's height as its cell height, text placed by the top-left corner of its
// cell) and handed to the spooler as one job when the document ends, so that
// an aborted document never reaches it. Pango shapes each text and takes the
// characters the chosen face lacks (Devanagari, Tamil, Arabic and the rest
// beside a Latin face) from a font that has them, as GDI's font linking and
// Uniscribe do on Windows; the cell and the baseline stay the chosen face's.
// Each run of one script is given that script's language and one sans-serif
// family, so that a whole cluster comes from one font made for the script
// (left to itself, fontconfig may take a Tamil letter from a Grantha font
// that lacks the Tamil vowel signs, or a Kannada word from a serif face).
// Pictographs (emoji) come from an outline font, in black like the rest.
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>
#include <ft2build.h>
#include <pango/pangocairo.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/utf8.h"
#include "printouts/pad/pdf_job.h"
#include "printouts/pad/print_device.h"

namespace velmora::pad {
namespace {

std::string last_cups_error() {
  const char* text = cupsLastErrorString();
  return text && *text ? text : "no reason given";
}

struct DestDeleter {
  void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
struct DestInfoDeleter {
  void operator()(cups_dinfo_t* d) const { cupsFreeDestInfo(d); }
};
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct DescriptionDeleter {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
template <typename T>
struct GObjectDeleter {
  void operator()(T* object) const { g_object_unref(object); }
};
using PangoContextPtr = std::unique_ptr<PangoContext, GObjectDeleter<PangoContext>>;
using Dest = std::unique_ptr<cups_dest_t, DestDeleter>;
using DestInfo = std::unique_ptr<cups_dinfo_t, DestInfoDeleter>;

// "name" or "name/instance", as lpoptions writes a destination.
std::string dest_name(const cups_dest_t& dest) {
  std::string name = dest.name;
  if (dest.instance) name += std::string("/") + dest.instance;
  return name;
}

// Sends `pdf` to the queue of `dest` as one job: the job is made, its one
// document sent and finished, or the job is cancelled and Error thrown.
void send_pdf(cups_dest_t* dest, cups_dinfo_t* info, const std::string& title, const std::string& pdf,
              const std::vector<JobOption>& options) {
  const std::string printer = dest_name(*dest);
  cups_option_t* job_options = nullptr;
  int count = 0;
  for (const auto& [name, value] : options) count = cupsAddOption(name.c_str(), value.c_str(), count, &job_options);
  int job = 0;
  const ipp_status_t created = cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest, info, &job, title.c_str(), count, job_options);
  cupsFreeOptions(count, job_options);
  if (created > IPP_STATUS_OK_CONFLICTING)
    throw Error("the printer " + printer + " did not take the print job: " + last_cups_error());
  bool sent = cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, job, title.c_str(), CUPS_FORMAT_PDF, 0, nullptr,
                                    1) == HTTP_STATUS_CONTINUE &&
              cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data(), pdf.size()) == HTTP_STATUS_CONTINUE;
  // The document request is finished either way, so that the connection is
  // ready for the cancellation below.
  bool finished = cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info) <= IPP_STATUS_OK_CONFLICTING;
  if (!sent || !finished) {
    std::string reason = last_cups_error();
    cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest, job);
    throw Error("cannot send the print job to " + printer + ": " + reason);
  }
}

// The queue `name` ("name" or "name/instance") with its information.
std::pair<Dest, DestInfo> open_dest(const std::string& name) {
  std::string queue = name, instance;
  if (auto slash = name.find('/'); slash != std::string::npos) {
    queue = name.substr(0, slash);
    instance = name.substr(slash + 1);
  }
  Dest dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), instance.empty() ? nullptr : instance.c_str()));
  if (!dest) throw Error("cannot open the printer " + name + ": " + last_cups_error());
  DestInfo info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
  if (!info) throw Error("cannot open the printer " + name + ": " + last_cups_error());
  return {std::move(dest), std::move(info)};
}

// The printer's default resolution in dots per inch, across and down.
std::pair<int, int> default_resolution(cups_dest_t* dest, cups_dinfo_t* info) {
  ipp_attribute_t* attr = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution");
  if (!attr) attr = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution");
  if (!attr || ippGetValueTag(attr) != IPP_TAG_RESOLUTION) return {300, 300};
  ipp_res_t units;
  int y = 0;
  int x = ippGetResolution(attr, 0, &y, &units);
  if (units == IPP_RES_PER_CM) {
    x = static_cast<int>(std::lround(x * 2.54));
    y = static_cast<int>(std::lround(y * 2.54));
  }
  if (x <= 0 || y <= 0) return {300, 300};
  return {x, y};
}

bool near(int a, int b) { return std::abs(a - b) <= 100; }  // within 1 mm

// The printer's default paper with its margins, in hundredths of millimetres.
// CUPS 2.4 answers some names (those of sizes that a PPD states in points)
// with a wrong size unless asked for an exact match, and others only when not,
// so the answer is checked against the size that the name itself states.
cups_size_t default_media(cups_dest_t* dest, cups_dinfo_t* info) {
  cups_size_t size{};
  ipp_attribute_t* attr = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "media");
  const char* name = attr ? ippGetString(attr, 0, nullptr) : nullptr;
  if (name && *name) {
    pwg_media_t* stated = pwgMediaForPWG(name);
    if (!stated) stated = pwgMediaForLegacy(name);
    for (unsigned flags : {CUPS_MEDIA_FLAGS_DEFAULT, CUPS_MEDIA_FLAGS_EXACT, CUPS_MEDIA_FLAGS_READY}) {
      if (cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, dest, info, name, flags, &size) &&
          (!stated || (near(size.width, stated->width) && near(size.length, stated->length))))
        return size;
    }
    if (stated) {
      if (cupsGetDestMediaBySize(CUPS_HTTP_DEFAULT, dest, info, stated->width, stated->length, CUPS_MEDIA_FLAGS_DEFAULT,
                                 &size) &&
          near(size.width, stated->width) && near(size.length, stated->length))
        return size;
      size = cups_size_t{};
      size.width = stated->width;
      size.length = stated->length;
      return size;
    }
  }
  if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, CUPS_MEDIA_FLAGS_DEFAULT, &size)) return size;
  size = cups_size_t{};
  size.width = 21000;  // A4
  size.length = 29700;
  return size;
}

// The family that draws a script the pad's Latin face lacks: the sans-serif
// face of the Noto family that the program installs for it, so that every
// line of a pad is in one style whatever its scripts.
const char* script_family(PangoScript script) {
  switch (script) {
    case PANGO_SCRIPT_DEVANAGARI: return "Noto Sans Devanagari";
    case PANGO_SCRIPT_BENGALI: return "Noto Sans Bengali";
    case PANGO_SCRIPT_GURMUKHI: return "Noto Sans Gurmukhi";
    case PANGO_SCRIPT_GUJARATI: return "Noto Sans Gujarati";
    case PANGO_SCRIPT_ORIYA: return "Noto Sans Oriya";
    case PANGO_SCRIPT_TAMIL: return "Noto Sans Tamil";
    case PANGO_SCRIPT_TELUGU: return "Noto Sans Telugu";
    case PANGO_SCRIPT_KANNADA: return "Noto Sans Kannada";
    case PANGO_SCRIPT_MALAYALAM: return "Noto Sans Malayalam";
    case PANGO_SCRIPT_SINHALA: return "Noto Sans Sinhala";
    case PANGO_SCRIPT_ARABIC: return "Noto Sans Arabic";
    default: return nullptr;
  }
}

// Letters of the Arabic script that Urdu writes and Arabic does not (tteh,
// ddal, rreh, noon ghunna, heh goal, heh doachashmee, yeh barree): a run with
// one of them is shaped as Urdu, with Urdu's own forms of the digits.
bool urdu_letters(std::string_view run) {
  for (std::size_t at = 0; at < run.size();) {
    const Utf8Step step = utf8_decode(run, at);
    const char32_t c = step.code_point;
    at += step.length;
    if (c == 0x0679 || c == 0x0688 || c == 0x0691 || c == 0x06BA || c == 0x06BE || c == 0x06C1 || c == 0x06D2)
      return true;
  }
  return false;
}

// Pictographs that an emoji font draws in colour, as bitmaps: in a PDF those
// are images with transparency, which a PostScript printer's filter can only
// print by turning the whole page into one picture.
bool pictograph(char32_t c) {
  return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2300 && c <= 0x23FF) || (c >= 0x2600 && c <= 0x27BF) ||
         (c >= 0x2B00 && c <= 0x2BFF);
}

// The outline font that draws pictographs in black, as the rest of the page.
constexpr const char* kPictographFamily = "Symbola";

// `text` with each pictograph asking for its text presentation (U+FE0E after
// it, in place of an emoji presentation selector), so that Pango takes it
// from an outline font rather than a colour emoji font; and the byte ranges
// of the pictographs with their selectors in the result. The selector draws
// nothing and a PDF reader gives the text without it.
std::string text_presentation(const std::string& text, std::vector<std::pair<guint, guint>>& pictographs) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = utf8_decode(text, at);
    at += step.length;
    if (step.code_point == 0xFE0E || step.code_point == 0xFE0F) {
      if (!pictographs.empty() && pictographs.back().second == out.size()) continue;  // already given
      append_utf8(out, step.code_point);
      continue;
    }
    if (!pictograph(step.code_point)) {
      append_utf8(out, step.code_point);
      continue;
    }
    const auto start = static_cast<guint>(out.size());
    append_utf8(out, step.code_point);
    append_utf8(out, 0xFE0E);
    pictographs.emplace_back(start, static_cast<guint>(out.size()));
  }
  return out;
}

// A language and, where the script needs one, a family for each run of one
// script in `text` (Pango's script runs: marks, blanks and digits belong to
// the run they stand in), and the pictograph family over `pictographs`.
PangoAttrList* script_attributes(const std::string& text, const std::vector<std::pair<guint, guint>>& pictographs) {
  PangoAttrList* attributes = pango_attr_list_new();
  PangoScriptIter* runs = pango_script_iter_new(text.data(), static_cast<int>(text.size()));
  do {
    const char *start = nullptr, *end = nullptr;
    PangoScript script = PANGO_SCRIPT_COMMON;
    pango_script_iter_get_range(runs, &start, &end, &script);
    const auto first = static_cast<guint>(start - text.data()), last = static_cast<guint>(end - text.data());
    PangoLanguage* language =
        script == PANGO_SCRIPT_ARABIC && urdu_letters(std::string_view(start, end - start))
            ? pango_language_from_string("ur")
            : pango_script_get_sample_language(script);
    auto add = [&](PangoAttribute* attribute) {
      attribute->start_index = first;
      attribute->end_index = last;
      pango_attr_list_insert(attributes, attribute);
    };
    if (language) add(pango_attr_language_new(language));
    if (const char* family = script_family(script)) add(pango_attr_family_new(family));
  } while (pango_script_iter_next(runs));
  pango_script_iter_free(runs);
  for (const auto& [start, end] : pictographs) {
    PangoAttribute* family = pango_attr_family_new(kPictographFamily);
    family->start_index = start;
    family->end_index = end;
    pango_attr_list_insert(attributes, family);
  }
  return attributes;
}

class CupsFont final : public PrintFont {
 public:
  CupsFont(PangoFontDescription* description, double ascent) : description(description), ascent(ascent) {}
  // As GDI deselects a font that is deleted, the device forgets it.
  ~CupsFont() override {
    if (selected_in && *selected_in == this) *selected_in = nullptr;
  }
  // With the em as its absolute size, in device pixels.
  std::unique_ptr<PangoFontDescription, DescriptionDeleter> description;
  double ascent;  // from the top of the cell to the baseline, in device pixels
  CupsFont** selected_in = nullptr;  // the device's selected font, once selected there
};

class CupsDevice final : public PrintDevice {
 public:
  CupsDevice(Dest dest, DestInfo info) : dest_(std::move(dest)), info_(std::move(info)) {
    std::tie(x_dpi_, y_dpi_) = default_resolution(dest_.get(), info_.get());
    media_ = default_media(dest_.get(), info_.get());
  }
  ~CupsDevice() override { abort_document(); }

  int horizontal_resolution() override { return x_dpi_; }
  int vertical_resolution() override { return y_dpi_; }

  void start_document(const std::string& name) override {
    if (surface_) throw Error("a print job is already started on " + dest_name(*dest_));
    title_ = name;
    pdf_.clear();
    const double to_points = 72.0 / 2540.0;
    surface_.reset(cairo_pdf_surface_create_for_stream(&CupsDevice::append, this, media_.width * to_points,
                                                       media_.length * to_points));
    // cairo refuses text that is not UTF-8: bad bytes are shown as U+FFFD.
    cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_TITLE, utf8_replace_invalid(name).c_str());
    cr_.reset(cairo_create(surface_.get()));
    check("start the print job");
    // Device pixels from the printable area's corner, which lies a whole
    // number of pixels from the paper's edge.
    cairo_scale(cr_.get(), 72.0 / x_dpi_, 72.0 / y_dpi_);
    cairo_translate(cr_.get(), std::round(media_.left / 2540.0 * x_dpi_), std::round(media_.top / 2540.0 * y_dpi_));
    text_.reset(pango_cairo_create_context(cr_.get()));
    // Unhinted metrics and unrounded glyph positions: the advances are the
    // font's own at the device's resolution, as the PDF carries them.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(text_.get(), options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(text_.get(), FALSE);
  }

  void start_page() override { need_document("start a page"); }

  std::unique_ptr<PrintFont> create_font(const std::string& face, int height, int weight) override {
    need_document("create the font");
    PangoFontDescription* description = pango_font_description_new();
    auto font = std::make_unique<CupsFont>(description, 0.0);
    pango_font_description_set_family(description, face.c_str());
    pango_font_description_set_weight(description, static_cast<PangoWeight>(std::clamp(weight, 100, 1000)));
    pango_font_description_set_style(description, PANGO_STYLE_NORMAL);
    // GDI maps a positive height onto the cell, from the font's Windows ascent
    // to its Windows descent; the em is that much smaller, in whole pixels.
    // A negative height is the em itself, and 0 GDI's default cell.
    const int asked = height == 0 ? kDefaultCellHeight : height;
    pango_font_description_set_absolute_size(description, std::abs(asked) * double(PANGO_SCALE));
    double cell = 0, ascent = 0;
    cell_metrics(face, description, cell, ascent);
    const double em = asked > 0 ? std::max(1.0, std::round(asked / cell)) : -asked;
    pango_font_description_set_absolute_size(description, em * PANGO_SCALE);
    font->ascent = asked > 0 ? asked * ascent / cell : em * ascent;
    return font;
  }

  void select_font(PrintFont& font) override {
    need_document("select the font");
    font_ = &dynamic_cast<CupsFont&>(font);
    font_->selected_in = &font_;
  }

  void text_out(int x, int y, const std::string& text) override {
    need_document("draw text");
    if (!font_) throw Error("cannot draw text: no font is selected");
    std::unique_ptr<PangoLayout, GObjectDeleter<PangoLayout>> layout(pango_layout_new(text_.get()));
    pango_layout_set_font_description(layout.get(), font_->description.get());
    // One line, as TextOut draws it: a line break in the text is no break.
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    std::vector<std::pair<guint, guint>> pictographs;
    // Bad bytes are shown as U+FFFD.
    const std::string shown = text_presentation(utf8_replace_invalid(text), pictographs);
    pango_layout_set_text(layout.get(), shown.data(), static_cast<int>(shown.size()));
    PangoAttrList* attributes = script_attributes(shown, pictographs);
    pango_layout_set_attributes(layout.get(), attributes);
    pango_attr_list_unref(attributes);
    cairo_move_to(cr_.get(), x, y + font_->ascent);
    pango_cairo_show_layout_line(cr_.get(), pango_layout_get_line_readonly(layout.get(), 0));
    check("draw text");
  }

  void line(int x1, int y1, int x2, int y2) override {
    need_document("draw a line");
    // GDI's one-pixel pen covers the pixels from the start up to, not
    // including, the end: along a row or a column, a stroke through the
    // middle of those pixels from the start's edge to the end's.
    const double ox = y1 == y2 && x1 != x2 ? 0 : 0.5, oy = x1 == x2 && y1 != y2 ? 0 : 0.5;
    cairo_save(cr_.get());
    cairo_set_line_width(cr_.get(), 1);
    cairo_set_line_cap(cr_.get(), CAIRO_LINE_CAP_BUTT);
    cairo_set_source_rgb(cr_.get(), 0, 0, 0);
    cairo_move_to(cr_.get(), x1 + ox, y1 + oy);
    cairo_line_to(cr_.get(), x2 + ox, y2 + oy);
    cairo_stroke(cr_.get());
    cairo_restore(cr_.get());
    check("draw a line");
  }

  void end_page() override {
    need_document("end the page");
    cairo_show_page(cr_.get());
    check("end the page");
  }

  void end_document() override {
    need_document("end the print job");
    font_ = nullptr;
    text_.reset();
    cr_.reset();
    cairo_surface_finish(surface_.get());
    cairo_status_t status = cairo_surface_status(surface_.get());
    surface_.reset();
    if (status != CAIRO_STATUS_SUCCESS)
      throw Error(std::string("cannot make the page: ") + cairo_status_to_string(status));
    std::string pdf = std::move(pdf_);
    pdf_.clear();
    send_pdf(dest_.get(), info_.get(), title_, pdf, {});
  }

  void abort_document() noexcept override {
    font_ = nullptr;
    text_.reset();
    cr_.reset();
    surface_.reset();
    pdf_.clear();
  }

 private:
  static cairo_status_t append(void* self, const unsigned char* data, unsigned int length) {
    static_cast<CupsDevice*>(self)->pdf_.append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  }

  void need_document(const char* step) {
    if (!cr_) throw Error(std::string("cannot ") + step + ": no print job is started");
  }

  void check(const char* step) {
    cairo_status_t status = cairo_status(cr_.get());
    if (status != CAIRO_STATUS_SUCCESS)
      throw Error(std::string("cannot ") + step + ": " + cairo_status_to_string(status));
  }

  // The cell height and the ascent, per unit of em, of the face that
  // `description` names (the first font that Pango finds for it).
  void cell_metrics(const std::string& face, const PangoFontDescription* description, double& cell, double& ascent) {
    std::unique_ptr<PangoFont, GObjectDeleter<PangoFont>> font(pango_context_load_font(text_.get(), description));
    if (!font) throw Error("cannot create the font " + face + ": no font is installed");
    cairo_scaled_font_t* scaled = PANGO_IS_CAIRO_FONT(font.get())
                                      ? pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font.get()))
                                      : nullptr;
    if (scaled && cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS &&
        cairo_scaled_font_get_type(scaled) == CAIRO_FONT_TYPE_FT) {
      if (FT_Face ft = cairo_ft_scaled_font_lock_face(scaled)) {
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
        bool found = os2 && ft->units_per_EM > 0 && os2->usWinAscent + os2->usWinDescent > 0;
        if (found) {
          cell = double(os2->usWinAscent + os2->usWinDescent) / ft->units_per_EM;
          ascent = double(os2->usWinAscent) / ft->units_per_EM;
        }
        cairo_ft_scaled_font_unlock_face(scaled);
        if (found) return;
      }
    }
    // A face without Windows metrics: its ascent and descent as Pango gives
    // them, at the size the description was loaded with.
    std::unique_ptr<PangoFontMetrics, decltype(&pango_font_metrics_unref)> metrics(
        pango_font_get_metrics(font.get(), nullptr), pango_font_metrics_unref);
    const double size = pango_font_description_get_size(description);
    const double up = pango_font_metrics_get_ascent(metrics.get());
    const double down = pango_font_metrics_get_descent(metrics.get());
    if (size > 0 && up + down > 0) {
      cell = (up + down) / size;
      ascent = up / size;
    } else {
      cell = 1;
      ascent = 0.8;
    }
  }

  Dest dest_;
  DestInfo info_;
  int x_dpi_ = 300, y_dpi_ = 300;
  cups_size_t media_{};
  std::string title_;
  std::string pdf_;
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface_;
  std::unique_ptr<cairo_t, ContextDeleter> cr_;
  PangoContextPtr text_;       // lays out and shapes the texts drawn with cr_
  CupsFont* font_ = nullptr;  // the selected font, made on this device
};

class CupsPrintSystem final : public PrintSystem {
 public:
  std::string default_printer() override {
    Dest dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr));
    if (!dest) throw Error("no default printer is set (" + last_cups_error() + ")");
    return dest_name(*dest);
  }

  std::unique_ptr<PrintDevice> open_printer(const std::string& name) override {
    auto [dest, info] = open_dest(name);
    return std::make_unique<CupsDevice>(std::move(dest), std::move(info));
  }
};

}  // namespace

std::unique_ptr<PrintSystem> make_platform_print_system() { return std::make_unique<CupsPrintSystem>(); }

void print_pdf(const std::string& printer, const std::string& title, const std::string& pdf,
               const std::vector<JobOption>& options) {
  auto [dest, info] = open_dest(printer);
  send_pdf(dest.get(), info.get(), title, pdf, options);
}

}  // namespace velmora::pad
