// The day close of a morning at the desk: visits booked with mixed payment
// modes and doctors, one booking saved by save_booking, one corrected in
// doctor and fee, one with a fee that is no whole number. The close is
// checked on screen, in its PDF and in its workbook, each read back, against
// totals the test makes from its own bookings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>

#include "config/hospital_config.h"
#include "page_answers.h"
#include "printouts/report/day_close.h"
#include "support/command.h"
#include "support/fake_window_host.h"
#include "support/pdf_probe.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::run;

// One booking of the morning as the test keeps it.
struct Booked {
  int phid;
  std::string doctor;
  Json fee;                      // as the page sends it
  std::optional<long long> read;  // the fee as a close adds it
  std::string btype;
  std::optional<std::string> mode;  // none: saved by save_booking
  int hour, minute;
};

// (doctor or "All doctors", item) -> {bookings, fees}, for the bookings in
// [from, to) hours (all of them when from is negative).
using Totals = std::map<std::pair<std::string, std::string>, std::pair<long long, long long>>;

Totals expected_totals(const std::vector<Booked>& morning, int from = -1, int to = 24) {
  Totals t;
  for (const Booked& b : morning) {
    if (from >= 0 && (!b.mode || b.hour < from || b.hour >= to)) continue;
    for (const std::string& who : {b.doctor, std::string("All doctors")})
      for (const std::string& item : {"Type: " + b.btype, "Paid: " + b.mode.value_or("not recorded"), std::string("Total")}) {
        auto& [n, fees] = t[{who, item}];
        ++n;
        fees += b.read.value_or(0);
      }
  }
  return t;
}

Totals screen_totals(const Json& close) {
  Totals t;
  auto add = [&](const std::string& who, const Json& s) {
    for (const Json& x : s["by_type"]) t[{who, "Type: " + x["btype"].get<std::string>()}] = {x["bookings"], x["fees"]};
    for (const Json& x : s["by_mode"])
      t[{who, "Paid: " + x["pay_mode"].get<std::string>()}] = {x["bookings"], x["fees"]};
    t[{who, "Total"}] = {s["bookings"], s["fees"]};
  };
  for (const Json& d : close["doctors"]) add(d["drname"], d);
  add("All doctors", close["all"]);
  return t;
}

std::vector<Json> workbook_cells(const std::string& file) {
  const Json read = Json::parse(run("/usr/bin/python3 " +
                                    quoted(testing::source_path("tests/unit/workbook/read_workbook.py")) + " " +
                                    quoted(file)));
  EXPECT_EQ(read[0]["sheets"], Json::array({"Day Close"}));
  return read[0]["cells"].get<std::vector<Json>>();
}

// The workbook's rows of doctor, item, bookings and fees.
Totals workbook_totals(const std::vector<Json>& cells) {
  std::map<int, std::map<int, Json>> rows;
  for (const Json& c : cells) rows[c[0].get<int>()][c[1].get<int>()] = c[2];
  Totals t;
  for (auto& [r, row] : rows)
    if (row.count(3) && row[3].is_number() && row.count(4) && row[1].is_string() && !row[1].get<std::string>().empty())
      t[{row[1].get<std::string>(), row[2].get<std::string>()}] = {row[3].get<long long>(), row[4].get<long long>()};
  return t;
}

// The PDF's text of one summary as its table reads: the doctor's heading,
// the table's head, then each item with its bookings and fees.
std::string pdf_section(const Totals& t, const std::string& who) {
  std::string s = who + " Bookings Fees ";
  std::string total;
  for (const char* kind : {"Type: ", "Paid: "})
    for (const auto& [key, v] : t)
      if (key.first == who && key.second.starts_with(kind))
        s += key.second + " " + std::to_string(v.first) + " " + std::to_string(v.second) + " ";
  const auto& v = t.at({who, "Total"});
  return s + "Total " + std::to_string(v.first) + " " + std::to_string(v.second) + " ";
}

