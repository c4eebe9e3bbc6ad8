#include "common/paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace velmora {
namespace fs = std::filesystem;

std::string executable_dir() {
#ifdef _WIN32
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return fs::path(std::wstring(buf, n)).parent_path().string();
#else
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path().string();
  return exe.parent_path().string();
#endif
}

std::string home_dir() {
#ifdef _WIN32
  if (const char* p = std::getenv("USERPROFILE")) return p;
#else
  if (const char* p = std::getenv("HOME"); p && *p) return p;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
#endif
  return fs::current_path().string();
}

std::string documents_dir() { return (fs::path(home_dir()) / "Documents" / "Velmora").string(); }

}  // namespace velmora
