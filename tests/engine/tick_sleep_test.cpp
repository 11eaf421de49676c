// The sleeping tick: what needs the tick, and that a tick that slept acts on the first tick after
// it wakes with the same values as a tick that never slept.
#include <algorithm>
#include <functional>
#include <string>

#include "engine/src_audio.h"
#include "engine/src_serial.h"
#include "engine/src_video.h"
#include "engine/timer.h"
#include "tests/engine/engine_fixture.h"

namespace zm::test {
namespace {

class TickSleepTest : public EngineTest {
 public:
  // The tables of cases build their configurations through these.
  using EngineTest::AddAction;
  using EngineTest::AddLine;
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
        in.matches = [](_osrc*, const InputOffer&, const _action*, int*, int) { return 0; };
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
