#pragma once
// A loopback TCP proxy for the tests of a link that goes silent: it forwards
// both ways between its clients and a target port until told to stall; then
// it keeps every connection open but passes nothing on, as a network that
// drops packets without a reset would (neither side hears a thing).
#include <atomic>
#include <mutex>
#include <thread>

namespace velmora::testing {

class TcpProxy {
 public:
  explicit TcpProxy(int target_port);
  ~TcpProxy();
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  int port() const { return port_; }
  // Stops (true) or resumes (false) forwarding; a connection made while
  // stalled is accepted and then hears nothing either.
  void stall(bool stalled) { stalled_ = stalled; }

 private:
  void serve();

  int target_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stalled_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace velmora::testing
