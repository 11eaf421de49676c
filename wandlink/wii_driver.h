// The Wii Remote driver interface behind the WandLink plug-in.
//
// Two backends implement it: XwiiDriver (libxwiimote over the kernel's hid-wiimote driver, with
// BlueZ telling whether an adapter is present and up) and FakeWiiDriver (scripted, for tests).
//
// Threads: everything is called on the GUI thread, and the structural callbacks
// (WiiRemoteDiscovered, WiiRemoteDiscoveryError, wiiRemoteDisconnected) arrive on it, from inside
// WiiDriver::deliverEvents. The value callbacks (buttons, acceleration, joystick, IR) may arrive on
// a driver thread at any time while a remote has a delegate; they only store values.
#pragma once

#include <cstdint>
#include <memory>

namespace zm {

// Discovery error codes. The first two mean the remote was found but could not be connected and
// are worth telling the user; the others are routine and stay silent.
inline constexpr int kWiiErrorConnectFailed = 0x10000003;                    // could not connect
inline constexpr int kWiiErrorNotPermitted = static_cast<int>(0xE00002C1u);  // no access to it
inline constexpr int kWiiErrorTimeout = static_cast<int>(0xE00002D7u);       // it did not answer
inline constexpr int kWiiErrorGone = 31;                                     // vanished meanwhile
inline constexpr int kWiiErrorBusy = 42;                                     // search already busy

class WiiRemote;

// The receiver of a discovery's and a remote's callbacks.
class WiiRemoteDelegate {
 public:
  virtual ~WiiRemoteDelegate() = default;
  // GUI thread. A remote was found and connected; the delegate takes it over.
  virtual void WiiRemoteDiscovered(std::unique_ptr<WiiRemote> remote) = 0;
  // GUI thread. The search failed with `code`.
  virtual void WiiRemoteDiscoveryError(int code) = 0;
  // GUI thread. The remote the delegate holds has gone away.
  virtual void wiiRemoteDisconnected(WiiRemote* remote) = 0;
  // Any thread. Coordinates -1..1; -100 means the camera sees no point on that axis.
  virtual void irPointMoved(float x, float y, WiiRemote* remote) = 0;
  // Any thread. Button numbers: A 0, B 1, 1 2, 2 3, minus 4, Home 5, plus 6, Up 7, Down 8, Left 9,
  // Right 10, Nunchuk Z 11, Nunchuk C 12.
  virtual void buttonChanged(uint16_t button, bool isPressed, WiiRemote* remote) = 0;
  // Any thread. Type 0 the remote, 1 the Nunchuk; raw bytes 0..255 (about 128 at rest).
  virtual void accelerationChanged(uint16_t type, uint8_t accX, uint8_t accY, uint8_t accZ,
                                   WiiRemote* remote) = 0;
  // Any thread. Type 0 the Nunchuk's stick; raw bytes 0..255 (about 128 centred).
  virtual void joyStickChanged(uint16_t type, uint8_t tiltX, uint8_t tiltY, WiiRemote* remote) = 0;
};

// One connected remote, handed over by its discovery.
class WiiRemote {
 public:
  virtual ~WiiRemote() = default;
  virtual bool isConnected() = 0;
  virtual void closeConnection() = 0;
  virtual bool isExpansionPortAttached() = 0;
  virtual void setExpansionPortEnabled(bool enabled) = 0;
  // The remote's value callbacks go to `delegate` (null: nowhere).
  virtual void setDelegate(WiiRemoteDelegate* delegate) = 0;
  virtual void setMotionSensorEnabled(bool enabled) = 0;
  virtual void setIRSensorEnabled(bool enabled) = 0;
  // 0..1; 0 while not yet known.
  virtual double batteryLevel() = 0;
  // True when the remote accepted the setting.
  virtual bool setForceFeedbackEnabled(bool enabled) = 0;
  // 0 when every light was set, else the first failure (a negative errno: the lights are files
  // under /sys/class/leds that need a udev rule to be writable by the user).
  virtual int setLEDEnabled(bool led1, bool led2, bool led3, bool led4) = 0;
};

// The search for one remote.
class WiiRemoteDiscovery {
 public:
  virtual ~WiiRemoteDiscovery() = default;
  virtual void setDelegate(WiiRemoteDelegate* delegate) = 0;
  // 0 = started, anything else = failure.
  virtual int start() = 0;
  // 0 = stopped, anything else = failure.
  virtual int stop() = 0;
};

class WiiDriver {
 public:
  virtual ~WiiDriver() = default;
  // A local Bluetooth adapter exists.
  virtual bool isBluetoothAvailable() = 0;
  // The adapter is powered on (up).
  virtual bool isBluetoothPoweredOn() = 0;
  // A new discovery, or null when none can be created.
  virtual std::unique_ptr<WiiRemoteDiscovery> createDiscovery() = 0;
  // GUI thread: delivers what happened since the last call (remotes found, search errors,
  // disconnections) to the delegates and takes what eventFd() holds. Never blocks. True when
  // eventFd() announced something.
  virtual bool deliverEvents() = 0;
  // A descriptor that becomes readable when a Bluetooth adapter or its radio switch, or a HID
  // device (a Wii Remote among them), was added, removed or changed: the moments at which asking
  // again can give another answer. deliverEvents() empties it. -1 when the driver cannot watch
  // for them; its callers then ask from time to time.
  virtual int eventFd() { return -1; }
};

// The real backend: libxwiimote and BlueZ.
std::unique_ptr<WiiDriver> MakeXwiiDriver();

}  // namespace zm
