// A scripted Wii Remote driver for tests: Bluetooth presence, discovery results and remote
// behaviour are set by the test, and the test fires the driver's callbacks itself or leaves a
// remote for the slot's search to find, as a remote that connects does. Its event descriptor
// (an eventfd) is what a device coming or going writes to: Announce().
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "wandlink/wii_driver.h"

namespace zm {

class FakeWiiDriver;

// What a fake remote is and what was done to it. Owned by the test (shared with the remote object
// the slot holds, so it outlives it).
struct FakeWiiRemoteState {
  bool connected = true;
  bool expansionAttached = false;
  double battery = 1.0;
  bool forceFeedbackAccepted = true;
  int ledResult = 0;  // what setting the lights answers (a negative errno: not allowed)
  // What the slot did to the remote.
  bool expansionEnabled = false;
  bool motionEnabled = false;
  bool irEnabled = false;
  bool forceFeedback = false;
  bool leds[4] = {false, false, false, false};
  int closeCalls = 0;
  bool destroyed = false;
  WiiRemote* self = nullptr;  // the remote object while it exists
  std::atomic<WiiRemoteDelegate*> delegate{nullptr};
};

class FakeWiiRemote final : public WiiRemote {
 public:
  explicit FakeWiiRemote(std::shared_ptr<FakeWiiRemoteState> s) : s_(std::move(s)) {
    s_->self = this;
  }
  ~FakeWiiRemote() override {
    s_->destroyed = true;
    s_->self = nullptr;
  }
  bool isConnected() override { return s_->connected; }
  void closeConnection() override {
    ++s_->closeCalls;
    s_->connected = false;
  }
  bool isExpansionPortAttached() override { return s_->expansionAttached; }
  void setExpansionPortEnabled(bool e) override { s_->expansionEnabled = e; }
  void setDelegate(WiiRemoteDelegate* d) override { s_->delegate = d; }
  void setMotionSensorEnabled(bool e) override { s_->motionEnabled = e; }
  void setIRSensorEnabled(bool e) override { s_->irEnabled = e; }
  double batteryLevel() override { return s_->battery; }
  bool setForceFeedbackEnabled(bool e) override {
    if (!s_->forceFeedbackAccepted) return false;
    s_->forceFeedback = e;
    return true;
  }
  int setLEDEnabled(bool a, bool b, bool c, bool d) override {
    if (s_->ledResult != 0) return s_->ledResult;
    s_->leds[0] = a;
    s_->leds[1] = b;
    s_->leds[2] = c;
    s_->leds[3] = d;
    return 0;
  }

 private:
  std::shared_ptr<FakeWiiRemoteState> s_;
};

class FakeWiiDiscovery final : public WiiRemoteDiscovery {
 public:
  explicit FakeWiiDiscovery(FakeWiiDriver& d) : driver_(d) {}
  ~FakeWiiDiscovery() override;
  void setDelegate(WiiRemoteDelegate* d) override { delegate = d; }
  int start() override;
  int stop() override;

  WiiRemoteDelegate* delegate = nullptr;
  bool running = false;
  int starts = 0;
  int stops = 0;

 private:
  FakeWiiDriver& driver_;
};

class FakeWiiDriver final : public WiiDriver {
 public:
  FakeWiiDriver();
  ~FakeWiiDriver() override;
  bool isBluetoothAvailable() override {
    ++adapterQueries;
    return available;
  }
  bool isBluetoothPoweredOn() override { return poweredOn; }
  std::unique_ptr<WiiRemoteDiscovery> createDiscovery() override;
  // Counts the call, takes what Announce() wrote and hands the remotes left for a search to the
  // searches that run.
  bool deliverEvents() override;
  int eventFd() override { return watched ? eventFd_ : -1; }

  // The discovery of the n-th slot created (slots are created in order 0..3), or null.
  FakeWiiDiscovery* discovery(int n) const {
    return n >= 0 && n < static_cast<int>(discoveries.size()) ? discoveries[n] : nullptr;
  }
  // Hands a new remote to the n-th discovery's delegate; returns its state.
  std::shared_ptr<FakeWiiRemoteState> Discover(int n, bool withNunchuk = false);
  // A remote that the n-th discovery finds at the first delivery while it runs (as a remote that
  // connects, or is connected already, is found by a search); returns its state.
  std::shared_ptr<FakeWiiRemoteState> LeaveForSearch(int n, bool withNunchuk = false);
  // Something came or went: the event descriptor becomes readable. Any thread.
  void Announce();
  void ReportError(int n, int code);
  // The remote reports that it went away.
  void Disconnect(int n, const std::shared_ptr<FakeWiiRemoteState>& remote);

  bool available = true;
  bool poweredOn = true;
  int startResult = 0;
  int stopResult = 0;
  int failDiscoveryCreation = -1;  // the index of the discovery whose creation fails
  bool watched = true;  // false: no event descriptor (the caller must ask on a timer)
  int deliveries = 0;
  int adapterQueries = 0;  // calls of isBluetoothAvailable
  std::vector<FakeWiiDiscovery*> discoveries;  // alive ones; destroyed ones become null
  // Remotes left for the searches, by discovery index (null: none).
  std::vector<std::shared_ptr<FakeWiiRemoteState>> waiting;

 private:
  int eventFd_ = -1;
};

}  // namespace zm
