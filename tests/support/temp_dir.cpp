/*
 * Gives tests folders and environment values that are undone by destructors, plus binary
 * whole-file access and path building. The system-specific work goes through the platform
 * functions, and paths travel as UTF-8 strings.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "support/platform.h"

namespace velmora::testing {
namespace fs = std::filesystem;

TempDir::TempDir() : path_(platform::make_temp_folder("velmora-test-")) {}

TempDir::~TempDir() {
  // Errors land in ec, as an exception leaving a destructor would end the test program.
  std::error_code ec;
  // Give back write permission a test may have taken away, then remove.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The iterator visits only what lies below path_, so the folder itself is handled here.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Read before the override; std::nullopt records an unset variable, which the destructor unsets
  // again.
  old_ = platform::get_env(name_);
  platform::set_env(name_, value);
}

ScopedEnv::~ScopedEnv() { platform::set_env(name_, old_); }

std::string read_file(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);  // UTF-8, also on Windows
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  // An empty file sets failbit on ss, yet str() still returns an empty string.
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << content;
}

std::string native_join(const std::string& base, const std::string& relative) {
  // Only the separators of `relative` are converted; `base` keeps its own.
  const std::u8string joined = (fs::u8path(base) / fs::u8path(relative).make_preferred()).u8string();
  return std::string(joined.begin(), joined.end());
}

std::string source_path(const std::string& relative) {
  return platform::host_path(std::string(VELMORA_SOURCE_DIR) + "/" + relative);
}

std::string build_path(const std::string& relative) {
  return platform::host_path(std::string(VELMORA_BINARY_DIR) + "/" + relative);
}

}  // namespace velmora::testing
