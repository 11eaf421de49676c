/*
 * Keeps the state behind the C interface: a receiver owns four slots, each built around a
 * discovery from the driver, and becomes the delegate of whatever remote that discovery hands
 * over. Structural callbacks (found, error, disconnected) run on the GUI thread and swap the
 * remote and the element name list. Value callbacks may run on a driver thread and only store into
 * an atomic array indexed by value slot. Readers turn an element number into a value slot through
 * gWiiControlIDs, which the receiver fills when it is created, so it must exist before any value
 * is read.
 */
#include "wandlink/wandlink_core.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace zm {

const char* const kWiiElementNames[kWiiElementCount] = {
    "Button #A",          "Button #B",          "Button #1",          "Button #2",
    "Button #-",          "Button #Home",       "Button #+",          "Button #Up",
    "Button #Down",       "Button #Left",       "Button #Right",      "Acceleration #X",
    "Acceleration #Y",    "Acceleration #Z",    "IR Point #X-Axis ",  "IR Point #Y-Axis",
    "Nunc Button #Z",     "Nunc Button C",      "Nunc Accel #X",      "Nunc Accel #Y",
    "Nunc Accel #Z",      "Nunc Joystick X-Axis", "Nunc Joystick Y-Axis",
};

int gWiiControlIDs[kWiiElementCount];
int gWiiControlTypes[kWiiElementCount];
std::atomic<uint8_t> gWarned{0};
std::atomic<WandLinkReceiver*> gWiiRec{nullptr};

namespace {

// The value slot and type of each element, in element order.
constexpr int kControlIDs[kWiiElementCount] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 13,
                                               14, 15, 16, 17, 11, 12, 18, 19, 20, 21, 22};
// Read index by index with kControlIDs above: element 11 "Acceleration #X" reads value slot 13,
// where remote acceleration is stored, and element 16 "Nunc Button #Z" reads slot 11, the Nunchuk
// Z button number; type 1 is a button, 2 a continuous value.
constexpr int kControlTypes[kWiiElementCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2,
                                                 2, 2, 2, 2, 1, 1, 2, 2, 2, 2, 2};

// A connection-error alert is on screen (the handler is modal and the driver may report another
// error while it shows).
bool alerting = false;

// Serialises the sink and standard error, since value callbacks on a driver thread can log while
// the GUI thread does.
std::mutex gLogMutex;
std::function<void(std::string_view)> gLogSink;

// Maps a raw byte onto 0..1 without ever reaching 1: 0 gives 0, 128 gives 0.5, 255 gives about
// 0.996.
float ByteValue(uint8_t b) { return static_cast<float>(b) / 256.0f; }

}  // namespace

void SetWandLinkLogSink(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(gLogMutex);
  gLogSink = std::move(sink);
}

void WandLinkLog(std::string_view text) {
  std::lock_guard lock(gLogMutex);
  if (gLogSink) {
    gLogSink(text);
    return;
  }
  // The precision argument is needed because a string_view need not be NUL-terminated.
  std::fprintf(stderr, "WandLink: %.*s\n", static_cast<int>(text.size()), text.data());
}

// ---- WandLink ------------------------------------------------------------------------------

WandLink::WandLink(int slot, WiiDriver& driver) : driver_(driver) {
  // Zeroed first so that a read before any callback gives 0 rather than an indeterminate value.
  for (auto& v : _ElementValues) v.store(0.0f, std::memory_order_relaxed);
  _discovery = driver_.createDiscovery();
  // Returning here leaves ok() false and the receiver drops this slot; the remaining fields keep
  // their default initialisers.
  if (!_discovery) {
    WandLinkLog("Error init WandLinkReceiver!!!!!");
    return;
  }
  _discovery->setDelegate(this);
  _nunchukAttached = false;
  _wiiDiscoveryStarted = false;
  _batteryChecked = false;
  _wiiID = slot;
  // Set by every slot's creation, so a quiet search that fails right after start-up shows no alert
  // until a successful start clears it.
  gWarned = 1;
  setupElementInfo();
}

