#pragma once
// The fixture of the velmora-register tests: a storage folder under APPDATA
// with a configuration file, and the tool run in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/register_tool.h"
#include "store/sqlite/session.h"
#include "store/sqlite/sqlite_register.h"
#include "support/temp_dir.h"

namespace velmora {

struct Outcome {
  int status;
  std::string out, err;
};

class RegisterTool : public ::testing::Test {
 protected:
  testing::TempDir appdata;
  testing::ScopedEnv env{"APPDATA", appdata.path()};
  const std::string storage = testing::native_join(appdata.path(), "Velmora");
  const std::string register_path = testing::native_join(storage, "Hospital_data_DB.db");
  const std::string config_path = testing::native_join(storage, "Hospital_config.json");
  const std::string folder = testing::native_join(storage, "Backups");
  FixedClock clock{LocalTime{2026, 12, 20, 9, 30, 15}};

  void SetUp() override {
    std::filesystem::create_directories(storage);
    testing::write_file(config_path, "{\n    \"hospital_name\": \"Asha Clinic\"\n}\n");
  }

  Outcome tool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = cli::run_register_tool(args, out, err, clock);
    return {status, out.str(), err.str()};
  }

  // Books through a store of its own, closed again, as the desk would.
  void book(const std::vector<long long>& phids) {
    SqliteRegister store(register_path);
    for (long long phid : phids)
      store.save_booking(clock, {phid, "Patient " + std::to_string(phid), "Father", 40, "Male", "9000000000", "Road",
                                 300, "New", "Dr. Mehta"});
  }
};

// A failure: the status, and one line on standard error saying `words`.
inline void expect_failure(const Outcome& o, int status, const std::string& words) {
  EXPECT_EQ(o.status, status) << o.err;
  EXPECT_EQ(o.err.rfind("velmora-register: ", 0), 0u) << o.err;
  EXPECT_NE(o.err.find(words), std::string::npos) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
}

}  // namespace velmora
