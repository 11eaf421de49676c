// Disposing of the tracker while the engine tick reads the object values: the channel array goes
// only after the tick has left its walk, and a tick that comes later reads nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/pause.h"
#include "tracker/capture.h"
#include "tracker/fake_capture.h"

namespace zm {
namespace {

TEST(CaptureThreads, DisposeWaitsForTheTickToLeave) {
  OVResetTracker();
  ResetPauseState();
  ResetFakeCapture();
  OVSetCaptureFactory(&MakeFakeCapture);
  OVInitValues v;
  ASSERT_EQ(OVVideoSetupCustom(&gOcuvel, v, OVConvertResolution(16, 12)), 0);
  ASSERT_EQ(OVAllocateChannels(&gOcuvel), 0);
  ASSERT_EQ(OVVideoSetGWorld(&gOcuvel), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(OVChannelAdd(&gOcuvel, &gOcuvel.channels[i]), 0);
  OVFilterAdd(&gOcuvel.channels[1], kOVFilterThreshold);

  std::atomic<bool> stop{false};
  std::atomic<int> walks{0};
  std::thread tick([&] {
    float sum = 0.0f;
    while (!stop.load()) {
      WalkGuard walk;
      if (!walk) continue;
      for (int c = 0; c < 3; ++c)
        for (int e = 0; e < kOVElementCount; ++e) sum += OVChannelGetElementValue(&gOcuvel, c, e);
      walks.fetch_add(1);
    }
    EXPECT_GE(sum, 0.0f);
  });
  while (walks.load() < 5) std::this_thread::yield();
  EXPECT_EQ(OVDispose(&gOcuvel), 0);
  const int after = walks.load();
  while (walks.load() < after + 5) std::this_thread::yield();
  stop.store(true);
  tick.join();
  EXPECT_EQ(gOcuvel.channels, nullptr);
  EXPECT_FALSE(gDontRun.load());
  OVResetTracker();
  ResetFakeCapture();
}

}  // namespace
}  // namespace zm
