/*
 * Saves fee histories as .xlsx workbooks and checks them from outside: openpyxl reads the cells
 * through a Python script, and unzip yields the raw sheet XML for column widths and formulas. The
 * fixture turns each call into a small JSON answer, either the path of the file or the message of
 * the Error. A fixed clock makes the file names predictable. With n records the sheet has the
 * header in row 1, the records in rows 2 to n + 1, an empty row, and the total in row n + 3; most
 * row numbers below follow from that.
 */
#include "printouts/workbook/workbook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/errors.h"
#include "common/native_path.h"
#include "support/command.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using velmora::testing::quoted;
using velmora::testing::run;
using velmora::testing::TempDir;
using velmora::testing::write_file;

// The two constants belong together: kStamp is this time as the file names spell it, so a change
// to one needs the same change to the other.
const LocalTime kMarch5{2025, 3, 5, 14, 30, 12};
const char* const kStamp = "20250305_143012";

// Each workbook as openpyxl reads it: {"sheets": [...], "cells": [[row, col,
// value, type, bold, horizontal], ...]} with only the cells the sheet holds.
std::vector<Json> read_back(const std::vector<std::string>& files) {
  // All files go to one run of the script, which saves starting Python once per workbook. Callers
  // rely on the results coming back in the order of the arguments.
  std::string command = "/usr/bin/python3 ";
  command += quoted(velmora::testing::source_path("tests/unit/workbook/read_workbook.py"));
  for (const auto& f : files) {
    command += ' ';
    command += quoted(f);
  }
  return Json::parse(run(command)).get<std::vector<Json>>();
}
Json read_back(const std::string& file) { return read_back(std::vector<std::string>{file})[0]; }

// For what the cell list does not show: stored column widths and formula elements.
std::string sheet_xml(const std::string& file) { return run("unzip -p " + quoted(file) + " xl/worksheets/sheet1.xml"); }

// The column widths as the file stores them, columns 1 to 11.
std::vector<std::string> stored_widths(const std::string& file) {
  // The regex iterators point into this string, so it must be a named variable that outlives the
  // loop.
  std::string xml = sheet_xml(file);
  std::vector<std::string> widths;
  std::regex col(R"re(<col min="(\d+)" max="(\d+)" width="([^"]+)")re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), col); it != std::sregex_iterator(); ++it) {
    // Each element must describe a single column, and the next check wants them consecutive from
    // 1. Index i of the result is then column i + 1, so at(10) is the Fee column.
    EXPECT_EQ((*it)[1], (*it)[2]);
    EXPECT_EQ((*it)[1], std::to_string(widths.size() + 1));
    widths.push_back((*it)[3]);
  }
  return widths;
}

// The cell at row, col (1-based) as [row, col, value, type, bold, align], or null.
Json cell(const Json& book, int row, int col) {
  for (const auto& c : book["cells"])
    if (c[0] == row && c[1] == col) return c;
  // Null stands for "no such cell"; a cell that is present comes back as an array.
  return nullptr;
}
Json row_cells(const Json& book, int row) {
  Json out = Json::array();
  for (const auto& c : book["cells"])
    if (c[0] == row) out.push_back(c);
  return out;
}

std::vector<std::string> folder_entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(utf8_path(dir))) names.push_back(path_utf8(e.path().filename()));
  // Directory iteration has no fixed order, so the names are sorted to be comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// Fills all eleven columns. The age is deliberately a text, which must not turn into a number in
// the sheet.
Json full_record(Json fee) {
  Json r = {
      {"phid", 7},     {"date", "2025-03-05"},    {"name", "Asha Rao"},  {"fathername", "Ravi Rao"}, {"age", "41"},
      {"gender", "F"}, {"address", "12 Hill Rd"}, {"mob", "9876543210"}, {"drname", "Dr. Mehta"},    {"btype", "New"}};
  r["fee"] = std::move(fee);
  return r;
}

