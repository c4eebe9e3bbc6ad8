#pragma once
// Another process holding the instance lock of a storage folder, as a
// running desk program does (lock_holder_posix.cpp, lock_holder_win.cpp).
#include <memory>
#include <string>

namespace velmora::testing {

class LockHolder {
 public:
  // Starts the holder and waits until it has tried the lock; holds() says
  // whether it got it.
  explicit LockHolder(const std::string& storage_dir);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool holds() const { return holds_; }

  // Ends the holder as a crash would and waits until the lock is free.
  void kill_now();

 private:
  struct Holder;
  std::unique_ptr<Holder> holder_;
  bool holds_ = false;
};

}  // namespace velmora::testing
