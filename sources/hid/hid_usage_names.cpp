/*
 * Turns a HID usage page and usage number into a display name. HIDUsageName tries its rules in a
 * fixed order: the maker's box page, the five name tables chosen by NamedUsage, the button page,
 * the per-page prefixes of PagePrefix, the vendor range, and finally a page-and-usage form. The
 * first rule that gives a name wins. NewHIDGetUsageName only copies that string into a fixed C
 * field. The tables are constant and searched linearly, and no state is kept between calls.
 */
#include "sources/hid/hid_usage_names.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "platform/numbers.h"
#include "platform/text.h"

namespace zm {

namespace {

// One table row: a usage number and its fixed name. Because usage is unsigned short, a negative
// usage passed to Lookup never equals any row.
struct Named {
  unsigned short usage;
  const char* name;
};

// Named usages of page 0x01. Numbers missing from the list, such as 0x03 or 0x3F, get no name here
// and fall through to the "Generic Desktop Usage 0x" prefix form, e.g. usage 0x3F reads "Generic
// Desktop Usage 0x3f".
constexpr Named kGenericDesktop[] = {
    {0x01, "Pointer"}, {0x02, "Mouse"}, {0x04, "Joystick"}, {0x05, "GamePad"},
    {0x06, "Keyboard"}, {0x07, "Keypad"}, {0x08, "Multi-Axis Controller"},
    {0x30, "X-Axis"}, {0x31, "Y-Axis"}, {0x32, "Z-Axis"}, {0x33, "X-Rotation"},
    {0x34, "Y-Rotation"}, {0x35, "Z-Rotation"}, {0x36, "Slider"}, {0x37, "Dial"},
    {0x38, "Wheel"}, {0x39, "Hatswitch"}, {0x3A, "Counted Buffer"}, {0x3B, "Byte Count"},
    {0x3C, "Motion Wakeup"}, {0x3D, "Start"}, {0x3E, "Select"},
    {0x40, "X-Velocity"}, {0x41, "Y-Velocity"}, {0x42, "Z-Velocity"},
    {0x43, "X-Body Velocity"}, {0x44, "Y-Body Velocity"}, {0x45, "Z-Body Velocity"},
    {0x46, "Non-Oriented Velocity"}, {0x47, "Feature Notification"},
    {0x48, "Resolution Multiplier"},
    {0x80, "System Control"}, {0x81, "System Power Down"}, {0x82, "System Sleep"},
    {0x83, "System Wake Up"}, {0x84, "System Context Menu"}, {0x85, "System Main Menu"},
    {0x86, "System App Menu"}, {0x87, "System Menu Help"}, {0x88, "System Menu Exit"},
    {0x89, "System Menu Select"}, {0x8A, "System Menu Right"}, {0x8B, "System Menu Left"},
    {0x8C, "System Menu Up"}, {0x8D, "System Menu Down"},
    {0x90, "D-pad Up"}, {0x91, "D-pad Down"}, {0x92, "D-pad Right"}, {0x93, "D-pad Left"},
};

// Only usages 0x48 to 0x4D of page 0x08 are named. Any other LED usage, such as 0x01, comes out as
// "LED Usage 0x1".
constexpr Named kLED[] = {
    {0x48, "Red LED"}, {0x49, "Green LED"}, {0x4A, "Amber LED"}, {0x4B, "Generic LED"},
    {0x4C, "System Suspend LED"}, {0x4D, "External Power LED"},
};

// Names for page 0x0F. The list skips numbers such as 0x8A, 0x93, 0x9D and 0x9E, and those get the
// "PID Usage 0x" form instead.
constexpr Named kPID[] = {
    {0x01, "Physical Interface Device"}, {0x20, "Normal"}, {0x21, "Set Effect Report"},
    {0x22, "Effect Block Index"}, {0x23, "Parameter Block Offset"}, {0x24, "ROM Flag"},
    {0x25, "Effect Type"}, {0x26, "ET Constant Force"}, {0x27, "ET Ramp"},
    {0x28, "ET Custom Force Data"}, {0x30, "ET Square"}, {0x31, "ET Sine"},
    {0x32, "ET Triangle"}, {0x33, "ET Sawtooth Up"}, {0x34, "ET Sawtooth Down"},
    {0x40, "ET Spring"}, {0x41, "ET Damper"}, {0x42, "ET Inertia"}, {0x43, "ET Friction"},
    {0x50, "Duration"}, {0x51, "Sample Period"}, {0x52, "Gain"}, {0x53, "Trigger Button"},
    {0x54, "Trigger Repeat Interval"}, {0x55, "Axes Enable"}, {0x56, "Direction Enable"},
    {0x57, "Direction"}, {0x58, "Type Specific Block Offset"}, {0x59, "Block Type"},
    {0x5A, "Set Envelope Report"}, {0x5B, "Attack Level"}, {0x5C, "Attack Time"},
    {0x5D, "Fade Level"}, {0x5E, "Fade Time"}, {0x5F, "Set Condition Report"},
    {0x60, "CP Offset"}, {0x61, "Positive Coefficient"}, {0x62, "Negative Coefficient"},
    {0x63, "Positive Saturation"}, {0x64, "Negative Saturation"}, {0x65, "Dead Band"},
    {0x66, "Download Force Sample"}, {0x67, "Isoch Custom Force Enable"},
    {0x68, "Custom Force Data Report"}, {0x69, "Custom Force Data"},
    {0x6A, "Custom Force Vendor Defined Data"}, {0x6B, "Set Custom Force Report"},
    {0x6C, "Custom Force Data Offset"}, {0x6D, "Sample Count"}, {0x6E, "Set Periodic Report"},
    {0x6F, "Offset"}, {0x70, "Magnitude"}, {0x71, "Phase"}, {0x72, "Period"},
    {0x73, "Set Constant Force Report"}, {0x74, "Set Ramp Force Report"}, {0x75, "Ramp Start"},
    {0x76, "Ramp End"}, {0x77, "Effect Operation Report"}, {0x78, "Effect Operation"},
    {0x79, "Op Effect Start"}, {0x7A, "Op Effect Start Solo"}, {0x7B, "Op Effect Stop"},
    {0x7C, "Loop Count"}, {0x7D, "Device Gain Report"}, {0x7E, "Device Gain"},
    {0x7F, "PID Pool Report"}, {0x80, "RAM Pool Size"}, {0x81, "ROM Pool Size"},
    {0x82, "ROM Effect Block Count"}, {0x83, "Simultaneous Effects Max"},
    {0x84, "Pool Alignment"}, {0x85, "PID Pool Move Report"}, {0x86, "Move Source"},
    {0x87, "Move Destination"}, {0x88, "Move Length"}, {0x89, "PID Block Load Report"},
    {0x8B, "Block Load Status"}, {0x8C, "Block Load Success"}, {0x8D, "Block Load Full"},
    {0x8E, "Block Load Error"}, {0x8F, "Block Handle"}, {0x90, "PID Block Free Report"},
    {0x91, "Type Specific Block Handle"}, {0x92, "PID State Report"}, {0x94, "Effect Playing"},
    {0x95, "PID Device Control Report"}, {0x96, "PID Device Control"},
    {0x97, "DC Enable Actuators"}, {0x98, "DC Disable Actuators"}, {0x99, "DC Stop All Effects"},
    {0x9A, "DC Device Reset"}, {0x9B, "DC Device Pause"}, {0x9C, "DC Device Continue"},
    {0x9F, "Device Paused"}, {0xA0, "Actuators Enabled"}, {0xA4, "Safety Switch"},
    {0xA5, "Actuator Override Switch"}, {0xA6, "Actuator Power"}, {0xA7, "Start Delay"},
    {0xA8, "Parameter Block Size"}, {0xA9, "Device Managed Pool"},
    {0xAA, "Shared Parameter Blocks"}, {0xAB, "Create New Effect Report"},
    {0xAC, "RAM Pool Available"},
};

// Names for page 0x84. Gaps such as 0x6A, between "Shutdown Imminent" and "Switch On/Off", have no
// entry and become "Power Device Usage 0x6a".
constexpr Named kPowerDevice[] = {
    {0x01, "iName"}, {0x02, "Present Status"}, {0x03, "Changed Status"}, {0x04, "UPS"},
    {0x05, "Power Supply"}, {0x10, "Battery System"}, {0x11, "Battery System ID"},
    {0x12, "Battery"}, {0x13, "Battery ID"}, {0x14, "Charger"}, {0x15, "Charger ID"},
    {0x16, "Power Converter"}, {0x17, "Power Converter ID"}, {0x18, "Outlet System"},
    {0x19, "Outlet System ID"}, {0x1A, "Input"}, {0x1B, "Input ID"}, {0x1C, "Output"},
    {0x1D, "Output ID"}, {0x1E, "Flow"}, {0x1F, "Flow ID"}, {0x20, "Outlet"},
    {0x21, "Outlet ID"}, {0x22, "Gang"}, {0x23, "Gang ID"}, {0x24, "Power Summary"},
    {0x25, "Power Summary ID"}, {0x30, "Voltage"}, {0x31, "Current"}, {0x32, "Frequency"},
    {0x33, "Apparent Power"}, {0x34, "Active Power"}, {0x35, "Percent Load"},
    {0x36, "Temperature"}, {0x37, "Humidity"}, {0x38, "Bad Count"}, {0x40, "Config Voltage"},
    {0x41, "Config Current"}, {0x42, "Config Frequency"}, {0x43, "Config Apparent Power"},
    {0x44, "Config Active Power"}, {0x45, "Config Percent Load"},
    {0x46, "Config Temperature"}, {0x47, "Config Humidity"}, {0x50, "Switch On Control"},
    {0x51, "Switch Off Control"}, {0x52, "Toggle Control"}, {0x53, "Low Voltage Transfer"},
    {0x54, "High Voltage Transfer"}, {0x55, "Delay Before Reboot"},
    {0x56, "Delay Before Startup"}, {0x57, "Delay Before Shutdown"}, {0x58, "Test"},
    {0x59, "Module Reset"}, {0x5A, "Audible Alarm Control"}, {0x60, "Present"},
    {0x61, "Good"}, {0x62, "Internal Failure"}, {0x63, "Voltage Out Of Range"},
    {0x64, "Frequency Out Of Range"}, {0x65, "Overload"}, {0x66, "Over Charged"},
    {0x67, "Over Temperature"}, {0x68, "Shutdown Requested"}, {0x69, "Shutdown Imminent"},
    {0x6B, "Switch On/Off"}, {0x6C, "Switchable"}, {0x6D, "Used"}, {0x6E, "Boost"},
    {0x6F, "Buck"}, {0x70, "Initialized"}, {0x71, "Tested"}, {0x72, "Awaiting Power"},
    {0x73, "Communication Lost"}, {0xFD, "iManufacturer"}, {0xFE, "iProduct"},
    {0xFF, "iSerialNumber"},
};

// Names for page 0x85. Some names, such as "Voltage Out Of Range" at 0xD8, also appear in
// kPowerDevice. This causes no clash because NamedUsage searches each table only for its own page.
constexpr Named kBatterySystem[] = {
    {0x01, "Smart Battery Battery Mode"}, {0x02, "Smart Battery Battery Status"},
    {0x03, "Smart Battery Alarm Warning"}, {0x04, "Smart Battery Charger Mode"},
    {0x05, "Smart Battery Charger Status"}, {0x06, "Smart Battery Charger Spec Info"},
    {0x07, "Smart Battery Selector State"}, {0x08, "Smart Battery Selector Presets"},
    {0x09, "Smart Battery Selector Info"}, {0x10, "Optional Mfg Function 1"},
    {0x11, "Optional Mfg Function 2"}, {0x12, "Optional Mfg Function 3"},
    {0x13, "Optional Mfg Function 4"}, {0x14, "Optional Mfg Function 5"},
    {0x15, "Connection To SM Bus"}, {0x16, "Output Connection"}, {0x17, "Charger Connection"},
    {0x18, "Battery Insertion"}, {0x19, "Use Next"}, {0x1A, "OK To Use"},
    {0x1B, "Battery Supported"}, {0x1C, "Selector Revision"}, {0x1D, "Charging Indicator"},
    {0x28, "Manufacturer Access"}, {0x29, "Remaining Capacity Limit"},
    {0x2A, "Remaining Time Limit"}, {0x2B, "At Rate"}, {0x2C, "Capacity Mode"},
    {0x2D, "Broadcast To Charger"}, {0x2E, "Primary Battery"}, {0x2F, "Charge Controller"},
    {0x40, "Terminate Charge"}, {0x41, "Terminate Discharge"},
    {0x42, "Below Remaining Capacity Limit"}, {0x43, "Remaining Time Limit Expired"},
    {0x44, "Charging"}, {0x45, "Discharging"}, {0x46, "Fully Charged"},
    {0x47, "Fully Discharged"}, {0x48, "Conditioning Flag"}, {0x49, "At Rate OK"},
    {0x4A, "Smart Battery Error Code"}, {0x4B, "Need Replacement"},
    {0x60, "At Rate Time To Full"}, {0x61, "At Rate Time To Empty"}, {0x62, "Average Current"},
    {0x63, "Max Error"}, {0x64, "Relative State Of Charge"}, {0x65, "Absolute State Of Charge"},
    {0x66, "Remaining Capacity"}, {0x67, "Full Charge Capacity"}, {0x68, "Run Time To Empty"},
    {0x69, "Average Time To Empty"}, {0x6A, "Average Time To Full"}, {0x6B, "Cycle Count"},
    {0x80, "Battery Pack Model Level"}, {0x81, "Internal Charge Controller"},
    {0x82, "Primary Battery Support"}, {0x83, "Design Capacity"}, {0x84, "SpecificationInfo"},
    {0x85, "Manufacturer Date"}, {0x86, "Serial Number"}, {0x87, "iManufacturer Name"},
    {0x88, "iDevice Name"}, {0x89, "iDevice Chemistry"}, {0x8A, "Manufacturer Data"},
    {0x8B, "Rechargeable"}, {0x8C, "Warning Capacity Limit"}, {0x8D, "Capacity Granularity 1"},
    {0x8E, "Capacity Granularity 2"}, {0x8F, "iOEM Information"}, {0xC0, "Inhibit Charge"},
    {0xC1, "Enable Polling"}, {0xC2, "Reset To Zero"}, {0xD0, "AC Present"},
    {0xD1, "Battery Present"}, {0xD2, "Power Fail"}, {0xD3, "Alarm Inhibited"},
    {0xD4, "Thermistor Under Range"}, {0xD5, "Thermistor Hot"}, {0xD6, "Thermistor Cold"},
    {0xD7, "Thermistor Over Range"}, {0xD8, "Voltage Out Of Range"},
    {0xD9, "Current Out Of Range"}, {0xDA, "Current Not Regulated"},
    {0xDB, "Voltage Not Regulated"}, {0xDC, "Master Mode"}, {0xF0, "Charger Selector Support"},
    {0xF1, "Charger Spec"}, {0xF2, "Level 2"}, {0xF3, "Level 3"},
};

// Linear scan that returns the name of the first row whose usage equals `usage`, so row order does
// not have to be sorted. If two rows shared a number, the earlier one would win. Returns null when
// no row matches, which sends HIDUsageName on to its next rule.
template <size_t N>
const char* Lookup(const Named (&table)[N], long usage) {
  for (const Named& n : table)
    if (n.usage == usage) return n.name;
  return nullptr;
}

// Lower-case hexadecimal digits with no "0x" and no padding, e.g. 0x3A gives "3a" and 16 gives
// "10". The cast to unsigned long makes a negative value print as its bit pattern, all f digits
// for -1. The 24-byte buffer holds every digit of a 64-bit value.
std::string Hex(long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned long>(v), 16);
  return std::string(buf, r.ptr);
}

// Picks the table by page. Pages without a table, button page 0x09 included, return null here,
// even when PagePrefix still has a form for them.
const char* NamedUsage(long page, long usage) {
  switch (page) {
    case 0x01: return Lookup(kGenericDesktop, usage);
    case 0x08: return Lookup(kLED, usage);
    case 0x0F: return Lookup(kPID, usage);
    case 0x84: return Lookup(kPowerDevice, usage);
    case 0x85: return Lookup(kBatterySystem, usage);
    default: return nullptr;
  }
}

// The "... Usage 0x%lx" prefix of the pages whose unnamed usages share one form.
const char* PagePrefix(long page) {
  // The entries for pages 0x01, 0x08, 0x0F, 0x84 and 0x85 are reached only for usages that their
  // tables lack. Pages 0x07 and 0x0A have their own wording. Page 0x0A has no "0x", yet the number
  // is still hex: usage 16 reads "Ordinal Instance 10".
  switch (page) {
    case 0x00: return "Undef: Usage 0x";
    case 0x01: return "Generic Desktop Usage 0x";
    case 0x02: return "Simulation Usage 0x";
    case 0x03: return "VR Usage 0x";
    case 0x04: return "Sport Usage 0x";
    case 0x05: return "Game Usage 0x";
    case 0x07: return "Key #0x";
    case 0x08: return "LED Usage 0x";
    case 0x0A: return "Ordinal Instance ";
    case 0x0B: return "Telephony Usage 0x";
    case 0x0C: return "Consumer Usage 0x";
    case 0x0D: return "Digitizer Usage 0x";
    case 0x0F: return "PID Usage 0x";
    case 0x10: return "Unicode Usage 0x";
    case 0x14: return "Alphanumeric Display Usage 0x";
    case 0x84: return "Power Device Usage 0x";
    case 0x85: return "Battery System Usage 0x";
    case 0x8C: return "Bar Code Scanner Usage 0x";
    case 0x8D: return "Scale Usage 0x";
    case 0x90: return "Camera Control Usage 0x";
    case 0x91: return "Arcade Usage 0x";
    default: return nullptr;
  }
}

}  // namespace

