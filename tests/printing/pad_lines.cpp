// Prints lines at millimetre positions on the default printer through the
// platform's print device, the way pad printing does. Cross-built for Windows
// with the GDI device alone, so that a test can run it under wine and compare
// what GDI puts on paper with what the CUPS device does.
//
//   pad_lines FONT-HEIGHT FILE [FACE]
//   pad_lines --calibration CONFIG
//
// FILE holds one line to print per text line, UTF-8: x and y in millimetres
// and the text, separated by tabs. Exits 0 when the job was handed to the
// spooler; otherwise prints the failure on standard error and exits 1. FACE
// is the font's face name, the pad prints' own when not given. With
// --calibration, prints the calibration page of the layout in the
// configuration file CONFIG instead.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "config/hospital_config.h"
#include "printouts/pad/pad.h"
#include "printouts/pad/print_device.h"
#include "printouts/pad/print_job.h"

namespace {

struct Line {
  double x_mm, y_mm;
  std::string text;
};

bool read_lines(const char* path, std::vector<Line>& lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string row;
  while (std::getline(in, row)) {
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (row.empty()) continue;
    auto tab1 = row.find('\t');
    auto tab2 = tab1 == std::string::npos ? tab1 : row.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) return false;
    lines.push_back({std::strtod(row.substr(0, tab1).c_str(), nullptr),
                     std::strtod(row.substr(tab1 + 1, tab2 - tab1 - 1).c_str(), nullptr), row.substr(tab2 + 1)});
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--calibration") {
    try {
      velmora::HospitalConfig config;
      config.replace(velmora::read_config_as_is(argv[2]));
      auto printers = velmora::pad::make_platform_print_system();
      velmora::print_calibration(config, *printers);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pad_lines: %s\n", e.what());
      return 1;
    }
    return 0;
  }
  std::vector<Line> lines;
  if ((argc != 3 && argc != 4) || !read_lines(argv[2], lines)) {
    std::fprintf(stderr, "usage: pad_lines FONT-HEIGHT FILE [FACE] (lines of X-MM<tab>Y-MM<tab>TEXT)\n");
    return 2;
  }
  try {
    auto printers = velmora::pad::make_platform_print_system();
    velmora::pad::print_page(
        *printers, std::atoi(argv[1]),
        [&](velmora::pad::Page& page) {
          for (const auto& line : lines) page.text_at_mm(line.x_mm, line.y_mm, line.text);
        },
        velmora::pad::kDocumentName, argc == 4 ? argv[3] : velmora::pad::kFontFace);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pad_lines: %s\n", e.what());
    return 1;
  }
  return 0;
}
