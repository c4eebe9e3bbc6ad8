/*
 * Turns a finished day close into a one-sheet workbook. The file name comes from the date, doctor
 * and hours; the rows are then written top to bottom through Sheet, whose row cursor its methods
 * and the main function share. The library writes to a temporary file, whose bytes are read back
 * after closing and put in place in one step. Library failures become an Error through check().
 */
#include "printouts/workbook/day_close_sheet.h"

#include <xlsxwriter.h>

#include <filesystem>
#include <system_error>

#include "common/errors.h"
#include "common/files.h"
#include "common/native_path.h"
#include "common/text.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

void check(lxw_error rc) {
  if (rc != LXW_NO_ERROR) throw Error(std::string("cannot write the day close's workbook: ") + lxw_strerror(rc));
}

// The sheet and format belong to the workbook and are freed with it, so a Sheet must not be used
// after that.
struct Sheet {
  lxw_worksheet* ws;
  lxw_format* bold;
  lxw_row_t row = 0;

  void text(lxw_col_t col, const std::string& s, lxw_format* f = nullptr) {
    check(worksheet_write_string(ws, row, col, s.c_str(), f));
  }
  void number(lxw_col_t col, const Json& v) {
    // A cell holds a double, so whole numbers beyond 2^53 can lose their last digits.
    check(worksheet_write_number(ws, row, col, static_cast<double>(v.get<long long>()), nullptr));
  }
  // Writes one row per type, one per payment mode and a bold total, which is read from the summary
  // itself and not added up here. Two types and one mode take four rows.
  void summary(const Json& s, const std::string& who) {
    for (const Json& t : s["by_type"]) line(who, "Type: " + t["btype"].get<std::string>(), t);
    for (const Json& t : s["by_mode"]) line(who, "Paid: " + t["pay_mode"].get<std::string>(), t);
    line(who, "Total", s, bold);
  }
  void line(const std::string& who, const std::string& item, const Json& t, lxw_format* f = nullptr) {
    text(0, who, f);
    text(1, item, f);
    number(2, t["bookings"]);
    // Without fees the cell stays empty instead of showing 0.
    if (t.contains("fees")) number(3, t["fees"]);
    ++row;
  }
};

// Takes the digits around the colon: "09:30" and "13:00" give "_0930-1300". A null start means no
// span in the name.
std::string span_of(const Json& close) {
  if (close.at("from").is_null()) return "";
  auto hhmm = [](const Json& t) {
    const std::string s = t.get<std::string>();
    return s.substr(0, 2) + s.substr(3, 2);
  };
  return "_" + hhmm(close["from"]) + "-" + hhmm(close["to"]);
}

}  // namespace

std::string save_day_close_to_excel(const std::string& documents_dir, const Json& close) {
  const std::string date = close.at("date").get<std::string>();
  std::string compact;
  for (char ch : date)
    if (ch != '-') compact += ch;
  const std::string name = "Day_Close_" + reduced_doctor_name(close.at("doctor").get<std::string>()) + "_" + compact +
                           span_of(close) + ".xlsx";
  std::error_code ec;
  fs::create_directories(utf8_path(documents_dir), ec);
  if (ec) throw Error("cannot create the documents folder " + documents_dir + ": " + ec.message());
  const std::string file = path_utf8(fs::absolute(utf8_path(documents_dir), ec) / utf8_path(name));

  // Written in the system's temporary folder under a name the writer can
  // open, then copied into place through a temporary sibling.
  const std::string tmp = temporary_sibling(path_utf8(fs::temp_directory_path() / "Day_Close.xlsx"));
  // Removes the temporary file on every way out, exceptions included; the error code keeps the
  // destructor from throwing.
  struct Remove {
    std::string path;
    ~Remove() {
      std::error_code ec;
      fs::remove(utf8_path(path), ec);
    }
  } remove_tmp{tmp};
  lxw_workbook* wb = workbook_new(tmp.c_str());
  if (!wb) throw Error("cannot create the day close's workbook in the temporary folder");
  try {
    Sheet s{workbook_add_worksheet(wb, "Day Close"), workbook_add_format(wb)};
    format_set_bold(s.bold);
    worksheet_set_column(s.ws, 0, 1, 24, nullptr);
    s.text(0, "Day Close", s.bold);
    s.text(1, date);
    if (!close["from"].is_null())
      s.text(2, close["from"].get<std::string>().substr(0, 5) + " to " + close["to"].get<std::string>().substr(0, 5));
    // Leaves the second row blank; rows count from 0.
    s.row = 2;
    lxw_col_t c = 0;
    for (const char* h : {"Doctor", "Item", "Bookings", "Fees"}) s.text(c++, h, s.bold);
    ++s.row;
    for (const Json& d : close.at("doctors")) s.summary(d, d["drname"].get<std::string>());
    s.summary(close.at("all"), "All doctors");
    s.line("", "Time not recorded", close.at("time_not_recorded"));
    if (!close.at("not_counted").empty()) {
      ++s.row;
      s.text(0, "Not counted", s.bold);
      ++s.row;
      c = 0;
      for (const char* h : {"PHID", "Doctor", "Fee"}) s.text(c++, h, s.bold);
      ++s.row;
      for (const Json& n : close["not_counted"]) {
        s.text(0, value_text(n["phid"]));
        s.text(1, value_text(n["drname"]));
        // Written as text, because number() accepts only what converts to a whole number.
        s.text(2, value_text(n["fee"]));
        ++s.row;
      }
    }
  } catch (...) {
    lxw_workbook_free(wb);
    throw;
  }
  // Outside the try block because closing frees the workbook even when it fails; the handler above
  // would free it a second time. The file is complete only after this, so it is read back next.
  check(workbook_close(wb));
  const std::optional<std::string> bytes = read_file(tmp);
  if (!bytes) throw Error("cannot read the day close's workbook back from the temporary folder");
  try {
    write_file_atomically(file, *bytes);
  } catch (const FileInUseError&) {
    throw Error("the workbook " + file + " is open in another program; close it and try again");
  }
  return file;
}

}  // namespace velmora
