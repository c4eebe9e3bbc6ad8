/*
 * Tests the daily fee report from the outside: the shared fixture writes a PDF into a temporary
 * documents folder under a fixed date, and the tests then look at the folder listing, the words
 * read back with their positions, the fonts, the glyph runs and rendered pixels. Most table checks
 * go through one helper that rebuilds rows and cells from loose word boxes, using column edges
 * computed here apart from the report's own code. Two parameterised suites share the fixture, one
 * for accepted rows and their totals, one for refused input and its exact message. The last tests
 * cover a clock that passes midnight, blocked folders and reports written from several threads.
 */
#include "printouts/report/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>
#include <regex>
#include <thread>

#include "common/errors.h"
#include "common/native_path.h"
#include "support/patient_info.h"
#include "support/pdf_glyphs.h"
#include "support/command.h"
#include "support/pdf_probe.h"
#include "support/platform.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
namespace probe = testing::pdf_probe;
namespace glyphs = testing::pdf_glyphs;
using glyphs::harfbuzz;
using testing::patient;

constexpr double kTol = 0.3;
constexpr double kWidth = 595.2756, kHeight = 841.8898;
// One inch is 72 points or 25.4 mm, so 1 mm is about 2.835 points and the 10 mm margins of the
// rules and the footer come to about 28.35 points.
constexpr double kMm = 72 / 25.4;
// The width between side margins of 10 points each. The footer and the rules use 10 mm instead, so
// the two margins must not be mixed up.
constexpr double kUsable = kWidth - 20;
constexpr double kCentre = kWidth / 2;
constexpr double kFooterBaseline = kHeight - 10 * kMm;  // from the top edge

// Left edges of the fee table's columns and its right end: the table is
// centred between the side margins.
std::vector<double> fee_columns() {
  // The fractions add up to 0.95 of the usable width. The 0.05 left over is split between both
  // sides, so the first edge is 10 + 575.2756 * 0.025 = 24.38 and the last is 570.89, the same
  // distance from the right edge of the page. If a fraction changes, the 0.05 in the next line has
  // to change with it.
  const double fractions[] = {0.05, 0.18, 0.07, 0.10, 0.20, 0.15, 0.10, 0.10};
  std::vector<double> x{10 + kUsable * 0.05 / 2};
  // Eight widths give nine edges, so column c always lies between x[c] and x[c + 1].
  for (double f : fractions) x.push_back(x.back() + f * kUsable);
  return x;
}

// A clock that answers one time for its first reading and another after.
class MidnightClock : public Clock {
 public:
  // The first reading stands for the moment the report is started, and each reading after it for
  // the time when pages are drawn.
  MidnightClock(LocalTime first, LocalTime later) : first_(first), later_(later) {}
  LocalTime now() const override { return readings_++ == 0 ? first_ : later_; }

 private:
  LocalTime first_, later_;
  // The counter is mutable because now() is const, and atomic so that exactly one reading gets the
  // first time even if several threads ask.
  mutable std::atomic<int> readings_{0};
};

// Names carry their serial number, Patient1 to Patient n, so a row lost, doubled or moved at a
// page break shows up. Each fee is 100, which makes the expected total n * 100.
Json many_patients(int n) {
  Json data = Json::array();
  for (int i = 1; i <= n; ++i) data.push_back(patient("Patient" + std::to_string(i), 100));
  return data;
}

// The fee table as read back: one row per line of cells, the header and the
// totals row included, each cell's words joined (words of one line with a
// blank, lines of a wrapped cell with nothing).
struct TableRow {
  // The page is kept with the row so that tests can tell where a page break fell; it counts from
  // 1.
  int page;
  std::vector<std::string> cells;
};

// Rebuilds the table from word boxes alone, one page at a time: find an anchor word for each row,
// derive the row edges from the anchors, drop every word into its row and column, then sort and
// join the words of each cell. It relies on the header being the first anchor of a page and on
// rows touching each other, since one missed anchor would shift every edge below it.
std::vector<TableRow> fee_table(const probe::Text& t) {
  const auto x = fee_columns();
  // A word belongs to the column that holds its middle, so text slightly wider than its cell is
  // still placed correctly.
  auto column_of = [&](const probe::Word& w) {
    for (int c = 0; c < 8; ++c)
      if (w.x_mid() > x[c] && w.x_mid() < x[c + 1]) return c;
    // Words beside the table or exactly on an edge have no column, and the callers must check for
    // this before using the value as an index.
    return -1;
  };
  std::vector<TableRow> rows;
  for (int p = 1; p <= t.pages; ++p) {
    auto words = t.on_page(p);
    // Rows are anchored on their serial number (or "SN", or the totals'
    // "Total"), which stands in the middle of the row.
    std::vector<probe::Word> anchors;
    double header_top = 0;
    for (const auto& w : words) {
      // The footer is skipped by its baseline, as its words stand below the table but within the
      // same horizontal range and could be taken for cells.
      if (std::abs(probe::baseline_of(w) - kFooterBaseline) < 1) continue;
      int c = column_of(w);
      // The totals row has an empty serial cell, so its anchor is the word in the seventh column.
      // Test data must therefore not use "Total" as a patient type, or that row would get two
      // anchors. The cast is needed because isdigit has undefined behaviour for negative char
      // values, which UTF-8 bytes can be.
      if ((c == 0 && (w.text == "SN" || std::isdigit(static_cast<unsigned char>(w.text[0])))) ||
          (c == 6 && w.text == "Total"))
        anchors.push_back(w);
      // Remembers where the table starts so that the hospital header, the title and the doctor
      // line above it are left out of the cells. It stays 0 on a page without a header row, and
      // then nothing is left out.
      if (w.text == "SN") header_top = w.y_min - 5;
    }
    // Words come in reading order of the page text, which need not be top to bottom, while the
    // edge calculation below needs the anchors in that order.
    std::sort(anchors.begin(), anchors.end(), [](const auto& a, const auto& b) { return a.y_mid() < b.y_mid(); });
    if (anchors.empty()) continue;
    // Every cell is centred in its row, so an anchor's middle is its row's
    // middle: from the header's top (a row of one line, 18 pt) each row's
    // bottom follows from its middle.
    std::vector<double> edges{anchors[0].y_mid() - 9};
    // A row's middle is halfway between its edges, so bottom = 2 * middle - top. With a header
    // from 100 to 118 and a next anchor at 133, the row ends at 2 * 133 - 118 = 148, which makes
    // it 30 points tall.
    for (const auto& a : anchors) edges.push_back(2 * a.y_mid() - edges.back());
    // Indexed by row, then column, then word; cells without words stay as empty lists and later
    // become empty strings, so every row has eight cells.
    std::vector<std::vector<std::vector<probe::Word>>> cells(anchors.size(), std::vector<std::vector<probe::Word>>(8));
    for (const auto& w : words) {
      int c = column_of(w);
      if (c < 0 || w.y_min < header_top || std::abs(probe::baseline_of(w) - kFooterBaseline) < 1) continue;
      // Each row includes its top edge and excludes its bottom one, so a word can fall into at
      // most one row.
      for (std::size_t a = 0; a < anchors.size(); ++a)
        if (w.y_mid() >= edges[a] && w.y_mid() < edges[a + 1]) cells[a][c].push_back(w);
    }
    for (auto& row : cells) {
      TableRow r{p, {}};
      for (auto& cell : row) {
        // Words of one line (their middles within 4 pt, whatever their font)
        // left to right, lines top to bottom.
        std::sort(cell.begin(), cell.end(), [](const auto& a, const auto& b) {
          return std::abs(a.y_mid() - b.y_mid()) > 4 ? a.y_mid() < b.y_mid() : a.x_min < b.x_min;
        });
        std::string text;
        for (std::size_t i = 0; i < cell.size(); ++i) {
          // Only words on the same line get a blank between them. A mobile number wrapped as "+91
          // 98450", "12345, +91", "98450 67890" therefore comes out as "+91 9845012345, +9198450
          // 67890", and expected values have to be written that way.
          if (i > 0 && std::abs(cell[i].y_mid() - cell[i - 1].y_mid()) < 4) text += ' ';
          text += cell[i].text;
        }
        r.cells.push_back(text);
      }
      rows.push_back(r);
    }
  }
  return rows;
}

