/*
 * Wraps the process environment, with nullopt standing for an unset variable both when read and
 * when written, unlike an empty string.
 */
#include <cstdlib>

#include "common/env.h"

namespace velmora {

std::optional<std::string> env_var(const char* name) {
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

void set_env_var(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

}  // namespace velmora
