/*
 * Copies, checks, restores and rotates the bookings register through SQLite's online backup
 * interface. A copy flows from a Source, which holds the database still for one step at a time,
 * through copy_into, which fills and verifies a temporary file, to PendingFile::commit, which
 * gives that file its final name. The time in that name links making with rotating: backup_db_name
 * writes it, automatic_backup_time reads it back, and rotation takes a copy's age from it rather
 * than from the file system. Copying and restoring report failure by throwing BackupError, while
 * check_register answers with a described result.
 */
#include "store/backup.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <thread>

#include "common/files.h"
#include "common/native_path.h"
#include "store/file_writes.h"
#include "store/sqlite/session.h"
#include "store/sqlite/sqlite_register.h"

namespace velmora {
namespace fs = std::filesystem;

namespace {

// This stem is also the beginning of the before-restore stem. What keeps the two kinds of copy
// apart is the strict time stamp: in a before-restore name, "before restore ..." follows this stem
// and parse_stamp refuses it, so rotation passes such copies over.
constexpr std::string_view kDbStem = "Hospital_data_DB ";
constexpr std::string_view kBeforeRestoreStem = "Hospital_data_DB before restore ";
constexpr std::string_view kConfigStem = "Hospital_config ";
constexpr std::string_view kDbExtension = ".db";
constexpr std::string_view kConfigExtension = ".json";

// A file under another program's eyes waits this long for a lock before a
// read gives up; the desk holds one only while a booking commits.
constexpr int kBusyTimeoutMs = 5000;

// The time has no colons, which Windows does not allow in file names. The format must stay in step
// with kShape in parse_stamp, or new copies would no longer be recognised by rotation.
std::string stamp(const LocalTime& t) { return format_time(t, "%Y-%m-%d %H%M%S"); }

namespace chrono = std::chrono;

// The calendar date of `t` (proleptic Gregorian); not ok() for a day the month does not have.
chrono::year_month_day civil_date(const LocalTime& t) {
  return chrono::year{t.year} / chrono::month{static_cast<unsigned>(t.month)} / static_cast<unsigned>(t.day);
}

// Meant for times that name a real date. The 31st of a 30-day month would run on into the next
// month, and a month outside 1 to 12 has no specified result; times that come from parse_stamp
// have been checked for both.
chrono::sys_days day_of(const LocalTime& t) { return chrono::sys_days{civil_date(t)}; }

// The Monday that starts the ISO week of `t`.
chrono::sys_days week_start(const LocalTime& t) {
  const chrono::sys_days day = day_of(t);
  // Weekday subtraction works modulo 7 and gives 0 to 6 days, so a Sunday belongs to the Monday
  // six days before it: 2026-12-20 gives 2026-12-14.
  return day - (chrono::weekday{day} - chrono::Monday);
}

// Keeps the year with the month, so December 2025 and December 2026 stay different and subtracting
// months crosses the turn of a year correctly.
chrono::year_month month_of(const LocalTime& t) {
  const chrono::year_month_day date = civil_date(t);
  return date.year() / date.month();
}

// "2026-12-20 093015" exactly, as a valid local time.
std::optional<LocalTime> parse_stamp(std::string_view s) {
  // A 'd' stands for one digit; the other characters must match themselves. The length is compared
  // first, so the loop and the fixed positions below stay inside the text.
  static constexpr std::string_view kShape = "dddd-dd-dd dddddd";
  if (s.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if (kShape[i] == 'd' ? !digit : s[i] != kShape[i]) return std::nullopt;
  }
  // Reads n digits from position at. The shape check has left nothing but digits there, so no sign
  // or overflow can occur: in "2026-12-20 093015", number(11, 2) is 9 and number(13, 2) is 30.
  auto number = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  LocalTime t{number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(13, 2), number(15, 2)};
  // The shape alone would let 2026-02-30 or the time 246000 through. A leap second, 60, is refused
  // as well.
  if (!civil_date(t).ok() || t.hour > 23 || t.minute > 59 || t.second > 59)
    return std::nullopt;
  return t;
}

std::optional<LocalTime> time_in_name(std::string_view name, std::string_view stem, std::string_view extension) {
  // The length test must come first: it keeps both substr calls and the subtraction below within
  // the name, and it stops the stem and the extension from sharing characters.
  if (name.size() < stem.size() + extension.size() || name.substr(0, stem.size()) != stem ||
      name.substr(name.size() - extension.size()) != extension)
    return std::nullopt;
  return parse_stamp(name.substr(stem.size(), name.size() - stem.size() - extension.size()));
}

// SQLite's message for a failure on `db`, made plain where SQLite's own
// words would puzzle the reader.
std::string describe(sqlite3* db, int rc) {
  // A failed open can leave no connection at all, and then rc is the sole source. Otherwise the
  // extended code is asked for, because the primary code cannot tell an unfinished journal from
  // other read-only failures.
  const int extended = db ? sqlite3_extended_errcode(db) : rc;
  if (extended == SQLITE_READONLY_ROLLBACK)
    return "a program that was stopped left a write unfinished in it (a journal file beside it), which the desk "
           "program completes when it next opens it";
  // The low byte of an extended result code is its primary code, so this comparison works for both
  // kinds.
  if ((rc & 0xff) == SQLITE_NOTADB) return "it is not an SQLite database";
  // A backup step's failure is not always the connection's own error.
  std::string message = db && sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (const int err = db ? sqlite3_system_errno(db) : 0; err != 0 && (rc & 0xff) == SQLITE_IOERR)
    message += std::string(" (") + std::strerror(err) + ")";
  return message;
}

// A connection closed when it goes.
struct Connection {
  // May be null, which sqlite3_close_v2 accepts as nothing to do. copy_into relies on this when it
  // closes the handle itself and clears the field.
  sqlite3* db = nullptr;
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { sqlite3_close_v2(db); }
};

// Opens `path` (which must exist unless `create`) or throws BackupError
// saying `what`.
void open_database(Connection& c, const std::string& path, Access access, bool create, const std::string& what) {
  int flags = access == Access::kReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (create) flags |= SQLITE_OPEN_CREATE;
  // SQLite usually hands back a connection even when opening fails; describe reads the error from
  // it and the destructor of c closes it. The file's content is not read yet, so a file that is no
  // database normally fails at the first query instead.
  const int rc = sqlite3_open_v2(path.c_str(), &c.db, flags, nullptr);
  if (rc != SQLITE_OK) throw BackupError(what + ": " + describe(c.db, rc));
  sqlite3_busy_timeout(c.db, kBusyTimeoutMs);
}

// The text may hold several statements separated by semicolons; rows they return are dropped, and
// the first failure stops the rest.
void run(sqlite3* db, const char* sql, const std::string& what) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw BackupError(what + ": " + describe(db, rc));
}

// The first column of the first row of `sql`, as text ("" for null). Throws
// BackupError saying `what`.
std::string first_value(sqlite3* db, const char* sql, const std::string& what) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  std::string value;
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(st);
    // A null value and a query without rows both leave the empty text. SQLITE_ROW and SQLITE_DONE
    // are turned into SQLITE_OK so that one test below covers preparing and stepping alike.
    if (rc == SQLITE_ROW) {
      if (const auto* text = sqlite3_column_text(st, 0)) value = reinterpret_cast<const char*>(text);
      rc = SQLITE_OK;
    } else if (rc == SQLITE_DONE) {
      rc = SQLITE_OK;
    }
  }
  // Done before the test, so the statement is released on the failing path too. After a failed
  // prepare the pointer is null, which finalising ignores.
  sqlite3_finalize(st);
  if (rc != SQLITE_OK) throw BackupError(what + ": " + describe(db, rc));
  return value;
}

