// Start-up of the core: the configuration, then the store, in the storage
// folder under APPDATA; each failure ends start-up with one clear line, and a
// configuration file that cannot be used is said once and noted for the desk.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "app/desk_status.h"
#include "app/startup.h"
#include "app/storage.h"
#include "common/clock.h"
#include "common/errors.h"
#include "common/files_platform.h"
#include "config/hospital_config.h"
#include "page_answers.h"
#include "store/backup.h"
#include "store/operations.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::native_join;
using testing::read_file;
using testing::ScopedEnv;
using testing::source_path;
using testing::TempDir;
using testing::update_hospital_config;
using testing::write_file;

class StartCore : public ::testing::Test {
 protected:
  // The one line start-up ends with, or "" when it succeeded.
  std::string failure() {
    // Only StartupError becomes text here. An exception of another type escapes and fails the
    // test, so an unexpected kind of failure cannot pass as a start-up line.
    try {
      CoreState state;
      start_core(state);
      return "";
    } catch (const StartupError& e) {
      return e.what();
    }
  }

  // A start with `clock`; answers what it said on its notices stream.
  std::string start_saying(CoreState& state) {
    // The state belongs to the caller, so the store and the configuration can still be examined
    // after the notices are returned.
    std::ostringstream notices;
    start_core(state, clock, notices);
    return notices.str();
  }

  // The storage folder as the program makes it: its user's alone (one open
  // to other accounts is said at start).
  void make_storage_folder() {
    fs::create_directory(storage);
    fs::permissions(storage, fs::perms::owner_all, fs::perm_options::replace);
  }

  // The order of these members matters: each is initialised from those above it, and destruction
  // runs in reverse, so env goes while the folder it names still exists.
  TempDir appdata;
  ScopedEnv env{"APPDATA", appdata.path()};
  std::string storage = native_join(appdata.path(), "Velmora");
  std::string json_path = native_join(storage, "Hospital_config.json");
  // This moment shows up in two forms below: "2025-03-07 14:25:01" in the status note and
  // "2025-03-07 142501" in the name of a file set aside.
  FixedClock clock{LocalTime{2025, 3, 7, 14, 25, 1}};
};

TEST_F(StartCore, AFirstStartMakesTheConfigurationAndTheDatabase) {
  CoreState state;
  start_core(state);
  EXPECT_EQ(state.paths.JSON_PATH, native_join(storage, "Hospital_config.json"));
  EXPECT_EQ(state.paths.DB_PATH, native_join(storage, "Hospital_data_DB.db"));
  // Compares the file's text with the fixture, so layout and member order count too, while the
  // next check compares only the values in memory.
  EXPECT_EQ(read_file(state.paths.JSON_PATH), read_file(source_path("tests/fixtures/config/default_config.json")));
  EXPECT_EQ(state.config.snapshot(), default_config());
  ASSERT_TRUE(state.store);
  Session session(*state.store);
  // The count can be read only if start-up has created the bookings table, so 0 means a table
  // without rows and not a missing one.
  Statement s(session, "SELECT COUNT(*) FROM bookings");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.column(0), 0);
}

