#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/instance_lock.h"
#include "common/errors.h"

namespace velmora {

// An open descriptor of the lock file with flock's exclusive lock on it; the
// lock goes when the descriptor closes, also when the process dies.
struct InstanceLock::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) close(fd);
  }
};

std::string InstanceLock::lock_file(const std::string& storage_dir) {
  return (std::filesystem::path(storage_dir) / "Velmora.lock").string();
}

InstanceLock::InstanceLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
InstanceLock::~InstanceLock() = default;

std::unique_ptr<InstanceLock> InstanceLock::try_acquire(const std::string& storage_dir) {
  const std::string path = lock_file(storage_dir);
  auto handle = std::make_unique<Handle>();
  handle->fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (handle->fd < 0) throw Error("cannot open the lock file " + path + ": " + std::strerror(errno));
  while (flock(handle->fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return nullptr;
    throw Error("cannot lock " + path + ": " + std::strerror(errno));
  }
  return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(handle)));
}

bool InstanceLock::held_elsewhere(const std::string& storage_dir) { return try_acquire(storage_dir) == nullptr; }

}  // namespace velmora
