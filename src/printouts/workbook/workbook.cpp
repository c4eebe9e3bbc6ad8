#include "printouts/workbook/workbook.h"

#include <xlsxwriter.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "common/errors.h"
#include "common/files.h"
#include "common/native_path.h"
#include "common/text.h"
#include "common/utf8.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;

struct Column {
  const char* header;
  const char* key;
};

// The sheet's columns, left to right. A missing key gives the empty text,
// except for the fee, which gives 0.
constexpr std::array<Column, 11> kColumns = {{
    {"PHID", "phid"},
    {"Date", "date"},
    {"Name", "name"},
    {"Father Name", "fathername"},
    {"Age", "age"},
    {"Gender", "gender"},
    {"Address", "address"},
    {"Mobile", "mob"},
    {"Doctor", "drname"},
    {"Type", "btype"},
    {"Fee", "fee"},
}};
constexpr std::size_t kFeeColumn = 10;
constexpr std::size_t kTotalLabelColumn = 9;
constexpr const char* kTotalLabel = "TOTAL AMOUNT";
constexpr const char* kSheetName = "Fee History";

// Limits of the XLSX format: characters in one cell, columns' width in
// characters, rows in one sheet.
constexpr std::size_t kMaxCellCharacters = 32767;
constexpr std::size_t kMaxColumnWidth = 255;
constexpr std::size_t kMaxRows = LXW_ROW_MAX;

// A failure of one step; its text is the answer's message.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const Json& missing_value(std::size_t column) {
  static const Json empty_text = "";
  static const Json zero = 0;
  return column == kFeeColumn ? zero : empty_text;
}

using Cells = std::array<const Json*, kColumns.size()>;

int column_of(std::string_view key) {
  switch (key.size()) {
    case 3: return key == "age" ? 4 : key == "mob" ? 7 : key == "fee" ? 10 : -1;
    case 4: return key == "phid" ? 0 : key == "date" ? 1 : key == "name" ? 2 : -1;
    case 5: return key == "btype" ? 9 : -1;
    case 6: return key == "gender" ? 5 : key == "drname" ? 8 : -1;
    case 7: return key == "address" ? 6 : -1;
    case 10: return key == "fathername" ? 3 : -1;
    default: return -1;
  }
}

// The values of a record's columns, left to right; a missing key gives its
// column's default. One look at each member of the record.
Cells cells_of(const Json& record) {
  Cells cells;
  for (std::size_t c = 0; c < cells.size(); ++c) cells[c] = &missing_value(c);
  for (const auto& [key, value] : record.get_ref<const Json::object_t&>())
    if (int c = column_of(key); c >= 0) cells[static_cast<std::size_t>(c)] = &value;
  return cells;
}

std::string where(std::size_t record, std::size_t column) {
  return "record " + std::to_string(record + 1) + ", " + kColumns[column].header;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Code points of a cell's text. Throws Failure for text that is not UTF-8,
// which no reader could open.
std::size_t checked_length(const std::string& s, std::size_t record, std::size_t column) {
  if (!utf8_valid(s)) throw Failure(where(record, column) + ": the text is not valid UTF-8");
  return utf8_length(s);
}

// The text as the cell must receive it so that a reader shows the original.
// The format writes a character that XML cannot carry as "_xHHHH_"; the writer
// does that for control characters, and here the same is done for NUL (which
// would otherwise end the C string), U+FFFE and U+FFFF. A literal "_xHHHH_" in
// the text gets its underscore escaped ("_x005F_"), or readers would decode it
// into another character. Answers `s` itself or `scratch`, filled here.
const char* cell_text(const std::string& s, std::string& scratch) {
  bool plain = true;
  for (char ch : s) plain &= ch != '\0' && ch != '_' && static_cast<unsigned char>(ch) != 0xEF;
  if (plain) return s.c_str();

  scratch.clear();
  scratch.reserve(s.size() + 16);
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) {
      scratch += "_x0000_";
      ++i;
    } else if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
               (static_cast<unsigned char>(s[i + 2]) == 0xBE || static_cast<unsigned char>(s[i + 2]) == 0xBF)) {
      scratch += static_cast<unsigned char>(s[i + 2]) == 0xBE ? "_xFFFE_" : "_xFFFF_";
      i += 3;
    } else {
      if (c == '_' && i + 6 < s.size() && s[i + 1] == 'x' && is_hex(s[i + 2]) && is_hex(s[i + 3]) && is_hex(s[i + 4]) &&
          is_hex(s[i + 5]) && s[i + 6] == '_')
        scratch += "_x005F";
      scratch += s[i];
      ++i;
    }
  }
  return scratch.c_str();
}

