// The tick reads tracked values while the GUI thread publishes new ones, rebuilds the object list
// and changes the capture size.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "engine/connect/connect.h"
#include "engine/front_end.h"
#include "engine/model.h"
#include "engine/output.h"
#include "engine/sources.h"
#include "engine/tick.h"
#include "platform/pause.h"
#include "sources/video/video_sources.h"
#include "tracker/tracker.h"

namespace zm {
namespace {

// Records the last value output for patch 0 and counts every output; both are atomics because
// OutputGenerated runs on the tick thread while the test thread reads them.
class LastOutput : public OutputObserver {
 public:
  void OutputGenerated(int patchIndex, const _action& a) override {
    if (patchIndex == 0) last.store(a.actOutValue);
    sent.fetch_add(1);
  }
  // Starts at -1 so the final 0.75 check cannot pass unless an output actually arrived.
  std::atomic<float> last{-1.0f};
  std::atomic<int> sent{0};
};

TEST(VideoThreads, TickReadsWhileTheGuiThreadChangesObjects) {
  OVResetTracker();
  ResetPauseState();
  ResetEngineModel();
  ResetSourceChecks();
  ResetPollingDividers();
  ResetConnectState();
  ResetVideoSources();
  ASSERT_EQ(OVAllocateChannels(&gOcuvel), 0);
  ASSERT_EQ(OVSetFrameGeometry(&gOcuvel, 32, 24, 32 * 4), 0);
  gOcuvel.width = 32;
  gOcuvel.height = 24;
  ASSERT_EQ(OVChannelAdd(&gOcuvel, &gOcuvel.channels[0]), 0);
  ASSERT_EQ(OVFilterAdd(&gOcuvel.channels[0], kOVFilterThreshold), 0);
  gVideoEnabled.store(1);
  gMaxVideoObjects = 1;
  UpdateVideoObjectList();
  InstallVideoSourceCheck();
  LastOutput out;
  SetOutputObserver(&out);
  ASSERT_EQ(CreateAction(nullptr, 2), 1);
  ActionList[0]->actFilter = 0.0f;
  ASSERT_EQ(ConnectVideo2Action(0, kVideoRowsPerObject + 3, kModeFirstAction), kConnectDone);  // X

  std::atomic<bool> stop{false};
  std::thread tick([&] {
    while (!stop.load()) SrcProcessTask();
  });
  std::atomic<float>* x = &gOcuvel.channels[0].object.values[kOVElemXCenter];
  // Each of the 200 GUI steps publishes x = k/200 (0.005 up to 1.0) and shows the raw data. Every
  // 50th step rebuilds the object list. Every 40th step, under EnginePause, switches video off at
  // 40, 120 and 200 and on at 80 and 160.
  for (int k = 1; k <= 200; ++k) {
    x->store(static_cast<float>(k) / 200.0f);
    ShowRawVideoData();
    if (k % 50 == 0) UpdateVideoObjectList();
    if (k % 40 == 0) {
      EnginePause pause;
      gVideoEnabled.store(k % 80 == 0 ? 1 : 0);
    }
  }
  stop.store(true);
  tick.join();

  // Step 200 left video off, so it is switched back on before the single-threaded tick; with
  // actFilter 0 that tick must deliver exactly 0.75.
  gVideoEnabled.store(1);
  x->store(0.75f);
  SrcProcessTask();
  EXPECT_EQ(out.last.load(), 0.75f);
  EXPECT_GT(out.sent.load(), 0);

  SetOutputObserver(nullptr);
  ResetEngineModel();
  ResetVideoSources();
  ResetSourceChecks();
  ResetConnectState();
  OVResetTracker();
  ResetPauseState();
}

}  // namespace
}  // namespace zm
