/*
 * Waits on one descriptor with poll, polling again after a signal interrupts it and otherwise
 * returning poll's own result.
 */
#include <poll.h>

#include <cerrno>

#include "store/pg/pg_socket.h"

namespace velmora {

int wait_socket(int socket, bool for_read, bool for_write, int ms) {
  while (true) {
    pollfd p{socket, static_cast<short>((for_read ? POLLIN : 0) | (for_write ? POLLOUT : 0)), 0};
    const int rc = poll(&p, 1, ms);
    if (rc < 0 && errno == EINTR) continue;
    return rc;
  }
}

}  // namespace velmora
