// Timers: the step rule, periods on the tick, MIDI clock, timer lines, the removal question and
// re-pointing, and the clipboard.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/timer.h"
#include "tests/engine/engine_fixture.h"

namespace zm::test {
namespace {

class TimerTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ResetTimerState();
    gExternalSyncInUse = 1;
  }
  void TearDown() override {
    ResetTimerState();
    EngineTest::TearDown();
  }

  _tsrc* AddTimer(int steps, int repeats, int rate = 0, int sync = 0) {
    AddTimers(1);
    _tsrc* t = TimerList[gMaxTimers - 1];
    std::snprintf(t->tsrcName, sizeof t->tsrcName, "Timer #%d", gMaxTimers);
    SetTimerSteps(t, steps);
    SetTimerRepeats(t, repeats);
    SetTimerRate(t, rate);
    SetTimerSyncMode(t, sync);
    return t;
  }

  // Values after each of `n` steps.
  static std::vector<float> Steps(_tsrc* t, int n) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) {
      StepTimer(t);
      v.push_back(t->tsrcValue);
    }
    return v;
  }

  static void Send(std::initializer_list<std::vector<uint8_t>> packets) {
    static MidiPacketList list;
    list = MidiPacketList{};
    for (const auto& p : packets) ASSERT_TRUE(list.Add(p.data(), static_cast<int>(p.size())));
    Check4ExternalSync(&list);
  }
};

// Each case runs a fresh timer through StepTimer alone, with no tick or rate involved. With 4
// endless steps the value wraps to 0 instead of reaching 1, and each wrap raises the count, so
// nine steps show two wraps and a count of 2. With repeats 2, the eighth step ends the last cycle
// and holds 1.0 rather than wrapping. Steps of 0 or below get a step size of 1, so every step is a
// whole cycle.
TEST_F(TimerTest, StepSequences) {
  struct Case {
    const char* what;
    int steps;
    int repeats;
    std::vector<float> values;
    int count;
  };
  const std::vector<Case> cases = {
      {"endless, 4 steps: never shows 1", 4, -1, {0.25f, 0.5f, 0.75f, 0, 0.25f, 0.5f, 0.75f, 0, 0.25f}, 2},
      {"endless, 1 step: always 0, count rises", 1, -1, {0, 0, 0, 0}, 4},
      {"repeats 2: the last cycle holds 1.0", 4, 2,
       {0.25f, 0.5f, 0.75f, 0, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f}, 2},
      {"repeats 1, 1 step", 1, 1, {1.0f, 1.0f}, 1},
      {"repeats 0: finished from the start", 4, 0, {0, 0, 0}, 0},
      {"0 steps run as 1 step, endless", 0, -1, {0, 0, 0}, 3},
      {"0 steps run as 1 step, repeats 2", 0, 2, {0, 1.0f, 1.0f}, 2},
      {"negative steps run as 1 step", -5, 3, {0, 0, 1.0f, 1.0f}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetTimers();
    _tsrc* t = AddTimer(c.steps, c.repeats);
    // The value list has one entry per step taken, so its length sets how many steps run.
    EXPECT_EQ(Steps(t, static_cast<int>(c.values.size())), c.values);
    EXPECT_EQ(t->tsrcCount, c.count);
  }
  // Single-precision steps of 1/127 fall just short of 1 after 127 steps; the step after them
  // overshoots, and the finished timer holds the top of the range, not 1.0079.
  ResetTimers();
  // With 127 steps and a single repeat, the 140 steps run well past the end, so the held value is
  // checked as well as the running maximum.
  _tsrc* t = AddTimer(127, 1);
  const std::vector<float> v = Steps(t, 140);
  EXPECT_EQ(*std::max_element(v.begin(), v.end()), 1.0f);
  EXPECT_EQ(t->tsrcValue, 1.0f);
  EXPECT_EQ(t->tsrcCount, 1);
}

TEST_F(TimerTest, StoringIntoAFinishedTimerRunsOnFromThere) {
  _tsrc* t = AddTimer(4, 4);
  // Four cycles of four steps finish the timer: value 1.0, count 4.
  Steps(t, 16);
  ASSERT_EQ(t->tsrcValue, 1.0f);
  ASSERT_EQ(t->tsrcCount, 4);
  // An action stores 0.5 through the timer's value number.
  int number = 10;
  *ResolveVariableNumber(nullptr, &number, false) = 0.5f;
  // Resolving must leave the number itself unchanged.
  ASSERT_EQ(number, 10);

  StepTimer(t);  // only the count follows the value
  EXPECT_EQ(t->tsrcCount, 2);
  EXPECT_EQ(t->tsrcValue, 0.5f);
  // The wrap after 0.75 raises the count to 3.
  EXPECT_EQ(Steps(t, 2), (std::vector<float>{0.75f, 0}));
  EXPECT_EQ(t->tsrcCount, 3);
  // The cycle that follows is the fourth and last, so it ends on 1.0 and holds there with count 4.
  EXPECT_EQ(Steps(t, 5), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 1.0f}));
  EXPECT_EQ(t->tsrcCount, 4);

  // A finished timer whose value is written 0 starts its cycles again.
  t->tsrcValue = 0;
  StepTimer(t);
  EXPECT_EQ(t->tsrcCount, 0);
  EXPECT_EQ(Steps(t, 1), std::vector<float>{0.25f});
}

