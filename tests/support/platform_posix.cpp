/*
 * Wraps mkdtemp, the process environment and popen for the test helpers, passing paths and values
 * through as bytes without conversion.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/platform.h"

namespace velmora::testing::platform {

std::string make_temp_folder(const std::string& prefix) {
  // mkdtemp replaces the six X's in place, so the same string then holds the new folder's path.
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

std::optional<std::string> get_env(const std::string& name) {
  // Copied at once, since a later set_env may invalidate the pointer.
  if (const char* v = std::getenv(name.c_str())) return std::string(v);
  return std::nullopt;
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}

CommandResult run_shell(const std::string& command) {
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + command);
  CommandResult result;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) result.out.append(buf, n);
  const int status = ::pclose(p);
  // A shell that exits with 3 gives 3; one killed by a signal, or a failed pclose, gives -1.
  result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string shell_path(const std::string& path) { return path; }

}  // namespace velmora::testing::platform
