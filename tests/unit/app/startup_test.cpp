// Start-up of the core: the configuration, then the store, in the storage
// folder under APPDATA; each failure ends start-up with one clear line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/startup.h"
#include "app/storage.h"
#include "common/errors.h"
#include "config/hospital_config.h"
#include "page_answers.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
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
    try {
      CoreState state;
      start_core(state);
      return "";
    } catch (const StartupError& e) {
      return e.what();
    }
  }

  TempDir appdata;
  ScopedEnv env{"APPDATA", appdata.path()};
  std::string storage = appdata / "Velmora";
};

TEST_F(StartCore, AFirstStartMakesTheConfigurationAndTheDatabase) {
  CoreState state;
  start_core(state);
  EXPECT_EQ(state.paths.JSON_PATH, storage + "/Hospital_config.json");
  EXPECT_EQ(state.paths.DB_PATH, storage + "/Hospital_data_DB.db");
  EXPECT_EQ(read_file(state.paths.JSON_PATH), read_file(source_path("tests/fixtures/config/default_config.json")));
  EXPECT_EQ(state.config.snapshot(), default_config());
  ASSERT_TRUE(state.store);
  Session session(*state.store);
  Statement s(session, "SELECT COUNT(*) FROM bookings");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.column(0), 0);
}

TEST_F(StartCore, AFileWhereTheStorageFolderShouldBeEndsStartUp) {
  write_file(storage, "not a folder");
  const std::string line = failure();
  EXPECT_NE(line.find(storage + "/Hospital_config.json"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_EQ(read_file(storage), "not a folder");
}

TEST_F(StartCore, ADatabaseFileThatIsNotSqliteEndsStartUp) {
  fs::create_directory(storage);
  const std::string junk(4096, 'x');
  write_file(storage + "/Hospital_data_DB.db", junk);
  const std::string line = failure();
  EXPECT_NE(line.find(storage + "/Hospital_data_DB.db"), std::string::npos) << line;
  EXPECT_NE(line.find("file is not a database"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_EQ(read_file(storage + "/Hospital_data_DB.db"), junk);
}

TEST_F(StartCore, AFolderWhereTheDatabaseShouldBeEndsStartUp) {
  fs::create_directories(storage + "/Hospital_data_DB.db");
  const std::string line = failure();
  EXPECT_NE(line.find(storage + "/Hospital_data_DB.db"), std::string::npos) << line;
}

TEST_F(StartCore, AStorageFolderThatCannotBeWrittenEndsStartUpAtTheConfiguration) {
  testing::open_for_search(appdata.path());
  fs::create_directory(storage);
  chmod(storage.c_str(), 0555);
  auto line = testing::run_unprivileged([&] { return failure(); });
  if (!line) GTEST_SKIP() << "cannot drop root privileges here";
  EXPECT_NE(line->find("cannot write the configuration file " + storage + "/Hospital_config.json"), std::string::npos)
      << *line;
  EXPECT_EQ(line->find('\n'), std::string::npos) << *line;
  EXPECT_TRUE(fs::is_empty(storage));
}

TEST_F(StartCore, AFolderWhereTheConfigurationFileShouldBeGivesTheDefaults) {
  fs::create_directories(storage + "/Hospital_config.json");
  CoreState state;
  start_core(state);
  EXPECT_EQ(state.config.snapshot(), default_config());
  EXPECT_TRUE(fs::is_directory(state.paths.JSON_PATH));
  EXPECT_TRUE(state.store);
}

TEST_F(StartCore, ALaterStartUsesTheEarlierFilesAsTheyAre) {
  {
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
  EXPECT_EQ(s.column(0), 1);
  EXPECT_EQ(s.column(1), 7);
}

}  // namespace
}  // namespace velmora
