#pragma once
// One one-page print job on the default printer, driven through a print
// device in GDI's order, with the job aborted and everything released when a
// step fails. Needs nothing but the print device (it is also built alone for
// the Windows device's own test program).
#include <functional>
#include <string>

#include "printouts/pad/print_device.h"

namespace velmora {

// Millimetres to device pixels at `dpi` dots per inch: mm / 25.4 * dpi in
// double precision, in that order, truncated toward zero. Throws Error
// when the result lies outside the device's coordinate range.
int mm_to_pixels(double mm, int dpi);

namespace pad {

// The face, weight and document name of every pad print.
inline constexpr const char* kFontFace = "Arial";
inline constexpr int kFontWeight = 500;  // FW_MEDIUM
inline constexpr const char* kDocumentName = "Direct Print Job";
// The document name of the calibration page.
inline constexpr const char* kCalibrationDocumentName = "Pad Calibration";

// The page being drawn, in millimetres from the printable area's top-left
// corner.
class Page {
 public:
  Page(PrintDevice& device, int x_dpi, int y_dpi) : device_(device), x_dpi_(x_dpi), y_dpi_(y_dpi) {}
  // Draws `text` with the top-left corner of its cell at (x_mm, y_mm).
  void text_at_mm(double x_mm, double y_mm, const std::string& text);
  // Draws a line from (x1_mm, y1_mm) to (x2_mm, y2_mm).
  void line_mm(double x1_mm, double y1_mm, double x2_mm, double y2_mm);
  int horizontal_resolution() const { return x_dpi_; }
  int vertical_resolution() const { return y_dpi_; }

 private:
  PrintDevice& device_;
  int x_dpi_, y_dpi_;
};

// Prints one page on the default printer of `printers`: opens it, reads its
// resolutions, starts the document `document_name` and its page, makes and
// selects the font `face` of `font_height` pixels and weight kFontWeight,
// calls `draw`, then ends the page and the document. When no default printer
// is set or it cannot be opened, throws before any job starts. When a later
// step or `draw` throws, the job is aborted and the exception goes on. The
// font and the device are released on every path.
void print_page(PrintSystem& printers, int font_height, const std::function<void(Page&)>& draw,
                const char* document_name = kDocumentName, const std::string& face = kFontFace);

}  // namespace pad
}  // namespace velmora
