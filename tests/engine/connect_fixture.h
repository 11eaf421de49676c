// Zeroed engine globals with synthetic source lists of every kind and a recording UI hook, for the
// connect tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/connect/connect.h"
#include "engine/connect/needs.h"
#include "engine/source_lists.h"
#include "platform/text.h"
#include "sources/hid/hid_kit.h"
#include "sources/hid/hid_sources.h"
#include "tests/engine/engine_fixture.h"

namespace zm::test {

// Stands in for the UI. Each hook only counts or appends its arguments for the tests to compare.
// field serves as the name text box in both directions.
class RecordingConnectHooks : public ConnectHooks {
 public:
  void SetEditMenus() override { ++editMenus; }
  void EnableActionSettings() override { ++enableSettings; }
  void UpdateActionMenus(int action) override { newActionMenus.push_back(action); }
  void ShowActionMenu(int line, int item) override { actionMenus.emplace_back(line, item); }
  void ShowPatchLine(int line) override { redrawn.push_back(line); }
  void UpdateActionRow(int action) override { rows.push_back(action); }
  void ChangeActionMenus(int action) override { renamedMenus.push_back(action); }
  void ShowSelectedAction(int action) override { shown.push_back(action); }
  std::string ActionNameFieldText() override { return field; }
  void SetActionNameFieldText(const std::string& text) override { field = text; }
  void EndActionNameFieldEdit() override { ++nameEditsEnded; }
  // Each entry is tagged 'S', 'W' or 'V', and -1 fills the fourth slot when the call has only two
  // numbers.
  void SetSerialElementNames(int firstLine, int board) override {
    names.emplace_back('S', firstLine, board, -1);
  }
  void SetWiiElementNames(int firstLine, int remote) override {
    names.emplace_back('W', firstLine, remote, -1);
  }
  void SetVideoElementName(int line, int object, int element) override {
    names.emplace_back('V', line, object, element);
  }

  int editMenus = 0;
  int enableSettings = 0;
  std::vector<int> newActionMenus;
  std::vector<std::pair<int, int>> actionMenus;
  std::vector<int> redrawn;
  std::vector<int> rows;
  std::vector<int> renamedMenus;
  std::vector<int> shown;
  std::string field;
  int nameEditsEnded = 0;
  std::vector<std::tuple<char, int, int, int>> names;
};

// Records each text a HID line would display, paired with its line.
class RecordingHidHooks : public HidHooks {
 public:
  void SetPatchSourceText(int line, const std::string& text) override {
    texts.emplace_back(line, text);
  }
  std::vector<std::pair<int, std::string>> texts;
};

// Sizes of the synthetic lists.
inline constexpr int kTestHidDevices = 2;
inline constexpr int kTestHidElements = 4;  // per device: 2 buttons (max 1), 2 axes (max 255)
inline constexpr int kTestMidiPorts = 2;
inline constexpr int kTestTimers = 2;
inline constexpr int kTestOscSlots = 3;
inline constexpr int kTestWiiElements = 16;  // elements 0..10 buttons, 11..15 continuous
inline constexpr int kTestAudioChannels = 2;
inline constexpr int kTestSerialInputs = 20;  // 0..5 analog (10 bit), 6..19 digital (1 bit)

// Fills every source list with known records, so item ids and cookies in tests can be computed by
// hand.
class ConnectTest : public EngineTest {
 protected:
  // The engine base comes first, then the lists and connect state are reset and the recorders
  // installed before any list is built.
  void SetUp() override {
    EngineTest::SetUp();
    ResetHidSources();
    ResetSourceLists();
    ResetConnectState();
    SetConnectHooks(&ui);
    SetHidHooks(&hidUi);
    gPageOffset = 0;
    gSelectedAction = 0;
    gActioNameEdit = 0;
    gConfigChanged = 0;
    BuildHid();
    BuildMidi();
    AddTimers(kTestTimers);
    for (int t = 0; t < kTestTimers; ++t) CopyToField(TimerList[t]->tsrcName, 64, "Timer");
    BuildOsc();
    BuildWii();
    BuildAudio();
    BuildSerial();
    BuildVideo();
  }

