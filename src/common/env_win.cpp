#include <windows.h>

#include "common/env.h"
#include "common/native_path.h"

namespace velmora {

std::optional<std::string> env_var(const char* name) {
  const std::wstring wide_name = utf8_to_wide(name);
  std::wstring value(64, L'\0');
  for (;;) {
    // A result of 0 is both "absent" and "empty"; only the last error tells
    // them apart.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // Too small: n is the size needed, its terminating NUL included.
    if (n >= value.size()) {
      value.resize(n);
      continue;
    }
    value.resize(n);
    return wide_to_utf8(value);
  }
}

void set_env_var(const char* name, const std::optional<std::string>& value) {
  const std::wstring wide_name = utf8_to_wide(name);
  if (value)
    SetEnvironmentVariableW(wide_name.c_str(), utf8_to_wide(*value).c_str());
  else
    SetEnvironmentVariableW(wide_name.c_str(), nullptr);
}

}  // namespace velmora
