#include "printouts/pad/print_job.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "common/errors.h"

namespace velmora {

int mm_to_pixels(double mm, int dpi) {
  double pixels = std::trunc(mm / 25.4 * dpi);
  if (!(pixels >= std::numeric_limits<int>::min() && pixels <= std::numeric_limits<int>::max())) {
    char text[96];
    std::snprintf(text, sizeof text, "%g mm at %d dots per inch lies outside the printer's coordinates", mm, dpi);
    throw Error(text);
  }
  return static_cast<int>(pixels);
}

namespace pad {

void Page::text_at_mm(double x_mm, double y_mm, const std::string& text) {
  device_.text_out(mm_to_pixels(x_mm, x_dpi_), mm_to_pixels(y_mm, y_dpi_), text);
}

void Page::line_mm(double x1_mm, double y1_mm, double x2_mm, double y2_mm) {
  device_.line(mm_to_pixels(x1_mm, x_dpi_), mm_to_pixels(y1_mm, y_dpi_), mm_to_pixels(x2_mm, x_dpi_),
               mm_to_pixels(y2_mm, y_dpi_));
}

void print_page(PrintSystem& printers, int font_height, const std::function<void(Page&)>& draw,
                const char* document_name, const std::string& face) {
  std::string printer = printers.default_printer();
  std::unique_ptr<PrintDevice> device = printers.open_printer(printer);
  int x_dpi = device->horizontal_resolution();
  int y_dpi = device->vertical_resolution();
  device->start_document(document_name);
  // Declared after the device so that it goes first: a font is deleted while
  // its device context still exists.
  std::unique_ptr<PrintFont> font;
  try {
    device->start_page();
    font = device->create_font(face, font_height, kFontWeight);
    device->select_font(*font);
    Page page(*device, x_dpi, y_dpi);
    draw(page);
    device->end_page();
    device->end_document();
  } catch (...) {
    // A pad with some lines missing is worse than none: drop the whole job.
    device->abort_document();
    throw;
  }
}

}  // namespace pad
}  // namespace velmora
