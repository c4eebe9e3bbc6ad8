#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "common/files.h"
#include "common/files_platform.h"
#include "common/native_path.h"

namespace velmora {

namespace files_platform {
std::string process_id() { return std::to_string(GetCurrentProcessId()); }

bool process_running(unsigned long pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
}
}  // namespace files_platform

// Windows has no file size signal.
void let_writes_beyond_size_limit_fail() {}

namespace {

void remove_quietly(const std::string& path) { DeleteFileW(utf8_to_wide(path).c_str()); }

[[noreturn]] void throw_error(DWORD err, const std::string& what) {
  throw std::system_error(static_cast<int>(err), std::system_category(), what);
}

// Flushes the file at `path` to disk. There is no flush of a folder here:
// MOVEFILE_WRITE_THROUGH makes the rename itself durable.
void flush_file(const std::string& path) {
  HANDLE h = CreateFileW(utf8_to_wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw_error(GetLastError(), "cannot flush " + path);
  BOOL ok = FlushFileBuffers(h);
  DWORD err = GetLastError();
  CloseHandle(h);
  if (!ok) throw_error(err, "cannot flush " + path);
}

// Whether a failed rename may be a program that holds one of the two files
// open, and worth trying again. A folder or a read-only file at the target
// also gives "access denied", but no wait ends that.
bool maybe_held(DWORD err, const std::wstring& target) {
  if (err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION && err != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = GetFileAttributesW(target.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ||
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// Moves `tmp` over `path`, the move itself written through to disk; tries
// again while another program seems to hold a file.
void replace_file(const std::string& tmp, const std::string& path, const ReplaceRetry& retry) {
  const std::wstring from = utf8_to_wide(tmp);
  const std::wstring to = utf8_to_wide(path);
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return;
    const DWORD err = GetLastError();
    if (!maybe_held(err, to)) throw_error(err, "cannot replace " + path);
    if (attempt >= retry.attempts) throw FileInUseError(path);
    if (retry.waiting) retry.waiting(attempt);
    std::this_thread::sleep_for(retry.pause);
  }
}

}  // namespace

void commit_file(const std::string& tmp, const std::string& path, const ReplaceRetry& retry) {
  try {
    flush_file(tmp);
    replace_file(tmp, path, retry);
  } catch (...) {
    remove_quietly(tmp);
    throw;
  }
}

void write_file_atomically(const std::string& path, std::string_view content) {
  std::string tmp = temporary_sibling(path);
  std::FILE* f = _wfopen(utf8_to_wide(tmp).c_str(), L"wb");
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
}

void keep_new_files_private() {}

std::optional<unsigned> shared_folder_mode(const std::string&) { return std::nullopt; }

}  // namespace velmora
