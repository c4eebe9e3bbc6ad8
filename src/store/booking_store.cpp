#include "store/booking_store.h"

#include <cstring>

#include "common/errors.h"
#include "store/indexes.h"
#include "store/name_index.h"

namespace velmora {

const char* const kCreateBookingsTable =
    "CREATE TABLE IF NOT EXISTS bookings (\n"
    "    uhid INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    phid INTEGER NOT NULL,\n"
    "    bdate DATE NOT NULL,\n"
    "    p_name TEXT NOT NULL,\n"
    "    fathername TEXT,\n"
    "    p_age INTEGER,\n"
    "    gender TEXT,\n"
    "    p_address TEXT,\n"
    "    p_mobile TEXT,\n"
    "    drname TEXT,\n"
    "    p_type TEXT,\n"
    "    conslt_fee INTEGER DEFAULT 0,\n"
    "    UNIQUE(phid, bdate)\n"
    ")";

namespace {

// After a statement failed: a transaction that it leaves open is rolled back,
// so that nothing half-done stays pending and the next write commits on its
// own. The failure's message is taken first, since the rollback replaces it.
std::string fail_and_close_transaction(sqlite3* db, const char* message) {
  std::string msg = message ? message : sqlite3_errmsg(db);
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return msg;
}

}  // namespace

BookingStore::BookingStore(const std::string& db_path) : path_(db_path) {
  // Bridge calls use the connection from worker threads: SQLite must be built
  // for that, and the connection opened in serialised mode (FULLMUTEX). The
  // store lock above it keeps each operation's statements together.
  if (!sqlite3_threadsafe())
    throw StartupError("cannot open the booking store " + db_path + ": SQLite was built without thread support");
  int rc = sqlite3_open_v2(db_path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw StartupError("cannot open the booking store " + db_path + ": " + msg);
  }
  // Another program may read the file for a moment while the desk runs (the
  // register tool's backup and export read it a step at a time): a booking
  // that commits meanwhile waits for the read to end rather than failing.
  sqlite3_busy_timeout(db_, 5000);
  // Journal: SQLite's rollback journal, at the default synchronous setting
  // (FULL), so a committed booking survives a power cut. Write-ahead logging
  // commits about four times faster (0.5-0.8 ms against 1.8-4.4 ms per
  // booking on a local ext4 disk, bench_store_journal) but keeps recent
  // bookings in a -wal file beside the database, so a copy of the database
  // file alone misses them, and it does not work on network folders; a
  // booking at the desk's pace does not need the difference.
  char* err = nullptr;
  rc = sqlite3_exec(db_, kCreateBookingsTable, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    sqlite3_close(db_);
    db_ = nullptr;
    throw StartupError("cannot create the bookings table in " + db_path + ": " + msg);
  }
  ensure_lookup_indexes(*this);
  own_table_ = is_own_booking_table(*this);
  ensure_name_index(*this);
}

BookingStore::~BookingStore() { sqlite3_close(db_); }

std::optional<std::string> BookingStore::write_problem() const {
  Session session(*this);
  // SQLite opens a file it may not write read-only without a word.
  if (sqlite3_db_readonly(db_, "main") == 1) return std::string("it opens read-only: the file or its folder is not writable");
  // Setting the header's user version to its own value writes the first
  // page, which needs the journal beside the file as a booking does.
  std::string version = "0";
  sqlite3_exec(
      db_, "PRAGMA user_version",
      [](void* out, int, char** values, char**) {
        if (values[0]) *static_cast<std::string*>(out) = values[0];
        return 0;
      },
      &version, nullptr);
  std::optional<std::string> problem;
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db_, ("PRAGMA user_version = " + version).c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    problem = sqlite3_errmsg(db_);
    if (const int err = sqlite3_system_errno(db_)) *problem += std::string(" (") + std::strerror(err) + ")";
  }
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return problem;
}

Statement::Statement(const Session& session, const char* sql) : db_(session.db()) {
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) throw Error(sqlite3_errmsg(db_));
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, const Json& v) {
  int rc;
  if (v.is_null()) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (v.is_boolean()) {
    rc = sqlite3_bind_int64(stmt_, index, v.get<bool>() ? 1 : 0);
  } else if (v.is_number_unsigned()) {
    auto u = v.get<unsigned long long>();
    if (u > static_cast<unsigned long long>(INT64_MAX)) throw Error("integer too large for the database: " + v.dump());
    rc = sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(u));
  } else if (v.is_number_integer()) {
    rc = sqlite3_bind_int64(stmt_, index, v.get<sqlite3_int64>());
  } else if (v.is_number_float()) {
    rc = sqlite3_bind_double(stmt_, index, v.get<double>());
  } else if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else {
    throw Error(std::string("Error binding parameter ") + std::to_string(index) + ": type '" +
                (v.is_object() ? "dict" : "list") + "' is not supported");
  }
  if (rc != SQLITE_OK) throw Error(sqlite3_errmsg(db_));
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  const int code = sqlite3_errcode(db_) & 0xff;
  const int system_error = sqlite3_system_errno(db_);
  std::string msg = fail_and_close_transaction(db_, nullptr);
  sqlite3_reset(stmt_);
  // Failures of the file or its disk name the file where the message is
  // the program's own to word.
  if (code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_READONLY || code == SQLITE_CANTOPEN ||
      code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_PERM) {
    const char* file = sqlite3_db_filename(db_, "main");
    throw RegisterFileError(msg, file ? file : "", system_error ? std::strerror(system_error) : "");
  }
  throw Error(msg);
}

void Statement::run() {
  while (step()) {
  }
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

Json Statement::column(int i) const {
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER: return Json(static_cast<long long>(sqlite3_column_int64(stmt_, i)));
    case SQLITE_FLOAT: return Json(sqlite3_column_double(stmt_, i));
    case SQLITE_TEXT: {
      auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
      return Json(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))));
    }
    case SQLITE_BLOB: {
      auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
      return Json(std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))));
    }
    default: return Json(nullptr);
  }
}

void exec(const Session& session, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(session.db(), sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = fail_and_close_transaction(session.db(), err);
    sqlite3_free(err);
    throw Error(msg);
  }
}

}  // namespace velmora
