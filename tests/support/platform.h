#pragma once
// What the test helpers do differently on POSIX systems and on Windows
// (platform_posix.cpp, platform_win.cpp; CMake builds one of them).
#include <optional>
#include <string>
#include <vector>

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

// Why this machine has no POSIX shell with the Linux tools and fonts that
// some tests read their results back with (pdftotext, pdffonts, python3 with
// openpyxl, zbarimg, node, openssl, the Noto fonts): std::nullopt on a POSIX
// system and under wine on one (where a missing tool fails its test); on
// Windows itself, the sentence a test skips with (VELMORA_NEEDS_POSIX_TOOLS).
std::optional<std::string> no_posix_tools();

// Runs the program `program` (a path) with `args` as its arguments, each
// handed over whole (on Windows quoted into the UTF-16 command line as the
// C runtime and CommandLineToArgvW split it); what it wrote to its standard
// output and error (`out`, `err`, read as text: on Windows, where a program's
// text streams end lines with CR LF, with LF alone) and its exit status.
struct ProgramResult {
  std::string out, err;
  int status = -1;  // the exit status, -1 when it did not end normally
};
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args);

// The build machine's path `path` (the source tree, the build, a system
// font) as this program reaches it. On POSIX systems the path itself. On
// Windows under wine it is reached through a drive: the Windows stage's wine
// prefix has no drive for the whole Linux file system (so that a Linux path
// in the program fails there as it would on Windows) but one for each folder
// the tests use, listed in VELMORA_TEST_DRIVES ("R:=/src;B:=/bin;..."); the
// path is translated on the drive of its longest listed folder. Without
// VELMORA_TEST_DRIVES (wine's usual Z: drive for /), it is unchanged.
std::string host_path(const std::string& path);

// A path written by this program as the POSIX shell of run_shell names it.
std::string shell_path(const std::string& path);

}  // namespace velmora::testing::platform
