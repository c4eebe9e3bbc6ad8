#pragma once
// The process environment, as UTF-8 text.
#include <optional>
#include <string>

namespace velmora {

// The value of the environment variable `name`: nothing when it is not
// defined, the empty text when it is defined and empty. On Windows it is read
// with the wide API, which keeps characters outside the ANSI code page and,
// unlike the C runtime, tells an empty variable from an absent one.
std::optional<std::string> env_var(const char* name);

// Defines the variable `name` (empty values included) or, given nothing,
// removes it.
void set_env_var(const char* name, const std::optional<std::string>& value);

}  // namespace velmora
