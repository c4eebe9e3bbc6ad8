#pragma once
// One running copy per storage folder: a lock the operating system holds for
// the process that took it, and lets go of when that process ends in any way
// (a killed program leaves no lock behind that blocks the next start).
#include <memory>
#include <string>

namespace velmora {

class InstanceLock {
 public:
  // Takes the lock of the storage folder `storage_dir` (the file
  // "Velmora.lock" in it) without waiting. Answers nothing when another
  // process holds it. Throws Error when the lock file cannot be made.
  static std::unique_ptr<InstanceLock> try_acquire(const std::string& storage_dir);

  // Whether another process holds the lock of `storage_dir` now. Throws
  // Error when the lock file cannot be made.
  static bool held_elsewhere(const std::string& storage_dir);

  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // The lock file's path.
  static std::string lock_file(const std::string& storage_dir);

 private:
  struct Handle;
  explicit InstanceLock(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace velmora
