#pragma once
// Test helpers: a temporary folder removed at the end, environment overrides
// restored at the end, and whole-file reads and writes.
#include <optional>
#include <string>

namespace velmora::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or, with std::nullopt, unsets) an environment variable for the
// lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

// `relative` (its parts split by '/') under `base`, joined as this system
// joins paths: the name the program gives a file it makes under `base`.
std::string native_join(const std::string& base, const std::string& relative);

// A file of the source tree, by path relative to its root.
std::string source_path(const std::string& relative);
// A file of the build, by path relative to its top folder.
std::string build_path(const std::string& relative);

}  // namespace velmora::testing
