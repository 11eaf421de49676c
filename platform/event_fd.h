// Signalling through an eventfd: a thread blocked in poll or epoll on it is woken by a write and
// empties it with a read. Both retry an interrupted call; a full or empty counter is left as is.
#pragma once

namespace zm {

// Adds 1 to the eventfd's counter (nothing when fd is negative).
void SignalEventFd(int fd) noexcept;
// Reads the counter back to 0 (the descriptor is non-blocking; nothing when fd is negative).
void DrainEventFd(int fd) noexcept;

}  // namespace zm
