// A fixture for the OSC message sources: the engine fixture, fake windows and preferences, and
// helpers that put entries into the OSC input ring.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/connect/connect.h"
#include "platform/text.h"
#include "sources/osc/osc_decode.h"
#include "sources/osc/osc_sources.h"
#include "tests/engine/engine_fixture.h"

namespace zm::test {

// Every hook call is recorded in a public field, and each getter returns what the test stored, so
// tests can both steer and inspect the OSC source code's GUI and preference calls.
class FakeOSCHooks : public OSCSourceHooks {
 public:
  void SetOSCSourceKindEnabled(bool enabled) override { kindEnabled = enabled ? 1 : 0; }
  void SelectSourceKind(int item) override { popupItem = item; }
  bool PatchesTabCurrent() override { return patchesTab; }
  void SetInputBrowser() override { ++inputBrowserShown; }
  void OSCBrowserSetRows(int count) override { rows = count; }
  void OSCBrowserSelectRow(int itemId) override { selectedRow = itemId; }
  void OSCBrowserUpdateRows(const std::vector<int>& ids) override { updates.push_back(ids); }
  void FocusOSCBrowser() override { ++browserFocused; }
  // Reading an unset field inserts and returns an empty string.
  std::string OSCFieldText(int field) override { return fields[field]; }
  void SetOSCFieldText(int field, std::string_view text) override { fields[field] = std::string(text); }
  int OSCParmPopupValue() override { return popupValue; }
  void SetOSCParmPopupValue(int item) override { popupValue = item; }
  void EnableOSCParmPopupItem(int item, bool enabled) override { popupEnabled[item] = enabled; }
  void ShowOSCWindow() override { windowShown = true; }
  void HideOSCWindow() override { windowShown = false; }
  void SystemBeep() override { ++beeps; }
  int PrefMaxOSCMessages() override { return prefMax; }
  void SetPrefMaxOSCMessages(int count) override { prefMax = count; }
  int PrefOSCInPort() override { return prefPort; }

  // -1 marks "never called" for kindEnabled, rows and selectedRow.
  int kindEnabled = -1;
  int popupItem = 0;
  bool patchesTab = false;
  int inputBrowserShown = 0;
  int rows = -1;
  int selectedRow = -1;
  std::vector<std::vector<int>> updates;
  int browserFocused = 0;
  std::map<int, std::string> fields;
  int popupValue = 1;
  std::map<int, bool> popupEnabled;
  bool windowShown = false;
  int beeps = 0;
  int prefMax = 0;
  int prefPort = 6666;
};

class FakeConnectHooks : public ConnectHooks {
 public:
  // Each redrawn patch line is appended, so tests can check order and repeats.
  void ShowPatchLine(int line) override { redrawn.push_back(line); }
  void SetEditMenus() override { ++editMenus; }
  std::vector<int> redrawn;
  int editMenus = 0;
};

// One argument of a message built for the ring.
struct Arg {
  // isInt decides whether i or f carries the value; the other is zero.
  bool isInt;
  int32_t i;
  float f;
};
inline Arg I(int32_t v) { return {true, v, 0.0f}; }
inline Arg F(float v) { return {false, 0, v}; }

// Builds a decoded message with int or float arguments in order, then converts it with
// FillOSCInputEntry into the entry form the ring holds.
inline OSCInputEntry MakeEntry(const std::string& address, const std::vector<Arg>& args) {
  packetList list;
  list.address = address;
  for (const Arg& a : args) {
    packet p;
    p.type = a.isInt ? kOSCTypeInt : kOSCTypeFloat;
    p.intValue = a.i;
    p.floatValue = a.f;
    list.array.push_back(p);
  }
  OSCInputEntry e;
  FillOSCInputEntry(list, e);
  return e;
}

class OSCSourcesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The source, input and connect state are reset before the fakes are installed, and
    // gConfigChanged is cleared so a test can detect that a step marked the configuration changed.
    ResetOSCSources();
    ResetOSCInputState();
    ResetConnectState();
    SetOSCSourceHooks(&osc);
    SetConnectHooks(&connect);
    InstallOSCSourceCheck();
    gConfigChanged = 0;
  }
  void TearDown() override {
    ResetOSCSources();
    ResetOSCInputState();
    SetConnectHooks(nullptr);
    EngineTest::TearDown();
  }

  // Listed sources with their defaults, without a receiver.
  void MakeSources(int n) {
    for (int slot = 0; slot < n; ++slot) {
      // Each slot gets a freshly allocated source with its slot's defaults.
      OSCMessageList[slot] = new _osrc{};
      SetOSCSourceDefaults(OSCMessageList[slot], slot);
    }
    // gMaxOSCMessages and the fake preference are kept equal, so code reading either sees n
    // sources.
    gMaxOSCMessages = n;
    osc.prefMax = n;
  }
  _osrc& Src(int slot) { return *OSCMessageList[slot]; }
  void SetRange(int slot, int32_t min, int32_t max) {
    Src(slot).osrcRangeMin = min;
    Src(slot).osrcRangeMax = max;
    // osrcRange is max − min as a float, so 0 to 127 gives 127.0.
    Src(slot).osrcRange = static_cast<float>(max - min);
  }
  void SetAddress(int slot, const std::string& address) {
    CopyToField(Src(slot).osrcAdress, sizeof Src(slot).osrcAdress, address);
  }

  // A patch line of `state` on source `slot`, as the connect step makes it.
  PatchRecord& OscLine(int state, int slot, int action) {
    PatchRecord& line = AddLine(state, kSrcOSC, action);
    *line.patchSrc.osc = Src(slot);
    line.patchSrcOSCMessageID = Src(slot).osrcID;
    return line;
  }

  // As the receiver does: into the ring, and kept as the newest entry for the GUI.
  void Push(const std::string& address, const std::vector<Arg>& args) {
    const OSCInputEntry entry = MakeEntry(address, args);
    // A full ring fails the test here instead of silently dropping the entry.
    ASSERT_TRUE(OSCInputBuffer.TryPush(entry));
    // The same entry is also kept as the newest one for the GUI.
    gOSCNewestEntry.Store(entry);
  }

  FakeOSCHooks osc;
  FakeConnectHooks connect;
};

}  // namespace zm::test
