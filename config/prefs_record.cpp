// The byte layout of the preferences file: decoding, encoding and the range checks of a record
// read from a file.
#include <cstring>

#include "config/prefs.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace zm {
namespace {

// Offsets of the file layout.
constexpr size_t kOffAllDevices = 0;
constexpr size_t kOffQuickSynth = 4;
constexpr size_t kOffMidiIn = 8;
constexpr size_t kOffMidiOut = 12;
constexpr size_t kOffReserved0 = 16;
// Each window takes 12 bytes, a 32-bit flag and four 16-bit bounds: 84 + 12 = 96 and 96 + 12 =
// 108.
constexpr size_t kOffConfigWindow = 84;
constexpr size_t kOffStatusWindow = 96;
constexpr size_t kOffAutoConfigure = 108;
constexpr size_t kOffReserved1 = 112;
constexpr size_t kOffDefaultOut = 116;
constexpr size_t kOffReserved2 = 120;
// The port name field spans 64 bytes, from 124 to 188.
constexpr size_t kOffPortName = 124;
constexpr size_t kPortNameFieldSize = 64;
constexpr size_t kOffMaxElements = 188;
constexpr size_t kOffMaxTimers = 192;
constexpr size_t kOffOSCNames = 196;  // local, client 1..4, then addresses 1..4
// Nine 32-byte name fields: 196 + 9 × 32 = 484, where the five 4-byte ports start; they end at
// 504.
constexpr size_t kOSCFieldSize = 32;
constexpr size_t kOffOSCPorts = 484;  // local, client 1..4
// From 504 to 548, eleven consecutive 32-bit integers.
constexpr size_t kOffMaxOSCMessages = 504;
constexpr size_t kOffOSCInPort = 508;
constexpr size_t kOffDataRange = 512;
constexpr size_t kOffAudioInDevice = 516;
constexpr size_t kOffAudioFrameSize = 520;
constexpr size_t kOffAudioEnabled = 524;
constexpr size_t kOffMaxWiiRemotes = 528;
constexpr size_t kOffVideoEnabled = 532;
constexpr size_t kOffVideoInDevice = 536;
constexpr size_t kOffVideoResolution = 540;
constexpr size_t kOffMaxVideoObjects = 544;
// Each color entry takes 8 bytes: a 32-bit RGB value, one colorAdd byte and three padding bytes.
constexpr size_t kOffObjectColors = 548;
constexpr size_t kColorEntrySize = 8;
// The per-list counts start right after the last color entry, as the first static_assert checks,
// and run up to kOffSerialEnabled.
constexpr size_t kOffObjectColorCounts = 10788;
constexpr size_t kOffSerialEnabled = 10828;
constexpr size_t kOffSerialBaudrate = 10832;
constexpr size_t kOffPollingInterval = 10836;
// The reserved tail runs from here to the end of a current-size file.
constexpr size_t kOffReservedTail = 10840;

// These asserts tie the computed offsets to the record's declared sizes, so a size change without
// moving the offsets stops the build.
static_assert(kOffObjectColors + kPrefObjectLists * kPrefColorsPerList * kColorEntrySize ==
              kOffObjectColorCounts);
static_assert(kOffReservedTail + sizeof(v4Prefs::PrefReservedTail) == kPrefsFileSize);
static_assert(kOffReserved0 + sizeof(v4Prefs::PrefReserved0) == kOffConfigWindow);
static_assert(kOffOSCNames + 9 * kOSCFieldSize == kOffOSCPorts);

// Fields are big-endian: bytes 00 00 01 F4 give 500, and FF FF FF FF gives -1 once the unsigned
// value is taken as signed.
int32_t Get32(const uint8_t* b, size_t off) {
  const uint32_t v = (uint32_t{b[off]} << 24) | (uint32_t{b[off + 1]} << 16) |
                     (uint32_t{b[off + 2]} << 8) | uint32_t{b[off + 3]};
  return static_cast<int32_t>(v);
}
int16_t Get16(const uint8_t* b, size_t off) {
  // The same byte order on two bytes: 80 00 gives -32768.
  return static_cast<int16_t>(static_cast<uint16_t>((b[off] << 8) | b[off + 1]));
}
// Put32 and Put16 are the inverses of Get32 and Get16, writing the most significant byte first.
void Put32(uint8_t* b, size_t off, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  b[off] = static_cast<uint8_t>(v >> 24);
  b[off + 1] = static_cast<uint8_t>(v >> 16);
  b[off + 2] = static_cast<uint8_t>(v >> 8);
  b[off + 3] = static_cast<uint8_t>(v);
}
void Put16(uint8_t* b, size_t off, int16_t value) {
  const uint16_t v = static_cast<uint16_t>(value);
  b[off] = static_cast<uint8_t>(v >> 8);
  b[off + 1] = static_cast<uint8_t>(v);
}

// The flag is at +0, then top, left, bottom and right at +4, +6, +8 and +10.
PrefWindow GetWindow(const uint8_t* b, size_t off) {
  PrefWindow w;
  w.WindFlag = Get32(b, off);
  w.WindBounds.top = Get16(b, off + 4);
  w.WindBounds.left = Get16(b, off + 6);
  w.WindBounds.bottom = Get16(b, off + 8);
  w.WindBounds.right = Get16(b, off + 10);
  return w;
}
void PutWindow(uint8_t* b, size_t off, const PrefWindow& w) {
  Put32(b, off, w.WindFlag);
  Put16(b, off + 4, w.WindBounds.top);
  Put16(b, off + 6, w.WindBounds.left);
  Put16(b, off + 8, w.WindBounds.bottom);
  Put16(b, off + 10, w.WindBounds.right);
}

// A Mac OS Roman field of the file into a UTF-8 field of the record. The field's text ends at its
// first NUL or, when a file has none, at the field's last byte.
void GetString(const uint8_t* b, size_t off, size_t fileSize, char* field, size_t fieldSize) {
  const char* src = reinterpret_cast<const char*>(b + off);
  // Each Roman byte above 0x7F becomes two or three UTF-8 bytes, so the text can grow; CopyToField
  // is given the record field's size.
  const std::string_view roman = FieldText(src, fileSize - 1);
  CopyToField(field, fieldSize, MacRomanToUtf8(roman));
}
// A UTF-8 field of the record into a Mac OS Roman field of the file, cut to fit, NUL-filled.
void PutString(uint8_t* b, size_t off, size_t fileSize, const char* field, size_t fieldSize) {
  const std::string roman = Utf8ToMacRoman(FieldText(field, fieldSize));
  // The whole field is zeroed and at most fileSize - 1 bytes are copied, so a 70-byte text in the
  // 64-byte port field keeps 63 bytes and a final NUL.
  const size_t n = roman.size() < fileSize - 1 ? roman.size() : fileSize - 1;
  std::memset(b + off, 0, fileSize);
  std::memcpy(b + off, roman.data(), n);
}

// Index 0 is the local name, 1 to 4 the client names and 5 to 8 the addresses, the order of the
// 32-byte fields from kOffOSCNames; i must be 0 to 8.
char* OSCField(v4Prefs& p, int i) {
  char* fields[9] = {p.PrefOSCLocalName,   p.PrefOSClient1Name,  p.PrefOSClient2Name,
                     p.PrefOSClient3Name,  p.PrefOSClient4Name,  p.PrefOSCAdress1Name,
                     p.PrefOSCAdress2Name, p.PrefOSCAdress3Name, p.PrefOSCAdress4Name};
  return fields[i];
}
// Index 0 is the local port and 1 to 4 the client ports; callers pass 0 to 4.
int32_t* OSCPort(v4Prefs& p, int i) {
  int32_t* ports[5] = {&p.PrefOSCLocalPort, &p.PrefOSClient1Port, &p.PrefOSClient2Port,
                       &p.PrefOSClient3Port, &p.PrefOSClient4Port};
  return ports[i];
}

}  // namespace

