#pragma once
// A loopback TCP proxy for the tests of a link that goes silent: it forwards
// both ways between its clients and a target port until told to stall; then
// it keeps every connection open but drops whatever either side sends, as a
// network that loses packets without a reset would (neither side hears a
// thing).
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
  // Stops (true) or resumes (false) forwarding, from the moment it returns;
  // a connection made while stalled is accepted and then hears nothing
  // either.
  void stall(bool stalled);
  // The next bytes one side sends on a connection open now are not passed
  // on: that connection is closed instead (a link that breaks just before a
  // statement reaches the server, or just after it ran there).
  enum class Side { kClient, kServer };
  void cut_next(Side from) { cut_ = from == Side::kClient ? 1 : 2; }
  // Resets every connection open now, on both sides, before it returns (a
  // link that breaks while a statement runs on the server).
  void reset_all();
  // Passes at most `bytes_per_second` each way on each connection (0: no
  // limit): a slow link that still works.
  void throttle(int bytes_per_second) { rate_ = bytes_per_second; }

 private:
  void serve();

  int target_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stalled_{false};
  std::atomic<bool> seen_stalled_{false};  // what the forwarding thread goes by
  std::atomic<bool> stop_{false};
  std::atomic<int> cut_{0};
  std::atomic<bool> reset_{false};
  std::atomic<int> rate_{0};  // 0 none, 1 the client's next bytes, 2 the server's
  std::thread thread_;
};

}  // namespace velmora::testing
