#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

#include "support/platform.h"

// The Windows build's tests run under wine on a Linux machine: the tools that
// read back what a test wrote (pdftotext, unzip, python) are that machine's
// own, started through wine, which runs a Linux program named by its Z: path.
namespace velmora::testing::platform {
namespace {

std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace

std::string make_temp_folder(const std::string& prefix) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path p = base / (prefix + std::to_string(random() % 1000000000000ULL));
    // CreateDirectoryW fails when the name exists: the folder is this caller's alone.
    if (CreateDirectoryW(p.wstring().c_str(), nullptr)) return utf8(p);
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a temporary folder in " + utf8(base));
}

std::optional<std::string> get_env(const std::string& name) {
  const std::wstring w = wide(name);
  SetLastError(0);
  const DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(w.c_str(), value.data(), n);
  value.resize(got);
  return narrow(value);
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
  const std::wstring w = wide(name);
  // The C runtime's copy (getenv) and the process's (GetEnvironmentVariableW)
  // both change. The runtime cannot hold an empty value: "" removes it there,
  // while the process environment keeps the variable, empty.
  const std::wstring v = value ? wide(*value) : std::wstring();
  _wputenv_s(w.c_str(), v.c_str());
  SetEnvironmentVariableW(w.c_str(), value ? v.c_str() : nullptr);
}

CommandResult run_shell(const std::string& command) {
  // wine hands a Linux program neither a pipe as its output nor back its end
  // or exit status (its process handle is signalled at once): the script
  // writes its output to a file and, once done, its status to another.
  const std::string folder = make_temp_folder("velmora-shell-");
  const std::filesystem::path out = std::filesystem::u8path(folder) / "out";
  const std::filesystem::path status = std::filesystem::u8path(folder) / "status";
  auto sh_word = [](const std::string& word) {
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  const std::string status_name = shell_path(utf8(status));
  const std::string script = "PATH=\"${VELMORA_HOST_PATH:-/usr/local/bin:/usr/bin:/bin}\"; { " + command + "; } >" +
                             sh_word(shell_path(utf8(out))) + "; printf %d $? >" + sh_word(status_name + ".tmp") +
                             "; mv " + sh_word(status_name + ".tmp") + " " + sh_word(status_name);
  // The script as one argument of sh -c. wine splits a Linux program's
  // command line as Windows programs do: in double quotes, with a quote and
  // the backslashes before it escaped by backslashes. VELMORA_HOST_PATH is the
  // Linux PATH the Windows stage started with (wine hands Linux programs the
  // Windows one).
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : script) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  quoted += "\"";
  std::wstring line = L"Z:\\bin\\sh -c " + wide(quoted);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process))
    throw std::runtime_error("cannot run " + command + ": error " + std::to_string(GetLastError()));
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  std::error_code ec;
  while (!std::filesystem::exists(status, ec)) Sleep(5);
  CommandResult result;
  auto read_all = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  result.out = read_all(out);
  result.status = std::atoi(read_all(status).c_str());
  std::filesystem::remove_all(std::filesystem::u8path(folder), ec);
  return result;
}

std::string shell_path(const std::string& path) {
  // wine's own call from a Windows path to the Linux one.
  using UnixName = char*(CDECL*)(LPCWSTR);
  static const auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_name) return path;
  const std::wstring full = std::filesystem::absolute(std::filesystem::path(wide(path))).wstring();
  char* name = unix_name(full.c_str());
  if (!name) return path;
  std::string result(name);
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

}  // namespace velmora::testing::platform