// Serves both as the expected first row and as the way to recognise the header where it is
// repeated on later pages. The order is that of the edges from fee_columns().
const std::vector<std::string> kHeader = {"SN", "Name", "Age", "Gender", "Address", "Mobile", "Type", "Fee"};

// Gives each test its own documents folder, the default hospital details and a clock standing at 5
// March 2025, which is where "2025/March" and "05 Mar 2025" in the expected paths come from. A
// test that changes the configuration or the clock must do so before it calls generate().
class Report : public ::testing::Test {
 protected:
  Report() { config_.replace(default_config()); }
  void SetUp() override { VELMORA_NEEDS_POSIX_TOOLS(); }

  // The report for `data` and `drname`: answers the file written.
  std::string generate(const Json& data, const Json& drname = "Dr. Example One") {
    // The doctor is passed as Json rather than as a string so that the failure cases can hand in
    // numbers and null.
    return generate_pdf(config_, clock_, documents(), data, drname);
  }
  std::string documents() const { return dir_ / "Documents/Velmora"; }
  std::string month_folder() const { return testing::native_join(documents(), "2025/March"); }
  // Takes the doctor's name already reduced to its file name form, so the reduction itself is
  // spelled out in each test and not computed here.
  std::string report_file(const std::string& doctor = "Dr_Example_One") const {
    return testing::native_join(month_folder(), "05 Mar 2025_" + doctor + "_fee_details.pdf");
  }
  // Lists names in byte order, because the order of a directory iterator is unspecified. With the
  // error code a folder that does not exist gives an empty list instead of an exception, which the
  // tests of refused input depend on.
  std::vector<std::string> files_in(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(utf8_path(folder), ec)) names.push_back(path_utf8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }
  probe::Text read(const std::string& file) {
    // Every report read through here is also checked for PDF syntax errors. The check does not
    // stop the test, so the comparisons that follow still run and show more of what went wrong.
    EXPECT_EQ(probe::syntax_errors(file), "");
    return probe::read_text(file);
  }

  testing::TempDir dir_;
  HospitalConfig config_;
  FixedClock clock_{LocalTime{2025, 3, 5, 10, 30, 0}};
};

// Compares whole folder listings rather than looking for one file, so a temporary file or an extra
// folder left behind would fail the test too.
TEST_F(Report, WritesTheDaysFileUnderYearAndMonth) {
  EXPECT_EQ(generate(Json::array({patient("Asha", 300)})), report_file());
  EXPECT_EQ(files_in(documents()), std::vector<std::string>{"2025"});
  EXPECT_EQ(files_in(documents() + "/2025"), std::vector<std::string>{"March"});
  EXPECT_EQ(files_in(month_folder()), std::vector<std::string>{"05 Mar 2025_Dr_Example_One_fee_details.pdf"});
  EXPECT_EQ(testing::read_file(report_file()).rfind("%PDF-", 0), 0u);

  // Other months and days get their own folders and names.
  clock_.set(LocalTime{2026, 1, 9, 8, 0, 0});
  // An empty list of patients is valid input and still produces a file. The date also shows that
  // the day keeps its leading zero.
  generate(Json::array(), "Dr Ray");
  EXPECT_TRUE(fs::exists(documents() + "/2026/January/09 Jan 2026_Dr_Ray_fee_details.pdf"));
}

// Uses 100 patients because they fill three pages, which gives a first page with the hospital
// header, a middle page and a last page with the totals.
TEST_F(Report, PageGeometryHeaderFooterAndColumns) {
  generate(many_patients(100));
  const auto file = report_file();
  auto t = read(file);
  ASSERT_EQ(t.pages, 3);
  EXPECT_NEAR(t.page_width, kWidth, 0.01);
  EXPECT_NEAR(t.page_height, kHeight, 0.01);

  // The hospital header, on page 1 only.
  auto name = t.find("Demo", 1);
  ASSERT_EQ(name.size(), 3u);  // "Demo Hospital" and "1 Demo Street, Demo Town"
  const auto hospital = t.line_of(name[0]);
  ASSERT_EQ(t.line_text(name[0]), "Demo Hospital");
  EXPECT_NEAR((hospital.front().x_min + hospital.back().x_max) / 2, kCentre, kTol);
  EXPECT_NEAR(probe::baseline_of(hospital[0]), 25, kTol);
  EXPECT_NEAR(probe::size_of(hospital[0]), 14, 0.2);
  auto address_word = t.find("Street,", 1);
  ASSERT_EQ(address_word.size(), 1u);
  const auto address = t.line_of(address_word[0]);
  EXPECT_EQ(t.line_text(address_word[0]), "1 Demo Street, Demo Town 100001 Mob. No: +91 9000000000, +91 9000000000");
  EXPECT_NEAR((address.front().x_min + address.back().x_max) / 2, kCentre, kTol);
  EXPECT_NEAR(probe::baseline_of(address[0]), 40, kTol);
  EXPECT_NEAR(probe::size_of(address[0]), 9, 0.2);
  for (int p = 2; p <= 3; ++p) {
    EXPECT_TRUE(t.find("Hospital", p).empty());
    EXPECT_TRUE(t.find("Street,", p).empty());
  }

  // The title and the doctor-and-date table.
  auto title = t.find("Daily", 1);
  ASSERT_EQ(title.size(), 1u);
  EXPECT_EQ(t.line_text(title[0]), "Daily Fee Report");
  const auto title_line = t.line_of(title[0]);
  EXPECT_NEAR((title_line.front().x_min + title_line.back().x_max) / 2, kCentre, kTol);
  EXPECT_NEAR(probe::baseline_of(title[0]), 10 + 40 + 8.555, kTol);
  auto doctor = t.find("Doctor:", 1);
  ASSERT_EQ(doctor.size(), 2u);  // the table's and the footer's
  EXPECT_NEAR(doctor[0].x_min, 30 + 3, kTol);
  EXPECT_EQ(t.line_text(doctor[0]), "Doctor: Dr. Example One Date: 05 Mar 2025");
  const auto date_line = t.line_of(doctor[0]);
  // The table of the doctor and the date is inset by 30 points from both page edges: 30 + 2 *
  // (575.2756 / 2 - 20) = 565.28, and the page width less 30 is the same. The further 3 points are
  // cell padding, as on the left.
  EXPECT_NEAR(date_line.back().x_max, 30 + 2 * (kUsable / 2 - 20) - 3, kTol);

  // The footer on every page.
  for (int p = 1; p <= 3; ++p) {
    auto page_word = t.find("Page", p);
    ASSERT_EQ(page_word.size(), 1u) << p;
    const auto line = t.line_of(page_word[0]);
    EXPECT_EQ(t.line_text(page_word[0]), "Doctor: Dr. Example One 05 Mar 2025 Page " + std::to_string(p));
    EXPECT_NEAR(line.front().x_min, 10 * kMm, kTol);
    // The footer's line has nine words: the label and three words of the name at 0 to 3, the date
    // at 4 to 6, then "Page" and its number. The indices below fit only a doctor's name of three
    // words.
    EXPECT_NEAR(line.back().x_max, kWidth - 10 * kMm, kTol);
    // "05 Mar 2025" centred on the centre line.
    EXPECT_NEAR((line[4].x_min + line[6].x_max) / 2, kCentre, kTol);
    for (const auto& w : line) {
      EXPECT_NEAR(probe::baseline_of(w), kFooterBaseline, kTol) << w.text;
      EXPECT_NEAR(probe::size_of(w), 9, 0.2) << w.text;
    }
  }

  // Column edges: header words centred in their columns, names and
  // addresses at the left of theirs, grid lines on every edge.
  const auto x = fee_columns();
  for (int p = 1; p <= 3; ++p) {
    auto sn = t.find("SN", p);
    ASSERT_EQ(sn.size(), 1u);
    const auto header = t.line_of(sn[0]);
    ASSERT_EQ(header.size(), 8u);
    for (int c = 0; c < 8; ++c) {
      EXPECT_EQ(header[c].text, kHeader[c]);
      EXPECT_NEAR(header[c].x_mid(), (x[c] + x[c + 1]) / 2, kTol) << kHeader[c] << " page " << p;
    }
  }
  auto name_cell = t.find("Patient1");
  ASSERT_EQ(name_cell.size(), 1u);
  const auto first_row = t.line_of(name_cell[0]);
  // One word per column, so from here on the index of a word is also the index of its column.
  ASSERT_EQ(first_row.size(), 8u);
  EXPECT_NEAR(first_row[1].x_min, x[1] + 3, kTol);
  EXPECT_EQ(first_row[4].text, "Town");
  EXPECT_NEAR(first_row[4].x_min, x[4] + 3, kTol);

  auto px3 = probe::render(file, 3, dir_ / "page3");
  // The serial number 95 lies on the last page and gives the height of a row there. Sampling at
  // the middle of a row keeps clear of the horizontal grid lines, so a dark spot at a column edge
  // is the vertical line.
  auto row = t.find("95", 3);
  ASSERT_EQ(row.size(), 1u);
  for (double edge : x) EXPECT_LT(px3.darkest_near(edge, row[0].y_mid(), 1), 128) << edge;

  // The rules: under the hospital header on page 1, above the footer on
  // every page, from 10 mm to the width less 10 mm.
  auto px1 = probe::render(file, 1, dir_ / "page1");
  for (double xx : {10 * kMm + 1, kCentre, kWidth - 10 * kMm - 1}) EXPECT_LT(px1.darkest_near(xx, 50, 1), 128) << xx;
  // A point 2.5 outside either end must be light. Together with the dark points just 1 inside,
  // this fixes the ends of the rule and not only that there is one.
  EXPECT_GT(px1.darkest_near(10 * kMm - 2.5, 50, 1), 200);
  EXPECT_GT(px1.darkest_near(kWidth - 10 * kMm + 2.5, 50, 1), 200);
  const double rule = kHeight - 15 * kMm;
  for (double xx : {10 * kMm + 1, kCentre, kWidth - 10 * kMm - 1}) EXPECT_LT(px3.darkest_near(xx, rule, 1), 128) << xx;
  EXPECT_GT(px3.darkest_near(10 * kMm - 2.5, rule, 1), 200);
  EXPECT_GT(px3.darkest_near(kWidth - 10 * kMm + 2.5, rule, 1), 200);
  // Light just above the rule shows a thin line and not a filled band.
  EXPECT_GT(px3.darkest_near(kCentre, rule - 4, 1), 200);

  // Latin text needs only the two standard fonts, not embedded.
  auto fonts = probe::read_fonts(file);
  ASSERT_EQ(fonts.size(), 2u);
  std::map<std::string, bool> embedded;
  for (const auto& f : fonts) embedded[f.name] = f.embedded;
  EXPECT_EQ(embedded, (std::map<std::string, bool>{{"Helvetica", false}, {"Helvetica-Bold", false}}));
}

