#include "common/files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace velmora {
namespace fs = std::filesystem;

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

#ifndef _WIN32
static void sync_path(const std::string& path, int flags, const char* what) {
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) throw std::system_error(err, std::generic_category(), std::string(what) + " " + path);
}
#endif

void commit_file(const std::string& tmp, const std::string& path) {
  try {
#ifndef _WIN32
    sync_path(tmp, O_RDONLY, "cannot flush");
#endif
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) throw std::system_error(ec, "cannot replace " + path);
  } catch (...) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    throw;
  }
#ifndef _WIN32
  // Make the rename itself durable; a failure here leaves the new file in place.
  std::string dir = fs::path(path).parent_path().string();
  try {
    sync_path(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY, "cannot flush folder");
  } catch (const std::system_error&) {
  }
#endif
}

void write_file_atomically(const std::string& path, std::string_view content) {
  std::string tmp = temporary_sibling(path);
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) throw std::system_error(errno, std::generic_category(), "cannot create " + tmp);
  std::size_t written = std::fwrite(content.data(), 1, content.size(), f);
  int werr = errno;
  bool ok = written == content.size();
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    werr = errno;
  }
  if (!ok) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    throw std::system_error(werr, std::generic_category(), "cannot write " + tmp);
  }
  commit_file(tmp, path);
}

}  // namespace velmora
