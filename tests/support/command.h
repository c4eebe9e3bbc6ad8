#pragma once
// Running a shell command from a test and reading what it printed, for the
// tests that read a written file back through another program.
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/platform.h"

// Skips the test, saying why, where the tools that read its results back
// cannot run (Windows itself); elsewhere it runs, and a missing tool fails it.
#define VELMORA_NEEDS_POSIX_TOOLS()                                                     \
  do {                                                                                  \
    if (const auto why = ::velmora::testing::platform::no_posix_tools()) GTEST_SKIP() << *why; \
  } while (false)

namespace velmora::testing {

// Runs a shell command; its standard output, or throws when it fails.
inline std::string run(const std::string& command) {
  platform::CommandResult result = platform::run_shell(command);
  if (result.status != 0) throw std::runtime_error("command failed: " + command);
  return std::move(result.out);
}

// `word` as one word for the shell, in single quotes. A path of a file or of
// a file to be made in an existing folder is written as the shell names it.
inline std::string quoted(const std::string& word) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::u8path(word);
  const bool names_a_file = p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec);
  const std::string s = names_a_file ? platform::shell_path(word) : word;
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

}  // namespace velmora::testing
