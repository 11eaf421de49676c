// The engine tick reads the object values while the GUI thread processes frames and edits the
// chain: every shared value is an atomic, so the reads are clean under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/pause.h"
#include "tracker/tracker.h"

namespace zm {
namespace {

TEST(TrackerThreads, TickReadsValuesWhileFramesAreProcessed) {
  OVResetTracker();
  ResetPauseState();
  ASSERT_EQ(OVAllocateChannels(&gOcuvel), 0);
  const int w = 32, h = 24, rowWords = 34;
  ASSERT_EQ(OVSetFrameGeometry(&gOcuvel, w, h, rowWords * 4), 0);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(OVChannelAdd(&gOcuvel, &gOcuvel.channels[i]), 0);
  OVChannel* ch = &gOcuvel.channels[0];
  OVObjectSetMinimumObjectSize(ch, 1);
  std::vector<uint32_t> frame(static_cast<size_t>(rowWords) * h, kOVBlack);
  gOcuvel.captureBase = frame.data();
  gVideoEnabled.store(1);

  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread tick([&] {
    float sum = 0.0f;
    while (!stop.load()) {
      for (int c = 0; c < 3; ++c)
        for (int e = 0; e < kOVElementCount; ++e) sum += OVChannelGetElementValue(&gOcuvel, c, e);
      reads.fetch_add(1);
    }
    EXPECT_GE(sum, 0.0f);
  });

  for (int n = 1; n <= 210; ++n) {
    std::fill(frame.begin(), frame.end(), kOVBlack);
    const int x0 = n % (w - 8);
    for (int y = 5; y < 15; ++y)
      for (int x = x0; x < x0 + 6; ++x) frame[static_cast<size_t>(y) * rowWords + x] = 0xFF808080u;
    if (n % 50 == 1) OVFilterAdd(ch, kOVFilterThreshold);
    if (n % 50 == 25) OVFilterRemove(ch, 0);
    gOcuvel.frameCounter = n;
    OVChannelDataDistributer(nullptr, &gOcuvel);
  }
  // Let the reader see the final values at least once before stopping it.
  const int seen = reads.load();
  while (reads.load() < seen + 2) std::this_thread::yield();
  stop.store(true);
  tick.join();
  EXPECT_EQ(OVChannelGetElementValue(&gOcuvel, 0, kOVElemDetected), 2.0f);
  OVResetTracker();
}

}  // namespace
}  // namespace zm
