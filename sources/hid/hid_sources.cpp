/*
 * Mirrors the kit's device list into the fixed DevInfoList table, binds patch sources (_sens) to
 * devices and elements, reads element values on the tick and builds the browser labels.
 * ScanForDevices rebuilds the kit list and fills the table, Check4IdenticalDevices numbers devices
 * of the same model, and MakeTheConnections rebinds saved sources by device identity plus element
 * cookie and name. GetRawData, installed by InstallHIDReader, runs on the tick; when it meets a
 * gone device it raises gDeviceRemoved, and ShowRawData on the GUI poll then takes gone devices
 * off the table under an engine pause. While entries shift, gDontGetRawData keeps the tick out.
 * Every side effect on patches or the browser goes through gHooks.
 */
#include "sources/hid/hid_sources.h"

#include "engine/model.h"
#include "engine/sources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/numbers.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "platform/hook_families.h"

namespace zm {

// Entries below gMaxDevices are live and the rest are cleared; an entry's index plus one is the
// list position stored in sources.
DevInfo DevInfoList[kHidMaxDevices];
int32_t gMaxDevices = 0;
// Upper bound on input elements kept per device, clamped to kHidMaxKeptElements when used.
int32_t gMaxElements = kHidStartMaxElements;
// 0 takes every device; any other value is a usage on usage page 1, dropped to 0 for good once it
// finds nothing.
int32_t gDevices = kHidJoysticksOnly;
// Display values per device row, written only for expanded devices; rows move with their device on
// removal.
float RawData[kHidMaxDevices][kHidElementRows];
float OldRawData[kHidMaxDevices][kHidElementRows];
// 1 while RemoveDeviceFromList shifts entries; GetRawData returns 0 meanwhile.
std::atomic<int32_t> gDontGetRawData{0};
// Raised by the tick, taken with exchange by ShowRawData so each raise runs the removal pass once.
std::atomic<int32_t> gDeviceRemoved{0};

namespace {

HidHooks gNoHooks;
// Points at gNoHooks unless SetHidHooks installed other hooks; a null argument restores gNoHooks.
HidHooks* gHooks = &gNoHooks;
const HookFamilyRegistration kHidHooksFamily{"HidHooks", [] { return gHooks != &gNoHooks; }};

// The input element types form one contiguous range.
bool IsInputType(int32_t type) {
  return type >= kHIDElementTypeInputMisc && type <= kHIDElementTypeInputScanCodes;
}

// Span of an element's logical range; 0 for an element whose maximum equals its minimum.
int64_t Span(const HIDElementRecord* e) {
  return static_cast<int64_t>(e->max) - static_cast<int64_t>(e->min);
}

// Not offset by the minimum: min 0, max 255, raw 128 gives about 0.502; min -127, max 127, raw
// -127 gives -0.5. A zero span returns 0 instead of dividing.
float Ratio(int32_t raw, const HIDElementRecord* e) {
  const int64_t span = Span(e);
  if (span == 0) return 0.0f;
  return static_cast<float>(raw) / static_cast<float>(span);
}

// The first `n` characters of a UTF-8 text (an invalid byte counts as one character).
std::string_view FirstChars(std::string_view text, size_t n) {
  size_t i = 0;
  for (size_t chars = 0; i < text.size() && chars < n; ++chars) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte sets the sequence length; a sequence cut by the end or with a bad continuation
    // byte counts as one byte, so the loop always advances. "é" (C3 A9) is one character of two
    // bytes.
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    if (i + len > text.size()) len = 1;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) len = 1;
    i += len;
  }
  return text.substr(0, i);
}

// The last `n` characters of a UTF-8 text.
std::string_view LastChars(std::string_view text, size_t n) {
  const size_t total = Utf8Length(text);
  if (total <= n) return text;
  // Skips the first total-n characters and keeps the rest.
  return text.substr(FirstChars(text, total - n).size());
}

std::string PadLeft(std::string text, size_t width) {
  // Width counts bytes, not characters.
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

void ClearEntry(DevInfo& d) { d = DevInfo{}; }

}  // namespace

