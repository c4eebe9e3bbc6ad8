#pragma once
// What the shell benchmarks need to drive the real velmora program: start it
// in a home folder of its own with the DevTools endpoint on a free port, find
// a page target, and evaluate an expression in that page. A plain HTTP and
// WebSocket client over loopback sockets: nothing to install.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.h"

extern char** environ;

namespace velmora::bench {

inline double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

inline int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

inline int connect_to(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

inline void send_all(int s, const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = send(s, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    off += static_cast<std::size_t>(n);
  }
}

inline std::string recv_some(int s) {
  char buf[65536];
  ssize_t n = recv(s, buf, sizeof buf, 0);
  if (n <= 0) throw std::runtime_error("connection closed");
  return std::string(buf, static_cast<std::size_t>(n));
}

// GET path on the DevTools endpoint; empty when nothing listens yet.
inline std::string http_get(int port, const std::string& path) {
  int s = connect_to(port);
  if (s < 0) return {};
  std::string response;
  std::string body;
  try {
    send_all(s, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // The endpoint keeps the connection open: read as much as it announces.
    for (;;) {
      response += recv_some(s);
      const auto head_end = response.find("\r\n\r\n");
      if (head_end == std::string::npos) continue;
      std::string head = response.substr(0, head_end);
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const auto at = head.find("content-length:");
      if (at == std::string::npos) break;
      const std::size_t length = std::stoul(head.substr(at + 15));
      if (response.size() >= head_end + 4 + length) {
        body = response.substr(head_end + 4, length);
        break;
      }
    }
  } catch (const std::exception&) {
  }
  close(s);
  return body;
}

// One DevTools command over a WebSocket; answers the response's JSON.
inline Json devtools_call(int port, const std::string& ws_path, const Json& command) {
  int s = connect_to(port);
  if (s < 0) throw std::runtime_error("cannot reach DevTools");
  send_all(s, "GET " + ws_path +
                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  std::string in;
  while (in.find("\r\n\r\n") == std::string::npos) in += recv_some(s);
  in.erase(0, in.find("\r\n\r\n") + 4);

  const std::string payload = command.dump();
  if (payload.size() > 0xffff) throw std::runtime_error("a DevTools command this long is not sent");
  std::string frame = "\x81";
  if (payload.size() < 126) {
    frame += static_cast<char>(0x80 | payload.size());
  } else {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>((payload.size() >> 8) & 0xff);
    frame += static_cast<char>(payload.size() & 0xff);
  }
  frame += std::string(4, '\0');  // a zero mask leaves the payload as it is
  send_all(s, frame + payload);

  const int id = command["id"].get<int>();
  for (;;) {
    while (in.size() < 2) in += recv_some(s);
    std::size_t len = static_cast<unsigned char>(in[1]) & 0x7f, head = 2;
    if (len == 126) {
      while (in.size() < 4) in += recv_some(s);
      len = (static_cast<std::size_t>(static_cast<unsigned char>(in[2])) << 8) | static_cast<unsigned char>(in[3]);
      head = 4;
    } else if (len == 127) {
      while (in.size() < 10) in += recv_some(s);
      len = 0;
      for (int i = 2; i < 10; ++i) len = (len << 8) | static_cast<unsigned char>(in[i]);
      head = 10;
    }
    while (in.size() < head + len) in += recv_some(s);
    Json message = Json::parse(in.substr(head, len), nullptr, false);
    in.erase(0, head + len);
    if (message.is_object() && message.value("id", -1) == id) {
      close(s);
      return message;
    }
  }
}

// The WebSocket path of the first page target whose address is `url`, or
// empty when there is none yet.
inline std::string page_target(int port, const std::string& url) {
  const Json list = Json::parse(http_get(port, "/json/list"), nullptr, false);
  if (list.is_array())
    for (const auto& t : list)
      if (t.value("type", "") == "page" && t.value("url", "") == url) {
        const std::string ws = t.value("webSocketDebuggerUrl", "");
        return ws.substr(ws.find('/', ws.find("//") + 2));
      }
  return {};
}

// The value of `expression` in a page (promises awaited), or the DevTools
// answer with "error" / "exceptionDetails" when there is none.
inline Json evaluate(int port, const std::string& ws_path, const std::string& expression) {
  Json command = Json::object();
  command["id"] = 1;
  command["method"] = "Runtime.evaluate";
  command["params"] = Json::object();
  command["params"]["awaitPromise"] = true;
  command["params"]["returnByValue"] = true;
  command["params"]["expression"] = expression;
  return devtools_call(port, ws_path, command);
}

// The velmora program, started with HOME and APPDATA in `home` and the
// DevTools endpoint on `port`; offscreen unless DISPLAY is set. Killed with
// its process group when this goes.
class ProgramRun {
 public:
  ProgramRun(const std::filesystem::path& home, int port) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("HOME=", 0) == 0 || v.rfind("APPDATA=", 0) == 0 || v.rfind("QTWEBENGINE_REMOTE_DEBUGGING=", 0) == 0)
        continue;
      env_text.push_back(v);
    }
    env_text.push_back("HOME=" + home.string());
    env_text.push_back("APPDATA=" + (home / "AppData").string());
    env_text.push_back("QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:" + std::to_string(port));
    if (!getenv("DISPLAY")) env_text.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (auto& v : env_text) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = VELMORA_PROGRAM;
    char* argv[] = {program.data(), nullptr};

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&files, home.c_str());
    const int failed = posix_spawn(&pid_, program.c_str(), &files, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (failed != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + program);
    }
  }
  ~ProgramRun() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace velmora::bench
