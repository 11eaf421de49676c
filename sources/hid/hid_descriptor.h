// HID report descriptors and input reports.
//
// ParseReportDescriptor turns a device's report descriptor (the bytes of sysfs
// "report_descriptor") into a flat list of elements in parse order: collections, inputs, outputs
// and features, each with its usage, logical and physical range and its place in its report.
// HidReportDecoder turns one input report, as read from the hidraw node, into the integer values
// of the input elements.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zm {

// Element types (the numbers the device-list kit uses).
inline constexpr int32_t kHIDElementTypeInputMisc = 1;
inline constexpr int32_t kHIDElementTypeInputButton = 2;
inline constexpr int32_t kHIDElementTypeInputAxis = 3;
inline constexpr int32_t kHIDElementTypeInputScanCodes = 4;
inline constexpr int32_t kHIDElementTypeOutput = 0x81;
inline constexpr int32_t kHIDElementTypeFeature = 0x101;
inline constexpr int32_t kHIDElementTypeCollection = 0x201;

// Limits on what one descriptor may create. A descriptor is outside input: a usage range or a
// report count of millions must not turn into millions of elements.
inline constexpr int kHidMaxParsedElements = 4096;
inline constexpr int kHidMaxUsagesPerItem = 1024;
inline constexpr int kHidMaxGlobalStack = 16;
inline constexpr int kHidMaxArrayValue = 2048;   // array slot values from 0 to this - 1 are used
inline constexpr int kHidMaxReportBytes = 4096;  // one report, report id byte excluded

struct HidParsedElement {
  int32_t type = 0;        // kHIDElementType*
  int32_t usagePage = 0;
  int32_t usage = 0;
  int32_t cookie = 0;      // 1-based position in the parse order
  int32_t min = 0;         // logical range
  int32_t max = 0;
  int32_t physicalMin = 0; // physical range (the logical one when the descriptor gives none)
  int32_t physicalMax = 0;
  bool relative = false;
  bool nullState = false;
  bool isArray = false;    // one usage of an array field: 1 while that usage is reported
  int32_t collectionType = 0;  // collections only
  int32_t depth = 0;           // collection nesting at which the element stands
  // Where the element's data lies (inputs, outputs, features).
  int32_t reportID = 0;
  int32_t reportSize = 0;  // bits per field
  int32_t reportCount = 1; // fields (arrays: slots)
  int32_t bitOffset = 0;   // of the (first) field, after the report id byte
  int32_t arrayIndex = 0;  // arrays: the slot value that means this usage
};

struct HidApplication {
  int32_t usagePage = 0;
  int32_t usage = 0;
};

struct HidDescriptorInfo {
  std::vector<HidParsedElement> elements;
  std::vector<HidApplication> applications;  // top-level application collections
  bool usesReportIDs = false;
  bool complete = true;     // false: the descriptor was malformed; elements hold what came before
  bool truncated = false;   // an element or usage limit was reached
};

// Parses a report descriptor. Never fails hard: a malformed descriptor gives the elements found
// before the fault, with `complete` false.
HidDescriptorInfo ParseReportDescriptor(const uint8_t* data, size_t size);

// Byte length of a report of the given kind (input, output or feature type) and id, id byte
// excluded; 0 when no element uses it.
int ReportByteLength(const HidDescriptorInfo& info, int32_t type, int32_t reportID);

// Decodes input reports into per-element values. values[i] belongs to elements[i] of the parsed
// descriptor; only input elements are written.
class HidReportDecoder {
 public:
  HidReportDecoder() = default;
  explicit HidReportDecoder(const HidDescriptorInfo& info);

  // `report` is what one read of the hidraw node returned (with the id byte first when the
  // device uses report ids). Reports of unknown ids are ignored; a short report updates the
  // fields that it holds whole. Returns false when nothing was decoded.
  bool Decode(const uint8_t* report, size_t length, std::atomic<int32_t>* values) const;

 private:
  struct Field {
    int32_t bitOffset;
    int32_t bitSize;
    bool isSigned;
    bool isArray;
    int32_t element;     // variable: the element; array: first element of its usages
    int32_t slots;       // array: number of slots
    std::vector<int32_t> usageElements;  // array: slot value -> element or -1
  };
  struct Report {
    int32_t id = -1;
    std::vector<Field> fields;
  };
  const Report* Find(int32_t id) const;

  std::vector<Report> reports_;
  bool usesReportIDs_ = false;
};

// Reads `bitSize` bits (1..32) at `bitOffset` of a little-endian report, sign-extended when asked.
int32_t ExtractReportBits(const uint8_t* data, size_t length, int32_t bitOffset, int32_t bitSize,
                          bool isSigned);

}  // namespace zm
