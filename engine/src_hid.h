// The HID source record of a patch line. The device and element records it points at belong to
// the HID device layer; the engine only passes them back to that layer.
#pragma once

#include <cstdint>

namespace zm {

struct HidDevice;           // a device of the HID layer's list
struct HidElement;          // one input element of such a device
struct HidDeviceInterface;  // the open device handle of the HID layer

struct _sens {
  HidDevice* hsrcDevice;    // resolved device; null while unresolved
  HidElement* hsrcElement;  // resolved element; null while unresolved
  int32_t devVendorID;
  int32_t devProdunctID;
  int32_t devLocID;
  char devProduct[256];
  char hsrcName[256];
  int32_t hsrcCookie;
  float hsrcValue;            // last read value: raw divided by the element's span
  float hsrcScaledValue;      // the value the engine uses (calibrate switch off)
  float hsrcCalibratedValue;  // the value used with the calibrate switch on
  float hsrcLastValue;        // last value passed on by the engine
  int32_t hsrcDisconnected;   // 1: device or element absent, nothing is read
  float hsrcPrevValue;        // previous hsrcValue, for change detection
  int32_t hsrcListID;
  int32_t hsrcUsage;
  int32_t hsrcUsagePage;
  int32_t hsrcQuend;
  int32_t hsrcQuendID;
  int32_t hsrcIdentical;
  HidDeviceInterface* hsrcInterface;
};

}  // namespace zm
