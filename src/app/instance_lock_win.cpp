#include <windows.h>

#include <filesystem>

#include "app/instance_lock.h"
#include "common/errors.h"
#include "common/native_path.h"

namespace velmora {

// The lock file opened with no sharing: no other process can open it until
// this handle closes, which Windows does when the process ends in any way.
struct InstanceLock::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

std::string InstanceLock::lock_file(const std::string& storage_dir) {
  return path_utf8(utf8_path(storage_dir) / "Velmora.lock");
}

InstanceLock::InstanceLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
InstanceLock::~InstanceLock() = default;

std::unique_ptr<InstanceLock> InstanceLock::try_acquire(const std::string& storage_dir) {
  const std::wstring path = utf8_to_wide(lock_file(storage_dir));
  auto handle = std::make_unique<Handle>();
  handle->file =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle->file == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_SHARING_VIOLATION) return nullptr;
    throw Error("cannot open the lock file " + lock_file(storage_dir) + ": error " + std::to_string(GetLastError()));
  }
  return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(handle)));
}

bool InstanceLock::held_elsewhere(const std::string& storage_dir) { return try_acquire(storage_dir) == nullptr; }

}  // namespace velmora
