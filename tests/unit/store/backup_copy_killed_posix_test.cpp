// Backups in a forked child that meets a full disk (a file size limit,
// RLIMIT_FSIZE) or is killed half-way (SIGKILL): no file is left under a
// backup's name and the store is as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "backup_copy_fixture.h"
#include "store/backup.h"
#include "store/sqlite/session.h"
#include "store/sqlite/sqlite_register.h"
#include "support/database_probe.h"
#include "support/registers.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::native_join;
using testing::files_in;
using testing::query;
using testing::write_file;

// A full disk, made by a file size limit in a child process: writes of the
// copy past the limit fail. Lifting the limit afterwards shows that the
// failure left the store working.
TEST_F(StoreBackup, AFullDiskLeavesNoPartialCopyAndTheNextBookingSaves) {
  make_register(3000);
  write_file(config_path, "{}\n");
  const auto size = fs::file_size(register_path);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    std::string answer;
    try {
      signal(SIGXFSZ, SIG_IGN);
      SqliteRegister store(register_path);
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      const rlim_t unlimited = limit.rlim_cur;
      limit.rlim_cur = size / 2;
      setrlimit(RLIMIT_FSIZE, &limit);
      try {
        back_up_store(store, config_path, folder, now, small_steps());
        answer = "no failure";
      } catch (const BackupError& e) {
        answer = e.what();
      }
      limit.rlim_cur = unlimited;
      setrlimit(RLIMIT_FSIZE, &limit);
      book(store, 90000);
    } catch (const std::exception& e) {
      answer = std::string("the child failed: ") + e.what();
    }
    (void)!write(fds[1], answer.data(), answer.size());
    _exit(0);
  }
  close(fds[1]);
  std::string answer;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  waitpid(child, nullptr, 0);

  EXPECT_EQ(answer.rfind("cannot write the backup " + db_copy + ": ", 0), 0u) << answer;
  EXPECT_EQ(files_in(folder), std::vector<std::string>{});
  EXPECT_EQ(query(register_path, "SELECT COUNT(*) FROM bookings"), Json::parse("[[3001]]"));
  EXPECT_EQ(query(register_path, "PRAGMA integrity_check"), Json::parse(R"([["ok"]])"));
}

// Killed half-way through a copy: no file has a backup's name, the register
// is sound, and the temporary file left behind goes once it is stale.
TEST_F(StoreBackup, AKilledBackupLeavesNoCopyUnderItsName) {
  make_register(3000);
  write_file(config_path, "{}\n");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    SqliteRegister store(register_path);
    CopySettings settings = small_steps();
    int steps = 0;
    settings.between_steps = [&] {
      if (++steps == 20) {
        (void)!write(fds[1], "k", 1);
        pause();  // until killed
      }
      return true;
    };
    try {
      back_up_store(store, config_path, folder, now, settings);
    } catch (...) {
    }
    _exit(1);
  }
  close(fds[1]);
  char c = 0;
  ASSERT_EQ(read(fds[0], &c, 1), 1);
  close(fds[0]);
  const std::vector<std::string> during = files_in(folder);
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].rfind(".Hospital_data_DB 2026-12-20 093015.db.tmp-", 0), 0u) << during[0];
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  EXPECT_EQ(files_in(folder), during);
  const RegisterCheck check = check_register(register_path);
  EXPECT_EQ(check.problem, RegisterCheck::Problem::kNone) << check.message;
  EXPECT_EQ(check.bookings, 3000);

  // The killed backup's temporary file goes at once, its writer being gone;
  // one whose writer runs (process 1) stays until nothing has written to it
  // for an hour.
  const std::string fresh = native_join(folder, ".Hospital_data_DB 2026-12-21 093015.db.tmp-1-0");
  write_file(fresh, "being written");
  remove_stale_temporaries(folder);
  EXPECT_EQ(files_in(folder), std::vector<std::string>{fs::path(fresh).filename().string()});
  fs::last_write_time(fresh, fs::file_time_type::clock::now() - std::chrono::hours(2));
  remove_stale_temporaries(folder);
  EXPECT_EQ(files_in(folder), std::vector<std::string>{});

  SqliteRegister store(register_path);
  EXPECT_EQ(back_up_store(store, config_path, folder, now).bookings, 3000);
}

}  // namespace
}  // namespace velmora
