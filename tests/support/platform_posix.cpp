/*
 * Gives the tests their temporary folders, environment access, child programs and free ports on
 * POSIX systems. run_shell collects a command's standard output through a pipe, while run_program
 * sends both output streams to files in a folder from make_temp_folder and reads them once the
 * child has ended. Paths pass through host_path and shell_path unchanged.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/pg_server.h"
#include "support/platform.h"

namespace velmora::testing::platform {

std::string make_temp_folder(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp writes the chosen name over the six X's in place, so the template must be a writable
  // string.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

std::optional<std::string> get_env(const std::string& name) {
  if (const char* v = std::getenv(name.c_str())) return std::string(v);
  return std::nullopt;
}

std::string host_path(const std::string& path) { return path; }

}  // namespace velmora::testing::platform

namespace velmora::testing {

int free_loopback_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back. The socket is
  // closed before returning, so another program can still take the port;
  // PgServer::start_on_free_port therefore makes up to five attempts.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (s >= 0) ::close(s);
    throw std::runtime_error("no free loopback port");
  }
  ::close(s);
  return ntohs(a.sin_port);
}

}  // namespace velmora::testing

namespace velmora::testing::platform {

std::optional<std::string> no_posix_tools() { return std::nullopt; }

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args) {
  const std::string folder = make_temp_folder("velmora-program-");
  const std::string out = folder + "/out", err = folder + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // With files instead of pipes, a child that writes a lot to both streams cannot block on a full
  // pipe while this program waits for it.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The pointers borrow from program and args, and a null must end the list. No shell is involved,
  // so spaces and quotes in an argument arrive as they are.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot run " + program);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  auto read_all = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // An exit code of 3 gives 3; a child ended by a signal gives -1.
  ProgramResult result{read_all(out), read_all(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  std::filesystem::remove_all(folder);
  return result;
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}

CommandResult run_shell(const std::string& command) {
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + command);
  CommandResult result;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) result.out.append(buf, n);
  const int status = ::pclose(p);
  // pclose's own failure value, -1, is not a wait status, so it is ruled out before the macros
  // decode it.
  result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string shell_path(const std::string& path) { return path; }

}  // namespace velmora::testing::platform
