#pragma once
// A folder of a fuzz target's own under the system's temporary folder,
// emptied between inputs and removed at the end.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace velmora::fuzzing {

class Folder {
 public:
  explicit Folder(const std::string& name) {
    path_ = (std::filesystem::temp_directory_path() / ("velmora-fuzz-" + name + "-" + std::to_string(getpid())))
                .string();
    std::filesystem::create_directories(path_);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& path() const { return path_; }

  // Removes everything in the folder, leaving the folder itself.
  void empty() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) std::filesystem::remove_all(entry, ec);
  }

 private:
  std::string path_;
};

}  // namespace velmora::fuzzing
