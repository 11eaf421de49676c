// The HID device-list kit: the HID devices of the machine as a list of device records, each with
// its element records, on top of hidraw.
//
// HIDBuildDeviceList walks sysfs (class/hidraw/*), reads each node's report descriptor and the ids
// of its USB parent, opens the nodes it can, and starts one reader thread that waits on all open
// nodes with epoll and decodes every input report into the elements' atomic values. Reading an
// element on the tick is then one atomic load. A node that hangs up or fails a read (ENODEV, EIO)
// marks its device gone; the device stays in the list until the list is released.
//
// Threads: the list is built, walked and released on the GUI thread only. The reader thread writes
// the element values and the gone flags; the tick reads them. The records stay where they are
// until HIDReleaseDeviceList, which the caller runs with the engine paused.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sources/hid/hid_descriptor.h"

namespace zm {

// Element type masks of the element walk.
inline constexpr int kHIDElementTypeMaskInput = 1 << 1;
inline constexpr int kHIDElementTypeMaskOutput = 1 << 2;
inline constexpr int kHIDElementTypeMaskFeature = 1 << 3;
inline constexpr int kHIDElementTypeMaskCollection = 1 << 4;
inline constexpr int kHIDElementTypeMaskAll = 0x1E;

// Results of the element get and query operations.
inline constexpr int32_t kHIDSuccess = 0;
inline constexpr int32_t kHIDErrorGeneral = static_cast<int32_t>(0xE00002BC);
inline constexpr int32_t kHIDErrorBadArgument = static_cast<int32_t>(0xE00002C2);
inline constexpr int32_t kHIDErrorUnsupported = static_cast<int32_t>(0xE00002C7);
inline constexpr int32_t kHIDErrorIOError = static_cast<int32_t>(0xE00002CA);
inline constexpr int32_t kHIDErrorNotOpen = static_cast<int32_t>(0xE00002CD);
inline constexpr int32_t kHIDErrorNotAttached = static_cast<int32_t>(0xE00002D9);

inline constexpr int kHIDNameBytes = 256;

struct HIDDeviceRecord;

struct HIDElementRecord {
  int32_t type = 0;
  int32_t usagePage = 0;
  int32_t usage = 0;
  int32_t cookie = 0;
  int32_t min = 0;
  int32_t max = 0;
  int32_t scaledMin = 0;
  int32_t scaledMax = 0;
  uint8_t relative = 0;
  char name[kHIDNameBytes] = {};
  int32_t calMin = 0;
  int32_t calMax = 0;
  int32_t userMin = 0;
  int32_t userMax = 0;

  // Last decoded value (a slot of the device's value array), written by the reader thread.
  std::atomic<int32_t>* value = nullptr;

  HIDDeviceRecord* device = nullptr;
  int32_t index = 0;  // position in the device's element list
  HidParsedElement layout;
};

struct HIDDeviceRecord {
  // The open hidraw node; -1 when closed.
  int deviceInterface = -1;
  int32_t vendorID = 0;
  int32_t productID = 0;
  int32_t version = 0;
  char product[kHIDNameBytes] = {};
  int32_t locationID = 0;

  // Set by the reader thread when the node hung up or a read failed.
  std::atomic<bool> gone{false};

  std::string node;        // path of the hidraw node
  std::string sysfsName;   // "hidrawN"
  HidDescriptorInfo descriptor;
  HidReportDecoder decoder;
  std::vector<std::unique_ptr<HIDElementRecord>> elements;
  std::unique_ptr<std::atomic<int32_t>[]> values;  // decode target, one per element
};

// --- kit operations -------------------------------------------------------------------------

// Builds the device list. (0, 0) takes every HID device; otherwise only devices that have a
// top-level application collection of that usage page and usage. Returns false when no device
// was found. Releases a previous list first.
bool HIDBuildDeviceList(int32_t usagePage, int32_t usage);
int HIDCountDevices();
HIDDeviceRecord* HIDGetFirstDevice();
HIDDeviceRecord* HIDGetNextDevice(HIDDeviceRecord* device);
HIDElementRecord* HIDGetFirstDeviceElement(HIDDeviceRecord* device, int typeMask);
HIDElementRecord* HIDGetNextDeviceElement(HIDElementRecord* element, int typeMask);
// False once the element does not belong to the device or the device is gone. Lock-free.
bool HIDIsValidElement(HIDDeviceRecord* device, HIDElementRecord* element);
// The element's current value, 0 when it cannot be read. One atomic load.
int32_t HIDGetElementValue(HIDDeviceRecord* device, HIDElementRecord* element);
// Stops the reader thread and closes the nodes.
void HIDReleaseAllDeviceQueues();
// Stops the reader and frees every record.
void HIDReleaseDeviceList();

// The device interface's element operations. Get: the element's last reported value. Query: asks
// the device for the current feature report (kHIDErrorUnsupported when the node cannot be asked).
int32_t HIDDeviceGetElementValue(HIDDeviceRecord* device, int32_t cookie, int32_t* value);
int32_t HIDDeviceQueryElementValue(HIDDeviceRecord* device, int32_t cookie, int32_t* value);

// Devices found in sysfs whose node could not be opened by the last build (no permission; see the
// udev rule in packaging/). They are not listed.
int HIDCountUnopenedDevices();

// --- configuration and tests ----------------------------------------------------------------

// Where sysfs and the device nodes are ("/sys" and "/dev" unless changed).
void SetHIDSysfsRoot(const std::string& root);
void SetHIDDeviceRoot(const std::string& root);
// Opens a node for reading; returns a non-blocking descriptor or -1. Tests install one that hands
// out socket pairs. An empty function restores the default (open(2) read-only, non-blocking).
using HIDNodeOpener = std::function<int(const std::string& path)>;
void SetHIDNodeOpener(HIDNodeOpener opener);
// Asks a node for a feature report (the HIDIOCGFEATURE ioctl): fills buf, whose first byte holds
// the report number asked for, and returns the bytes filled or a negative errno. Tests install
// one that answers as a driver would; an empty function restores the ioctl.
using HIDFeatureGetter = std::function<int(int fd, uint8_t* buf, size_t size)>;
void SetHIDFeatureGetter(HIDFeatureGetter getter);
// Releases the list and restores the defaults.
void ResetHIDKit();

// The USB location id of a USB device directory name such as "3-1.4.2": bus in the top byte, then
// one nibble per port.
int32_t HIDLocationFromUsbName(const std::string& name);

}  // namespace zm
