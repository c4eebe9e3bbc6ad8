#include "app/instance_lock.h"
#include "support/lock_holder.h"

namespace velmora::testing {

// Windows keeps the lock in an open handle that nothing else may share, which
// shuts out another handle of this process just as one of another process: the
// holder is a lock taken here, and a crash is its handle closing, as Windows
// closes every handle of a process that ends.
struct LockHolder::Holder {
  std::unique_ptr<InstanceLock> lock;
};

LockHolder::LockHolder(const std::string& storage_dir) : holder_(std::make_unique<Holder>()) {
  holder_->lock = InstanceLock::try_acquire(storage_dir);
  holds_ = holder_->lock != nullptr;
}

LockHolder::~LockHolder() { kill_now(); }

void LockHolder::kill_now() { holder_->lock.reset(); }

}  // namespace velmora::testing
