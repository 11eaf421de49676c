// The tick on its own thread, with structural edits made inside EnginePause.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/model.h"
#include "engine/output.h"
#include "engine/sources.h"
#include "engine/table.h"
#include "engine/table_generators.h"
#include "engine/tick.h"
#include "engine/timer.h"
#include "platform/pause.h"
#include "platform/tick.h"
#include "platform/work_saving.h"

namespace zm {
namespace {

template <class Pred>
bool WaitFor(Pred pred, int ms = 5000) {
  for (int i = 0; i < ms; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

class CountingOutput : public OutputObserver {
 public:
  void OutputGenerated(int, const _action&) override { count.fetch_add(1); }
  std::atomic<int> count{0};
};

TEST(EngineTickThread, RunsLinesAndHonoursThePause) {
  ResetPauseState();
  ResetEngineModel();
  ResetSourceChecks();
  CountingOutput out;
  SetOutputObserver(&out);
  {
    EnginePause pause;
    VariableList[0] = new Variable{};
    gMaxVariables = 1;
    TimerList[0] = new _tsrc{};
    gMaxTimers = 1;
    ASSERT_EQ(CreateAction(nullptr, 2), 1);
    ActionList[0]->actFilter = 0.0f;  // every tick passes
    ActionList[0]->actContCmd = 4;    // ... but only changed values go on
    PatchRecord& line = PatchData[0][0];
    line.patchSrcType = kSrcTimer;
    line.patchSrc.timer = new _tsrc{};
    line.patchAction = ActionList[0];
    gMaxPatches[0] = 1;
    TimerList[0]->tsrcValue = 0.5f;
  }
  ASSERT_TRUE(InstallEngineTick());
  EXPECT_FALSE(InstallEngineTick());
  EXPECT_TRUE(WaitFor([&] { return out.count.load() >= 1; }));

  for (int round = 0; round < 20; ++round) {
    int before;
    {
      EnginePause pause;
      // While paused the tick touches nothing: replace the line's source copy and its value.
      before = out.count.load();
      FreeSourceCopy(&PatchData[0][0]);
      PatchData[0][0].patchSrcType = kSrcTimer;
      PatchData[0][0].patchSrc.timer = new _tsrc{};
      TimerList[0]->tsrcValue = (round % 2) ? 0.25f : 0.75f;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      EXPECT_EQ(out.count.load(), before);
    }
    // Once resumed, the new value goes out.
    EXPECT_TRUE(WaitFor([&] { return out.count.load() > before; }));
  }
  RemoveEngineTick();
  RemoveEngineTick();
  SetOutputObserver(nullptr);
  ResetEngineModel();
}

// With nothing to read it, a running timer lets the tick sleep; settling then gives it every
// period that came due meanwhile, read from any thread. In the plain mode the tick never sleeps.
TEST(EngineTickThread, SettlingAccountsTheSleepAndThePlainTickNeverSleeps) {
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "sleeping");
    ResetPauseState();
    ResetEngineModel();
    SetEnginePlainMode(plain);
    {
      EnginePause pause;
      TimerList[0] = new _tsrc{};
      gMaxTimers = 1;
      SetTimerRepeats(TimerList[0], -1);
      SetTimerSteps(TimerList[0], 1);  // every step is a cycle: the count counts the steps
      SetTimerRate(TimerList[0], 0);   // a step on every tick
    }
    ASSERT_TRUE(InstallEngineTick());
    auto count = [] {
      return std::atomic_ref<int32_t>(TimerList[0]->tsrcCount).load(std::memory_order_relaxed);
    };
    if (plain) {
      for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(InputWakeTargetAwake()) << "the plain tick slept";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    } else {
      ASSERT_TRUE(WaitFor([] { return !InputWakeTargetAwake(); }));
      SettleSkippedTicks();
      const int32_t before = count();
      const int64_t from = MonotonicNs();
      while (MonotonicNs() - from < 100'000'000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_EQ(count(), before) << "nothing read the timer: it waits for the settling";
      SettleSkippedTicks();
      EXPECT_GE(count() - before, 100);
    }
    RemoveEngineTick();
    SetEnginePlainMode(false);
    ResetEngineModel();
  }
}

// The scaled generator reads the range the tick is learning into the table, while the tick runs.
TEST(EngineTickThread, ScaledGeneratorReadsTheLearnedRangeWhileTheTickLearns) {
  ResetPauseState();
  ResetEngineModel();
  ResetSourceChecks();
  ResetTimerState();
  ResetTables();
  CountingOutput out;
  SetOutputObserver(&out);
  {
    EnginePause pause;
    TableList[0] = AllocateTable();
    ASSERT_NE(TableList[0], nullptr);
    gMaxTables = 1;
    ResetLearnedRange(TableList[0]);
    TimerList[0] = new _tsrc{};
    TimerList[0]->tsrcRepeats = -1;
    SetTimerSteps(TimerList[0], 40);
    SetTimerRate(TimerList[0], 0);
    gMaxTimers = 1;
    ASSERT_EQ(CreateAction(nullptr, 2), 1);
    _action* a = ActionList[0];
    a->actFilter = 0.0f;
    a->actChangeCmd = 1;  // through the table, learning its input range
    a->actChangeTab = TableList[0];
    PatchRecord& line = PatchData[0][0];
    line.patchSrcType = kSrcTimer;
    line.patchSrc.timer = new _tsrc{};
    line.patchAction = a;
    gMaxPatches[0] = 1;
  }
  ASSERT_TRUE(InstallEngineTick());
  EXPECT_TRUE(WaitFor([&] { return out.count.load() >= 50; }));
  int generated = 0;
  for (int round = 0; round < 30; ++round) {
    {
      EnginePause pause;
      ResetLearnedRange(TableList[0]);
    }
    // The timer rises for 40 ticks: the tick widens the range while the generator reads it.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + round % 5));
    generated += GenerateScaledTable(0, TableGeneratorView{}) ? 1 : 0;
  }
  EXPECT_GT(generated, 0);
  RemoveEngineTick();
  SetOutputObserver(nullptr);
  ResetEngineModel();
  ResetTimerState();
  ResetTables();
}

}  // namespace
}  // namespace zm