WandLink::~WandLink() {
  // The remote goes first: its driver thread stops before this delegate disappears.
  if (_wii) _wii->setDelegate(nullptr);
  _wii.reset();
  if (_discovery) _discovery->setDelegate(nullptr);
  _discovery.reset();
}

// Rebuilds both lists from the name table: 16 remote names, then the 7 Nunchuk names kept aside;
// the reserve covers the later append up to 23.
void WandLink::setupElementInfo() {
  _WiiRemoteElements.clear();
  _WiiRemoteElements.reserve(kWiiElementCount);
  for (int i = 0; i < kWiiRemoteElements; ++i) _WiiRemoteElements.emplace_back(kWiiElementNames[i]);
  _NunchukElements.clear();
  for (int i = kWiiRemoteElements; i < kWiiElementCount; ++i)
    _NunchukElements.emplace_back(kWiiElementNames[i]);
}

// Trimming back to 16 before inserting keeps a repeated call from listing the Nunchuk names twice.
void WandLink::appendNunchukElements() {
  if (_NunchukElements.empty()) {
    WandLinkLog("nunchuckAttached 1 error: Nunchuckelements = nil");
    return;
  }
  _WiiRemoteElements.resize(kWiiRemoteElements);
  _WiiRemoteElements.insert(_WiiRemoteElements.end(), _NunchukElements.begin(),
                            _NunchukElements.end());
}

void WandLink::removeNunchukElements() {
  if (_WiiRemoteElements.size() > static_cast<size_t>(kWiiRemoteElements))
    _WiiRemoteElements.resize(kWiiRemoteElements);
}

// A start succeeds only with an adapter present and up and start() returning 0. A failed start
// with alerts shows its own alert and then the unavailable alert; without alerts, the unavailable
// alert shows only while gWarned is 0, then sets it. The discovery is stopped only on that alert
// path.
bool WandLink::startDiscovery(char alerts) {
  if (driver_.isBluetoothAvailable() && driver_.isBluetoothPoweredOn()) {
    if (_discovery->start() == 0) {
      gWarned = 0;
      _wiiDiscoveryStarted = true;
      if (alerts)
        WandLinkAlert(kWandLinkAlertInformational, "Wii inquiry is started or already running!", "");
      return true;
    }
    if (alerts) WandLinkAlert(kWandLinkAlertWarning, "Error: Could not start inquiry!", "");
  }
  if (alerts || gWarned == 0) {
    gWarned = 1;
    WandLinkAlert(kWandLinkAlertWarning, "Bluetooth not available for Wii Remote", "");
    _discovery->stop();
  }
  _wiiDiscoveryStarted = false;
  return false;
}

// The flag drops even when the driver's stop fails.
bool WandLink::stopDiscovery() {
  _wiiDiscoveryStarted = false;
  return _discovery->stop() == 0;
}

// The result is read after closing, so true means the close did not take.
bool WandLink::closeWiiConnection() {
  if (!_wii) return true;
  if (_wii->isConnected()) _wii->closeConnection();
  return _wii->isConnected();
}

// Returns a copy, so the caller's list stays unchanged by later Nunchuk changes; an emptied list
// is rebuilt once, with the Nunchuk names when one is attached.
std::optional<std::vector<std::string>> WandLink::WiiRemoteElements() {
  if (!wiiConnected()) return std::nullopt;
  if (_WiiRemoteElements.empty()) {
    WandLinkLog("ERROR: WiiRemoteElements = NULL");
    setupElementInfo();
    if (_nunchukAttached) appendNunchukElements();
    if (_WiiRemoteElements.empty()) {
      WandLinkLog("Error setting up WiiELementList");
      return std::nullopt;
    }
  }
  return _WiiRemoteElements;
}

float WandLink::getValueOfWiiElement(int valueSlot) const {
  if (valueSlot < 0 || valueSlot >= kWiiValueSlots) return -1.0f;
  return _ElementValues[valueSlot].load(std::memory_order_relaxed);
}