// Walks the rebuilt rows in order, so the serial numbers have to run on from 1 to 100 across page
// breaks, with a header at the start of each page and the totals only at the very end.
TEST_F(Report, LongDataFlowsOverPagesUnderTheRepeatedHeader) {
  generate(many_patients(100));
  auto t = read(report_file());
  auto rows = fee_table(t);
  ASSERT_EQ(t.pages, 3);
  int serial = 0;
  int headers = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    if (r.cells == kHeader) {
      ++headers;
      // A header is accepted only as the very first row or directly after a row of the previous
      // page, which rules out one repeated in the middle of a page.
      EXPECT_TRUE(i == 0 || rows[i - 1].page == r.page - 1) << "the header opens page " << r.page;
      continue;
    }
    if (r.cells[6] == "Total") {
      EXPECT_EQ(i, rows.size() - 1) << "the totals come once, at the end";
      EXPECT_EQ(r.page, 3);
      EXPECT_EQ(r.cells, (std::vector<std::string>{"", "", "", "", "Online Fee", "0", "Total", "10000"}));
      continue;
    }
    ++serial;
    EXPECT_EQ(r.cells[0], std::to_string(serial));
    EXPECT_EQ(r.cells[1], "Patient" + std::to_string(serial));
  }
  EXPECT_EQ(headers, 3);
  EXPECT_EQ(serial, 100);
}

// One accepted input with what the table must show for it. The rows leave out the header and the
// totals row, which the test adds around them.
struct RowsCase {
  const char* name;
  Json data;
  std::vector<std::vector<std::string>> rows;  // the patients' rows
  std::string online, total;
};

// GoogleTest calls this to describe the parameter when a test fails. It has to stay in the
// namespace of the type to be found.
void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }

class ReportRows : public Report, public ::testing::WithParamInterface<RowsCase> {};

// Compares the complete table in one step, so an additional row fails as surely as a wrong cell.
TEST_P(ReportRows, ShowsEachItemAndTheTotals) {
  const RowsCase& c = GetParam();
  EXPECT_EQ(generate(c.data), report_file());
  auto t = read(report_file());
  EXPECT_EQ(t.pages, 1);
  std::vector<std::vector<std::string>> expected{kHeader};
  for (const auto& r : c.rows) expected.push_back(r);
  expected.push_back({"", "", "", "", "Online Fee", c.online, "Total", c.total});
  std::vector<std::vector<std::string>> got;
  for (const auto& r : fee_table(t)) got.push_back(r.cells);
  EXPECT_EQ(got, expected);
}

// Fees given as numbers lose their fraction towards zero, and text may have a sign and blanks
// around it: 250.9, -100.7, " 42 ", "+7" and "-3" count as 250 - 100 + 42 + 7 - 3 = 196. Only the
// exact pay type "Online" enters the online total, so fees of 500 Online, 200 online and 100
// ONLINE give 500 online out of 800. A missing fee counts as 0, and a null gender leaves its cell
// empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportRows,
    ::testing::Values(
        RowsCase{"empty", Json::array(), {}, "0", "0"},
        RowsCase{"fee_as_text_with_pay_type",
                 Json::array({patient("Asha", "300")}),
                 {{"1", "Asha", "30", "F", "Town", "9000", "New", "300Cash"}},
                 "0",
                 "300"},
        RowsCase{"only_Online_exactly_counts_online",
                 Json::array({patient("A", 500, "Online"), patient("B", 200, "online"), patient("C", 100, "ONLINE")}),
                 {{"1", "A", "30", "F", "Town", "9000", "New", "500Online"},
                  {"2", "B", "30", "F", "Town", "9000", "New", "200online"},
                  {"3", "C", "30", "F", "Town", "9000", "New", "100ONLINE"}},
                 "500",
                 "800"},
        RowsCase{"name_and_address_cut_to_20_characters",
                 Json::array({{{"p_name", "abcdefghijklmnopqrstuvwxy"},
                               {"p_address", "1234567890123456789012"},
                               {"p_type", "Consultation"},
                               {"conslt_fee", 50}}}),
                 {{"1", "abcdefghijklmnopqrst", "", "", "12345678901234567890", "", "Consultation", "50"}},
                 "0",
                 "50"},
        RowsCase{"names_in_indian_scripts",
                 Json::array({patient("आशा कुमारी", 100), patient("மீனா", 200, "Online")}),
                 {{"1", "आशा कुमारी", "30", "F", "Town", "9000", "New", "100Cash"},
                  {"2", "மீனா", "30", "F", "Town", "9000", "New", "200Online"}},
                 "200",
                 "300"},
        // The cut keeps fewer than 20 characters rather than part a letter
        // from its vowel sign (ा after the 20th) or a conjunct (श्र).
        RowsCase{"name_and_address_cut_before_a_cluster_they_would_split",
                 Json::array({{{"p_name", "लक्ष्मीनारायण क्षीरसागर"},
                               {"p_address", "1234567890123456789श्री नगर"},
                               {"conslt_fee", 50}}}),
                 {{"1", "लक्ष्मीनारायण क्षीर", "", "", "1234567890123456789", "", "", "50"}},
                 "0",
                 "50"},
        RowsCase{"no_fee_counts_0",
                 Json::array({{{"p_name", "Ravi"}, {"pay_type", "Cash"}}, Json::object()}),
                 {{"1", "Ravi", "", "", "", "", "", "0Cash"}, {"2", "", "", "", "", "", "", "0"}},
                 "0",
                 "0"},
        RowsCase{"fees_read_as_whole_numbers",
                 Json::array({{{"conslt_fee", 250.9}},
                              {{"conslt_fee", -100.7}},
                              {{"conslt_fee", " 42 "}},
                              {{"conslt_fee", "+7"}},
                              {{"conslt_fee", "-3"}, {"pay_type", "Online"}}}),
                 {{"1", "", "", "", "", "", "", "250"},
                  {"2", "", "", "", "", "", "", "-100"},
                  {"3", "", "", "", "", "", "", "42"},
                  {"4", "", "", "", "", "", "", "7"},
                  {"5", "", "", "", "", "", "", "-3Online"}},
                 "-3",
                 "196"},
        RowsCase{"display_columns_as_values",
                 Json::array({{{"p_name", "Mo"},
                               {"p_age", 34},
                               {"gender", nullptr},
                               {"p_mob_nu", 9876543210LL},
                               {"p_type", true},
                               {"conslt_fee", 1}}}),
                 {{"1", "Mo", "34", "", "", "9876543210", "true", "1"}},
                 "0",
                 "1"}),
    [](const auto& info) { return std::string(info.param.name); });

