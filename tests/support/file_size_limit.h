#pragma once
// A disk that fills up: runs a function in a forked child whose files cannot
// grow beyond a limit (RLIMIT_FSIZE), as on a full disk, and gives back the
// text the function answered.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace velmora::testing {

// What `run` answered in a child process whose writes fail with "File too
// large" once a file would pass `max_bytes`; "(the child died)" when it
// did not finish. The child ignores SIGXFSZ unless `signal_left_to_program`,
// when whatever `run` starts must see to it.
inline std::string with_file_size_limit(long max_bytes, const std::function<std::string()>& run,
                                        bool signal_left_to_program = false) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "(no pipe)";
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    // Ignored, the write fails with EFBIG instead of ending the process.
    signal(SIGXFSZ, signal_left_to_program ? SIG_DFL : SIG_IGN);
    rlimit limit{static_cast<rlim_t>(max_bytes), static_cast<rlim_t>(max_bytes)};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string answer;
    try {
      answer = run();
    } catch (...) {
      answer = "(run threw)";
    }
    (void)!write(pipe_fds[1], answer.data(), answer.size());
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? answer : "(the child died)";
}

}  // namespace velmora::testing