void WandLink::checkWiiBatteryLevel() {
  if (_batteryChecked || !_wii) return;
  const double level = _wii->batteryLevel();
  if (level == 0.0) return;  // not known yet: the next poll tries again
  _batteryChecked = true;
  if (level < kWiiBatteryLow) {
    const std::string text =
        "The battery of the Wii Remote No " + std::to_string(_wiiID + 1) + " might be empty soon.";
    WandLinkAlert(kWandLinkAlertWarning, "Warning: Battery level low!", text.c_str());
  }
}

bool WandLink::setForceFeedbackEnabled(bool enabled) {
  if (!_wii) return false;
  return _wii->setForceFeedbackEnabled(enabled);
}

// A negative result such as -EACCES is turned positive before strerror.
void WandLink::setLEDEnabled(bool led1, bool led2, bool led3, bool led4) {
  if (!_wii) return;
  const int r = _wii->setLEDEnabled(led1, led2, led3, led4);
  // Told once: every later write fails the same way until the rule is installed.
  if (r != 0 && !_ledFailureTold) {
    _ledFailureTold = true;
    const std::string text = std::string("The Wii Remote's lights cannot be set (") +
                             std::strerror(r < 0 ? -r : r) +
                             "); install packaging/70-zalmora-wii.rules to allow it";
    WandLinkLog(text.c_str());
  }
}

bool WandLink::wiiConnected() { return _wii && _wii->isConnected(); }

// Polled from WiiRemoteState: only a change of the port's state enables or disables the port and
// edits the name list; without a connected remote the last known answer stands.
bool WandLink::nunchukAttached() {
  if (!_wii || !_wii->isConnected()) return _nunchukAttached;
  const bool attached = _wii->isExpansionPortAttached();
  if (attached && !_nunchukAttached) {
    _nunchukAttached = true;
    _wii->setExpansionPortEnabled(true);
    appendNunchukElements();
  } else if (!attached && _nunchukAttached) {
    _nunchukAttached = false;
    _wii->setExpansionPortEnabled(false);
    removeNunchukElements();
  }
  return _nunchukAttached;
}

// A started search counts as stopped once the adapter disappears or powers off, so WiiRemoteState
// drops to 0.
bool WandLink::wiiDiscoveryStarted() {
  if (_wiiDiscoveryStarted &&
      (!driver_.isBluetoothAvailable() || !driver_.isBluetoothPoweredOn()))
    _wiiDiscoveryStarted = false;
  return _wiiDiscoveryStarted;
}

// The old remote loses this delegate before it is replaced, so its value callbacks stop landing
// here. The Nunchuk names are added only when the list holds exactly the 16 remote names. The
// search stops once a remote is connected, and the battery is checked afresh.
void WandLink::WiiRemoteDiscovered(std::unique_ptr<WiiRemote> remote) {
  if (!remote) return;
  if (_wii) _wii->setDelegate(nullptr);
  _wii = std::move(remote);
  if (_wii->isExpansionPortAttached()) {
    // Enabled for every new remote, also when the names are still listed from an earlier one.
    _wii->setExpansionPortEnabled(true);
    if (_WiiRemoteElements.size() == static_cast<size_t>(kWiiRemoteElements)) {
      _nunchukAttached = true;
      appendNunchukElements();
    }
  }
  _wii->setDelegate(this);
  _wii->setMotionSensorEnabled(true);
  _discovery->stop();
  _wii->setIRSensorEnabled(true);
  _batteryChecked = false;
}

// Ignored unless a search was started. Only connect-failed and not-permitted alert and close the
// remote; timeout, gone, busy and any other code just end the search.
void WandLink::WiiRemoteDiscoveryError(int code) {
  if (!_wiiDiscoveryStarted) return;
  if (code == kWiiErrorConnectFailed || code == kWiiErrorNotPermitted) {
    if (!alerting) {
      alerting = true;
      WandLinkAlert(kWandLinkAlertWarning, "Error when connecting WiiRemote",
                    "Try to:\n 1.Disconnect Wii by holding the 'Power' button\n 2.For PPC: Wait "
                    "for some time(min 2-3min)\n 3.Reconnect Wii by pressing 1&2 .");
      alerting = false;
    }
    if (_wii) _wii->closeConnection();
  }
  _wiiDiscoveryStarted = false;
}