// The box page is tested first because its value, -1, has no prefix and is below the vendor range,
// so otherwise it would end in the final page-and-usage form.
std::string HIDUsageName(long usagePage, long usage) {
  if (usagePage == kQuendUsagePage) {
    // Analog numbers count from 1: usage 0x32 gives 0x32 - 0x30 + 1 = 3, "Analog #3".
    if (usage >= 0x30 && usage <= 0x37) return "Analog #" + FormatInt(usage - 0x30 + 1);
    if (usage == 0x38) return "Usound #1";
    if (usage == 0x39) return "Usound #2";
    // Every other box usage, 0x3A and up included, is a switch numbered in decimal by its raw
    // usage, e.g. 5 gives "Switch #5" and 0x40 gives "Switch #64".
    return "Switch #" + FormatInt(usage);
  }
  if (const char* named = NamedUsage(usagePage, usage)) return named;
  // Buttons use the usage number in decimal, not hex: usage 12 gives "Button #12".
  if (usagePage == 0x09) return "Button #" + FormatInt(usage);
  if (const char* prefix = PagePrefix(usagePage)) return prefix + Hex(usage);
  // Only pages with no named table and no prefix reach this test, so any page from 0xFF01 up gives
  // e.g. "Vendor Defined Usage 0x20" for usage 0x20.
  if (usagePage >= 0xFF01) return "Vendor Defined Usage 0x" + Hex(usage);
  // The fallback for every other page, e.g. page 0x06 usage 1 gives "Page: 0x6, Usage: 0x1".
  return "Page: 0x" + Hex(usagePage) + ", Usage: 0x" + Hex(usage);
}

// With a null field or a zero size it returns before building any name, so nothing is written.
// Otherwise the name is built in full and then cut to fit the field.
void NewHIDGetUsageName(long usagePage, long usage, char* name, size_t nameSize) {
  if (name == nullptr || nameSize == 0) return;
  CopyToField(name, nameSize, HIDUsageName(usagePage, usage));
}

}  // namespace zm
