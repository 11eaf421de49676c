// The tick: the walk of the current state, the next-action chain, state changes, pausing, the
// MIDI input ring and the source kinds installed by other modules.
#include <limits>
#include <random>

#include "platform/work_saving.h"
#include "tests/engine/engine_fixture.h"

namespace zm::test {
namespace {

class TickTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetEngineWorkSaving({});
    AddVariables(1);
    AddTimers(1);
  }
  // A line reading timer 0 through its own copy.
  PatchRecord& TimerLine(int state, int action) { return AddLine(state, kSrcTimer, action); }
  // Actions 0 and 1 of a two-state pad: on a note-on's velocity, to state 1 and to state 0.
  void AddPadStateActions(float filter) {
    for (int target : {1, 0}) {
      _action* a = AddAction();
      a->outEvent.outStatus = kOutStateChange;
      a->actStateFixed = 0;
      a->actStateValue = target;
      a->actBehaveMode = 1;  // note-on only
      a->actFilter = filter;
      a->actFilterTrigSelect = 1;  // velocity
    }
  }
};

TEST_F(TickTest, NextActionLoopIsBoundedPerLineAndTick) {
  for (int i = 0; i < 5; ++i) AddAction();
  _action* A = ActionList[0];
  _action* B = ActionList[1];
  for (_action* x : {A, B}) {
    x->outEvent.outStatus = kOutNextAction;
    x->actFilter = 0.0f;  // every hop passes its filter
  }
  A->actOutNextAction = 1;
  B->actOutNextAction = 0;
  TimerLine(0, 0);
  TimerList[0]->tsrcValue = 0.5f;
  SrcProcessTask();
  // The line's own run plus gMaxActions (5) hops.
  ASSERT_EQ(out.sent.size(), 6u);
  const _action* want[] = {A, B, A, B, A, B};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(out.sent[i].action, want[i]) << i;
    EXPECT_EQ(out.sent[i].patchIndex, 0);
  }
  EXPECT_EQ(gNextActionData.nextAction, A);
}

TEST_F(TickTest, ChainedActionTakesScaledOutputWhenCalibrated) {
  AddAction();
  AddAction();
  _action* A = ActionList[0];
  _action* B = ActionList[1];
  A->outEvent.outStatus = kOutNextAction;
  A->actOutNextAction = 1;
  A->actContCmd = 1;  // G < X, scaled G / X
  A->actContValue = 0.5f;
  B->actCalibrate = 1;
  B->actBehaveMode = 1;  // pass non-zero only
  TimerLine(0, 0);
  PatchData[0][0].patchSrc.timer->tsrcLastValue = 0.9f;
  TimerList[0]->tsrcValue = 0.2f;
  SrcProcessTask();
  ASSERT_EQ(out.sent.size(), 2u);
  EXPECT_EQ(out.sent[1].action, B);
  EXPECT_NEAR(out.sent[1].value, 0.4f, 1e-6);  // A's scaled output 0.2 / 0.5
  EXPECT_EQ(B->actIdleTicks, 0);

  // A zero reaching B in mode 1 stops there.
  TimerList[0]->tsrcValue = 0.0f;
  out.sent.clear();
  SrcProcessTask();
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_EQ(out.sent[0].action, A);
}

TEST_F(TickTest, StateChangeInTheMiddleOfAWalk) {
  for (int i = 0; i < 2; ++i) AddAction();
  _action* change = ActionList[0];
  change->outEvent.outStatus = kOutStateChange;
  change->actStateValue = 1;
  TimerLine(0, 0);  // changes to state 1
  TimerLine(0, 1);  // never runs in this tick
  TimerLine(1, 1);  // line 0 of state 1: skipped, the walk goes on at line 1
  TimerLine(1, 1);
  TimerLine(1, 1);
  TimerList[0]->tsrcValue = 0.5f;
  SrcProcessTask();
  EXPECT_EQ(gCurrentState.load(), 1);
  ASSERT_EQ(out.sent.size(), 3u);
  EXPECT_EQ(out.sent[0].action, change);
  EXPECT_EQ(out.sent[1].patchIndex, 1);
  EXPECT_EQ(out.sent[2].patchIndex, 2);
  EXPECT_FLOAT_EQ(PatchData[0][1].patchSrc.timer->tsrcValue, 0.0f);
  EXPECT_FLOAT_EQ(PatchData[1][0].patchSrc.timer->tsrcValue, 0.0f);
  EXPECT_FLOAT_EQ(PatchData[1][1].patchSrc.timer->tsrcValue, 0.5f);
}