class Workbook : public ::testing::Test {
 protected:
  // Reading back needs /usr/bin/python3 and unzip, so the check runs before each test.
  void SetUp() override { VELMORA_NEEDS_POSIX_TOOLS(); }
  TempDir tmp;
  // Stands still until a test calls set(), so two saves for the same doctor get the same file
  // name.
  FixedClock clock{kMarch5};
  std::string docs = tmp / "home/Documents/Velmora";

  // The outcome of one workbook into `folder`: {"status": "success",
  // "file": path} or {"status": "error", "message": what failed}.
  Json save(const Json& data, const Json& doctor = "Dr. Example One") { return save_into(docs, data, doctor); }
  Json save_into(const std::string& folder, const Json& data, const Json& doctor) {
    try {
      return Json{{"status", "success"}, {"file", save_history_to_excel(clock, folder, data, doctor)}};
    } catch (const Error& e) {
      return Json{{"status", "error"}, {"message", e.what()}};
    }
  }
  // EXPECT is used because ASSERT cannot leave a function that returns a value; after a failure
  // the caller gets the path found in the answer, or "".
  std::string saved(const Json& data, const Json& doctor = "Dr. Example One") {
    Json answer = save(data, doctor);
    EXPECT_EQ(answer["status"], "success") << answer.dump();
    return answer.value("file", "");
  }
};

TEST_F(Workbook, EmptyDataGivesHeaderEmptyRowAndZeroTotal) {
  Json answer = save(Json::array());
  ASSERT_EQ(answer["status"], "success") << answer.dump();
  // The dot of "Dr. Example One" is dropped from the file name.
  const std::string expected = velmora::testing::native_join(docs, std::string("Fee_History_Dr Example One_") + kStamp + ".xlsx");
  EXPECT_EQ(answer, (Json{{"status", "success"}, {"file", expected}}));
  // The folder holds the workbook alone: no scratch or temporary files remain.
  EXPECT_EQ(folder_entries(docs), std::vector<std::string>{fs::path(expected).filename().string()});

  Json book = read_back(expected);
  EXPECT_EQ(book["sheets"], Json::array({"Fee History"}));
  const char* headers[] = {"PHID",    "Date",   "Name",   "Father Name", "Age", "Gender",
                           "Address", "Mobile", "Doctor", "Type",        "Fee"};
  Json row1 = row_cells(book, 1);
  ASSERT_EQ(row1.size(), 11u);
  // c counts from 0 while sheet columns count from 1.
  for (int c = 0; c < 11; ++c) EXPECT_EQ(row1[c], Json::array({1, c + 1, headers[c], "s", true, "center"})) << c;
  EXPECT_EQ(row_cells(book, 2), Json::array());
  EXPECT_EQ(row_cells(book, 3), Json::parse(R"([[3, 10, "TOTAL AMOUNT", "s", true, null],
                                                [3, 11, 0, "n", true, null]])"));
  // Eleven headers and the two cells of the total row; the empty row 2 adds none.
  EXPECT_EQ(book["cells"].size(), 13u);

  // Each width is the longest text in the column plus 3: "PHID" gives 4 + 3 = 7 and "Father Name"
  // 11 + 3 = 14. The Type column is 15 rather than 7 because "TOTAL AMOUNT" with its 12 characters
  // stands in it.
  EXPECT_EQ(stored_widths(expected),
            (std::vector<std::string>{"7", "7", "7", "14", "6", "9", "10", "9", "9", "15", "6"}));
}

