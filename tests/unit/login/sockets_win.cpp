/*
 * Gives the tests' listeners and connections over Winsock, converting between the signed Socket of
 * the interface and the unsigned native handle around each call. Winsock is started by
 * listen_loopback, so a listener has to be opened before the other functions are of use, unless
 * something else in the program has started it. The caller closes the listener and each accepted
 * socket.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "sockets.h"

namespace velmora::testing {
namespace {

// Winsock is started once, before the first socket (cpp-httplib starts it
// for its own servers too; the calls are counted).
void start_winsock() {
  // The static local runs WSAStartup once even when threads race here, and keeps the outcome:
  // after a failed start each later call throws too.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("WSAStartup failed");
}

SOCKET native(Socket s) { return static_cast<SOCKET>(s); }

}  // namespace

Socket listen_loopback(int& port) {
  start_winsock();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 16) != 0) {
    closesocket(s);
    throw std::runtime_error("cannot listen on the loopback interface");
  }
  int len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return static_cast<Socket>(s);
}

Socket accept_until(Socket listen_socket, const std::atomic<bool>& stopping) {
  while (!stopping) {
    // Waking at least every 50 ms lets the loop test `stopping` again while no client connects.
    WSAPOLLFD p{native(listen_socket), POLLRDNORM, 0};
    if (WSAPoll(&p, 1, 50) > 0) {
      SOCKET s = accept(native(listen_socket), nullptr, nullptr);
      if (s != INVALID_SOCKET) return static_cast<Socket>(s);
    }
  }
  return -1;
}

void close_socket(Socket s) { closesocket(native(s)); }

void receive_some(Socket s) {
  char buf[4096];
  (void)!recv(native(s), buf, sizeof buf, 0);
}

// Windows raises no signal for a peer that has gone.
void send_text(Socket s, const std::string& data) {
  (void)!send(native(s), data.data(), static_cast<int>(data.size()), 0);
}

void reset_on_close(Socket s) {
  // On, with zero seconds: closesocket then drops unsent data instead of delivering it first.
  linger reset{1, 0};
  setsockopt(native(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof reset);
}

}  // namespace velmora::testing
