// The storage folder and the files the program makes in it are its user's
// alone (they hold patient data); a folder made earlier is left as it is and
// said when other accounts may read it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>

#include "app/startup.h"
#include "common/clock.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using testing::native_join;
using testing::ScopedEnv;
using testing::TempDir;

unsigned mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class StorageModes : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = ::umask(022); }  // what most accounts have
  void TearDown() override { ::umask(old_umask_); }

  std::string start() {
    std::ostringstream notices;
    CoreState state;
    start_core(state, clock, notices);
    return notices.str();
  }

  mode_t old_umask_ = 0;
  TempDir appdata;
  ScopedEnv env{"APPDATA", appdata.path()};
  std::string storage = native_join(appdata.path(), "Velmora");
  FixedClock clock{LocalTime{2025, 3, 7, 14, 25, 1}};
};

TEST_F(StorageModes, AFirstStartMakesTheFolderAndItsFilesPrivate) {
  EXPECT_EQ(start(), "");
  EXPECT_EQ(mode_of(storage), 0700u);
  EXPECT_EQ(mode_of(native_join(storage, "Hospital_config.json")), 0600u);
  EXPECT_EQ(mode_of(native_join(storage, "Hospital_data_DB.db")), 0600u);
}

TEST_F(StorageModes, AnExistingFolderOpenToOthersIsLeftAsItIsAndSaidOnce) {
  for (const unsigned mode : {0755u, 0750u, 0701u}) {
    TempDir base;
    ScopedEnv here{"APPDATA", base.path()};
    const std::string folder = native_join(base.path(), "Velmora");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    const std::string said = start();
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    EXPECT_EQ(said, "velmora: the storage folder " + folder + " (mode " + octal +
                        ") can be read by other accounts of this computer; it holds patient data: chmod 700 it\n");
    EXPECT_EQ(mode_of(folder), mode);
    // The files made in it are still private.
    EXPECT_EQ(mode_of(native_join(folder, "Hospital_data_DB.db")), 0600u);
  }
  // A private folder made earlier is said nothing of.
  ASSERT_EQ(::mkdir(storage.c_str(), 0700), 0);
  EXPECT_EQ(start(), "");
}

}  // namespace
}  // namespace velmora