TEST_F(Workbook, ValuesKeepTheirTypesAndRowsKeepTheirOrder) {
  Json data = Json::array();
  data.push_back(full_record(300));
  data.push_back(Json{{"phid", 8},
                      {"date", ""},
                      {"name", "B"},
                      {"age", 41.5},
                      {"gender", true},
                      {"address", nullptr},
                      {"drname", false},
                      {"btype", ""}});  // no fathername, mob, fee
  data.push_back(Json{{"name", "C"}, {"fee", "150"}});
  Json book = read_back(saved(data));

  EXPECT_EQ(row_cells(book, 2), Json::parse(R"([
      [2, 1, 7, "n", false, null], [2, 2, "2025-03-05", "s", false, null], [2, 3, "Asha Rao", "s", false, null],
      [2, 4, "Ravi Rao", "s", false, null], [2, 5, "41", "s", false, null], [2, 6, "F", "s", false, null],
      [2, 7, "12 Hill Rd", "s", false, null], [2, 8, "9876543210", "s", false, null],
      [2, 9, "Dr. Mehta", "s", false, null], [2, 10, "New", "s", false, null], [2, 11, 300, "n", false, null]])"));
  // Empty texts, null and missing keys leave no cell; a missing fee is 0.
  EXPECT_EQ(row_cells(book, 3), Json::parse(R"([
      [3, 1, 8, "n", false, null], [3, 3, "B", "s", false, null], [3, 5, 41.5, "n", false, null],
      [3, 6, true, "b", false, null], [3, 9, false, "b", false, null], [3, 11, 0, "n", false, null]])"));
  // The fee "150" stays a text cell, yet it counts in the total below.
  EXPECT_EQ(row_cells(book, 4), Json::parse(R"([[4, 3, "C", "s", false, null], [4, 11, "150", "s", false, null]])"));
  EXPECT_EQ(row_cells(book, 5), Json::array());
  // Three records put the total in row 6: 300 + 0 for the missing fee + 150 = 450.
  EXPECT_EQ(row_cells(book, 6), Json::parse(R"([[6, 10, "TOTAL AMOUNT", "s", true, null],
                                                [6, 11, 450, "n", true, null]])"));
}

TEST_F(Workbook, FeesAsTheyComeAndTheirTotal) {
  struct Case {
    const char* name;
    Json fee;  // Json() with missing = true for a record with no fee key
    bool missing;
    Json cell;  // [value, type] or null for no cell
    long long total;
    std::string width;  // of the Fee column
  };
  // Fractions held as numbers are cut towards zero, so -12.7 counts as -12 and not -13, while the
  // text "12.5" counts as 0. The width is again the longest text plus 3, with the header "Fee"
  // setting the least at 6: " -25 " gives 5 + 3 = 8. The value false adds nothing to the width,
  // otherwise its five letters would give 8.
  const Case cases[] = {
      {"whole number text", "3000", false, Json::array({"3000", "s"}), 3000, "7"},
      {"text with sign and blanks", " -25 ", false, Json::array({" -25 ", "s"}), -25, "8"},
      {"a word", "Consultation", false, Json::array({"Consultation", "s"}), 0, "15"},
      {"text with a fraction", "12.5", false, Json::array({"12.5", "s"}), 0, "7"},
      {"zero", 0, false, Json::array({0, "n"}), 0, "6"},
      {"zero as a fraction", 0.0, false, Json::array({0, "n"}), 0, "6"},
      {"no fee key", nullptr, true, Json::array({0, "n"}), 0, "6"},
      {"fraction", 12.7, false, Json::array({12.7, "n"}), 12, "7"},
      {"negative fraction", -12.7, false, Json::array({-12.7, "n"}), -12, "8"},
      {"null", nullptr, false, nullptr, 0, "6"},
      {"empty text", "", false, nullptr, 0, "6"},
      {"true", true, false, Json::array({true, "b"}), 0, "7"},
      {"false", false, false, Json::array({false, "b"}), 0, "6"},
      {"large number", 1234567, false, Json::array({1234567, "n"}), 1234567, "10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json record = full_record(c.fee);
    // A missing key and a null differ: the first writes a 0 cell, the second leaves the cell out.
    if (c.missing) record.erase("fee");
    // The case name serves as the doctor, so each case gets a file of its own in the shared
    // folder.
    std::string file = saved(Json::array({record}), c.name);
    Json book = read_back(file);
    Json fee_cell = cell(book, 2, 11);
    if (c.cell.is_null()) {
      EXPECT_TRUE(fee_cell.is_null()) << fee_cell.dump();
    } else {
      ASSERT_FALSE(fee_cell.is_null());
      EXPECT_EQ(fee_cell[2], c.cell[0]);
      EXPECT_EQ(fee_cell[3], c.cell[1]);
    }
    // One record, so row 3 is empty and the total is in row 4.
    EXPECT_EQ(cell(book, 4, 11), Json::array({4, 11, c.total, "n", true, nullptr}));
    EXPECT_EQ(stored_widths(file).at(10), c.width);
  }
}

TEST_F(Workbook, TotalSumsReadableFeesAndSkipsTheRest) {
  Json data = Json::parse(R"([{"fee": 100}, {"fee": "250"}, {"fee": 12.9}, {"fee": "12,5"}, {"fee": null},
                              {"fee": -20}, {"fee": "abc"}, {}, {"fee": " 8\n"}])");
  std::string file = saved(data);
  Json book = read_back(file);
  // 100 + 250 + 12 - 20 + 8 = 350. The fraction 12.9 is cut to 12 and " 8\n" is read without its
  // blanks, while "12,5", null, "abc" and the missing fee add nothing. Nine records put the total
  // in row 12.
  EXPECT_EQ(cell(book, 12, 11), Json::array({12, 11, 350, "n", true, nullptr}));
  // Every record keeps its row, the unreadable ones included.
  EXPECT_EQ(cell(book, 5, 11)[2], "12,5");
  EXPECT_EQ(cell(book, 8, 11)[2], "abc");
  // Record 8 has no fee key and still gets its 0, in row 9.
  EXPECT_EQ(cell(book, 9, 11)[2], 0);
}