  // The hooks are detached first, so the engine no longer reaches this fixture's recorders during
  // the teardown steps after it.
  void TearDown() override {
    SetConnectHooks(nullptr);
    SetHidHooks(nullptr);
    EngineTest::TearDown();  // frees the lines' copies before the live lists go
    ResetHidSources();
    ResetSourceLists();
    ResetConnectState();
    // The MIDI globals set by BuildMidi are zeroed here directly.
    gMaxMidinPorts = 0;
    for (auto& id : gMidiSourceIDs) id.store(0);
    std::memset(gMidiSourceStrings, 0, sizeof gMidiSourceStrings);
  }

  // Two devices with four elements each. The cookie is 10 * (device index + 1) + element, so
  // device 1, element 3 gives 23. The names read "Element d.e".
  void BuildHid() {
    for (int d = 0; d < kTestHidDevices; ++d) {
      auto dev = std::make_unique<HIDDeviceRecord>();
      dev->vendorID = 0x1234;
      dev->productID = 0x100 + d;
      // Different per device, for example 0x2000 for device index 1.
      dev->locationID = 0x1000 * (d + 1);
      CopyToField(dev->product, sizeof dev->product, d == 0 ? "Pad" : "Stick");
      DevInfo& info = DevInfoList[d];
      // The raw pointer is taken before dev is moved into devices, which then owns the record.
      info.devRecord = dev.get();
      for (int e = 0; e < kTestHidElements; ++e) {
        auto el = std::make_unique<HIDElementRecord>();
        el->usagePage = e < 2 ? 9 : 1;
        // With e = 3 this gives usage 0x31. Elements 0 and 1 get usages 1 and 2.
        el->usage = e < 2 ? e + 1 : 0x30 + e - 2;
        el->cookie = 10 * (d + 1) + e;
        el->max = e < 2 ? 1 : 255;
        el->scaledMax = el->max;
        el->device = dev.get();
        el->index = e;
        CopyToField(el->name, sizeof el->name,
                    "Element " + std::to_string(d) + "." + std::to_string(e));
        // The pointer is taken before the move, because el is empty afterwards. The device owns
        // the element and DevInfoList only points at it.
        info.devElements.push_back(el.get());
        dev->elements.push_back(std::move(el));
      }
      info.devNumElements = kTestHidElements;
      devices.push_back(std::move(dev));
    }
    gMaxDevices = kTestHidDevices;
  }

  // Two MIDI ports, each with an id and a name of up to 64 bytes.
  void BuildMidi() {
    gMaxMidinPorts = kTestMidiPorts;
    gMidiSourceIDs[0] = 1111;
    gMidiSourceIDs[1] = 2222;
    CopyToField(gMidiSourceStrings[0], 64, "KeysIn");
    CopyToField(gMidiSourceStrings[1], 64, "Pads");
  }

  // Three OSC slots with ids 0 to 2. Their names count from 1.
  void BuildOsc() {
    for (int n = 0; n < kTestOscSlots; ++n) {
      auto* o = new _osrc{};
      o->osrcID = n;
      o->osrcRangeMax = 1;
      o->osrcRange = 1.0f;
      CopyToField(o->osrcName, sizeof o->osrcName, "OSC Message #" + std::to_string(n + 1));
      OSCMessageList[n] = o;
    }
    gMaxOSCMessages = kTestOscSlots;
  }

  // One connected remote whose 16 elements share its info. Elements 0 to 10 get type 1, the rest
  // type 2, and all start flagged as not found.
  void BuildWii() {
    auto* r = new WiiRemoteEntry{};
    r->wreInfo = WiiInfo{0, 2, 0};
    CopyToField(r->wreName, sizeof r->wreName, "Wii Remote No: 1");
    r->wreNumElements = kTestWiiElements;
    r->wreConnected = 1;
    for (int e = 0; e < kTestWiiElements; ++e) {
      auto* w = new _wsrc{};
      w->wsrcInfo = r->wreInfo;
      w->wsrcElemID = e;
      w->wsrcType = e <= 10 ? 1 : 2;
      w->wsrcNotFound = 1;
      CopyToField(w->wsrcName, sizeof w->wsrcName, "Wii " + std::to_string(e));
      r->wreElements[e] = w;
    }
    WiiRemoteList[0] = r;
    gNumWiiConnected = 1;
  }