// A null remote counts as the current one.
void WandLink::wiiRemoteDisconnected(WiiRemote* remote) {
  if (remote && remote != _wii.get()) return;  // not ours (already replaced)
  if (_wii) _wii->setDelegate(nullptr);
  _wii.reset();
  _wiiDiscoveryStarted = false;
}

// Coordinates -1..1 become 0..1 (-1 to 0, 0 to 0.5, 1 to 1) in value slots 16 and 17, read as
// elements 14 and 15; the no-point value keeps the last position on that axis.
void WandLink::irPointMoved(float x, float y, WiiRemote*) {
  if (x != kWiiIRNoPoint) _ElementValues[16].store((x + 1.0f) * 0.5f, std::memory_order_relaxed);
  if (y != kWiiIRNoPoint) _ElementValues[17].store((y + 1.0f) * 0.5f, std::memory_order_relaxed);
}

// Button numbers are the value slots themselves: 0..10 the remote's buttons, 11 and 12 the
// Nunchuk's Z and C.
void WandLink::buttonChanged(uint16_t button, bool isPressed, WiiRemote*) {
  if (button > kWiiLastButton) return;  // beyond the value slots of the buttons
  _ElementValues[button].store(isPressed ? 1.0f : 0.0f, std::memory_order_relaxed);
}

// Type 0 fills slots 13..15 (elements 11..13), type 1 slots 18..20 (elements 18..20); other types
// change nothing.
void WandLink::accelerationChanged(uint16_t type, uint8_t accX, uint8_t accY, uint8_t accZ,
                                   WiiRemote*) {
  int first;
  if (type == 0) {
    first = 13;
  } else if (type == 1) {
    first = 18;
  } else {
    WandLinkLog("Acceleration type " + std::to_string(type) + " not recognized\n");
    return;
  }
  _ElementValues[first].store(ByteValue(accX), std::memory_order_relaxed);
  _ElementValues[first + 1].store(ByteValue(accY), std::memory_order_relaxed);
  _ElementValues[first + 2].store(ByteValue(accZ), std::memory_order_relaxed);
}

// The stick fills slots 21 and 22, read as elements 21 and 22.
void WandLink::joyStickChanged(uint16_t type, uint8_t tiltX, uint8_t tiltY, WiiRemote*) {
  if (type != 0) {
    WandLinkLog("JoyStick type " + std::to_string(type) + " not recognized\n");
    return;
  }
  _ElementValues[21].store(ByteValue(tiltX), std::memory_order_relaxed);
  _ElementValues[22].store(ByteValue(tiltY), std::memory_order_relaxed);
}

// ---- WandLinkReceiver ----------------------------------------------------------------------

WandLinkReceiver::WandLinkReceiver(WiiDriver& driver) : driver_(driver) {
  // A slot whose discovery could not be created stays null, so every call for it sees no slot.
  for (int i = 0; i < kWiiSlots; ++i) {
    auto slot = std::make_unique<WandLink>(i, driver_);
    if (slot->ok()) _wiiList[i] = std::move(slot);
  }
  // Rewrites the global tables on each creation; the values never differ.
  setupElementIDs();
}

// Each connection is closed before its slot and delegate are freed.
WandLinkReceiver::~WandLinkReceiver() {
  for (auto& slot : _wiiList) {
    if (!slot) continue;
    slot->closeWiiConnection();
    slot.reset();
  }
}

void WandLinkReceiver::setupElementIDs() {
  for (int i = 0; i < kWiiElementCount; ++i) {
    gWiiControlIDs[i] = kControlIDs[i];
    gWiiControlTypes[i] = kControlTypes[i];
  }
}

WandLink* WandLinkReceiver::getWandLink(int slot) const {
  if (slot < 0 || slot >= kWiiSlots) return nullptr;
  return _wiiList[slot].get();
}

// Static: reads only the global table, so it answers even for slots that failed.
int WandLinkReceiver::getTypeOfWiiElement(int element) {
  if (element < 0 || element >= kWiiElementCount) return 0;
  return gWiiControlTypes[element];
}

}  // namespace zm
