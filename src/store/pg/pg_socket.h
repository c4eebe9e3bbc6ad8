#pragma once
// Waiting on the shared register's connection socket: poll on POSIX,
// WSAPoll on Windows (pg_socket_posix.cpp, pg_socket_win.cpp).

namespace velmora {

// Waits until `socket` can be read (`for_read`) or written (`for_write`) or
// `ms` milliseconds pass: >0 ready, 0 timed out, <0 failed.
int wait_socket(int socket, bool for_read, bool for_write, int ms);

}  // namespace velmora
