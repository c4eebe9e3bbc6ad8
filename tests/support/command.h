#pragma once
// Running a shell command from a test and reading what it printed, for the
// tests that read a written file back through another program.
#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace velmora::testing {

// Runs a shell command; its standard output, or throws when it fails.
inline std::string run(const std::string& command) {
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("command failed: " + command);
  return out;
}

// `s` as one word for the shell, in single quotes.
inline std::string quoted(const std::string& s) {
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