// One refused input with the whole text of the error, not a part of it, so a change of wording in
// the report has to be repeated here.
struct BadCase {
  const char* name;
  Json data;
  Json drname;
  std::string message;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class ReportFailures : public Report, public ::testing::WithParamInterface<BadCase> {};

// Only Error is caught, so an exception of another type fails the test. The folder listing is
// empty both when the folder was never made and when it holds nothing.
TEST_P(ReportFailures, RejectNamingTheRowAndFieldAndWriteNothing) {
  const BadCase& c = GetParam();
  try {
    generate(c.data, c.drname);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
  }
  EXPECT_TRUE(files_in(month_folder()).empty());
}

// An accepted row put ahead of a faulty one, so that the row number in the message is seen to
// count from 1 and to name the right row.
const Json kGood = patient("Good", 100);
constexpr long long kLargest = std::numeric_limits<long long>::max();

// Counts copies, not bytes: 32000 emoji of four bytes each make 128000 bytes of UTF-8.
std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Text such as "12.5" is refused although the number 250.9 is accepted, and a null fee is refused
// although a missing one counts as 0. The sums are chosen at the edge: -kLargest - 2 is exactly
// one below the smallest 64-bit value. In the online case the second row brings the total back to
// 0, so adding 1 in row 3 overflows only the online sum.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportFailures,
    ::testing::Values(
        BadCase{"null_fee", Json::array({patient("A", nullptr)}), "Dr X",
                "row 1: conslt_fee is not a whole number: null"},
        BadCase{"empty_fee", Json::array({kGood, patient("B", "")}), "Dr X",
                "row 2: conslt_fee is not a whole number: \"\""},
        BadCase{"decimal_text_fee", Json::array({kGood, kGood, patient("C", "12.5")}), "Dr X",
                "row 3: conslt_fee is not a whole number: \"12.5\""},
        BadCase{"word_fee", Json::array({patient("A", "free")}), "Dr X",
                "row 1: conslt_fee is not a whole number: \"free\""},
        BadCase{"boolean_fee", Json::array({patient("A", true)}), "Dr X",
                "row 1: conslt_fee is not a whole number: true"},
        // A whole number beyond the 64-bit range is too large, not "not whole".
        BadCase{"fee_past_the_range", Json::array({patient("A", 9223372036854775808ULL)}), "Dr X",
                "row 1: conslt_fee is too large for a report, whose fees lie within -9223372036854775808 and "
                "9223372036854775807: 9223372036854775808"},
        BadCase{"huge_fee", Json::array({kGood, patient("B", 1e308)}), "Dr X",
                "row 2: conslt_fee is too large for a report, whose fees lie within -9223372036854775808 and "
                "9223372036854775807: 1e+308"},
        BadCase{"text_fee_past_the_range", Json::array({patient("A", " -9223372036854775809")}), "Dr X",
                "row 1: conslt_fee is too large for a report, whose fees lie within -9223372036854775808 and "
                "9223372036854775807: \" -9223372036854775809\""},
        BadCase{"number_name", Json::array({{{"p_name", 42}}}), "Dr X", "row 1: p_name is not text: 42"},
        BadCase{"null_name", Json::array({kGood, {{"p_name", nullptr}}}), "Dr X", "row 2: p_name is not text: null"},
        BadCase{"boolean_address", Json::array({{{"p_address", false}}}), "Dr X",
                "row 1: p_address is not text: false"},
        BadCase{"null_pay_type", Json::array({{{"pay_type", nullptr}}}), "Dr X", "row 1: pay_type is not text: null"},
        BadCase{"number_pay_type", Json::array({{{"pay_type", 1}}}), "Dr X", "row 1: pay_type is not text: 1"},
        BadCase{"data_not_an_array", Json::object({{"p_name", "A"}}), "Dr X",
                "data is not an array of patient info objects: {\"p_name\":\"A\"}"},
        BadCase{"item_not_an_object", Json::array({kGood, "A"}), "Dr X", "row 2 is not an object: \"A\""},
        BadCase{"drname_not_text", Json::array({kGood}), 42, "drname is not text: 42"},
        BadCase{"drname_null", Json::array({kGood}), nullptr, "drname is not text: null"},
        // Fees whose sum a long long cannot hold, upwards and downwards, in
        // the total and in the online total.
        BadCase{"total_past_the_largest", Json::array({patient("A", kLargest), kGood}), "Dr X",
                "row 2: the fees add up to more than a report can hold"},
        BadCase{"total_past_the_smallest", Json::array({patient("A", -kLargest), patient("B", -2)}), "Dr X",
                "row 2: the fees add up to more than a report can hold"},
        BadCase{"online_past_the_largest",
                Json::array({patient("A", kLargest, "Online"), patient("B", -kLargest), patient("C", 1, "Online")}),
                "Dr X", "row 3: the fees add up to more than a report can hold"},
        BadCase{"row_taller_than_a_page", Json::array({kGood, {{"p_type", std::string(4000, 'x')}}}), "Dr X",
                "row 2: the row is too tall to fit on one page"},
        // Names far beyond a line: too tall for their table, or longer than
        // the PDF writer draws in one piece.
        BadCase{"drname_of_5000_letters", Json::array({kGood}), std::string(5000, 'a'),
                "the doctor's name is too long for the report"},
        BadCase{"drname_of_16000_emoji", Json::array({kGood}), repeated("\xF0\x9F\x98\x80", 16000),
                "the doctor's name is too long for the report"},
        BadCase{"drname_of_32000_emoji", Json::array({kGood}), repeated("\xF0\x9F\x98\x80", 32000),
                "the doctor's name is too long for the report"},
        BadCase{"drname_of_32000_devanagari_letters", Json::array({kGood}), repeated("\xE0\xA4\xA1", 32000),
                "the doctor's name is too long for the report"}),
    [](const auto& info) { return std::string(info.param.name); });

// The second call would write to the same path, and its empty fee is refused. The bytes must be
// unchanged and the folder must still hold one file, so the earlier report may be replaced only
// once the new one is complete.
TEST_F(Report, AnEarlierReportStaysWhenANewOneFails) {
  generate(Json::array({patient("First", 100)}));
  const std::string before = testing::read_file(report_file());
  EXPECT_THROW(generate(Json::array({patient("Second", "")})), Error);
  EXPECT_EQ(testing::read_file(report_file()), before);
  EXPECT_EQ(files_in(month_folder()).size(), 1u);
}

