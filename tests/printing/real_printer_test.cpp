// Pad printing on a real CUPS queue of the test's own (cups-pdf, set up by
// tests/support/cups/pdf-printer.sh): the job that reaches the spooler, and
// where each line lands on the paper, read back with pdftotext -bbox. The
// queue's PPD gives the paper printable margins, so that the origin at the
// printable area's corner shows.
#include <cups/cups.h>
#include <unistd.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/api.h"
#include "common/errors.h"
#include "common/utf8.h"
#include "printouts/pad/pad.h"
#include "printouts/pad/print_device.h"
#include "support/names_in_every_script.h"
#include "support/pdf_glyphs.h"
#include "support/pdf_probe.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The queues: A4 with the printable area 5 mm (14.17 pt) in from the left
// edge and 10 mm (28.35 pt) down from the top edge, at 600 dpi for pad
// printing and at 300 dpi where the GDI device is compared (wine's GDI gives
// the PPD's own resolution, not the queue's default).
constexpr double kPaperWidth = 595, kPaperHeight = 842;
constexpr double kLeftMargin = 14.17, kTopMargin = 842 - 813.65;

// Liberation Sans (what "Arial" is here): Windows ascent and descent per em.
constexpr double kWinAscent = 1854.0 / 2048, kWinDescent = 434.0 / 2048;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Runs a shell command; its exit status and standard output.
std::pair<int, std::string> run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {-1, out};
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Job {
  int id;
  std::string title;
  ipp_jstate_t state;
};

std::vector<Job> jobs_on(const std::string& printer) {
  cups_job_t* list = nullptr;
  int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, printer.empty() ? nullptr : printer.c_str(), 0, CUPS_WHICHJOBS_ALL);
  std::vector<Job> jobs;
  for (int i = 0; i < n; ++i) jobs.push_back({list[i].id, list[i].title ? list[i].title : "", list[i].state});
  cupsFreeJobs(n, list);
  return jobs;
}

// The document that a job was sent with, as the spooler keeps it: what the
// print device made, before the queue's filters turn it into what the
// printer is given (here cups-pdf's PDF, written anew by ghostscript, which
// keeps the look of shaped text but not the characters behind its glyphs).
std::string submitted_document(int job_id) {
  ipp_t* request = ippNewRequest(static_cast<ipp_op_t>(CUPS_GET_DOCUMENT));
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
               ("ipp://localhost/jobs/" + std::to_string(job_id)).c_str());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "document-number", 1);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  char path[1024];
  int fd = cupsTempFd(path, sizeof path);
  EXPECT_GE(fd, 0);
  ippDelete(cupsDoIORequest(CUPS_HTTP_DEFAULT, request, "/", -1, fd));
  EXPECT_LE(cupsLastError(), IPP_STATUS_OK_CONFLICTING)
      << "no document for job " << job_id << ": " << cupsLastErrorString();
  close(fd);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path);
  return bytes;
}

// A line of text on a page: its words joined by single blanks, where its first
// word starts, and the top and height of its cell as GDI means them.
struct TextLine {
  std::string text;
  double left, top, cell_height;  // points from the paper's top-left corner
};

struct PrintedPage {
  double width, height;
  std::vector<TextLine> lines;
};

std::string unescape(std::string s) {
  static const std::vector<std::pair<std::string, std::string>> refs = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : refs)
    for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
  return s;
}

// The pages of a PDF that cups-pdf wrote. pdftotext places a word's box from
// its font's stated ascent and descent; with those (one font per document
// here) the box gives the baseline and the em, and from them the cell.
std::vector<PrintedPage> read_pdf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::pair<double, double>> metrics;
  std::regex ascent_re(R"(/Ascent\s+(-?[0-9.]+)[\s\S]*?/Descent\s+(-?[0-9.]+))");
  for (std::sregex_iterator it(bytes.begin(), bytes.end(), ascent_re), end; it != end; ++it)
    metrics.insert({std::stod((*it)[1]), std::stod((*it)[2])});
  EXPECT_LE(metrics.size(), 1u) << path << " uses fonts of different metrics";
  double ascent = metrics.empty() ? 0.905 : metrics.begin()->first / 1000;
  double descent = metrics.empty() ? -0.212 : metrics.begin()->second / 1000;

  auto [status, xhtml] = run("pdftotext -bbox " + shell_quoted(path) + " -");
  EXPECT_EQ(status, 0) << "pdftotext failed on " << path;
  std::vector<PrintedPage> pages;
  std::regex page_re(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
  std::regex word_re(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::regex token_re(R"(<page [^>]*>|<word [^>]*>[^<]*</word>)");
  struct Word {
    double x_min, y_min, x_max, y_max;
    std::string text;
  };
  std::vector<std::vector<Word>> words;
  for (std::sregex_iterator it(xhtml.begin(), xhtml.end(), token_re), end; it != end; ++it) {
    std::string token = it->str();
    std::smatch m;
    if (std::regex_match(token, m, page_re)) {
      pages.push_back({std::stod(m[1]), std::stod(m[2]), {}});
      words.emplace_back();
    } else if (std::regex_match(token, m, word_re) && !words.empty()) {
      words.back().push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), unescape(m[5])});
    }
  }
  for (std::size_t p = 0; p < pages.size(); ++p) {
    // Words of one baseline share their box's top; on it, a gap wider than
    // two ems starts another line.
    std::map<long, std::vector<Word>> by_top;
    for (const auto& w : words[p]) by_top[std::lround(w.y_min * 100)].push_back(w);
    for (auto& [top, row] : by_top) {
      std::sort(row.begin(), row.end(), [](const Word& a, const Word& b) { return a.x_min < b.x_min; });
      const double em = (row.front().y_max - row.front().y_min) / (ascent - descent);
      const double baseline = row.front().y_min + ascent * em;
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i == 0 || row[i].x_min - row[i - 1].x_max > 2 * em) {
          pages[p].lines.push_back(
              {row[i].text, row[i].x_min, baseline - kWinAscent * em, (kWinAscent + kWinDescent) * em});
        } else {
          pages[p].lines.back().text += " " + row[i].text;
        }
      }
    }
  }
  return pages;
}

