#pragma once
// The few socket calls of the sign-in tests' servers, on POSIX sockets
// (sockets_posix.cpp) or Winsock (sockets_win.cpp).
#include <atomic>
#include <cstdint>
#include <string>

namespace velmora::testing {

// A socket descriptor (an int on POSIX systems, a SOCKET on Windows); -1 for none.
using Socket = std::intptr_t;

// A listening loopback socket on a free port, which `port` receives.
Socket listen_loopback(int& port);
// Waits for a connection, giving up (-1) when `stopping` turns true.
Socket accept_until(Socket listen_socket, const std::atomic<bool>& stopping);
void close_socket(Socket s);
// Reads what has arrived, up to 4 KB, and forgets it.
void receive_some(Socket s);
// Sends `data`, without a signal when the peer has gone.
void send_text(Socket s, const std::string& data);
// Makes closing `s` reset the connection (SO_LINGER with no time).
void reset_on_close(Socket s);

}  // namespace velmora::testing
