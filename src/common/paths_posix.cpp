/*
 * Asks the system for the program's and the user's folders, falling back to the current folder
 * when the lookups fail.
 */
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "common/env.h"
#include "common/native_path.h"
#include "common/paths.h"

namespace velmora {
namespace fs = std::filesystem;

std::string executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return path_utf8(fs::current_path());
  return path_utf8(exe.parent_path());
}

std::string home_dir() {
  // An empty HOME counts as unset; otherwise documents_dir() would build a relative path.
  if (std::optional<std::string> home = env_var("HOME"); home && !home->empty()) return *home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return path_utf8(fs::current_path());
}

}  // namespace velmora