bool DecodePrefsImage(const uint8_t* data, size_t size, v4Prefs* out) {
  // Input shorter than an earlier version's file is refused, and *out is left untouched.
  if (data == nullptr || out == nullptr || size < kPrefsOldFileSize) return false;
  // Work on a full-size copy: the fields an earlier version's file lacks read as zero.
  PrefsImage image;
  // Input longer than a current file is cut to kPrefsFileSize bytes, and the rest is ignored.
  std::memcpy(image.bytes, data, size < kPrefsFileSize ? size : kPrefsFileSize);
  const uint8_t* b = image.bytes;
  // The record is built in a local and copied to *out only once every field is decoded.
  v4Prefs p;
  p.PrefAllDevices = Get32(b, kOffAllDevices);
  p.PrefQuickSynth = Get32(b, kOffQuickSynth);
  p.PrefMidiIn = Get32(b, kOffMidiIn);
  p.PrefMidiOut = Get32(b, kOffMidiOut);
  std::memcpy(p.PrefReserved0, b + kOffReserved0, sizeof p.PrefReserved0);
  p.ConfigWindow = GetWindow(b, kOffConfigWindow);
  p.StatusWindow = GetWindow(b, kOffStatusWindow);
  p.AutoConfigure = Get32(b, kOffAutoConfigure);
  p.PrefReserved1 = Get32(b, kOffReserved1);
  p.PrefDefaultOut = Get32(b, kOffDefaultOut);
  p.PrefReserved2 = Get32(b, kOffReserved2);
  GetString(b, kOffPortName, kPortNameFieldSize, p.PrefPortName, sizeof p.PrefPortName);
  p.PrefMaxElements = Get32(b, kOffMaxElements);
  p.PrefMaxTimers = Get32(b, kOffMaxTimers);
  for (int i = 0; i < 9; ++i) {
    GetString(b, kOffOSCNames + i * kOSCFieldSize, kOSCFieldSize, OSCField(p, i),
              kPrefOSCFieldBytes);
  }
  for (int i = 0; i < 5; ++i) *OSCPort(p, i) = Get32(b, kOffOSCPorts + 4 * i);
  p.PrefMaxOSCMessages = Get32(b, kOffMaxOSCMessages);
  p.PrefOSCInPort = Get32(b, kOffOSCInPort);
  p.PrefDataRange = Get32(b, kOffDataRange);
  p.PrefAudioInDevice = Get32(b, kOffAudioInDevice);
  p.PrefAudioFrameSize = Get32(b, kOffAudioFrameSize);
  p.PrefAudioEnabled = Get32(b, kOffAudioEnabled);
  p.PrefMaxWiiRemotes = Get32(b, kOffMaxWiiRemotes);
  p.PrefVideoEnabled = Get32(b, kOffVideoEnabled);
  p.PrefVideoInDevice = Get32(b, kOffVideoInDevice);
  p.PrefVideoResolution = Get32(b, kOffVideoResolution);
  p.PrefMaxVideoObjects = Get32(b, kOffMaxVideoObjects);
  for (int l = 0; l < kPrefObjectLists; ++l) {
    for (int c = 0; c < kPrefColorsPerList; ++c) {
      // Entries are stored list by list: entry c of list l sits at kOffObjectColors + (l ×
      // kPrefColorsPerList + c) × 8.
      const size_t off = kOffObjectColors + (l * kPrefColorsPerList + c) * kColorEntrySize;
      OVColorValue& v = p.PrefObjectColors[l][c];
      // The cast back to unsigned lets RGB values with the top bit set round-trip unchanged.
      v.colorRGB = static_cast<uint32_t>(Get32(b, off));
      v.colorAdd = b[off + 4];
      std::memcpy(v.padding, b + off + 5, 3);
    }
    // Each list's count is one 32-bit integer after the color block, in list order.
    p.PrefObjectColorCounts[l] = Get32(b, kOffObjectColorCounts + 4 * l);
  }
  p.PrefSerialEnabled = Get32(b, kOffSerialEnabled);
  p.PrefSerialBaudrate = Get32(b, kOffSerialBaudrate);
  p.PrefPollingInterval = Get32(b, kOffPollingInterval);
  std::memcpy(p.PrefReservedTail, b + kOffReservedTail, sizeof p.PrefReservedTail);
  *out = p;
  return true;
}

