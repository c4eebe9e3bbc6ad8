// Backups of the register: a copy holds exactly what the register held, also
// while bookings are saved during it; a failed, stopped or killed backup
// leaves no file under a backup's name and the store as it was (a killed one
// and one on a full disk: backup_copy_killed_posix_test.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "backup_copy_fixture.h"
#include "store/backup.h"
#include "store/sqlite/session.h"
#include "store/sqlite/sqlite_register.h"
#include "support/database_probe.h"
#include "support/registers.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::damage_register;
using testing::files_in;
using testing::fill_register;
using testing::query;
using testing::read_file;
using testing::run_sql;
using testing::TempDir;
using testing::write_file;

// The fixed order by uhid lets two query results be compared whole: equal rows in the same order
// give equal JSON.
constexpr const char* kAllRows = "SELECT * FROM bookings ORDER BY uhid";

TEST_F(StoreBackup, CopiesTheRegisterWholeAndTheConfigurationByteForByte) {
  // The indents and line breaks matter: a configuration that was parsed and written out again in
  // another layout would fail the byte comparison below.
  write_file(config_path, "{\n    \"hospital_name\": \"Asha Clinic\"\n}\n");
  SqliteRegister store(register_path);
  fill_register(store, 40);
  // One booking on top of the 40 filled in makes the 41 that the result must report.
  book(store, 500);

  const BackupResult result = back_up_store(store, config_path, folder, now);
  EXPECT_EQ(result.db_file, db_copy);
  EXPECT_EQ(result.config_file, config_copy);
  EXPECT_EQ(result.bookings, 41);
  // Comparing the full listing also proves that no temporary file stays beside the two finished
  // copies.
  EXPECT_EQ(files_in(folder), (std::vector<std::string>{"Hospital_config 2026-12-20 093015.json",
                                                        "Hospital_data_DB 2026-12-20 093015.db"}));
  EXPECT_EQ(query(db_copy, kAllRows), query(register_path, kAllRows));
  // The whole database: indexes and the AUTOINCREMENT sequence too.
  EXPECT_EQ(query(db_copy, "SELECT type, name, sql FROM sqlite_master ORDER BY name"),
            query(register_path, "SELECT type, name, sql FROM sqlite_master ORDER BY name"));
  // SQLite keeps the highest key given out by an AUTOINCREMENT table here. A copy without it could
  // give the number of a deleted row out again.
  EXPECT_EQ(query(db_copy, "SELECT * FROM sqlite_sequence"), query(register_path, "SELECT * FROM sqlite_sequence"));
  EXPECT_EQ(read_file(config_copy), read_file(config_path));
}

TEST_F(StoreBackup, WithoutAConfigurationFileOnlyTheRegisterIsCopied) {
  SqliteRegister store(register_path);
  book(store, 1);
  const BackupResult result = back_up_store(store, config_path, folder, now);
  // Nothing has been written at config_path in this test. A missing configuration is no failure:
  // the register is still copied, and config_file comes back empty.
  EXPECT_EQ(result.config_file, "");
  EXPECT_EQ(files_in(folder), (std::vector<std::string>{"Hospital_data_DB 2026-12-20 093015.db"}));
}

// The desk books on while its copy is made: SQLite carries each booking saved
// through the store's connection into the pages already copied, without
// starting again (no fresh start is allowed here).
TEST_F(StoreBackup, BookingsSavedDuringTheCopyAreInIt) {
  SqliteRegister store(register_path);
  fill_register(store, 3000);
  CopySettings settings = small_steps();
  settings.max_restarts = 0;
  long long saved = 0, steps = 0;
  settings.between_steps = [&] {
    ++steps;
    // The phids run from 100000 to 100019. They must differ because the fixed clock gives all
    // these bookings one date, and the table is unique over phid and bdate.
    if (saved < 20) book(store, 100000 + saved++);
    return true;
  };
  const BackupResult result = back_up_store(store, config_path, folder, now, settings);
  // The hook books once per call for its first 20 calls. More than 20 calls show that all the
  // bookings were saved while the copy was still under way, hence 3000 + 20 = 3020 below.
  EXPECT_GT(steps, 20);
  EXPECT_EQ(result.bookings, 3020);
  EXPECT_EQ(query(db_copy, kAllRows), query(register_path, kAllRows));
  EXPECT_EQ(query(db_copy, "PRAGMA integrity_check"), Json::parse(R"([["ok"]])"));
}

