// The storage folder under APPDATA values of any script and separator.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/storage.h"
#include "common/files.h"
#include "common/native_path.h"
#include "common/paths.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// Whether "\" parts folders, as on Windows; elsewhere it is a character of a
// name like any other.
constexpr bool kBackslashParts = fs::path::preferred_separator == '\\';

TEST(StorageFolderNames, AnAppdataOfAnyScriptHoldsTheFolderAndItsFiles) {
  for (const char* user : {"Jos\xC3\xA9 \xC3\x91\xC3\xBA\xC3\xB1" "ez", "\xC5\x8Cta",
                           "\xE0\xA4\x85\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xB2"}) {
    SCOPED_TRACE(user);
    TempDir dir;
    const std::string appdata = dir / (std::string(user) + "/AppData/Roaming");
    ScopedEnv env("APPDATA", appdata);
    const std::string storage = get_app_storage_dir();
    EXPECT_EQ(utf8_path(storage), utf8_path(appdata) / "Velmora");
    EXPECT_TRUE(fs::is_directory(utf8_path(storage)));

    const StoragePaths paths = resolve_storage_paths();
    EXPECT_EQ(utf8_path(paths.JSON_PATH), utf8_path(appdata) / "Velmora" / "Hospital_config.json");
    write_file_atomically(paths.JSON_PATH, "{}");
    EXPECT_EQ(read_file(paths.JSON_PATH), "{}");
    // The user's folder carries its own name, not a code page's reading of it.
    EXPECT_TRUE(fs::is_regular_file(utf8_path(dir.path()) / utf8_path(user) / "AppData" / "Roaming" / "Velmora" /
                                    "Hospital_config.json"));
  }
}

TEST(StorageFolderNames, ForwardAndBackwardSlashesInAppdata) {
  struct Case {
    const char* below;  // APPDATA below the temporary folder
    const char* folder;  // where the storage folder is then, with "/" between folders
  };
  const Case cases[] = {
      {"/a/Users/Roaming", "/a/Users/Roaming/Velmora"},
      {"/b\\Users\\Roaming", kBackslashParts ? "/b/Users/Roaming/Velmora" : "/b\\Users\\Roaming/Velmora"},
      {"/c/Users\\Roaming\\", kBackslashParts ? "/c/Users/Roaming/Velmora" : "/c/Users\\Roaming\\/Velmora"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.below);
    TempDir dir;
    ScopedEnv env("APPDATA", dir.path() + c.below);
    const std::string storage = get_app_storage_dir();
    const fs::path expected = utf8_path(dir.path() + c.folder);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_TRUE(fs::equivalent(utf8_path(storage), expected));
    write_file_atomically(resolve_storage_paths().DB_PATH, "db");
    EXPECT_TRUE(fs::is_regular_file(expected / "Hospital_data_DB.db"));
  }
}

TEST(StorageFolderNames, AnEmptyAppdataIsNotAnAbsentOne) {
  TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(utf8_path(dir.path()));
  std::string empty, absent;
  {
    ScopedEnv env("APPDATA", "");
    empty = get_app_storage_dir();
  }
  const fs::path beside_program = utf8_path(executable_dir()) / "Velmora";
  const bool existed = fs::exists(beside_program);
  {
    ScopedEnv env("APPDATA", std::nullopt);
    absent = get_app_storage_dir();
  }
  fs::current_path(before);
  EXPECT_EQ(empty, "Velmora");  // relative, in the working folder
  EXPECT_TRUE(fs::is_directory(utf8_path(dir.path()) / "Velmora"));
  EXPECT_EQ(utf8_path(absent), beside_program);
  if (!existed) fs::remove(beside_program);
}

}  // namespace
}  // namespace velmora
