/*
 * Runs a callback in a forked child without root rights and carries its text back through a pipe.
 * An exception becomes text too, while a failed privilege drop sends a marker that the parent
 * turns into std::nullopt.
 */
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/unprivileged.h"

namespace velmora::testing {

std::optional<std::string> run_unprivileged(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    // The user id goes last: once root is given up, the groups could no longer be changed.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      out = "\x01no-privilege-drop";
    } else {
      try {
        out = body();
      } catch (const std::exception& e) {
        out = std::string("exception: ") + e.what();
      }
    }
    std::size_t done = 0;
    while (done < out.size()) {
      ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Skips the exit handlers and static destructors inherited from the test process.
    _exit(0);
  }
  // While the parent held this end open, its read loop would never see end of file.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  // Waited for after draining the pipe, since a child with more output than the pipe holds would
  // block in write().
  waitpid(pid, &status, 0);
  if (out == "\x01no-privilege-drop") return std::nullopt;
  if (!WIFEXITED(status)) return "child did not finish";
  return out;
}

void open_for_search(const std::string& path) { chmod(path.c_str(), 0755); }

}  // namespace velmora::testing