TEST_F(Workbook, TotalBeyondSixtyFourBitsIsNotWrappedAround) {
  // Each fee fits a signed 64-bit integer, whose largest value is about 9.22e18, but their sum of
  // 1.8e19 does not.
  Json data = Json::parse(R"([{"fee": "9000000000000000000"}, {"fee": "9000000000000000000"}])");
  Json total = cell(read_back(saved(data)), 5, 11);
  ASSERT_TRUE(total[2].is_number());
  // Compared as a double, since a sum of this size need not come back as an exact integer.
  EXPECT_DOUBLE_EQ(total[2].get<double>(), 1.8e19);
}

TEST_F(Workbook, ColumnWidthsCountCharactersOfNonEmptyCells) {
  Json data = Json::array();
  // Code points, not bytes: ten two-byte letters and eleven four-byte emoji.
  data.push_back(Json{{"phid", 0},
                      {"name", "ÅÅÅÅÅÅÅÅÅÅ"},
                      {"address", "😀😀😀😀😀😀😀😀😀😀😀"},
                      {"gender", false},
                      {"age", 1234567.25},
                      {"mob", 9876543210LL},
                      {"btype", true}});
  data.push_back(Json{{"phid", 0.0}, {"date", nullptr}, {"drname", ""}, {"fathername", "  "}});
  std::string file = saved(data);
  // The name has 10 letters, giving 10 + 3 = 13; counting bytes would give 23. The eleven emoji
  // give 14, where UTF-16 units would give 25. The age 1234567.25 has ten characters and gives 13.
  // Gender stays at its header's 9 because false adds nothing.
  EXPECT_EQ(stored_widths(file),
            (std::vector<std::string>{"7", "7", "13", "14", "13", "9", "14", "13", "9", "15", "6"}));
}

TEST_F(Workbook, WidthStopsAtTheFormatsLargestColumn) {
  // The format's columns hold at most 255 characters; a wider value would
  // wrap around to a narrow or hidden column.
  Json data = Json::array({Json{{"address", std::string(252, 'a')}}, Json{{"name", std::string(253, 'b')}},
                           Json{{"drname", std::string(1000, 'c')}}});
  // 252 + 3 reaches 255 exactly, while 253 + 3 = 256 and 1000 + 3 have to be cut down to it.
  std::vector<std::string> widths = stored_widths(saved(data));
  // Indexes count from 0: 6 is Address, 2 is Name and 8 is Doctor.
  EXPECT_EQ(widths.at(6), "255");
  EXPECT_EQ(widths.at(2), "255");
  EXPECT_EQ(widths.at(8), "255");
}

