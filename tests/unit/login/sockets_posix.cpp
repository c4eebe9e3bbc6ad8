/*
 * Opens IPv4 loopback listeners and handles their connections with blocking calls, except that the
 * wait for a connection is cut into short polls so that another thread can end it. The descriptor
 * from listen_loopback goes to accept_until, and the caller closes both that one and each accepted
 * one. Failing to open a listener throws; the results of later reads, sends and option calls are
 * dropped.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "sockets.h"

namespace velmora::testing {

Socket listen_loopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose, so the number is known only from getsockname after bind.
  addr.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    close(fd);
    throw std::runtime_error("cannot listen on the loopback interface");
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

Socket accept_until(Socket listen_socket, const std::atomic<bool>& stopping) {
  while (!stopping) {
    pollfd p{static_cast<int>(listen_socket), POLLIN, 0};
    // The 50 ms limit bounds how long a change of `stopping` goes unnoticed; a failed accept just
    // resumes the loop.
    if (poll(&p, 1, 50) > 0) {
      int fd = accept(static_cast<int>(listen_socket), nullptr, nullptr);
      if (fd >= 0) return fd;
    }
  }
  return -1;
}

void close_socket(Socket s) { close(static_cast<int>(s)); }

void receive_some(Socket s) {
  char buf[4096];
  (void)!recv(static_cast<int>(s), buf, sizeof buf, 0);
}

void send_text(Socket s, const std::string& data) {
  (void)!send(static_cast<int>(s), data.data(), data.size(), MSG_NOSIGNAL);
}

void reset_on_close(Socket s) {
  linger reset{1, 0};
  setsockopt(static_cast<int>(s), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

}  // namespace velmora::testing
