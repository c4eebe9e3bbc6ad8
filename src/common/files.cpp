#include "common/files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmora {
namespace fs = std::filesystem;

std::optional<std::string> read_file(const std::string& path) {
  const fs::path p(path);
  std::error_code ec;
  // A folder opens on some systems and then fails on the first read; it is
  // refused here along with everything else that holds no plain content.
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content;
  if (const auto size = fs::file_size(p, ec); !ec) content.reserve(static_cast<std::size_t>(size));
  char buffer[1 << 14];
  do {
    in.read(buffer, sizeof buffer);
    content.append(buffer, static_cast<std::size_t>(in.gcount()));
  } while (in);
  // Only the end of the file may stop the reading; istream::read turns a
  // failed read into badbit.
  if (in.bad() || !in.eof()) return std::nullopt;
  return content;
}

std::string temporary_sibling(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  fs::path p(path);
  std::string name = "." + p.filename().string() + ".tmp-" +
#ifdef _WIN32
                     std::to_string(GetCurrentProcessId())
#else
                     std::to_string(getpid())
#endif
                     + "-" + std::to_string(counter.fetch_add(1));
  return (p.parent_path() / name).string();
}

namespace {

void remove_quietly(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

#ifdef _WIN32

[[noreturn]] void throw_last_error(const std::string& what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// Flushes the file at `path` to disk.
void flush_file(const std::string& path) {
  HANDLE h = CreateFileW(fs::path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw_last_error("cannot flush " + path);
  BOOL ok = FlushFileBuffers(h);
  DWORD err = GetLastError();
  CloseHandle(h);
  if (!ok) throw std::system_error(static_cast<int>(err), std::system_category(), "cannot flush " + path);
}

// Moves `tmp` over `path`, the move itself written through to disk.
void replace_file(const std::string& tmp, const std::string& path) {
  if (!MoveFileExW(fs::path(tmp).c_str(), fs::path(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw_last_error("cannot replace " + path);
}

#else

[[noreturn]] void throw_errno(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

void fsync_path(const std::string& path, int flags, const std::string& what) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) throw_errno(errno, what);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) throw_errno(err, what);
}

void replace_file(const std::string& tmp, const std::string& path) {
  if (::rename(tmp.c_str(), path.c_str()) != 0) throw_errno(errno, "cannot replace " + path);
}

// Makes a finished rename durable. The new file is in place already, so a
// failure here is not reported.
void flush_folder_of(const std::string& path) {
  std::string dir = fs::path(path).parent_path().string();
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

#endif

}  // namespace

void commit_file(const std::string& tmp, const std::string& path) {
  try {
#ifdef _WIN32
    flush_file(tmp);
#else
    fsync_path(tmp, O_RDONLY, "cannot flush " + tmp);
#endif
    replace_file(tmp, path);
  } catch (...) {
    remove_quietly(tmp);
    throw;
  }
#ifndef _WIN32
  flush_folder_of(path);
#endif
}

void write_file_atomically(const std::string& path, std::string_view content) {
  std::string tmp = temporary_sibling(path);
#ifdef _WIN32
  std::FILE* f = _wfopen(fs::path(tmp).c_str(), L"wb");
  if (!f) throw std::system_error(errno, std::generic_category(), "cannot create a temporary file beside " + path);
  std::size_t written = std::fwrite(content.data(), 1, content.size(), f);
  int err = errno;
  bool ok = written == content.size();
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    remove_quietly(tmp);
    throw std::system_error(err, std::generic_category(), "cannot write " + path);
  }
  commit_file(tmp, path);
#else
  // The new file keeps the permissions of the one it replaces.
  mode_t mode = 0666;
  struct stat old {};
  bool had_old = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (had_old) mode = old.st_mode & 07777;

  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw_errno(errno, "cannot create a temporary file beside " + path);
  auto fail = [&](int err, const std::string& what) {
    ::close(fd);
    remove_quietly(tmp);
    throw_errno(err, what);
  };
  // open() applied the umask; give back the old mode where allowed.
  if (had_old) (void)::fchmod(fd, mode);
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, "cannot write " + path);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so that the name never points at a file whose
  // content is not on disk yet.
  if (::fsync(fd) != 0) fail(errno, "cannot write " + path);
  if (::close(fd) != 0) {
    int err = errno;
    remove_quietly(tmp);
    throw_errno(err, "cannot write " + path);
  }
  try {
    replace_file(tmp, path);
  } catch (...) {
    remove_quietly(tmp);
    throw;
  }
  flush_folder_of(path);
#endif
}

}  // namespace velmora
