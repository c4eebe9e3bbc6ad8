#pragma once
// Another process holding the instance lock of a storage folder, as a
// running desk program does: a forked child that takes the lock and waits
// until it is killed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "app/instance_lock.h"

namespace velmora::testing {

class LockHolder {
 public:
  // Starts the child and waits until it has tried the lock; holds() says
  // whether it got it.
  explicit LockHolder(const std::string& storage_dir) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      auto held = InstanceLock::try_acquire(storage_dir);
      const char c = held ? '1' : '0';
      (void)!write(ready[1], &c, 1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char c = 0;
    holds_ = pid_ > 0 && read(ready[0], &c, 1) == 1 && c == '1';
    close(ready[0]);
  }
  ~LockHolder() { kill_now(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool holds() const { return holds_; }

  // Ends the child as a crash would (SIGKILL) and waits for it.
  void kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool holds_ = false;
};

}  // namespace velmora::testing
