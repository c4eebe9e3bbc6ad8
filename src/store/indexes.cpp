#include "store/indexes.h"

#include <cctype>
#include <mutex>
#include <set>
#include <string>

namespace velmora {

const char* const kMobileIndex = "bookings_by_mobile";
const char* const kDateIndex = "bookings_by_date";

namespace {

struct LookupIndex {
  const char* name;
  const char* columns;                       // as written in CREATE INDEX
  const char* needs[2];                      // columns the table must have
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

void ensure_lookup_indexes(BookingStore& store) {
  std::lock_guard<std::mutex> hold(store.lock());
  const auto columns = booking_columns(store.db());
  for (const auto& index : kIndexes) {
    bool complete = true;
    for (const char* c : index.needs) complete = complete && (c == nullptr || columns.count(c) > 0);
    if (!complete) continue;
    const std::string sql =
        std::string("CREATE INDEX IF NOT EXISTS ") + index.name + " ON bookings(" + index.columns + ")";
    sqlite3_exec(store.db(), sql.c_str(), nullptr, nullptr, nullptr);
  }
}

}  // namespace velmora
