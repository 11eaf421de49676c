#include "wandlink/fake_wii_driver.h"

namespace zm {

FakeWiiDiscovery::~FakeWiiDiscovery() {
  for (auto& d : driver_.discoveries)
    if (d == this) d = nullptr;
}

int FakeWiiDiscovery::start() {
  ++starts;
  if (driver_.startResult == 0) running = true;
  return driver_.startResult;
}

int FakeWiiDiscovery::stop() {
  ++stops;
  running = false;
  return driver_.stopResult;
}

std::unique_ptr<WiiRemoteDiscovery> FakeWiiDriver::createDiscovery() {
  const int n = static_cast<int>(discoveries.size());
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
  if (!d || !d->delegate) return state;
  auto remote = std::make_unique<FakeWiiRemote>(state);
  d->delegate->WiiRemoteDiscovered(std::move(remote));
  return state;
}

void FakeWiiDriver::ReportError(int n, int code) {
  if (FakeWiiDiscovery* d = discovery(n); d && d->delegate) d->delegate->WiiRemoteDiscoveryError(code);
}

void FakeWiiDriver::Disconnect(int n, const std::shared_ptr<FakeWiiRemoteState>& remote) {
  remote->connected = false;
  FakeWiiDiscovery* d = discovery(n);
  if (d && d->delegate && remote->self) d->delegate->wiiRemoteDisconnected(remote->self);
}

}  // namespace zm