// Blanks inside a text collapse in pdftotext's words.
std::string single_blanks(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

struct ExpectedLine {
  double x_mm, y_mm;
  std::string text;
};

void expect_lines_at(const PrintedPage& page, const std::vector<ExpectedLine>& expected, int font_size, int dpi) {
  const double pixel = 72.0 / dpi;  // in points
  EXPECT_NEAR(page.width, kPaperWidth, 1);
  EXPECT_NEAR(page.height, kPaperHeight, 1);
  ASSERT_EQ(page.lines.size(), expected.size());
  for (const auto& e : expected) {
    SCOPED_TRACE(e.text);
    const TextLine* found = nullptr;
    for (const auto& l : page.lines)
      if (l.text == single_blanks(e.text)) found = &l;
    ASSERT_TRUE(found) << "not on the page";
    // The printable area's corner lies a whole number of pixels in.
    double left = (std::round(kLeftMargin / pixel) + mm_to_pixels(e.x_mm, dpi)) * pixel;
    double top = (std::round(kTopMargin / pixel) + mm_to_pixels(e.y_mm, dpi)) * pixel;
    EXPECT_NEAR(found->left, left, pixel);
    EXPECT_NEAR(found->top, top, pixel);
    EXPECT_NEAR(found->cell_height, font_size * pixel, pixel);
  }
}

// The bytes of each text-showing operator (Tj, or TJ with its strings
// joined) in the content streams of a PDF whose fonts are simple ones: one
// code a glyph, as ghostscript writes the fonts it was given.
std::vector<std::string> shown_codes(const std::string& pdf) {
  std::vector<std::string> out;
  for (const std::string& s : testing::pdf_glyphs::streams(pdf)) {
    if (s.find("Tf") == std::string::npos) continue;
    std::string shown;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '(') {
        int depth = 1;
        for (++i; i < s.size() && depth > 0; ++i) {
          char c = s[i];
          if (c == '\\') {
            char e = s[++i];
            static const std::string escapes = "nrtbf", values = "\n\r\t\b\f";
            if (auto k = escapes.find(e); k != std::string::npos) {
              shown += values[k];
            } else if (e >= '0' && e <= '7') {
              int code = 0;
              for (int n = 0; n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++n, ++i)
                code = code * 8 + s[i] - '0';
              --i;
              shown += static_cast<char>(code);
            } else if (e != '\n') {
              shown += e;
            }
          } else if (c == '(') {
            ++depth;
            shown += c;
          } else if (c == ')') {
            if (--depth > 0) shown += c;
          } else {
            shown += c;
          }
        }
        --i;
      } else if (s.compare(i, 2, "Tj") == 0 || s.compare(i, 2, "TJ") == 0) {
        out.push_back(shown);
        shown.clear();
      }
    }
  }
  return out;
}

