/*
 * Runs SQL on a Session's connection and turns SQLite's result codes into exceptions. A Statement
 * is prepared on construction, bound, then stepped; its columns are valid only while step has
 * returned true. When a step or an exec fails, the open transaction is rolled back before the
 * throw, so a surrounding Transaction then finds autocommit on and has nothing left to undo.
 */
#include "store/sqlite/session.h"

#include <cstring>

#include "common/errors.h"
#include "store/register.h"

namespace velmora {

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

Statement::Statement(const Session& session, const char* sql) : db_(session.db()) {
  // On failure SQLite leaves stmt_ null, so nothing leaks although the destructor does not run.
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) throw Error(sqlite3_errmsg(db_));
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, const Json& v) {
  int rc;
  if (v.is_null()) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (v.is_boolean()) {
    // Unsigned is tested before integer because is_number_integer() is true for both; the range
    // check would otherwise be passed by.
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
    // SQLite copies the text, so `v` may be a temporary that ends before the statement is stepped.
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
  // Both codes are read before the rollback, which would replace them. The mask reduces an
  // extended code to its primary one: SQLITE_IOERR_READ, 266, becomes 10, SQLITE_IOERR.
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
      // The length comes from SQLite, not from a terminator, so text with embedded zero bytes
      // stays whole.
      return Json(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))));
    }
    case SQLITE_BLOB: {
      auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
      // An empty blob has a null pointer, which std::string must not be given.
      return Json(std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))));
    }
    default: return Json(nullptr);
  }
}

void exec(const Session& session, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(session.db(), sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // The message is copied into msg before err is freed.
    std::string msg = fail_and_close_transaction(session.db(), err);
    sqlite3_free(err);
    throw Error(msg);
  }
}

}  // namespace velmora
