// The sleeping tick: what needs the tick, and that a tick that slept acts on the first tick after
// it wakes with the same values as a tick that never slept.
#include <algorithm>
#include <functional>
#include <string>

#include "engine/src_audio.h"
#include "engine/src_serial.h"
#include "engine/src_video.h"
#include "engine/timer.h"
#include "platform/work_saving.h"
#include "tests/engine/engine_fixture.h"

namespace zm::test {
namespace {

class TickSleepTest : public EngineTest {
 public:
  // The tables of cases build their configurations through these.
  using EngineTest::AddAction;
  using EngineTest::AddLine;
  using EngineTest::AddTimers;
  using EngineTest::Feed;

 protected:
  void SetUp() override {
    EngineTest::SetUp();
    gTimersOnScreen.store(0);
    AddVariables(1);
    AddTimers(1);
    Finish(TimerList[0]);
  }
  // A timer that has run its cycles and holds its last value.
  static void Finish(_tsrc* t) {
    SetTimerRepeats(t, 2);
    SetTimerSteps(t, 4);
    SetTimerRate(t, 7);
    t->tsrcCount = 2;
    t->tsrcValue = 1.0f;
  }

 public:
  // A second timer, stepped by the tick (sync 0) or the clock (1), endless or finished (repeats
  // 2), and a timer line on the first timer (finished) that took its value and whose action reads
  // the second one through variable number `base` + 1.
  void VariableReader(int base, int repeats, int sync) {
    AddTimers(1);
    Finish(TimerList[1]);
    SetTimerRepeats(TimerList[1], repeats);
    SetTimerSyncMode(TimerList[1], sync);
    _action* a = AddAction();
    a->actUseVariable = 1;
    a->actBehaSelVarNr = base + 1;
    ResolveValuePointers();
    PatchRecord& line = AddLine(0, kSrcTimer, gMaxActions - 1);
    const float v = *a->actBehaSelVar;
    line.patchSrc.timer->tsrcValue = line.patchSrc.timer->tsrcLastValue = v;
  }
  PatchRecord& MidiLine(int state, int action, int status = 0xB0) {
    PatchRecord& line = AddLine(state, kSrcMIDI, action);
    line.patchSrc.midi->msrcPortID = 7;
    line.patchSrc.midi->msrcStatus = status;
    return line;
  }
};

// Each kind of line, alone in the current state (with a MIDI line before it), against whether
// the tick is needed.
TEST_F(TickSleepTest, WhatNeedsTheTick) {
  struct Case {
    const char* what;
    std::function<void(TickSleepTest&)> make;
    bool needed;
  };
  auto lineOf = [](int kind) {
    return [kind](TickSleepTest& t) {
      PatchRecord& line = t.AddLine(0, kind, 0);
      switch (kind) {
        case kSrcAudio: line.patchSrc.audio = new _asrc{}; break;
        case kSrcSerial: line.patchSrc.serial = new _ssrc{}; break;
        case kSrcVideo: line.patchSrc.video = new _vsrc{}; break;
        default: break;
      }
    };
  };
  auto osc = [](bool ring) {
    return [ring](TickSleepTest& t) {
      if (ring) {
        OSCInput in;
        in.matches = [](_osrc*, const InputOffer&, int*, int) { return 0; };
        in.check = [](_osrc*, _action*, int, int) -> ActionResult* { return nullptr; };
        SetOSCInput(in);
      }
      t.AddLine(0, kSrcOSC, 0);
    };
  };
  const Case cases[] = {
      {"MIDI lines only", [](TickSleepTest&) {}, false},
      {"HID line", lineOf(kSrcHID), true},
      {"Wii line, Wii on", [&](TickSleepTest& t) { gWiiEnabled = true; lineOf(kSrcWii)(t); }, true},
      {"Wii line, Wii off",
       [&](TickSleepTest& t) {
         gWiiEnabled = false;
         lineOf(kSrcWii)(t);
       },
       false},
      {"audio line", lineOf(kSrcAudio), true},
      {"serial line", lineOf(kSrcSerial), true},
      {"video line", lineOf(kSrcVideo), true},
      {"OSC line fed by the input ring", osc(true), false},
      {"OSC line read on the tick", osc(false), true},
      {"timer line with a value to take",
       [](TickSleepTest& t) { t.AddLine(0, kSrcTimer, 0); }, true},
      {"timer line that took its value",
       [](TickSleepTest& t) {
         PatchRecord& line = t.AddLine(0, kSrcTimer, 0);
         line.patchSrc.timer->tsrcValue = line.patchSrc.timer->tsrcLastValue = 1.0f;
       },
       false},
      // A running timer nothing reads between runs is replayed when the tick wakes.
      {"endless timer nobody reads", [](TickSleepTest&) { SetTimerRepeats(TimerList[0], -1); },
       false},
      {"timer with cycles left nobody reads", [](TickSleepTest&) { TimerList[0]->tsrcCount = 1; },
       false},
      {"finished timer given a value nobody reads",
       [](TickSleepTest&) { TimerList[0]->tsrcValue = 0.5f; }, false},
      {"endless timer read by a timer line that took its value",
       [](TickSleepTest& t) {
         SetTimerRepeats(TimerList[0], -1);
         TimerList[0]->tsrcValue = 0.25f;
         PatchRecord& line = t.AddLine(0, kSrcTimer, 0);
         line.patchSrc.timer->tsrcValue = line.patchSrc.timer->tsrcLastValue = 0.25f;
       },
       true},
      {"endless timer read by a timer line of another state",
       [](TickSleepTest& t) {
         SetTimerRepeats(TimerList[0], -1);
         t.AddLine(1, kSrcTimer, 0);
       },
       false},
      // A timer line that took its value and reads another timer through a variable number.
      {"running timer's value read by a timer line's variable",
       [](TickSleepTest& t) { t.VariableReader(10, -1, 0); }, true},
      {"finished timer's value read by a timer line's variable",
       [](TickSleepTest& t) { t.VariableReader(10, 2, 0); }, false},
      {"running timer's step length read by a timer line's variable",
       [](TickSleepTest& t) { t.VariableReader(20, -1, 0); }, false},
      {"finished timer's sync read by a timer line's variable",
       [](TickSleepTest& t) { t.VariableReader(210, 2, 0); }, true},
      {"synced timer's sync read by a timer line's variable",
       [](TickSleepTest& t) { t.VariableReader(210, -1, 1); }, false},
      {"running timer's value read by a timer line's variable, the box unticked",
       [](TickSleepTest& t) {
         t.VariableReader(10, -1, 0);
         ActionList[1]->actUseVariable = 0;
       },
       false},
      {"endless timer shown in the timer browser",
       [](TickSleepTest&) {
         SetTimerRepeats(TimerList[0], -1);
         SetTimersOnScreen(kTimersInBrowser, true);
       },
       true},
      {"endless timer shown in the Timer window",
       [](TickSleepTest&) {
         SetTimerRepeats(TimerList[0], -1);
         SetTimersOnScreen(kTimerWindowShown, true);
       },
       true},
      {"finished timer shown in the timer browser",
       [](TickSleepTest&) { SetTimersOnScreen(kTimersInBrowser, true); }, false},
      {"endless timer with a step size too small to replay",
       [](TickSleepTest&) {
         SetTimerRepeats(TimerList[0], -1);
         TimerList[0]->tsrcStepSize = 1e-6f;
       },
       true},
      {"endless timer given a value out of range",
       [](TickSleepTest&) {
         SetTimerRepeats(TimerList[0], -1);
         TimerList[0]->tsrcValue = -3.0f;
       },
       true},
      {"finished timer with a step length out of range",
       [](TickSleepTest&) { TimerList[0]->tsrcRateF = 3.0f; }, true},
      {"clock-synced timer", [](TickSleepTest&) {
         SetTimerRepeats(TimerList[0], -1);
         SetTimerSyncMode(TimerList[0], 1);
       }, false},
      {"decay in progress",
       [](TickSleepTest&) {
         ActionList[0]->actBehaveMode = 5;
         ActionList[0]->actValue = 0.2f;
       },
       true},
      {"decay at rest",
       [](TickSleepTest&) {
         ActionList[0]->actBehaveMode = 5;
         ActionList[0]->actValue = 0.0f;
       },
       false},
      {"decay whose speed variable is unset",
       [](TickSleepTest&) {
         ActionList[0]->actBehaveMode = 5;
         ActionList[0]->actValue = 0.2f;
         ActionList[0]->actBehaFixed = 1;
         ActionList[0]->actBehaActVar = nullptr;
       },
       false},
      {"HID line in another state", [](TickSleepTest& t) { t.AddLine(1, kSrcHID, 0); }, false},
      {"HID line left out by solo",
       [&](TickSleepTest& t) {
         gSoloEnabled = 1;
         PatchData[0][0].patchSelected = 1;
         lineOf(kSrcHID)(t);
       },
       false},
      {"HID line, engine paused",
       [&](TickSleepTest& t) {
         lineOf(kSrcHID)(t);
         gDontRun = true;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    AddAction();
    MidiLine(0, 0);
    c.make(*this);
    EXPECT_EQ(EngineTickNeeded(), c.needed);
    gDontRun = false;
  }
}

// The tick thread's decisions, one tick per step: a driver that never sleeps, or one that sleeps
// while the engine needs no tick, as the program's driver does. A change from outside resumes
// it (the end of a pause, an edit), an input run resumes it when it left work; the ticks left out
// are accounted before the first run after the wake.
struct Driver {
  bool sleeps = false;
  bool asleep = false;
  uint64_t skipped = 0;
  int sleptTicks = 0;
  void Tick() {
    if (asleep) {
      ++skipped;
      ++sleptTicks;
      return;
    }
    SrcProcessTask();
    if (sleeps && !EngineTickNeeded()) asleep = true;
  }
  void Wake() {
    CatchUpSkippedTicks(skipped);
    skipped = 0;
    asleep = false;
  }
  void Changed() {
    if (asleep) Wake();
  }
  // What the engine pause does as it begins: the ticks left out so far are accounted with the
  // configuration they ran on, before the edit changes it.
  void Settle() {
    CatchUpSkippedTicks(skipped);
    skipped = 0;
  }
  void Input() {
    const bool wasAsleep = asleep;
    if (wasAsleep) {
      CatchUpSkippedTicks(skipped);
      skipped = 0;
    }
    SrcProcessInput(kInputKindMidi);
    if (wasAsleep && EngineTickNeeded()) asleep = false;
  }
};

struct Sent {
  int tick;
  int patchIndex;
  float value;
  bool operator==(const Sent&) const = default;
};

// A configuration, the moment something needing the tick appears, and what else to compare.
struct Scenario {
  const char* what;
  std::function<void(TickSleepTest&)> make;
  std::function<void(TickSleepTest&, Driver&)> change;
  std::function<std::vector<float>()> state;
  // Something is sent on the first tick after the change (a timer steps only at its period).
  bool sendsAtOnce = true;
  // The change gives the tick work (an input run that leaves none lets it sleep on).
  bool wakes = true;
};

TEST_F(TickSleepTest, EachKindActsOnTheFirstTickAfterTheWakeAsIfNeverAsleep) {
  constexpr int kBefore = 60;
  constexpr int kAfter = 400;
  auto push = [](int status, int d1, int d2) {
    ASSERT_TRUE(MidiInputBuffer.TryPush(MidiEventEntry{7, status, 0, d1, d2}));
  };
  auto timerStarted = [](int rate) {
    return [rate](TickSleepTest&, Driver& d) {
      d.Settle();
      {
        EnginePause pause;
        SetTimerRepeats(TimerList[0], 4);
        SetTimerRate(TimerList[0], rate);
      }
      d.Changed();
    };
  };
  auto timerLine = [](TickSleepTest& t) {
    t.AddAction();
    t.MidiLine(0, 0);
    t.AddLine(0, kSrcTimer, 0);
    TimerList[0]->tsrcElapsed = 0.0003f;
  };
  auto timerState = [] {
    const _tsrc& t = *TimerList[0];
    return std::vector<float>{t.tsrcValue, t.tsrcElapsed, float(t.tsrcCount)};
  };
  // A timer running while nothing reads it, and a timer line on it in state 2.
  auto runningTimer = [](int repeats) {
    return [repeats](TickSleepTest& t) {
      t.AddAction();
      t.MidiLine(0, 0);
      t.AddLine(1, kSrcTimer, 0);
      SetTimerRepeats(TimerList[0], repeats);
      SetTimerSteps(TimerList[0], 4);
      SetTimerRate(TimerList[0], 2);  // a step every 3 ticks, a cycle every 12
      TimerList[0]->tsrcCount = 0;
      TimerList[0]->tsrcValue = 0.0f;
    };
  };
  auto toTimerLineState = [](TickSleepTest&, Driver& d) {
    gCurrentState = 1;
    d.Changed();
  };
  const Scenario scenarios[] = {
      // Running timers nobody read while the tick slept come back where every tick would have
      // left them: value, elapsed time and count.
      // (At the change these two stand at 0, which the line's copy holds already.)
      {"endless timer nobody read, then a state with its line picked", runningTimer(-1),
       toTimerLineState, timerState, false},
      {"timer finishing while nobody read it", runningTimer(3), toTimerLineState, timerState},
      {"timer still in its cycles when its line's state is picked", runningTimer(40),
       toTimerLineState, timerState, false},
      {"running timer read by MIDI input through a variable number",
       [](TickSleepTest& t) {
         SetTimerRepeats(TimerList[0], -1);
         SetTimerSteps(TimerList[0], 7);
         SetTimerRate(TimerList[0], 4);
         _action* a = t.AddAction();
         a->actUseVariable = 1;
         a->actBehaSelVar = &TimerList[0]->tsrcValue;
         t.MidiLine(0, 0);
       },
       [&](TickSleepTest&, Driver& d) {
         push(0xB0, 1, 127);
         d.Input();
       },
       timerState, true, false},
      // The step phase of a timer started later comes from the elapsed time the ticks left out.
      {"timer started by an edit", timerLine, timerStarted(7), timerState, false},
      {"timer of rate 0 started by an edit", timerLine, timerStarted(0), timerState},
      {"HID line added",
       [](TickSleepTest& t) {
         t.AddAction();
         t.AddAction();
         t.MidiLine(0, 0);
       },
       [](TickSleepTest& t, Driver& d) {
         {
           EnginePause pause;
           PatchRecord& line = t.AddLine(0, kSrcHID, 1);
           t.Feed(line, {0.25f, 0.25f, 0.5f, 0.75f, 0.75f, 0.1f});
         }
         d.Changed();
       },
       [] {
         return std::vector<float>{PatchData[0][1].patchDisplayValue, ActionList[1]->actValue};
       }},
      {"decay begun by MIDI input",
       [](TickSleepTest& t) {
         _action* a = t.AddAction();
         a->actBehaveMode = 5;
         a->actBehaActValue = 3.0f / 127.0f;  // 4 ticks per step
         a->actFilterTrigSelect = 1;
         t.MidiLine(0, 0);
       },
       [&](TickSleepTest&, Driver& d) {
         push(0xB0, 1, 127);
         d.Input();
       },
       [] {
         const _action& a = *ActionList[0];
         return std::vector<float>{a.actValue, float(a.actBehaActTime)};
       }},
      {"idle count of a state changed to by MIDI input",
       [](TickSleepTest& t) {
         _action* change = t.AddAction();
         change->outEvent.outStatus = kOutStateChange;
         change->actStateValue = 1;
         t.MidiLine(0, 0);
         _action* delta = t.AddAction();
         delta->actBehaveMode = 6;
         delta->actBehaDeltaTime = 3;
         PatchRecord& hid = t.AddLine(1, kSrcHID, 1);
         t.Feed(hid, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.25f});
       },
       [&](TickSleepTest&, Driver& d) {
         push(0xB0, 1, 127);
         d.Input();
       },
       [] {
         const _action& a = *ActionList[1];
         return std::vector<float>{float(gCurrentState.load()), a.actValue, float(a.actIdleTicks)};
       }},
      {"state changed to a timer line by the patch list",
       [](TickSleepTest& t) {
         t.AddAction();
         t.MidiLine(0, 0);
         t.AddLine(1, kSrcTimer, 0);
       },
       [](TickSleepTest&, Driver& d) {
         gCurrentState = 1;
         d.Changed();
       },
       [] {
         const _tsrc& copy = *PatchData[1][0].patchSrc.timer;
         return std::vector<float>{copy.tsrcValue, copy.tsrcLastValue, ActionList[0]->actValue};
       }},
  };

  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    std::vector<Sent> sent[2];
    std::vector<float> state[2];
    Driver drivers[2];
    for (int run = 0; run < 2; ++run) {
      TearDown();
      SetUp();
      s.make(*this);
      Driver& d = drivers[run];
      d.sleeps = run == 1;
      int tick = 0;
      auto record = [&] {
        for (const RecordedOutput& o : out.sent) sent[run].push_back({tick, o.patchIndex, o.value});
        out.sent.clear();
      };
      for (; tick < kBefore; ++tick) {
        d.Tick();
        record();
      }
      s.change(*this, d);
      record();
      if (run == 1 && s.wakes) {
        EXPECT_FALSE(d.asleep) << "the change did not wake the tick";
      }
      for (; tick < kBefore + kAfter; ++tick) {
        d.Tick();
        record();
      }
      // Read as the next run would see it: after the ticks left out are accounted.
      if (d.asleep) d.Wake();
      state[run] = s.state();
    }
    EXPECT_GE(drivers[1].sleptTicks, kBefore / 2) << "the tick never slept";
    // Something happened after the change, from its first tick on, and the same in both.
    ASSERT_FALSE(sent[0].empty());
    if (s.sendsAtOnce) {
      EXPECT_TRUE(std::any_of(sent[0].begin(), sent[0].end(),
                              [&](const Sent& x) { return x.tick == kBefore; }));
    }
    EXPECT_EQ(sent[1], sent[0]);
    EXPECT_EQ(state[1], state[0]);
  }
}

// Every way an action reads a timer, in a script of timer edits, stores into timers from MIDI
// input, pauses and a sync switched on and off: the sleeping tick sends the same values on the same
// ticks, and leaves every timer field the same, as the plain tick that never sleeps.
TEST_F(TickSleepTest, EveryWayAnActionReadsATimerGivesWhatTheTickThatNeverSleptGives) {
  // Timer 0 has finished (from SetUp); timer 1 runs 3 short cycles and finishes; timer 2 has
  // finished and its elapsed time moves on every tick.
  auto timers = [](TickSleepTest& t) {
    t.AddTimers(2);
    SetTimerRepeats(TimerList[1], 3);
    SetTimerSteps(TimerList[1], 4);
    SetTimerRate(TimerList[1], 2);
    Finish(TimerList[2]);
    SetTimerRate(TimerList[2], 50);
  };
  // MIDI lines on channels 0 to 3 store into timers and send nothing; channel 4 sends timer 1's
  // value, read through a variable number.
  struct Store {
    int number;
    float value;
  };
  const Store stores[] = {{11, 0.0f}, {21, 5.0f / 9999.0f}, {212, 0.0f}, {10, 0.5f}};
  auto midiLines = [&](TickSleepTest& t) {
    for (int c = 0; c < 4; ++c) {
      _action* a = t.AddAction();
      a->actStoreCmd = 5;  // the fixed value into the second store variable
      a->actStoreVar2Nr = stores[c].number;
      a->actStoreValue = stores[c].value;
      a->actGenOutCmd = 0;
      t.MidiLine(0, gMaxActions - 1).patchSrc.midi->msrcChannel = c;
    }
    _action* reader = t.AddAction();
    reader->actUseVariable = 1;
    reader->actBehaSelVarNr = 11;
    t.MidiLine(0, gMaxActions - 1).patchSrc.midi->msrcChannel = 4;
  };
  // The timer line that reads, last in the state: its own timer, and what its action reads.
  auto timerLine = [](int timer, int inputNumber) {
    return [timer, inputNumber](TickSleepTest& t) {
      _action* a = t.AddAction();
      if (inputNumber >= 0) {
        a->actUseVariable = 1;
        a->actBehaSelVarNr = inputNumber;
      }
      PatchRecord& line = t.AddLine(0, kSrcTimer, gMaxActions - 1);
      line.patchSrcTimerID = timer;
      line.patchSrc.timer->tsrcID = timer;
    };
  };
  struct Way {
    const char* what;
    std::function<void(TickSleepTest&)> make;
  };
  const Way ways[] = {
      {"its own line", timerLine(1, -1)},
      {"another timer's value (10 + t)", timerLine(0, 11)},
      {"another timer's step length (20 + t)", timerLine(0, 21)},
      {"another timer's sync (210 + t)", timerLine(0, 211)},
      {"a finished timer's sync (210 + t)", timerLine(0, 212)},
      {"a next action reading a timer's sync and adding another's",
       [&](TickSleepTest& t) {
         timerLine(0, 11)(t);
         _action* first = ActionList[gMaxActions - 1];
         _action* next = t.AddAction();
         first->outEvent.outStatus = kOutNextAction;
         first->actOutNextAction = gMaxActions - 1;
         next->actUseVariable = 1;
         next->actBehaSelVarNr = 211;
         next->actFilter = 0.0f;
         next->actChangeCmd = 2;  // add
         next->actChangeFixed = 1;
         next->actChangeVarNr = 212;
       }},
      {"its own timer given a value by a store", timerLine(0, -1)},
  };
  // The script: MIDI input on channel c at a tick, edits of timer 1 as the Timer window makes
  // them, and a pause.
  auto input = [](int channel) {
    return [channel](TickSleepTest&, Driver& d) {
      ASSERT_TRUE(MidiInputBuffer.TryPush(MidiEventEntry{7, 0xB0, channel, 1, 100}));
      d.Input();
    };
  };
  auto edit = [](std::function<void()> change) {
    return [change](TickSleepTest&, Driver& d) {
      d.Settle();
      {
        EnginePause pause;
        change();
      }
      d.Changed();
    };
  };
  struct Step {
    int tick;
    std::function<void(TickSleepTest&, Driver&)> act;
  };
  const Step script[] = {
      {90, input(4)},
      {120, input(0)},  // timer 1 runs its cycles again
      {180, input(3)},  // timer 0 is given a value: it runs on from there
      {260, edit([] {
         SetTimerRepeats(TimerList[1], 5);
         SetTimerSteps(TimerList[1], 3);
         SetTimerRate(TimerList[1], 4);
       })},
      {300, input(4)},
      {330, input(1)},  // timer 1's step length stored
      {360, edit([] { SetTimerSyncMode(TimerList[1], 1); })},
      {420, input(2)},  // timer 2's elapsed time stored
      {470, edit([] { SetTimerSyncMode(TimerList[1], 0); })},
      {520, input(0)},
      {560, edit([] { SetTimerRepeats(TimerList[1], 9); })},
  };
  constexpr int kTicks = 1500;
  constexpr int kPauseFrom = 600, kPauseTo = 640;

  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    std::vector<Sent> sent[2];
    std::vector<std::vector<float>> fields[2];
    int slept = 0;
    for (int run = 0; run < 2; ++run) {
      TearDown();
      SetUp();
      SetEnginePlainMode(run == 0);
      timers(*this);
      midiLines(*this);
      way.make(*this);
      ResolveValuePointers();
      Driver d;
      d.sleeps = TickMaySleep();
      size_t next = 0;
      for (int tick = 0; tick < kTicks; ++tick) {
        if (next < std::size(script) && script[next].tick == tick) script[next++].act(*this, d);
        if (tick == kPauseFrom) {
          d.Settle();
          gDontRun = true;
        }
        if (tick == kPauseTo) {
          // The ticks of the pause are left out, as its runs did nothing.
          d.skipped = 0;
          gDontRun = false;
          d.Changed();
        }
        d.Tick();
        for (const RecordedOutput& o : out.sent) sent[run].push_back({tick, o.patchIndex, o.value});
        out.sent.clear();
      }
      if (d.asleep) d.Wake();
      for (int t = 0; t < gMaxTimers; ++t) {
        const _tsrc& x = *TimerList[t];
        fields[run].push_back({x.tsrcValue, float(x.tsrcCount), x.tsrcElapsed, x.tsrcRateF,
                               float(x.tsrcRepeats), float(x.tsrcSyncMode)});
      }
      if (run == 1) slept = d.sleptTicks;
    }
    SetEnginePlainMode(false);
    EXPECT_GT(slept, 0) << "the tick never slept";
    EXPECT_FALSE(sent[0].empty());
    EXPECT_EQ(sent[1], sent[0]);
    EXPECT_EQ(fields[1], fields[0]);
  }
}

// The elapsed time of a finished timer after many ticks left out: exactly what the ticks give.
TEST_F(TickSleepTest, CatchUpGivesIdleTimersTheirElapsedTime) {
  for (int rate : {0, 1, 7, 50, 9999}) {
    for (uint64_t ticks : {1ull, 2ull, 9ull, 5000ull, 123457ull}) {
      SCOPED_TRACE(std::to_string(rate) + " " + std::to_string(ticks));
      Finish(TimerList[0]);
      SetTimerRate(TimerList[0], rate);
      TimerList[0]->tsrcElapsed = 0.0002f;
      for (uint64_t i = 0; i < ticks; ++i) UpdateTimers();
      const float expected = TimerList[0]->tsrcElapsed;
      TimerList[0]->tsrcElapsed = 0.0002f;
      CatchUpSkippedTicks(ticks);
      EXPECT_EQ(TimerList[0]->tsrcElapsed, expected);
      EXPECT_FLOAT_EQ(TimerList[0]->tsrcValue, 1.0f);
    }
  }
  // Paused: nothing is accounted.
  TimerList[0]->tsrcElapsed = 0.0f;
  gDontRun = true;
  CatchUpSkippedTicks(5);
  gDontRun = false;
  EXPECT_EQ(TimerList[0]->tsrcElapsed, 0.0f);
}

// A running timer after many ticks left out: the value, count and elapsed time every tick would
// have given it, over the rates, steps and repeats the Timer window gives and some odd starts.
TEST_F(TickSleepTest, CatchUpGivesRunningTimersExactlyWhatTheTicksGive) {
  struct Start {
    float value;
    int32_t count;
    float elapsed;
  };
  const Start starts[] = {{0.0f, 0, 0.0f}, {0.5f, 1, 0.0002f}, {0.999f, 0, 0.7f},
                          {1.0f, 2147483646, 0.0f}};
  int compared = 0;
  for (int rate : {0, 1, 7, 50, 9999}) {
    for (int steps : {1, 3, 4, 128, 9999}) {
      for (int repeats : {-1, 0, 1, 3, 999}) {
        for (const Start& start : starts) {
          for (uint64_t ticks : {1ull, 13ull, 5000ull, 123457ull}) {
            SCOPED_TRACE(std::to_string(rate) + " " + std::to_string(steps) + " " +
                         std::to_string(repeats) + " " + std::to_string(start.value) + " " +
                         std::to_string(ticks));
            _tsrc& t = *TimerList[0];
            auto begin = [&] {
              SetTimerRate(&t, rate);
              SetTimerSteps(&t, steps);
              SetTimerRepeats(&t, repeats);
              t.tsrcValue = start.value;
              t.tsrcCount = start.count;
              t.tsrcElapsed = start.elapsed;
            };
            begin();
            for (uint64_t i = 0; i < ticks; ++i) UpdateTimers();
            const _tsrc ticked = t;
            begin();
            CatchUpSkippedTicks(ticks);
            EXPECT_EQ(t.tsrcValue, ticked.tsrcValue);
            EXPECT_EQ(t.tsrcCount, ticked.tsrcCount);
            EXPECT_EQ(t.tsrcElapsed, ticked.tsrcElapsed);
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_EQ(compared, 5 * 5 * 5 * 4 * 4);
}

}  // namespace
}  // namespace zm::test