// Programs under wine, in a wine prefix of its own made afresh. Wine's
// output goes to a log; its server is stopped on every path.
class Wine {
 public:
  Wine(std::string wine, std::string prefix, std::string log)
      : wine_(std::move(wine)), prefix_(std::move(prefix)), log_(std::move(log)) {}
  ~Wine() { run(shell_quoted((fs::path(wine_).parent_path() / "wineserver").string()) + " -k >/dev/null 2>&1"); }
  bool boot() {
    fs::remove_all(prefix_);
    return run(shell_quoted(wine_) + " wineboot -i >" + shell_quoted(log_) + " 2>&1").first == 0;
  }
  // The prefix's Windows Fonts folder, where an installed font goes.
  fs::path fonts() const { return fs::path(prefix_) / "drive_c" / "windows" / "Fonts"; }
  // Runs pad_lines on the lines of `lines_file`, in the face `face` when given.
  bool pad_lines(const std::string& exe, int font_size, const std::string& lines_file, const std::string& face = "") {
    std::string command = shell_quoted(wine_) + " " + shell_quoted(exe) + " " + std::to_string(font_size) + " " +
                          shell_quoted("Z:" + lines_file);
    if (!face.empty()) command += " " + shell_quoted(face);
    return run(command + " >>" + shell_quoted(log_) + " 2>&1").first == 0;
  }
  // Runs pad_lines --calibration on the configuration file `config`.
  bool calibration(const std::string& exe, const std::string& config) {
    return run(shell_quoted(wine_) + " " + shell_quoted(exe) + " --calibration " + shell_quoted("Z:" + config) +
               " >>" + shell_quoted(log_) + " 2>&1")
               .first == 0;
  }
  std::string log_text() const { return testing::read_file(log_); }

 private:
  std::string wine_, prefix_, log_;
};

class RealPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = env("VELMORA_TEST_PRINTER");
    pdf_dir_ = env("VELMORA_TEST_PDF_DIR");
    if (printer_.empty() || pdf_dir_.empty())
      GTEST_SKIP() << "needs a test printer: run through tests/support/cups/pdf-printer.sh run";
    for (const auto& entry : fs::directory_iterator(pdf_dir_)) fs::remove_all(entry.path());
  }

  // The ids of the jobs on the test's printer so far.
  std::set<int> job_ids() {
    std::set<int> ids;
    for (const auto& j : jobs_on(printer_)) ids.insert(j.id);
    return ids;
  }

  // Waits until the one job that is not among `before` is done, and answers
  // its PDF.
  std::string finished_job_pdf(const std::set<int>& before, Job& job) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<Job> added;
    for (;;) {
      added.clear();
      for (const auto& j : jobs_on(printer_))
        if (!before.count(j.id)) added.push_back(j);
      bool done = added.size() == 1 && added[0].state >= IPP_JSTATE_CANCELED;
      if (done || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(added.size(), 1u) << "new jobs on " << printer_;
    if (added.empty()) return "";
    job = added[0];
    EXPECT_EQ(job.state, IPP_JSTATE_COMPLETED);
    // cups-pdf names the file after the job's title, blanks made "_".
    std::string title = job.title;
    std::replace(title.begin(), title.end(), ' ', '_');
    std::string pdf = pdf_dir_ + "/" + title + "-job_" + std::to_string(job.id) + ".pdf";
    EXPECT_TRUE(fs::exists(pdf)) << pdf;
    return pdf;
  }

  std::string printer_, pdf_dir_;
};

TEST_F(RealPrinter, PadprintPrintsOneJobWithEachLineAtItsPosition) {
  HospitalConfig config;
  config.replace(Json::parse(R"({
    "layout": {
      "positions": {
        "p_name": [20, 30], "p_address": [20.5, 45.25], "p_age": [120, 30],
        "fathername": [20, 60], "drname": [120.7, 60], "date": [120, 250.5], "phid": [150, 12.3]
      },
      "font_size": 60
    },
    "hospital": {"phidcode": "PHID: "}
  })"));
  FixedClock clock({2025, 3, 7, 21, 5, 0});
  auto printers = pad::make_platform_print_system();
  ApiContext context;
  context.config = &config;
  context.clock = &clock;
  context.printers = printers.get();
  Api api(context);

  Json pinfo = {{"phid", 42},
                {"p_name", "José D'Souza"},
                {"p_address", "12 Hill Road, Pune 411001"},
                {"p_age", 30},
                {"gender", "M"},
                {"drname", "Dr. A & B <Mehta>"},
                {"date", "ignored"},
                {"p_mob_nu", "9876543210"}};
  std::set<int> before = job_ids();
  EXPECT_EQ(api.call("padprint", Json::array({pinfo})), Json(nullptr));

  Job job{};
  std::string pdf = finished_job_pdf(before, job);
  EXPECT_EQ(job.title, "Direct Print Job");
  auto pages = read_pdf(pdf);
  ASSERT_EQ(pages.size(), 1u);
  expect_lines_at(pages[0],
                  {{20, 30, "Patient Name : José D'Souza"},
                   {20.5, 45.25, "Address : 12 Hill Road, Pune 411001"},
                   {120, 30, "Age : 30 / M"},
                   {20, 60, "Father Name :"},
                   {120.7, 60, "Docter Name : Dr. A & B <Mehta>"},
                   {120, 250.5, "Date : 07-03-2025 09:05 PM"},
                   {150, 12.3, "PHID : 000042"}},
                  60, 600);
}

