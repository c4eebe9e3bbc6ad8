/*
 * Forks a child that tries the lock and sends the outcome as one byte through a pipe, so the
 * constructor returns only after the attempt.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/instance_lock.h"
#include "support/lock_holder.h"

namespace velmora::testing {

// A forked child that takes the lock and waits until it is killed (SIGKILL).
struct LockHolder::Holder {
  pid_t pid = -1;
};

LockHolder::LockHolder(const std::string& storage_dir) : holder_(std::make_unique<Holder>()) {
  int ready[2];
  if (pipe(ready) != 0) return;
  holder_->pid = fork();
  if (holder_->pid == 0) {
    close(ready[0]);
    auto held = InstanceLock::try_acquire(storage_dir);
    const char c = held ? '1' : '0';
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  // With the parent's write end closed, read() returns 0 if the child dies before writing, instead
  // of blocking.
  close(ready[1]);
  char c = 0;
  holds_ = holder_->pid > 0 && read(ready[0], &c, 1) == 1 && c == '1';
  close(ready[0]);
}

LockHolder::~LockHolder() { kill_now(); }

void LockHolder::kill_now() {
  // kill() with -1 would signal every process this user may signal.
  if (holder_->pid <= 0) return;
  kill(holder_->pid, SIGKILL);
  waitpid(holder_->pid, nullptr, 0);
  holder_->pid = -1;
}

}  // namespace velmora::testing
