// The configuration file in a storage folder under a user folder of any
// script.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/clock.h"
#include "common/files.h"
#include "common/native_path.h"
#include "config/hospital_config.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;

// Each name is spelled out in UTF-8 bytes beyond ASCII: the first two hold one two-byte sequence
// each, the last consists of three-byte ones.
const char* const kUsers[] = {"Jos\xC3\xA9", "\xC5\x8Cta", "\xE0\xA4\x85\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xB2"};

// The folder stays a UTF-8 string for the callers, which append "/Hospital_config.json" to it.
// Only create_directories gets a native path, through utf8_path; it also makes the missing
// parents.
std::string storage_folder(const testing::TempDir& dir, const std::string& user) {
  const std::string folder = dir / (user + "/AppData/Roaming/Velmora");
  fs::create_directories(utf8_path(folder));
  return folder;
}

TEST(ConfigNames, TheClinicsFileIsLoadedNotReplacedByTheDefaults) {
  for (const char* user : kUsers) {
    SCOPED_TRACE(user);
    testing::TempDir dir;
    const std::string json_path = storage_folder(dir, user) + "/Hospital_config.json";
    // The edited name is what tells the stored file from the defaults; with plain defaults both
    // outcomes would give the same snapshot.
    Json edited = default_config();
    edited["hospital"]["hospital_name"] = "Clinic of " + std::string(user);
    const std::string text = config_file_text(edited);
    write_file_atomically(json_path, text);

    HospitalConfig config;
    FixedClock clock{LocalTime{2025, 3, 7, 14, 25, 1}};
    EXPECT_EQ(initialize_config(config, json_path, clock, dir / "no-image.png").kind, ConfigLoad::Kind::loaded);
    EXPECT_EQ(config.snapshot()["hospital"]["hospital_name"], "Clinic of " + std::string(user));
    // Loading must leave the file byte for byte as it was, not write it out again in another form.
    EXPECT_EQ(read_file(json_path), text);
  }
}

TEST(ConfigNames, AnUnreadableFileIsMovedAsideBesideIt) {
  for (const char* user : kUsers) {
    SCOPED_TRACE(user);
    testing::TempDir dir;
    const std::string folder = storage_folder(dir, user);
    const std::string json_path = folder + "/Hospital_config.json";
    write_file_atomically(json_path, "{ not json");

    HospitalConfig config;
    FixedClock clock{LocalTime{2025, 3, 7, 14, 25, 1}};
    const ConfigLoad load = initialize_config(config, json_path, clock, dir / "no-image.png");
    EXPECT_EQ(load.kind, ConfigLoad::Kind::moved_aside);
    // The suffix comes from the fixed clock with single digits padded: month 3, day 7 and second 1
    // give "2025-03-07 142501". Both sides are compared as paths, so the spelling of the
    // separators does not matter on Windows.
    EXPECT_EQ(utf8_path(load.kept_as), utf8_path(folder) / "Hospital_config.json.unreadable-2025-03-07 142501");
    EXPECT_EQ(read_file(load.kept_as), "{ not json");
    // The old name is taken by a fresh file with the default text once the broken one has been
    // moved.
    EXPECT_EQ(read_file(json_path), config_file_text(default_config()));
  }
}

}  // namespace
}  // namespace velmora
