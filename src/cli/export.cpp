// The register exported as CSV.
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/desk_status.h"
#include "app/instance_lock.h"
#include "app/storage.h"
#include "cli/command.h"
#include "common/files.h"
#include "common/native_path.h"
#include "store/backup.h"
#include "store/file_writes.h"

namespace velmora::cli {
namespace fs = std::filesystem;

namespace {

// `field` as RFC 4180 writes it: in double quotes, with each double quote
// doubled, when it holds a comma, a double quote, CR or LF.
void append_field(std::string& line, const char* data, std::size_t size) {
  const std::string_view field(data, size);
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    line.append(field);
    return;
  }
  line += '"';
  for (char ch : field) {
    if (ch == '"') line += '"';
    line += ch;
  }
  line += '"';
}

// Where an export's CSV goes: a stream (standard output for "-", or a
// device, pipe or socket named by a path) is written as it is, never
// replaced; any other path is a file, written whole under a temporary name
// and then put in place.
bool csv_target_is_stream(const std::string& path) {
  if (path == "-") return true;
  std::error_code ec;
  const fs::file_status status = fs::status(utf8_path(path), ec);
  return fs::is_character_file(status) || fs::is_fifo(status) || fs::is_socket(status);
}

// Whether `path` names the same file as `other`: the same file when both
// exist, the same place otherwise.
bool same_place(const std::string& path, const std::string& other) {
  std::error_code ec;
  if (fs::equivalent(utf8_path(path), utf8_path(other), ec)) return true;
  const fs::path a = fs::weakly_canonical(utf8_path(path), ec);
  if (ec) return false;
  const fs::path b = fs::weakly_canonical(utf8_path(other), ec);
  return !ec && a == b;
}

// Whether `path` lies inside the folder `folder` (at any depth).
bool inside_folder(const std::string& path, const std::string& folder) {
  std::error_code ec;
  const fs::path dir = fs::weakly_canonical(utf8_path(folder), ec);
  if (ec) return false;
  for (fs::path p = fs::weakly_canonical(utf8_path(path), ec).parent_path(); !ec && !p.empty();
       p = p.parent_path()) {
    if (p == dir) return true;
    if (p == p.parent_path()) break;
  }
  return false;
}

// Refuses an export over a file the desk needs, even with --force: the
// register and its journal files, the configuration and register settings,
// and anything in the Backups folder; and over any other existing file
// unless `force`.
void check_csv_target(const std::string& file, const StoragePaths& paths, bool force) {
  const std::string storage = path_utf8(utf8_path(paths.DB_PATH).parent_path());
  const std::string settings = path_utf8(utf8_path(storage) / kRegisterSettingsFile);
  for (const std::string& own : {paths.DB_PATH, paths.DB_PATH + "-journal", paths.DB_PATH + "-wal",
                                 paths.DB_PATH + "-shm", paths.JSON_PATH, settings, InstanceLock::lock_file(storage)})
    if (same_place(file, own)) fail("export: " + file + " is the desk's own file " + own + ": never written over");
  if (same_place(file, backups_dir(storage)) || inside_folder(file, backups_dir(storage)))
    fail("export: " + file + " is in the backups folder " + backups_dir(storage) + ": never written over");
  if (csv_target_is_stream(file)) return;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(utf8_path(file), ec);
  if (!fs::exists(status)) return;
  if (fs::is_directory(fs::status(utf8_path(file), ec))) fail("export: " + file + " is a folder");
  if (fs::is_block_file(fs::status(utf8_path(file), ec))) fail("export: " + file + " is a disk device");
  if (!force)
    fail("export: " + file + " exists already: give --force to replace it, or name a new file");
}

// The CSV being written: to a stream as it goes, or to a file that takes its
// place only once it is whole.
class CsvOutput {
 public:
  CsvOutput(std::string path, std::ostream& standard_output) : path_(std::move(path)) {
    if (path_ == "-") {
      stdout_ = &standard_output;
      return;
    }
    if (!csv_target_is_stream(path_)) tmp_ = temporary_sibling(path_);
    f_ = open_file(tmp_.empty() ? path_ : tmp_, "wb");
    if (!f_) fail("cannot create " + path_ + ": " + std::strerror(errno));
    // A file starts with UTF-8's byte-order mark: without it Excel on Windows
    // reads the file in the ANSI code page and garbles every name outside it.
    // A stream (a device or pipe) gets none: its reader takes the text as it comes.
    if (!tmp_.empty()) write("\xEF\xBB\xBF");
  }
  ~CsvOutput() {
    if (f_) std::fclose(f_);
    if (!done_ && !tmp_.empty()) {
      std::error_code ec;
      fs::remove(utf8_path(tmp_), ec);
    }
  }
  CsvOutput(const CsvOutput&) = delete;
  CsvOutput& operator=(const CsvOutput&) = delete;

