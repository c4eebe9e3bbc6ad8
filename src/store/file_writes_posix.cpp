/*
 * Pushes a file's dirty pages to disk with sync_file_range; if the file cannot be opened, fd_
 * stays -1 and each call does nothing.
 */
#include <fcntl.h>
#include <unistd.h>

#include "store/file_writes.h"

namespace velmora {

#ifdef __linux__
Writeback::Writeback(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
Writeback::~Writeback() {
  if (fd_ >= 0) ::close(fd_);
}
void Writeback::start() {
  // Offset 0 with length 0 means the whole file. No metadata is written, so this does not replace
  // fsync.
  if (fd_ >= 0) (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE);
}
void Writeback::finish() {
  if (fd_ >= 0)
    (void)::sync_file_range(fd_, 0, 0,
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}
#else
// The other POSIX systems have no sync_file_range.
Writeback::Writeback(const std::string&) {}
Writeback::~Writeback() = default;
void Writeback::start() {}
void Writeback::finish() {}
#endif

}  // namespace velmora