TEST_F(RealPrinter, WithNoDefaultPrinterPadprintRejectsAndNothingIsPrinted) {
  auto [status, out] =
      run(shell_quoted(env("VELMORA_PDF_PRINTER_SCRIPT")) + " undefault " + shell_quoted(printer_) + " 2>&1");
  ASSERT_EQ(status, 0) << out;
  std::size_t jobs_before = jobs_on("").size();

  HospitalConfig config;
  config.replace(default_config());
  FixedClock clock;
  auto printers = pad::make_platform_print_system();
  ApiContext context;
  context.config = &config;
  context.clock = &clock;
  context.printers = printers.get();
  try {
    Api(context).call("padprint", Json::array({{{"phid", 42}, {"p_name", "Asha"}}}));
    ADD_FAILURE() << "padprint printed with no default printer";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("padprint: no default printer is set"));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_THAT(jobs_on(printer_), IsEmpty());
  EXPECT_EQ(jobs_on("").size(), jobs_before);
  EXPECT_TRUE(fs::is_empty(pdf_dir_));
}

// Names in Indian and Arabic scripts: the document handed to the spooler
// holds the text that was printed, every glyph from a font that has it, and
// the queue's page shows each name after its label.
TEST_F(RealPrinter, PadprintInEveryScriptReadsBackAsPrinted) {
  struct Line {
    const char* key;
    double y_mm;
    const char* value;
    const char* label;
  };
  const std::vector<Line> lines = {
      {"p_name", 30, "आशा कुमारी", "Patient Name"},       // conjunct-free, with matras above and below
      {"fathername", 60, "श्रीमती क्षमा", "Father Name"},  // conjuncts
      {"p_address", 90, "முத்துலட்சுமி", "Address"},      // Tamil, with pulli and vowel signs
      {"drname", 120, "فاطمة الزهراء", "Docter Name"},     // Arabic: joined, right to left
  };
  HospitalConfig config;
  Json data = default_config(), pinfo = Json::object();
  data["layout"]["positions"] = Json::object();
  for (const auto& l : lines) {
    data["layout"]["positions"][l.key] = {20, l.y_mm};
    pinfo[l.key] = l.value;
  }
  data["layout"]["font_size"] = 60;
  config.replace(data);
  FixedClock clock;
  auto printers = pad::make_platform_print_system();
  ApiContext context;
  context.config = &config;
  context.clock = &clock;
  context.printers = printers.get();
  std::set<int> before = job_ids();
  EXPECT_EQ(Api(context).call("padprint", Json::array({pinfo})), Json(nullptr));
  Job job{};
  const std::string printed = finished_job_pdf(before, job);

  testing::TempDir work;
  const std::string sent = work / "sent.pdf";
  std::ofstream(sent, std::ios::binary) << submitted_document(job.id);
  std::vector<std::string> text;
  {
    std::istringstream in(testing::pdf_glyphs::plain_text(sent));
    for (std::string row; std::getline(in, row);)
      if (!row.empty()) text.push_back(row);
  }
  std::vector<std::string> expected;
  for (const auto& l : lines) expected.push_back(std::string(l.label) + " : " + l.value);
  EXPECT_THAT(text, ::testing::ElementsAreArray(expected));
  // Glyph 0 is .notdef in every embedded subset; a character no font has
  // would show as Pango's box with its code, which the text above excludes.
  const auto runs = testing::pdf_glyphs::runs(testing::read_file(sent));
  EXPECT_FALSE(runs.empty());
  for (const auto& run : runs) EXPECT_THAT(run.gids, ::testing::Not(::testing::Contains(0u))) << run.font;
  std::set<std::string> faces;
  for (const auto& font : testing::pdf_glyphs::fonts(sent)) {
    EXPECT_TRUE(font.embedded && font.subset) << font.name;
    faces.insert(font.name.substr(font.name.find('+') + 1));
  }
  EXPECT_THAT(faces,
              ::testing::IsSupersetOf({"LiberationSans", "NotoSansDevanagari-Regular", "NotoSansTamil-Regular"}));

  // On the queue's page each name stands after its label's colon, on the
  // label's line.
  const auto page = testing::pdf_probe::read_text(printed);
  const auto pixels = testing::pdf_probe::render(printed, 1, work / "page", 144);
  std::vector<const testing::pdf_probe::Word*> colons;
  for (const auto& w : page.words)
    if (w.text == ":") colons.push_back(&w);
  ASSERT_EQ(colons.size(), lines.size());
  for (const auto* colon : colons) {
    SCOPED_TRACE(colon->y_min);
    bool ink = false;
    for (double x = colon->x_max + 2; x < colon->x_max + 80 && !ink; x += 0.5)
      for (double y = colon->y_min; y < colon->y_max && !ink; y += 0.5) ink = pixels.at_pt(x, y) < 128;
    EXPECT_TRUE(ink) << "nothing drawn after the label";
  }
}

