#include "common/files.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/files_platform.h"
#include "common/native_path.h"

namespace velmora {
namespace fs = std::filesystem;

FileInUseError::FileInUseError(const std::string& path)
    : std::runtime_error(path + " is open in another program; close it and try again"), path_(path) {}

std::optional<std::string> read_file(const std::string& path) {
  const fs::path p = utf8_path(path);
  std::error_code ec;
  // A folder opens on some systems and then fails on the first read; it is
  // refused here along with everything else that holds no plain content.
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content;
  if (const auto size = fs::file_size(p, ec); !ec) content.reserve(static_cast<std::size_t>(size));
  char buffer[1 << 14];
  do {
    in.read(buffer, sizeof buffer);
    content.append(buffer, static_cast<std::size_t>(in.gcount()));
  } while (in);
  // Only the end of the file may stop the reading; istream::read turns a
  // failed read into badbit.
  if (in.bad() || !in.eof()) return std::nullopt;
  return content;
}

std::string temporary_sibling(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const fs::path p = utf8_path(path);
  const std::string name = "." + path_utf8(p.filename()) + ".tmp-" + files_platform::process_id() + "-" +
                           std::to_string(counter.fetch_add(1));
  return path_utf8(p.parent_path() / utf8_path(name));
}

}  // namespace velmora
