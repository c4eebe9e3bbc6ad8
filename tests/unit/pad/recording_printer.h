#pragma once
// A print system whose one printer records every call made on it, as one line
// of text each, and fails at a chosen step on request.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "printouts/pad/print_device.h"

namespace velmora::pad::testing {

struct Recording {
  std::vector<std::string> calls;
  // A step that fails ("start_page", "text_out", ...), and on which of its
  // calls (1 = the first).
  std::string failing_step;
  int failing_call = 1;
  std::string default_name = "Pad printer";
  int x_dpi = 600, y_dpi = 300;
  // Run at each call of default_printer, before it answers.
  std::function<void()> on_default_printer;

  // Records `line`; a failing step is recorded with " FAILED" after it.
  void step(const std::string& name, const std::string& line) {
    if (name == failing_step && --failing_call == 0) {
      calls.push_back(line + " FAILED");
      throw Error(name + " failed on the device");
    }
    calls.push_back(line);
  }
};

class RecordingFont final : public PrintFont {
 public:
  explicit RecordingFont(Recording& r) : r_(r) {}
  ~RecordingFont() override { r_.calls.push_back("release font"); }

 private:
  Recording& r_;
};

class RecordingDevice final : public PrintDevice {
 public:
  explicit RecordingDevice(Recording& r) : r_(r) {}
  ~RecordingDevice() override { r_.calls.push_back("release device"); }
  int horizontal_resolution() override {
    r_.step("horizontal_resolution", "horizontal_resolution");
    return r_.x_dpi;
  }
  int vertical_resolution() override {
    r_.step("vertical_resolution", "vertical_resolution");
    return r_.y_dpi;
  }
  void start_document(const std::string& name) override { r_.step("start_document", "start_document " + name); }
  void start_page() override { r_.step("start_page", "start_page"); }
  std::unique_ptr<PrintFont> create_font(const std::string& face, int height, int weight) override {
    r_.step("create_font", "create_font " + face + " " + std::to_string(height) + " " + std::to_string(weight));
    return std::make_unique<RecordingFont>(r_);
  }
  void select_font(PrintFont&) override { r_.step("select_font", "select_font"); }
  void text_out(int x, int y, const std::string& text) override {
    r_.step("text_out", "text_out " + std::to_string(x) + " " + std::to_string(y) + " " + text);
  }
  void line(int x1, int y1, int x2, int y2) override {
    r_.step("line", "line " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " +
                        std::to_string(y2));
  }
  void end_page() override { r_.step("end_page", "end_page"); }
  void end_document() override { r_.step("end_document", "end_document"); }
  void abort_document() noexcept override { r_.calls.push_back("abort_document"); }

 private:
  Recording& r_;
};

class RecordingPrintSystem final : public PrintSystem {
 public:
  Recording rec;

  std::string default_printer() override {
    if (rec.on_default_printer) rec.on_default_printer();
    rec.calls.push_back("default_printer");
    if (rec.failing_step == "default_printer") throw Error("no default printer is set");
    return rec.default_name;
  }
  std::unique_ptr<PrintDevice> open_printer(const std::string& name) override {
    rec.calls.push_back("open_printer " + name);
    if (rec.failing_step == "open_printer") throw Error("cannot open the printer " + name);
    return std::make_unique<RecordingDevice>(rec);
  }

  // The text_out calls, in their order.
  std::vector<std::string> drawn() const { return calls_of("text_out "); }
  // The line calls, in their order.
  std::vector<std::string> lines() const { return calls_of("line "); }

 private:
  std::vector<std::string> calls_of(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : rec.calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
};

}  // namespace velmora::pad::testing