// The rate is kept as an integer and as a fraction of 9999 in tsrcRateF; the step size is 1/steps.
// For example, 128 steps give 1/128, while 0 steps are stored as 0 but get a step size of 1.
TEST_F(TimerTest, SettersDeriveStepLengthAndStepSize) {
  _tsrc* t = AddTimer(128, -1, 50);
  EXPECT_EQ(t->tsrcRateF, 50.0f / 9999.0f);
  EXPECT_EQ(t->tsrcStepSize, 1.0f / 128.0f);
  SetTimerRate(t, 150);
  EXPECT_EQ(t->tsrcRate, 150);
  EXPECT_EQ(t->tsrcRateF, 150.0f / 9999.0f);
  SetTimerSteps(t, 0);
  EXPECT_EQ(t->tsrcSteps, 0);
  EXPECT_EQ(t->tsrcStepSize, 1.0f);
}

// Ticks from one step to the next, as the single-precision elapsed sum makes them.
TEST_F(TimerTest, PeriodsOnTheTick) {
  // Each rate maps to the number of ticks between steps. Rate 0 steps on every tick, rate 50 every
  // 51 ticks, and rate 251 every 253 ticks.
  const struct {
    int rate;
    int period;
  } cases[] = {{0, 1}, {1, 2}, {4, 6}, {13, 15}, {50, 51}, {144, 145}, {251, 253}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    ResetTimers();
    // 9999 steps keep the value changing on every step without a wrap during the four steps
    // measured.
    _tsrc* t = AddTimer(9999, -1, c.rate);
    std::vector<int> stepTicks;
    float last = t->tsrcValue;
    // The 1200-tick bound stops the loop if the timer never steps. Four steps at the slowest rate,
    // 251, need 1012 ticks, which fits.
    for (int tick = 1; stepTicks.size() < 4 && tick < 4 * 300; ++tick) {
      UpdateTimers();
      if (t->tsrcValue != last) stepTicks.push_back(tick);
      last = t->tsrcValue;
    }
    ASSERT_EQ(stepTicks.size(), 4u);
    EXPECT_EQ(stepTicks[0], c.period);
    for (size_t i = 1; i < stepTicks.size(); ++i) EXPECT_EQ(stepTicks[i] - stepTicks[i - 1], c.period);
  }
}

TEST_F(TimerTest, StoringIntoTheStepLengthChangesThePeriodButNotTheRate) {
  _tsrc* t = AddTimer(4, -1, 50);
  // Number 20 names the first timer's step length. Storing 0 there makes it step on every tick, so
  // three ticks reach 0.75 while the integer rate stays 50.
  int number = 20;
  *ResolveVariableNumber(nullptr, &number, false) = 0.0f;
  Ticks(3);
  EXPECT_EQ(t->tsrcValue, 0.75f);
  EXPECT_EQ(t->tsrcRate, 50);
}

