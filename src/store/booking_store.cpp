#include "store/booking_store.h"

#include "common/errors.h"
#include "store/indexes.h"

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

BookingStore::BookingStore(const std::string& db_path) : path_(db_path) {
  // FULLMUTEX: the connection is used from the bridge's worker threads; the
  // store lock above it keeps each operation's statements together.
  int rc = sqlite3_open_v2(db_path.c_str(), &db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw StartupError("cannot open the booking store " + db_path + ": " + msg);
  }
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
}

BookingStore::~BookingStore() { sqlite3_close(db_); }

Statement::Statement(const BookingStore& store, const char* sql) : db_(store.db()) {
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) throw ApiError(sqlite3_errmsg(db_));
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
    if (u > static_cast<unsigned long long>(INT64_MAX)) throw ApiError("integer too large for the database: " + v.dump());
    rc = sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(u));
  } else if (v.is_number_integer()) {
    rc = sqlite3_bind_int64(stmt_, index, v.get<sqlite3_int64>());
  } else if (v.is_number_float()) {
    rc = sqlite3_bind_double(stmt_, index, v.get<double>());
  } else if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  } else {
    throw ApiError(std::string("Error binding parameter ") + std::to_string(index) + ": type '" +
                   (v.is_object() ? "dict" : "list") + "' is not supported");
  }
  if (rc != SQLITE_OK) throw ApiError(sqlite3_errmsg(db_));
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw ApiError(sqlite3_errmsg(db_));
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

void exec(const BookingStore& store, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(store.db(), sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(store.db());
    sqlite3_free(err);
    throw ApiError(msg);
  }
}

}  // namespace velmora