// The path depends only on the date and the reduced doctor's name, so a second report of the day
// takes the place of the first and nothing of the old rows may remain.
TEST_F(Report, TheSameDoctorTwiceOnADayReplacesTheFile) {
  generate(Json::array({patient("First", 100)}));
  generate(Json::array({patient("Second", 200), patient("Third", 300)}));
  EXPECT_EQ(files_in(month_folder()), std::vector<std::string>{"05 Mar 2025_Dr_Example_One_fee_details.pdf"});
  auto t = read(report_file());
  EXPECT_TRUE(t.find("First").empty());
  EXPECT_EQ(t.find("Second").size(), 1u);
  EXPECT_EQ(t.find("Third").size(), 1u);
}

// The file name drops punctuation and turns blanks into underscores: "A/B" becomes "AB" and
// "<i>&amp;" becomes "iamp". On the page the same name must appear character for character,
// neither read as markup nor with "&amp;" turned into "&".
TEST_F(Report, DoctorNameIsReducedForTheFileAndShownLiterally) {
  const std::string name = "Dr. A/B <i>&amp; Co</i>";
  generate(Json::array({kGood}), name);
  const std::string file = month_folder() + "/05 Mar 2025_Dr_AB_iamp_Coi_fee_details.pdf";
  ASSERT_EQ(files_in(month_folder()), std::vector<std::string>{path_utf8(utf8_path(file).filename())});
  auto t = read(file);
  auto doctor = t.find("Doctor:");
  ASSERT_EQ(doctor.size(), 2u);
  EXPECT_EQ(t.line_text(doctor[0]), "Doctor: " + name + " Date: 05 Mar 2025");
  EXPECT_EQ(t.line_text(doctor[1]), "Doctor: " + name + " 05 Mar 2025 Page 1");

  // Spaces inside the name become underscores; letters of any script stay.
  generate(Json::array(), "  Dr  \xC5\x8Cno_K. (ENT) ");
  EXPECT_TRUE(fs::exists(utf8_path(month_folder() + "/05 Mar 2025_Dr__\xC5\x8Cno_K_ENT_fee_details.pdf")));
}

// The two names differ only in their vowel signs. With these removed both would shrink to the same
// consonants, share one path, and the second report would overwrite the first.
TEST_F(Report, VowelSignsStayInTheFileNameSoDoctorsStayApart) {
  generate(Json::array({patient("First", 100)}), "\u0921\u0949. \u092e\u0940\u0928\u093e");
  generate(Json::array({patient("Second", 200)}), "\u0921\u0949. \u092e\u0928\u0941");
  // The listing is in byte order, so the second doctor comes first: U+0928 after the shared letter
  // sorts before U+0940.
  EXPECT_EQ(files_in(month_folder()),
            (std::vector<std::string>{"05 Mar 2025_\u0921\u0949_\u092e\u0928\u0941_fee_details.pdf",
                                      "05 Mar 2025_\u0921\u0949_\u092e\u0940\u0928\u093e_fee_details.pdf"}));
  EXPECT_EQ(read(month_folder() + "/05 Mar 2025_\u0921\u0949_\u092e\u0940\u0928\u093e_fee_details.pdf")
                .find("First")
                .size(),
            1u);
}

TEST_F(Report, WithoutAHospitalSectionTheHeaderReadsNA) {
  // Keeps the layout section and leaves out the hospital, so the name, the address and the mobile
  // number each fall back to "N/A", three in all.
  config_.replace(Json{{"layout", default_config()["layout"]}});
  generate(Json::array());
  auto t = read(report_file());
  auto na = t.find("N/A", 1);
  ASSERT_EQ(na.size(), 3u);
  EXPECT_NEAR(probe::baseline_of(na[0]), 25, kTol);
  EXPECT_EQ(t.line_text(na[0]), "N/A");
  EXPECT_EQ(t.line_text(na[1]), "N/A Mob. No: N/A");
  EXPECT_NEAR(probe::baseline_of(na[1]), 40, kTol);
}

// The header must take the values present when the report is written, show angle brackets and
// ampersands as typed, and accept a mobile number stored as a Json number.
TEST_F(Report, TheHeaderShowsTheConfigurationAtTheTimeOfWriting) {
  Json data = config_.snapshot();
  data["hospital"]["hospital_name"] = "City <Clinic> & Co";
  data["hospital"]["mobile"] = 12345;
  config_.replace(data);
  generate(Json::array());
  auto t = read(report_file());
  auto city = t.find("City", 1);
  ASSERT_EQ(city.size(), 1u);
  EXPECT_EQ(t.line_text(city[0]), "City <Clinic> & Co");
  EXPECT_EQ(t.line_text(t.find("Street,", 1).at(0)), "1 Demo Street, Demo Town 100001 Mob. No: 12345");
}

// Neither U+014C in the names nor the rupee sign used as pay type exists in code page 1252, so the
// standard fonts cannot draw them and an embedded font has to take over for those characters.
TEST_F(Report, NamesOutsideCp1252ReadBack) {
  generate(Json::array({patient("\xC5\x8Cno Ray", "500", "\xE2\x82\xB9")}), "Dr \xC5\x8Cta");
  auto t = read(report_file("Dr_\xC5\x8Cta"));
  auto rows = fee_table(t);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].cells[1], "\xC5\x8Cno Ray");
  EXPECT_EQ(rows[1].cells[7], "500\xE2\x82\xB9");
  EXPECT_EQ(t.find("\xC5\x8Cta").size(), 2u);  // the table and the footer
  std::map<std::string, bool> embedded;
  for (const auto& f : probe::read_fonts(report_file("Dr_\xC5\x8Cta")))
    embedded[f.name.substr(f.name.find('+') + 1)] = f.embedded;
  // The names are cut after the "+" of a subset tag. For a font without a tag, find() gives npos,
  // and npos + 1 wraps to 0, so the whole name is kept.
  EXPECT_EQ(embedded.at("Helvetica"), false);
  EXPECT_EQ(embedded.at("Helvetica-Bold"), false);
  EXPECT_EQ(embedded.at("DejaVuSans"), true);
}

// Checks three things separately, since each can fail alone: the text copied out of the PDF, the
// fonts embedded as subsets, and the glyph ids in the order they are drawn.
TEST_F(Report, NamesInIndianAndArabicScriptsAreShapedInEmbeddedSubsets) {
  const std::string doctor = "डॉ. शर्मा";
  generate(Json::array({patient("आशा कुमारी", 100), patient("மீனா", 200), patient("فاطمة", 300)}), doctor);
  ASSERT_EQ(files_in(month_folder()).size(), 1u);
  const std::string file = month_folder() + "/" + files_in(month_folder())[0];
  EXPECT_EQ(probe::syntax_errors(file), "");
  const std::string text = glyphs::plain_text(file);
  for (const char* name : {"आशा कुमारी", "மீனா", "فاطمة", "Doctor: डॉ. शर्मा"})
    EXPECT_NE(text.find(name), std::string::npos) << name << " in\n" << text;

  std::map<std::string, glyphs::Font> fonts;
  static const std::regex tag("^[A-Z]{6}\\+(.+)$");
  for (const auto& f : glyphs::fonts(file)) {
    std::smatch m;
    fonts[std::regex_match(f.name, m, tag) ? std::string(m[1]) : f.name] = f;
  }
  ASSERT_EQ(fonts.size(), 5u);
  EXPECT_FALSE(fonts.at("Helvetica").embedded);
  EXPECT_FALSE(fonts.at("Helvetica-Bold").embedded);
  for (const char* f : {"NotoSansDevanagari-Regular", "NotoSansTamil-Regular", "NotoSansArabic-Regular"}) {
    ASSERT_EQ(fonts.count(f), 1u) << f;
    EXPECT_EQ(fonts.at(f).type, "CID TrueType") << f;
    EXPECT_TRUE(fonts.at(f).embedded && fonts.at(f).subset && fonts.at(f).unicode) << f;
  }

  // Page 1's body (the doctor above the table, the rows), then its footer:
  // each word one run of HarfBuzz's glyphs, none of them glyph 0.
  const std::string noto = testing::platform::host_path("/usr/share/fonts/truetype/noto/");
  const std::pair<const char*, const char*> words[] = {
      {"NotoSansDevanagari-Regular", "डॉ"},  {"NotoSansDevanagari-Regular", "शर्मा"},
      {"NotoSansDevanagari-Regular", "आशा"}, {"NotoSansDevanagari-Regular", "कुमारी"},
      {"NotoSansTamil-Regular", "மீனா"},      {"NotoSansArabic-Regular", "فاطمة"},
      {"NotoSansDevanagari-Regular", "डॉ"},  {"NotoSansDevanagari-Regular", "शर्मा"}};
  // The expected list has the doctor's two words twice, once above the table and once in the
  // footer, with the four words of the patients between them. Latin text and the full stop after
  // the title are not part of these runs, as the standard fonts draw them.
  const auto runs = glyphs::runs(testing::read_file(file));
  ASSERT_EQ(runs.size(), std::size(words));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_NE(runs[i].font.find(std::string("+") + words[i].first), std::string::npos) << runs[i].font;
    EXPECT_EQ(runs[i].gids, harfbuzz(noto + words[i].first + ".ttf", words[i].second)) << words[i].second;
    for (unsigned g : runs[i].gids) EXPECT_NE(g, 0u) << words[i].second;
  }
}