enum class Kind { none, text, number, boolean };

// What a value becomes in its cell. Empty text and null leave the cell out.
Kind kind_of(const Json& v, std::size_t record, std::size_t column) {
  switch (v.type()) {
    case Json::value_t::null: return Kind::none;
    case Json::value_t::string: return v.get_ref<const std::string&>().empty() ? Kind::none : Kind::text;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return Kind::number;
    case Json::value_t::number_float:
      if (!std::isfinite(v.get<double>()))
        throw Failure(where(record, column) + ": a number that is not finite cannot be stored in a cell");
      return Kind::number;
    case Json::value_t::boolean: return Kind::boolean;
    case Json::value_t::array: throw Failure(where(record, column) + ": an array cannot be stored in a cell");
    case Json::value_t::object: throw Failure(where(record, column) + ": an object cannot be stored in a cell");
    default: throw Failure(where(record, column) + ": this value cannot be stored in a cell");
  }
}

bool is_zero(const Json& v) {
  if (v.is_number_integer()) return v.is_number_unsigned() ? v.get<unsigned long long>() == 0 : v.get<long long>() == 0;
  return v.is_number_float() && v.get<double>() == 0.0;
}

// Characters of a cell's text for the column width; 0 for a cell that does
// not take part (empty, null, zero or false).
std::size_t measured_length(const Json& v, Kind kind) {
  switch (kind) {
    case Kind::text:  // measured by checked_length
    case Kind::none: return 0;
    case Kind::number: return is_zero(v) ? 0 : utf8_length(number_text(v));
    case Kind::boolean: return v.get<bool>() ? 4 : 0;  // TRUE
  }
  return 0;
}

// The sum of the fees as a whole number. Beyond the 64-bit range it carries
// on in floating point, which is all a cell can hold anyway.
class Total {
 public:
  void add(long long v) {
    if (overflowed_) {
      wide_ += static_cast<double>(v);
    } else if ((v > 0 && exact_ > std::numeric_limits<long long>::max() - v) ||
               (v < 0 && exact_ < std::numeric_limits<long long>::min() - v)) {
      overflowed_ = true;
      wide_ = static_cast<double>(exact_) + static_cast<double>(v);
    } else {
      exact_ += v;
    }
  }
  double value() const { return overflowed_ ? wide_ : static_cast<double>(exact_); }
  Json json() const { return overflowed_ ? Json(wide_) : Json(exact_); }

 private:
  long long exact_ = 0;
  double wide_ = 0;
  bool overflowed_ = false;
};

bool counts_zero(const Json& fee) {
  return fee.is_null() || (fee.is_string() && fee.get_ref<const std::string&>().empty()) || is_zero(fee) ||
         (fee.is_boolean() && !fee.get<bool>());
}

struct Plan {
  std::array<std::size_t, kColumns.size()> widths{};
  Total total;
};

// First pass over all rows: checks that every value can be stored and finds
// the total and the column widths, so that the widths are known before the
// first row is written.
Plan plan_sheet(const Json& data) {
  if (!data.is_array())
    throw Failure(std::string("data must be an array of fee history rows, not ") + data.type_name());
  if (data.size() + 3 > kMaxRows)
    throw Failure(std::to_string(data.size()) + " records do not fit on one sheet (at most " +
                  std::to_string(kMaxRows - 3) + ")");

  Plan plan;
  auto widen = [&](std::size_t column, std::size_t length) {
    if (length > plan.widths[column]) plan.widths[column] = length;
  };
  for (std::size_t c = 0; c < kColumns.size(); ++c) widen(c, utf8_length(kColumns[c].header));
  widen(kTotalLabelColumn, utf8_length(kTotalLabel));

  for (std::size_t r = 0; r < data.size(); ++r) {
    const Json& record = data[r];
    if (!record.is_object())
      throw Failure("record " + std::to_string(r + 1) + " is not an object but " + record.type_name());
    const Cells cells = cells_of(record);
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
      const Json& v = *cells[c];
      Kind kind = kind_of(v, r, c);
      std::size_t length = 0;
      if (kind == Kind::text) {
        length = checked_length(v.get_ref<const std::string&>(), r, c);
      } else {
        try {
          length = measured_length(v, kind);
        } catch (const std::exception&) {
          length = 0;  // a cell that cannot be measured does not widen its column
        }
      }
      if (kind == Kind::text && length > kMaxCellCharacters)
        throw Failure(where(r, c) + ": a text of " + std::to_string(length) +
                      " characters is longer than a cell can hold (" + std::to_string(kMaxCellCharacters) + ")");
      widen(c, length);
    }
    const Json& fee = *cells[kFeeColumn];
    if (counts_zero(fee)) continue;
    if (auto whole = whole_number(fee)) plan.total.add(*whole);
  }

  Json total = plan.total.json();
  if (!is_zero(total)) widen(kFeeColumn, utf8_length(number_text(total)));
  for (auto& w : plan.widths) w = std::min(w + 3, kMaxColumnWidth);
  return plan;
}

