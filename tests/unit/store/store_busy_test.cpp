// Another program writing to the database for a moment (the register tool,
// a backup, a second desk during a restore): the desk waits it out instead
// of failing with "database is locked".
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/clock.h"
#include "store/sqlite/session.h"
#include "store/sqlite/sqlite_register.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

// A second connection that holds the database's exclusive lock, as a program
// in the middle of its commit does, until release().
class OtherWriter {
 public:
  explicit OtherWriter(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE; INSERT INTO bookings (phid, bdate, p_name) VALUES (900, '', 'Other')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db_);
  }
  ~OtherWriter() {
    release();
    sqlite3_close(db_);
  }
  void release() {
    if (held_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    held_ = false;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = true;
};

// Releases `writer` a moment after it starts: far less than the store waits,
// long enough that the desk's call meets the lock.
std::thread release_soon(OtherWriter& writer) {
  return std::thread([&writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    writer.release();
  });
}

TEST(StoreBusy, ABookingWaitsForAnotherProgramsWrite) {
  testing::TempDir dir;
  const std::string path = dir / "Hospital_data_DB.db";
  SqliteRegister store(path);
  FixedClock clock(LocalTime{2025, 3, 7, 10, 0, 0});
  OtherWriter other(path);
  std::thread releaser = release_soon(other);
  EXPECT_NO_THROW(store.save_booking(clock, {1, "Asha", "Ravi", 34, "F", "98", "Road", 300, "New", "Dr. A"}));
  releaser.join();
  EXPECT_EQ(store.generate_phid(), 901);
}

TEST(StoreBusy, OpeningWaitsForAnotherProgramsWrite) {
  testing::TempDir dir;
  const std::string path = dir / "Hospital_data_DB.db";
  { SqliteRegister first(path); }
  OtherWriter other(path);
  std::thread releaser = release_soon(other);
  EXPECT_NO_THROW(SqliteRegister store(path));
  releaser.join();
}

}  // namespace
}  // namespace velmora
