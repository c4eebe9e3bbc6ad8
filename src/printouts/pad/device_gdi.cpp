// The print device on Windows: GDI on the default printer. Texts are UTF-8
// inside the program and UTF-16 for GDI.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winspool.h>

#include <memory>
#include <string>

#include "common/errors.h"
#include "printouts/pad/print_device.h"

namespace velmora::pad {
namespace {

// Converts in two passes: the first call only counts the UTF-16 units, the second fills a string
// of that size. The length is passed explicitly, so no terminator is counted: "é", two bytes,
// gives one unit. Empty text returns early because MultiByteToWideChar treats a length of 0 as an
// error.
std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  // Bytes that are not UTF-8 become U+FFFD.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

// What GetLastError says, as text ("error 1801" when Windows has no text).
std::string system_error_text(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER Windows allocates the text itself and stores its address in `text`, hence
  // the cast; it must be released with LocalFree once copied.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  // System messages end in a line break, which would split the sentence that fail() builds.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(code) : narrow(message);
}

// Reads the error code before system_error_text makes further Windows calls that could replace it.
// A code of 0 adds no reason to the message.
[[noreturn]] void fail(const std::string& what) {
  DWORD code = GetLastError();
  throw Error(what + (code ? ": " + system_error_text(code) : std::string()));
}

// Owns the font handle but only borrows the device context. The destructor may still select into
// that context, so a font must be destroyed before the GdiDevice that made it.
class GdiFont final : public PrintFont {
 public:
  GdiFont(HDC dc, HFONT font) : dc_(dc), font_(font) {}
  ~GdiFont() override {
    // A font still selected into its device context cannot be deleted.
    if (previous_) SelectObject(dc_, previous_);
    DeleteObject(font_);
  }
  void select() {
    HGDIOBJ previous = SelectObject(dc_, font_);
    if (!previous || previous == HGDI_ERROR) fail("cannot select the font");
    // Only the first replaced object is kept. Selecting the same font twice returns this very
    // font, and storing that would make the destructor put back the handle it is about to delete.
    if (!previous_) previous_ = previous;
  }

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ previous_ = nullptr;
};

class GdiDevice final : public PrintDevice {
 public:
  GdiDevice(HDC dc, std::string printer) : dc_(dc), printer_(std::move(printer)) {}
  ~GdiDevice() override {
    // An open job has to be aborted while the device context still exists.
    abort_document();
    DeleteDC(dc_);
  }

  int horizontal_resolution() override { return caps(LOGPIXELSX, "horizontal"); }
  int vertical_resolution() override { return caps(LOGPIXELSY, "vertical"); }

  void start_document(const std::string& name) override {
    std::wstring wide_name = widen(name);
    DOCINFOW info{};
    info.cbSize = sizeof info;
    info.lpszDocName = wide_name.c_str();
    info.lpszOutput = nullptr;
    if (StartDocW(dc_, &info) <= 0) fail("cannot start the print job on " + printer_);
    // Set only once StartDocW has succeeded, so abort_document never aborts a job that was not
    // opened.
    started_ = true;
  }

  void start_page() override {
    if (StartPage(dc_) <= 0) fail("cannot start the page on " + printer_);
  }

  std::unique_ptr<PrintFont> create_font(const std::string& face, int height, int weight) override {
    std::wstring wide_face = widen(face);
    // A positive height is matched against the font's cell height, not its em; width 0 lets GDI
    // choose the width that suits it.
    HFONT font = CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, wide_face.c_str());
    if (!font) fail("cannot create the font " + face);
    return std::make_unique<GdiFont>(dc_, font);
  }

  void select_font(PrintFont& font) override { dynamic_cast<GdiFont&>(font).select(); }

  void text_out(int x, int y, const std::string& text) override {
    std::wstring wide = widen(text);
    // The count is in UTF-16 units, not in the bytes of `text`.
    if (!TextOutW(dc_, x, y, wide.c_str(), static_cast<int>(wide.size()))) fail("cannot draw text on " + printer_);
  }

  void line(int x1, int y1, int x2, int y2) override {
    // LineTo leaves out the end point: from (10, 5) to (20, 5) it draws x = 10 to 19.
    if (!MoveToEx(dc_, x1, y1, nullptr) || !LineTo(dc_, x2, y2)) fail("cannot draw a line on " + printer_);
  }

  void end_page() override {
    if (EndPage(dc_) <= 0) fail("cannot end the page on " + printer_);
  }

  void end_document() override {
    // On failure started_ stays true, so the destructor still aborts the job.
    if (EndDoc(dc_) <= 0) fail("cannot hand the print job to the spooler of " + printer_);
    started_ = false;
  }

  void abort_document() noexcept override {
    if (started_) AbortDoc(dc_);
    started_ = false;
  }

 private:
  int caps(int index, const char* which) {
    int dpi = GetDeviceCaps(dc_, index);
    if (dpi <= 0) throw Error(std::string("the printer ") + printer_ + " gives no " + which + " resolution");
    return dpi;
  }

  HDC dc_;
  std::string printer_;
  bool started_ = false;
};

class GdiPrintSystem final : public PrintSystem {
 public:
  std::string default_printer() override {
    DWORD size = 0;
    // Called without a buffer, this only reports the size needed, in characters with the
    // terminator.
    GetDefaultPrinterW(nullptr, &size);
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || size == 0) throw Error("no default printer is set");
    std::wstring name(size, L'\0');
    if (!GetDefaultPrinterW(name.data(), &size)) fail("cannot read the default printer");
    // Drops the terminator that the size included: a name of three letters comes back with size 4
    // and is cut to 3.
    name.resize(wcsnlen(name.c_str(), name.size()));
    if (name.empty()) throw Error("no default printer is set");
    return narrow(name);
  }

  std::unique_ptr<PrintDevice> open_printer(const std::string& name) override {
    // By name alone: no device mode, so the printer's own defaults apply.
    HDC dc = CreateDCW(nullptr, widen(name).c_str(), nullptr, nullptr);
    if (!dc) fail("cannot open the printer " + name);
    return std::make_unique<GdiDevice>(dc, name);
  }
};

}  // namespace

std::unique_ptr<PrintSystem> make_platform_print_system() { return std::make_unique<GdiPrintSystem>(); }

}  // namespace velmora::pad
