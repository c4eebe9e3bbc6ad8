#pragma once
// Files of the program's own: whole reads, and writes that replace a file
// safely. Paths are UTF-8 text.
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora {

// The whole content of the file at `path`, byte for byte; nothing when the
// path is not a regular file (a folder, say), cannot be opened, or a read
// fails part way.
std::optional<std::string> read_file(const std::string& path);

// A new, unused path in the same folder as `path`, for writing a file that is
// then moved into place with commit_file.
std::string temporary_sibling(const std::string& path);

// The final file's name that a name made by temporary_sibling stands for
// (".NAME.tmp-<process>-<n>" gives "NAME"); nothing for any other name.
std::optional<std::string> temporary_for(std::string_view file_name);

// Whether the file `path`, named by temporary_sibling, is left over from a
// write that will never finish: the process that wrote it no longer runs,
// or nothing has written to it for `age`. A file that another running
// program writes to is never stale.
bool is_stale_temporary(const std::string& path, std::chrono::seconds age);

// A write beyond the process's file size limit fails with its error
// (EFBIG), handled like a full disk, instead of ending the program with
// SIGXFSZ. Nothing to do where there is no such signal.
void let_writes_beyond_size_limit_fail();

// The file at path() could not be replaced because another program keeps it
// open: on Windows a file opened without FILE_SHARE_DELETE (a PDF viewer
// showing it, say) cannot be renamed over. The old file is whole; the new
// content is not kept, so the caller must report the failure.
class FileInUseError : public std::runtime_error {
 public:
  explicit FileInUseError(const std::string& path);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// How long a replace keeps trying while another program holds the file: an
// indexer or a virus scanner opens a new file for a moment, which is normal
// on Windows. Elsewhere an open file never stands in the way.
struct ReplaceRetry {
  int attempts = 20;
  std::chrono::milliseconds pause{100};
  // Called before each pause with the number of the attempt that failed.
  std::function<void(int attempt)> waiting;
};

// Flushes the finished file at `tmp` to disk and renames it over `path`, so
// that `path` holds either its old content or the new one, never a part.
// Removes `tmp` and throws on failure: FileInUseError when the file stayed
// held by another program through every attempt of `retry`,
// std::system_error otherwise.
void commit_file(const std::string& tmp, const std::string& path, const ReplaceRetry& retry = {});

// Writes `content` to `path` through a temporary sibling and commit_file.
// Throws as commit_file does, or std::system_error naming the step that
// failed; the old file is then untouched.
void write_file_atomically(const std::string& path, std::string_view content);

// From now on, files and folders this process creates are its user's alone:
// they hold patient data (POSIX: the umask 077, so 0600 files and 0700
// folders; on Windows the per-user profile already limits them).
void keep_new_files_private();

// The permission bits of the folder at `path` (0755, say) when they grant
// its group or other accounts any access; nothing when they do not, on
// Windows, or when the folder cannot be looked at.
std::optional<unsigned> shared_folder_mode(const std::string& path);

}  // namespace velmora
