/*
 * Relays bytes between loopback clients and a target port on one background thread, which alone
 * handles the connected sockets. That thread sleeps in poll without a timeout, so stall, reset_all
 * and the destructor set an atomic flag and then write a byte to a pipe to wake it. Each round
 * applies pending flags, polls, accepts at most one client, reads at most once per side and closes
 * the pairs that ended.
 */
#include "support/tcp_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velmora::testing {

TcpProxy::TcpProxy(int target_port) : target_(target_port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname reads back.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      ::pipe(wake_) != 0)
    throw std::runtime_error("the test proxy cannot listen");
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { serve(); });
}

// seen_stalled_ changes only at the top of a round, so once it matches, no round in the earlier
// mode is still passing bytes.
void TcpProxy::stall(bool stalled) {
  stalled_ = stalled;
  const char c = 0;
  (void)!::write(wake_[1], &c, 1);
  while (seen_stalled_ != stalled) std::this_thread::yield();
}

void TcpProxy::reset_all() {
  reset_ = true;
  const char c = 0;
  (void)!::write(wake_[1], &c, 1);
  while (reset_) std::this_thread::yield();
}

TcpProxy::~TcpProxy() {
  stop_ = true;
  const char c = 0;
  (void)!::write(wake_[1], &c, 1);
  // The thread polls these descriptors until it ends, so they are closed after the join.
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void TcpProxy::serve() {
  std::vector<std::pair<int, int>> pairs;  // client, server
  while (!stop_) {
    if (reset_) {
      // Closed with no lingering: each side gets a reset, not an orderly end.
      const linger abort{1, 0};
      for (const auto& [c, s] : pairs) {
        for (const int fd : {c, s}) {
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
          ::close(fd);
        }
      }
      pairs.clear();
      // Cleared after the closes, because this releases reset_all.
      reset_ = false;
    }
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    // While stalled every byte read is dropped, as a network that loses
    // packets would: nothing sent meanwhile arrives later either.
    const bool dropping = stalled_;
    seen_stalled_ = dropping;
    for (const auto& [c, s] : pairs) {
      fds.push_back({c, POLLIN, 0});
      fds.push_back({s, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      // Woken to look at the stall again before reading anything more.
      char c;
      (void)!::read(wake_[0], &c, 1);
      continue;
    }
    // A pair accepted below has no entry in fds yet; this count keeps the loop within it.
    const std::size_t polled = pairs.size();
    if (fds[1].revents & POLLIN) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client >= 0) {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(target_));
        if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
          pairs.emplace_back(client, server);
        } else {
          ::close(client);
          if (server >= 0) ::close(server);
        }
      }
    }
    std::vector<std::size_t> ended;
    for (std::size_t i = 0; i < polled; ++i) {
      for (int side = 0; side < 2; ++side) {
        // Two fixed entries come first, so pair 1's server is at 2 + 2 + 1 = 5.
        const pollfd& p = fds[2 + 2 * i + side];
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[65536];
        // Read once so that size and pause agree: at 1000 bytes per second, at most 50 bytes and
        // then 50 ms. Below 20 the size stays 1, since a zero-length read would look like an ended
        // connection.
        const int rate = rate_;
        // A throttled link passes a twentieth of a second's worth at a time.
        const std::size_t most = rate > 0 ? std::min<std::size_t>(sizeof buf, std::max(1, rate / 20)) : sizeof buf;
        const ssize_t n = ::read(p.fd, buf, most);
        const int to = side == 0 ? pairs[i].second : pairs[i].first;
        bool ok = n > 0;
        if (ok && dropping) continue;
        // Matches the 1 or 2 set by cut_next; the exchange puts back 0, so one request breaks one
        // connection.
        int expected = side + 1;
        if (ok && cut_.compare_exchange_strong(expected, 0)) ok = false;
        for (ssize_t done = 0; ok && done < n;) {
          const ssize_t w = ::write(to, buf + done, static_cast<std::size_t>(n - done));
          ok = w > 0;
          done += ok ? w : 0;
        }
        if (!ok) {
          ended.push_back(i);
          break;
        }
        if (rate > 0) std::this_thread::sleep_for(std::chrono::microseconds(1000000LL * n / rate));
      }
    }
    // Erasing from the back keeps the smaller indices valid: of 0 and 2, pair 2 goes first.
    for (auto it = ended.rbegin(); it != ended.rend(); ++it) {
      ::close(pairs[*it].first);
      ::close(pairs[*it].second);
      pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(*it));
    }
  }
  for (const auto& [c, s] : pairs) {
    ::close(c);
    ::close(s);
  }
}

}  // namespace velmora::testing
