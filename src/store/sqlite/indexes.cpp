#include "store/sqlite/indexes.h"

#include <cctype>
#include <set>
#include <string>

namespace velmora {

const char* const kMobileIndex = "bookings_by_mobile";
const char* const kDateIndex = "bookings_by_date";

namespace {

struct LookupIndex {
  const char* name;
  const char* columns;   // as written in CREATE INDEX
  const char* needs[2];  // columns the table must have
};

// mobile_history: WHERE p_mobile = ?.
// get_history: WHERE bdate BETWEEN ? AND ? [AND drname = ?]. With drname
// second, the doctor's condition is tested on index entries, so a range of
// days for one doctor reads only that doctor's rows from the table.
const LookupIndex kIndexes[] = {
    {kMobileIndex, "p_mobile", {"p_mobile", nullptr}},
    {kDateIndex, "bdate, drname", {"bdate", "drname"}},
};

std::set<std::string> booking_columns(sqlite3* db) {
  std::set<std::string> columns;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('bookings')", -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      // Column names compare without regard to ASCII case, as in SQL.
      if (auto* n = sqlite3_column_text(st, 0)) {
        std::string name(reinterpret_cast<const char*>(n));
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        columns.insert(std::move(name));
      }
    }
  }
  sqlite3_finalize(st);
  return columns;
}

}  // namespace

bool is_own_booking_table(const Session& session) {
  bool uhid_is_rowid = false, has_bdate = false, has_drname = false;
  sqlite3_stmt* st = nullptr;
  // A view or a table without rowid has no rowid to read in order.
  if (sqlite3_prepare_v2(session.db(), "SELECT rowid FROM bookings", -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return false;
  }
  sqlite3_finalize(st);
  st = nullptr;
  if (sqlite3_prepare_v2(session.db(), "SELECT lower(name), upper(type), pk FROM pragma_table_info('bookings')", -1,
                         &st, nullptr) == SQLITE_OK) {
    int primary_key_columns = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* n = sqlite3_column_text(st, 0);
      const auto* t = sqlite3_column_text(st, 1);
      const std::string name = n ? reinterpret_cast<const char*>(n) : "";
      const std::string type = t ? reinterpret_cast<const char*>(t) : "";
      if (sqlite3_column_int(st, 2) > 0) ++primary_key_columns;
      if (name == "uhid" && type == "INTEGER" && sqlite3_column_int(st, 2) == 1) uhid_is_rowid = true;
      has_bdate = has_bdate || name == "bdate";
      has_drname = has_drname || name == "drname";
    }
    uhid_is_rowid = uhid_is_rowid && primary_key_columns == 1;
  }
  sqlite3_finalize(st);
  return uhid_is_rowid && has_bdate && has_drname;
}

void ensure_lookup_indexes(const Session& session) {
  const auto columns = booking_columns(session.db());
  for (const auto& index : kIndexes) {
    bool complete = true;
    for (const char* c : index.needs) complete = complete && (c == nullptr || columns.count(c) > 0);
    if (!complete) continue;
    const std::string sql =
        std::string("CREATE INDEX IF NOT EXISTS ") + index.name + " ON bookings(" + index.columns + ")";
    sqlite3_exec(session.db(), sql.c_str(), nullptr, nullptr, nullptr);
  }
}

}  // namespace velmora