// A pad with a name in each script a clinic writes: the page that reaches
// the spooler reads back as printed; each script's letters, whole clusters
// with their vowel signs, come from that script's one sans-serif Noto font,
// shaped as HarfBuzz shapes the name in it (no dotted circle, no glyph of
// another font inside a word); no serif face and no Grantha font stand
// beside the Latin face; and on the queue's page each name is drawn after
// its label.
TEST_F(RealPrinter, PadInEveryScriptDrawsEachScriptFromOneSansFont) {
  const auto& names = testing::names_in_every_script();
  std::vector<std::string> expected;
  auto printers = pad::make_platform_print_system();
  std::set<int> before = job_ids();
  pad::print_page(*printers, 60, [&](pad::Page& page) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      expected.push_back(std::string("Name : ") + names[i].text);
      page.text_at_mm(15, 15 + 20.0 * i, expected.back());
    }
  });
  Job job{};
  const std::string printed = finished_job_pdf(before, job);
  testing::TempDir work;
  // Beside the queue's page, to be looked at.
  const std::string sent = pdf_dir_ + "/sent.pdf";
  std::ofstream(sent, std::ios::binary) << submitted_document(job.id);

  // The characters in the order typed. Blanks and line breaks are left out:
  // poppler puts the Odia vowel signs that the font draws back over their
  // consonant on lines of their own, in order.
  auto without_blanks = [](const std::string& s) {
    std::string out;
    for (char c : s)
      if (c != ' ' && c != '\n') out += c;
    return out;
  };
  std::string typed;
  for (const auto& line : expected) typed += line;
  EXPECT_EQ(without_blanks(testing::pdf_glyphs::plain_text(sent)), without_blanks(typed));

  std::set<std::string> faces;
  for (const auto& font : testing::pdf_glyphs::fonts(sent)) {
    const std::string face = font.name.substr(font.name.find('+') + 1);
    EXPECT_THAT(face, ::testing::Not(HasSubstr("Serif")));
    EXPECT_THAT(face, ::testing::Not(HasSubstr("Grantha")));
    faces.insert(face);
  }
  const auto runs = testing::pdf_glyphs::runs(testing::read_file(sent));
  for (const auto& run : runs) EXPECT_THAT(run.gids, ::testing::Not(::testing::Contains(0u))) << run.font;
  for (const auto& name : names) {
    if (!*name.noto_face) continue;
    SCOPED_TRACE(name.script);
    const std::string face = std::string(name.noto_face) + "-Regular";
    EXPECT_TRUE(faces.count(face)) << "no " << face << " on the page";
    // The subset renumbers the glyphs, and blanks draw none: as many
    // glyphs as HarfBuzz gives the name in that font, blanks left out.
    std::size_t drawn = 0;
    for (const auto& run : runs)
      if (run.font.substr(run.font.find('+') + 1) == face) drawn += run.gids.size();
    const std::string file = "/usr/share/fonts/truetype/noto/" + face + ".ttf";
    const unsigned blank = testing::pdf_glyphs::harfbuzz(file, " ").at(0);
    std::size_t shaped = 0;
    for (unsigned gid : testing::pdf_glyphs::harfbuzz(file, name.text)) shaped += gid != blank;
    EXPECT_EQ(drawn, shaped);
  }
  EXPECT_TRUE(faces.count("Symbola")) << "pictographs are not drawn as outlines";

  // The queue's page keeps its text as text: nothing on it asked for the
  // page to be turned into a picture (a colour emoji's bitmap would).
  EXPECT_FALSE(testing::pdf_glyphs::fonts(printed).empty()) << "the page reached the printer as a picture";

  const auto page = testing::pdf_probe::read_text(printed);
  const auto pixels = testing::pdf_probe::render(printed, 1, work / "page", 144);
  std::vector<const testing::pdf_probe::Word*> colons;
  for (const auto& w : page.words)
    if (w.text == ":") colons.push_back(&w);
  ASSERT_EQ(colons.size(), names.size());
  for (std::size_t i = 0; i < colons.size(); ++i) {
    SCOPED_TRACE(names[i].script);
    int ink = 0;
    for (double x = colons[i]->x_max + 2; x < colons[i]->x_max + 60; x += 0.5)
      for (double y = colons[i]->y_min; y < colons[i]->y_max; y += 0.5) ink += pixels.at_pt(x, y) < 128;
    EXPECT_GT(ink, 20) << "nothing drawn after the label";
  }
}

