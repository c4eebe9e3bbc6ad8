#pragma once
// Reading a database file back through a connection of its own, as another
// program would see it (only what is committed), and changing it behind the
// store's back.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "common/json.h"

namespace velmora::testing {

// Every row of a query as JSON arrays, through a connection of its own.
inline Json query(const std::string& db_path, const char* sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  Json rows = Json::array();
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    Json row = Json::array();
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER: row.push_back(sqlite3_column_int64(st, i)); break;
        case SQLITE_NULL: row.push_back(nullptr); break;
        default: row.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
      }
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// Runs `sql` (one or more statements) through a connection of its own.
inline void run_sql(const std::string& db_path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

}  // namespace velmora::testing