// SQLite matches table names without regard to case. NOCASE makes this test agree with the queries
// that follow, which would reach a table created as "Bookings" just the same.
bool has_bookings_table(sqlite3* db, const std::string& what) {
  return first_value(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'bookings' COLLATE NOCASE",
                     what) != "0";
}

// Rows of the bookings table; nothing when there is no such table.
std::optional<long long> count_bookings(sqlite3* db, const std::string& what) {
  // A missing table and an empty one stay distinct, nullopt against 0, so a comparison of two
  // counts also notices a table that is there on one side alone.
  if (!has_bookings_table(db, what)) return std::nullopt;
  return std::stoll(first_value(db, "SELECT COUNT(*) FROM bookings", what));
}

// integrity_check's first answer: "ok" for a sound database.
std::string integrity(sqlite3* db, const std::string& what) { return first_value(db, "PRAGMA integrity_check", what); }

// A read transaction on `db` with its shared lock taken: no connection can
// commit a write to the file until it ends.
class ReadTransaction {
 public:
  ReadTransaction(sqlite3* db, const std::string& what) : db_(db) {
    // A plain BEGIN takes no lock in SQLite; the first read does. That is why the constructor
    // counts sqlite_master, whose answer it ignores.
    run(db_, "BEGIN", what);
    try {
      first_value(db_, "SELECT COUNT(*) FROM sqlite_master", what);
    } catch (...) {
      // The destructor does not run when a constructor throws. Without this rollback the
      // connection would stay inside the transaction and its next BEGIN would fail.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
  ~ReadTransaction() {
    // A COMMIT that fails can leave the transaction open, so the rollback ends it; a destructor
    // has no good way to report either.
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  sqlite3* db_;
};

// Where a copy reads from, and how it holds the source still for one step.
class Source {
 public:
  virtual ~Source() = default;
  // Must give the same connection for the whole copy, since sqlite3_backup_init ties the backup to
  // it.
  virtual sqlite3* db() const = 0;
  // Runs `step` while nothing can change the source: no operation of this
  // process and no other process.
  virtual void hold(const std::function<void()>& step) = 0;
};

// The store's own connection: a Session keeps the desk's operations out,
// and a read transaction other processes.
class StoreSource final : public Source {
 public:
  // The session ends with the constructor, which lets the desk work until the first step.
  // copy_into uses the kept handle outside a session just to set up the backup; stepping and
  // counting happen inside hold.
  explicit StoreSource(const SqliteRegister& store) : store_(store) {
    Session session(store_.connection());
    db_ = session.db();
  }
  sqlite3* db() const override { return db_; }
  void hold(const std::function<void()>& step) override {
    // The order matters: the transaction is destroyed before the session, so it has ended by the
    // time another operation of this process can use the connection.
    Session session(store_.connection());
    ReadTransaction txn(session.db(), "cannot read the register");
    step();
  }

 private:
  // Not owned: the store must outlive this source.
  const SqliteRegister& store_;
  sqlite3* db_ = nullptr;
};

// A database file opened by the copy itself.
class FileSource final : public Source {
 public:
  FileSource(const std::string& path, Access access) {
    std::error_code ec;
    // A missing path or a folder gets a plain message here, before SQLite is asked to open it.
    if (!fs::is_regular_file(utf8_path(path), ec)) throw BackupError("there is no database file " + path);
    open_database(c_, path, access, /*create=*/false, "cannot open " + path);
    what_ = "cannot read " + path;
  }
  sqlite3* db() const override { return c_.db; }
  void hold(const std::function<void()>& step) override {
    // The connection belongs to this object alone, so no Session is needed; the transaction keeps
    // other connections from committing during the step.
    ReadTransaction txn(c_.db, what_);
    step();
  }

 private:
  Connection c_;
  std::string what_;
};

// Used for clean-up once the outcome is already decided, so a file that is missing or cannot be
// deleted is passed over. The error_code overload reports failures without throwing, which suits
// the call from a destructor.
void remove_quietly(const std::string& path) {
  std::error_code ignored;
  fs::remove(utf8_path(path), ignored);
}

// A file being made under a temporary name beside its final one; removed
// unless commit() moved it into place.
class PendingFile {
 public:
  explicit PendingFile(std::string final_path) : final_(std::move(final_path)), tmp_(temporary_sibling(final_)) {}
  ~PendingFile() {
    if (committed_) return;
    remove_quietly(tmp_);
    // SQLite names its rollback journal after the database with "-journal" added. Usually there is
    // none, and the removal then does nothing.
    remove_quietly(tmp_ + "-journal");
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::string& tmp() const { return tmp_; }
  const std::string& final_path() const { return final_; }

  // Flushes the file (and, on POSIX, its folder) and gives it its name.
  void commit() {
    // Turns the error into a BackupError, so callers of the copying functions meet the same type
    // as for their other failures. committed_ stays false on a throw, and the destructor then
    // removes the temporary file.
    try {
      commit_file(tmp_, final_);
    } catch (const std::exception& e) {
      throw BackupError(e.what());
    }
    committed_ = true;
  }

 private:
  // Must stay declared before tmp_: members are initialised in declaration order, and tmp_ is
  // derived from this one.
  std::string final_;
  std::string tmp_;
  bool committed_ = false;
};

void write_whole(const std::string& path, const std::string& content) {
  std::FILE* f = open_file(path, "wb");
  if (!f) throw BackupError("cannot create " + path + ": " + std::strerror(errno));
  const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  // Saved at once, because the fclose below may overwrite errno.
  int err = errno;
  // fclose writes out what is still buffered, so a full disk may show up here first, and then its
  // errno is the one to report. The file is closed even after a short write.
  const bool closed = std::fclose(f) == 0;
  if (written && !closed) err = errno;
  if (!written || !closed) throw BackupError("cannot write " + path + ": " + std::strerror(err));
}

// Copies the source into the new database file `target.tmp()`, step by
// step, and checks the copy. Answers the bookings in it (-1 without a
// bookings table).
long long copy_into(Source& source, const PendingFile& target, const CopySettings& settings) {
  const std::string& tmp = target.tmp();
  const std::string write_failure = "cannot write the backup " + target.final_path();
  Connection dest;
  open_database(dest, tmp, Access::kReadWrite, /*create=*/true, write_failure);
  // Nothing needs undoing or flushing while the copy is made: a copy that
  // fails is thrown away, and a finished one is flushed whole before it gets
  // its name.
  run(dest.db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", write_failure);
  Writeback writeback(tmp);

  sqlite3_backup* backup = sqlite3_backup_init(dest.db, "main", source.db(), "main");
  if (!backup) throw BackupError(write_failure + ": " + sqlite3_errmsg(dest.db));
  // Finishes the backup when an exception leaves the loop. It is declared after dest and therefore
  // destroyed first, so the backup ends before its destination connection closes.
  std::unique_ptr<sqlite3_backup, int (*)(sqlite3_backup*)> finish(backup, sqlite3_backup_finish);

  // Stays empty until the last step, and also when the register has no bookings table.
  std::optional<long long> bookings;
  int copied = 0, restarts = 0;
  for (;;) {
    int rc = SQLITE_OK;
    // The count is taken under the same hold as the step that copies the
    // last page: the copy then holds exactly what the register held.
    source.hold([&] {
      rc = sqlite3_backup_step(backup, settings.pages_per_step);
      if (rc == SQLITE_DONE) bookings = count_bookings(source.db(), "cannot count the register's bookings");
    });
    if (rc == SQLITE_DONE) break;
    // SQLITE_OK means that pages remain. Other codes end the copy, including SQLITE_BUSY and
    // SQLITE_LOCKED, which SQLite itself would let a caller retry.
    if (rc != SQLITE_OK) throw BackupError(write_failure + ": " + describe(dest.db, rc));
    // When another connection changes the source between steps, SQLite starts the copy over, and
    // the count of copied pages stops growing. At 100 pages a step, 100, 200, 300 and then 100
    // again is one restart; with max_restarts at 3, the fourth gives up. Writes made through the
    // source connection itself are carried into the copy without a restart.
    const int now_copied = sqlite3_backup_pagecount(backup) - sqlite3_backup_remaining(backup);
    if (copied > 0 && now_copied <= copied && ++restarts > settings.max_restarts)
      throw BackupError("the register was written to by another program " + std::to_string(restarts) +
                        " times while it was copied; try again when the desk is quieter");
    copied = now_copied;
    writeback.start();
    // The pause and the callback run outside hold, so the desk and other programs get their turn
    // between steps. Stopping leaves by an exception like a failure does, and the caller's
    // PendingFile removes the partial copy.
    if (settings.pause.count() > 0) std::this_thread::sleep_for(settings.pause);
    if (settings.between_steps && !settings.between_steps()) throw BackupStopped();
  }
  // The destination connection must not be used for other work while the backup is open, so
  // finishing comes before the checks. release() hands the backup over, so the result can be
  // tested here and it is not finished twice.
  if (const int rc = sqlite3_backup_finish(finish.release()); rc != SQLITE_OK)
    throw BackupError(write_failure + ": " + describe(dest.db, rc));
  writeback.finish();

  // Pages are copied as they stand, so damage in the register appears in its copy. Checking the
  // copy finds it without holding the register during a long read.
  const std::string check = integrity(dest.db, "cannot check the backup " + target.final_path());
  if (check != "ok")
    throw BackupError("the register is damaged: its copy fails SQLite's integrity check (" + check + ")");
  const std::optional<long long> in_copy = count_bookings(dest.db, "cannot check the backup " + target.final_path());
  if (in_copy != bookings)
    throw BackupError("the copy holds " + std::to_string(in_copy.value_or(-1)) + " bookings, the register " +
                      std::to_string(bookings.value_or(-1)));
  // Closed here rather than by the destructor so that a failure can be reported, and before the
  // caller renames the file, because Windows does not normally rename a database that is still
  // open.
  const int rc = sqlite3_close(dest.db);
  // Cleared so that the destructor does not close the same handle again.
  dest.db = nullptr;
  if (rc != SQLITE_OK) throw BackupError(write_failure + ": " + sqlite3_errstr(rc));
  return bookings.value_or(-1);
}

BackupResult back_up(Source& source, const std::string& config_path, const std::string& folder, const LocalTime& now,
                     const CopySettings& settings) {
  std::error_code ec;
  // A folder that already exists is not an error.
  fs::create_directories(utf8_path(folder), ec);
  if (ec || !fs::is_directory(utf8_path(folder), ec))
    throw BackupError("cannot create the backups folder " + folder + ": " +
                      (ec ? ec.message() : "a file of that name is in the way"));
  std::optional<std::string> config;
  // Without a configuration file the register is backed up alone. symlink_status does not follow
  // links, so a link whose target is gone counts as present and is reported as unreadable instead
  // of being skipped.
  if (!config_path.empty() && fs::exists(fs::symlink_status(utf8_path(config_path), ec))) {
    // Read into memory before the register is copied, so an unreadable configuration fails before
    // the long part of the work begins.
    config = read_file(config_path);
    if (!config) throw BackupError("cannot read the configuration file " + config_path);
  }

  PendingFile db(path_utf8(utf8_path(folder) / backup_db_name(now)));
  BackupResult result;
  result.bookings = copy_into(source, db, settings);
  // Optional because there may be no configuration; it is built in place because a PendingFile
  // cannot be copied.
  std::optional<PendingFile> cfg;
  if (config) {
    cfg.emplace(path_utf8(utf8_path(folder) / backup_config_name(now)));
    write_whole(cfg->tmp(), *config);
    cfg->commit();
    result.config_file = cfg->final_path();
  }
  // The register's copy gets its name last: a register copy under its name
  // always has its configuration copy beside it.
  try {
    db.commit();
  } catch (...) {
    // cfg is set here just when its own commit succeeded, so its destructor leaves the file alone.
    // It is removed by hand to avoid a configuration copy without a register copy.
    if (cfg) remove_quietly(cfg->final_path());
    throw;
  }
  result.db_file = db.final_path();
  return result;
}

// Whether the bookings table has UNIQUE(phid, bdate).
bool has_booking_key(sqlite3* db) {
  sqlite3_stmt* list = nullptr;
  // Stays false when the index list cannot be read, so such a table is reported as lacking the
  // key.
  bool found = false;
  if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_index_list('bookings') WHERE \"unique\" = 1", -1, &list,
                         nullptr) == SQLITE_OK) {
    while (!found && sqlite3_step(list) == SQLITE_ROW) {
      const std::string index = reinterpret_cast<const char*>(sqlite3_column_text(list, 0));
      sqlite3_stmt* info = nullptr;
      std::vector<std::string> columns;
      if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_index_info(?) ORDER BY seqno", -1, &info, nullptr) ==
          SQLITE_OK) {
        sqlite3_bind_text(info, 1, index.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(info) == SQLITE_ROW) {
          const auto* name = sqlite3_column_text(info, 0);
          // An index over an expression has no column name; the empty text keeps its place in the
          // list, so it cannot be mistaken for the wanted pair.
          columns.emplace_back(name ? reinterpret_cast<const char*>(name) : "");
        }
      }
      sqlite3_finalize(info);
      // Both the columns and their order must match: a unique index on (bdate, phid), or one with
      // a third column, is not accepted.
      found = columns == std::vector<std::string>{"phid", "bdate"};
    }
  }
  sqlite3_finalize(list);
  return found;
}

}  // namespace

std::string backup_db_name(const LocalTime& t) { return std::string(kDbStem) + stamp(t) + std::string(kDbExtension); }

// Carries the same stamp as the register copy made with it. rotate_backups rebuilds both names
// from one time to delete the pair together.
std::string backup_config_name(const LocalTime& t) {
  return std::string(kConfigStem) + stamp(t) + std::string(kConfigExtension);
}

std::string before_restore_name(const LocalTime& t) {
  return std::string(kBeforeRestoreStem) + stamp(t) + std::string(kDbExtension);
}

std::optional<LocalTime> automatic_backup_time(std::string_view file_name) {
  return time_in_name(file_name, kDbStem, kDbExtension);
}

std::optional<LocalTime> before_restore_time(std::string_view file_name) {
  // A second copy kept in the same second has " (2)" after the time, and so on.
  if (file_name.size() > kDbExtension.size() + 4 &&
      file_name.substr(file_name.size() - kDbExtension.size() - 1, 1) == ")") {
    // For a name ending in "093015 (2).db", number becomes "2" and the text before " (" is read as
    // an ordinary name ending in "093015.db".
    const std::size_t open = file_name.rfind(" (");
    const std::string_view number =
        open == std::string_view::npos ? std::string_view()
                                       : file_name.substr(open + 2, file_name.size() - kDbExtension.size() - 1 - open - 2);
    // No digits, a leading zero or more than five digits fall through to the plain reading below,
    // which refuses the name because of the extra text after the time.
    if (!number.empty() && number.size() < 6 && number[0] != '0' &&
        number.find_first_not_of("0123456789") == std::string_view::npos)
      return time_in_name(std::string(file_name.substr(0, open)) + std::string(kDbExtension), kBeforeRestoreStem,
                          kDbExtension);
  }
  return time_in_name(file_name, kBeforeRestoreStem, kDbExtension);
}

std::string unused_before_restore_path(const std::string& folder, const LocalTime& t) {
  std::error_code ec;
  for (int n = 1;; ++n) {
    std::string name = before_restore_name(t);
    // The number goes before the extension, in the form before_restore_time reads back: the third
    // copy within a second ends in " (3).db".
    if (n > 1) name.insert(name.size() - kDbExtension.size(), " (" + std::to_string(n) + ")");
    const fs::path path = utf8_path(folder) / name;
    // symlink_status makes a link with a missing target count as a name already taken.
    if (!fs::exists(fs::symlink_status(path, ec))) return path_utf8(path);
  }
}

std::optional<GoodBackup> newest_backup_with_bookings(const std::string& folder) {
  std::vector<std::pair<LocalTime, std::string>> copies;
  std::error_code ec;
  // A folder that cannot be read ends the walk without an error; the answer then rests on the
  // names met so far, which may be none.
  for (fs::directory_iterator it(utf8_path(folder), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    const std::string name = path_utf8(it->path().filename());
    if (auto t = automatic_backup_time(name)) copies.emplace_back(*t, path_utf8(it->path()));
  }
  std::sort(copies.begin(), copies.end(),
            [](const auto& a, const auto& b) { return local_seconds(a.first) > local_seconds(b.first); });
  for (const auto& [time, path] : copies) {
    // Counted first: the full check reads the whole file.
    if (count_register_bookings(path).value_or(0) <= 0) continue;
    const RegisterCheck check = check_register(path);
    // A bookings table of another make is accepted too: check_register still counts its rows, and
    // the desk can work on it.
    const bool usable = check.problem == RegisterCheck::Problem::kNone ||
                        check.problem == RegisterCheck::Problem::kOtherTable;
    if (usable && check.bookings > 0) return GoodBackup{path, check.bookings};
  }
  return std::nullopt;
}

// A key for ordering times: local clock time counted as if it were UTC, with no zone or daylight
// saving applied. 1970-01-02 01:00:01 gives 86400 + 3600 + 1 = 90001. Two times on either side of
// a clock change therefore differ by an hour more or less than really passed.
long long local_seconds(const LocalTime& t) {
  const chrono::seconds since_epoch = day_of(t).time_since_epoch() + chrono::hours{t.hour} +
                                      chrono::minutes{t.minute} + chrono::seconds{t.second};
  return since_epoch.count();
}

BackupResult back_up_store(const SqliteRegister& store, const std::string& config_path, const std::string& folder,
                           const LocalTime& now, const CopySettings& settings) {
  StoreSource source(store);
  return back_up(source, config_path, folder, now, settings);
}

BackupResult back_up_register_file(const std::string& db_path, const std::string& config_path,
                                   const std::string& folder, const LocalTime& now, const CopySettings& settings) {
  // Read-only access cannot complete a write that a stopped program left in a journal; such a file
  // fails with the message describe has for it.
  FileSource source(db_path, Access::kReadOnly);
  return back_up(source, config_path, folder, now, settings);
}

long long copy_register_file(const std::string& source_path, const std::string& target_path, Access access,
                             const CopySettings& settings) {
  // With read-write access SQLite can first roll back an unfinished write in the source. Read-only
  // access leaves the source as it is and fails on such a journal.
  FileSource source(source_path, access);
  PendingFile target(target_path);
  const long long bookings = copy_into(source, target, settings);
  target.commit();
  return bookings;
}

long long restore_register(const std::string& backup_path, const std::string& register_path) {
  FileSource source(backup_path, Access::kReadOnly);
  // Counted before the register is opened, so a backup that cannot be read fails before the
  // register is touched. The number is compared with the restored register at the end.
  const std::optional<long long> expected = count_bookings(source.db(), "cannot read " + backup_path);
  Connection dest;
  open_database(dest, register_path, Access::kReadWrite, /*create=*/true, "cannot open the register " + register_path);
  const std::string failure = "cannot write the register " + register_path;
  sqlite3_backup* backup = sqlite3_backup_init(dest.db, "main", source.db(), "main");
  if (!backup) throw BackupError(failure + ": " + sqlite3_errmsg(dest.db));
  // One step: the whole replacement is one transaction of the register, so
  // an interruption leaves the old register (its journal undoes the part).
  const int rc = sqlite3_backup_step(backup, -1);
  // Finished before rc is judged, so the throw below leaves no backup open. Success is SQLITE_DONE
  // alone; a register locked by another connection for too long is a failure.
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) throw BackupError(failure + ": " + describe(dest.db, rc));
  // The replacement is already committed when these checks run: a throw from here on reports the
  // result and does not bring the old register back.
  const std::string check = integrity(dest.db, "cannot check the restored register");
  if (check != "ok") throw BackupError("the restored register fails SQLite's integrity check (" + check + ")");
  const std::optional<long long> restored = count_bookings(dest.db, "cannot check the restored register");
  if (restored != expected)
    throw BackupError("the restored register holds " + std::to_string(restored.value_or(-1)) +
                      " bookings, the backup " + std::to_string(expected.value_or(-1)));
  return restored.value_or(-1);
}

// A missing file, an unreadable one and one without a bookings table all give nullopt. The callers
// here that choose copies treat that as no bookings.
std::optional<long long> count_register_bookings(const std::string& path) {
  try {
    FileSource source(path, Access::kReadOnly);
    return count_bookings(source.db(), "cannot count the bookings of " + path);
  } catch (const BackupError&) {
    return std::nullopt;
  }
}

bool has_own_booking_columns(sqlite3* db, std::string* difference) {
  struct Column {
    const char* name;
    const char* type;
    int not_null;
    const char* default_value;  // as table_info shows it; nullptr for none
    int key;
  };
  static const Column kOwn[] = {
      {"uhid", "INTEGER", 0, nullptr, 1}, {"phid", "INTEGER", 1, nullptr, 0},    {"bdate", "DATE", 1, nullptr, 0},
      {"p_name", "TEXT", 1, nullptr, 0},  {"fathername", "TEXT", 0, nullptr, 0}, {"p_age", "INTEGER", 0, nullptr, 0},
      {"gender", "TEXT", 0, nullptr, 0},  {"p_address", "TEXT", 0, nullptr, 0},  {"p_mobile", "TEXT", 0, nullptr, 0},
      {"drname", "TEXT", 0, nullptr, 0},  {"p_type", "TEXT", 0, nullptr, 0},     {"conslt_fee", "INTEGER", 0, "0", 0},
  };
  // Returns false so that callers can report and leave in one statement; difference may be null
  // when the reason is not wanted.
  auto differs = [&](std::string what) {
    if (difference) *difference = std::move(what);
    return false;
  };
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('bookings')", -1,
                         &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return differs("its columns cannot be read");
  }
  auto text = [&](int c) {
    const auto* v = sqlite3_column_text(st, c);
    return v ? std::string(reinterpret_cast<const char*>(v)) : std::string();
  };
  std::size_t i = 0;
  std::string mismatch;
  while (mismatch.empty() && sqlite3_step(st) == SQLITE_ROW) {
    const std::string name = text(0);
    // Stops a table with extra columns before kOwn is read past its end.
    if (i >= std::size(kOwn)) {
      mismatch = "it has a column " + name + " that the program's table has not";
      break;
    }
    const Column& own = kOwn[i];
    // Asked separately because text() turns null into empty text, which would hide the difference
    // between no default and an empty one.
    const bool has_default = sqlite3_column_type(st, 3) != SQLITE_NULL;
    // The first way the column differs, in words that name it.
    const std::string column = "its column " + std::to_string(i + 1) + ", " + name + ",";
    const std::string type = text(1);
    if (name != own.name) {
      mismatch = "its column " + std::to_string(i + 1) + " is " + name + " where the program's is " + own.name;
    } else if (type != own.type) {
      mismatch = column + " is declared " + (type.empty() ? "without a type" : type) + " where the program's is " +
                 own.type;
    } else if (sqlite3_column_int(st, 2) != own.not_null) {
      mismatch = column + (own.not_null ? " lacks NOT NULL" : " has NOT NULL, which the program's has not");
    } else if (sqlite3_column_int(st, 4) != own.key) {
      mismatch = column + (own.key ? " is not the primary key" : " is part of the primary key");
    } else if (has_default != (own.default_value != nullptr) || (has_default && text(3) != own.default_value)) {
      mismatch = column + (has_default ? " has the default " + text(3) : std::string(" has no default")) +
                 (own.default_value ? std::string(" where the program's is ") + own.default_value
                                    : std::string(", which the program's has not"));
    }
    ++i;
  }
  sqlite3_finalize(st);
  if (!mismatch.empty()) return differs(mismatch);
  // Reached when the columns present matched but ended early: i is then the index of the first one
  // missing. A table without conslt_fee stops at 11 and is told so by name.
  if (i < std::size(kOwn)) return differs("it lacks the column " + std::string(kOwn[i].name));
  if (!has_booking_key(db)) return differs("it lacks UNIQUE(phid, bdate)");
  return true;
}

