#pragma once
// Fails a benchmark's own SQLite set-up loudly: `what` and SQLite's message.
#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace velmora::bench {

inline void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

}  // namespace velmora::bench