// Every value here is too wide for its column, so lines must break even inside words without
// blanks. Name and address are first cut to 20 characters, from 23 and 26.
TEST_F(Report, LongTextWrapsInsideItsCell) {
  Json item{{"p_name", "WWWWWWWWWWWWWWWWWWWWWWW"},
            {"p_address", "MMMMMMMMMMMMMMMMMMMMMMMMMM"},
            {"p_age", "123456789012345"},
            {"p_type", "Consultation-Followup-Emergency"},
            {"p_mob_nu", "+91 98450 12345, +91 98450 67890"},
            {"conslt_fee", 123456},
            {"pay_type", "OnlineTransfer"}};
  generate(Json::array({item, kGood}));
  auto t = read(report_file());
  const auto x = fee_columns();
  for (const auto& w : t.on_page(1)) {
    // Leaves out what stands above the table on page 1 and the footer, so that only words in cells
    // are measured.
    if (w.y_min < 100 || std::abs(probe::baseline_of(w) - kFooterBaseline) < 1) continue;
    int c = 0;
    while (c < 8 && !(w.x_mid() > x[c] && w.x_mid() < x[c + 1])) ++c;
    // The search ends at 8 if no column holds the word, and this check must come before x[c + 1]
    // is read below.
    ASSERT_LT(c, 8) << w.text;
    // Text has to keep the cell padding of 3 points on both sides, not merely stay between the
    // grid lines.
    EXPECT_GE(w.x_min, x[c] + 3 - kTol) << w.text;
    EXPECT_LE(w.x_max, x[c + 1] - 3 + kTol) << w.text << " runs out of column " << c;
  }
  auto rows = fee_table(t);
  ASSERT_EQ(rows.size(), 4u);
  // The mobile numbers wrap at their blanks, which the lines joined drop.
  EXPECT_EQ(rows[1].cells, (std::vector<std::string>{"1", "WWWWWWWWWWWWWWWWWWWW", "123456789012345", "",
                                                     "MMMMMMMMMMMMMMMMMMMM", "+91 9845012345, +9198450 67890",
                                                     "Consultation-Followup-Emergency", "123456OnlineTransfer"}));
  // 123456 + 100. The pay type "OnlineTransfer" does not stop the fee from counting in the total.
  EXPECT_EQ(rows[3].cells[7], "123556");
}

TEST_F(Report, LongHospitalDetailsWrapAndTheFooterKeepsItsPartsApart) {
  Json cfg = config_.snapshot();
  cfg["hospital"]["hospital_name"] = "Sri Venkateswara Multi Speciality Hospital and Research Centre for Women and Children";
  cfg["hospital"]["address"] =
      "Plot No. 12-3-456/7/A, Ward No. 8, Opposite Government Bus Stand, Near Clock Tower, Main Road, "
      "Tirunelveli Junction, Tirunelveli District, Tamil Nadu 627001";
  cfg["hospital"]["mobile"] = "+91 98765 43210";
  config_.replace(cfg);
  generate(many_patients(100), "Dr. Venkata Subrahmanya Sastry Ramakrishnan Iyengar MBBS MD DNB FRCP");
  ASSERT_EQ(files_in(month_folder()).size(), 1u);
  const std::string file = testing::native_join(month_folder(), files_in(month_folder())[0]);
  auto t = read(file);

  // The header: every word between the ends of the rule, two lines of the
  // name and two of the address and phone, each line centred, the rule and
  // the title moved down by the two lines added.
  const auto title = t.find("Daily", 1).at(0);
  std::vector<probe::Word> header;
  for (const auto& w : t.on_page(1))
    if (w.y_max < title.y_min) header.push_back(w);
  // Collects the header's text and its distinct baselines in one pass. A word starts a new line if
  // its baseline differs by more than 1 point from the last one noted, which relies on the words
  // arriving line by line.
  std::string words;
  std::vector<double> baselines;
  for (const auto& w : header) {
    EXPECT_GE(w.x_min, 10 * kMm - kTol) << w.text;
    EXPECT_LE(w.x_max, kWidth - 10 * kMm + kTol) << w.text;
    words += (words.empty() ? "" : " ") + w.text;
    if (baselines.empty() || std::abs(probe::baseline_of(w) - baselines.back()) > 1)
      baselines.push_back(probe::baseline_of(w));
  }
  EXPECT_EQ(words, "Sri Venkateswara Multi Speciality Hospital and Research Centre for Women and Children Plot No. 12-3-456/7/A, "
                   "Ward No. 8, Opposite Government Bus Stand, Near Clock Tower, Main Road, Tirunelveli Junction, "
                   "Tirunelveli District, Tamil Nadu 627001 Mob. No: +91 98765 43210");
  ASSERT_EQ(baselines.size(), 4u);
  EXPECT_NEAR(baselines[0], 25, kTol);
  // A second line of the name adds 16.8 points and a second line of the address 10.8. The address
  // therefore starts at 40 + 16.8 = 56.8, and everything below the header moves by 27.6, the
  // figure used for the title and the rule further down.
  EXPECT_NEAR(baselines[1], 25 + 16.8, kTol);
  EXPECT_NEAR(baselines[2], 40 + 16.8, kTol);
  EXPECT_NEAR(baselines[3], 40 + 16.8 + 10.8, kTol);
  for (const auto& w : header) {
    const auto line = t.line_of(w);
    EXPECT_NEAR((line.front().x_min + line.back().x_max) / 2, kCentre, kTol) << w.text;
  }
  EXPECT_NEAR(probe::baseline_of(title), 10 + 40 + 27.6 + 8.555, kTol);
  auto px1 = probe::render(file, 1, dir_ / "page1");
  EXPECT_LT(px1.darkest_near(kCentre, 50 + 27.6, 1), 128) << "the rule under the header";
  // Looks at the height where the rule stands under a short header, 100 points off the centre, to
  // make sure that it moved and was not drawn twice.
  EXPECT_GT(px1.darkest_near(kCentre + 100, 50, 1), 200) << "no rule across the address";

  for (int p = 1; p <= t.pages; ++p) {
    // The footer: the doctor's name cut before the date, the date whole.
    auto page_word = t.find("Page", p);
    ASSERT_EQ(page_word.size(), 1u) << p;
    const auto line = t.line_of(page_word[0]);
    auto date = std::find_if(line.begin(), line.end(), [](const auto& w) { return w.text == "05"; });
    ASSERT_NE(date, line.end());
    // The date takes three words, and this check keeps the two reads after its first word inside
    // the line.
    ASSERT_LE(date + 3, line.end());
    EXPECT_EQ((date + 1)->text + (date + 2)->text, "Mar2025");
    EXPECT_NEAR((date->x_min + (date + 2)->x_max) / 2, kCentre, kTol);
    EXPECT_EQ(line.front().text, "Doctor:");
    // The cut name ends in an ellipsis, U+2026, so a reader can see that something is missing.
    EXPECT_TRUE((date - 1)->text.ends_with("\xE2\x80\xA6")) << (date - 1)->text;
    EXPECT_LT((date - 1)->x_max, date->x_min - 4) << "the doctor's name reaches the date";
    // The table ends above the footer's rule, 15 mm above the bottom edge.
    for (const auto& w : t.on_page(p)) {
      if (std::abs(probe::baseline_of(w) - kFooterBaseline) > 1) {
        // The table has to stop 45 points above the bottom edge, and its text another 3 points of
        // padding above that.
        EXPECT_LT(w.y_max, kHeight - 45 - 3 + kTol) << w.text << " on page " << p;
      }
    }
  }
}

