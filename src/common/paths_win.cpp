#include <windows.h>

#include <filesystem>

#include "common/env.h"
#include "common/native_path.h"
#include "common/paths.h"

namespace velmora {
namespace fs = std::filesystem;

std::string executable_dir() {
  // Grown until the whole name fits: a long install folder is not cut off.
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return path_utf8(fs::current_path());
    if (n < buf.size()) {
      buf.resize(n);
      return path_utf8(fs::path(buf).parent_path());
    }
    buf.resize(buf.size() * 2);
  }
}

std::string home_dir() {
  if (std::optional<std::string> profile = env_var("USERPROFILE")) return *profile;
  return path_utf8(fs::current_path());
}

}  // namespace velmora
