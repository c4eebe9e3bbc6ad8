/*
 * Waits up to `ms` milliseconds for one socket through WSAPoll, whose result comes back unchanged:
 * 0 means timeout.
 */
#include <winsock2.h>

#include "store/pg/pg_socket.h"

namespace velmora {

int wait_socket(int socket, bool for_read, bool for_write, int ms) {
  WSAPOLLFD p{};
  p.fd = static_cast<SOCKET>(socket);
  p.events = static_cast<SHORT>((for_read ? POLLRDNORM : 0) | (for_write ? POLLWRNORM : 0));
  return WSAPoll(&p, 1, ms);
}

}  // namespace velmora