TEST_F(Report, AccentsTypedAsMarksAndStackedMarksStayOnTheirLetters) {
  // The literal with "avier" is split in two because a hex escape takes in every hex digit that
  // follows, and the "a" would otherwise become part of it.
  generate(Json::array({patient("Cafe\xCC\x81 Ana", 100), patient("Nguy\xE1\xBB\x85n Th\xE1\xBB\x8B H\xE1\xBA\xB1ng", 100),
                        patient("Nguye\xCC\x82\xCC\x83n", 100), patient("x\xCC\x83" "avier", 100)}));
  const std::string file = report_file();
  auto rows = fee_table(read(file));
  ASSERT_EQ(rows.size(), 6u);
  // Composed where Unicode has the letter with its marks (NFC), so that the
  // standard font or the Unicode font draws it and a copy gives it back.
  EXPECT_EQ(rows[1].cells[1], "Caf\xC3\xA9 Ana");
  EXPECT_EQ(rows[2].cells[1], "Nguy\xE1\xBB\x85n Th\xE1\xBB\x8B H\xE1\xBA\xB1ng");
  // The letter e followed by U+0302 and U+0303 is composed into the single character U+1EC5, so
  // the typed marks and the ready-made letter of the row before read back alike.
  EXPECT_EQ(rows[3].cells[1], "Nguy\xE1\xBB\x85n");
  EXPECT_EQ(rows[4].cells[1], "x\xCC\x83" "avier");
  // A letter with a mark that has no composed form is drawn with it, as
  // HarfBuzz places them, from one font that has both.
  bool cluster = false;
  // No composed form exists for x with a tilde, so the two characters have to reach HarfBuzz
  // together; shaped apart, their glyph ids would come as two runs and not match this one.
  const auto expected = harfbuzz(testing::platform::host_path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), "x\xCC\x83");
  for (const auto& r : glyphs::runs(testing::read_file(file)))
    cluster |= r.font.ends_with("+DejaVuSans") && r.gids == expected;
  EXPECT_TRUE(cluster);
}

TEST_F(Report, EmojiAreDrawnAndACharacterNoFontHasIsAQuestionMark) {
  generate(Json::array({patient("Asha \xF0\x9F\x99\x82", 100), patient("Ravi \xF0\x9F\xAB\xA8\xF0\x9F\xAB\xA8", 100)}),
           "Dr. Asha \xF0\x9F\x91\x8D");
  // The emoji is dropped from the file name, and so is the blank that stood before it; otherwise
  // the name would end in an underscore.
  const std::string file = report_file("Dr_Asha");
  auto t = read(file);
  auto rows = fee_table(t);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].cells[1], "Asha \xF0\x9F\x99\x82");
  // One question mark per character, so the two missing emoji give two of them.
  EXPECT_EQ(rows[2].cells[1], "Ravi ??");
  EXPECT_EQ(t.line_text(t.find("Page", 1).at(0)), "Doctor: Dr. Asha \xF0\x9F\x91\x8D 05 Mar 2025 Page 1");
  std::map<std::string, bool> embedded;
  for (const auto& f : probe::read_fonts(file)) embedded[f.name.substr(f.name.find('+') + 1)] = f.embedded;
  // Indexing adds a false entry for a font that is absent, so the check fails with its message
  // instead of throwing.
  EXPECT_TRUE(embedded["Symbola"]) << "fonts-symbola is a dependency";
}

TEST_F(Report, AnUrduDoctorNameKeepsItsBlankAfterTheLabel) {
  const std::string doctor = "\xDA\x88\xD8\xA7\xDA\xA9\xD9\xB9\xD8\xB1 \xD8\xA7\xD8\xAD\xD9\x85\xD8\xAF";  // ڈاکٹر احمد
  generate(Json::array({kGood}), doctor);
  ASSERT_EQ(files_in(month_folder()).size(), 1u);
  auto t = read(testing::native_join(month_folder(), files_in(month_folder())[0]));
  const auto label = t.find("Doctor:", 1).at(0);  // the doctor-and-date table's
  auto line = t.line_of(label);
  ASSERT_GE(line.size(), 4u);
  EXPECT_EQ(line[0].text, "Doctor:");
  // A blank of Helvetica at 10 pt between the label and the name, which
  // reads right to left after it.
  EXPECT_NEAR(line[1].x_min - line[0].x_max, 2.78, 0.4);
  ASSERT_GE(line.size(), 4u);
  EXPECT_EQ(line[3].text, "Date:");
}

TEST_F(Report, EveryFontReadsBackWithoutAWarningAndEachNameAsTyped) {
  generate(Json::array({patient("\xC5\x81ukasz", 100), patient("\xE0\xAC\xAE\xE0\xAC\xBF\xE0\xAC\xB6\xE0\xAD\x8D\xE0\xAC\xB0", 100),
                        patient("\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\x9F\xE0\xA5\x87\xE0\xA4\xB6\xE0\xA4\xA8", 100)}));
  const std::string file = report_file();
  // Not a warning from poppler's parser, of the fonts' maps or else.
  EXPECT_EQ(testing::run("pdftotext " + testing::quoted(file) + " /dev/null 2>&1"), "");
  auto rows = fee_table(read(file));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1].cells[1], "\xC5\x81ukasz");
  EXPECT_EQ(rows[2].cells[1], "\xE0\xAC\xAE\xE0\xAC\xBF\xE0\xAC\xB6\xE0\xAD\x8D\xE0\xAC\xB0");          // ମିଶ୍ର
  EXPECT_EQ(rows[3].cells[1], "\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\x9F\xE0\xA5\x87\xE0\xA4\xB6\xE0\xA4\xA8");  // स्टेशन
  // "Ł" is drawn by the glyph ids of the Unicode font the process has read
  // once, embedded through the program's own CID font.
  const auto runs = glyphs::runs(testing::read_file(file));
  ASSERT_FALSE(runs.empty());
  EXPECT_NE(runs[0].font.find("+DejaVuSans"), std::string::npos) << runs[0].font;
  // The run holds just the one glyph, since the standard font draws the remaining letters "ukasz".
  EXPECT_EQ(runs[0].gids, harfbuzz(testing::platform::host_path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), "\xC5\x81"));
}

