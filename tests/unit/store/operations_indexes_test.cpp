// Lookups by mobile number and by date go through indexes, never a scan of
// every booking; a bookings table of another shape is left as it is.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "store/sqlite/indexes.h"
#include "support/booking_desk.h"
#include "support/database_probe.h"

namespace velmora::testing {
namespace {

// Table rows stepped through by full scans while `run` executes, per
// statement text.
std::vector<std::pair<std::string, int>> full_scan_steps(SqliteRegister& store, const std::function<void()>& run) {
  std::vector<std::pair<std::string, int>> seen;
  auto profile = [](unsigned, void* ctx, void* p, void*) -> int {
    auto* stmt = static_cast<sqlite3_stmt*>(p);
    static_cast<decltype(seen)*>(ctx)->emplace_back(sqlite3_sql(stmt),
                                                    sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0));
    return 0;
  };
  // The trace is set and cleared under the store lock; the operations take
  // it themselves in between.
  {
    Session session(store.connection());
    sqlite3_trace_v2(session.db(), SQLITE_TRACE_PROFILE, profile, &seen);
  }
  run();
  Session session(store.connection());
  sqlite3_trace_v2(session.db(), 0, nullptr, nullptr);
  return seen;
}

TEST(OperationsIndexes, LookupsScanNoTable) {
  Desk d;
  for (int day_of_month = 1; day_of_month <= 20; ++day_of_month) {
    d.on(2025, 3, day_of_month);
    for (long long phid = 1; phid <= 10; ++phid)
      d.book(phid, "Patient", phid % 2 ? "Dr. Mehta" : "Dr. Iyer", "98" + std::to_string(phid % 4));
  }
  d.store->save_placeholder({11, "Meena", 30, "Female"});
  auto steps = full_scan_steps(*d.store, [&] {
    EXPECT_EQ(d.store->generate_phid(), Json(12));
    EXPECT_EQ(d.store->get_phid_info(3)["history"].size(), 20u);
    EXPECT_EQ(d.store->mobile_history("981").size(), 60u);
    EXPECT_EQ(d.store->mobile_history("").size(), 1u);
    EXPECT_EQ(get_history(*d.store, "2025-03-07", "2025-03-07", "all").size(), 10u);
    EXPECT_EQ(get_history(*d.store, "2025-03-07", "2025-03-07", "Dr. Iyer").size(), 5u);
    EXPECT_EQ(get_history(*d.store, "2025-03-01", "2025-03-31", "Dr. Iyer").size(), 100u);
    EXPECT_EQ(get_history(*d.store, "", "", "all").size(), 1u);
  });
  EXPECT_EQ(steps.size(), 10u);  // get_phid_info and generate_phid run two queries
  for (const auto& [sql, n] : steps) EXPECT_EQ(n, 0) << sql;
}

TEST(OperationsIndexes, OtherTableShapes) {
  struct Case {
    const char* what;
    const char* setup;
    const char* bookings;              // the statement that made `bookings`
    std::vector<std::string> indexes;  // lookup indexes afterwards, by name
  };
  const Case cases[] = {
      {"neither mobile nor date columns",
       "",
       "CREATE TABLE bookings (uhid INTEGER PRIMARY KEY, phid INTEGER, p_name TEXT)",
       {}},
      {"a date and a doctor but no mobile",
       "",
       "CREATE TABLE bookings (id INTEGER PRIMARY KEY, BDATE TEXT, DrName TEXT, p_name TEXT)",
       {kDateIndex}},
      {"a mobile and a date but no doctor",
       "",
       "CREATE TABLE bookings (id INTEGER PRIMARY KEY, bdate TEXT, p_mobile TEXT)",
       {kMobileIndex}},
      {"a view, which cannot be indexed",
       "CREATE TABLE t (p_mobile TEXT, bdate TEXT, drname TEXT);",
       "CREATE VIEW bookings AS SELECT * FROM t",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "Hospital_data_DB.db";
    run_sql(path, (std::string(c.setup) + c.bookings).c_str());
    SqliteRegister store(path);
    Session session(store.connection());
    Statement made(session, "SELECT sql FROM sqlite_master WHERE name = 'bookings'");
    ASSERT_TRUE(made.step());
    EXPECT_EQ(made.column(0), c.bookings);
    std::vector<std::string> indexes;
    Statement s(session, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'bookings' ORDER BY name");
    while (s.step()) indexes.push_back(s.column(0).get<std::string>());
    EXPECT_EQ(indexes, c.indexes);
  }
}

// A bookings table of another make keeps working for the fee history: the
// plain range query, rows in the table's own order even where the date index
// would give another.
TEST(OperationsIndexes, FeeHistoryOnATableOfAnotherMake) {
  TempDir dir;
  const std::string path = dir / "Hospital_data_DB.db";
  run_sql(path,
          "CREATE TABLE bookings (id INTEGER PRIMARY KEY, phid INTEGER, bdate TEXT, p_name TEXT, fathername TEXT, "
          "p_age INTEGER, gender TEXT, p_address TEXT, p_mobile TEXT, drname TEXT, p_type TEXT, conslt_fee INTEGER);"
          "INSERT INTO bookings (phid, bdate, p_name, drname) VALUES (1, '2025-03-08', 'A', 'Dr. A');"
          "INSERT INTO bookings (phid, bdate, p_name, drname) VALUES (2, '2025-03-07', 'B', 'Dr. A');"
          "INSERT INTO bookings (phid, bdate, p_name, drname) VALUES (3, '2025-03-07', 'C', 'Dr. B');");
  SqliteRegister store(path);
  auto phids = [&](const char* doctor) {
    Json out = Json::array();
    for (const auto& row : get_history(store, "2025-03-07", "2025-03-08", doctor)) out.push_back(row["phid"]);
    return out.dump();
  };
  EXPECT_EQ(phids("all"), "[1,2,3]");
  EXPECT_EQ(phids("Dr. A"), "[1,2]");
  EXPECT_EQ(get_history(store, "2025-03-07", "2025-03-07", "Dr. B")[0].dump(),
            R"({"phid":3,"date":"2025-03-07","name":"C","fathername":null,"age":null,"gender":null,)"
            R"("address":null,"mob":null,"drname":"Dr. B","btype":null,"fee":null})");
}

// A store made before the indexes existed gets them when it is opened, with
// every record kept.
TEST(OperationsIndexes, AddedToAnExistingStore) {
  TempDir dir;
  const std::string path = dir / "Hospital_data_DB.db";
  run_sql(path,
          (std::string(kCreateBookingsTable) +
           ";INSERT INTO bookings (phid, bdate, p_name, p_mobile, drname) VALUES (1, '2025-03-07', 'A', '98', 'Dr. X')")
              .c_str());
  SqliteRegister store(path);
  EXPECT_EQ(store.mobile_history("98").size(), 1u);
  Session session(store.connection());
  Statement s(session, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
  std::vector<std::string> indexes;
  while (s.step()) indexes.push_back(s.column(0).get<std::string>());
  EXPECT_EQ(indexes, (std::vector<std::string>{kDateIndex, kMobileIndex}));
}

}  // namespace
}  // namespace velmora::testing