TEST_F(StartCore, AFileWhereTheStorageFolderShouldBeEndsStartUp) {
  write_file(storage, "not a folder");
  const std::string line = failure();
  // The line names the configuration file, not the folder: finding the folder does not fail on a
  // file in its place, so the first failure comes from using a path below it.
  EXPECT_NE(line.find(native_join(storage, "Hospital_config.json")), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_EQ(read_file(storage), "not a folder");
}

TEST_F(StartCore, ADatabaseFileThatIsNotSqliteEndsStartUp) {
  fs::create_directory(storage);
  // The junk must not be empty, because SQLite takes a file of zero bytes for a new database and
  // start-up would succeed.
  const std::string junk(4096, 'x');
  write_file(native_join(storage, "Hospital_data_DB.db"), junk);
  const std::string line = failure();
  EXPECT_NE(line.find(native_join(storage, "Hospital_data_DB.db")), std::string::npos) << line;
  EXPECT_NE(line.find("file is not a database"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_EQ(read_file(native_join(storage, "Hospital_data_DB.db")), junk);
}

TEST_F(StartCore, AFolderWhereTheDatabaseShouldBeEndsStartUp) {
  // Creates the storage folder and, inside it, a folder with the database's name, so the
  // configuration can be written and only the store fails.
  fs::create_directories(native_join(storage, "Hospital_data_DB.db"));
  const std::string line = failure();
  EXPECT_NE(line.find(native_join(storage, "Hospital_data_DB.db")), std::string::npos) << line;
}

TEST_F(StartCore, AStorageFolderThatCannotBeWrittenEndsStartUpAtTheConfiguration) {
  testing::open_for_search(appdata.path());
  fs::create_directory(storage);
  fs::permissions(storage, fs::perms(0555));
  auto line = testing::run_unprivileged([&] { return failure(); });
  if (!line) GTEST_SKIP() << "cannot drop root privileges here";
  EXPECT_NE(line->find("cannot write the configuration file " + native_join(storage, "Hospital_config.json")),
            std::string::npos)
      << *line;
  EXPECT_EQ(line->find('\n'), std::string::npos) << *line;
  EXPECT_TRUE(fs::is_empty(storage));
}

TEST_F(StartCore, AFolderWhereTheConfigurationFileShouldBeGivesTheDefaults) {
  // Unlike a folder in the database's place, this one does not end start-up: the defaults are used
  // in memory, the folder stays and the store still opens.
  fs::create_directories(native_join(storage, "Hospital_config.json"));
  CoreState state;
  start_core(state);
  EXPECT_EQ(state.config.snapshot(), default_config());
  EXPECT_TRUE(fs::is_directory(state.paths.JSON_PATH));
  EXPECT_TRUE(state.store);
}

TEST_F(StartCore, ALaterStartUsesTheEarlierFilesAsTheyAre) {
  {
    // The inner block destroys the first core and its session before the second start, so what the
    // second one sees has come from the files.
    CoreState first;
    start_core(first);
    EXPECT_EQ(update_hospital_config(first.config, {{"hospital_name", "Kept"}}),
              "Hospital details updated successfully");
    Session session(*first.store);
    Statement(session, "INSERT INTO bookings (phid, bdate, p_name) VALUES (7, '2025-01-02', 'A')").run();
  }
  CoreState second;
  start_core(second);
  EXPECT_EQ(second.config.snapshot()["hospital"]["hospital_name"], "Kept");
  Session session(*second.store);
  Statement s(session, "SELECT uhid, phid FROM bookings");
  ASSERT_TRUE(s.step());
  // The insert above gave no uhid, so the database numbered the first row 1. Reading 1 and 7 back
  // shows that the row survived the second start.
  EXPECT_EQ(s.column(0), 1);
  EXPECT_EQ(s.column(1), 7);
}

TEST_F(StartCore, AConfigurationFileThatCouldNotBeUsedIsSaidOnceAndNotedInTheStatusFile) {
  struct Case {
    const char* name;
    std::function<void()> make;
    Json kept_as;
    const char* says;  // a part of the line
  };
  const Case cases[] = {
      {"not JSON", [&] { write_file(json_path, "{ hand-edited"); }, Json(json_path + ".unreadable-2025-03-07 142501"),
       "could not be used: it is not valid JSON (parse error at line 1, column 3"},
      {"a folder in its place", [&] { fs::create_directory(json_path); }, Json(nullptr),
       "could not be used: a folder stands in its place; it is kept as it is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(storage);
    make_storage_folder();
    c.make();
    CoreState state;
    const std::string said = start_saying(state);
    ASSERT_TRUE(state.store);
    EXPECT_EQ(said.rfind("velmora: the configuration file " + json_path + " could not be used: ", 0), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    if (c.kept_as.is_string()) {
      EXPECT_NE(said.find(c.kept_as.get<std::string>()), std::string::npos) << said;
    }

    // The note's problem is the line without its head and its line break.
    const std::string problem = said.substr(9, said.size() - 10);
    EXPECT_EQ(read_desk_status(storage)["configuration"],
              Json({{"time", "2025-03-07 14:25:01"}, {"problem", problem}, {"kept_as", c.kept_as}}));
  }
}

TEST_F(StartCore, AStartWithAGoodFileClearsTheNoteOfAnEarlierOne) {
  make_storage_folder();
  write_file(json_path, "{ hand-edited");
  {
    CoreState first;
    EXPECT_NE(start_saying(first), "");
  }
  clock.set(LocalTime{2025, 3, 8, 9, 0, 0});
  for (int i = 0; i < 2; ++i) {
    CoreState next;
    EXPECT_EQ(start_saying(next), "");
    EXPECT_EQ(read_desk_status(storage)["configuration"], Json({{"time", "2025-03-08 09:00:00"}, {"ok", true}}));
    clock.set(LocalTime{2025, 3, 9, 9, 0, 0});  // an "ok" note stays as it was
  }
}

TEST_F(StartCore, StartsWithAGoodFileSayNothingAndLeaveNoStatusFile) {
  // The first pass has no configuration file to find and the second finds the one the first made;
  // neither counts as a problem.
  for (int i = 0; i < 2; ++i) {
    CoreState state;
    EXPECT_EQ(start_saying(state), "");
  }
  EXPECT_FALSE(fs::exists(desk_status_file(storage)));
}

// A register that is gone or empty while the backups hold bookings is not
// replaced by a new one: start-up ends naming the backup and the command
// that puts it back. Backups without bookings make it a first start.
TEST_F(StartCore, ALostRegisterWithBookingsInTheBackupsEndsStartUp) {
  const std::string db_path = native_join(storage, "Hospital_data_DB.db");
  const std::string backups = native_join(storage, "Backups");
  fs::create_directories(storage);
  {
    BookingStore store(db_path);
    back_up_store(store, "", backups, LocalTime{2025, 3, 6, 9, 0, 0});  // an empty copy, older
    for (int phid = 1; phid <= 3; ++phid)
      save_booking(store, clock, phid, "Asha", "Ravi", 34, "F", "98765", "Road", 300, "New", "Dr. Mehta");
    back_up_store(store, "", backups, LocalTime{2025, 3, 7, 9, 0, 0});
  }
  const std::string good = native_join(backups, "Hospital_data_DB 2025-03-07 090000.db");
  struct Case {
    const char* name;
    std::function<void()> lose;
    std::string words;
  };
  const Case kCases[] = {
      {"removed", [&] { fs::remove(db_path); }, db_path + " is missing"},
      {"emptied", [&] { write_file(db_path, ""); }, db_path + " is empty"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.lose();
    const std::string said = failure();
    EXPECT_NE(said.find(c.words), std::string::npos) << said;
    EXPECT_NE(said.find("the newest sound backup is " + good + " with 3 bookings"), std::string::npos) << said;
    EXPECT_NE(said.find("velmora-register restore \"" + good + "\""), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(db_path) && fs::file_size(db_path) > 0);
  }
  // With only copies that hold no bookings, it is a first start.
  fs::remove(good);
  fs::remove(db_path);
  EXPECT_EQ(failure(), "");
  EXPECT_TRUE(fs::exists(db_path));
}

// Temporary files of the program's own naming that a killed write left (in
// the storage folder and its backups folder) go at start; one whose writer
// still runs, and files of other names, stay.
TEST_F(StartCore, StartRemovesTheTemporaryFilesOfKilledWrites) {
  const std::string backups = native_join(storage, "Backups");
  fs::create_directories(backups);
  const std::string gone = "4000000000";  // no process has this id
  const std::string running = files_platform::process_id();
  const std::vector<std::string> kLeftovers = {
      native_join(storage, ".Hospital_config.json.tmp-" + gone + "-0"),
      native_join(storage, ".Hospital_data_DB.db.tmp-" + gone + "-3"),
      native_join(backups, ".Hospital_data_DB 2025-03-07 090000.db.tmp-" + gone + "-1"),
      native_join(backups, ".status.json.tmp-" + gone + "-2"),
  };
  const std::vector<std::string> kKept = {
      native_join(storage, ".Hospital_config.json.tmp-" + running + "-9"),
      native_join(storage, ".notes.txt.tmp-" + gone + "-0"),
      native_join(backups, "Hospital_data_DB 2025-03-07 090000.db.tmp-" + gone + "-1"),
  };
  for (const auto& files : {kLeftovers, kKept})
    for (const std::string& f : files) write_file(f, "part of a file");
  CoreState state;
  start_saying(state);
  for (const std::string& f : kLeftovers) EXPECT_FALSE(fs::exists(f)) << f;
  for (const std::string& f : kKept) EXPECT_TRUE(fs::exists(f)) << f;
}

// A register that cannot be written (the file or its folder read-only) is
// said at start, and the desk starts: lookups work.
TEST_F(StartCore, ARegisterThatCannotBeWrittenIsSaidAndTheDeskStarts) {
  testing::open_for_search(appdata.path());
  const std::string db_path = native_join(storage, "Hospital_data_DB.db");
  struct Case {
    const char* name;
    std::string read_only;  // what is made read-only
    std::string why;
  };
  const Case kCases[] = {
      {"a read-only file", db_path, "(it opens read-only: the file or its folder is not writable)"},
      {"a read-only folder", storage, "(it opens read-only: the file or its folder is not writable)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    {
      CoreState first;
      start_saying(first);
      save_booking(*first.store, clock, 7, "Asha", "Ravi", 34, "F", "98765", "Road", 300, "New", "Dr. Mehta");
    }
    // Another account may read them (the program makes them its user's
    // alone): the folder is then said to be open, before the register.
    fs::permissions(storage, fs::perms(0755));
    for (const auto& entry : fs::recursive_directory_iterator(storage))
      fs::permissions(entry.path(), fs::perms(entry.is_directory() ? 0755 : 0644));
    fs::permissions(c.read_only, fs::perms(c.read_only == storage ? 0555 : 0444));
    const auto said = testing::run_unprivileged([&] {
      CoreState state;
      const std::string notices = start_saying(state);
      return notices + "|" + state.register_unwritable + "|" + get_phid_info(*state.store, 7)["name"].dump();
    });
    fs::permissions(c.read_only, fs::perms(c.read_only == storage ? 0755 : 0644));
    if (!said) GTEST_SKIP() << "cannot drop root privileges here";
    const std::string line = "the register " + db_path + " cannot be written " + c.why;
    EXPECT_NE(said->find("\nvelmora: " + line), std::string::npos) << *said;
    EXPECT_NE(said->find("no booking can be saved"), std::string::npos) << *said;
    EXPECT_NE(said->find("|" + line), std::string::npos) << *said;
    EXPECT_EQ(said->substr(said->rfind('|') + 1), "\"Asha\"");
    fs::remove_all(storage);
  }
}

}  // namespace
}  // namespace velmora