void SetHidHooks(HidHooks* hooks) { gHooks = hooks != nullptr ? hooks : &gNoHooks; }
HidHooks& GetHidHooks() { return *gHooks; }

void ResetHidSources() {
  for (DevInfo& d : DevInfoList) ClearEntry(d);
  gMaxDevices = 0;
  gMaxElements = kHidStartMaxElements;
  gDevices = kHidJoysticksOnly;
  std::memset(RawData, 0, sizeof RawData);
  std::memset(OldRawData, 0, sizeof OldRawData);
  gDontGetRawData.store(0);
  gDeviceRemoved.store(0);
}

// Clears the table before rebuilding because HIDBuildDeviceList releases the previous list, which
// would leave the old devRecord pointers dangling.
void ScanForDevices() {
  for (DevInfo& d : DevInfoList) ClearEntry(d);
  gMaxDevices = 0;

  if (gDevices == 0) HIDBuildDeviceList(0, 0);
  else HIDBuildDeviceList(1, gDevices);
  int found = HIDCountDevices();

  // With the joysticks-only filter and no joystick, take every device, from now on too.
  if (found == 0 && gDevices != 0) {
    gHooks->UseAllHidDevices();
    gDevices = 0;
    HIDBuildDeviceList(0, 0);
    found = HIDCountDevices();
  }
  // Devices the user may not open are not listed; the user is told how many.
  gHooks->HidDevicesNotOpened(HIDCountUnopenedDevices());
  // With no device the table stays empty.
  if (found <= 0) return;
  if (found > kHidMaxDevices)
    std::fprintf(stderr, "zalMora: %d HID devices found; the first %d are used\n", found, kHidMaxDevices);
  gMaxDevices = std::min(found, kHidMaxDevices);

  const int limit = std::clamp<int32_t>(gMaxElements, 0, kHidMaxKeptElements);
  HIDDeviceRecord* device = HIDGetFirstDevice();
  for (int i = 0; i < gMaxDevices && device != nullptr; ++i, device = HIDGetNextDevice(device)) {
    DevInfo& info = DevInfoList[i];
    info.devRecord = device;
    // Counts the input elements first so the reserve fits: 40 inputs with a limit of 32 keeps the
    // first 32.
    int count = 0;
    for (HIDElementRecord* e = HIDGetFirstDeviceElement(device, kHIDElementTypeMaskInput); e != nullptr;
         e = HIDGetNextDeviceElement(e, kHIDElementTypeMaskInput))
      ++count;
    info.devNumElements = std::min(count, limit);
    info.devElements.reserve(static_cast<size_t>(info.devNumElements));
    HIDElementRecord* e = HIDGetFirstDeviceElement(device, kHIDElementTypeMaskInput);
    for (int k = 0; k < info.devNumElements && e != nullptr;
         ++k, e = HIDGetNextDeviceElement(e, kHIDElementTypeMaskInput)) {
      // Each kept element's user range is reset to 0 through its span.
      e->userMin = 0;
      e->userMax = static_cast<int32_t>(std::clamp<int64_t>(Span(e), INT32_MIN, INT32_MAX));
      info.devElements.push_back(e);
    }
    // Reset to the number actually pushed, in case the walk ended early.
    info.devNumElements = static_cast<int32_t>(info.devElements.size());
  }

  for (int i = 0; i < gMaxDevices; ++i) {
    DevInfo& info = DevInfoList[i];
    // A device whose product name contains "Quend" gets kQuendUsagePage on every input element,
    // kept or not.
    info.devQuend = std::strstr(info.devRecord->product, "Quend") != nullptr ? 1 : 0;
    if (info.devQuend)
      for (HIDElementRecord* e = HIDGetFirstDeviceElement(info.devRecord, kHIDElementTypeMaskInput);
           e != nullptr; e = HIDGetNextDeviceElement(e, kHIDElementTypeMaskInput))
        e->usagePage = kQuendUsagePage;
    // Cleared here so Check4IdenticalDevices starts from 0.
    info.devIdentical = 0;
  }
  Check4IdenticalDevices();
}

