#include <winsock2.h>
// After winsock2.h.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

#include "support/pg_server.h"
#include "support/platform.h"

// The Windows build's tests run under wine on a Linux machine: the tools that
// read back what a test wrote (pdftotext, unzip, python) are that machine's
// own, started through wine, which runs a Linux program named by a Windows
// path of its file (host_path).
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

// `word` as one argument of a command line, as the C runtime and
// CommandLineToArgvW split one: in double quotes, with a quote and the
// backslashes before it escaped by backslashes.
std::string command_line_word(const std::string& word) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
  // command line as Windows programs do. VELMORA_HOST_PATH is the Linux PATH
  // the Windows stage started with (wine hands Linux programs the Windows one).
  std::wstring line = wide(host_path("/bin/sh")) + L" -c " + wide(command_line_word(script));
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
  result.out = read_all(out);
  result.status = std::atoi(read_all(status).c_str());
  std::filesystem::remove_all(std::filesystem::u8path(folder), ec);
  return result;
}

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args) {
  const std::string folder = make_temp_folder("velmora-program-");
  const std::filesystem::path out = std::filesystem::u8path(folder) / "out";
  const std::filesystem::path err = std::filesystem::u8path(folder) / "err";
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  auto create = [&](const std::filesystem::path& p) {
    return CreateFileW(p.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE out_file = create(out), err_file = create(err);
  HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  std::wstring line = wide(command_line_word(program));
  for (const std::string& a : args) line += L" " + wide(command_line_word(a));
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = nothing;
  start.hStdOutput = out_file;
  start.hStdError = err_file;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                                      &process);
  const DWORD error = GetLastError();
  CloseHandle(out_file);
  CloseHandle(err_file);
  CloseHandle(nothing);
  if (!started) throw std::runtime_error("cannot run " + program + ": error " + std::to_string(error));
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  auto text = [](std::string s) {
    std::string lf;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) lf += s[i];
    return lf;
  };
  ProgramResult result{text(read_all(out)), text(read_all(err)), static_cast<int>(code)};
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::u8path(folder), ec);
  return result;
}

}  // namespace velmora::testing::platform

namespace velmora::testing {

int free_loopback_port() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  const SOCKET s = started ? ::socket(AF_INET, SOCK_STREAM, 0) : INVALID_SOCKET;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  int len = sizeof a;
  if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (s != INVALID_SOCKET) ::closesocket(s);
    throw std::runtime_error("no free loopback port");
  }
  ::closesocket(s);
  return ntohs(a.sin_port);
}

}  // namespace velmora::testing

namespace velmora::testing::platform {

std::optional<std::string> no_posix_tools() {
  // wine has this call; Windows does not.
  if (GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")) return std::nullopt;
  return std::string("reads its result back with the Linux tools and fonts of the test machine (through its "
                     "POSIX shell), which Windows has not; scripts/test-windows runs it under wine");
}

std::string host_path(const std::string& path) {
  static const std::vector<std::pair<std::string, std::string>> drives = [] {
    std::vector<std::pair<std::string, std::string>> out;  // {folder, drive}
    const std::string list = get_env("VELMORA_TEST_DRIVES").value_or("");
    std::size_t at = 0;
    while (at < list.size()) {
      std::size_t end = list.find(';', at);
      if (end == std::string::npos) end = list.size();
      const std::string item = list.substr(at, end - at);
      const std::size_t eq = item.find('=');
      if (eq != std::string::npos) out.emplace_back(item.substr(eq + 1), item.substr(0, eq));
      at = end + 1;
    }
    return out;
  }();
  if (path.empty() || path[0] != '/') return path;
  const std::pair<std::string, std::string>* best = nullptr;
  for (const auto& drive : drives) {
    const std::string& folder = drive.first;
    const bool inside = path.compare(0, folder.size(), folder) == 0 &&
                        (path.size() == folder.size() || path[folder.size()] == '/' || folder == "/");
    if (inside && (!best || folder.size() > best->first.size())) best = &drive;
  }
  if (!best) return path;
  std::string rest = path.substr(best->first == "/" ? 0 : best->first.size());
  for (char& c : rest)
    if (c == '/') c = '\\';
  if (rest.empty()) rest = "\\";
  return best->second + rest;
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
