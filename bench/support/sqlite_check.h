#pragma once
// Fails a benchmark's own SQLite set-up loudly: `what` and SQLite's message.
#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "store/sqlite/session.h"

namespace velmora::bench {

inline void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// A new file of bookings for a benchmark to fill in one transaction: opened
// without a journal, the bookings table made, the transaction begun and
// `insert_sql` prepared into *insert. finish_filling commits and closes.
inline sqlite3* start_filling(const std::string& path, const char* insert_sql, sqlite3_stmt** insert) {
  sqlite3* db = nullptr;
  check(sqlite3_open(path.c_str(), &db), db, "open");
  check(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr), db, "pragma");
  check(sqlite3_exec(db, velmora::kCreateBookingsTable, nullptr, nullptr, nullptr), db, "create");
  check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  check(sqlite3_prepare_v2(db, insert_sql, -1, insert, nullptr), db, "prepare");
  return db;
}

inline void finish_filling(sqlite3* db, sqlite3_stmt* insert) {
  sqlite3_finalize(insert);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

}  // namespace velmora::bench