// Frees a workbook that is given up before it is closed.
struct WorkbookGuard {
  lxw_workbook* wb;
  ~WorkbookGuard() {
    if (wb) lxw_workbook_free(wb);
  }
};

void check(lxw_error rc, const char* what) {
  if (rc != LXW_NO_ERROR) throw Failure(std::string(what) + ": " + lxw_strerror(rc));
}

void write_value(lxw_worksheet* ws, std::size_t record, std::size_t column, const Json& v, std::string& scratch) {
  auto row = static_cast<lxw_row_t>(record + 1);
  auto col = static_cast<lxw_col_t>(column);
  lxw_error rc = LXW_NO_ERROR;
  switch (kind_of(v, record, column)) {
    case Kind::none: return;
    case Kind::text:
      rc = worksheet_write_string(ws, row, col, cell_text(v.get_ref<const std::string&>(), scratch), nullptr);
      break;
    case Kind::number: rc = worksheet_write_number(ws, row, col, v.get<double>(), nullptr); break;
    case Kind::boolean: rc = worksheet_write_boolean(ws, row, col, v.get<bool>() ? 1 : 0, nullptr); break;
  }
  if (rc != LXW_NO_ERROR) throw Failure("cannot write " + where(record, column) + ": " + lxw_strerror(rc));
}

// Writes the whole workbook to `file`, keeping the writer's scratch files in
// `scratch_dir`; `shown` is the name that failures give.
void write_workbook(const std::string& file, const std::string& scratch_dir, const std::string& shown, const Json& data,
                    const Plan& plan) {
  // Constant memory: each row goes to a scratch file as soon as the next one
  // starts, so memory does not grow with the rows. The scratch files go into
  // the documents folder, which has just proved writable and must hold the
  // workbook's size anyway; the system's temporary folder may be small, or,
  // on Windows, not writable at all. The writer removes them itself.
  std::string tmpdir = scratch_dir;
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = tmpdir.data();
  WorkbookGuard guard{workbook_new_opt(file.c_str(), &options)};
  if (!guard.wb) throw Failure("cannot start the workbook");
  lxw_worksheet* ws = workbook_add_worksheet(guard.wb, kSheetName);
  if (!ws) throw Failure("cannot add the sheet \"" + std::string(kSheetName) + "\"");

  lxw_format* header = workbook_add_format(guard.wb);
  lxw_format* bold = workbook_add_format(guard.wb);
  if (!header || !bold) throw Failure("cannot add the cell formats");
  format_set_bold(header);
  format_set_align(header, LXW_ALIGN_CENTER);
  format_set_bold(bold);

  // Widths first: rows already written cannot be changed in constant memory.
  // 7 pixels per character store exactly the width in characters.
  for (std::size_t c = 0; c < kColumns.size(); ++c)
    check(worksheet_set_column_pixels(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                      static_cast<uint32_t>(7 * plan.widths[c]), nullptr),
          "cannot set the column widths");

  for (std::size_t c = 0; c < kColumns.size(); ++c)
    check(worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), kColumns[c].header, header),
          "cannot write the header row");

  std::string scratch;
  for (std::size_t r = 0; r < data.size(); ++r) {
    const Cells cells = cells_of(data[r]);
    for (std::size_t c = 0; c < kColumns.size(); ++c) write_value(ws, r, c, *cells[c], scratch);
  }

  // One empty row, then the totals.
  auto totals_row = static_cast<lxw_row_t>(data.size() + 2);
  check(worksheet_write_string(ws, totals_row, kTotalLabelColumn, kTotalLabel, bold), "cannot write the totals row");
  check(worksheet_write_number(ws, totals_row, kFeeColumn, plan.total.value(), bold), "cannot write the totals row");

  lxw_workbook* wb = guard.wb;
  guard.wb = nullptr;  // closed (and freed) here, whatever the outcome
  // Closing assembles the file and stamps its creation time with gmtime(),
  // whose one result buffer all threads share: workbooks close one at a time.
  static std::mutex closing;
  std::unique_lock<std::mutex> one_at_a_time(closing);
  errno = 0;
  lxw_error rc = workbook_close(wb);
  one_at_a_time.unlock();
  if (rc != LXW_NO_ERROR) {
    std::string text = "cannot write the workbook " + shown + ": " + lxw_strerror(rc);
    bool file_error = rc == LXW_ERROR_CREATING_XLSX_FILE || rc == LXW_ERROR_CREATING_TMPFILE ||
                      rc == LXW_ERROR_READING_TMPFILE || rc == LXW_ERROR_ZIP_FILE_OPERATION;
    if (file_error && errno != 0) text += " (" + std::string(std::strerror(errno)) + ")";
    throw Failure(text);
  }
}