TEST_F(TimerTest, TheTickStepsOnlyTickTimersAndNothingWhilePaused) {
  // Sync mode 1 hands a timer to MIDI clock. The tick leaves such a timer's value, elapsed time
  // and count at zero even over 5000 ticks.
  _tsrc* tick = AddTimer(4, -1, 0, 0);
  _tsrc* synced = AddTimer(4, -1, 0, 1);
  _tsrc* otherMode = AddTimer(4, -1, 0, 2);  // any mode but 1 runs on the tick
  Ticks(3);
  EXPECT_EQ(tick->tsrcValue, 0.75f);
  EXPECT_EQ(otherMode->tsrcValue, 0.75f);
  Ticks(5000);
  EXPECT_EQ(synced->tsrcValue, 0.0f);
  EXPECT_EQ(synced->tsrcElapsed, 0.0f);
  EXPECT_EQ(synced->tsrcCount, 0);

  // With gDontRun set, the tick steps no timer at all.
  gDontRun = true;
  const float before = tick->tsrcValue;
  Ticks(10);
  EXPECT_EQ(tick->tsrcValue, before);
  gDontRun = false;
}

TEST_F(TimerTest, ClockPackets) {
  // Every case starts both timers at value 0.5, count 1 and elapsed 0.25. Only the synced timer
  // moves, and only for a packet that is exactly one byte. For example, two clock packets take 0.5
  // to 0.75, then wrap to 0 with count 2. In "start then clock", 0.75 is zeroed by start and then
  // stepped to 0.25 with count 0.
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> packets;
    float synced;     // value of the synced timer that stood at 0.5, count 1, elapsed 0.25
    int syncedCount;
  };
  const std::vector<Case> cases = {
      {"a single clock byte steps once", {{0xF8}}, 0.75f, 1},
      {"each clock packet steps", {{0xF8}, {0x90, 0x3C, 0x40}, {0xF8}}, 0, 2},
      {"clock inside a 3-byte packet does nothing", {{0x90, 0x3C, 0xF8}}, 0.5f, 1},
      {"clock bytes together in one packet do nothing", {{0xF8, 0xF8, 0xF8}}, 0.5f, 1},
      {"start zeroes", {{0xFA}}, 0, 0},
      {"start inside a longer packet does nothing", {{0xFA, 0xF8}}, 0.5f, 1},
      {"start then clock", {{0xF8}, {0xFA}, {0xF8}}, 0.25f, 0},
      {"continue and stop change nothing", {{0xFB}, {0xFC}}, 0.5f, 1},
      {"an empty packet changes nothing", {{}}, 0.5f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetTimers();
    _tsrc* tick = AddTimer(4, -1, 0, 0);
    _tsrc* synced = AddTimer(4, -1, 0, 1);
    for (_tsrc* t : {tick, synced}) {
      t->tsrcValue = 0.5f;
      t->tsrcCount = 1;
      t->tsrcElapsed = 0.25f;
    }
    // The list is reset before each case so no packet from an earlier case remains.
    static MidiPacketList list;
    list = MidiPacketList{};
    for (const auto& p : c.packets) ASSERT_TRUE(list.Add(p.data(), static_cast<int>(p.size())));
    Check4ExternalSync(&list);
    EXPECT_EQ(synced->tsrcValue, c.synced);
    EXPECT_EQ(synced->tsrcCount, c.syncedCount);
    // Clock ignores the elapsed time; only start zeroes it.
    EXPECT_EQ(synced->tsrcElapsed, c.syncedCount == 0 ? 0.0f : 0.25f);
    // The tick's timer is never touched by clock.
    EXPECT_EQ(tick->tsrcValue, 0.5f);
    EXPECT_EQ(tick->tsrcCount, 1);
    EXPECT_EQ(tick->tsrcElapsed, 0.25f);
    // The call must not return while gWalksInFlight is still above zero.
    EXPECT_EQ(gWalksInFlight.load(), 0);
  }
}

