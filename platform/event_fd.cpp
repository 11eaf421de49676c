/*
 * Writes or reads the eventfd's 8-byte counter and retries only on EINTR; any other failure, such
 * as EAGAIN, is left unreported.
 */
#include "platform/event_fd.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace zm {

void SignalEventFd(int fd) noexcept {
  if (fd < 0) return;
  const uint64_t one = 1;
  ssize_t n;
  do {
    n = ::write(fd, &one, sizeof one);
  } while (n < 0 && errno == EINTR);
}

void DrainEventFd(int fd) noexcept {
  if (fd < 0) return;
  uint64_t count = 0;
  ssize_t n;
  do {
    n = ::read(fd, &count, sizeof count);
  } while (n < 0 && errno == EINTR);
}

}  // namespace zm
