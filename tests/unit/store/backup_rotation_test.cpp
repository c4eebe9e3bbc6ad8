// The backups' names and their rotation: which automatic copies stay, over
// two years of daily backups and over a desk that is not used every day.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/backup.h"
#include "store/sqlite/session.h"
#include "store/sqlite/sqlite_register.h"
#include "support/registers.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using testing::files_in;
using testing::TempDir;
using testing::write_file;

LocalTime at(int y, int m, int d, int hour = 9, int minute = 30, int second = 0) {
  return LocalTime{y, m, d, hour, minute, second};
}

std::string text(const LocalTime& t) { return format_time(t, "%Y-%m-%d %H:%M:%S"); }

std::vector<std::string> texts(const std::vector<LocalTime>& times) {
  std::vector<std::string> out;
  for (const LocalTime& t : times) out.push_back(text(t));
  return out;
}

TEST(BackupNames, AreTheLocalDateAndTimeToTheSecond) {
  const LocalTime t = at(2026, 12, 20, 9, 30, 15);
  EXPECT_EQ(backup_db_name(t), "Hospital_data_DB 2026-12-20 093015.db");
  EXPECT_EQ(backup_config_name(t), "Hospital_config 2026-12-20 093015.json");
  EXPECT_EQ(before_restore_name(t), "Hospital_data_DB before restore 2026-12-20 093015.db");
  EXPECT_EQ(automatic_backup_time(backup_db_name(t)), t);
  EXPECT_EQ(before_restore_time(before_restore_name(t)), t);
}

TEST(BackupNames, OnlyTheExactFormIsAnAutomaticCopy) {
  const char* const kOthers[] = {
      "Hospital_data_DB before restore 2026-12-20 093015.db",
      "Hospital_data_DB 2026-12-20 093015.db.bak",
      "Hospital_data_DB 2026-12-20 093015.json",
      "hospital_data_db 2026-12-20 093015.db",
      "Hospital_data_DB 2026-12-20 09301.db",
      "Hospital_data_DB 2026-12-20  093015.db",
      "Hospital_data_DB 2026-12-20 093015 (1).db",
      "Hospital_data_DB 2026-13-20 093015.db",
      "Hospital_data_DB 2026-02-29 093015.db",
      "Hospital_data_DB 2100-02-29 093015.db",
      "Hospital_data_DB 2026-04-31 093015.db",
      "Hospital_data_DB 2026-12-20 243015.db",
      "Hospital_data_DB 2026-12-20 096015.db",
      ".Hospital_data_DB 2026-12-20 093015.db.tmp-12-0",
      "Hospital_data_DB.db",
  };
  for (const char* name : kOthers) EXPECT_EQ(automatic_backup_time(name), std::nullopt) << name;
  EXPECT_EQ(automatic_backup_time("Hospital_data_DB 2028-02-29 235959.db"), at(2028, 2, 29, 23, 59, 59));
  EXPECT_EQ(automatic_backup_time("Hospital_data_DB 2000-02-29 000000.db"), at(2000, 2, 29, 0, 0, 0));
}

// Two years of a backup every morning, the folder rotated after each one as
// the desk does: what stays is the last seven days, the newest copy of each
// of the last eight ISO weeks and of each of the last twelve months.
TEST(BackupRotation, TwoYearsOfDailyBackups) {
  TempDir dir;
  const std::string folder = dir.path();
  write_file(dir / before_restore_name(at(2025, 6, 1)), "kept by a restore");
  write_file(dir / "notes.txt", "the IT person's own file");
  std::size_t most = 0;
  for (LocalTime day = at(2025, 1, 1); day.year < 2027;) {
    write_file(dir / backup_db_name(day), "register");
    write_file(dir / backup_config_name(day), "configuration");
    rotate_backups(folder, day);
    most = std::max(most, files_in(folder).size());
    // The next day (neither year is a leap year).
    static const int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day.day < kLength[day.month - 1])
      day = at(day.year, day.month, day.day + 1);
    else if (day.month < 12)
      day = at(day.year, day.month + 1, 1);
    else
      day = at(day.year + 1, 1, 1);
  }
  const std::vector<std::string> kept_days = {
      // Each month's newest copy, January to November 2026.
      "2026-01-31", "2026-02-28", "2026-03-31", "2026-04-30", "2026-05-31", "2026-06-30", "2026-07-31", "2026-08-31",
      "2026-09-30", "2026-10-31", "2026-11-30",
      // The Sundays that end the weeks from 9 November (Monday) on.
      "2026-11-15", "2026-11-22", "2026-11-29", "2026-12-06", "2026-12-13", "2026-12-20",
      // The last seven days (the newest is December's and its week's).
      "2026-12-25", "2026-12-26", "2026-12-27", "2026-12-28", "2026-12-29", "2026-12-30", "2026-12-31"};
  std::vector<std::string> expected = {before_restore_name(at(2025, 6, 1)), "notes.txt"};
  for (const std::string& d : kept_days) {
    const LocalTime t = at(std::stoi(d.substr(0, 4)), std::stoi(d.substr(5, 2)), std::stoi(d.substr(8, 2)));
    expected.push_back(backup_db_name(t));
    expected.push_back(backup_config_name(t));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files_in(folder), expected);
  // The folder never held more than its bound: 7 + 8 + 12 pairs and the two others.
  EXPECT_LE(most, 2u * (7 + 8 + 12) + 2);
}

