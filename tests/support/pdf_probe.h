#pragma once
// Reading a PDF back the way a reader sees it, through poppler's tools:
// words with their boxes (pdftotext -bbox), fonts (pdffonts), pages as grey
// pixels (pdftoppm), and what the parser complained about.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/command.h"

namespace velmora::testing::pdf_probe {

// A word as pdftotext sees it. Boxes are in points from the page's top-left
// corner, y growing downward.
struct Word {
  int page = 0;  // from 1
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  std::string text;
  double x_mid() const { return (x_min + x_max) / 2; }
  double y_mid() const { return (y_min + y_max) / 2; }
};

inline std::string unescape(std::string s) {
  static const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"},   {"&gt;", ">"},  {"&quot;", "\""},
                                                                 {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    std::string::size_type at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
      s.replace(at, std::string(from).size(), to);
      at += std::string(to).size();
    }
  }
  return s;
}

struct Text {
  int pages = 0;
  double page_width = 0, page_height = 0;
  std::vector<Word> words;

  std::vector<Word> on_page(int page) const {
    std::vector<Word> r;
    for (const Word& w : words)
      if (w.page == page) r.push_back(w);
    return r;
  }
  std::vector<Word> find(const std::string& text, int page = 0) const {
    std::vector<Word> r;
    for (const Word& w : words)
      if (w.text == text && (page == 0 || w.page == page)) r.push_back(w);
    return r;
  }
  // The words of one line: those whose vertical middle lies within the
  // given word's box, left to right.
  std::vector<Word> line_of(const Word& anchor) const {
    std::vector<Word> r;
    for (const Word& w : words)
      if (w.page == anchor.page && w.y_mid() > anchor.y_min && w.y_mid() < anchor.y_max) r.push_back(w);
    std::sort(r.begin(), r.end(), [](const Word& a, const Word& b) { return a.x_min < b.x_min; });
    return r;
  }
  std::string line_text(const Word& anchor) const {
    std::string s;
    for (const Word& w : line_of(anchor)) s += (s.empty() ? "" : " ") + w.text;
    return s;
  }
  std::string all() const {
    std::string s;
    for (const Word& w : words) s += w.text + " ";
    return s;
  }
};

inline Text read_text(const std::string& pdf) {
  std::string xml = run("pdftotext -bbox " + quoted(pdf) + " - 2>/dev/null");
  Text t;
  static const std::regex page_re(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
  static const std::regex word_re(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::istringstream in(xml);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, page_re)) {
      ++t.pages;
      t.page_width = std::stod(m[1]);
      t.page_height = std::stod(m[2]);
    } else if (std::regex_search(line, m, word_re)) {
      t.words.push_back(
          Word{t.pages, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), unescape(m[5])});
    }
  }
  return t;
}

// The baseline of a word in points from the page's top edge, for the
// standard fonts (poppler's box runs from 0.718 em above the baseline, their
// ascent, to 0.207 em below it).
inline double baseline_of(const Word& w) {
  double size = (w.y_max - w.y_min) / (0.718 + 0.207);
  return w.y_max - 0.207 * size;
}
inline double size_of(const Word& w) { return (w.y_max - w.y_min) / (0.718 + 0.207); }

struct Font {
  std::string name, type;
  bool embedded = false;
};

inline std::vector<Font> read_fonts(const std::string& pdf) {
  std::string out = run("pdffonts " + quoted(pdf) + " 2>/dev/null");
  std::vector<Font> fonts;
  std::istringstream in(out);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (++n <= 2) continue;  // the heading and its rule
    std::istringstream f(line);
    std::vector<std::string> cols;
    std::string c;
    while (f >> c) cols.push_back(c);
    if (cols.size() < 7) continue;
    // name type... encoding emb sub uni object ID: "emb" is the fifth from the end.
    Font font;
    font.name = cols[0];
    font.type = cols[1];
    font.embedded = cols[cols.size() - 5] == "yes";
    fonts.push_back(font);
  }
  return fonts;
}

// What poppler's parser reports as errors (warnings are left out).
inline std::string syntax_errors(const std::string& pdf) {
  std::string out = run("pdftotext " + quoted(pdf) + " /dev/null 2>&1 || true");
  std::string errors;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (line.find("Error") != std::string::npos) errors += line + "\n";
  return errors;
}

// One page as grey pixels (0 black .. 255 white) at `dpi`.
struct Pixels {
  int width = 0, height = 0;
  double scale = 1;  // pixels per point
  std::vector<unsigned char> data;
  int at(int x, int y) const { return data[static_cast<std::size_t>(y) * width + x]; }
  // Grey at a point given in points from the top-left corner.
  int at_pt(double x, double y) const {
    int px = std::clamp(static_cast<int>(x * scale), 0, width - 1);
    int py = std::clamp(static_cast<int>(y * scale), 0, height - 1);
    return at(px, py);
  }
  // The darkest pixel in a square of `r` pixels around a point in points.
  int darkest_near(double x, double y, int r = 2) const {
    int best = 255;
    int cx = static_cast<int>(x * scale), cy = static_cast<int>(y * scale);
    for (int yy = std::max(0, cy - r); yy <= std::min(height - 1, cy + r); ++yy)
      for (int xx = std::max(0, cx - r); xx <= std::min(width - 1, cx + r); ++xx) best = std::min(best, at(xx, yy));
    return best;
  }
};

inline Pixels render(const std::string& pdf, int page, const std::string& out_prefix, int dpi = 144) {
  run("pdftoppm -gray -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " + std::to_string(page) +
      " -singlefile " + quoted(pdf) + " " + quoted(out_prefix) + " 2>/dev/null");
  std::ifstream in(out_prefix + ".pgm", std::ios::binary);
  if (!in) throw std::runtime_error("no image from pdftoppm");
  std::string magic;
  int maxval = 0;
  Pixels p;
  in >> magic >> p.width >> p.height >> maxval;
  in.get();
  if (magic != "P5" || maxval != 255) throw std::runtime_error("unexpected image format");
  p.data.resize(static_cast<std::size_t>(p.width) * p.height);
  in.read(reinterpret_cast<char*>(p.data.data()), static_cast<std::streamsize>(p.data.size()));
  p.scale = dpi / 72.0;
  return p;
}

}  // namespace velmora::testing::pdf_probe
