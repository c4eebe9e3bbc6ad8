// Sign-in through the system's own TLS with an extra CA file: on Windows
// Schannel, which takes a CA file in place of the ROOT store unless both are
// handed over together. The service runs on the Linux side of wine.
#include <gtest/gtest.h>

#include <string>

#include "app/login.h"
#include "app/login_roots.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <thread>

#include "common/files.h"
#include "common/native_path.h"
#endif

namespace velmora {
namespace {

TEST(SystemRoots, AreGivenAsPemCertificates) {
  const std::string pem = system_root_certificates();
  std::size_t begins = 0, ends = 0;
  for (std::size_t at = pem.find("-----BEGIN CERTIFICATE-----\n"); at != std::string::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----\n", at + 1))
    ++begins;
  for (std::size_t at = pem.find("-----END CERTIFICATE-----"); at != std::string::npos;
       at = pem.find("-----END CERTIFICATE-----", at + 1))
    ++ends;
  EXPECT_GT(begins, 0u) << "the system trusts no CA at all";
  EXPECT_EQ(begins, ends);
}

#ifdef _WIN32

// Starts a Linux program from under wine. It runs on its own: wine gives
// no handle to wait for it or end it.
bool start_linux_program(std::wstring command) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return true;
}

// The Linux name of a Windows path, under wine; nothing elsewhere.
std::optional<std::string> unix_name(const std::string& path) {
  using Convert = char*(CDECL*)(LPCWSTR);
  auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!convert) return std::nullopt;
  char* name = convert(utf8_to_wide(path).c_str());
  if (!name) return std::nullopt;
  std::string out = name;
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

std::wstring quoted(const std::string& s) { return L"\"" + utf8_to_wide(s) + L"\""; }

TEST(SystemTls, SignsInToAHostNameWithTheStoreAndAnExtraCa) {
  testing::TempDir dir;
  const std::optional<std::string> unix_dir = unix_name(dir.path());
  if (!unix_dir) GTEST_SKIP() << "needs the Linux side of wine for its service";

  ASSERT_TRUE(start_linux_program(L"/usr/bin/python3 " + quoted(testing::source_path("tests/unit/app/tls_service.py")) +
                                  L" " + quoted(*unix_dir + "/ca") + L" " + quoted(*unix_dir + "/port")));
  struct Stop {
    std::string file;
    ~Stop() { testing::write_file(file, ""); }
  } stop{dir / "port.stop"};
  // Waits for the service to listen (it writes its port then); the bound is
  // far above any start-up time.
  std::optional<std::string> port;
  for (int i = 0; i < 600 && !port; ++i) {
    port = read_file(dir / "port");
    if (!port) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(port) << "the service did not start";
  const std::string origin = "https://localhost:" + *port;

  const LoginOutcome signed_in = login(LoginSettings{origin, dir / "ca/ca.pem", 10}, "DEMO");
  EXPECT_EQ(signed_in.kind, LoginOutcome::Kind::answered);
  EXPECT_EQ(signed_in.answer, origin + "/desk?hospital=DEMO");
  EXPECT_EQ(login(LoginSettings{origin, dir / "ca/ca.pem", 10}, "OTHER").answer, "no");
  // Without a CA file Schannel checks the certificate itself, which wine's
  // Schannel does not do: nothing to see here about the store alone.
}

#endif

}  // namespace
}  // namespace velmora