void make_folder(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(utf8_path(dir), ec);
  if (ec) throw Failure("cannot create the documents folder " + dir + ": " + ec.message());
  if (!fs::is_directory(utf8_path(dir), ec))
    throw Failure("cannot create the documents folder " + dir + ": not a folder");
}

// Opens and closes the writer's output file first, so that a folder that takes
// no new files is reported with the system's reason.
void create_empty(const std::string& path) {
  std::FILE* f = open_file(path, "wb");
  if (!f) throw Failure("cannot create a file in the documents folder (" + path + "): " + std::strerror(errno));
  std::fclose(f);
}

// The writer opens its files by char* names, which Windows reads in the ANSI
// code page: a documents folder under a user folder outside it ("C:\Users\Ōta")
// has no such name unless the volume keeps short (8.3) names. Writes the
// workbook into a new file in `folder` and answers that file, or nothing
// (and no file) when the writer cannot be given names for the folder and the
// file. `shown` is the name that failures give.
std::optional<std::string> write_in(const fs::path& folder, const std::string& shown, const Json& data,
                                    const Plan& plan) {
  // A short temporary name, which does not grow with the doctor's name.
  const std::string tmp = temporary_sibling(path_utf8(folder / "Fee_History.xlsx"));
  create_empty(tmp);
  std::error_code ec;
  try {
    const std::optional<std::string> file_name = narrow_library_path(tmp);
    const std::optional<std::string> folder_name = narrow_library_path(path_utf8(folder));
    if (!file_name || !folder_name) {
      fs::remove(utf8_path(tmp), ec);
      return std::nullopt;
    }
    write_workbook(*file_name, *folder_name, shown, data, plan);
  } catch (...) {
    fs::remove(utf8_path(tmp), ec);
    throw;
  }
  return tmp;
}

[[noreturn]] void throw_in_use(const std::string& file) {
  throw Failure("the workbook " + file + " is open in another program; close it and try again");
}

}  // namespace

std::string save_history_to_excel(const Clock& clock, const std::string& documents_dir, const Json& data,
                                  const Json& doctor_name) {
  try {
    if (!doctor_name.is_string())
      throw Failure(std::string("doctor_name must be a text, not ") + doctor_name.type_name());
    const Plan plan = plan_sheet(data);

    make_folder(documents_dir);
    const std::string name = "Fee_History_" + reduced_doctor_name(doctor_name.get_ref<const std::string&>()) + "_" +
                             format_time(clock.now(), "%Y%m%d_%H%M%S") + ".xlsx";
    fs::path target = utf8_path(documents_dir) / utf8_path(name);
    std::error_code ec;
    if (fs::path absolute = fs::absolute(target, ec); !ec) target = absolute;
    const std::string file = path_utf8(target);

    // The workbook is written under a temporary name beside its target and
    // then renamed over it, so the target is never a partial file.
    if (std::optional<std::string> tmp = write_in(target.parent_path(), file, data, plan)) {
      try {
        commit_file(*tmp, file);
      } catch (const FileInUseError&) {
        throw_in_use(file);
      } catch (const std::exception& e) {
        throw Failure(std::string("cannot save the workbook: ") + e.what());
      }
      return file;
    }
    // Written in the system's temporary folder instead, then copied into
    // place the same safe way.
    const std::optional<std::string> away = write_in(fs::temp_directory_path(), file, data, plan);
    if (!away)
      throw Failure("cannot write the workbook " + file + ": its folder has no name that the workbook writer can open");
    const std::optional<std::string> bytes = read_file(*away);
    fs::remove(utf8_path(*away), ec);
    if (!bytes) throw Failure("cannot save the workbook: cannot read it back from the temporary folder");
    try {
      write_file_atomically(file, *bytes);
    } catch (const FileInUseError&) {
      throw_in_use(file);
    } catch (const std::exception& e) {
      throw Failure(std::string("cannot save the workbook: ") + e.what());
    }
    return file;
  } catch (const Failure& e) {
    throw Error(e.what());
  } catch (const std::bad_alloc&) {
    throw Error("not enough memory to make the workbook");
  } catch (const std::exception& e) {
    throw Error(std::string("cannot make the workbook: ") + e.what());
  } catch (...) {
    throw Error("cannot make the workbook");
  }
}

}  // namespace velmora