void EncodePrefsImage(const v4Prefs& in, PrefsImage* image) {
  // A null image is ignored; each mapped field is overwritten, string fields in full, so the image
  // needs no clearing beforehand.
  if (image == nullptr) return;
  v4Prefs p = in;  // the accessors below take a mutable record
  uint8_t* b = image->bytes;
  Put32(b, kOffAllDevices, p.PrefAllDevices);
  Put32(b, kOffQuickSynth, p.PrefQuickSynth);
  Put32(b, kOffMidiIn, p.PrefMidiIn);
  Put32(b, kOffMidiOut, p.PrefMidiOut);
  std::memcpy(b + kOffReserved0, p.PrefReserved0, sizeof p.PrefReserved0);
  PutWindow(b, kOffConfigWindow, p.ConfigWindow);
  PutWindow(b, kOffStatusWindow, p.StatusWindow);
  Put32(b, kOffAutoConfigure, p.AutoConfigure);
  Put32(b, kOffReserved1, p.PrefReserved1);
  Put32(b, kOffDefaultOut, p.PrefDefaultOut);
  Put32(b, kOffReserved2, p.PrefReserved2);
  PutString(b, kOffPortName, kPortNameFieldSize, p.PrefPortName, sizeof p.PrefPortName);
  Put32(b, kOffMaxElements, p.PrefMaxElements);
  Put32(b, kOffMaxTimers, p.PrefMaxTimers);
  for (int i = 0; i < 9; ++i) {
    PutString(b, kOffOSCNames + i * kOSCFieldSize, kOSCFieldSize, OSCField(p, i),
              kPrefOSCFieldBytes);
  }
  for (int i = 0; i < 5; ++i) Put32(b, kOffOSCPorts + 4 * i, *OSCPort(p, i));
  Put32(b, kOffMaxOSCMessages, p.PrefMaxOSCMessages);
  Put32(b, kOffOSCInPort, p.PrefOSCInPort);
  Put32(b, kOffDataRange, p.PrefDataRange);
  Put32(b, kOffAudioInDevice, p.PrefAudioInDevice);
  Put32(b, kOffAudioFrameSize, p.PrefAudioFrameSize);
  Put32(b, kOffAudioEnabled, p.PrefAudioEnabled);
  Put32(b, kOffMaxWiiRemotes, p.PrefMaxWiiRemotes);
  Put32(b, kOffVideoEnabled, p.PrefVideoEnabled);
  Put32(b, kOffVideoInDevice, p.PrefVideoInDevice);
  Put32(b, kOffVideoResolution, p.PrefVideoResolution);
  Put32(b, kOffMaxVideoObjects, p.PrefMaxVideoObjects);
  for (int l = 0; l < kPrefObjectLists; ++l) {
    for (int c = 0; c < kPrefColorsPerList; ++c) {
      const size_t off = kOffObjectColors + (l * kPrefColorsPerList + c) * kColorEntrySize;
      const OVColorValue& v = p.PrefObjectColors[l][c];
      Put32(b, off, static_cast<int32_t>(v.colorRGB));
      b[off + 4] = v.colorAdd;
      std::memcpy(b + off + 5, v.padding, 3);
    }
    Put32(b, kOffObjectColorCounts + 4 * l, p.PrefObjectColorCounts[l]);
  }
  Put32(b, kOffSerialEnabled, p.PrefSerialEnabled);
  Put32(b, kOffSerialBaudrate, p.PrefSerialBaudrate);
  Put32(b, kOffPollingInterval, p.PrefPollingInterval);
  std::memcpy(b + kOffReservedTail, p.PrefReservedTail, sizeof p.PrefReservedTail);
}