RegisterCheck check_register(const std::string& path, Access access) {
  using Problem = RegisterCheck::Problem;
  RegisterCheck result;
  // Records the problem and returns a copy of the result, so each early exit is a single
  // statement.
  auto fail = [&](Problem problem, std::string message) {
    result.problem = problem;
    result.message = std::move(message);
    return result;
  };
  std::error_code ec;
  const auto status = fs::status(utf8_path(path), ec);
  if (!fs::exists(status)) return fail(Problem::kMissing, "there is no file " + path);
  if (!fs::is_regular_file(status)) return fail(Problem::kNotSqlite, path + " is not a file");
  {
    std::ifstream in(utf8_path(path), std::ios::binary);
    if (!in) return fail(Problem::kUnreadable, "cannot open " + path);
    char header[16] = {};
    in.read(header, sizeof header);
    if (in.bad()) return fail(Problem::kUnreadable, "cannot read " + path);
    // SQLite takes an empty file for a valid database without tables, so this case has to be
    // caught before it is opened.
    if (in.gcount() == 0) return fail(Problem::kNotSqlite, path + " is empty: not an SQLite database");
    // The signature is 15 characters and a closing zero byte, which the string literal supplies,
    // hence 16 bytes.
    if (in.gcount() < static_cast<std::streamsize>(sizeof header) || std::memcmp(header, "SQLite format 3", 16) != 0)
      return fail(Problem::kNotSqlite, path + " is not an SQLite database");
  }
  Connection c;
  // Opened directly rather than through open_database, because a failure has to become part of the
  // result here instead of a BackupError.
  int flags = access == Access::kReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  int rc = sqlite3_open_v2(path.c_str(), &c.db, flags, nullptr);
  if (rc != SQLITE_OK) return fail(Problem::kUnreadable, "cannot open " + path + ": " + describe(c.db, rc));
  sqlite3_busy_timeout(c.db, kBusyTimeoutMs);
  // The first answer of `sql`, or the failure as the check's result: faults
  // SQLite finds in the file make it damaged, anything else unreadable.
  std::string value;
  // Leaves its outcome in rc and value: the answer on success, SQLite's message on failure. The
  // message is fetched before the statement is finalised.
  auto ask = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(c.db, sql, -1, &st, nullptr);
    value.clear();
    if (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (const auto* v = sqlite3_column_text(st, 0)) value = reinterpret_cast<const char*>(v);
      rc = SQLITE_OK;
    } else if (rc == SQLITE_DONE) {
      rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) value = describe(c.db, rc);
    sqlite3_finalize(st);
    return rc == SQLITE_OK;
  };
  // Reads rc and value as the last ask left them, so it must be called before another question is
  // asked.
  auto failure = [&] {
    const int code = rc & 0xff;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) return fail(Problem::kDamaged, path + " is damaged: " + value);
    return fail(Problem::kUnreadable, "cannot read " + path + ": " + value);
  };
  // Damage can show in two ways: the statement itself fails, or it succeeds and its first row
  // describes a fault instead of saying "ok".
  if (!ask("PRAGMA integrity_check")) return failure();
  if (value != "ok") return fail(Problem::kDamaged, path + " is damaged: " + value);
  if (!ask("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'bookings' COLLATE NOCASE"))
    return failure();
  if (value == "0") return fail(Problem::kNoTable, path + " is not a Velmora register: it has no bookings table");
  // A table of another make is one the desk works on all the same: said,
  // and counted.
  std::string difference;
  if (!has_own_booking_columns(c.db, &difference)) {
    result.problem = Problem::kOtherTable;
    result.message = "its bookings table is not of the program's make: " + difference;
  }
  // A failure here replaces a kOtherTable result set above, since a register that cannot be
  // counted is the graver finding.
  if (!ask("SELECT COUNT(*) FROM bookings")) return failure();
  result.bookings = std::stoll(value);
  return result;
}

