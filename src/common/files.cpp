/*
 * Reads whole files and handles the names of the temporary files that writes go through.
 * temporary_sibling builds such a name from the process id and a counter, temporary_for takes it
 * apart again, and is_stale_temporary uses both parts of that format to decide whether a leftover
 * may go. The three must change together, or leftovers are no longer recognised.
 */
#include "common/files.h"

#include <atomic>
#include <exception>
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
  // The size only saves reallocations; the loop below reads to the real end, even if the file
  // grows or shrinks meanwhile.
  if (const auto size = fs::file_size(p, ec); !ec) content.reserve(static_cast<std::size_t>(size));
  char buffer[1 << 14];
  do {
    in.read(buffer, sizeof buffer);
    // The last, short read sets failbit as well as eofbit, so its bytes are appended before the
    // stream is tested. An empty file gives an empty string, not nullopt.
    content.append(buffer, static_cast<std::size_t>(in.gcount()));
  } while (in);
  // Only the end of the file may stop the reading; istream::read turns a
  // failed read into badbit.
  if (in.bad() || !in.eof()) return std::nullopt;
  return content;
}

std::string temporary_sibling(const std::string& path) {
  // Atomic, so that threads writing the same path at once get different names; the process id
  // keeps other running processes apart.
  static std::atomic<unsigned> counter{0};
  const fs::path p = utf8_path(path);
  const std::string name = "." + path_utf8(p.filename()) + ".tmp-" + files_platform::process_id() + "-" +
                           std::to_string(counter.fetch_add(1));
  return path_utf8(p.parent_path() / utf8_path(name));
}

std::optional<std::string> temporary_for(std::string_view name) {
  const std::size_t mark = name.rfind(".tmp-");
  // The last mark counts, since NAME may itself contain ".tmp-"; mark < 2 would leave NAME empty.
  // ".a.tmp-12-0" has its mark at 2 and gives "a".
  if (name.size() < 2 || name[0] != '.' || mark == std::string_view::npos || mark < 2) return std::nullopt;
  const std::string_view rest = name.substr(mark + 5);
  const std::size_t dash = rest.find('-');
  auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (dash == std::string_view::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)))
    return std::nullopt;
  return std::string(name.substr(1, mark - 1));
}

bool is_stale_temporary(const std::string& path, std::chrono::seconds age) {
  const fs::path p = utf8_path(path);
  const std::string name = path_utf8(p.filename());
  if (!temporary_for(name)) return false;
  const std::string rest = name.substr(name.rfind(".tmp-") + 5);
  unsigned long pid = 0;
  try {
    pid = std::stoul(rest.substr(0, rest.find('-')));
  } catch (const std::exception&) {
    // All digits, but too large for unsigned long: no process can be checked, so the file is kept.
    return false;
  }
  // A running id may belong to a newer process, so age decides from here on; an unreadable time
  // counts as not stale.
  if (!files_platform::process_running(pid)) return true;
  std::error_code ec;
  const auto written = fs::last_write_time(p, ec);
  return !ec && written < fs::file_time_type::clock::now() - age;
}

}  // namespace velmora
