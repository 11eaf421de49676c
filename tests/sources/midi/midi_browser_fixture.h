// Two MIDI sources on the loopback MIDI system, recording hooks for the browser, the replace
// window and the patch list, for the MIDI browser and replace window tests.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/connect/connect.h"
#include "engine/connect/needs.h"
#include "platform/text.h"
#include "sources/midi/midi_replace.h"
#include "sources/midi/midi_source_browser.h"
#include "tests/engine/midi_fakes.h"

namespace zm::test {

class RecordingBrowserHooks : public MidiBrowserHooks {
 public:
  bool FindMidiBrowser() override { return found; }
  void InstallMidiBrowserCallbacks() override { ++installs; }
  // Stores the disclosure column and target item so tests can check what InitMidiBrowser passed.
  void SetUpMidiBrowser(uint32_t disclosureColumn, int targetId) override {
    column = disclosureColumn;
    target = targetId;
  }
  void AddMidiRows(int container, const std::vector<int>& ids) override {
    added.emplace_back(container, ids);
  }
  void RemoveAllMidiRows() override { ++removedAll; }
  void UpdateMidiRows(int container, const std::vector<int>& ids) override {
    updated.emplace_back(container, ids);
  }

  // Defaults to true; setting it false makes FindMidiBrowser report that no browser exists.
  bool found = true;
  int installs = 0;
  uint32_t column = 0;
  int target = 0;
  int removedAll = 0;
  // Each AddMidiRows call appends one (container, ids) pair, so call order and count can be
  // checked.
  std::vector<std::pair<int, std::vector<int>>> added;
  std::vector<std::pair<int, std::vector<int>>> updated;
};

class RecordingReplaceHooks : public ReplaceWindowHooks {
 public:
  void SetReplacePopup(int popup, const std::vector<ReplacePopupItem>& items, int value) override {
    // operator[] creates the popup entry on first use, so a later call replaces both its items and
    // its value.
    auto& p = popups[popup];
    p.items = items;
    p.value = value;
  }
  // Reading a popup never set also creates it, and then yields 0.
  int ReplacePopupValue(int popup) override { return popups[popup].value; }
  // `shown` holds the current visibility, while `shows` and `hides` count calls across the test.
  void ShowReplaceWindow() override {
    shown = true;
    ++shows;
  }
  void HideReplaceWindow() override {
    shown = false;
    ++hides;
  }

  struct Popup {
    std::vector<ReplacePopupItem> items;
    int value = 0;
  };
  std::map<int, Popup> popups;
  bool shown = false;
  int shows = 0;
  int hides = 0;
};

class RedrawHooks : public ConnectHooks {
 public:
  // Appends each redrawn patch line index, in call order.
  void ShowPatchLine(int line) override { redrawn.push_back(line); }
  std::vector<int> redrawn;
};

class MidiBrowserTest : public MidiTest {
 protected:
  void SetUp() override {
    // Shared state is reset before the hooks are installed and the two sources added, so Install
    // sees only this test's sources.
    MidiTest::SetUp();
    ResetMidiBrowser();
    ResetReplaceWindow();
    ResetConnectState();
    SetMidiBrowserHooks(&browser);
    SetReplaceWindowHooks(&window);
    SetConnectHooks(&redraws);
    keys = loop.AddSource("Keys", "Keys Out");
    pads = loop.AddSource("Pads", "Drum Pads In");
    Install();
    ASSERT_EQ(gMaxMidinPorts, 2);
    // The IDs are read after Install; keys is the first listed source and pads the second.
    keysID = gMidiSourceIDs[0].load();
    padsID = gMidiSourceIDs[1].load();
  }
  void TearDown() override {
    SetConnectHooks(nullptr);
    ResetReplaceWindow();
    ResetMidiBrowser();
    ResetConnectState();
    gConfigChanged = 0;
    MidiTest::TearDown();
  }

  // A MIDI line in `state` (an action is created when there is none).
  PatchRecord& MidiLine(int state, int portID, int status, int channel, const char* name,
                        int notFound = 0) {
    // Lines need an existing action, so the first call creates one.
    if (gMaxActions == 0) AddAction();
    PatchRecord& line = AddLine(state, kSrcMIDI, 0);
    _msrc* m = line.patchSrc.midi;
    m->msrcPortID = portID;
    m->msrcStatus = status;
    m->msrcChannel = channel;
    m->msrcNotFound = notFound;
    // CopyToField gets the field's full size, so a long name is cut to fit.
    CopyToField(m->msrcName, sizeof m->msrcName, name);
    // Returns a reference so a test can change the line or check it later.
    return line;
  }

  RecordingBrowserHooks browser;
  RecordingReplaceHooks window;
  RedrawHooks redraws;
  MidiEndpointRef keys = 0;
  MidiEndpointRef pads = 0;
  int keysID = 0;
  int padsID = 0;
};

}  // namespace zm::test