std::vector<LocalTime> backups_to_keep(const std::vector<LocalTime>& copies, const LocalTime& now) {
  std::vector<LocalTime> sorted = copies;
  std::sort(sorted.begin(), sorted.end(),
            [](const LocalTime& a, const LocalTime& b) { return local_seconds(a) > local_seconds(b); });
  // Equal times are neighbours after sorting, as unique needs. Without this a repeated time would
  // appear twice in the answer.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

  std::vector<bool> keep(sorted.size(), false);
  // The newest copy stays however old it is, even when the week and month windows have passed it
  // by.
  if (!sorted.empty()) keep[0] = true;
  const long long now_seconds = local_seconds(now);
  const chrono::sys_days this_week = week_start(now);
  const chrono::year_month this_month = month_of(now);
  // The three rules work independently, and one copy may satisfy several. Days are counted by
  // copies: the seven latest dates that have one, so days without a backup use up no place. Weeks
  // and months are calendar windows ending now.
  std::set<chrono::sys_days> days, weeks;
  std::set<chrono::year_month> months;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const LocalTime& t = sorted[i];
    // A copy dated after now, as when the clock was set back, is kept and takes no place in the
    // day, week or month sets.
    if (local_seconds(t) > now_seconds) {
      keep[i] = true;
      continue;
    }
    // Newest first, so the first copy met of a day, week or month is its newest.
    if (days.size() < 7 && days.insert(day_of(t)).second) keep[i] = true;
    // This week and the seven before it. With now in the week of 2026-12-14 the limit is
    // 2026-10-19, itself excluded, so the oldest week that counts starts on 2026-10-26.
    const chrono::sys_days week = week_start(t);
    if (week > this_week - chrono::weeks{8} && weeks.insert(week).second) keep[i] = true;
    // This month and the eleven before it: in December 2026 the limit is December 2025, itself
    // excluded, so January 2026 is the oldest month that counts.
    const chrono::year_month month = month_of(t);
    if (month > this_month - chrono::months{12} && months.insert(month).second) keep[i] = true;
  }
  std::vector<LocalTime> kept;
  for (std::size_t i = 0; i < sorted.size(); ++i)
    if (keep[i]) kept.push_back(sorted[i]);
  return kept;
}