// The PDF's words line by line, top to bottom and left to right.
std::string reading_order(const testing::pdf_probe::Text& t) {
  std::vector<testing::pdf_probe::Word> words = t.words;
  std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) {
    if (a.page != b.page) return a.page < b.page;
    if (std::abs(a.y_mid() - b.y_mid()) > 2) return a.y_mid() < b.y_mid();
    return a.x_min < b.x_min;
  });
  std::string s;
  for (const auto& w : words) s += w.text + " ";
  return s;
}

struct DayCloseTest : ::testing::Test {
  testing::PageDesk desk;
  testing::FakeWindowHost shell;
  HospitalConfig config;
  std::string documents = desk.dir / "Documents/Velmora";

  DayCloseTest() { config.replace(default_config()); }

  Json call(const std::string& method, const Json& args) const {
    ApiContext c;
    c.store = desk.store.get();
    c.clock = &desk.clock;
    c.config = const_cast<HospitalConfig*>(&config);
    c.shell = const_cast<testing::FakeWindowHost*>(&shell);
    c.documents_dir = documents;
    return Api(c).call(method, args);
  }

  // Books the morning through the bridge, as the desk does, and answers it
  // as the test keeps it, corrections made.
  std::vector<Booked> book_the_morning() {
    std::vector<Booked> morning = {
        {1, "Dr. Rao", 500, 500, "New", "Cash", 9, 5},
        {2, "Dr. Rao", 500, 500, "Old", "Online", 9, 20},
        {3, "Dr. Mehta", "300", 300, "New", "Card", 9, 40},
        {4, "Dr. Mehta", 300, 300, "New", std::nullopt, 10, 10},
        {5, "Dr. Rao", "five hundred", std::nullopt, "New", "Cash", 10, 30},
        {6, "Dr. Rao", 400, 400, "New", "UPI", 11, 0},
        {7, "Dr. Mehta", 250, 250, "Old", "Cash", 11, 45},
    };
    for (const Booked& b : morning) {
      desk.clock.set({2025, 3, 7, b.hour, b.minute, 0});
      if (!b.mode) {
        call("save_booking", Json::array({b.phid, "Patient", "Father", 30, "Female", "98765", "Road", b.fee, b.btype,
                                          b.doctor}));
        continue;
      }
      call("book_visit", Json::array({Json{{"phid", b.phid}, {"P_name", "Patient"}, {"fathername", "Father"},
                                           {"P_age", 30}, {"gender", "Female"}, {"P_mobile", "98765"},
                                           {"P_address", "Road"}, {"conslt_fee", b.fee}, {"p_type", b.btype},
                                           {"drname", b.doctor}, {"pay_mode", *b.mode}}}));
    }
    desk.clock.set({2025, 3, 7, 12, 0, 0});
    EXPECT_EQ(call("correct_booking", Json::array({Json{{"phid", 6}, {"drname", "Dr. Mehta"}, {"conslt_fee", 350}}}))
                  ["status"],
              "success");
    morning[5].doctor = "Dr. Mehta";
    morning[5].fee = 350;
    morning[5].read = 350;
    return morning;
  }
};

