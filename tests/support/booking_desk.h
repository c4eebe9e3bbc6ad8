#pragma once
// A desk for the booking-operation tests: a fresh store in a temporary
// folder, a clock set to a known day, and short ways to book and to look at
// the table as it is stored.
#include <memory>
#include <string>

#include "common/clock.h"
#include "common/json.h"
#include "store/sqlite/session.h"
#include "store/sqlite/sqlite_register.h"
#include "support/temp_dir.h"

namespace velmora::testing {

inline LocalTime day(int y, int m, int d) { return LocalTime{y, m, d, 10, 30, 0}; }

struct Desk {
  TempDir dir;
  std::string path = dir / "Hospital_data_DB.db";
  std::unique_ptr<SqliteRegister> store = std::make_unique<SqliteRegister>(path);
  FixedClock clock{day(2025, 3, 7)};

  void on(int y, int m, int d) { clock.set(day(y, m, d)); }

  // A booking today with the usual details; only what a test cares about is
  // named at the call.
  void book(const Json& phid, const Json& name = "Asha Rao", const Json& drname = "Dr. Mehta",
            const Json& mobile = "9876543210", const Json& fee = 300) {
    store->save_booking(clock, {phid, name, "Ravi Rao", 34, "Female", mobile, "12 Lake Road", fee, "New", drname});
  }

  // Every row in order of uhid, each as an object of column name -> stored
  // value (integer, real, text or null).
  Json table() const {
    Session session(store->connection());
    static const char* const kColumns[] = {"uhid",   "phid",      "bdate",    "p_name", "fathername", "p_age",
                                           "gender", "p_address", "p_mobile", "drname", "p_type",     "conslt_fee"};
    Json rows = Json::array();
    Statement s(session, "SELECT * FROM bookings ORDER BY uhid");
    while (s.step()) {
      Json row = Json::object();
      for (int i = 0; i < 12; ++i) row[kColumns[i]] = s.column(i);
      rows.push_back(row);
    }
    return rows;
  }

  // SQLite's storage class of one column of the row with `uhid`.
  std::string type_of(long long uhid, const char* column) const {
    Session session(store->connection());
    Statement s(session, (std::string("SELECT typeof(") + column + ") FROM bookings WHERE uhid = ?").c_str());
    s.bind(1, uhid);
    return s.step() ? s.column(0).get<std::string>() : "no row";
  }

  long long count() const {
    Session session(store->connection());
    Statement s(session, "SELECT COUNT(*) FROM bookings");
    s.step();
    return s.column(0).get<long long>();
  }
};

}  // namespace velmora::testing
