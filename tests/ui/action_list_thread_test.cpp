// Removing and duplicating actions while the tick runs on its own thread over lines and next
// actions that use them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/connect/needs.h"
#include "engine/model.h"
#include "engine/output.h"
#include "engine/sources.h"
#include "engine/tick.h"
#include "platform/alerts.h"
#include "platform/pause.h"
#include "ui/action_list.h"

namespace zm {
namespace {

class CountingOutput : public OutputObserver {
 public:
  void OutputGenerated(int, const _action&) override { count.fetch_add(1); }
  std::atomic<int> count{0};
};

TEST(ActionListThreads, RemovalAndDuplicationWhileTheTickRuns) {
  ResetPauseState();
  ResetEngineModel();
  ResetSourceChecks();
  ResetActionListState();
  FakeAlertPresenter alerts;  // "Yes" to every question
  ScopedAlertPresenter scoped(&alerts);
  CountingOutput out;
  SetOutputObserver(&out);
  {
    EnginePause pause;
    TimerList[0] = new _tsrc{};
    gMaxTimers = 1;
    TimerList[0]->tsrcValue = 0.5f;
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(CreateAction(nullptr, 2), 1);
      ActionList[k]->actFilter = 0.0f;
    }
    // Lines on every action; action 1 runs action 2 next.
    for (int l = 0; l < 4; ++l) {
      PatchRecord& line = PatchData[0][l];
      line.patchSrcType = kSrcTimer;
      line.patchSrc.timer = new _tsrc{};
      line.patchActNr = l;
      line.patchAction = ActionList[l];
    }
    gMaxPatches[0] = 4;
    ActionList[1]->outEvent.outStatus = kOutNextAction;
    ActionList[1]->actOutNextAction = 2;
    ActionList[2]->actActionSourceNr = 2;
  }
  ASSERT_TRUE(InstallEngineTick());

  // At least 40 rounds, and on until the tick has run a line between the edits (a loaded machine
  // may not schedule the tick thread for a while), within a bound.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int round = 0; round < 40 || (out.count.load() == 0 &&
                                     std::chrono::steady_clock::now() < deadline);
       ++round) {
    gSelectedAction = 2;
    DuplicateAction();
    gSelectedAction = 1 + round % 3;
    ASSERT_TRUE(RemoveSelectedActions());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  RemoveEngineTick();

  EXPECT_GT(out.count.load(), 0);  // the tick ran the lines meanwhile
  EXPECT_EQ(gMaxActions, 4);
  for (int l = 0; l < gMaxPatches[0]; ++l) {
    const PatchRecord& line = PatchData[0][l];
    ASSERT_GE(line.patchActNr, 0);
    ASSERT_LT(line.patchActNr, gMaxActions);
    EXPECT_EQ(line.patchAction, ActionList[line.patchActNr]);
  }
  for (int k = 0; k < gMaxActions; ++k) EXPECT_LT(ActionList[k]->actOutNextAction, gMaxActions);
  EXPECT_FALSE(gDontRun.load());
  SetOutputObserver(nullptr);
  ResetActionListState();
  ResetEngineModel();
}

}  // namespace
}  // namespace zm