TEST_F(DayCloseTest, TheMorningsCloseOnScreenInItsPdfAndInItsWorkbook) {
  VELMORA_NEEDS_POSIX_TOOLS();  // pdftotext and python3 read the files back
  const std::vector<Booked> morning = book_the_morning();
  const Totals expected = expected_totals(morning);
  const Json query = Json{{"date", "2025-03-07"}};

  const Json close = call("day_close", Json::array({query}));
  EXPECT_EQ(screen_totals(close), expected);
  EXPECT_EQ(close["not_counted"], Json::array({Json{{"phid", 5}, {"drname", "Dr. Rao"}, {"fee", "five hundred"}}}));
  EXPECT_EQ(close["time_not_recorded"], (Json{{"bookings", 1}, {"fees", 300}}));

  const Json pdf = call("save_day_close", Json::array({query, "pdf"}));
  ASSERT_EQ(pdf["status"], "success") << pdf.dump();
  EXPECT_EQ(fs::path(pdf["file"].get<std::string>()).filename(), "07 Mar 2025_all_day_close.pdf");
  const std::string text = reading_order(testing::pdf_probe::read_text(pdf["file"]));
  for (const char* who : {"Dr. Mehta", "Dr. Rao", "All doctors"})
    EXPECT_NE(text.find(pdf_section(expected, who)), std::string::npos) << pdf_section(expected, who) << "\n" << text;
  EXPECT_NE(text.find("Not counted"), std::string::npos);
  EXPECT_NE(text.find("5 Dr. Rao five hundred"), std::string::npos);

  const Json xlsx = call("save_day_close", Json::array({query, "xlsx"}));
  ASSERT_EQ(xlsx["status"], "success") << xlsx.dump();
  EXPECT_EQ(fs::path(xlsx["file"].get<std::string>()).filename(), "Day_Close_all_20250307.xlsx");
  EXPECT_EQ(workbook_totals(workbook_cells(xlsx["file"])), expected);

  // Both open from the desk; a path outside the documents folder does not.
  for (const Json& written : {pdf, xlsx})
    EXPECT_EQ(call("open_document", Json::array({written["file"]}))["status"], "success");
  EXPECT_EQ(shell.documents_opened.size(), 2u);
}

TEST_F(DayCloseTest, AShiftCountsOnlyTheBookingsTimedWithinItsHours) {
  const std::vector<Booked> morning = book_the_morning();
  const Json close = call("day_close", Json::array({Json{{"date", "2025-03-07"}, {"from", "09:00"}, {"to", "10:00"}}}));
  EXPECT_EQ(screen_totals(close), expected_totals(morning, 9, 10));
  EXPECT_EQ(close["from"], "09:00:00");
  // The booking saved without a time is in no shift.
  EXPECT_EQ(close["time_not_recorded"], (Json{{"bookings", 1}, {"fees", 300}}));
  const Json one = call("day_close", Json::array({Json{{"date", "2025-03-07"}, {"doctor", "Dr. Rao"}}}));
  EXPECT_EQ(one["all"]["bookings"], 3);
  EXPECT_EQ(one["all"]["fees"], 1000);
  const Json pdf = call("save_day_close",
                        Json::array({Json{{"date", "2025-03-07"}, {"from", "09:00"}, {"to", "10:00"}}, "pdf"}));
  EXPECT_EQ(fs::path(pdf["file"].get<std::string>()).filename(), "07 Mar 2025_all_0900-1000_day_close.pdf");
}

// One doctor's section longer than a page: on every page its rows end above
// the footer's rule, 15 mm above the bottom edge, and only the footer lies
// below it.
TEST_F(DayCloseTest, ASectionLongerThanAPageStopsAboveTheFooterRule) {
  Json rows = Json::array();
  for (int i = 1; i <= 90; ++i)
    rows.push_back(Json{{"date", "2025-03-07"}, {"phid", i}, {"drname", "Dr. Rao"}, {"fee", 100},
                        {"btype", "Visit kind " + std::to_string(i)}, {"pay_mode", "Cash"}, {"time", "09:00:00"}});
  const std::string file =
      write_day_close_pdf(config, desk.clock, documents, close_day(rows, Json{{"date", "2025-03-07"}}));
  const auto text = testing::pdf_probe::read_text(file);
  ASSERT_GE(text.pages, 3);
  const double rule = text.page_height - 15 * 72 / 25.4;
  const double footer_baseline = text.page_height - 10 * 72 / 25.4;
  for (int page = 1; page <= text.pages; ++page) {
    double lowest = 0;
    for (const auto& w : text.on_page(page)) {
      if (std::abs(testing::pdf_probe::baseline_of(w) - footer_baseline) < 1) continue;
      EXPECT_LT(w.y_max, rule - 1) << '"' << w.text << "\" on page " << page << " reaches the footer's rule";
      lowest = std::max(lowest, w.y_max);
    }
    // Full pages: the body runs down close to the rule.
    if (page < text.pages) EXPECT_GT(lowest, rule - 40) << page;
  }
  EXPECT_NE(reading_order(text).find("Type: Visit kind 90 1 100"), std::string::npos);
}