std::vector<std::string> rotate_backups(const std::string& folder, const LocalTime& now) {
  std::vector<LocalTime> copies;
  std::error_code ec;
  for (fs::directory_iterator it(utf8_path(folder), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    if (auto t = automatic_backup_time(path_utf8(it->path().filename()))) copies.push_back(*t);
  }
  // An incomplete list would lead to wrong choices, so a failed walk throws before anything is
  // deleted.
  if (ec) throw BackupError("cannot read the backups folder " + folder + ": " + ec.message());

  // Oldest first, which makes copies.back() the newest for the comparison below.
  std::sort(copies.begin(), copies.end(),
            [](const LocalTime& a, const LocalTime& b) { return local_seconds(a) < local_seconds(b); });
  std::set<long long> kept;
  for (const LocalTime& t : backups_to_keep(copies, now)) kept.insert(local_seconds(t));
  // A newest copy with fewer bookings than an older one is a register that
  // lost some (removed, replaced by an empty one): the last copy that holds
  // more than it stays, whatever its age, so the bookings are never all
  // rotated away. A copy that cannot be counted counts as none.
  if (copies.size() > 1) {
    auto bookings_of = [&](const LocalTime& t) {
      return count_register_bookings(path_utf8(utf8_path(folder) / backup_db_name(t))).value_or(0);
    };
    const long long newest = bookings_of(copies.back());
    // Starts one past the newest and goes back in time, opening copies until one holds more. With
    // counts of 0, 0 and 412 from newest to oldest, the copy with 412 is kept.
    for (auto it = copies.rbegin() + 1; it != copies.rend(); ++it) {
      if (bookings_of(*it) <= newest) continue;
      kept.insert(local_seconds(*it));
      break;
    }
  }
  std::vector<std::string> deleted;
  for (const LocalTime& t : copies) {
    if (kept.count(local_seconds(t))) continue;
    for (const std::string& name : {backup_db_name(t), backup_config_name(t)}) {
      std::error_code remove_ec;
      // remove answers false for a file that is absent or cannot be deleted, so the returned list
      // names what really went. A register copy without a configuration copy is no error.
      if (fs::remove(utf8_path(folder) / name, remove_ec)) deleted.push_back(name);
    }
  }
  return deleted;
}

void remove_stale_temporaries(const std::string& folder, std::chrono::seconds age) {
  std::error_code ec;
  for (fs::directory_iterator it(utf8_path(folder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::optional<std::string> final_name = temporary_for(path_utf8(it->path().filename()));
    if (!final_name) continue;
    // Only files of the program's own making: the register and its copies,
    // the configuration and its copies, the register settings, the status
    // file.
    const bool own = final_name->starts_with("Hospital_data_DB") || final_name->starts_with("Hospital_config") ||
                     *final_name == "Register.json" || *final_name == "status.json";
    // A young temporary file may belong to a copy still being made, so age decides as well as the
    // name. The prefixes tested above end before the space, which lets them cover the live files,
    // the backups and the before-restore copies alike.
    if (!own || !is_stale_temporary(path_utf8(it->path()), age)) continue;
    remove_quietly(path_utf8(it->path()));
    remove_quietly(path_utf8(it->path()) + "-journal");
  }
}

}  // namespace velmora
