// The tick and the MIDI clock thread stepping timers at the same time, while the GUI thread edits
// single fields, refreshes the timer lines and replaces a timer inside the pause.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/model.h"
#include "engine/output.h"
#include "engine/sources.h"
#include "engine/tick.h"
#include "engine/timer.h"
#include "platform/pause.h"

namespace zm {
namespace {

class CountingOutput : public OutputObserver {
 public:
  void OutputGenerated(int, const _action&) override { count.fetch_add(1, std::memory_order_relaxed); }
  std::atomic<int> count{0};
};

_tsrc* NewTimer(int id, int steps, int sync) {
  auto* t = new _tsrc{};
  t->tsrcID = id;
  t->tsrcRepeats = -1;
  SetTimerSteps(t, steps);
  SetTimerRate(t, 0);
  t->tsrcSyncMode = sync;
  return t;
}

// Reads a value of the configuration while the other threads stand still.
template <class F>
auto Paused(F read) {
  EnginePause pause;
  return read();
}

template <class Pred>
bool WaitFor(Pred pred) {
  for (int i = 0; i < 5000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

TEST(TimerThreads, TickAndClockStepTheirOwnTimersAcrossStructuralEdits) {
  ResetPauseState();
  ResetEngineModel();
  ResetSourceChecks();
  ResetTimerState();
  CountingOutput out;
  SetOutputObserver(&out);
  {
    EnginePause pause;
    VariableList[0] = new Variable{};
    gMaxVariables = 1;
    TimerList[0] = NewTimer(0, 4, 0);
    TimerList[1] = NewTimer(1, 1000, 1);
    gMaxTimers = 2;
    gExternalSyncInUse = 1;
    ASSERT_EQ(CreateAction(nullptr, 2), 1);
    ActionList[0]->actFilter = 0.0f;
    for (int l = 0; l < 2; ++l) {
      PatchRecord& line = PatchData[0][l];
      line.patchSrcType = kSrcTimer;
      line.patchSrc.timer = new _tsrc{};
      line.patchSrcTimerID = 1 - l;  // line 0 follows the synced timer
      line.patchAction = ActionList[0];
    }
    gMaxPatches[0] = 2;
    ASSERT_EQ(MakeTIMERConnections(), 0);
  }

  std::atomic<bool> stop{false};
  std::thread tick([&] {
    while (!stop.load()) {
      SrcProcessTask();
      std::this_thread::yield();
    }
  });
  std::thread clock([&] {
    MidiPacketList step;
    MidiPacketList start;
    const uint8_t f8 = 0xF8;
    const uint8_t fa = 0xFA;
    step.Add(&f8, 1);
    start.Add(&fa, 1);
    for (int i = 0; !stop.load(); ++i) {
      Check4ExternalSync(i % 500 == 499 ? &start : &step);
      std::this_thread::yield();
    }
  });

  // Both steppers and the synced line are running.
  EXPECT_TRUE(WaitFor([] { return Paused([] { return TimerList[1]->tsrcValue > 0.0f; }); }));
  EXPECT_TRUE(WaitFor([] { return Paused([] { return PatchData[0][0].patchSrc.timer->tsrcValue > 0.0f; }); }));
  EXPECT_TRUE(WaitFor([&] { return out.count.load() > 0; }));

  for (int round = 0; round < 40; ++round) {
    {
      EnginePause pause;
      // Neither thread moves a timer while the engine is paused.
      const _tsrc before = *TimerList[1];
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      EXPECT_EQ(TimerList[1]->tsrcValue, before.tsrcValue);
      EXPECT_EQ(TimerList[1]->tsrcCount, before.tsrcCount);
      // Replace the synced timer, as a paste or a reload does.
      delete TimerList[1];
      TimerList[1] = NewTimer(1, 1000 + round, 1);
    }
    // Single-field edits of running timers, then the lines follow.
    SetTimerRate(TimerList[0], round % 3);
    SetTimerSteps(TimerList[1], 500 + round);
    UpdateRunningTimers(TimerList[0]);
    gSelectedTimer = round % 2;
    CopyTimerData();
  }
  EXPECT_TRUE(WaitFor([] { return Paused([] { return TimerList[1]->tsrcValue > 0.0f; }); }));

  stop = true;
  tick.join();
  clock.join();
  EXPECT_EQ(gWalksInFlight.load(), 0);
  // The tick timer never left 0..1 and was never moved by clock past its own steps.
  EXPECT_GE(TimerList[0]->tsrcValue, 0.0f);
  EXPECT_LT(TimerList[0]->tsrcValue, 1.0f);
  SetOutputObserver(nullptr);
  ResetTimerState();
  ResetEngineModel();
}

// An action stores into the value of a clock-synced timer on the tick while the MIDI thread
// steps that timer: both sides touch the value whole.
TEST(TimerThreads, ActionStoresIntoAClockSyncedTimerWhileClockStepsIt) {
  ResetPauseState();
  ResetEngineModel();
  ResetSourceChecks();
  ResetTimerState();
  CountingOutput out;
  SetOutputObserver(&out);
  {
    EnginePause pause;
    TimerList[0] = NewTimer(0, 7, 1);  // synced: the MIDI thread steps it
    TimerList[1] = NewTimer(1, 3, 0);  // stepped by the tick, drives the line
    gMaxTimers = 2;
    gExternalSyncInUse = 1;
    ASSERT_EQ(CreateAction(nullptr, 2), 1);
    _action* a = ActionList[0];
    a->actFilter = 0.0f;
    a->actStoreCmd = 6;  // add to the variable and wrap: a load and a store
    a->actStoreVarNr = 10;
    a->actStoreVar2Nr = 10;  // timer 0's value
    a->actStoreValue = 0.01f;
    a->actStoreWrap = 1;
    ResolveActionPointers(a);
    ASSERT_EQ(a->actStoreVar2, &TimerList[0]->tsrcValue);
    PatchRecord& line = PatchData[0][0];
    line.patchSrcType = kSrcTimer;
    line.patchSrc.timer = new _tsrc{};
    line.patchSrcTimerID = 1;
    line.patchAction = a;
    gMaxPatches[0] = 1;
    ASSERT_EQ(MakeTIMERConnections(), 0);
  }
  std::atomic<bool> stop{false};
  std::thread tick([&] {
    while (!stop.load()) SrcProcessTask();
  });
  std::atomic<int> steps{0};
  std::thread clock([&] {
    MidiPacketList step;
    const uint8_t f8 = 0xF8;
    step.Add(&f8, 1);
    while (!stop.load()) {
      Check4ExternalSync(&step);
      steps.fetch_add(1, std::memory_order_relaxed);
    }
  });
  // Long enough for the two threads to be inside their walks at the same time many times over.
  EXPECT_TRUE(WaitFor([&] { return out.count.load() > 20000 && steps.load() > 20000; }));
  stop = true;
  tick.join();
  clock.join();
  EXPECT_GE(TimerList[0]->tsrcValue, 0.0f);
  EXPECT_LE(TimerList[0]->tsrcValue, 1.0f);
  SetOutputObserver(nullptr);
  ResetTimerState();
  ResetEngineModel();
}

}  // namespace
}  // namespace zm
