// The print device on Linux: CUPS for the default printer and its settings,
// cairo for the page and Pango for its text. The page is drawn as PDF in
// device pixels with GDI's geometry (origin at the printable area's corner, a
// font's height as its cell height, text placed by the top-left corner of its
// cell) and handed to the spooler as one job when the document ends, so that
// an aborted document never reaches it. Pango shapes each text and takes the
// characters the chosen face lacks (Devanagari, Tamil, Arabic and the rest
// beside a Latin face) from a font that has them, as GDI's font linking and
// Uniscribe do on Windows; the cell and the baseline stay the chosen face's.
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

#include "common/errors.h"
#include "common/utf8.h"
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
    const std::string valid = utf8_replace_invalid(text);  // bad bytes are shown as U+FFFD
    pango_layout_set_text(layout.get(), valid.data(), static_cast<int>(valid.size()));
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
    submit(pdf);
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

  void submit(const std::string& pdf) {
    const std::string printer = dest_name(*dest_);
    int job = 0;
    if (cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest_.get(), info_.get(), &job, title_.c_str(), 0, nullptr) >
        IPP_STATUS_OK_CONFLICTING)
      throw Error("the printer " + printer + " did not take the print job: " + last_cups_error());
    bool sent = cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest_.get(), info_.get(), job, title_.c_str(), CUPS_FORMAT_PDF,
                                      0, nullptr, 1) == HTTP_STATUS_CONTINUE &&
                cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data(), pdf.size()) == HTTP_STATUS_CONTINUE;
    // The document request is finished either way, so that the connection is
    // ready for the cancellation below.
    bool finished = cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest_.get(), info_.get()) <= IPP_STATUS_OK_CONFLICTING;
    if (!sent || !finished) {
      std::string reason = last_cups_error();
      cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest_.get(), job);
      throw Error("cannot send the print job to " + printer + ": " + reason);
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
    std::string queue = name, instance;
    if (auto slash = name.find('/'); slash != std::string::npos) {
      queue = name.substr(0, slash);
      instance = name.substr(slash + 1);
    }
    Dest dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), instance.empty() ? nullptr : instance.c_str()));
    if (!dest) throw Error("cannot open the printer " + name + ": " + last_cups_error());
    DestInfo info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
    if (!info) throw Error("cannot open the printer " + name + ": " + last_cups_error());
    return std::make_unique<CupsDevice>(std::move(dest), std::move(info));
  }
};

}  // namespace

std::unique_ptr<PrintSystem> make_platform_print_system() { return std::make_unique<CupsPrintSystem>(); }

}  // namespace velmora::pad
