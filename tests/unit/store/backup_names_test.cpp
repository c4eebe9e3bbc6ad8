// Backups in a storage folder under a user folder of any script.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/native_path.h"
#include "store/backup.h"
#include "store/sqlite/session.h"
#include "store/sqlite/sqlite_register.h"
#include "support/registers.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(utf8_path(folder))) names.push_back(path_utf8(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BackupFolderNames, TheCopiesAreMadeFoundAndKeptUnderAFolderOfAnyName) {
  for (const char* user : {"Jos\xC3\xA9", "\xC5\x8Cta", "\xE0\xA4\x85\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xB2"}) {
    SCOPED_TRACE(user);
    testing::TempDir dir;
    const std::string storage = dir / (std::string(user) + "/AppData/Roaming/Velmora");
    fs::create_directories(utf8_path(storage));
    const std::string config_path = storage + "/Hospital_config.json";
    write_file_atomically(config_path, "{\"hospital\": {}}\n");
    SqliteRegister store(storage + "/Hospital_data_DB.db");
    testing::fill_register(store, 3);

    const std::string folder = storage + "/Backups";
    const LocalTime now{2026, 12, 20, 9, 30, 15};
    const BackupResult result = back_up_store(store, config_path, folder, now);
    EXPECT_EQ(result.bookings, 3);
    EXPECT_EQ(utf8_path(result.db_file), utf8_path(folder) / "Hospital_data_DB 2026-12-20 093015.db");
    EXPECT_EQ(read_file(result.config_file), "{\"hospital\": {}}\n");
    EXPECT_EQ(count_register_bookings(result.db_file), 3);

    // The rotation reads the copies' names back from the folder: a name it
    // could not read would count as no copy, and nothing would be kept.
    EXPECT_EQ(rotate_backups(folder, now), std::vector<std::string>{});
    remove_stale_temporaries(folder);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"Hospital_config 2026-12-20 093015.json",
                                                          "Hospital_data_DB 2026-12-20 093015.db"}));
  }
}

}  // namespace
}  // namespace velmora