TEST_F(TimerTest, ClockDoesNothingWhilePausedOrNotInUse) {
  _tsrc* synced = AddTimer(4, -1, 0, 1);
  // While paused, neither clock nor start has any effect, and no walk is left counted.
  gDontRun = true;
  Send({{0xF8}, {0xF8}});
  Send({{0xFA}});
  EXPECT_EQ(gWalksInFlight.load(), 0);
  gDontRun = false;
  EXPECT_EQ(synced->tsrcValue, 0.0f);

  // With gExternalSyncInUse cleared, clock is ignored even for a synced timer.
  gExternalSyncInUse = 0;
  Send({{0xF8}});
  EXPECT_EQ(synced->tsrcValue, 0.0f);

  gExternalSyncInUse = 1;
  Send({{0xF8}, {0xF8}});
  // Two clocks on a four-step timer give 0.5.
  EXPECT_EQ(synced->tsrcValue, 0.5f);

  // In use without any synced timer: nothing to step.
  SetTimerSyncMode(synced, 0);
  Send({{0xF8}});
  EXPECT_EQ(synced->tsrcValue, 0.5f);
  // A null list is passed as well; the test only needs the call to return.
  Check4ExternalSync(nullptr);
}

// The list is filled until Add refuses, and then its count is overstated. The synced timer must
// advance by exactly kMidiPacketListMax steps of 1/128, so the walk is bounded by what the list
// can hold rather than by numPackets.
TEST_F(TimerTest, ClockTakesNoMoreThanTheListHolds) {
  _tsrc* synced = AddTimer(128, -1, 0, 1);
  static MidiPacketList list;
  list = MidiPacketList{};
  const uint8_t clock = 0xF8;
  while (list.Add(&clock, 1)) {
  }
  list.numPackets = 100000;  // a count that overstates the list
  Check4ExternalSync(&list);
  EXPECT_EQ(synced->tsrcValue, kMidiPacketListMax / 128.0f);
}

TEST_F(TimerTest, TimerLinesFollowTheirMaster) {
  AddAction();
  AddTimer(4, -1);
  _tsrc* second = AddTimer(4, -1);
  PatchRecord& line = AddLine(0, kSrcTimer, 0);
  // A line's copy finds its master through tsrcID, here the second timer, so GetTimerData copies
  // that timer's 0.75.
  line.patchSrc.timer->tsrcID = 1;
  second->tsrcValue = 0.75f;
  GetTimerData(line.patchSrc.timer);
  EXPECT_EQ(line.patchSrc.timer->tsrcValue, 0.75f);

  // The timer goes: the line keeps its last value.
  {
    // The timer is removed inside EnginePause. The copy then keeps its last value through both
    // GetTimerData and the tick.
    EnginePause pause;
    delete TimerList[1];
    TimerList[1] = nullptr;
    gMaxTimers = 1;
  }
  GetTimerData(line.patchSrc.timer);
  EXPECT_EQ(line.patchSrc.timer->tsrcValue, 0.75f);
  Ticks(3);
  EXPECT_EQ(line.patchSrc.timer->tsrcValue, 0.75f);
}

TEST_F(TimerTest, MakeTIMERConnectionsTakesOnlyListedTimerIds) {
  AddAction();
  // Three timers with ids 0 to 2 and values 0, 0.25 and 0.5, each with its own steps, repeats and
  // rate, so that a connected copy can be told from its master.
  for (int i = 0; i < 3; ++i) AddTimer(16 * (i + 1), i, 10 * i)->tsrcValue = 0.25f * i;
  struct Case {
    int state;
    int id;
    bool connected;
  };
  // Only ids 0 to 2 name a timer; -1, 3, 10 and 1 << 30 fall outside the list, whatever the line's
  // state.
  const Case cases[] = {{0, 1, true}, {0, 2, true}, {1, 0, true}, {0, -1, false},
                        {0, 3, false}, {1, 10, false}, {1, 1 << 30, false}};
  std::vector<PatchRecord*> lines;
  for (const Case& c : cases) {
    PatchRecord& line = AddLine(c.state, kSrcTimer, 0);
    line.patchSrcTimerID = c.id;
    // The sentinel value 0.125 and id 99 show whether a copy was left alone.
    line.patchSrc.timer->tsrcValue = 0.125f;
    line.patchSrc.timer->tsrcID = 99;
    lines.push_back(&line);
  }
  // A line whose source is not a timer is never connected, even with a timer id that exists.
  PatchRecord& hid = AddLine(0, kSrcHID, 0);
  hid.patchSrcTimerID = 1;

  EXPECT_EQ(MakeTIMERConnections(), 4);
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].id);
    const _tsrc& copy = *lines[i]->patchSrc.timer;
    if (cases[i].connected) {
      const _tsrc& master = *TimerList[cases[i].id];
      EXPECT_EQ(copy.tsrcID, master.tsrcID);
      EXPECT_STREQ(copy.tsrcName, master.tsrcName);
      EXPECT_EQ(copy.tsrcSteps, master.tsrcSteps);
      EXPECT_EQ(copy.tsrcRepeats, master.tsrcRepeats);
      EXPECT_EQ(copy.tsrcRateF, master.tsrcRateF);
      EXPECT_EQ(copy.tsrcValue, master.tsrcValue);
    } else {
      EXPECT_EQ(copy.tsrcID, 99);
      EXPECT_EQ(copy.tsrcValue, 0.125f);
    }
  }
}

