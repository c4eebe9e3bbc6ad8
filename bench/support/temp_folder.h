#pragma once
// A benchmark's own new folder under the system's temporary folder, removed
// with everything in it at the end, on every system.
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace velmora::bench {

class TempFolder {
 public:
  TempFolder() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::filesystem::path p = base / ("velmora-bench-" + std::to_string(random() % 1000000000000ULL));
      // create_directory answers false for a name that exists: the folder is this one's alone.
      std::error_code ec;
      if (std::filesystem::create_directory(p, ec)) {
        const std::u8string utf8 = p.u8string();  // paths are UTF-8 text in the program
        path_.assign(utf8.begin(), utf8.end());
        return;
      }
    }
    throw std::runtime_error("cannot make a folder in the temporary folder");
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::u8path(path_), ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace velmora::bench
