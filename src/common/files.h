#pragma once
#include <optional>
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

// Flushes the finished file at `tmp` to disk and renames it over `path`, so
// that `path` holds either its old content or the new one, never a part.
// Removes `tmp` and throws std::system_error on failure.
void commit_file(const std::string& tmp, const std::string& path);

// Writes `content` to `path` through a temporary sibling and commit_file.
// Throws std::system_error naming the step that failed; the old file is then
// untouched.
void write_file_atomically(const std::string& path, std::string_view content);

}  // namespace velmora