TEST_F(Workbook, TextsThatLookLikeFormulasStayTexts) {
  const std::vector<std::string> texts = {"=1+1", "+1", "-1", "@SUM(A1:A2)", "=HYPERLINK(\"http://x.test\",\"x\")"};
  Json data = Json::array();
  for (const auto& t : texts) data.push_back(Json{{"name", t}, {"fee", t}});
  std::string file = saved(data);
  Json book = read_back(file);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(cell(book, static_cast<int>(i) + 2, 3), Json::array({i + 2, 3, texts[i], "s", false, nullptr}));
    // "+1" and "-1" can be read as whole numbers, but as fees they too must stay text cells.
    EXPECT_EQ(cell(book, static_cast<int>(i) + 2, 11)[3], "s");
  }
  // A formula would be stored in an <f> element, so the raw XML is searched as well as the cell
  // types.
  EXPECT_EQ(sheet_xml(file).find("<f>"), std::string::npos);
}

TEST_F(Workbook, TextsWithCharactersXmlCannotCarryReadBackUnchanged) {
  // Some literals are split because a hex escape swallows every hex digit after it: "\x01b" would
  // be one character. The text with the NUL needs its length of 10, or it would end after "nul".
  // The literal "_x0041_" must come back as those seven characters and not as the "A" it stands
  // for in the format's escape.
  const std::vector<std::string> texts = {
      "a\x01"
      "b\x1f"
      "c\td\ne\rf",  // control characters
      std::string("nul\0inside", 10),
      "not\xEF\xBF\xBF"
      "char\xEF\xBF\xBE",                  // U+FFFF, U+FFFE
      "_x0041_ stays _x005F_ and _xZZ__",  // the format's own escape, as plain text
      "<b>&amp;</b> \"q\" 'a'",
  };
  Json data = Json::array();
  for (const auto& t : texts) data.push_back(Json{{"address", t}});
  Json book = read_back(saved(data));
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(cell(book, static_cast<int>(i) + 2, 7)[2], texts[i]) << i;
}

TEST_F(Workbook, FileNameFromTheReducedDoctorName) {
  struct Case {
    Json doctor;
    std::string part;
  };
  // Dots, slashes, backslashes and colons go, as do blanks at the ends; underscores and inner
  // double blanks stay. With the separators gone, "../../etc/passwd" becomes plain "etcpasswd" and
  // the workbook stays inside the folder.
  const Case cases[] = {
      {"Dr. Example One", "Dr Example One"},
      {"  Dr. Example One.  ", "Dr Example One"},
      {"Dr_Rao  2", "Dr_Rao  2"},
      {"José Ñúñez", "José Ñúñez"},
      {"...", ""},
      {"", ""},
      {"../../etc/passwd", "etcpasswd"},
      {"C:\\x\\y", "Cxy"},
      // Vowel signs are combining marks (M): dropped; the letters stay.
      {"डॉ. अनिल कुमार", "ड अनल कमर"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doctor.dump());
    Json answer = save(Json::array(), c.doctor);
    // Where nothing is left of the name, two underscores stand side by side before the stamp.
    EXPECT_EQ(answer["file"], velmora::testing::native_join(docs, "Fee_History_" + c.part + "_" + kStamp + ".xlsx"))
        << answer.dump();
    EXPECT_TRUE(fs::is_regular_file(utf8_path(answer.value("file", ""))));
  }
  EXPECT_EQ(folder_entries(docs).size(), std::size(cases) - 2);  // two pairs share a name
}

