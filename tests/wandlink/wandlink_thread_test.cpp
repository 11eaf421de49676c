// The engine tick reads element values while driver threads write them and while the GUI thread
// releases the receiver.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/wandlink/wandlink_fixture.h"

namespace zm {
namespace {

// A writer thread drives every callback 20000 times while this thread repeatedly reads all 23
// elements of slot 0. Every value read must lie in 0..1 despite the concurrent writes.
TEST_F(WandLinkTest, TickReadsWhileDriverThreadWrites) {
  Init();
  auto remote = Connect(0, true);
  WiiRemoteDelegate* d = remote->delegate.load();
  ASSERT_NE(d, nullptr);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) {
      const auto b = static_cast<uint8_t>(i & 0xFF);
      // i % 13 cycles through all 13 button slots, and bit 0 alternates between press and release.
      d->buttonChanged(static_cast<uint16_t>(i % 13), (i & 1) != 0, nullptr);
      d->accelerationChanged(static_cast<uint16_t>(i & 1), b, b, b, nullptr);
      d->joyStickChanged(0, b, b, nullptr);
      d->irPointMoved(0.0f, (i & 2) ? kWiiIRNoPoint : 1.0f, nullptr);
    }
    done = true;
  });
  bool inRange = true;
  while (!done.load()) {
    for (int e = 0; e < kWiiElementCount; ++e) {
      const float v = GetValueOfWiiElement(e, 0);
      if (!(v >= 0.0f && v <= 1.0f)) inRange = false;
    }
  }
  writer.join();
  EXPECT_TRUE(inRange);
  // The last iteration has i = 19999, where i & 2 is set, so Y received no point while X was 0.0,
  // giving (0+1)/2 = 0.5 at element 14.
  EXPECT_EQ(GetValueOfWiiElement(14, 0), 0.5f);
}

// Over 20 rounds, a tick thread keeps reading a pressed button while the receiver is released.
// Each read must be 1 before the release or −1 after it, never any other value.
TEST_F(WandLinkTest, TickReadsWhileTheReceiverIsReleased) {
  for (int round = 0; round < 20; ++round) {
    Init();
    Connect(1)->delegate.load()->buttonChanged(0, true, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<bool> sawValue{false};
    std::atomic<bool> bad{false};
    std::thread tick([&] {
      while (!stop.load()) {
        const float v = GetValueOfWiiElement(0, 1);
        if (v == 1.0f) sawValue = true;
        else if (v != -1.0f) bad = true;
      }
    });
    while (!sawValue.load()) std::this_thread::yield();
    ReleaseWandLinkReceiver();
    // Straight after release this thread already reads −1, whatever the tick thread is doing at
    // that moment.
    EXPECT_EQ(GetValueOfWiiElement(0, 1), -1.0f);
    stop = true;
    tick.join();
    EXPECT_FALSE(bad.load());
    driver.discoveries.clear();
  }
}

}  // namespace
}  // namespace zm
