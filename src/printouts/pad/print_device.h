#pragma once
// The platform's printers, as pad printing needs them: the default printer and
// a device context on it, driven in GDI's order (resolutions, start document,
// start page, font, text and lines, end page, end document or abort, release).
//
// Coordinates are device pixels with the origin at the top-left corner of the
// printable area, x to the right and y downwards; a text is placed by the
// top-left corner of its cell. Every step that fails throws Error naming
// what failed.
#include <memory>
#include <string>

namespace velmora::pad {

// The cell height of a font asked for with the height 0, as GDI's font
// mapper gives it.
inline constexpr int kDefaultCellHeight = 16;

// A font made on one device. Destroying it deselects and deletes it; it must
// be destroyed before the device that made it.
class PrintFont {
 public:
  virtual ~PrintFont() = default;
};

// One device context on one printer, with the printer's default settings.
// Destroying it releases it; a document that was started and neither ended
// nor aborted is aborted first.
class PrintDevice {
 public:
  virtual ~PrintDevice() = default;

  // Dots per inch across (LOGPIXELSX) and down (LOGPIXELSY).
  virtual int horizontal_resolution() = 0;
  virtual int vertical_resolution() = 0;

  // Starts the print job `name` (StartDoc).
  virtual void start_document(const std::string& name) = 0;
  virtual void start_page() = 0;
  // A font of the face `face`, `height` device pixels high as CreateFont
  // takes it (positive: the cell height; negative: the em, the characters'
  // height; 0: the default, a cell of kDefaultCellHeight) and of the weight
  // `weight` (400 normal, 500 medium, 700 bold).
  virtual std::unique_ptr<PrintFont> create_font(const std::string& face, int height, int weight) = 0;
  // Makes `font`, made by this device, the one that text_out uses.
  virtual void select_font(PrintFont& font) = 0;
  // Draws the UTF-8 text `text` on one line with the top-left corner of its
  // cell at (x, y).
  virtual void text_out(int x, int y, const std::string& text) = 0;
  // Draws a straight line one pixel wide, in black, from (x1, y1) to (x2, y2)
  // (MoveToEx and LineTo with the default pen).
  virtual void line(int x1, int y1, int x2, int y2) = 0;
  virtual void end_page() = 0;
  // Hands the finished job to the spooler (EndDoc).
  virtual void end_document() = 0;
  // Drops the started job so that nothing of it is printed (AbortDoc). Never
  // throws.
  virtual void abort_document() noexcept = 0;
};

class PrintSystem {
 public:
  virtual ~PrintSystem() = default;
  // The default printer's name (GetDefaultPrinter). Throws Error when
  // there is none.
  virtual std::string default_printer() = 0;
  // A device context on the printer `name` with its default settings
  // (CreateDC). Throws Error when the printer cannot be opened.
  virtual std::unique_ptr<PrintDevice> open_printer(const std::string& name) = 0;
};

// GDI on Windows, CUPS on Linux.
std::unique_ptr<PrintSystem> make_platform_print_system();

}  // namespace velmora::pad