// A layout for the calibration page, and what its page must show.
struct CalibrationEntry {
  const char* key;
  double x_mm, y_mm;
  const char* label;
};
const std::vector<CalibrationEntry> kCalibrationEntries = {
    {"p_name", 20, 30, "Patient Name"}, {"date", 120, 250.5, "Date"}, {"phid", 150, 12.3, "PHID"},
    {"p_type", 60.7, 100, "p_type"}};
constexpr double kCalibrationOffsetX = 3.5, kCalibrationOffsetY = -2.25;

Json calibration_config() {
  Json data = default_config();
  data["layout"]["positions"] = Json::object();
  for (const auto& e : kCalibrationEntries) data["layout"]["positions"][e.key] = {e.x_mm, e.y_mm};
  data["layout"]["offset"] = {kCalibrationOffsetX, kCalibrationOffsetY};
  data["layout"]["font_size"] = 24;  // the numbers stay words of their own for the reader below
  return data;
}

// The calibration page of calibration_config() printed at `dpi`, rendered at
// that resolution so that one device pixel is one rendered pixel: ruler
// ticks at each millimetre from the printable area's corner, numbers beside
// every tenth, and each label, with its cross, at its position plus the
// layout's offset.
void expect_calibration_page(const std::string& pdf, int dpi, const std::string& work) {
  // Device pixels of the printable area's corner, and of a length in mm.
  const double pixel = 72.0 / dpi;
  const int left = static_cast<int>(std::round(kLeftMargin / pixel));
  const int top = static_cast<int>(std::round(kTopMargin / pixel));
  auto px = [&](double mm) { return mm_to_pixels(mm, dpi); };

  // Texts: the rulers' numbers and the labels, each where the top-left
  // corner of its cell belongs.
  auto pages = read_pdf(pdf);
  ASSERT_EQ(pages.size(), 1u);
  auto expect_text_at = [&](const std::string& text, double x_mm, double y_mm) {
    SCOPED_TRACE(text + " at " + std::to_string(x_mm) + ", " + std::to_string(y_mm) + " mm");
    const double x = (left + px(x_mm)) * pixel, y = (top + px(y_mm)) * pixel;
    bool found = false;
    for (const auto& l : pages[0].lines)
      found = found || (l.text == text && std::abs(l.left - x) <= pixel && std::abs(l.top - y) <= pixel);
    EXPECT_TRUE(found) << "not there";
  };
  for (int mm = 10; mm <= 200; mm += 10) expect_text_at(std::to_string(mm), mm + 0.5, 5.5);
  for (int mm = 10; mm <= 280; mm += 10) expect_text_at(std::to_string(mm), 5.5, mm + 0.5);
  for (const auto& e : kCalibrationEntries)
    expect_text_at(e.label, e.x_mm + kCalibrationOffsetX, e.y_mm + kCalibrationOffsetY);
  EXPECT_EQ(pages[0].lines.size(), 20u + 28 + kCalibrationEntries.size());

  // Lines: each tick is the pixel column (or row) of its millimetre, with
  // blank paper between ticks; and each cross's arms reach out from its
  // label's corner.
  const auto image = testing::pdf_probe::render(pdf, 1, work + "/page", dpi);
  auto dark = [&](int x, int y) { return image.at(x, y) < 128; };
  for (int mm = 1; mm <= 200; ++mm) {
    SCOPED_TRACE("top ruler at " + std::to_string(mm) + " mm");
    const int x = left + px(mm);
    EXPECT_TRUE(dark(x, top + px(1.5))) << "no tick";
    EXPECT_FALSE(dark(x + px(0.5), top + px(1.5))) << "ink between ticks";
    if (mm <= 5) continue;  // where the other ruler's ticks cross
    EXPECT_EQ(dark(x, top + px(3)), mm % 5 == 0) << "tick length";
    EXPECT_EQ(dark(x, top + px(4.5)), mm % 10 == 0) << "tick length";
  }
  for (int mm = 1; mm <= 280; ++mm) {
    SCOPED_TRACE("left ruler at " + std::to_string(mm) + " mm");
    const int y = top + px(mm);
    EXPECT_TRUE(dark(left + px(1.5), y)) << "no tick";
    EXPECT_FALSE(dark(left + px(1.5), y + px(0.5))) << "ink between ticks";
    if (mm <= 5) continue;  // where the other ruler's ticks cross
    EXPECT_EQ(dark(left + px(3), y), mm % 5 == 0) << "tick length";
    EXPECT_EQ(dark(left + px(4.5), y), mm % 10 == 0) << "tick length";
  }
  for (const auto& e : kCalibrationEntries) {
    SCOPED_TRACE(e.label);
    const int x = left + px(e.x_mm + kCalibrationOffsetX), y = top + px(e.y_mm + kCalibrationOffsetY);
    EXPECT_TRUE(dark(x - px(1), y) && dark(x - px(1.9), y)) << "no arm to the left";
    EXPECT_TRUE(dark(x, y - px(1)) && dark(x, y - px(1.9))) << "no arm upward";
    EXPECT_TRUE(dark(x + px(1.9), y) && dark(x, y + px(1.9))) << "an arm hidden by the label";
    EXPECT_FALSE(dark(x - px(2.5), y) || dark(x, y - px(2.5))) << "arms too long";
  }
}

