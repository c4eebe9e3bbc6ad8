// The desk's automatic backups: one at start, then one a day by the clock the
// desk uses; each outcome noted in the status file, old copies rotated, and a
// failure that leaves the desk booking.
#include "app/backup_schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/desk_status.h"
#include "store/sqlite/session.h"
#include "store/sqlite/sqlite_register.h"
#include "support/database_probe.h"
#include "support/registers.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::files_in;
using testing::fill_register;
using testing::query;
using testing::TempDir;
using testing::write_file;

class Backups : public ::testing::Test {
 protected:
  TempDir storage;
  const std::string folder = backups_dir(storage.path());
  const std::string config_path = storage / "Hospital_config.json";
  SqliteRegister store{storage / "Hospital_data_DB.db"};
  FixedClock clock{LocalTime{2026, 12, 20, 9, 30, 15}};

  void SetUp() override { write_file(config_path, "{}\n"); }

  void book(long long phid) {
    store.save_booking(clock, {phid, "Patient " + std::to_string(phid), "Father", 40, "Male", "9000000000", "Road", 300,
                               "New", "Dr. Mehta"});
  }

  // The copies of the register in the Backups folder.
  std::vector<std::string> register_copies() const {
    std::vector<std::string> out;
    for (const std::string& name : files_in(folder))
      if (name.rfind("Hospital_data_DB", 0) == 0) out.push_back(name);
    return out;
  }
};

TEST_F(Backups, OneAtStartThenOneEachDay) {
  book(1);
  book(2);
  // Copies of the six days before, and one from long ago that the first
  // rotation deletes; a copy a restore kept stays.
  fs::create_directories(folder);
  for (int d = 14; d <= 19; ++d)
    write_file(folder + "/Hospital_data_DB 2026-12-" + std::to_string(d) + " 093000.db", "");
  write_file(folder + "/Hospital_data_DB 2024-01-01 093000.db", "old");
  write_file(folder + "/Hospital_config 2024-01-01 093000.json", "old");
  write_file(folder + "/Hospital_data_DB before restore 2024-01-01 093000.db", "kept");

  BackupSchedule schedule(store, config_path, storage.path(), clock);
  schedule.tick();
  EXPECT_TRUE(fs::exists(folder + "/Hospital_data_DB 2026-12-20 093015.db"));
  EXPECT_EQ(testing::read_file(folder + "/Hospital_config 2026-12-20 093015.json"), "{}\n");
  EXPECT_EQ(read_desk_status(storage.path())["backup"], Json::parse(R"({"time": "2026-12-20 09:30:15", "ok": true,
      "file": "Hospital_data_DB 2026-12-20 093015.db", "bookings": 2, "message": ""})"));
  EXPECT_FALSE(fs::exists(folder + "/Hospital_data_DB 2024-01-01 093000.db"));
  EXPECT_FALSE(fs::exists(folder + "/Hospital_config 2024-01-01 093000.json"));
  EXPECT_TRUE(fs::exists(folder + "/Hospital_data_DB before restore 2024-01-01 093000.db"));
  EXPECT_EQ(register_copies().size(), 8u);

  book(3);
  clock.set(LocalTime{2026, 12, 21, 9, 30, 14});  // a second short of a day
  schedule.tick();
  EXPECT_EQ(register_copies().size(), 8u);

  clock.set(LocalTime{2026, 12, 21, 9, 30, 15});
  schedule.tick();
  EXPECT_EQ(query(folder + "/Hospital_data_DB 2026-12-21 093015.db", "SELECT phid FROM bookings ORDER BY uhid"),
            Json::parse("[[1], [2], [3]]"));
  const Json note = read_desk_status(storage.path())["backup"];
  EXPECT_EQ(note["time"], "2026-12-21 09:30:15");
  EXPECT_EQ(note["bookings"], 3);
}

TEST_F(Backups, AClockSetBackStartsTheDayAgain) {
  BackupSchedule schedule(store, config_path, storage.path(), clock);
  schedule.tick();
  clock.set(LocalTime{2026, 12, 19, 9, 0, 0});
  schedule.tick();
  clock.set(LocalTime{2026, 12, 20, 8, 59, 59});
  schedule.tick();
  EXPECT_EQ(register_copies().size(), 1u);
  clock.set(LocalTime{2026, 12, 20, 9, 0, 0});
  schedule.tick();
  EXPECT_EQ(register_copies().size(), 2u);
}

TEST_F(Backups, AFailedBackupIsNotedAndTheDeskBooksOn) {
  book(1);
  // Something in the way of the copy's name: the copy cannot be put there.
  fs::create_directories(folder + "/Hospital_data_DB 2026-12-20 093015.db");
  BackupSchedule schedule(store, config_path, storage.path(), clock);
  schedule.tick();
  Json note = read_desk_status(storage.path())["backup"];
  EXPECT_EQ(note["ok"], false);
  EXPECT_EQ(note["file"], "");
  EXPECT_EQ(note["bookings"], nullptr);
  EXPECT_NE(note["message"].get<std::string>().find("Hospital_data_DB 2026-12-20 093015.db"), std::string::npos)
      << note["message"];
  EXPECT_EQ(files_in(folder), (std::vector<std::string>{"Hospital_data_DB 2026-12-20 093015.db", "status.json"}));

  book(2);
  clock.set(LocalTime{2026, 12, 21, 9, 30, 15});
  schedule.tick();
  note = read_desk_status(storage.path())["backup"];
  EXPECT_EQ(note["ok"], true);
  EXPECT_EQ(note["bookings"], 2);
}

// Ending the program during a backup gives the copy up after the step under
// way: there is then a whole copy or none, and no temporary file.
TEST_F(Backups, StoppingDuringABackupLeavesAWholeCopyOrNone) {
  fill_register(store, 3000);
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  CopySettings settings;
  settings.pages_per_step = 2;
  int steps = 0;
  settings.between_steps = [&] {
    if (++steps == 1) {
      started.set_value();
      released.wait();
    }
    return true;
  };
  auto schedule = std::make_unique<BackupSchedule>(store, config_path, storage.path(), clock, settings);
  started.get_future().wait();
  std::thread stopper([&] { schedule.reset(); });
  release.set_value();
  stopper.join();

  for (const std::string& name : files_in(folder)) {
    EXPECT_NE(name[0], '.') << "a temporary file is left: " << name;
    if (name.rfind("Hospital_data_DB", 0) == 0) {
      EXPECT_EQ(query(folder + "/" + name, "SELECT COUNT(*) FROM bookings"), Json::parse("[[3000]]"));
    }
  }
}

}  // namespace
}  // namespace velmora