  bool is_stream() const { return tmp_.empty(); }

  void write(const std::string& text) {
    if (stdout_) {
      if (!stdout_->write(text.data(), static_cast<std::streamsize>(text.size())))
        fail("cannot write to standard output");
      return;
    }
    if (std::fwrite(text.data(), 1, text.size(), f_) != text.size())
      fail("cannot write " + path_ + ": " + std::strerror(errno));
  }
  void finish() {
    if (stdout_) {
      if (!stdout_->flush()) fail("cannot write to standard output");
      done_ = true;
      return;
    }
    std::FILE* f = f_;
    f_ = nullptr;
    if (std::fclose(f) != 0) fail("cannot write " + path_ + ": " + std::strerror(errno));
    if (!tmp_.empty()) {
      try {
        commit_file(tmp_, path_);
      } catch (const std::exception& e) {
        fail(e.what());
      }
    }
    done_ = true;
  }

 private:
  std::string path_, tmp_;  // tmp_ empty: written as a stream
  std::ostream* stdout_ = nullptr;
  std::FILE* f_ = nullptr;
  bool done_ = false;
};

}  // namespace

void export_csv(Context& c) {
  if (c.args[0] != "--csv") misused("export: the format comes first: export --csv FILE");
  refuse_when_shared("export");
  const std::string& file = c.args[1];
  const StoragePaths paths = resolve_storage_paths();
  remove_leftovers(path_utf8(utf8_path(paths.DB_PATH).parent_path()));
  std::error_code ec;
  if (!fs::exists(utf8_path(paths.DB_PATH), ec)) fail("there is no register at " + paths.DB_PATH);

  sqlite3* db = nullptr;
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(nullptr, sqlite3_close_v2);
  int rc = sqlite3_open_v2(paths.DB_PATH.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  closer.reset(db);
  auto sqlite_failure = [&](const std::string& what) { fail(what + ": " + sqlite3_errmsg(db)); };
  if (rc != SQLITE_OK) sqlite_failure("cannot open the register " + paths.DB_PATH);
  sqlite3_busy_timeout(db, 5000);
  // The rows in chunks, each read on its own: the desk's bookings wait for
  // one chunk at most, never for the whole export. Rows are only added and
  // corrected, never removed, so each booking is written once; one saved
  // meanwhile is in the export when its uhid comes after the chunk read.
  // By rowid, which is uhid on the program's own table: a table of another
  // make (one the desk works on all the same) is read in its own order too.
  // Column 0 is the rowid, which is not written. A register that keeps the
  // desk's ledger adds each booking's payment mode and booking time after
  // the bookings' own columns.
  sqlite3_stmt* st = nullptr;
  const char* const query =
      sqlite3_table_column_metadata(db, nullptr, "booking_payments", "booked_at", nullptr, nullptr, nullptr, nullptr,
                                    nullptr) == SQLITE_OK
          ? "SELECT b.rowid, b.*, p.pay_mode, p.booked_at FROM bookings b "
            "LEFT JOIN booking_payments p ON p.uhid = b.rowid WHERE b.rowid > ? ORDER BY b.rowid LIMIT 2000"
          : "SELECT rowid, * FROM bookings WHERE rowid > ? ORDER BY rowid LIMIT 2000";
  if (sqlite3_prepare_v2(db, query, -1, &st, nullptr) != SQLITE_OK)
    sqlite_failure("cannot read the register " + paths.DB_PATH);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(st, sqlite3_finalize);
  const int columns = sqlite3_column_count(st);

  check_csv_target(file, paths, c.force);
  CsvOutput out(file, c.out);
  std::string text;
  for (int i = 1; i < columns; ++i) {
    if (i > 1) text += ',';
    const char* name = sqlite3_column_name(st, i);
    append_field(text, name, std::strlen(name));
  }
  text += "\r\n";
  long long last = 0, rows = 0;
  bool more = true;
  while (more) {
    more = false;
    sqlite3_bind_int64(st, 1, last);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      more = true;
      ++rows;
      last = sqlite3_column_int64(st, 0);
      for (int i = 1; i < columns; ++i) {
        if (i > 1) text += ',';
        if (sqlite3_column_type(st, i) == SQLITE_NULL) continue;
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        append_field(text, value, static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
      }
      text += "\r\n";
    }
    if (rc != SQLITE_DONE) sqlite_failure("cannot read the register " + paths.DB_PATH);
    sqlite3_reset(st);
    out.write(text);
    text.clear();
  }
  out.finish();
  // Written as a stream, the CSV may be what standard output carries.
  (out.is_stream() ? c.err : c.out) << "Wrote " << rows << " bookings to " << (file == "-" ? "standard output" : file)
                                    << "\n";
}

}  // namespace velmora::cli