TEST_F(TickTest, StateChangeTargets) {
  AddAction();
  _action* a = ActionList[0];
  a->outEvent.outStatus = kOutStateChange;
  gMaxStates = 4;
  struct Case {
    const char* what;
    int fixed;
    int value;
    float var;
    int state;
  } cases[] = {
      {"fixed", 0, 2, 0, 2},
      {"fixed beyond the last state", 0, 9, 0, 3},
      {"negative", 0, -4, 0, 0},
      {"from the own output: 0.5 gives 63, clipped", 1, 0, 0, 3},
      {"from the own output: 2/127 gives 1", 1, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gCurrentState = 0;
    a->actStateFixed = c.fixed;
    a->actStateValue = c.value;
    const float v = c.state == 1 ? 2.0f / 127.0f : 0.5f;
    a->actValue = v;
    ContinuePatchActivity(a, 0);
    EXPECT_EQ(gCurrentState.load(), c.state);
  }
}

TEST_F(TickTest, PausedTickMovesNothing) {
  AddAction();
  TimerLine(0, 0);
  TimerList[0]->tsrcValue = 0.5f;
  MidiEventEntry e{7, 0x90, 0, 60, 100};
  ASSERT_TRUE(MidiInputBuffer.TryPush(e));
  ASSERT_TRUE(MidiInputBuffer.TryPush(e));
  bool readerCalled = false;
  static bool* flag = nullptr;
  flag = &readerCalled;
  SetOSCInputDrain([] { *flag = true; });

  gDontRun = true;
  Ticks(3);
  EXPECT_TRUE(out.sent.empty());
  // Input heard while paused waits for the first run after the pause.
  EXPECT_EQ(MidiInputBuffer.readIndex.load(), 0);
  EXPECT_FALSE(readerCalled);
  EXPECT_FLOAT_EQ(PatchData[0][0].patchSrc.timer->tsrcValue, 0.0f);
  EXPECT_EQ(gWalksInFlight.load(), 0);

  gDontRun = false;
  SrcProcessTask();
  EXPECT_EQ(out.sent.size(), 1u);
  EXPECT_TRUE(readerCalled);
  EXPECT_EQ(MidiInputBuffer.readIndex.load(), 2);
}

TEST_F(TickTest, MidiReaderMovesPastTheEntriesOfEachTick) {
  const MidiEventEntry e{7, 0x90, 0, 60, 100};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(MidiInputBuffer.TryPush(e));  // write index 3
  // One tick offers all three; the reader then stands on the writer's position.
  for (int i = 0; i < 3; ++i) {
    SrcProcessTask();
    EXPECT_EQ(MidiInputBuffer.readIndex.load(), 3);
  }
  // Wrap after the last slot.
  MidiInputBuffer.Reset();
  MidiInputBuffer.readIndex = kInputRingLastSlot;
  MidiInputBuffer.writeIndex = 1;
  SrcProcessTask();
  EXPECT_EQ(MidiInputBuffer.readIndex.load(), 1);
}

// What the lines of a tick act on: entries written since the last tick, in that tick only, each
// of them in the order they came.
TEST_F(TickTest, MidiLinesActOnTheEntriesOfThisTick) {
  AddAction();
  AddAction();
  for (int i = 0; i < 2; ++i) ActionList[i]->actFilter = 0.0f;
  PatchRecord& cc = AddLine(0, kSrcMIDI, 0);
  cc.patchSrc.midi->msrcPortID = 7;
  cc.patchSrc.midi->msrcStatus = 0xB0;
  ActionList[0]->actFilterTrigSelect = 1;  // the controller's value
  PatchRecord& notes = AddLine(0, kSrcMIDI, 1);
  notes.patchSrc.midi->msrcPortID = 7;
  notes.patchSrc.midi->msrcStatus = 0x90;
  ActionList[1]->actFilterTrigSelect = 0;  // the note number
  auto sentBy = [&](const _action* a) {
    std::vector<float> v;
    for (const auto& s : out.sent)
      if (s.action == a) v.push_back(s.value * 127.0f);
    return v;
  };
  auto push = [](int status, int d1, int d2) {
    ASSERT_TRUE(MidiInputBuffer.TryPush(MidiEventEntry{7, status, 0, d1, d2}));
  };

  // A burst within one tick: three controller values and three notes.
  push(0xB0, 7, 10);
  push(0x90, 60, 100);
  push(0xB0, 7, 20);
  push(0x90, 62, 100);
  push(0x90, 60, 0);
  push(0xB0, 7, 30);
  SrcProcessTask();
  EXPECT_EQ(sentBy(ActionList[0]), (std::vector<float>{10.0f, 20.0f, 30.0f}));
  EXPECT_EQ(sentBy(ActionList[1]), (std::vector<float>{60.0f, 62.0f, 60.0f}));

  // Nothing new: nothing is offered again.
  out.sent.clear();
  SrcProcessTask();
  SrcProcessTask();
  EXPECT_TRUE(out.sent.empty());

  // Slow input, one message between ticks: each is acted on in the first tick after it.
  for (int v : {40, 50}) {
    push(0xB0, 7, v);
    SrcProcessTask();
    EXPECT_EQ(sentBy(ActionList[0]).back(), float(v));
  }
  EXPECT_EQ(out.sent.size(), 2u);
}

TEST_F(TickTest, AMessageHeardBeforeALineExistedDoesNotFireIt) {
  AddAction();
  ActionList[0]->actFilter = 0.0f;
  ActionList[0]->actFilterTrigSelect = 1;  // velocity, controller value
  ASSERT_TRUE(MidiInputBuffer.TryPush(MidiEventEntry{7, 0x90, 0, 60, 100}));
  ASSERT_TRUE(MidiInputBuffer.TryPush(MidiEventEntry{7, 0xB0, 0, 7, 90}));
  Ticks(1000);  // heard while no line listens
  for (int status : {0x90, 0xB0}) {
    PatchRecord& line = AddLine(0, kSrcMIDI, 0);  // added later, as a drop or a load does
    line.patchSrc.midi->msrcPortID = 7;
    line.patchSrc.midi->msrcStatus = status;
  }
  Ticks(3);
  EXPECT_TRUE(out.sent.empty());
  // What comes after the line exists is acted on once.
  ASSERT_TRUE(MidiInputBuffer.TryPush(MidiEventEntry{7, 0x90, 0, 62, 100}));
  Ticks(3);
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_FLOAT_EQ(out.sent[0].value * 127.0f, 100.0f);
}

// The usual toggle: a pad changes state 0 to 1 on a line of state 0 and back on a line of state
// 1. One press (note-on, note-off) switches once, whether its two messages come in one tick or
// in two, and whether the line of the new state comes later in the walk or not.
TEST_F(TickTest, OnePressTogglesATwoStatePadOnce) {
  AddPadStateActions(0.0f);
  _action* other = AddAction();
  other->actFilter = 0.0f;
  auto line = [&](int state, int action) {
    PatchRecord& l = AddLine(state, kSrcMIDI, action);
    l.patchSrc.midi->msrcPortID = 7;
    l.patchSrc.midi->msrcStatus = 0x90;
  };
  line(0, 0);  // line 0 of state 0: to state 1
  line(1, 2);  // line 0 of state 1: a line that sends on
  line(1, 1);  // line 1 of state 1, reached later in the same walk: to state 0
  auto note = [](int velocity) {
    ASSERT_TRUE(MidiInputBuffer.TryPush(MidiEventEntry{7, 0x90, 0, 36, velocity}));
  };
  for (bool oneTick : {true, false}) {
    SCOPED_TRACE(oneTick ? "press in one tick" : "press over two ticks");
    gCurrentState = 0;
    for (int press = 1; press <= 4; ++press) {
      note(100);
      if (!oneTick) SrcProcessTask();
      note(0);
      Ticks(5);
      EXPECT_EQ(gCurrentState.load(), press % 2) << "press " << press;
    }
  }
}

// Two pads on two channels, each switching to the other's state, with the input filter of a new
// action: a pad's release reaches no line (its state is no longer current), so the line keeps the
// press as its last value; its next press, after its state has become current again, still
// passes the filter.
TEST_F(TickTest, APadPressAfterItsStateBecameCurrentAgainPassesTheFilter) {
  AddPadStateActions(1.0f / 4096.0f);
  for (int state : {0, 1}) {
    PatchRecord& l = AddLine(state, kSrcMIDI, state);
    l.patchSrc.midi->msrcPortID = 7;
    l.patchSrc.midi->msrcStatus = 0x90;
    l.patchSrc.midi->msrcChannel = state;
  }
  auto tap = [](int channel) {
    ASSERT_TRUE(MidiInputBuffer.TryPush(MidiEventEntry{7, 0x90, channel, 36, 100}));
    SrcProcessTask();
    ASSERT_TRUE(MidiInputBuffer.TryPush(MidiEventEntry{7, 0x90, channel, 36, 0}));
    SrcProcessTask();
  };
  std::vector<int> states;
  for (int k = 0; k < 3; ++k) {
    tap(0);
    states.push_back(gCurrentState.load());
    tap(1);
    states.push_back(gCurrentState.load());
  }
  EXPECT_EQ(states, (std::vector<int>{1, 0, 1, 0, 1, 0}));
}

// A line whose action counts or accumulates gets every value of a tick, oldest first, up to the
// burst of any size.
TEST_F(TickTest, EveryControllerValueOfATickReachesACountingAction) {
  AddVariables(1);
  _action* count = AddAction();
  count->actFilter = 0.0f;
  count->actFilterTrigSelect = 1;
  count->actStoreCmd = 6;  // variable 2 += step
  count->actStoreVar2Nr = 1;
  count->actStoreValue = 0.01f;
  _action* relative = AddAction();
  relative->actFilter = 0.0f;
  relative->actFilterTrigSelect = 1;
  relative->actBehaveMode = 4;
  relative->actBehaValue = 0.01f;
  _action* send = AddAction();
  send->actFilter = 0.0f;
  send->actFilterTrigSelect = 1;
  ResolveValuePointers();
  for (_action* a : {count, relative, send}) {
    int index = 0;
    while (ActionList[index] != a) ++index;
    PatchRecord& l = AddLine(0, kSrcMIDI, index);
    l.patchSrc.midi->msrcPortID = 7;
    l.patchSrc.midi->msrcStatus = 0xB0;
  }
  auto sentBy = [&](const _action* a) {
    std::vector<int> v;
    for (const auto& s : out.sent)
      if (s.action == a) v.push_back(static_cast<int>(s.value * 127.0f + 0.5f));
    return v;
  };
  for (int v : {10, 20}) ASSERT_TRUE(MidiInputBuffer.TryPush(MidiEventEntry{7, 0xB0, 0, 1, v}));
  SrcProcessTask();
  EXPECT_EQ(sentBy(count), (std::vector<int>{10, 20}));
  EXPECT_NEAR(Var(1), 0.02f, 1e-6);
  EXPECT_NEAR(relative->actValue, 0.01f * 10.0f * 30.0f / 127.0f, 1e-5);
  // Each value reaches the counting line, so each has a run of its own: the line that sends the
  // value on sends both, as it would one message a run.
  EXPECT_EQ(sentBy(send), (std::vector<int>{10, 20}));

  // A burst of any size: every value, in order, for the counting line; the newest for the line
  // that sends a rising value on.
  for (int burst : {1, 31, 32, 33, 40, 100, 1000}) {
    out.sent.clear();
    Var(1) = 0.0f;
    std::vector<int> sent;
    for (int k = 1; k <= burst; ++k) {
      const int v = k % 128;
      sent.push_back(v);
      ASSERT_TRUE(MidiInputBuffer.TryPush(MidiEventEntry{7, 0xB0, 0, 1, v}));
    }
    SrcProcessTask();
    EXPECT_EQ(sentBy(count), sent) << burst;
    EXPECT_NEAR(Var(1), std::min(1.0f, 0.01f * burst), 1e-4) << burst;
  }
}

// A line that only sends its value on acts on every value that came together, merged or one a
// run: the ones between its turns as well, and equal ones again.
TEST_F(TickTest, APlainLineActsOnEveryValueThatCameTogether) {
  _action* send = AddAction();
  send->actFilter = 0.0f;
  send->actFilterTrigSelect = 1;  // the controller's value
  PatchRecord& l = AddLine(0, kSrcMIDI, 0);
  l.patchSrc.midi->msrcPortID = 7;
  l.patchSrc.midi->msrcStatus = 0xB0;
  const std::vector<int> cases[] = {
      {127, 0}, {70, 80, 90}, {64, 64, 64, 64}, {127, 127, 127, 0}, {70, 90, 80, 100},
  };
  for (bool merge : {true, false}) {
    SetEngineWorkSaving({true, merge, true});
    for (const std::vector<int>& values : cases) {
      ASSERT_TRUE(MidiInputBuffer.TryPush(MidiEventEntry{7, 0xB0, 0, 1, 64}));
      SrcProcessTask();
      out.sent.clear();
      for (int v : values) ASSERT_TRUE(MidiInputBuffer.TryPush(MidiEventEntry{7, 0xB0, 0, 1, v}));
      SrcProcessTask();
      std::vector<int> got;
      for (const auto& s : out.sent) got.push_back(static_cast<int>(s.value * 127.0f + 0.5f));
      EXPECT_EQ(got, values) << values.size() << " values" << (merge ? ", merged" : ", one a run");
    }
  }
  SetEngineWorkSaving({});
}

// A run for input only: the MIDI lines act on the entries that came, once; timer lines and the
// decay of mode 5 wait for the tick.
TEST_F(TickTest, AnInputRunActsOnlyOnNewInput) {
  _action* send = AddAction();
  send->actFilter = 0.0f;
  send->actFilterTrigSelect = 1;
  _action* decay = AddAction();
  decay->actBehaveMode = 5;
  decay->actValue = 0.5f;
  decay->actBehaActValue = 0.0f;  // period 1: one step per tick
  TimerLine(0, 0);
  PatchRecord& midi = AddLine(0, kSrcMIDI, 0);
  midi.patchSrc.midi->msrcPortID = 7;
  midi.patchSrc.midi->msrcStatus = 0xB0;
  PatchRecord& decaying = AddLine(0, kSrcMIDI, 1);
  decaying.patchSrc.midi->msrcPortID = 8;
  TimerList[0]->tsrcValue = 0.5f;

  SrcProcessInput(kInputKindMidi);  // nothing came: nothing runs
  ASSERT_TRUE(MidiInputBuffer.TryPush(MidiEventEntry{7, 0xB0, 0, 1, 90}));
  SrcProcessInput(kInputKindOSC);  // not the kind that came
  EXPECT_TRUE(out.sent.empty());
  SrcProcessInput(kInputKindMidi);
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_EQ(out.sent[0].patchIndex, 1);
  EXPECT_FLOAT_EQ(decay->actValue, 0.5f);
  EXPECT_FLOAT_EQ(PatchData[0][0].patchSrc.timer->tsrcValue, 0.0f);  // the timer line did not run
  EXPECT_EQ(MidiInputBuffer.readIndex.load(), 1);

  // The tick then runs the rest, and the entry is not taken again.
  out.sent.clear();
  SrcProcessTask();
  ASSERT_EQ(out.sent.size(), 2u);
  EXPECT_EQ(out.sent[0].patchIndex, 0);
  EXPECT_LT(decay->actValue, 0.5f);

  // Paused (an edit): nothing runs, and what was heard waits; after the pause it acts, once.
  out.sent.clear();
  ASSERT_TRUE(MidiInputBuffer.TryPush(MidiEventEntry{7, 0xB0, 0, 1, 80}));
  gDontRun = true;
  SrcProcessInput(kInputKindMidi);
  gDontRun = false;
  EXPECT_TRUE(out.sent.empty());
  EXPECT_EQ(MidiInputBuffer.readIndex.load(), 1);
  SrcProcessInput(kInputKindMidi);
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_EQ(MidiInputBuffer.readIndex.load(), 2);
  SrcProcessInput(kInputKindMidi);
  EXPECT_EQ(out.sent.size(), 1u);
}

// A store into a table is seen by every later read of the same tick (a hop of the chain, a
// later line), and the points are written when the tick or the input run ends.
TEST_F(TickTest, ReadsOfATickSeeItsTableStoresAndTheRunWritesThemOut) {
  AddTimers(2);
  AddVariables(1);
  _tab* t = AddTable();
  for (float& p : t->tabValues) p = -1.0f;
  t->tabType = 1;
  t->tabNumberCount = 1;  // a store fills from its position to the end
  Var(0) = 0.25f;         // points 16384 ..
  Var(1) = 0.0f;
  _action* store = AddAction();
  _action* hop = AddAction();
  _action* look = AddAction();
  _action* midiStore = AddAction();
  for (_action* x : {store, hop, look, midiStore}) x->actFilter = 0.0f;
  store->actStoreCmd = 2;
  store->actStoreTabIndexVarNr = 0;
  store->outEvent.outStatus = kOutNextAction;
  store->actOutNextAction = 1;
  hop->actChangeCmd = 1;
  look->actChangeCmd = 1;
  midiStore->actStoreCmd = 2;
  midiStore->actStoreTabIndexVarNr = 1;
  midiStore->actFilterTrigSelect = 1;
  ResolveValuePointers();
  TimerLine(0, 0);
  AddLine(0, kSrcTimer, 2).patchSrc.timer->tsrcID = 1;
  AddLine(0, kSrcTimer, 2).patchSrc.timer->tsrcID = 2;
  PatchRecord& midi = AddLine(0, kSrcMIDI, 3);
  midi.patchSrc.midi->msrcPortID = 7;
  midi.patchSrc.midi->msrcStatus = 0xB0;
  TimerList[0]->tsrcValue = 0.5f;
  TimerList[1]->tsrcValue = 0.75f;   // inside the stored points
  TimerList[2]->tsrcValue = 0.125f;  // before them

  SrcProcessTask();
  EXPECT_EQ(out.Values(), (std::vector<float>{0.5f, 0.5f, 0.5f, -1.0f}));
  for (int i = 0; i < kTablePoints; ++i)
    ASSERT_EQ(t->tabValues[i], i < 16384 ? -1.0f : 0.5f) << "point " << i;

  // An input run writes its stores out too.
  ASSERT_TRUE(MidiInputBuffer.TryPush(MidiEventEntry{7, 0xB0, 0, 1, 90}));
  SrcProcessInput(kInputKindMidi);
  const float stored = midiStore->actContResult;
  ASSERT_GT(stored, 0.0f);
  ASSERT_NE(stored, 0.5f);
  for (int i = 0; i < kTablePoints; ++i) ASSERT_EQ(t->tabValues[i], stored) << "point " << i;
}

TEST_F(TickTest, WalkEndsAtTheFirstEmptyLineAndRunsAFullState) {
  AddAction();
  for (int l = 0; l < kLinesPerState; ++l) TimerLine(0, 0);
  TimerList[0]->tsrcValue = 0.5f;
  SrcProcessTask();
  ASSERT_EQ(out.sent.size(), 25u);
  EXPECT_EQ(out.sent.back().patchIndex, 24);

  // A hole ends the list.
  FreeSourceCopy(&PatchData[0][3]);
  TimerList[0]->tsrcValue = 0.7f;
  out.sent.clear();
  SrcProcessTask();
  EXPECT_EQ(out.sent.size(), 3u);
}

// An installed kind: a fake OSC check that reads the copy's osrcValue whenever it differs from
// osrcShownValue, through the shared front end with the OSC divider.
ActionResult* FakeOSCCheck(_osrc* s, _action* a, int patchIndex) {
  if (!PassPollingDivider(kDividerOSC)) return nullptr;
  if (s->osrcValue == s->osrcShownValue) return nullptr;
  s->osrcShownValue = s->osrcValue;
  SourceValueView view;
  view.value = &s->osrcValue;
  view.last = &s->osrcLastValue;
  view.fields[0] = &s->osrcValue;
  view.fieldCount = 1;
  return FinishSourceCheck(a, patchIndex, view, FrontEndOptions{});
}

ActionResult* FakeWiiCheck(_wsrc* s, _action* a, int patchIndex) {
  (void)s;
  a->actValue = 0.5f;
  return ContinuePatchActivity(a, patchIndex);
}

TEST_F(TickTest, InstalledKindsRunAndOthersReadNothing) {
  AddAction();
  PatchRecord& osc = AddLine(0, kSrcOSC, 0);
  AddLine(0, kSrcWii, 0);
  osc.patchSrc.osc->osrcValue = 0.3f;
  SrcProcessTask();
  EXPECT_TRUE(out.sent.empty());  // no check installed yet

  SetSourceCheck(&FakeOSCCheck);
  SetSourceCheck(&FakeWiiCheck);
  SrcProcessTask();
  ASSERT_EQ(out.sent.size(), 1u);  // Wii lines wait for gWiiEnabled
  EXPECT_FLOAT_EQ(out.sent[0].value, 0.3f);

  gWiiEnabled = true;
  out.sent.clear();
  SrcProcessTask();
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_EQ(out.sent[0].patchIndex, 1);
}

TEST_F(TickTest, TheNewEmptyStateAfterTheLastRunsNothing) {
  AddAction();
  TimerLine(0, 0);
  TimerList[0]->tsrcValue = 0.5f;
  gMaxStates = kMaxStates;
  for (int s : {kMaxStates, kMaxStates + 5, -2}) {
    SCOPED_TRACE(s);
    gCurrentState = s;
    out.sent.clear();
    SrcProcessTask();
    // The spare row is empty; a state outside the rows is read as the nearest row.
    EXPECT_EQ(out.sent.size(), s < 0 ? 1u : 0u);
    PatchData[0][0].patchSrc.timer->tsrcLastValue = 0.0f;
  }
}

TEST_F(TickTest, SoloRunsOnlySelectedLines) {
  AddAction();
  for (int l = 0; l < 3; ++l) TimerLine(0, 0);
  PatchData[0][1].patchSelected = 1;
  gSoloEnabled = 1;
  TimerList[0]->tsrcValue = 0.5f;
  SrcProcessTask();
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_EQ(out.sent[0].patchIndex, 1);
}

}  // namespace
}  // namespace zm::test

