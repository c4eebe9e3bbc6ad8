// velmora-register on a full disk, made by a file size limit (RLIMIT_FSIZE) in
// a forked child.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "register_tool_fixture.h"
#include "store/operations.h"
#include "support/database_probe.h"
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
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = size / 2;
    setrlimit(RLIMIT_FSIZE, &limit);
    const Outcome o = tool({"backup"});
    const std::string answer = std::to_string(o.status) + "|" + o.err;
    (void)!write(fds[1], answer.data(), answer.size());
    _exit(0);
  }
  close(fds[1]);
  std::string answer;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  waitpid(child, nullptr, 0);
  ASSERT_NE(answer.find('|'), std::string::npos) << answer;
  expect_failure(Outcome{std::stoi(answer.substr(0, answer.find('|'))), "", answer.substr(answer.find('|') + 1)}, 1,
                 "cannot write the backup " + native_join(folder, "Hospital_data_DB 2026-12-20 093015.db"));
  EXPECT_EQ(files_in(folder), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmora
