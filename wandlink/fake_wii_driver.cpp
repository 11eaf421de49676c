/*
 * Implements the scripted test driver. An eventfd stands for news, deliverEvents drains it and
 * hands the remotes left in `waiting` to the discoveries that are running, and the other scripted
 * calls fire delegate callbacks directly. Discoveries are indexed by their creation order in the
 * driver's `discoveries` vector. A destroyed discovery leaves a null entry, so the other indices
 * never shift. Each FakeWiiRemoteState is shared between the test and the remote object it
 * describes.
 */
#include "wandlink/fake_wii_driver.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace zm {

// The eventfd is non-blocking, so the read in deliverEvents returns at once when nothing was
// announced. If creation fails, eventFd_ is -1.
FakeWiiDriver::FakeWiiDriver() : eventFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

FakeWiiDriver::~FakeWiiDriver() {
  if (eventFd_ >= 0) close(eventFd_);
}

void FakeWiiDriver::Announce() {
  const uint64_t one = 1;
  // Each write adds 1 to the eventfd counter. The write is retried only when a signal interrupts
  // it.
  while (write(eventFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool FakeWiiDriver::deliverEvents() {
  ++deliveries;
  uint64_t count = 0;
  ssize_t got;
  // One read returns the count accumulated since the last read and resets it to zero. With nothing
  // pending the read fails with EAGAIN, so `news` is false.
  while ((got = read(eventFd_, &count, sizeof count)) < 0 && errno == EINTR) {
  }
  // News is reported only while the descriptor is watched, even when the counter was set.
  const bool news = watched && got == static_cast<ssize_t>(sizeof count) && count > 0;
  for (size_t n = 0; n < waiting.size() && n < discoveries.size(); ++n) {
    FakeWiiDiscovery* d = discoveries[n];
    // A remote stays in `waiting` until its discovery runs and has a delegate, and is then handed
    // over at a later delivery.
    if (!waiting[n] || d == nullptr || !d->running || d->delegate == nullptr) continue;
    // The slot is cleared before the callback, so each remote left for a search is handed over at
    // most once.
    const std::shared_ptr<FakeWiiRemoteState> state = std::move(waiting[n]);
    waiting[n] = nullptr;
    d->delegate->WiiRemoteDiscovered(std::make_unique<FakeWiiRemote>(state));
  }
  return news;
}

std::shared_ptr<FakeWiiRemoteState> FakeWiiDriver::LeaveForSearch(int n, bool withNunchuk) {
  auto state = std::make_shared<FakeWiiRemoteState>();
  state->expansionAttached = withNunchuk;
  // For a negative index the state is returned, but no remote is left for a search.
  if (n < 0) return state;
  // Leaving a remote at index 2 on an empty list grows it to size 3, with slots 0 and 1 holding
  // null.
  if (static_cast<size_t>(n) >= waiting.size()) waiting.resize(static_cast<size_t>(n) + 1);
  waiting[static_cast<size_t>(n)] = state;
  return state;
}

FakeWiiDiscovery::~FakeWiiDiscovery() {
  // The entry is set to null rather than erased, so the indices of the other discoveries stay
  // valid.
  for (auto& d : driver_.discoveries)
    if (d == this) d = nullptr;
}

int FakeWiiDiscovery::start() {
  ++starts;
  // The search runs only when startResult is 0, but the result is returned either way.
  if (driver_.startResult == 0) running = true;
  return driver_.startResult;
}

int FakeWiiDiscovery::stop() {
  ++stops;
  // Stopping always clears `running`, whatever stopResult says.
  running = false;
  return driver_.stopResult;
}

std::unique_ptr<WiiRemoteDiscovery> FakeWiiDriver::createDiscovery() {
  const int n = static_cast<int>(discoveries.size());
  // The failed slot still takes its index as null. With failDiscoveryCreation 1, the second
  // creation returns null and the third gets index 2.
  if (n == failDiscoveryCreation) {
    discoveries.push_back(nullptr);
    return nullptr;
  }
  auto d = std::make_unique<FakeWiiDiscovery>(*this);
  discoveries.push_back(d.get());
  return d;
}

std::shared_ptr<FakeWiiRemoteState> FakeWiiDriver::Discover(int n, bool withNunchuk) {
  auto state = std::make_shared<FakeWiiRemoteState>();
  state->expansionAttached = withNunchuk;
  FakeWiiDiscovery* d = discovery(n);
  // Without a discovery or a delegate, no remote object is made, so `self` stays null.
  if (!d || !d->delegate) return state;
  auto remote = std::make_unique<FakeWiiRemote>(state);
  d->delegate->WiiRemoteDiscovered(std::move(remote));
  return state;
}

void FakeWiiDriver::ReportError(int n, int code) {
  if (FakeWiiDiscovery* d = discovery(n); d && d->delegate) d->delegate->WiiRemoteDiscoveryError(code);
}

void FakeWiiDriver::Disconnect(int n, const std::shared_ptr<FakeWiiRemoteState>& remote) {
  // `connected` is cleared even without a delegate. The callback fires only while the remote
  // object exists.
  remote->connected = false;
  FakeWiiDiscovery* d = discovery(n);
  if (d && d->delegate && remote->self) d->delegate->wiiRemoteDisconnected(remote->self);
}

}  // namespace zm
