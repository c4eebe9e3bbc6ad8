// A booking that save_booking acknowledged is in the file even when the
// program is killed right after, and the file stays sound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <set>
#include <string>

#include "support/booking_desk.h"

namespace velmora::testing {
namespace {

// The child: opens the store and saves bookings from `first` on, writing
// each PHID to `out` once save_booking has returned. Never returns.
[[noreturn]] void save_until_killed(const std::string& path, long long first, int out) {
  try {
    SqliteRegister store(path);
    FixedClock clock(day(2025, 3, 7));
    for (long long phid = first;; ++phid) {
      store.save_booking(clock, {phid, "Patient " + std::to_string(phid), "Father", 30, "F", "9000000000", "Road", 100,
                                 "New", "Dr. Mehta"});
      std::string line = std::to_string(phid) + "\n";
      if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(3);
    }
  } catch (const std::exception& e) {
    std::string line = std::string("E ") + e.what() + "\n";
    (void)!write(out, line.data(), line.size());
  }
  _exit(2);
}

// Reads lines from `in` into `acked` until `wanted` PHIDs are there or the
// other end closes. Fails the test on a child's error line.
void read_acks(int in, std::set<long long>& acked, std::size_t wanted, std::string& pending) {
  char buf[4096];
  while (acked.size() < wanted) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      std::string line = pending.substr(0, nl);
      if (line.rfind("E ", 0) == 0) {
        ADD_FAILURE() << "the child failed: " << line;
        return;
      }
      acked.insert(std::stoll(line));
    }
  }
}

TEST(OperationsDurability, AcknowledgedBookingsSurviveSigkill) {
  TempDir dir;
  const std::string path = dir / "Hospital_data_DB.db";
  std::set<long long> acked;
  // Several rounds on one file: each start after a kill finds whatever the
  // killed process left behind, a hot journal included.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      save_until_killed(path, 100000LL * (round + 1), fds[1]);
    }
    close(fds[1]);
    std::string pending;
    read_acks(fds[0], acked, acked.size() + 60, pending);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    // Acknowledgements written before the kill count too.
    read_acks(fds[0], acked, SIZE_MAX, pending);
    close(fds[0]);
    ASSERT_GE(acked.size(), static_cast<std::size_t>(60 * (round + 1)));

    SqliteRegister store(path);
    Session session(store.connection());
    {
      Statement check(session, "PRAGMA integrity_check");
      ASSERT_TRUE(check.step());
      EXPECT_EQ(check.column(0), "ok");
    }
    std::set<long long> stored;
    Statement all(session, "SELECT phid, p_name FROM bookings");
    while (all.step()) {
      long long phid = all.column(0).get<long long>();
      stored.insert(phid);
      EXPECT_EQ(all.column(1), "Patient " + std::to_string(phid));
    }
    for (long long phid : acked) EXPECT_TRUE(stored.count(phid)) << "acknowledged booking " << phid << " is lost";
    // At most the one save that was under way when the kill came is there
    // without an acknowledgement.
    EXPECT_LE(stored.size(), acked.size() + round + 1);
  }
}

}  // namespace
}  // namespace velmora::testing
