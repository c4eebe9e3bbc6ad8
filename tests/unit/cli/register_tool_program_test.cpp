// The velmora-register program itself, run as the IT person runs it: every
// command that takes a path takes one outside the ANSI code page (Latin
// letters with accents, Devanagari) and names it back unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/platform.h"
#include "support/temp_dir.h"
#include "support/database_probe.h"
#include "register_tool_fixture.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::native_join;

const std::string kProgram = testing::build_path(std::string("bin/") + VELMORA_REGISTER_PROGRAM);

// Starts a separate process, so the arguments really pass through the system's command line, which
// the fixture's tool() skips.
testing::platform::ProgramResult run(const std::vector<std::string>& args) {
  return testing::platform::run_program(kProgram, args);
}

// The program finds the register through the APPDATA that the fixture sets, while the paths given
// to it lie in an accented folder.
TEST_F(RegisterTool, TheProgramTakesPathsInAnyScript) {
  book({1, 2, 3});
  // Hides the fixture's folder of the same name. The strings are UTF-8, hence u8path wherever the
  // filesystem library takes one.
  const std::string folder = native_join(appdata.path(), "José Ñúñez/Backups");
  fs::create_directories(fs::u8path(folder));
  const std::string copy = native_join(folder, "Hospital_data_DB 2027-01-01 024854.db");
  // book() has closed its store by now, so the copied file holds all three bookings.
  fs::copy_file(fs::u8path(register_path), fs::u8path(copy));

  const auto verified = run({"verify", copy});
  EXPECT_EQ(verified.status, 0) << verified.err;
  EXPECT_EQ(verified.out, copy + ": a sound Velmora register with 3 bookings\n");

  const std::string missing = native_join(folder, "रोगी पंजी.db");
  const auto refused = run({"verify", missing});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "velmora-register: there is no file " + missing + "\n");

  const std::string csv = native_join(folder, "बुकिंग Ñ.csv");
  const auto exported = run({"export", "--csv", csv});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, "Wrote 3 bookings to " + csv + "\n");
  EXPECT_TRUE(fs::is_regular_file(fs::u8path(csv)));

  // A fourth booking makes the restore visible: the count has to fall from 4 back to the copy's 3.
  book({4});
  const auto restored = run({"restore", copy});
  EXPECT_EQ(restored.status, 0) << restored.err;
  // Compares just the start of the output, so more text may follow this line.
  EXPECT_EQ(restored.out.rfind("Restored 3 bookings from " + copy + " into " + register_path + "\n", 0), 0u)
      << restored.out;
  EXPECT_EQ(testing::query(register_path, "SELECT count(*) FROM bookings"), Json::parse("[[3]]"));
}

}  // namespace
}  // namespace velmora