TEST_F(TimerTest, UpdateRunningTimersRefreshesEveryLineWithItsOwnTimer) {
  AddAction();
  _tsrc* first = AddTimer(4, -1);
  _tsrc* second = AddTimer(8, 3, 20);
  PatchRecord& a = AddLine(0, kSrcTimer, 0);
  PatchRecord& b = AddLine(2, kSrcTimer, 0);
  PatchRecord& gone = AddLine(2, kSrcTimer, 0);
  // Line a points at the second timer, b at the first, and gone at id 7, which names no timer and
  // so keeps its 0.375.
  a.patchSrcTimerID = 1;
  b.patchSrcTimerID = 0;
  gone.patchSrcTimerID = 7;
  gone.patchSrc.timer->tsrcValue = 0.375f;
  second->tsrcValue = 0.5f;
  second->tsrcCount = 2;
  second->tsrcElapsed = 0.001f;
  std::strcpy(second->tsrcName, "Slow");
  first->tsrcValue = 0.25f;

  // Although only the first timer is passed, line a is refreshed from the second timer. It gets
  // that timer's name, count, elapsed time and step size, which is 1/8 for eight steps.
  gDontRun = true;  // an edit made while the engine is paused leaves the pause in force
  UpdateRunningTimers(first);
  EXPECT_TRUE(gDontRun.load());
  gDontRun = false;

  EXPECT_STREQ(a.patchSrc.timer->tsrcName, "Slow");
  EXPECT_EQ(a.patchSrc.timer->tsrcID, 1);
  EXPECT_EQ(a.patchSrc.timer->tsrcValue, 0.5f);
  EXPECT_EQ(a.patchSrc.timer->tsrcCount, 2);
  EXPECT_EQ(a.patchSrc.timer->tsrcElapsed, 0.001f);
  EXPECT_EQ(a.patchSrc.timer->tsrcStepSize, 0.125f);
  EXPECT_EQ(b.patchSrc.timer->tsrcValue, 0.25f);
  EXPECT_EQ(gone.patchSrc.timer->tsrcValue, 0.375f);
  EXPECT_FALSE(gDontRun.load());
}

// Five timers, one variable and two actions, so CheckTimersInActions(n) asks about references to
// the timers at index n and above.
class TimerRemovalTest : public TimerTest {
 protected:
  void SetUp() override {
    TimerTest::SetUp();
    AddVariables(1);
    for (int i = 0; i < 5; ++i) AddTimer(4, -1);
    for (int i = 0; i < 2; ++i) AddAction();
  }
};