namespace zm::test {
namespace {

// Settings as a damaged or hostile configuration file could leave them: commands out of range,
// thresholds that are NaN, infinite or huge, stray variable, table and action numbers. The tick
// must run over them without touching memory outside its arrays.
TEST_F(TickTest, SurvivesArbitrarySettings) {
  AddVariables(3);
  AddTimers(2);
  _tab* t = AddTable();
  for (float& p : t->tabValues) p = 0.5f;
  for (int i = 0; i < 6; ++i) AddAction();
  std::mt19937 rng(12345);
  const float odd[] = {0.0f, 0.5f, 1.0f, -1.0f, 2.0f, 1e30f, -1e30f,
                       std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
  const auto pick = [&] { return odd[rng() % (sizeof odd / sizeof odd[0])]; };
  const auto num = [&] { return static_cast<int>(rng() % 600) - 100; };
  for (int l = 0; l < 6; ++l) AddLine(l % 2, kSrcTimer, l);
  gMaxStates = 2;
  for (int round = 0; round < 300; ++round) {
    for (int i = 0; i < gMaxActions; ++i) {
      _action* a = ActionList[i];
      a->actBehaveMode = num() % 10;
      a->actChangeCmd = static_cast<short>(num() % 6);
      a->actContCmd = static_cast<short>(num() % 20);
      a->actStoreCmd = static_cast<short>(num() % 11);
      a->actGenOutCmd = static_cast<short>(num() % 10);
      a->actContFixed = static_cast<byte>(rng() % 2);
      a->actGenOutCmdFixed = static_cast<byte>(rng() % 2);
      a->actBehaFixed = static_cast<int>(rng() % 2);
      a->actUseVariable = static_cast<int>(rng() % 2);
      a->actStoreWrap = static_cast<int>(rng() % 2);
      a->actFilter = rng() % 2 ? 0.0f : pick();
      for (float* f : {&a->actBehaValue, &a->actBehaActValue, &a->actChangeValue, &a->actContValue,
                       &a->actCont2Value, &a->actStoreValue, &a->actGenOutValue, &a->actGenOut2Value})
        *f = pick();
      for (int* n : {&a->actBehaActVarNr, &a->actBehaSelVarNr, &a->actChangeVarNr, &a->actContVarNr,
                     &a->actContIfVarNr, &a->actStoreVarNr, &a->actStoreTabIndexVarNr,
                     &a->actStoreVar2Nr, &a->actGenOutVarNr, &a->actGenOutValueVarNr,
                     &a->actStateVarNr, &a->actChangeTabNr, &a->actStoreTabNr, &a->actOutNextAction})
        *n = num();
      a->actStateFixed = static_cast<int>(rng() % 2);
      a->actStateValue = num();
      const int kinds[] = {kOutNextAction, kOutStateChange, kOutMidiControl, 0x170, -1};
      a->outEvent.outStatus = kinds[rng() % 5];
      t->tabType = static_cast<int>(rng() % 3);
      t->tabNumberCount = num();
      t->tabPoints = num() * 200;
    }
    ResolveValuePointers();
    for (int v = 0; v < 3; ++v) Var(v) = pick();
    TimerList[0]->tsrcValue = pick();
    Ticks(3);
    const int s = gCurrentState.load();
    EXPECT_TRUE(s >= 0 && s < gMaxStates);
  }
}

}  // namespace
}  // namespace zm::test