TEST_F(Workbook, SameSecondTwiceReplacesTheWorkbook) {
  std::string first = saved(Json::array({full_record(100)}));
  std::string second = saved(Json::array({full_record(200), full_record(300)}));
  // Same doctor and same second mean the same path, so the second save has to replace an existing
  // file.
  EXPECT_EQ(first, second);
  EXPECT_EQ(folder_entries(docs).size(), 1u);
  Json book = read_back(second);
  // Two records put the total in row 5: 200 + 300 = 500, with nothing left of the first workbook's
  // 100.
  EXPECT_EQ(cell(book, 5, 11)[2], 500);

  // One second later the stamp differs, so a second file appears beside the first.
  clock.set({2025, 3, 5, 14, 30, 13});
  std::string third = saved(Json::array());
  EXPECT_THAT(third, ::testing::EndsWith("_20250305_143013.xlsx"));
  EXPECT_EQ(folder_entries(docs).size(), 2u);
}

TEST_F(Workbook, CreatesTheDocumentsFolderWithItsParents) {
  // Makes sure that the save has to create the whole chain of folders, not only the last one.
  ASSERT_FALSE(fs::exists(tmp / "home"));
  std::string file = saved(Json::array());
  EXPECT_EQ(fs::path(file).parent_path(), fs::path(docs));
  // An existing folder is used as it is.
  write_file(velmora::testing::native_join(docs, "other.txt"), "kept");
  // A later time gives the second workbook a name of its own.
  clock.set({2025, 3, 6, 9, 0, 0});
  saved(Json::array());
  EXPECT_EQ(velmora::testing::read_file(velmora::testing::native_join(docs, "other.txt")), "kept");
}