TEST_F(TimerRemovalTest, OnlyReferencesToTimersThatGoAreAsked) {
  struct Case {
    int number;
    bool affected;  // when reducing from 5 to 3 timers
  };
  // With three timers kept, 13 and 23 name the value and step length of the timer at index 3,
  // which goes. Numbers 12 and 22 name a timer that stays, and numbers outside these ranges name
  // no timer. An affected reference shows one alert and returns 0; an unaffected one returns -1
  // with no alert.
  const Case cases[] = {{0, false}, {9, false}, {-3, false}, {-2, false}, {10, false},
                        {12, false}, {13, true}, {19, true}, {20, false}, {22, false},
                        {23, true}, {209, true}, {212, false}, {213, true}, {250, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    alerts.shown.clear();
    ActionList[1]->outEvent.oscDat2VarNr = c.number;  // the last of the sixteen fields
    EXPECT_EQ(CheckTimersInActions(3), c.affected ? 0 : -1);
    EXPECT_EQ(alerts.shown.size(), c.affected ? 1u : 0u);
  }
}

TEST_F(TimerRemovalTest, TheAnswerDecidesAndAdjustRepointsToTheFirstTimer) {
  _action* valueUser = ActionList[0];
  _action* lengthUser = ActionList[1];
  // Two of the three references are to timers that go: 14 and 213. Number 21 points at a timer
  // that stays.
  valueUser->actChangeVarNr = 14;  // the value of the timer of index 4
  lengthUser->actContVarNr = 21;   // the step length of the timer of index 1
  lengthUser->outEvent.midiD1VarNr = 213;
  ASSERT_EQ(ResolveValuePointers(), 0);

  alerts.answers = {2};  // "No"
  // Answering "No" returns 1, which refuses the removal.
  EXPECT_EQ(CheckTimersInActions(3), 1);
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "Timer is assigned");
  EXPECT_EQ(alerts.shown[0].button1, "Yes");
  EXPECT_EQ(alerts.shown[0].button2, "No");

  alerts.answers = {1};  // "Yes"
  EXPECT_EQ(CheckTimersInActions(3), 0);
  EXPECT_EQ(alerts.shown.size(), 2u);  // asked once, at the first reference

  // Every reference to a removed timer is moved to number 10, and its pointer is moved to the
  // first timer's value. Number 21 and its pointer to the second timer's step length are
  // untouched. Afterwards no reference is left to ask about.
  AdjustTimersInActions(3);
  EXPECT_EQ(valueUser->actChangeVarNr, 10);
  EXPECT_EQ(valueUser->actChangeVar, &TimerList[0]->tsrcValue);
  EXPECT_EQ(lengthUser->actContVarNr, 21);
  EXPECT_EQ(lengthUser->actContVar, &TimerList[1]->tsrcRateF);
  EXPECT_EQ(lengthUser->outEvent.midiD1VarNr, 10);
  EXPECT_EQ(lengthUser->outEvent.midiD1Var, &TimerList[0]->tsrcValue);
  EXPECT_EQ(CheckTimersInActions(3), -1);
  EXPECT_FALSE(gDontRun.load());
}

// Even asked to keep none, the timer at index 0 is not treated as going. Number 10 stays, 211 is
// moved to 10, and a negative count asks nothing.
TEST_F(TimerRemovalTest, TheFirstTimerAlwaysStays) {
  ActionList[0]->actStoreVarNr = 10;
  ActionList[1]->actStoreVarNr = 211;
  ASSERT_EQ(ResolveValuePointers(), 0);
  alerts.answers = {1};
  EXPECT_EQ(CheckTimersInActions(0), 0);  // asked for timer 1 only
  AdjustTimersInActions(0);
  EXPECT_EQ(ActionList[0]->actStoreVarNr, 10);
  EXPECT_EQ(ActionList[1]->actStoreVarNr, 10);
  EXPECT_EQ(ActionList[1]->actStoreVar, &TimerList[0]->tsrcValue);
  EXPECT_EQ(CheckTimersInActions(-4), -1);
}

class RecordingTimerHooks : public TimerHooks {
 public:
  void EditMenusChanged() override { ++editMenus; }
  int editMenus = 0;
};

// The clipboard holds a byte-for-byte copy of the selected timer with flag 1, and the edit-menu
// hook runs once.
TEST_F(TimerTest, CopyTimerDataFillsTheClipboard) {
  RecordingTimerHooks hooks;
  SetTimerHooks(&hooks);
  AddTimer(4, -1);
  _tsrc* second = AddTimer(8, 3, 70);
  second->tsrcValue = 0.5f;
  gSelectedTimer = 1;
  CopyTimerData();
  EXPECT_EQ(gTimerEditBuf.flag, 1);
  EXPECT_EQ(std::memcmp(&gTimerEditBuf.timer, second, sizeof(_tsrc)), 0);
  EXPECT_EQ(hooks.editMenus, 1);

  // A selection that names no timer copies nothing.
  for (int selected : {2, -1, 10}) {
    gSelectedTimer = selected;
    CopyTimerData();
  }
  EXPECT_EQ(gTimerEditBuf.timer.tsrcID, 1);
  EXPECT_EQ(hooks.editMenus, 1);
  SetTimerHooks(nullptr);
}

}  // namespace
}  // namespace zm::test