  // Allocates 2 * kTestAudioChannels entries (ids 0 to 3) while the count is set to
  // kTestAudioChannels.
  void BuildAudio() {
    for (int k = 0; k < 2 * kTestAudioChannels; ++k) {
      auto* a = new _asrc{};
      a->asrcID = k;
      AudioMessageList[k] = a;
    }
    gMaxAudioMessages = kTestAudioChannels;
  }

  // Inputs below 6 are analog pins 0 to 5. The rest are digital pins from 0, so input 8 is digital
  // pin 2 with resolution 1.
  void BuildSerial() {
    auto* b = new SerialDevice{};
    CopyToField(b->serDevName, sizeof b->serDevName, "ttyACM0");
    b->serDevNumElements = kTestSerialInputs;
    for (int i = 0; i < kTestSerialInputs; ++i) {
      auto* s = new _ssrc{};
      s->ssrcElemIndex = i;
      s->ssrcPinType = i < 6 ? 'a' : 'd';
      s->ssrcPinNumber = i < 6 ? i : i - 6;
      s->ssrcResolution = i < 6 ? 10 : 1;
      s->ssrcNotFound = 1;
      b->serDevElements[i] = s;
    }
    SerialDeviceList[0] = b;
    gMaxSerialDevices = 1;
  }

  // The ranges are given per element index, in the order of the table.
  void BuildVideo() {
    auto* o = new VideoObject{};
    CopyToField(o->voName, sizeof o->voName, "Ball");
    o->voNumElements = kVideoObjectElements;
    const int ranges[kVideoObjectElements] = {2, 320 * 240, 320, 240, 320, 240};
    for (int e = 0; e < kVideoObjectElements; ++e) {
      auto* v = new _vsrc{};
      v->vsrcElemIndex = e;
      v->vsrcRange = ranges[e];
      v->vsrcUnbound = 1;
      o->voElements[e] = v;
    }
    VideoObjectList[0] = o;
    gMaxVideoObjects = 1;
  }

  // Item ids by the browsers' numbering (device, remote, board and object from 1).
  static int HidItem(int device, int element) { return device * kHidItemsPerDevice + element + 1; }
  // Within a port's block each channel takes 5 items, and kind picks one of them.
  static int MidiItem(int port, int channel, int kind) {
    return kMidiFirstEventItem + kMidiItemsPerPort * port + 5 * channel + kind;
  }
  static int WiiItem(int remote, int element) { return remote * kWiiItemsPerRemote + element + 1; }
  static int SerialItem(int board, int input) { return board * kSerialItemsPerBoard + input + 1; }
  static int VideoItem(int object, int element) {
    return object * kVideoItemsPerObject + element + 1;
  }

  // Fills lines 0 .. n-1 of `state` with timer lines on action 0.
  void FillTimerLines(int state, int n) {
    // Each call adds one more timer line on action 0.
    for (int i = 0; i < n; ++i) AddLine(state, kSrcTimer, 0);
  }

  // Returns a reference, so tests write straight into the engine's line data.
  PatchRecord& Line(int state, int line) { return PatchData[state][line]; }
  // Reads the 32-byte name field as text.
  std::string ActionName(int i) { return std::string(FieldText(ActionList[i]->actName, 32)); }

  // Returns the positions of matching alerts in the order shown, or an empty vector when there are
  // none.
  std::vector<int> AlertTitlesCount(const std::string& title) {
    std::vector<int> at;
    for (size_t i = 0; i < alerts.shown.size(); ++i)
      if (alerts.shown[i].title == title) at.push_back(static_cast<int>(i));
    return at;
  }

  RecordingConnectHooks ui;
  RecordingHidHooks hidUi;
  // Owns the HID device records, and through them the elements, that DevInfoList points at.
  std::vector<std::unique_ptr<HIDDeviceRecord>> devices;
};

}  // namespace zm::test