// The calibration page from a page's call, through the CUPS device.
TEST_F(RealPrinter, CalibrationPageShowsRulersAndTheLayoutMovedByItsOffset) {
  HospitalConfig config;
  config.replace(calibration_config());
  FixedClock clock;
  auto printers = pad::make_platform_print_system();
  ApiContext context;
  context.config = &config;
  context.clock = &clock;
  context.printers = printers.get();
  std::set<int> before = job_ids();
  EXPECT_EQ(Api(context).call("padprint_calibration", Json::array()), Json(nullptr));
  Job job{};
  const std::string pdf = finished_job_pdf(before, job);
  EXPECT_EQ(job.title, "Pad Calibration");
  testing::TempDir work;
  expect_calibration_page(pdf, 300, work.path());
}

// The same page through the GDI device under wine (wine's GDI gives the
// PPD's 300 dpi).
TEST_F(RealPrinter, GdiUnderWinePrintsTheCalibrationPageAsTheCupsDeviceDoes) {
  const std::string exe = env("VELMORA_PAD_LINES_EXE"), wine = env("VELMORA_WINE"), prefix = env("WINEPREFIX");
  if (exe.empty() || wine.empty() || prefix.empty() || !fs::exists(exe))
    GTEST_SKIP() << "no wine, or no Windows build of pad_lines at " << exe << " (scripts/test-windows makes it)";
  testing::TempDir work;
  testing::write_file(work / "config.json", calibration_config().dump());
  Wine wine_run(wine, prefix, work / "wine.log");
  ASSERT_TRUE(wine_run.boot()) << wine_run.log_text();
  std::set<int> before = job_ids();
  ASSERT_TRUE(wine_run.calibration(exe, work / "config.json")) << wine_run.log_text();
  Job job{};
  const std::string pdf = finished_job_pdf(before, job);
  EXPECT_EQ(job.title, "Pad Calibration");
  expect_calibration_page(pdf, 300, work.path());
}

// The same lines through the GDI device, cross-built for Windows and run
// under wine against the same queue, and through the CUPS device.
// GDI's heights on the CUPS device: a negative height is the characters'
// em, 0 the default cell; the lines stand where they stand at any height.
TEST_F(RealPrinter, NegativeAndZeroFontHeightsPrintWithGdisMeanings) {
  const std::vector<ExpectedLine> lines = {{20, 30, "Patient Name : Asha Rao"}, {120, 200, "Mobile No : 9876543210"}};
  const struct {
    int font_height;
    double cell;  // in pixels
  } cases[] = {{-60, (kWinAscent + kWinDescent) * 60}, {0, pad::kDefaultCellHeight}};
  auto printers = pad::make_platform_print_system();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font_height);
    std::set<int> before = job_ids();
    pad::print_page(*printers, c.font_height, [&](pad::Page& page) {
      for (const auto& l : lines) page.text_at_mm(l.x_mm, l.y_mm, l.text);
    });
    Job job{};
    auto pages = read_pdf(finished_job_pdf(before, job));
    ASSERT_EQ(pages.size(), 1u);
    expect_lines_at(pages[0], lines, static_cast<int>(std::lround(c.cell)), 300);
  }
}

