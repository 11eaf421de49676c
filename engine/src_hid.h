// The HID source of a patch line. The device and element records it points at belong to the HID
// device kit (sources/hid); the engine only hands them back to that layer.
#pragma once

#include <cstdint>

namespace zm {

struct HIDDeviceRecord;   // a device of the HID kit's list
struct HIDElementRecord;  // one input element of such a device

struct _sens {
  HIDDeviceRecord* hsrcDevice = nullptr;    // resolved device; null while unresolved
  HIDElementRecord* hsrcElement = nullptr;  // resolved element; null while unresolved
  int32_t devVendorID = 0;
  int32_t devProdunctID = 0;
  int32_t devLocID = 0;
  char devProduct[256] = {};
  char hsrcName[256] = {};
  int32_t hsrcCookie = 0;
  // Written by the tick; other threads read them through std::atomic_ref.
  float hsrcValue = 0;            // last read value: raw divided by the element's span
  float hsrcScaledValue = 0;      // the value the engine uses (calibrate switch off)
  float hsrcCalibratedValue = 0;  // the value used with the calibrate switch on
  float hsrcLastValue = 0;        // last value passed on by the engine
  int32_t hsrcDisconnected = 0;   // 1: device or element absent, nothing is read
  float hsrcPrevValue = 0;        // previous hsrcValue, for change detection
  int32_t hsrcListID = 0;
  int32_t hsrcUsage = 0;
  int32_t hsrcUsagePage = 0;
  int32_t hsrcQuend = 0;
  int32_t hsrcQuendID = 0;
  int32_t hsrcIdentical = 0;
  int hsrcInterface = -1;  // the device's node at connect time (not used for reading)
};

}  // namespace zm