// The register read by a program of its own (the register tool while the
// desk runs): each write of the desk starts the copy again, up to a bound.
TEST_F(StoreBackup, WritesOfAnotherProgramStartTheCopyAgainUpToABound) {
  struct Case {
    int writes;
    int max_restarts;
    const char* failure;  // nullptr: the copy is made
  };
  // Three writes stay within five restarts, so that copy is finished. In the second case the
  // writes outlast the bound: three restarts are used up and the fourth write ends the backup,
  // which is why the message says 4 times.
  const Case kCases[] = {
      {3, 5, nullptr},
      {1000, 3, "written to by another program 4 times while it was copied"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("writes " + std::to_string(c.writes));
    // Both cases use the same time and so the same copy name. A folder for each keeps the first
    // case's copy out of the second one's listing.
    TempDir here;
    const std::string db = here / "Hospital_data_DB.db", backups = here / "Backups";
    {
      // The inner scope closes the store before the copy starts, so the writes made by the hook
      // are the ones that disturb it.
      SqliteRegister store(db);
      fill_register(store, 3000);
    }
    CopySettings settings = small_steps();
    settings.max_restarts = c.max_restarts;
    int written = 0;
    settings.between_steps = [&] {
      if (written < c.writes) {
        // run_sql gets only the path and so writes through a connection of its own. SQLite cannot
        // carry such a change into a copy in progress, as it does for writes through the copied
        // connection.
        run_sql(db, ("UPDATE bookings SET p_age = " + std::to_string(written++) + " WHERE uhid = 1").c_str());
      }
      return true;
    };
    if (!c.failure) {
      const BackupResult result = back_up_register_file(db, "", backups, now, settings);
      EXPECT_EQ(result.bookings, 3000);
      EXPECT_EQ(query(result.db_file, kAllRows), query(db, kAllRows));
    } else {
      try {
        back_up_register_file(db, "", backups, now, settings);
        // Reached only when nothing was thrown. An exception of another type is not caught here
        // and fails the test through GoogleTest.
        ADD_FAILURE() << "the copy was made";
      } catch (const BackupError& e) {
        EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << e.what();
      }
      EXPECT_EQ(files_in(backups), std::vector<std::string>{});
    }
  }
}

// Each failure says what failed, leaves nothing in the backups folder and
// does not touch the store: the next booking saves.
TEST_F(StoreBackup, AFailedBackupLeavesNothingAndTheStoreBooksOn) {
  struct Case {
    const char* name;
    // Takes the fixture itself, so that a case can reach the register, the folder and the copy's
    // path.
    std::function<void(StoreBackup&)> set_up;  // before the store opens
    const char* message;
  };
  const Case kCases[] = {
      {"damaged register", [](StoreBackup& t) { damage_register(t.register_path, 1500); },
       "the register is damaged: its copy fails SQLite's integrity check"},
      {"a file where the folder should be", [](StoreBackup& t) { write_file(t.folder, "in the way"); },
       "cannot create the backups folder"},
      {"a folder where the copy should be", [](StoreBackup& t) { fs::create_directories(t.db_copy); },
       "cannot replace"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left, be it a plain file or a folder in the way. The register
    // goes too, or make_register would add its 3000 bookings to the old, possibly damaged one.
    fs::remove_all(folder);
    fs::remove(register_path);
    make_register(3000);
    write_file(config_path, "{}\n");
    c.set_up(*this);
    SqliteRegister store(register_path);
    try {
      back_up_store(store, config_path, folder, now, small_steps());
      ADD_FAILURE() << "the backup was made";
    } catch (const BackupError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    std::vector<std::string> left = files_in(folder);
    std::erase(left, "Hospital_data_DB 2026-12-20 093015.db");  // the folder put in the way
    EXPECT_EQ(left, std::vector<std::string>{});
    // The booking goes through the same store object that the failed backup used, and the query
    // then reads it back from the file by path.
    book(store, 90000);
    EXPECT_EQ(query(register_path, "SELECT COUNT(*) FROM bookings WHERE phid = 90000"), Json::parse("[[1]]"));
  }
}

TEST_F(StoreBackup, AFileThatIsNoRegisterIsNotCopied) {
  write_file(register_path, "phid,name\n1,Asha\n");
  // The first source exists but holds plain text; the second does not exist at all.
  for (const std::string& source : {register_path, dir / "missing.db"}) {
    EXPECT_THROW(back_up_register_file(source, "", folder, now), BackupError) << source;
    EXPECT_EQ(files_in(folder), std::vector<std::string>{});
  }
}

TEST_F(StoreBackup, AStoppedBackupLeavesNothing) {
  write_file(config_path, "{}\n");
  SqliteRegister store(register_path);
  fill_register(store, 3000);
  CopySettings settings = small_steps();
  int steps = 0;
  // Answers true twice and false at the third call. With two pages a step, 3000 bookings are far
  // from copied by then, so the stop falls in the middle of the copy.
  settings.between_steps = [&] { return ++steps < 3; };
  EXPECT_THROW(back_up_store(store, config_path, folder, now, settings), BackupStopped);
  EXPECT_EQ(files_in(folder), std::vector<std::string>{});
}

TEST(RegisterCheck, TellsASoundRegisterFromEverythingElse) {
  using Problem = RegisterCheck::Problem;
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    Problem problem;
    const char* message;
  };
  // Cuts one piece out of the program's own table definition, so that the case differs from a good
  // register in that piece alone. The piece must occur there word for word: otherwise find gives
  // npos and erase throws std::out_of_range.
  auto own_table_without = [](const std::string& drop) {
    std::string sql = kCreateBookingsTable;
    sql.erase(sql.find(drop), drop.size());
    return sql;
  };
  // Messages about columns count from 1: in the two-column table below, phid is column 2.
  const Case kCases[] = {
      {"a register",
       [](const std::string& p) {
         SqliteRegister store(p);
         fill_register(store, 5);
       },
       Problem::kNone, ""},
      {"no file", [](const std::string&) {}, Problem::kMissing, "there is no file"},
      {"an empty file", [](const std::string& p) { write_file(p, ""); }, Problem::kNotSqlite, "is empty"},
      {"a text file", [](const std::string& p) { write_file(p, "phid,name\n1,Asha\n"); }, Problem::kNotSqlite,
       "is not an SQLite database"},
      {"a database of something else", [](const std::string& p) { run_sql(p, "CREATE TABLE patients (x)"); },
       Problem::kNoTable, "is not a Velmora register: it has no bookings table"},
      {"other columns",
       [](const std::string& p) { run_sql(p, "CREATE TABLE bookings (uhid INTEGER PRIMARY KEY, phid INTEGER)"); },
       Problem::kOtherTable, "its bookings table is not of the program's make: its column 2, phid, lacks NOT NULL"},
      {"a fee without its default", [&](const std::string& p) { run_sql(p, own_table_without(" DEFAULT 0").c_str()); },
       Problem::kOtherTable, "its column 12, conslt_fee, has no default where the program's is 0"},
      {"no key over PHID and date",
       [&](const std::string& p) { run_sql(p, own_table_without(",\n    UNIQUE(phid, bdate)").c_str()); },
       Problem::kOtherTable, "it lacks UNIQUE(phid, bdate)"},
      {"a table and its index that disagree",
       [](const std::string& p) {
         {
           // The store must be closed before the damage is done, so that no open connection still
           // holds or writes pages of the file.
           SqliteRegister store(p);
           fill_register(store, 3000);
         }
         damage_register(p, 1500);
       },
       Problem::kDamaged, "is damaged"},
      {"a register cut short",
       [](const std::string& p) {
         {
           SqliteRegister store(p);
           fill_register(store, 3000);
         }
         // The first half keeps SQLite's file header, so the file still counts as a database and
         // is reported as damaged, not as something else.
         fs::resize_file(p, fs::file_size(p) / 2);
       },
       Problem::kDamaged, "is damaged"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case means that path starts out free; the case without a file depends
    // on it.
    TempDir dir;
    const std::string path = dir / "register.db";
    c.make(path);
    const RegisterCheck check = check_register(path);
    EXPECT_EQ(check.problem, c.problem) << check.message;
    EXPECT_NE(check.message.find(c.message), std::string::npos) << check.message;
    // The count is compared only for the sound register, which was filled with 5 bookings.
    if (c.problem == Problem::kNone) {
      EXPECT_EQ(check.bookings, 5);
    }
  }
}

}  // namespace
}  // namespace velmora
