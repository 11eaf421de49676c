#include "platform/display_news.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "platform/event_fd.h"

namespace zm {

namespace {

// News waiting for the GUI (starts raised: the first refresh always runs).
std::atomic<bool> gNews{true};
// The refresh is parked: the raise that finds it so unparks it and writes to the eventfd.
std::atomic<bool> gParked{false};
std::atomic<int> gFd{-1};

}  // namespace

void RaiseDisplayNews() noexcept {
  // Already waiting: whoever raised it has made sure the refresh runs to take it.
  if (gNews.load(std::memory_order_relaxed)) return;
  // The store and the load below pair with ParkDisplayRefresh's (all sequentially consistent):
  // either this raise sees the refresh parked, or the refresh sees the news before it parks.
  gNews.store(true, std::memory_order_seq_cst);
  if (gParked.load(std::memory_order_seq_cst) && gParked.exchange(false, std::memory_order_seq_cst))
    SignalEventFd(gFd.load(std::memory_order_acquire));
}

int OpenDisplayNews() noexcept {
  int fd = gFd.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  gFd.store(fd, std::memory_order_release);
  return fd;
}

void CloseDisplayNews() noexcept {
  const int fd = gFd.exchange(-1, std::memory_order_acq_rel);
  if (fd >= 0) ::close(fd);
  gParked.store(false, std::memory_order_seq_cst);
  gNews.store(true, std::memory_order_seq_cst);
}

bool TakeDisplayNews() noexcept { return gNews.exchange(false, std::memory_order_seq_cst); }

bool ParkDisplayRefresh() noexcept {
  if (gFd.load(std::memory_order_acquire) < 0) return false;
  gParked.store(true, std::memory_order_seq_cst);
  if (!gNews.load(std::memory_order_seq_cst)) return true;
  // News came while parking: the refresh goes on, unless a raise already unparked it and wrote
  // to the eventfd (its notifier then restarts the refresh).
  return !gParked.exchange(false, std::memory_order_seq_cst);
}

void DrainDisplayNews() noexcept {
  DrainEventFd(gFd.load(std::memory_order_acquire));
  gParked.store(false, std::memory_order_seq_cst);
}

bool DisplayRefreshParked() noexcept { return gParked.load(std::memory_order_seq_cst); }

}  // namespace zm
