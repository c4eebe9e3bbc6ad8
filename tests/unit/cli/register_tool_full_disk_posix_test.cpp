// velmora-register on a full disk, made by a file size limit (RLIMIT_FSIZE) in
// a forked child.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "register_tool_fixture.h"
#include "store/sqlite/session.h"
#include "store/sqlite/sqlite_register.h"
#include "support/database_probe.h"
#include "support/file_size_limit.h"
#include "support/registers.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::native_join;
using testing::files_in;
using testing::fill_register;

// A full disk, made by a file size limit in a child process: the backup
// fails with one line, and leaves no copy under a backup's name.
TEST_F(RegisterTool, BackupOnAFullDiskFailsWithOneLine) {
  {
    SqliteRegister store(register_path);
    fill_register(store, 3000);
  }
  const auto size = fs::file_size(register_path);
  // The register's copy cannot grow past half its size, as on a full disk.
  const std::string answer = testing::with_file_size_limit(static_cast<long>(size / 2), [&] {
    const Outcome o = tool({"backup"});
    return std::to_string(o.status) + "|" + o.err;
  });
  ASSERT_NE(answer.find('|'), std::string::npos) << answer;
  expect_failure(Outcome{std::stoi(answer.substr(0, answer.find('|'))), "", answer.substr(answer.find('|') + 1)}, 1,
                 "cannot write the backup " + native_join(folder, "Hospital_data_DB 2026-12-20 093015.db"));
  EXPECT_EQ(files_in(folder), std::vector<std::string>{});
}

// The outcome of `run` (the tool) in a child whose files cannot pass
// `max_bytes`; the tool itself must keep SIGXFSZ from ending it.
Outcome limited(long max_bytes, const std::function<Outcome()>& run) {
  const std::string answer = testing::with_file_size_limit(
      max_bytes,
      [&] {
        const Outcome o = run();
        return std::to_string(o.status) + "|" + o.err;
      },
      /*signal_left_to_program=*/true);
  const std::size_t bar = answer.find('|');
  if (bar == std::string::npos) return Outcome{-1, "", answer};
  return Outcome{std::stoi(answer.substr(0, bar)), "", answer.substr(bar + 1)};
}

// A file size limit fails the write with its error, as a full disk does:
// one line, and nothing left behind.
TEST_F(RegisterTool, AFileSizeLimitFailsTheExportWithOneLine) {
  {
    SqliteRegister store(register_path);
    fill_register(store, 3000);
  }
  const std::string csv = appdata / "bookings.csv";
  const Outcome o = limited(64 * 1024, [&] { return tool({"export", "--csv", csv}); });
  expect_failure(o, 1, "cannot write " + csv + ": File too large");
  EXPECT_EQ(files_in(appdata.path()), std::vector<std::string>{"Velmora"});
}

// A restore that fails keeps nothing extra: the register stays as it was
// and no copy of it is left in the backups folder.
TEST_F(RegisterTool, ARestoreThatFailsKeepsNothingExtra) {
  {
    SqliteRegister store(register_path);
    fill_register(store, 3000);
  }
  ASSERT_EQ(tool({"backup"}).status, 0);
  const std::string copy = native_join(folder, "Hospital_data_DB 2026-12-20 093015.db");
  fs::remove(register_path);
  book({1, 2});
  const Json rows = testing::query(register_path, "SELECT * FROM bookings ORDER BY uhid");
  const std::vector<std::string> before = files_in(folder);
  ASSERT_LT(fs::file_size(register_path) * 2, fs::file_size(copy));

  const Outcome o = limited(static_cast<long>(fs::file_size(copy) / 2), [&] { return tool({"restore", copy}); });
  expect_failure(o, 1, "cannot restore: cannot write the register " + register_path);
  EXPECT_NE(o.err.find("the register is as it was"), std::string::npos) << o.err;
  EXPECT_EQ(files_in(folder), before);
  EXPECT_EQ(testing::query(register_path, "SELECT * FROM bookings ORDER BY uhid"), rows);
  EXPECT_FALSE(fs::exists(register_path + "-journal"));
}

}  // namespace
}  // namespace velmora
