// One running copy per storage folder: the lock is held while its holder
// lives, and a holder that was killed leaves nothing behind.
#include "app/instance_lock.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "support/lock_holder.h"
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
  testing::LockHolder holder(dir.path());
  ASSERT_TRUE(holder.holds());
  EXPECT_TRUE(InstanceLock::held_elsewhere(dir.path()));
  holder.kill_now();
  EXPECT_TRUE(InstanceLock::try_acquire(dir.path()));
}

TEST(InstanceLock, AFolderThatCannotHoldTheLockFileSaysSo) {
  testing::TempDir dir;
  EXPECT_THROW(InstanceLock::try_acquire(dir / "no/such/folder"), Error);
}

}  // namespace
}  // namespace velmora
