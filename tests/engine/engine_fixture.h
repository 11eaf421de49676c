// A small configuration builder and a recording output for the engine tests.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <vector>

#include "engine/action_chain.h"
#include "engine/front_end.h"
#include "engine/hooks.h"
#include "engine/midi_events.h"
#include "engine/model.h"
#include "engine/output.h"
#include "engine/sources.h"
#include "engine/tick.h"
#include "platform/alerts.h"
#include "platform/pause.h"
#include "platform/tick.h"

namespace zm::test {

// Copies the action's status and values at output time; only the action itself is kept by pointer,
// so later changes to the action do not alter what was recorded.
struct RecordedOutput {
  int patchIndex;
  const _action* action;
  int outStatus;
  float value;
  float scaled;
};

// Installed as the engine's output observer in EngineTest::SetUp; sent keeps every output in the
// order it was generated.
class RecordingOutput : public OutputObserver {
 public:
  void OutputGenerated(int patchIndex, const _action& a) override {
    sent.push_back({patchIndex, &a, a.outEvent.outStatus, a.actOutValue, a.actOutScaled});
  }
  // Keeps only the output values, in call order, for matching against expected lists.
  std::vector<float> Values() const {
    std::vector<float> v;
    for (const auto& s : sent) v.push_back(s.value);
    return v;
  }
  std::vector<RecordedOutput> sent;
};

// Preference answers come from the two fields, both 0 unless a test sets them; appended action
// items are recorded in order.
class FakeHooks : public EngineHooks {
 public:
  int PrefAutoConfigure() override { return autoConfigure; }
  int PrefDefaultOut() override { return defaultOut; }
  void NextActionItemAppended(int index, const char* name, int popupMaximum) override {
    appended.push_back({index, name, popupMaximum});
  }
  struct Item {
    int index;
    std::string name;
    int maximum;
  };
  int autoConfigure = 0;
  int defaultOut = 0;
  std::vector<Item> appended;
};

// A fake HID layer: each source copy reads its queued values, one per read.
struct FakeHID {
  // Keyed by the address of each line's source copy, so two lines never share a queue.
  static inline std::map<const _sens*, std::deque<float>> queued;
  // Counts every read, including reads of an empty queue, so a test can check how often a source
  // was polled.
  static inline std::map<const _sens*, int> reads;
  static inline int scaledMaximum = 1;
  // Empty queue: returns 0 and leaves the source as it was. A value equal to the previous one is
  // stored but returns 0 and does not refresh the scaled or calibrated fields. For a queue {0.5,
  // 0.5} the first read returns 1 and the second returns 0.
  static int GetRaw(_sens* s) {
    ++reads[s];
    auto& q = queued[s];
    if (q.empty()) return 0;
    s->hsrcValue = q.front();
    q.pop_front();
    if (s->hsrcValue == s->hsrcPrevValue) return 0;
    s->hsrcPrevValue = s->hsrcScaledValue = s->hsrcCalibratedValue = s->hsrcValue;
    return 1;
  }
  static int ScaledMax(const _sens*) { return scaledMaximum; }
  // The maps are static and outlive a test, so they are cleared here before the reader is handed
  // to the engine.
  static void Install() {
    queued.clear();
    reads.clear();
    scaledMaximum = 1;
    SetHIDReader(HIDReader{&GetRaw, &ScaledMax});
  }
};

// The engine's tick on a manual clock that starts at `startNs` (AdvanceEngineTick moves it and
// runs the ticks that come due), for one scope: at its end the tick is removed and the real clock
// is back, whether or not the tick was installed.
class ManualEngineTick {
 public:
  // The manual clock is switched on before the tick is installed.
  explicit ManualEngineTick(int64_t startNs) {
    UseManualClock(true, startNs);
    installed_ = InstallEngineTickManual();
  }
  // Removes the tick even when installing it failed, then returns to the real clock.
  ~ManualEngineTick() {
    RemoveEngineTick();
    UseManualClock(false);
  }
  ManualEngineTick(const ManualEngineTick&) = delete;
  ManualEngineTick& operator=(const ManualEngineTick&) = delete;
  bool installed() const { return installed_; }

 private:
  bool installed_ = false;
};

class EngineTest : public ::testing::Test {
 protected:
  // Resets the engine's global state before the fixture's observer, hooks and fake HID reader are
  // installed.
  void SetUp() override {
    ResetPauseState();
    ResetEngineModel();
    ResetSourceChecks();
    ResetPollingDividers();
    MidiInputBuffer.Reset();
    SetOutputObserver(&out);
    SetEngineHooks(&hooks);
    FakeHID::Install();
  }
  // Unhooks the observer and hooks first, because both point at members of this fixture that are
  // destroyed after TearDown.
  void TearDown() override {
    SetOutputObserver(nullptr);
    SetEngineHooks(nullptr);
    ResetSourceChecks();
    ResetEngineModel();
  }

  // Appends at gMaxVariables, so repeated calls extend the list rather than overwrite it.
  void AddVariables(int n) {
    for (int i = 0; i < n; ++i) {
      VariableList[gMaxVariables] = new Variable{};
      ++gMaxVariables;
    }
  }
  float& Var(int i) { return VariableList[i]->varValue; }

  // Each timer's tsrcID equals its list index, which is what timer lines refer to.
  void AddTimers(int n) {
    for (int i = 0; i < n; ++i) {
      auto* t = new _tsrc{};
      t->tsrcID = gMaxTimers;
      TimerList[gMaxTimers++] = t;
    }
  }

  _tab* AddTable() {
    _tab* t = AllocateTable();
    TableList[gMaxTables++] = t;
    return t;
  }

  // A plain action: output always, continue always, a controller output.
  _action* AddAction() {
    // Expects CreateAction to report 1, then returns the action appended at the end of the list.
    EXPECT_EQ(CreateAction(nullptr, 2), 1);
    return ActionList[gMaxActions - 1];
  }

  // Only HID, MIDI, timer, OSC and Wii lines get a blank source copy; any other kind leaves the
  // source null. The line takes the action at actionIndex, which must already exist.
  PatchRecord& AddLine(int state, int kind, int actionIndex) {
    const int l = gMaxPatches[state]++;
    PatchRecord& line = PatchData[state][l];
    line.patchSrcType = kind;
    switch (kind) {
      case kSrcHID: line.patchSrc.hid = new _sens{}; break;
      case kSrcMIDI: line.patchSrc.midi = new _msrc{}; break;
      case kSrcTimer: line.patchSrc.timer = new _tsrc{}; break;
      case kSrcOSC: line.patchSrc.osc = new _osrc{}; break;
      case kSrcWii: line.patchSrc.wii = new _wsrc{}; break;
      default: line.patchSrc.any = nullptr; break;
    }
    line.patchActNr = actionIndex;
    line.patchAction = ActionList[actionIndex];
    // Raises the state count so a line in a later state is inside the processed range.
    if (state + 1 > gMaxStates) gMaxStates = state + 1;
    UpdateMaxMidiPatches();
    return line;
  }

  // Only valid for HID lines: the queue is keyed by the line's HID copy.
  void Feed(PatchRecord& line, std::initializer_list<float> values) {
    for (float v : values) FakeHID::queued[line.patchSrc.hid].push_back(v);
  }

  void Ticks(int n) {
    for (int i = 0; i < n; ++i) SrcProcessTask();
  }

  RecordingOutput out;
  FakeHooks hooks;
  FakeAlertPresenter alerts;
  // Declared after alerts, so the presenter exists before it is installed and is removed before
  // alerts is destroyed.
  ScopedAlertPresenter scopedAlerts{&alerts};
};

}  // namespace zm::test