TEST_F(DayCloseTest, AQueryItCannotReadIsSaid) {
  struct Case {
    Json query;
    const char* message;
  } cases[] = {
      {Json{{"date", 7}}, "date must be a booking date as YYYY-MM-DD, not 7"},
      {Json{{"date", "2025-03-07"}, {"from", "9am"}}, "from must be a time of day as HH:MM, not \"9am\""},
      {Json{{"date", "2025-03-07"}, {"to", "24:30"}}, "to must be a time of day as HH:MM, not \"24:30\""},
      {Json{{"date", "2025-03-07"}, {"doctor", nullptr}}, "doctor must be a doctor's name or \"all\", not null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call("save_day_close", Json::array({c.query, "pdf"})), (Json{{"status", "error"}, {"message", c.message}}));
  EXPECT_EQ(call("save_day_close", Json::array({Json{{"date", "2025-03-07"}}, "csv"}))["message"],
            "the day close is written as \"pdf\" or \"xlsx\", not \"csv\"");
}

TEST_F(DayCloseTest, OnlyTheDesksPrintoutsInTheDocumentsFolderOpen) {
  fs::create_directories(documents + "/2025/March");
  fs::create_directories(desk.dir / "elsewhere");
  for (const std::string& f :
       {documents + "/2025/March/07 Mar 2025_Dr_Rao_fee_details.pdf", documents + "/Fee_History_Dr Rao_20250307_103000.xlsx",
        documents + "/notes.txt", documents + "/Fee_History_x.xlsx", desk.dir / "elsewhere/07 Mar 2025_x_fee_details.pdf"})
    testing::write_file(f, "x");
  struct Case {
    std::string path;
    const char* status;
  } cases[] = {
      {documents + "/2025/March/07 Mar 2025_Dr_Rao_fee_details.pdf", "success"},
      {documents + "/Fee_History_Dr Rao_20250307_103000.xlsx", "success"},
      {documents + "/notes.txt", "error"},
      {documents + "/Fee_History_x.xlsx", "error"},
      {desk.dir / "elsewhere/07 Mar 2025_x_fee_details.pdf", "error"},
      {documents + "/../elsewhere/07 Mar 2025_x_fee_details.pdf", "error"},
      {documents + "/2025/March/08 Mar 2025_Dr_Rao_fee_details.pdf", "error"},  // not there
      // Relative: inside the documents folder, as the desk names its files.
      {"2025/March/07 Mar 2025_Dr_Rao_fee_details.pdf", "success"},
      {"../elsewhere/07 Mar 2025_x_fee_details.pdf", "error"},
      {"notes.txt", "error"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call("open_document", Json::array({c.path}))["status"], c.status) << c.path;
  EXPECT_EQ(shell.documents_opened.size(), 3u);
  EXPECT_EQ(shell.documents_opened.back(),
            fs::canonical(documents + "/2025/March/07 Mar 2025_Dr_Rao_fee_details.pdf").string());
}

#ifndef _WIN32
TEST_F(DayCloseTest, ALinkOutOfTheDocumentsFolderDoesNotOpen) {
  fs::create_directories(documents);
  fs::create_directories(desk.dir / "elsewhere");
  testing::write_file(desk.dir / "elsewhere/07 Mar 2025_x_fee_details.pdf", "x");
  fs::create_symlink(desk.dir / "elsewhere/07 Mar 2025_x_fee_details.pdf", documents + "/07 Mar 2025_y_fee_details.pdf");
  EXPECT_EQ(call("open_document", Json::array({documents + "/07 Mar 2025_y_fee_details.pdf"}))["status"], "error");
  EXPECT_TRUE(shell.documents_opened.empty());
}
#endif

}  // namespace
}  // namespace velmora
