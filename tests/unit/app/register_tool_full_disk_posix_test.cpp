// velmora-register on a full disk, made by a file size limit (RLIMIT_FSIZE) in
// a forked child.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "register_tool_fixture.h"
#include "store/operations.h"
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
    BookingStore store(register_path);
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

}  // namespace
}  // namespace velmora