namespace {

// Points at the caller's reporter only while CheckPrefsRecord runs; null otherwise, which sends
// reports to the prefs hooks.
const PrefsValueReporter* gReporter = nullptr;

// Replaces a value outside lo..hi by `fallback` and reports it.
int Check(int32_t* value, int32_t lo, int32_t hi, int32_t fallback, const char* name) {
  // In range, the value stays and 0 is returned; otherwise it is reported, replaced and 1
  // returned, so CheckPrefsRecord's sum counts the replacements.
  if (*value >= lo && *value <= hi) return 0;
  // A reporter that is set but empty also falls back to ReportProblem, with text such as
  // "preferences file: PrefDataRange 0 out of range, 127 used".
  if (gReporter != nullptr && *gReporter) {
    (*gReporter)(name, *value, fallback);
  } else {
    GetPrefsHooks().ReportProblem(std::string("preferences file: ") + name + " " + FormatInt(*value) +
                                  " out of range, " + FormatInt(fallback) + " used");
  }
  *value = fallback;
  return 1;
}

}  // namespace

int CheckPrefsRecord(v4Prefs* p, const PrefsValueReporter& report) {
  // A null record checks nothing and counts 0 replacements.
  if (p == nullptr) return 0;
  gReporter = &report;
  struct Done {
    // The destructor clears gReporter on every way out, so Check never calls a reporter whose
    // caller has returned.
    ~Done() { gReporter = nullptr; }
  } done;
  // With kMax as the upper bound, these checks reject only negative values.
  constexpr int32_t kMax = 0x7fffffff;
  int n = 0;
  n += Check(&p->PrefMidiIn, 0, kMax, 0, "PrefMidiIn");
  n += Check(&p->PrefMidiOut, 0, kMax, 1, "PrefMidiOut");
  n += Check(&p->PrefDefaultOut, 0, kMax, 1, "PrefDefaultOut");
  n += Check(&p->PrefMaxTimers, 1, kPrefMaxTimersLimit, 5, "PrefMaxTimers");
  // Reports number the ports 1 to 5 for OSCPort indexes 0 to 4.
  static const char* const kPortNames[5] = {"OSC port 1", "OSC port 2", "OSC port 3", "OSC port 4", "OSC port 5"};
  for (int i = 0; i < 5; ++i) n += Check(OSCPort(*p, i), 0, 65535, 5555, kPortNames[i]);
  n += Check(&p->PrefMaxOSCMessages, 0, kPrefMaxOSCMessagesLimit, 5, "PrefMaxOSCMessages");
  n += Check(&p->PrefOSCInPort, 1, 65535, 6666, "PrefOSCInPort");
  n += Check(&p->PrefDataRange, 1, kPrefMaxDataRange, 127, "PrefDataRange");
  n += Check(&p->PrefAudioInDevice, 0, kPrefMaxInputDevice, 0, "PrefAudioInDevice");
  // A frame size of 4096, for example, is outside 64 to 2048, so it becomes 512 and adds 1 to the
  // count.
  n += Check(&p->PrefAudioFrameSize, 64, 2048, 512, "PrefAudioFrameSize");
  n += Check(&p->PrefMaxWiiRemotes, 0, kPrefMaxWiiRemotesLimit, 1, "PrefMaxWiiRemotes");
  n += Check(&p->PrefVideoInDevice, 0, kPrefMaxInputDevice, 0, "PrefVideoInDevice");
  n += Check(&p->PrefVideoResolution, 1, 3, 3, "PrefVideoResolution");
  n += Check(&p->PrefMaxVideoObjects, 0, kPrefMaxVideoObjectsLimit, 1, "PrefMaxVideoObjects");
  for (int l = 0; l < kPrefObjectLists; ++l) {
    // Each list's count may run from 0 to kPrefColorsPerList, and every list reports under the
    // same name.
    n += Check(&p->PrefObjectColorCounts[l], 0, kPrefColorsPerList, 0, "PrefObjectColorCounts");
  }
  n += Check(&p->PrefPollingInterval, 1, kPrefMaxPollingInterval, 1, "PrefPollingInterval");
  return n;
}

}  // namespace zm
