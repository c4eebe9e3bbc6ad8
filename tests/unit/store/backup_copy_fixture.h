#pragma once
// The fixture of the backup tests: a register and its configuration in a
// temporary folder, and the names their copies get.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/clock.h"
#include "store/backup.h"
#include "store/sqlite/session.h"
#include "store/sqlite/sqlite_register.h"
#include "support/registers.h"
#include "support/temp_dir.h"

namespace velmora {

class StoreBackup : public ::testing::Test {
 public:
  testing::TempDir dir;
  const std::string register_path = dir / "Hospital_data_DB.db";
  const std::string config_path = dir / "Hospital_config.json";
  const std::string folder = dir / "Backups";
  const LocalTime now{2026, 12, 20, 9, 30, 15};
  const std::string db_copy = testing::native_join(folder, "Hospital_data_DB 2026-12-20 093015.db");
  const std::string config_copy = testing::native_join(folder, "Hospital_config 2026-12-20 093015.json");
  FixedClock clock{LocalTime{2026, 12, 20, 10, 0, 0}};

  // A register of `n` bookings, closed again.
  void make_register(long long n) {
    SqliteRegister store(register_path);
    testing::fill_register(store, n);
  }

  void book(SqliteRegister& store, long long phid) {
    store.save_booking(clock, {phid, "Patient " + std::to_string(phid), "Father", 40, "Male", "9000000000", "Road", 300,
                               "New", "Dr. Mehta"});
  }

  // Small steps without pauses: a register of a few thousand bookings takes
  // many steps to copy.
  static CopySettings small_steps() {
    CopySettings s;
    s.pages_per_step = 2;
    s.pause = std::chrono::milliseconds(0);
    return s;
  }
};

}  // namespace velmora
