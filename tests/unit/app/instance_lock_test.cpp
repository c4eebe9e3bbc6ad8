// One running copy per storage folder: the lock is held while its holder
// lives, and a holder that was killed leaves nothing behind.
#include "app/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/errors.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

TEST(InstanceLock, OneHolderPerStorageFolder) {
  testing::TempDir a, b;
  auto first = InstanceLock::try_acquire(a.path());
  ASSERT_TRUE(first);
  EXPECT_FALSE(InstanceLock::try_acquire(a.path()));
  EXPECT_TRUE(InstanceLock::held_elsewhere(a.path()));
  // Another folder is another lock.
  EXPECT_TRUE(InstanceLock::try_acquire(b.path()));
  first.reset();
  EXPECT_FALSE(InstanceLock::held_elsewhere(a.path()));
  EXPECT_TRUE(InstanceLock::try_acquire(a.path()));
}

TEST(InstanceLock, AKilledHolderLeavesNoLockBehind) {
  testing::TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto held = InstanceLock::try_acquire(dir.path());
    char c = held ? '1' : '0';
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  ASSERT_EQ(c, '1');
  EXPECT_TRUE(InstanceLock::held_elsewhere(dir.path()));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(InstanceLock::try_acquire(dir.path()));
}

TEST(InstanceLock, AFolderThatCannotHoldTheLockFileSaysSo) {
  testing::TempDir dir;
  EXPECT_THROW(InstanceLock::try_acquire(dir / "no/such/folder"), Error);
}

}  // namespace
}  // namespace velmora
