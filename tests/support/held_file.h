#pragma once
// A file held open the way another program holds it (a PDF viewer showing
// this morning's report), for as long as the object lives or until close().
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "common/native_path.h"

namespace velmora::testing {

// Whether a file held open keeps a replace from renaming over it: on
// Windows, when its holder did not allow FILE_SHARE_DELETE.
#ifdef _WIN32
inline constexpr bool kHoldersBlockReplace = true;
#else
inline constexpr bool kHoldersBlockReplace = false;
#endif

class HeldFile {
 public:
  // Opens `path` (UTF-8) for reading, letting others read and write it and,
  // with `share_delete`, also delete or rename over it.
  HeldFile(const std::string& path, bool share_delete) {
#ifdef _WIN32
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (share_delete ? FILE_SHARE_DELETE : 0);
    handle_ = CreateFileW(utf8_to_wide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    open_ = handle_ != INVALID_HANDLE_VALUE;
#else
    (void)share_delete;  // every open file allows it here
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    open_ = fd_ >= 0;
#endif
  }
  ~HeldFile() { close(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool is_open() const { return open_; }

  // The content as the holder sees it, read from the start.
  std::string read_all() {
    std::string out;
    char buf[4096];
#ifdef _WIN32
    SetFilePointer(handle_, 0, nullptr, FILE_BEGIN);
    DWORD n = 0;
    while (ReadFile(handle_, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
#else
    ::lseek(fd_, 0, SEEK_SET);
    ssize_t n = 0;
    while ((n = ::read(fd_, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
#endif
    return out;
  }

  void close() {
    if (!open_) return;
    open_ = false;
#ifdef _WIN32
    CloseHandle(handle_);
#else
    ::close(fd_);
#endif
  }

 private:
  bool open_ = false;
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

}  // namespace velmora::testing