// Puts one name per script into a single report and checks it in three ways: the text reads back,
// no glyph is the missing-glyph box, and the rendered cell has ink. Correct text alone would not
// prove that anything visible was drawn.
TEST_F(Report, NamesInEveryScriptADeskWritesReadBackAndAreDrawn) {
  struct Case {
    std::string name;
    // Pieces are used where the name does not come back whole. "Venkata Subrahmanya Sastry" is cut
    // after 20 characters, which is just behind the second blank, so the last word is gone.
    std::vector<std::string> read_back;  // as pdftotext gives the text, in pieces
  };
  const std::vector<Case> cases = {
      {"आशा कुमारी", {"आशा कुमारी"}},
      {"ஸ்ரீநிவாசன்", {"ஸ்ரீநிவாசன்"}},
      {"কৃষ্ণ দাস", {"কৃষ্ণ দাস"}},
      {"వెంకట రమణ", {"వెంకట రమణ"}},
      {"ભાવેશ પટેલ", {"ભાવેશ પટેલ"}},
      {"ਗੁਰਪ੍ਰੀਤ ਸਿੰਘ", {"ਗੁਰਪ੍ਰੀਤ ਸਿੰਘ"}},
      {"കൃഷ്ണൻ നായർ", {"കൃഷ്ണൻ നായർ"}},
      {"ಕೃಷ್ಣ ಮೂರ್ತಿ", {"ಕೃಷ್ಣ ಮೂರ್ತಿ"}},
      {"ମିଶ୍ର", {"ମିଶ୍ର"}},
      {"فاطمہ بی بی", {"فاطمہ بی بی"}},
      {"Zoë Łukasz Hằng", {"Zoë Łukasz Hằng"}},
      {"Venkata Subrahmanya Sastry", {"Venkata", "Subrahmanya"}},
      {"Asha \xF0\x9F\x99\x82", {"Asha \xF0\x9F\x99\x82"}},
  };
  Json data = Json::array();
  for (const Case& c : cases) data.push_back(patient(c.name, 100));
  generate(data);
  const std::string file = report_file();
  EXPECT_EQ(testing::run("pdftotext " + testing::quoted(file) + " /dev/null 2>&1"), "");
  const std::string text = glyphs::plain_text(file);
  for (const Case& c : cases)
    for (const std::string& piece : c.read_back) EXPECT_NE(text.find(piece), std::string::npos) << piece << " in\n" << text;
  for (const auto& r : glyphs::runs(testing::read_file(file)))
    for (unsigned g : r.gids) EXPECT_NE(g, 0u) << r.font << ": a box for a missing glyph";
  // Each name cell has ink in it, and the question mark of a missing
  // character appears nowhere.
  EXPECT_EQ(text.find('?'), std::string::npos);
  const auto x = fee_columns();
  auto t = read(file);
  auto px = probe::render(file, 1, dir_ / "page1");
  for (std::size_t i = 1; i <= cases.size(); ++i) {
    std::vector<probe::Word> sn;
    // The same digits occur elsewhere on the page, for example in the address and in the page
    // number, so only a match inside the first column counts as the serial number.
    for (const auto& w : t.find(std::to_string(i), 1))
      if (w.x_mid() > x[0] && w.x_mid() < x[1]) sn.push_back(w);
    ASSERT_EQ(sn.size(), 1u) << i;
    int darkest = 255;
    // Starts 4 points into the cell so that the dark grid line at its left edge is not mistaken
    // for ink of the name.
    for (double xx = x[1] + 4; xx < x[1] + 40; xx += 0.5)
      darkest = std::min(darkest, px.darkest_near(xx, sn[0].y_mid(), 3));
    EXPECT_LT(darkest, 100) << cases[i - 1].name;
  }
}

// The first reading of the clock must supply the folder, the file name and the date in the body
// together. An additional reading before the pages are drawn would already give the new year and
// break one of them, while the footers are expected to show the later date.
TEST_F(Report, TheFooterDateIsTakenWhenThePageIsDrawn) {
  MidnightClock clock(LocalTime{2025, 12, 31, 23, 59, 59}, LocalTime{2026, 1, 1, 0, 0, 1});
  generate_pdf(config_, clock, documents(), many_patients(50), "Dr X");
  const std::string file = documents() + "/2025/December/31 Dec 2025_Dr_X_fee_details.pdf";
  ASSERT_TRUE(fs::exists(file));
  auto t = read(file);
  ASSERT_EQ(t.pages, 2);
  EXPECT_EQ(t.line_text(t.find("Date:").at(0)), "Doctor: Dr X Date: 31 Dec 2025");
  for (int p = 1; p <= 2; ++p)
    EXPECT_EQ(t.line_text(t.find("Page", p).at(0)), "Doctor: Dr X 01 Jan 2026 Page " + std::to_string(p));
}

// Blocks the path at two points: first a plain file where a folder has to be created, then a
// folder where the finished file has to go.
TEST_F(Report, WriteFailuresAreReportedAndLeaveNoPartialFile) {
  // A file where the year folder should be.
  fs::create_directories(documents());
  testing::write_file(documents() + "/2025", "not a folder");
  try {
    generate(Json::array({kGood}));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("cannot create the folder"));
    EXPECT_THAT(e.what(), ::testing::HasSubstr("2025"));
  }
  // Removes the first obstacle, otherwise the second part would fail for the same reason as the
  // first.
  fs::remove(documents() + "/2025");

  // A folder where the report should be: the rename fails, and the written
  // file does not stay behind under another name.
  fs::create_directories(report_file() + "/inside");
  EXPECT_THROW(generate(Json::array({kGood})), std::exception);
  // The only entry left is the folder that blocks the path, so the data already written was
  // removed after the failed rename.
  EXPECT_EQ(files_in(month_folder()), std::vector<std::string>{fs::path(report_file()).filename().string()});
  EXPECT_TRUE(fs::is_directory(report_file()));
}

// Two threads write to each doctor's path at once. Whichever finishes last wins, but the file must
// be entirely its own and every call must answer the right path.
TEST_F(Report, CallsAtTheSameTimeEachWriteAWholeFile) {
  std::vector<std::thread> threads;
  std::atomic<int> answered{0};
  for (int i = 0; i < 6; ++i) {
    // The loop variable is copied because it changes while the thread runs. The threads only count
    // successes, and the checks on the files wait until all have been joined.
    threads.emplace_back([&, i] {
      // Three doctors, two calls each, each with a name that needs the
      // Unicode font.
      Json data = many_patients(60 + i);
      data.push_back(patient("\xC5\x8Cno", 100));
      if (generate(data, "Dr " + std::to_string(i % 3)) == report_file("Dr_" + std::to_string(i % 3))) ++answered;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(answered, 6);
  EXPECT_EQ(files_in(month_folder()),
            (std::vector<std::string>{"05 Mar 2025_Dr_0_fee_details.pdf", "05 Mar 2025_Dr_1_fee_details.pdf",
                                      "05 Mar 2025_Dr_2_fee_details.pdf"}));
  for (int d = 0; d < 3; ++d) {
    auto rows = fee_table(read(report_file("Dr_" + std::to_string(d))));
    const int n = static_cast<int>(rows.size()) - 2 - 1;  // less the totals and the header of two pages
    // Thread i writes 60 + i patients and one more. Doctor d is served by threads d and d + 3, so
    // a whole file has 61 + d or 64 + d rows, and a mixture of two reports would give another
    // count.
    EXPECT_TRUE(n == 61 + d || n == 64 + d) << n;
  }
}

// Uses names that need shaping, so that the threads go through the script fonts at the same time.
TEST_F(Report, CallsAtTheSameTimeShapeTheSameNamesAlike) {
  // Reports with Hindi names from several threads at once, each reading
  // back whole.
  const char* names[] = {"आशा कुमारी", "श्रीकांत क्षीरसागर", "மீனா", "فاطمة"};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      Json data = Json::array();
      // Forty rows over four names give ten of each, whichever name a thread starts with; the
      // offset only makes the threads begin with different ones.
      for (int r = 0; r < 40; ++r) data.push_back(patient(names[(r + i) % 4], 100));
      generate(data, "Dr " + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  for (int i = 0; i < 6; ++i) {
    const std::string text = glyphs::plain_text(report_file("Dr_" + std::to_string(i)));
    for (const char* name : names) {
      std::size_t n = 0;
      // Counts whole names, so one that was shaped wrongly or broken apart in a single row already
      // lowers the count below ten.
      for (std::size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += 1) ++n;
      EXPECT_EQ(n, 10u) << name << " in report " << i;
    }
  }
}

}  // namespace
}  // namespace velmora
