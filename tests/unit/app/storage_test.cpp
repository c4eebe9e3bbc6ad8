// Where the storage folder is and when it is created.
#include "app/storage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/errors.h"
#include "common/paths.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using testing::native_join;
using testing::ScopedEnv;
using testing::TempDir;

TEST(StorageFolder, WithoutAppdataItIsBesideTheExecutable) {
  // Passing std::nullopt stands for a variable that is absent, unlike the empty text in the next
  // test, which gives a relative folder.
  ScopedEnv env("APPDATA", std::nullopt);
  const fs::path expected = fs::path(executable_dir()) / "Velmora";
  // The folder lies outside any temporary folder and may be there already, so only one that this
  // test made is removed at the end.
  const bool existed = fs::exists(expected);
  EXPECT_EQ(get_app_storage_dir(), expected.string());
  EXPECT_TRUE(fs::is_directory(expected));
  if (!existed) fs::remove(expected);
}

TEST(StorageFolder, AnEmptyAppdataGivesTheRelativeFolderInTheWorkingFolder) {
  TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  ScopedEnv env("APPDATA", "");
  const std::string got = get_app_storage_dir();
  const bool created = fs::is_directory(fs::path(dir.path()) / "Velmora");
  // The working folder goes back before the expectations and before the TempDir ends, so later
  // tests don't run inside a folder that is gone.
  fs::current_path(before);
  EXPECT_EQ(got, "Velmora");
  EXPECT_TRUE(created);
}

TEST(StorageFolder, MissingParentsAreCreatedWithIt) {
  TempDir dir;
  // None of a, b and c exists in the new temporary folder, so three parents have to be made before
  // Velmora.
  ScopedEnv env("APPDATA", dir / "a/b/c");
  EXPECT_EQ(get_app_storage_dir(), native_join(dir / "a/b/c", "Velmora"));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c/Velmora"));
}

TEST(StorageFolder, AnExistingFolderIsUsedAsItIs) {
  TempDir dir;
  fs::create_directory(dir / "Velmora");
  testing::write_file(dir / "Velmora/Hospital_config.json", "{}");
  ScopedEnv env("APPDATA", dir.path());
  EXPECT_EQ(get_app_storage_dir(), native_join(dir.path(), "Velmora"));
  EXPECT_EQ(testing::read_file(dir / "Velmora/Hospital_config.json"), "{}");
}

TEST(StorageFolder, AFileInTheWayIsLeftAlone) {
  TempDir dir;
  // A file with the folder's own name raises no StartupError here: the path is answered as usual,
  // and start-up fails later, when it needs the configuration file inside it.
  testing::write_file(dir / "Velmora", "not a folder");
  ScopedEnv env("APPDATA", dir.path());
  EXPECT_EQ(get_app_storage_dir(), native_join(dir.path(), "Velmora"));
  EXPECT_TRUE(fs::is_regular_file(dir / "Velmora"));
  EXPECT_EQ(testing::read_file(dir / "Velmora"), "not a folder");
}

TEST(StorageFolder, AFolderThatCannotBeCreatedIsAStartUpFailureNamingIt) {
  TempDir dir;
  // Here the file stands where a parent folder is needed, so nothing can be created below it and
  // the call itself must throw.
  testing::write_file(dir / "file", "");
  ScopedEnv env("APPDATA", dir / "file/below");
  try {
    get_app_storage_dir();
    FAIL() << "no failure";
  } catch (const StartupError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot create the storage folder " + native_join(dir / "file/below", "Velmora") + ": Not a directory");
  }
}

}  // namespace
}  // namespace velmora
