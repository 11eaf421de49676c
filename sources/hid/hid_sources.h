// HID devices as patch sources: the list of discovered devices (DevInfoList), telling identical
// devices and the maker's boxes apart, re-attaching the HID sources of patch lines, the tick's
// read of one element, the GUI timer's poll and loss handling, and the display names.
//
// Threads: GetRawData runs on the tick; everything else on the GUI thread. The tick never edits
// the device list, the patch lines or the interface, and never walks the device list: a device
// whose node failed is flagged gone by the kit's reader thread, the tick only raises
// gDeviceRemoved, and the next GUI poll removes every flagged device.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src_hid.h"
#include "sources/hid/hid_kit.h"
#include "sources/hid/hid_usage_names.h"

namespace zm {

// Capacities.
inline constexpr int kHidMaxDevices = 10;             // entries of DevInfoList
inline constexpr int kHidElementRows = 512;           // element rows numbered within 512 per device
inline constexpr int kHidMaxKeptElements = kHidElementRows - 1;
inline constexpr int kHidStartMaxElements = 512;      // gMaxElements before the preferences apply
inline constexpr int32_t kHidJoysticksOnly = 4;       // gDevices: Generic Desktop joysticks
inline constexpr int kHidRemovalNoticeBase = 10;      // browser removal notice: index + 10
inline constexpr int kHidLastPatchLineOnPage = 24;

// One discovered device.
struct DevInfo {
  HIDDeviceRecord* devRecord = nullptr;
  int32_t devNumElements = 0;
  int32_t devExpanded = 0;
  int32_t devQuend = 0;
  int32_t devIdentical = 0;
  std::vector<HIDElementRecord*> devElements;  // the kept input elements, in the kit's order
};

// Globals of the HID sources.
extern DevInfo DevInfoList[kHidMaxDevices];
extern int32_t gMaxDevices;
extern int32_t gMaxElements;
extern int32_t gDevices;
extern float RawData[kHidMaxDevices][kHidElementRows];
extern float OldRawData[kHidMaxDevices][kHidElementRows];
extern std::atomic<int32_t> gDontGetRawData;
extern std::atomic<int32_t> gDeviceRemoved;

// What the HID sources need from the engine, the Sensors drawer and the preferences. The program
// installs an implementation; tests install fakes. Every call comes from the GUI thread.
class HidHooks {
 public:
  virtual ~HidHooks() = default;
  // Engine: calls `visit` with the HID source of every HID patch line of every state (the
  // default walks the engine's patch lines).
  virtual void ForEachHidSource(const std::function<void(_sens&)>& visit);
  // Engine: every patch line's action pointer := the action of its action number (the default
  // relinks the engine's patch lines).
  virtual void RelinkPatchActions();
  // Patch list: redraw the patch lines.
  virtual void UpdatePatchEntries() {}
  // Patch list: the source text of visible line `line` (0..24).
  virtual void SetPatchSourceText(int line, const std::string& text) { (void)line; (void)text; }
  // HID browser: the notification procedure's "item removed" (device index + 10).
  virtual void HidBrowserItemRemoved(int itemId) { (void)itemId; }
  // HID browser: add the device rows 1..count at the top level.
  virtual void HidBrowserAddDeviceRows(int count) { (void)count; }
  // HID browser: the notification procedure's "container opened" for a device row.
  virtual void HidBrowserOpenContainer(int itemId) { (void)itemId; }
  // The display refresh after the poll, by the current tab.
  virtual void AfterHidPoll() {}
  // Preferences: take every HID device from now on (the all-devices preference and its
  // checkbox set to 1).
  virtual void UseAllHidDevices() {}
  // The data range (user-facing units of a value of 1).
  virtual float DataRange() { return 127.0f; }
  // After every scan: `count` devices were found but could not be opened (no permission) and are
  // not listed; 0 when every device found was opened.
  virtual void HidDevicesNotOpened(int count) { (void)count; }
};

// Installs the hooks (not owned; null restores the do-nothing hooks).
void SetHidHooks(HidHooks* hooks);
HidHooks& GetHidHooks();

// Operations.
void ScanForDevices();
void Check4IdenticalDevices();
int MakeTheConnections();
void RemoveDeviceFromList(int index);
void RebuilDeviceList();
// Opens the last listed device's browser row (its values are polled and shown); nothing when no
// device is listed.
void OpenLastDeviceRow();
int GetRawData(_sens* source);
// The scaled maximum of a source's element (the gain of behaviour mode 4); 0 when unresolved.
int HIDElementScaledMaximum(const _sens* source);
// Installs GetRawData and HIDElementScaledMaximum as the engine's HID reader (engine paused).
void InstallHIDReader();
void ShowRawData();
bool NewHIDGetElementValue(HIDDeviceRecord* device, HIDElementRecord* element, int32_t* value);
void SetElementNames(int firstLine, int device);
int CheckIOErrors(int32_t code);

// Fills a patch line's source from kept element `element` of listed device `device` (0-based),
// resolved and connected; false when there is no such element. For the connect operations.
bool FillHidSource(int device, int element, _sens* source);

// The listed device a source matches (index into DevInfoList), or -1.
int FindDeviceForSource(const _sens& source);

// Labels: the device label ("Quend%3d", "%d:%s" or the product name, cut to 8 characters and ":"
// when longer than 7), the element label of a usage name ("Unnamed Sensor" when empty, the first
// "Usage " taken out, "..." and the last 20 characters when longer than 22), and the patch line
// text "%s %s" of a listed device's kept element.
std::string HIDDeviceLabel(int index);
std::string HIDDeviceLabelFor(std::string_view product, bool quend, int32_t version, int32_t identical,
                              int listPosition);
std::string HIDElementLabel(std::string_view usageName);
std::string HIDSourceText(int device, int element);

// For tests: empties the list and restores the start-up values of the globals.
void ResetHidSources();

}  // namespace zm