TEST(BackupRotation, DaysWithoutBackupsDoNotCountAsDays) {
  // A copy each morning in November up to 5 December, a second one that
  // evening; then the desk was not used until 24 December.
  std::vector<LocalTime> copies;
  for (int d = 1; d <= 30; ++d) copies.push_back(at(2026, 11, d));
  for (int d = 1; d <= 5; ++d) copies.push_back(at(2026, 12, d));
  copies.push_back(at(2026, 12, 5, 17, 0, 0));
  EXPECT_EQ(texts(backups_to_keep(copies, at(2026, 12, 24))),
            (std::vector<std::string>{"2026-12-05 17:00:00", "2026-12-04 09:30:00", "2026-12-03 09:30:00",
                                      "2026-12-02 09:30:00", "2026-12-01 09:30:00", "2026-11-30 09:30:00",
                                      "2026-11-29 09:30:00", "2026-11-22 09:30:00", "2026-11-15 09:30:00",
                                      "2026-11-08 09:30:00"}));
}

TEST(BackupRotation, TheNewestCopiesStayHoweverOldAndCopiesFromAfterNowStay) {
  // A desk not used for two years keeps its last days of copies.
  EXPECT_EQ(texts(backups_to_keep({at(2024, 3, 1), at(2024, 3, 2)}, at(2026, 12, 24))),
            (std::vector<std::string>{"2024-03-02 09:30:00", "2024-03-01 09:30:00"}));
  // A copy dated after "now" was made before the clock was set back.
  EXPECT_EQ(texts(backups_to_keep({at(2027, 1, 1), at(2026, 1, 1)}, at(2025, 1, 1))),
            (std::vector<std::string>{"2027-01-01 09:30:00", "2026-01-01 09:30:00"}));
  EXPECT_TRUE(backups_to_keep({}, at(2026, 12, 24)).empty());
}

TEST(BackupRotation, DeletesAPairTogetherAndLeavesEverythingElse) {
  TempDir dir;
  const LocalTime old = at(2020, 1, 1);
  const std::vector<std::string> others = {
      before_restore_name(old),
      "Hospital_data_DB 2020-01-01 093000.db.bak",
      backup_config_name(at(2019, 5, 5)),  // a configuration copy alone is not an automatic copy
      "status.json",
  };
  for (const std::string& name : others) write_file(dir / name, "x");
  write_file(dir / backup_db_name(old), "register");
  write_file(dir / backup_config_name(old), "configuration");
  for (int d = 18; d <= 24; ++d) write_file(dir / backup_db_name(at(2026, 12, d)), "register");
  // A folder named like a copy is not a copy.
  std::filesystem::create_directory(dir / backup_db_name(at(2019, 1, 1)));

  EXPECT_EQ(rotate_backups(dir.path(), at(2026, 12, 24)),
            (std::vector<std::string>{backup_db_name(old), backup_config_name(old)}));
  for (const std::string& name : others) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(dir / backup_db_name(at(2019, 1, 1))));
  for (int d = 18; d <= 24; ++d) EXPECT_TRUE(std::filesystem::exists(dir / backup_db_name(at(2026, 12, d))));
}

// A register that lost its bookings is backed up empty several times a day:
// the newest copy of the day is the empty one, yet the last copy that held
// more bookings stays.
TEST(BackupRotation, KeepsTheLastCopyWithMoreBookingsThanTheNewest) {
  TempDir dir;
  const std::string db = dir / "register.db";
  const FixedClock clock(at(2026, 12, 20));
  {
    SqliteRegister store(db);
    for (int phid = 1; phid <= 3; ++phid)
      store.save_booking(clock, {phid, "Asha", "Ravi", 34, "F", "98765", "Road", 300, "New", "Dr. Mehta"});
    back_up_store(store, "", dir / "Backups", at(2026, 12, 20, 9, 0));
    store.save_booking(clock, {4, "Asha", "Ravi", 34, "F", "98765", "Road", 300, "New", "Dr. Mehta"});
    back_up_store(store, "", dir / "Backups", at(2026, 12, 20, 10, 0));
  }
  std::filesystem::remove(db);
  {
    SqliteRegister empty(db);
    back_up_store(empty, "", dir / "Backups", at(2026, 12, 20, 11, 0));
  }
  rotate_backups(dir / "Backups", at(2026, 12, 20, 11, 0));
  EXPECT_EQ(files_in(dir / "Backups"), (std::vector<std::string>{backup_db_name(at(2026, 12, 20, 10, 0)),
                                                                  backup_db_name(at(2026, 12, 20, 11, 0))}));
}

}  // namespace
}  // namespace velmora