TEST_F(Workbook, RejectedInputGivesErrorAndWritesNothing) {
  struct Case {
    const char* name;
    Json data;
    Json doctor;
    const char* message;
  };
  // Records are numbered from 1 and fields are named by their column header, so the 5 in [{}, 5]
  // is record 2. In the UTF-8 case, \xC3 starts a two-byte character but "(" cannot continue one.
  const Case cases[] = {
      {"data is an object", Json::object(), "Dr A", "data must be an array of fee history rows, not object"},
      {"data is null", nullptr, "Dr A", "data must be an array of fee history rows, not null"},
      {"a record is a number", Json::parse(R"([{}, 5])"), "Dr A", "record 2 is not an object but number"},
      {"an array value", Json::parse(R"([{"name": [1, 2]}])"), "Dr A", "record 1, Name: an array cannot be stored"},
      {"an object value", Json::parse(R"([{}, {}, {"fee": {"a": 1}}])"), "Dr A",
       "record 3, Fee: an object cannot be stored"},
      {"doctor is a number", Json::array(), 5, "doctor_name must be a text, not number"},
      {"doctor is null", Json::array(), nullptr, "doctor_name must be a text, not null"},
      {"text not UTF-8", Json::array({Json{{"address", "\xC3("}}}), "Dr A",
       "record 1, Address: the text is not valid UTF-8"},
      {"text too long for a cell", Json::array({Json{{"name", std::string(32768, 'x')}}}), "Dr A",
       "record 1, Name: a text of 32768 characters is longer than a cell can hold (32767)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json answer = save(c.data, c.doctor);
    EXPECT_EQ(answer["status"], "error");
    EXPECT_THAT(answer.value("message", ""), HasSubstr(c.message));
    EXPECT_EQ(answer.size(), 2u);
    // Not even the folder may exist, so the input has to be checked in full before anything is
    // created. The cases share the folder, so one that created it would fail those after it too.
    EXPECT_FALSE(fs::exists(docs));
  }
  // The longest text a cell holds is fine.
  EXPECT_EQ(save(Json::array({Json{{"name", std::string(32767, 'x')}}}))["status"], "success");
}

TEST_F(Workbook, MoreRecordsThanOneSheetHoldsIsAnError) {
  Json data = Json::array();
  // A sheet has 1048576 rows, and the header, the empty row and the total take three of them. That
  // leaves 1048573 for records, and this loop makes one more.
  for (int i = 0; i < 1048574; ++i) data.push_back(Json::object());
  Json answer = save(data);
  EXPECT_EQ(answer["status"], "error");
  EXPECT_THAT(answer.value("message", ""), HasSubstr("1048574 records do not fit on one sheet (at most 1048573)"));
  EXPECT_FALSE(fs::exists(docs));
}

TEST_F(Workbook, DocumentsFolderThatCannotBeMadeGivesError) {
  // Tests run as root, for whom permissions do not stop writing: a regular
  // file stands where a folder must be instead.
  struct Case {
    const char* name;
    std::string blocker;
    std::string dir;
  };
  // The first blocker stands at the requested folder itself, the second at a parent of it, so
  // creating the folders fails at different depths.
  const Case cases[] = {
      {"a file in the folder's place", tmp / "docs-file", tmp / "docs-file"},
      {"a file in a parent's place", tmp / "home-file", tmp / "home-file/Documents/Velmora"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(c.blocker, "not a folder");
    Json answer = save_into(c.dir, Json::array({full_record(1)}), "Dr A");
    EXPECT_EQ(answer["status"], "error");
    // The message names the folder that was asked for, even when the obstacle is one of its
    // parents.
    EXPECT_THAT(answer.value("message", ""), HasSubstr("cannot create the documents folder " + c.dir + ": "));
    EXPECT_EQ(velmora::testing::read_file(c.blocker), "not a folder");
  }
}

TEST_F(Workbook, WorkbookThatCannotBeSavedLeavesNoFileBehind) {
  const std::string target = velmora::testing::native_join(docs, std::string("Fee_History_Dr A_") + kStamp + ".xlsx");
  // The documents folder exists and the input is valid, so the failure comes only when the file is
  // to take its name.
  fs::create_directories(target);  // a folder holds the workbook's name
  Json answer = save(Json::array({full_record(1)}), "Dr A");
  EXPECT_EQ(answer["status"], "error");
  EXPECT_THAT(answer.value("message", ""), HasSubstr("cannot save the workbook"));
  EXPECT_THAT(answer.value("message", ""), HasSubstr(target));
  // The blocking folder is the only entry: a scratch or temporary file left by the failed save
  // would show up here.
  EXPECT_EQ(folder_entries(docs), std::vector<std::string>{fs::path(target).filename().string()});
  EXPECT_TRUE(fs::is_directory(target));
}

TEST_F(Workbook, FileNameTooLongForTheFolderGivesError) {
  // Usual file systems allow 255 bytes in a file name, and the doctor alone takes 300.
  Json answer = save(Json::array(), std::string(300, 'd'));
  EXPECT_EQ(answer["status"], "error");
  EXPECT_THAT(answer.value("message", ""), HasSubstr("cannot save the workbook"));
  // Unlike rejected input, this failure comes after the folder was made, so the folder exists but
  // is empty.
  EXPECT_EQ(folder_entries(docs), std::vector<std::string>{});
}

TEST_F(Workbook, ConcurrentCallsEachWriteTheirOwnWorkbook) {
  constexpr int kThreads = 8;
  std::vector<Json> answers(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      Json data = Json::array();
      // The <= gives t * 50 + 1 records, so thread 0 still writes one. The different sizes make
      // mixed-up data visible in the totals.
      for (int i = 0; i <= t * 50; ++i) data.push_back(full_record(t));
      // Each thread fills its own slot, and its own doctor name keeps the files apart, since the
      // fixed clock gives all of them the same stamp.
      answers[t] = save(data, "Dr " + std::to_string(t));
    });
  for (auto& th : threads) th.join();
  std::vector<std::string> files;
  for (const auto& a : answers) {
    ASSERT_EQ(a["status"], "success") << a.dump();
    files.push_back(a["file"]);
  }
  std::vector<Json> books = read_back(files);
  for (int t = 0; t < kThreads; ++t) {
    // With t * 50 + 1 records the total is in row t * 50 + 4. For t = 3 that is 151 records, row
    // 154 and a total of 3 * 151 = 453.
    int totals_row = t * 50 + 4;
    EXPECT_EQ(cell(books[t], totals_row, 11)[2], t * (t * 50 + 1)) << t;
  }
  // One file per thread, so no two calls shared a name and none left scratch files behind.
  EXPECT_EQ(folder_entries(docs).size(), static_cast<std::size_t>(kThreads));
}

}  // namespace
}  // namespace velmora