// Devices with equal vendor id, product id and product name each get their own list position:
// identical devices at rows 0, 2 and 4 get 1, 3 and 5, while a device alone of its model keeps 0.
void Check4IdenticalDevices() {
  for (int i = 0; i < gMaxDevices; ++i) {
    for (int j = i + 1; j < gMaxDevices; ++j) {
      const HIDDeviceRecord* a = DevInfoList[i].devRecord;
      const HIDDeviceRecord* b = DevInfoList[j].devRecord;
      if (a == nullptr || b == nullptr) continue;
      if (a->vendorID == b->vendorID && a->productID == b->productID &&
          FieldText(a->product, sizeof a->product) == FieldText(b->product, sizeof b->product)) {
        DevInfoList[i].devIdentical = i + 1;
        DevInfoList[j].devIdentical = j + 1;
      }
    }
  }
}

// Overwrites *s with the identity that FindDeviceForSource and MakeTheConnections later match on;
// false when the device or element index is out of range.
bool FillHidSource(int device, int element, _sens* s) {
  if (s == nullptr || device < 0 || device >= gMaxDevices) return false;
  const DevInfo& info = DevInfoList[device];
  if (info.devRecord == nullptr || element < 0 || element >= info.devNumElements) return false;
  HIDDeviceRecord* d = info.devRecord;
  HIDElementRecord* e = info.devElements[static_cast<size_t>(element)];
  *s = _sens{};
  s->hsrcDevice = d;
  s->hsrcElement = e;
  s->devVendorID = d->vendorID;
  s->devProdunctID = d->productID;
  s->devLocID = d->locationID;
  CopyToField(s->devProduct, sizeof s->devProduct, FieldText(d->product, sizeof d->product));
  CopyToField(s->hsrcName, sizeof s->hsrcName, FieldText(e->name, sizeof e->name));
  s->hsrcCookie = e->cookie;
  s->hsrcUsage = e->usage;
  s->hsrcUsagePage = e->usagePage;
  s->hsrcQuend = info.devQuend;
  s->hsrcQuendID = d->version;
  s->hsrcIdentical = info.devIdentical;
  s->hsrcListID = device + 1;
  s->hsrcInterface = d->deviceInterface;
  s->hsrcDisconnected = 0;
  return true;
}

// Returns the first row matching vendor, product id and name; among identical devices a Quend
// device is matched by version and others by the saved list position. -1 when none matches.
int FindDeviceForSource(const _sens& s) {
  const std::string_view product = FieldText(s.devProduct, sizeof s.devProduct);
  for (int i = 0; i < gMaxDevices; ++i) {
    const DevInfo& info = DevInfoList[i];
    const HIDDeviceRecord* d = info.devRecord;
    if (d == nullptr) continue;
    if (d->vendorID != s.devVendorID || d->productID != s.devProdunctID ||
        FieldText(d->product, sizeof d->product) != product)
      continue;
    if (info.devIdentical == 0) return i;
    if (s.hsrcQuend == 1) {
      if (d->version == s.hsrcQuendID) return i;
      continue;
    }
    // A line saved while its device was alone of its model has index 0: it takes the first of
    // the identical devices rather than none.
    if (s.hsrcIdentical == 0 || info.devIdentical == s.hsrcIdentical) return i;
  }
  return -1;
}

