// The WandLink receiver: four remote slots, their element names and values, the search and
// connection states, alerts and battery checks. The C interface (wandlink.h) is a thin layer over
// this; tests drive it with FakeWiiDriver.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wandlink/wandlink.h"
#include "wandlink/wii_driver.h"

namespace zm {

inline constexpr int kWiiSlots = 4;            // remote slots 0..3
inline constexpr int kWiiElementCount = 23;    // elements 0..22 with a Nunchuk
inline constexpr int kWiiRemoteElements = 16;  // elements 0..15 of the remote alone
inline constexpr int kWiiNunchukElements = 7;  // elements 16..22
inline constexpr int kWiiValueSlots = 32;      // value slots 0..22 used
inline constexpr int kWiiLastButton = 12;      // button numbers 0..12
inline constexpr int kWiiElementButton = 1;
inline constexpr int kWiiElementContinuous = 2;
inline constexpr float kWiiIRNoPoint = -100.0f;
inline constexpr double kWiiBatteryLow = 0.2;

// The element names (stored in configuration files as they are, the trailing blank included).
extern const char* const kWiiElementNames[kWiiElementCount];

// The value slot and type of each element, filled by the receiver when it is created.
extern int gWiiControlIDs[kWiiElementCount];
extern int gWiiControlTypes[kWiiElementCount];
// The Bluetooth-unavailable alert was shown; quiet searches stay silent while it is set.
extern std::atomic<uint8_t> gWarned;

// One remote slot: its discovery, its connected remote and the latest element values.
class WandLink final : public WiiRemoteDelegate {
 public:
  // Creates the slot `slot` with its discovery; false from ok() when that failed.
  WandLink(int slot, WiiDriver& driver);
  ~WandLink() override;
  WandLink(const WandLink&) = delete;
  WandLink& operator=(const WandLink&) = delete;

  bool ok() const { return _discovery != nullptr; }

  void setupElementInfo();
  bool startDiscovery(char alerts);
  bool stopDiscovery();
  // Closes the remote's connection; returns whether it is still connected (true without remote).
  bool closeWiiConnection();
  // A copy of the current name list, or nothing unless a remote is connected.
  std::optional<std::vector<std::string>> WiiRemoteElements();
  // The value of value slot `valueSlot` (0..31); a lock-free load, safe from any thread.
  float getValueOfWiiElement(int valueSlot) const;
  void checkWiiBatteryLevel();
  bool setForceFeedbackEnabled(bool enabled);
  void setLEDEnabled(bool led1, bool led2, bool led3, bool led4);
  bool wiiConnected();
  bool nunchukAttached();
  bool wiiDiscoveryStarted();

  // Driver callbacks.
  void WiiRemoteDiscovered(std::unique_ptr<WiiRemote> remote) override;
  void WiiRemoteDiscoveryError(int code) override;
  void wiiRemoteDisconnected(WiiRemote* remote) override;
  void irPointMoved(float x, float y, WiiRemote* remote) override;
  void buttonChanged(uint16_t button, bool isPressed, WiiRemote* remote) override;
  void accelerationChanged(uint16_t type, uint8_t accX, uint8_t accY, uint8_t accZ,
                           WiiRemote* remote) override;
  void joyStickChanged(uint16_t type, uint8_t tiltX, uint8_t tiltY, WiiRemote* remote) override;

 private:
  void appendNunchukElements();
  void removeNunchukElements();

  WiiDriver& driver_;
  std::unique_ptr<WiiRemoteDiscovery> _discovery;
  std::unique_ptr<WiiRemote> _wii;
  int _wiiID = 0;
  bool _nunchukAttached = false;
  bool _wiiDiscoveryStarted = false;
  bool _batteryChecked = false;
  bool _ledFailureTold = false;
  std::atomic<float> _ElementValues[kWiiValueSlots];
  std::vector<std::string> _NunchukElements;
  std::vector<std::string> _WiiRemoteElements;
};

// The receiver: slots 0..3 (a slot whose creation failed stays empty).
class WandLinkReceiver {
 public:
  explicit WandLinkReceiver(WiiDriver& driver);
  ~WandLinkReceiver();  // closes every slot's connection, then frees the slots
  WandLinkReceiver(const WandLinkReceiver&) = delete;
  WandLinkReceiver& operator=(const WandLinkReceiver&) = delete;

  static void setupElementIDs();
  // The slot object, or null for a slot out of range or one whose creation failed.
  WandLink* getWandLink(int slot) const;
  static int getTypeOfWiiElement(int element);
  WiiDriver& driver() const { return driver_; }

 private:
  WiiDriver& driver_;
  std::unique_ptr<WandLink> _wiiList[kWiiSlots];
};

// The receiver (null before initialisation and after release). Read by the tick through
// GetValueOfWiiElement, so it is published atomically and freed only when no read is in flight.
extern std::atomic<WandLinkReceiver*> gWiiRec;

// The driver InitWandLinkReceiver uses. Null (the default) makes it create the libxwiimote backend
// on first use. Not owned; tests install a FakeWiiDriver here.
void SetWandLinkDriver(WiiDriver* driver);
// Where diagnostics go (default: standard error). Tests capture them.
void SetWandLinkLogSink(std::function<void(std::string_view)> sink);
void WandLinkLog(std::string_view text);
// Shows an alert through the installed handler (or logs it when there is none).
void WandLinkAlert(int style, const char* message, const char* informative);

// Releases the receiver and the driver, clears gWarned, the alert handler and the log sink.
void ResetWandLinkForTests();

}  // namespace zm