TEST_F(RealPrinter, GdiUnderWinePutsTheLinesWhereTheCupsDeviceDoes) {
  const std::string exe = env("VELMORA_PAD_LINES_EXE"), wine = env("VELMORA_WINE"), prefix = env("WINEPREFIX");
  if (exe.empty() || wine.empty() || prefix.empty() || !fs::exists(exe))
    GTEST_SKIP() << "no wine, or no Windows build of pad_lines at " << exe << " (scripts/test-windows makes it)";
  const int font_size = 30;
  const std::vector<ExpectedLine> lines = {
      {0, 0, "Top left"},
      {20, 30, "Patient Name : Asha Rao"},
      {20.5, 45.25, "Address : 12 Hill Road, Pune"},
      {139.7, 100, "Mobile No : 9876543210"},
      {30, 200.3, "Patient Name : José Müller"},
  };
  testing::TempDir work;
  {
    std::ofstream file(work / "lines.txt", std::ios::binary);
    for (const auto& l : lines) file << l.x_mm << '\t' << l.y_mm << '\t' << l.text << '\n';
  }

  // The CUPS device.
  auto printers = pad::make_platform_print_system();
  std::set<int> before = job_ids();
  pad::print_page(*printers, font_size, [&](pad::Page& page) {
    for (const auto& l : lines) page.text_at_mm(l.x_mm, l.y_mm, l.text);
  });
  Job cups_job{};
  auto cups_pages = read_pdf(finished_job_pdf(before, cups_job));
  ASSERT_EQ(cups_pages.size(), 1u);
  expect_lines_at(cups_pages[0], lines, font_size, 300);
  before = job_ids();

  // The GDI device.
  Wine wine_run(wine, prefix, work / "wine.log");
  ASSERT_TRUE(wine_run.boot()) << wine_run.log_text();
  ASSERT_TRUE(wine_run.pad_lines(exe, font_size, work / "lines.txt")) << wine_run.log_text();
  Job gdi_job{};
  auto gdi_pages = read_pdf(finished_job_pdf(before, gdi_job));
  EXPECT_EQ(gdi_job.title, "Direct Print Job");
  ASSERT_EQ(gdi_pages.size(), 1u);
  expect_lines_at(gdi_pages[0], lines, font_size, 300);

  // And the two devices agree with each other line by line.
  ASSERT_EQ(gdi_pages[0].lines.size(), cups_pages[0].lines.size());
  for (std::size_t i = 0; i < gdi_pages[0].lines.size(); ++i) {
    const auto& g = gdi_pages[0].lines[i];
    const auto& c = cups_pages[0].lines[i];
    SCOPED_TRACE(g.text);
    EXPECT_EQ(g.text, c.text);
    EXPECT_NEAR(g.left, c.left, 72.0 / 300);
    EXPECT_NEAR(g.top, c.top, 72.0 / 300);
  }
}

// A Hindi line through the GDI device under wine, in a face that covers
// Devanagari installed in the prefix and chosen by name: the glyphs that
// reach the paper are those HarfBuzz shapes the line into (conjuncts and the
// vowel sign drawn before its consonant), fewer than its characters.
TEST_F(RealPrinter, GdiUnderWineShapesAHindiLine) {
  const std::string exe = env("VELMORA_PAD_LINES_EXE"), wine = env("VELMORA_WINE"), prefix = env("WINEPREFIX");
  if (exe.empty() || wine.empty() || prefix.empty() || !fs::exists(exe))
    GTEST_SKIP() << "no wine, or no Windows build of pad_lines at " << exe << " (scripts/test-windows makes it)";
  const std::string font_file = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";
  if (!fs::exists(font_file)) GTEST_SKIP() << "no " << font_file << " (package fonts-noto-core)";
  const std::vector<std::string> texts = {"श्रीमती क्षमा किरण", "आशा कुमारी"};
  testing::TempDir work;
  {
    std::ofstream file(work / "lines.txt", std::ios::binary);
    for (std::size_t i = 0; i < texts.size(); ++i) file << "20\t" << 30 + 20 * i << "\t" << texts[i] << "\n";
  }
  Wine wine_run(wine, prefix, work / "wine.log");
  ASSERT_TRUE(wine_run.boot()) << wine_run.log_text();
  fs::create_directories(wine_run.fonts());
  fs::copy_file(font_file, wine_run.fonts() / fs::path(font_file).filename());
  std::set<int> before = job_ids();
  ASSERT_TRUE(wine_run.pad_lines(exe, 60, work / "lines.txt", "Noto Sans Devanagari")) << wine_run.log_text();
  Job job{};
  const std::string pdf = finished_job_pdf(before, job);
  const std::vector<std::string> shown = shown_codes(testing::read_file(pdf));
  ASSERT_EQ(shown.size(), texts.size());

  // The codes of the page's font stand for glyphs one for one: the same
  // glyph each time HarfBuzz gives the same id, another for another id.
  std::map<unsigned, unsigned char> code_of;
  std::map<unsigned char, unsigned> glyph_of;
  std::size_t glyph_count = 0, char_count = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    const std::vector<unsigned> glyphs = testing::pdf_glyphs::harfbuzz(font_file, texts[i]);
    EXPECT_THAT(glyphs, ::testing::Not(::testing::Contains(0u)));
    glyph_count += glyphs.size();
    char_count += utf8_length(texts[i]);
    ASSERT_EQ(shown[i].size(), glyphs.size());
    for (std::size_t g = 0; g < glyphs.size(); ++g) {
      const auto code = static_cast<unsigned char>(shown[i][g]);
      const auto [c, new_glyph] = code_of.emplace(glyphs[g], code);
      const auto [h, new_code] = glyph_of.emplace(code, glyphs[g]);
      EXPECT_TRUE(c->second == code && h->second == glyphs[g]) << "glyph " << g << " differs";
    }
  }
  EXPECT_LT(glyph_count, char_count) << "nothing was shaped";
}

}  // namespace
}  // namespace velmora