// Relinks patch actions first, then rebinds every HID source. Returns 1 when some source's device
// is missing; a source whose device is found but whose element is not is disconnected without
// setting the result.
int MakeTheConnections() {
  gHooks->RelinkPatchActions();
  int result = 0;
  gHooks->ForEachHidSource([&](_sens& s) {
    const int index = FindDeviceForSource(s);
    if (index < 0) {
      s.hsrcDisconnected = 1;
      s.hsrcDevice = nullptr;
      s.hsrcElement = nullptr;
      result = 1;
      return;
    }
    const DevInfo& info = DevInfoList[index];
    const std::string_view name = FieldText(s.hsrcName, sizeof s.hsrcName);
    for (HIDElementRecord* e : info.devElements) {
      if (e->cookie == s.hsrcCookie && FieldText(e->name, sizeof e->name) == name) {
        s.hsrcDevice = info.devRecord;
        s.hsrcElement = e;
        s.hsrcListID = index + 1;
        s.hsrcDisconnected = 0;
        s.hsrcIdentical = info.devIdentical;
        return;
      }
    }
    s.hsrcDisconnected = 1;
    s.hsrcDevice = nullptr;
    s.hsrcElement = nullptr;
  });
  return result;
}

// Shifts later rows down by one, clears the freed last row and disconnects sources bound to the
// removed record; the record itself lives on in the kit list until the list is released.
void RemoveDeviceFromList(int index) {
  if (index < 0 || index >= gMaxDevices) return;
  // The patch lines are edited too: the tick must be out of its walk.
  EnginePause pause;
  gDontGetRawData.store(1);
  HIDDeviceRecord* removed = DevInfoList[index].devRecord;
  --gMaxDevices;
  // The browser is told with the row index before the shift.
  gHooks->HidBrowserItemRemoved(index + kHidRemovalNoticeBase);
  for (int i = index; i < gMaxDevices; ++i) {
    DevInfoList[i] = std::move(DevInfoList[i + 1]);
    std::memcpy(RawData[i], RawData[i + 1], sizeof RawData[i]);
    std::memcpy(OldRawData[i], OldRawData[i + 1], sizeof OldRawData[i]);
  }
  ClearEntry(DevInfoList[gMaxDevices]);
  if (removed != nullptr) {
    gHooks->ForEachHidSource([&](_sens& s) {
      if (s.hsrcDevice == removed) {
        s.hsrcDevice = nullptr;
        s.hsrcElement = nullptr;
        s.hsrcDisconnected = 1;
      }
    });
  }
  gDontGetRawData.store(0);
}

// Removes rows from the end so nothing shifts, which disconnects every bound source before the kit
// frees its records; then rescans, adds browser rows and rebinds.
void RebuilDeviceList() {
  EnginePause pause;
  while (gMaxDevices > 0) RemoveDeviceFromList(gMaxDevices - 1);
  gMaxDevices = 0;
  HIDReleaseAllDeviceQueues();
  HIDReleaseDeviceList();
  ScanForDevices();
  gHooks->HidBrowserAddDeviceRows(gMaxDevices);
  MakeTheConnections();
  gHooks->UpdatePatchEntries();
  OpenLastDeviceRow();
}

void OpenLastDeviceRow() {
  if (gMaxDevices > 0) gHooks->HidBrowserOpenContainer(gMaxDevices);
}

// Stores the ratio on every call but returns 1 only when it differs from hsrcPrevValue; the scaled
// and calibrated values equal the ratio here. The atomic_ref stores let other threads read these
// fields while the tick writes them.
int GetRawData(_sens* s) {
  if (s == nullptr || gDontGetRawData.load(std::memory_order_acquire) == 1) return 0;
  if (s->hsrcDisconnected == 1 || s->hsrcDevice == nullptr) return 0;
  if (!HIDIsValidElement(s->hsrcDevice, s->hsrcElement)) {
    // The kit has flagged the device gone; the GUI poll takes it off the list.
    gDeviceRemoved.store(1, std::memory_order_release);
    return 0;
  }
  const float value = Ratio(HIDGetElementValue(s->hsrcDevice, s->hsrcElement), s->hsrcElement);
  std::atomic_ref<float>(s->hsrcValue).store(value, std::memory_order_relaxed);
  if (value == s->hsrcPrevValue) return 0;
  s->hsrcPrevValue = value;
  std::atomic_ref<float>(s->hsrcScaledValue).store(value, std::memory_order_relaxed);
  std::atomic_ref<float>(s->hsrcCalibratedValue).store(value, std::memory_order_relaxed);
  return 1;
}

