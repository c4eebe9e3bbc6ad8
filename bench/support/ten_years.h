/*
 * Builds a large SQLite bookings file once and hands its path to callers. The path function fills
 * a partial file through the shared start and finish helpers, opens it once as a store, then
 * renames it into place. Later runs check only that the file exists, so a change to the generator
 * takes effect once the cached file is deleted.
 */
#pragma once
// A register of ten years of a desk: 1,000,000 bookings, generated once and
// kept beside the benchmark programs (backup_1m.db) for later runs, with the
// lookup indexes the desk builds.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "common/clock.h"
#include "common/paths.h"
#include "store/booking_store.h"
#include "support/sqlite_check.h"

namespace velmora::bench {

inline constexpr long long kTenYearsBookings = 1'000'000;

// Ten years of bookings, about 274 a day, a third of them new patients; a
// patient drawn twice for one day is drawn again.
inline void generate_ten_years(const std::string& path) {
  sqlite3_stmt* ins = nullptr;
  sqlite3* db = start_filling(
      path,
      "INSERT OR IGNORE INTO bookings (phid, bdate, p_name, fathername, p_age, gender, p_address, "
      "p_mobile, conslt_fee, p_type, drname) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      &ins);
  // The fixed seed and plain remainders, in this order of draws, give the same rows each time; an
  // added or moved draw changes all that follow.
  std::mt19937_64 rng(20261220);
  long long written = 0, patients = 0;
  for (int day = 0; written < kTenYearsBookings; ++day) {
    // Months have 28 days and years 336, so every date is valid: day 336 is 2016-01-01, and the
    // last, day 3649, is 2025-11-10.
    const velmora::LocalTime date{2015 + day / 336, 1 + day / 28 % 12, 1 + day % 28};
    const std::string bdate = velmora::iso_date(date);
    // A running total, not a daily count: day 0 ends at 274, and the cap leaves 174 bookings for
    // the last day.
    const long long by_end_of_day = std::min(kTenYearsBookings, (day + 1) * 274LL);
    while (written < by_end_of_day) {
      const long long phid =
          (patients == 0 || rng() % 3 == 0) ? ++patients : 1 + static_cast<long long>(rng() % patients);
      const std::string name = "Patient " + std::to_string(phid), father = "Father " + std::to_string(phid);
      const std::string address = std::to_string(phid % 500) + " Lake Road, Ward " + std::to_string(phid % 40);
      // Integer division groups neighbours: patients 3, 4 and 5 share 9000000001.
      const std::string mobile = std::to_string(9000000000LL + phid / 3);
      const std::string doctor = "Dr. Doctor " + std::to_string(rng() % 200);
      sqlite3_bind_int64(ins, 1, phid);
      sqlite3_bind_text(ins, 2, bdate.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 4, father.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(ins, 5, phid % 90 + 1);
      sqlite3_bind_text(ins, 6, phid % 2 ? "Female" : "Male", -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 7, address.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 8, mobile.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(ins, 9, 100 + 50 * static_cast<long long>(rng() % 19));
      sqlite3_bind_text(ins, 10, rng() % 4 ? "Follow-up" : "New", -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 11, doctor.c_str(), -1, SQLITE_TRANSIENT);
      check(sqlite3_step(ins), db, "insert");
      // An ignored insert changes 0 rows, so the loop draws again.
      written += sqlite3_changes(db);
      sqlite3_reset(ins);
    }
  }
  finish_filling(db, ins);
}

inline const std::string& ten_years_register() {
  static const std::string path = [] {
    const std::string cached = velmora::executable_dir() + "/backup_1m.db";
    if (!std::filesystem::exists(cached)) {
      const std::string partial = cached + ".partial";
      std::filesystem::remove(partial);
      generate_ten_years(partial);
      { velmora::BookingStore indexed(partial); }  // builds the lookup indexes once
      // Renaming last means an interrupted run leaves only the partial file, which the next run
      // removes.
      std::filesystem::rename(partial, cached);
    }
    return cached;
  }();
  return path;
}

}  // namespace velmora::bench
