/*
 * Supplies the rows of the Sensors drawer's source browsers, one static object per kind (HID,
 * MIDI, OSC, Wii, audio, video, serial) that answers for child ids, column texts, drags, opening
 * and activation by reading each source module's global tables, each table bounded by its live
 * count clamped to a fixed limit. Top-level ids are a list index plus one; element ids are the
 * parent id times a per-kind stride plus the element index plus one, so decoding divides and takes
 * the remainder. BrowserKindForItem, SourceBrowserControl and SourceKindAvailable all take the
 * same popup item numbers. The HID texts and drag are free functions that HidKind forwards to, and
 * every drag writes the shared drag globals.
 */
#include "ui/source_browsers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/connect/connect.h"
#include "engine/midi_in.h"
#include "engine/source_lists.h"
#include "platform/text.h"
#include "sources/audio/audio_browser.h"
#include "sources/audio/audio_input.h"
#include "sources/hid/hid_sources.h"
#include "sources/midi/midi_source_browser.h"
#include "sources/osc/osc_receiver.h"
#include "sources/osc/osc_sources.h"
#include "sources/serial/serial_sources.h"
#include "sources/video/video_sources.h"
#include "sources/wii/wii_sources.h"
#include "tracker/tracker.h"

namespace zm {

namespace {

// Formats into a 320-byte stack buffer; snprintf cuts longer output, so the returned text holds at
// most 319 characters and is always terminated.
std::string Printf(const char* format, auto... args) {
  char buffer[320];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Bounds every walk over DevInfoList by kHidMaxDevices, and a negative gMaxDevices gives no
// devices at all.
int HidDeviceCount() { return std::clamp<int>(gMaxDevices, 0, kHidMaxDevices); }

// The listed device of a device row (id d + 1), or -1.
int HidDeviceOfRow(int id) {
  // Device rows are 1..count, so the top level (0) and the larger element ids fall out here; an
  // entry whose devRecord is null is an empty slot. Example: id 3 names DevInfoList[2].
  if (id < 1 || id > HidDeviceCount()) return -1;
  return DevInfoList[id - 1].devRecord != nullptr ? id - 1 : -1;
}

// The device and kept element of an element row, false when it names none.
bool HidElementOfRow(int id, int* device, int* element) {
  // With stride S, an element id (d + 1)·S + e + 1 gives back d and e; if S were 512, id 517 gives
  // device 0, element 4. Ids up to S never name an element, and a remainder of 0 (e = -1) is
  // rejected.
  if (id <= kHidElementRows) return false;
  const int d = id / kHidElementRows - 1;
  const int e = id % kHidElementRows - 1;
  if (d < 0 || d >= HidDeviceCount() || e < 0) return false;
  const DevInfo& info = DevInfoList[d];
  if (info.devRecord == nullptr) return false;
  // The kept count is the smaller of the declared count and the vector's size, so a declared count
  // larger than the vector never indexes past it.
  const int kept = std::min<int>(info.devNumElements, static_cast<int>(info.devElements.size()));
  if (e >= kept || info.devElements[static_cast<size_t>(e)] == nullptr) return false;
  *device = d;
  *element = e;
  return true;
}

// The usage name of an element row as the browser shows it: "Usage " taken out, not shortened.
std::string HidUsageText(const HIDElementRecord* e) {
  // An empty usage name becomes "Unnamed Sensor"; otherwise only the first "Usage " is removed,
  // its six characters including the space.
  std::string name = HIDUsageName(e->usagePage, e->usage);
  if (name.empty()) return "Unnamed Sensor";
  const size_t at = name.find("Usage ");
  if (at != std::string::npos) name.erase(at, 6);
  return name;
}

// ---- The kinds ---------------------------------------------------------------------------------

class HidKind : public SourceBrowserKind {
 public:
  // Forwards its texts, tooltip and drag to the HID free functions further down, so the browser
  // and those functions agree on ids.
  int PopupItem() const override { return 1; }
  int DragType() const override { return kSrcHID; }
  // The top level lists only devices with a record; a device row lists its elements, capped by the
  // declared count, the vector's size and kHidMaxKeptElements; any other id gets an empty list.
  std::vector<int> Children(int id) const override {
    std::vector<int> ids;
    if (id == 0) {
      for (int d = 0; d < HidDeviceCount(); ++d)
        if (DevInfoList[d].devRecord != nullptr) ids.push_back(d + 1);
    } else if (const int d = HidDeviceOfRow(id); d >= 0) {
      const DevInfo& info = DevInfoList[d];
      const int kept = std::min<int>({info.devNumElements, static_cast<int>(info.devElements.size()),
                                      kHidMaxKeptElements});
      for (int e = 0; e < kept; ++e) ids.push_back(id * kHidElementRows + e + 1);
    }
    return ids;
  }
  std::string Text(int id, int column) const override {
    return column == 0 ? HidRowName(id) : HidRowValue(id);
  }
  bool Drag(int id, std::string* text, bool* whole) const override {
    // SensorAddDragItem sets gDeviceDragged to 1 for a device row and 0 for an element row, which
    // becomes *whole.
    if (!SensorAddDragItem(id, text)) return false;
    *whole = gDeviceDragged != 0;
    return true;
  }
  std::string ToolTip(int id) const override { return HidRangeTag(id); }
  void Opened(int id, bool open) const override {
    // The open state is kept in the device's DevInfo entry; ids that are not device rows are
    // ignored.
    if (const int d = HidDeviceOfRow(id); d >= 0) DevInfoList[d].devExpanded = open ? 1 : 0;
  }
};

int MidiPorts() { return std::clamp(gMaxMidinPorts, 0, kMaxMidiSources); }

// Three levels: each port's source row holds kMidiChannels channel rows, each channel holds
// kMidiEventKinds event rows, and event rows are leaves.
class MidiKind : public SourceBrowserKind {
 public:
  int PopupItem() const override { return 2; }
  int DragType() const override { return kSrcMIDI; }
  int Columns() const override { return 3; }
  std::string Header(int column) const override {
    return column == 0 ? "Name" : column == 1 ? "Data 1" : "Data 2";
  }
  std::vector<int> Children(int id) const override {
    std::vector<int> ids;
    if (id == 0) {
      for (int p = 0; p < MidiPorts(); ++p) ids.push_back(MidiSourceItem(p));
      return ids;
    }
    const MidiRow row = DecodeMidiItem(id);
    if (row.kind == MidiRowKind::kSource) {
      for (int ch = 0; ch < kMidiChannels; ++ch) ids.push_back(MidiChannelItem(row.port, ch));
    } else if (row.kind == MidiRowKind::kChannel) {
      for (int t = 0; t < kMidiEventKinds; ++t)
        ids.push_back(MidiEventItem(row.port, row.channel, t));
    }
    return ids;
  }
  std::string Text(int id, int column) const override {
    static constexpr uint32_t kColumns[3] = {kMidiColumnName, kMidiColumnData1, kMidiColumnData2};
    MidiItemValue v;
    if (column < 0 || column > 2) return {};
    // An out-of-range column or any result other than kMidiItemDataDone gives an empty text.
    if (MidiGetSetItemData(id, kColumns[column], false, &v) != kMidiItemDataDone) return {};
    return v.text;
  }
  // Only event rows start a drag; source and channel rows refuse it, where the default accepts any
  // id above 0.
  bool CanDrag(int id) const override { return DecodeMidiItem(id).kind == MidiRowKind::kEvent; }
  bool Drag(int id, std::string* text, bool* whole) const override {
    *whole = false;
    return MidiAddDragItem(id, text);
  }
};

int OSCCount() { return std::clamp<int>(gMaxOSCMessages, 0, kMaxOSCMessages); }

// A flat list: ids are the message index plus one, and null slots are skipped, so the ids can have
// gaps.
class OSCKind : public SourceBrowserKind {
 public:
  int PopupItem() const override { return 4; }
  int DragType() const override { return kSrcOSC; }
  std::vector<int> Children(int id) const override {
    std::vector<int> ids;
    if (id != 0) return ids;
    for (int i = 0; i < OSCCount(); ++i)
      if (OSCMessageList[i] != nullptr) ids.push_back(i + 1);
    return ids;
  }
  std::string Text(int id, int column) const override {
    std::string text;
    // Column 0 reads the name; every other column reads the value.
    OSCGetSetItemData(id, column == 0 ? kOSCColumnName : kOSCColumnValue, false, &text);
    return text;
  }
  bool Drag(int id, std::string* text, bool* whole) const override {
    *whole = false;
    return OSCAddDragItem(id, text);
  }
  void Activated(int id, bool doubleClick) const override {
    // A single click goes out as a selection notification, a double click as a double-click
    // notification.
    OSCItemNotification(id, doubleClick ? kBrowserItemDoubleClicked : kBrowserItemSelected);
  }
};

int WiiCount() { return std::clamp<int>(gNumWiiConnected, 0, kWiiRemoteListEntries); }

class WiiKind : public SourceBrowserKind {
 public:
  int PopupItem() const override { return 5; }
  int DragType() const override { return kSrcWii; }
  std::vector<int> Children(int id) const override {
    std::vector<int> ids;
    if (id == 0) {
      for (int k = 0; k < WiiCount(); ++k)
        if (WiiRemoteList[k] != nullptr) ids.push_back(k + 1);
    } else if (id <= WiiCount() && WiiRemoteList[id - 1] != nullptr) {
      // The element count is clamped to kWiiElementSlots - 1; element e of remote id k gets
      // k·kWiiItemsPerRemote + e + 1, so remote 2's first element is 2·kWiiItemsPerRemote + 1.
      const int n = std::clamp<int>(WiiRemoteList[id - 1]->wreNumElements, 0, kWiiElementSlots - 1);
      for (int e = 0; e < n; ++e) ids.push_back(id * kWiiItemsPerRemote + e + 1);
    }
    return ids;
  }
  std::string Text(int id, int column) const override {
    WiiItemValue v;
    WiiGetSetItemData(id, column == 0 ? kWiiNameColumn : kWiiValueColumn, false, &v);
    return v.text;
  }
  bool Drag(int id, std::string* text, bool* whole) const override {
    if (!WiiAddDragItem(id, text)) return false;
    *whole = gWiiDragged != 0;
    return true;
  }
  void Opened(int id, bool open) const override {
    // Only remote rows that are listed and non-null keep an open state; element ids fall outside
    // 1..count.
    if (id >= 1 && id <= WiiCount() && WiiRemoteList[id - 1] != nullptr)
      WiiRemoteList[id - 1]->wreExpanded = open ? 1 : 0;
  }
};

// Two rows per audio message, clamped to kMaxAudioMessages: 3 messages give 6 slots to check.
int AudioRows() { return std::clamp(2 * gMaxAudioMessages, 0, kMaxAudioMessages); }

class AudioKind : public SourceBrowserKind {
 public:
  int PopupItem() const override { return 6; }
  int DragType() const override { return kSrcAudio; }
  std::vector<int> Children(int id) const override {
    std::vector<int> ids;
    if (id != 0) return ids;
    for (int k = 0; k < AudioRows(); ++k)
      if (AudioMessageList[k] != nullptr) ids.push_back(k + 1);
    return ids;
  }
  std::string Text(int id, int column) const override {
    std::string text;
    AudioGetSetItemData(id, column == 0 ? kAudioNameColumn : kAudioValueColumn, false, &text);
    return text;
  }
  bool Drag(int id, std::string* text, bool* whole) const override {
    *whole = false;
    return AudioAddDragItem(id, text);
  }
};

int VideoCount() { return std::clamp<int>(gMaxVideoObjects, 0, kMaxVideoObjects); }

class VideoKind : public SourceBrowserKind {
 public:
  int PopupItem() const override { return 7; }
  int DragType() const override { return kSrcVideo; }
  std::vector<int> Children(int id) const override {
    std::vector<int> ids;
    if (id == 0) {
      for (int o = 0; o < VideoCount(); ++o)
        if (VideoObjectList[o] != nullptr) ids.push_back(o + 1);
    } else if (id <= VideoCount() && VideoObjectList[id - 1] != nullptr) {
      // Objects hold at most kVideoObjectElements element rows, numbered like Wii's with the
      // stride kVideoRowsPerObject.
      const int n = std::clamp<int>(VideoObjectList[id - 1]->voNumElements, 0, kVideoObjectElements);
      for (int e = 0; e < n; ++e) ids.push_back(id * kVideoRowsPerObject + e + 1);
    }
    return ids;
  }
  std::string Text(int id, int column) const override {
    return VideoGetSetItemData(id, column == 0 ? VideoItemProperty::kName : VideoItemProperty::kValue)
        .text;
  }
  bool Drag(int id, std::string* text, bool* whole) const override {
    if (!VideoAddDragItem(id, text)) return false;
    *whole = gVideoDragged != 0;
    return true;
  }
  void Opened(int id, bool open) const override {
    // Passes the object's list index (id - 1) on to the video module to record the open state.
    if (id >= 1 && id <= VideoCount()) SetVideoObjectRowOpen(id - 1, open);
  }
  void Activated(int id, bool doubleClick) const override {
    VideoItemNotification(id, doubleClick ? VideoNotification::kDoubleClick
                                          : VideoNotification::kSelected);
  }
};

int SerialCount() { return std::clamp<int>(gMaxSerialDevices, 0, kMaxSerialDevices); }

class SerialKind : public SourceBrowserKind {
 public:
  int PopupItem() const override { return 8; }
  int DragType() const override { return kSrcSerial; }
  std::vector<int> Children(int id) const override {
    std::vector<int> ids;
    if (id == 0) {
      for (int b = 0; b < SerialCount(); ++b)
        if (SerialDeviceList[b] != nullptr) ids.push_back(b + 1);
    } else if (id < kSerialFirstInputItem && id <= SerialCount() &&
               SerialDeviceList[id - 1] != nullptr) {
      // Capping at kSerialRowsPerBoard - 1 keeps element ids below the next board's: with stride
      // R, board b's last id is at most b·R + R - 1.
      const int n = std::clamp<int>(SerialDeviceList[id - 1]->serDevNumElements, 0,
                                    std::min(kSerialDeviceElements, kSerialRowsPerBoard - 1));
      for (int i = 0; i < n; ++i) ids.push_back(id * kSerialRowsPerBoard + i + 1);
    }
    return ids;
  }
  std::string Text(int id, int column) const override {
    SerialItemData d;
    SerialGetSetItemData(id, column == 0 ? SerialItemProperty::kNameColumn
                                         : SerialItemProperty::kValueColumn,
                         &d, false);
    // When the call leaves d.filled unset, the column shows an empty text.
    return d.filled ? d.text : std::string();
  }
  bool Drag(int id, std::string* text, bool* whole) const override {
    if (!SerialAddDragItem(id, text)) return false;
    *whole = gSerialDragged != 0;
    return true;
  }
  void Opened(int id, bool open) const override {
    if (id >= 1 && id < kSerialFirstInputItem && id <= SerialCount() &&
        SerialDeviceList[id - 1] != nullptr)
      SerialDeviceList[id - 1]->serDevExpanded = open ? 1 : 0;
  }
};

}  // namespace

int SourceBrowserControl(int item) {
  // Items 1 to 6 map to 9000 to 9005 (item 4 gives 9003), video and serial take 9007 and 9006 in
  // swapped order, and anything else gives 0.
  if (item == 7) return 9007;
  if (item == 8) return 9006;
  if (item >= 1 && item <= 6) return 9000 + item - 1;
  return 0;
}

const SourceBrowserKind* BrowserKindForItem(int item) {
  // The kinds are built on the first call and live until the program ends, so the returned
  // pointers stay valid; item 3 and unknown items give null.
  static const HidKind hid;
  static const MidiKind midi;
  static const OSCKind osc;
  static const WiiKind wii;
  static const AudioKind audio;
  static const VideoKind video;
  static const SerialKind serial;
  switch (item) {
    case 1: return &hid;
    case 2: return &midi;
    case 4: return &osc;
    case 5: return &wii;
    case 6: return &audio;
    case 7: return &video;
    case 8: return &serial;
    default: return nullptr;
  }
}

bool SourceKindAvailable(int item) {
  switch (item) {
    // OSC needs messages, a running input and no error; audio and video need their input on and at
    // least one row.
    case 4: return OSCCount() > 0 && OSCInputRunning() && gOSCError.load() == 0;
    case 6: return gAudinEnabled != 0 && AudioRows() > 0;
    case 7: return gVideoEnabled.load() != 0 && VideoCount() > 0;
    case 8: return SerialCount() > 0;
    // HID, MIDI, Wii and the timer list (item 3) count as available even with nothing found; items
    // outside 1..kSourcePopupItems are not.
    default: return item >= 1 && item <= kSourcePopupItems;
  }
}

// ---- HID browser ------------------------------------------------------------------------------

std::string HidRowName(int id) {
  // A device row shows its id, four spaces and the product text bounded by the product field's
  // size; a non-zero devQuend appends the version. Element rows show the usage name, and any other
  // id an empty text.
  if (const int d = HidDeviceOfRow(id); d >= 0) {
    const DevInfo& info = DevInfoList[d];
    const std::string product(FieldText(info.devRecord->product, sizeof info.devRecord->product));
    if (info.devQuend != 0)
      return Printf("%d    %s %d", id, product.c_str(), static_cast<int>(info.devRecord->version));
    return Printf("%d    %s", id, product.c_str());
  }
  int d = 0, e = 0;
  if (!HidElementOfRow(id, &d, &e)) return {};
  return HidUsageText(DevInfoList[d].devElements[static_cast<size_t>(e)]);
}

std::string HidRowValue(int id) {
  int d = 0, e = 0;
  if (!HidElementOfRow(id, &d, &e)) return {};
  // Raw value with two decimals, at least three characters wide; device rows and unknown ids give
  // an empty text.
  return Printf("%3.2f", static_cast<double>(RawData[d][e]));
}

std::string HidRangeTag(int id) {
  int d = 0, e = 0;
  if (!HidElementOfRow(id, &d, &e)) return {};
  // scaledMax n means n + 1 values, with floor(log2(n + 1)) bits: n = 1023 gives 1024 values,
  // 10-bit, and n = 999 gives 1000 values, 9-bit. A negative n or INT32_MAX shows no tag.
  const int n = DevInfoList[d].devElements[static_cast<size_t>(e)]->scaledMax;
  if (n < 0 || n == INT32_MAX) return {};
  const long values = static_cast<long>(n) + 1;
  const int bits = static_cast<int>(std::floor(std::log2(static_cast<double>(values))));
  return Printf("Range: %ld values (%d-bit)", values, bits);
}

// A device row's text is its label plus its first element's usage name; an element row's text
// comes from HIDSourceText. The drag globals are set even when text is null.
bool SensorAddDragItem(int id, std::string* text) {
  std::string t;
  if (const int d = HidDeviceOfRow(id); d >= 0) {
    const DevInfo& info = DevInfoList[d];
    std::string element;
    if (info.devNumElements > 0 && !info.devElements.empty() && info.devElements[0] != nullptr) {
      element = HidUsageText(info.devElements[0]);
      // The limit of 20 is counted in UTF-8 characters, and a longer name is cut to 20 plus "..".
      if (Utf8Length(element) > 20) element = std::string(CutUtf8Chars(element, 20)) + "..";
    }
    t = HIDDeviceLabel(d) + " " + element;
    gDeviceDragged = 1;
  } else {
    int dev = 0, e = 0;
    if (!HidElementOfRow(id, &dev, &e)) return false;
    t = HIDSourceText(dev, e);
    gDeviceDragged = 0;
  }
  // Clears the other kinds' whole flags so that only HID's can stay set for this drag.
  gWiiDragged = 0;
  gSerialDragged = 0;
  gVideoDragged = 0;
  gItemDragged = id;
  gDragType = kSrcHID;
  if (text != nullptr) *text = std::move(t);
  return true;
}

}  // namespace zm