void ShowRawData() {
  if (gDontRun.load()) return;

  // Rows are removed from the end so indexes still to visit stay valid.
  if (gDeviceRemoved.exchange(0) == 1) {
    for (int i = gMaxDevices - 1; i >= 0; --i) {
      const HIDDeviceRecord* d = DevInfoList[i].devRecord;
      if (d != nullptr && d->gone.load(std::memory_order_acquire)) RemoveDeviceFromList(i);
    }
    gHooks->UpdatePatchEntries();
  }

  const float range = gHooks->DataRange();
  for (int i = 0; i < gMaxDevices; ++i) {
    DevInfo& info = DevInfoList[i];
    if (info.devRecord == nullptr) continue;
    bool lost = false;
    // An expanded device has every kept element read; a relative element is halved: with range 100
    // and ratio 0.5, absolute gives 50 and relative 25.
    if (info.devExpanded == 1) {
      for (int k = 0; k < info.devNumElements; ++k) {
        HIDElementRecord* e = info.devElements[static_cast<size_t>(k)];
        if (!HIDIsValidElement(info.devRecord, e)) {
          lost = true;
          break;
        }
        const float v = Ratio(HIDGetElementValue(info.devRecord, e), e);
        RawData[i][k] = e->relative ? 0.5f * range * v : v * range;
      }
    } else if (info.devNumElements > 0) {
      int32_t value = 0;
      lost = NewHIDGetElementValue(info.devRecord, info.devElements.front(), &value);
    }
    // A lost device rebuilds the whole list and ends this poll; gDeviceRemoved is raised so the
    // next poll runs the removal pass and patch update.
    if (lost) {
      RebuilDeviceList();
      gDeviceRemoved.store(1);
      return;
    }
  }
  gHooks->AfterHidPoll();
}

// Returns true when the element counts as lost: invalid, node closed, a feature query failing
// other than unsupported, or a get failing with kHIDErrorNotAttached. Unsupported feature queries
// fall back to the last reported value; types that are neither input nor feature yield 0 and
// false.
bool NewHIDGetElementValue(HIDDeviceRecord* device, HIDElementRecord* element, int32_t* value) {
  int32_t dummy = 0;
  if (value == nullptr) value = &dummy;
  *value = 0;
  if (!HIDIsValidElement(device, element) || device->deviceInterface < 0) return true;
  int32_t v = 0;
  bool readIt = IsInputType(element->type);
  if (element->type == kHIDElementTypeFeature) {
    const int32_t r = HIDDeviceQueryElementValue(device, element->cookie, &v);
    if (r == kHIDErrorUnsupported) readIt = true;
    else if (r != kHIDSuccess) return true;
  }
  if (readIt) {
    const int32_t r = HIDDeviceGetElementValue(device, element->cookie, &v);
    // Other get failures give 0 but do not count as loss.
    if (r != kHIDSuccess) {
      *value = 0;
      return r == kHIDErrorNotAttached;
    }
  }
  // The calibration range only widens with each value read.
  element->calMin = std::min(element->calMin, v);
  element->calMax = std::max(element->calMax, v);
  *value = v;
  return false;
}

// Maps kit results to their low 12 bits, so kHIDErrorIOError (0xE00002CA) gives 0x2CA (714) and
// 0xE0000001 gives 1; anything else gives 0.
int CheckIOErrors(int32_t code) {
  const auto c = static_cast<uint32_t>(code);
  if (c == 0xE0000001u) return 1;
  // The results from 0x2BC to 0x2F0; 0x2CB and 0x2DC are not defined.
  if (c >= 0xE00002BCu && c <= 0xE00002F0u && c != 0xE00002CBu && c != 0xE00002DCu)
    return static_cast<int>(c & 0xFFF);
  return 0;
}

