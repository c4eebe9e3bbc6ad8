#include <windows.h>

#include "common/native_path.h"

namespace velmora {
namespace {

// The text in the ANSI code page, when every character of it has a place
// there (no best-fit substitutes, which would name another file).
std::optional<std::string> ansi_text(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n = static_cast<int>(wide.size());
  BOOL lossy = FALSE;
  int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), n, nullptr, 0, nullptr, &lossy);
  if (size <= 0 || lossy) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), n, out.data(), size, nullptr, &lossy) != size ||
      lossy)
    return std::nullopt;
  return out;
}

}  // namespace

std::FILE* open_file(const std::string& utf8, const char* mode) {
  return _wfopen(utf8_to_wide(utf8).c_str(), utf8_to_wide(mode).c_str());
}

std::optional<std::string> narrow_library_path(const std::string& utf8) {
  const std::wstring wide = utf8_to_wide(utf8);
  if (auto ansi = ansi_text(wide)) return ansi;
  // The short name is ASCII, where the volume keeps short names at all.
  const DWORD size = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring short_name(size, L'\0');
  const DWORD n = GetShortPathNameW(wide.c_str(), short_name.data(), size);
  if (n == 0 || n >= size) return std::nullopt;
  short_name.resize(n);
  return ansi_text(short_name);
}

}  // namespace velmora
