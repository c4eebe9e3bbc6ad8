#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "common/files.h"
#include "common/files_platform.h"

namespace velmora {
namespace fs = std::filesystem;

namespace files_platform {
std::string process_id() { return std::to_string(::getpid()); }

bool process_running(unsigned long pid) {
  if (pid == 0 || pid > static_cast<unsigned long>(INT32_MAX)) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
}  // namespace files_platform

void let_writes_beyond_size_limit_fail() { ::signal(SIGXFSZ, SIG_IGN); }

namespace {

void remove_quietly(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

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

// A rename replaces the name only: a program that holds the old file open
// keeps reading the old content, so nothing here waits for it.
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

}  // namespace

void commit_file(const std::string& tmp, const std::string& path, const ReplaceRetry&) {
  try {
    fsync_path(tmp, O_RDONLY, "cannot flush " + tmp);
    replace_file(tmp, path);
  } catch (...) {
    remove_quietly(tmp);
    throw;
  }
  flush_folder_of(path);
}

void write_file_atomically(const std::string& path, std::string_view content) {
  std::string tmp = temporary_sibling(path);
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
}

void keep_new_files_private() { ::umask(077); }

std::optional<unsigned> shared_folder_mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  const unsigned mode = st.st_mode & 07777;
  if ((mode & 077) == 0) return std::nullopt;
  return mode;
}

}  // namespace velmora