// Quend devices read "Quend" plus the version padded to 3 ("Quend  7"); identical devices are
// prefixed with their list position ("3:Pad"). A label longer than 7 characters is cut to 8 and
// ends in ":", so "Quend  7" becomes "Quend  7:".
std::string HIDDeviceLabelFor(std::string_view product, bool quend, int32_t version, int32_t identical,
                              int listPosition) {
  std::string label;
  if (quend) label = "Quend" + PadLeft(FormatInt(version), 3);
  else if (identical != 0) label = FormatInt(listPosition) + ":" + std::string(product);
  else label = std::string(product);
  if (Utf8Length(label) > 7) label = std::string(FirstChars(label, 8)) + ":";
  return label;
}

std::string HIDDeviceLabel(int index) {
  if (index < 0 || index >= gMaxDevices || DevInfoList[index].devRecord == nullptr) return {};
  const DevInfo& info = DevInfoList[index];
  const HIDDeviceRecord* d = info.devRecord;
  return HIDDeviceLabelFor(FieldText(d->product, sizeof d->product), info.devQuend != 0, d->version,
                           info.devIdentical, index + 1);
}

// An empty name becomes "Unnamed Sensor" and the first "Usage " is removed; a label over 22
// characters becomes "..." plus its last 20.
std::string HIDElementLabel(std::string_view usageName) {
  std::string label = usageName.empty() ? std::string("Unnamed Sensor") : std::string(usageName);
  const size_t at = label.find("Usage ");
  if (at != std::string::npos) label.erase(at, 6);
  if (Utf8Length(label) > 22) label = "..." + std::string(LastChars(label, 20));
  return label;
}

std::string HIDSourceText(int device, int element) {
  if (device < 0 || device >= gMaxDevices) return {};
  const DevInfo& info = DevInfoList[device];
  if (element < 0 || element >= info.devNumElements) return {};
  const HIDElementRecord* e = info.devElements[static_cast<size_t>(element)];
  return HIDDeviceLabel(device) + " " + HIDElementLabel(HIDUsageName(e->usagePage, e->usage));
}

// Lines past kHidLastPatchLineOnPage are not written.
void SetElementNames(int firstLine, int device) {
  if (device < 0 || device >= gMaxDevices || firstLine < 0) return;
  const DevInfo& info = DevInfoList[device];
  for (int k = 0; k < info.devNumElements && firstLine + k <= kHidLastPatchLineOnPage; ++k)
    gHooks->SetPatchSourceText(firstLine + k, HIDSourceText(device, k));
}

int HIDElementScaledMaximum(const _sens* source) {
  if (source == nullptr || source->hsrcElement == nullptr) return 0;
  return source->hsrcElement->scaledMax;
}

void InstallHIDReader() {
  HIDReader reader;
  reader.getRawData = &GetRawData;
  reader.elementScaledMaximum = &HIDElementScaledMaximum;
  SetHIDReader(reader);
}

// Visits only lines whose source type is 0 and whose HID source is set, with each state's line
// count clamped to the table.
void HidHooks::ForEachHidSource(const std::function<void(_sens&)>& visit) {
  for (int state = 0; state < kStateRows; ++state) {
    const int lines = std::clamp(gMaxPatches[state], 0, kLinesPerState);
    for (int line = 0; line < lines; ++line) {
      PatchRecord& p = PatchData[state][line];
      if (p.patchSrcType == 0 && p.patchSrc.hid != nullptr) visit(*p.patchSrc.hid);
    }
  }
}

// An out-of-range action number is rebound to action 0 and reset to 0; with no actions it gets a
// null action and keeps its number.
void HidHooks::RelinkPatchActions() {
  for (int state = 0; state < kStateRows; ++state) {
    const int lines = std::clamp(gMaxPatches[state], 0, kLinesPerState);
    for (int line = 0; line < lines; ++line) {
      PatchRecord& p = PatchData[state][line];
      const bool valid = p.patchActNr >= 0 && p.patchActNr < gMaxActions;
      p.patchAction = valid ? ActionList[p.patchActNr] : (gMaxActions > 0 ? ActionList[0] : nullptr);
      if (!valid && gMaxActions > 0) p.patchActNr = 0;
    }
  }
}

}  // namespace zm
