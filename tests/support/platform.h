#pragma once
// What the test helpers do differently on POSIX systems and on Windows
// (platform_posix.cpp, platform_win.cpp; CMake builds one of them).
#include <optional>
#include <string>

namespace velmora::testing::platform {

// Makes a new, empty folder of its own under the system's temporary folder; its path in UTF-8.
std::string make_temp_folder(const std::string& prefix);

// The environment variable `name` (UTF-8), std::nullopt when it is not set.
std::optional<std::string> get_env(const std::string& name);
// Sets `name` to `value`, which may be empty, or removes it (std::nullopt).
void set_env(const std::string& name, const std::optional<std::string>& value);

// Runs `command` in this machine's POSIX shell; its standard output and exit status.
struct CommandResult {
  std::string out;
  int status = -1;  // the exit status, -1 when it did not end normally
};
CommandResult run_shell(const std::string& command);

// A path written by this program as the POSIX shell of run_shell names it.
std::string shell_path(const std::string& path);

}  // namespace velmora::testing::platform
