#pragma once
// A child process of a test with its standard input and output on pipes:
// lines to it, and its lines as they come, read on a thread of their own.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

class ChildProcess {
 public:
  // Starts `program` with `args`; `on_line` sees each line it writes (on the
  // reader thread, under the lock that wait_until takes).
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               std::function<void(const std::string&)> on_line)
      : on_line_(std::move(on_line)) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("no pipes");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    reader_ = std::thread([this] {
      std::string pending;
      char buf[4096];
      ssize_t n;
      while ((n = ::read(from_, buf, sizeof buf)) > 0) {
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
          {
            std::lock_guard<std::mutex> hold(lock_);
            on_line_(pending.substr(0, nl));
          }
          changed_.notify_all();
          pending.erase(0, nl + 1);
        }
      }
      std::lock_guard<std::mutex> hold(lock_);
      ended_ = true;
      changed_.notify_all();
    });
  }

  ~ChildProcess() {
    if (to_ >= 0) ::close(to_);
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
    reader_.join();
    ::close(from_);
  }

  void send(const std::string& line) {
    const std::string l = line + "\n";
    if (::write(to_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) throw std::runtime_error("child gone");
  }

  // Waits until `condition` (checked under the lock) holds or the child
  // ended; false when it never held. `limit` only keeps a broken child from
  // hanging the test.
  bool wait_until(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(180)) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit, [&] { return condition() || ended_; }) && condition();
  }

 private:
  std::function<void(const std::string&)> on_line_;
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool ended_ = false;
};

}  // namespace velmora::testing
