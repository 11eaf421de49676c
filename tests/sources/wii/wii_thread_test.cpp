// The tick reads Wii lines while the driver writes values and the GUI thread rebuilds the list
// (Nunchuk plugged and unplugged, the remote switched off and found again).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/sources/wii/wii_fixture.h"

namespace zm::test {
namespace {

TEST_F(WiiTest, TickReadsWhileTheListIsRebuilt) {
  Start(1);
  auto remote = Connect(0, /*nunchuk=*/true);
  WiiRemoteDelegate* slot = DelegateOf(remote);
  ASSERT_NE(slot, nullptr);
  PatchRecord* lines[] = {&AddWiiLine(0, 0), &AddWiiLine(0, 11), &AddWiiLine(0, 18),
                          &AddWiiLine(0, 21)};
  MakeWiiConnections();

  std::atomic<bool> stop{false};
  std::thread tick([&] {
    while (!stop.load()) {
      SrcProcessTask();
      std::this_thread::yield();
    }
  });
  std::thread values([&] {
    for (int i = 0; !stop.load(); ++i) {
      const auto b = static_cast<uint8_t>(i & 0xFF);
      slot->buttonChanged(0, (i & 1) != 0, nullptr);
      slot->accelerationChanged(static_cast<uint16_t>(i & 1), b, b, b, nullptr);
      slot->joyStickChanged(0, b, b, nullptr);
      std::this_thread::yield();
    }
  });

  for (int round = 0; round < 400; ++round) {
    if (round % 20 == 19) {
      driver.Disconnect(0, remote);
      Poll();
      EXPECT_EQ(gNumWiiConnected, 0);
      EXPECT_EQ(::CheckWiiInquiry(0, 0), 1);
      remote = driver.Discover(0, /*withNunchuk=*/true);
    } else {
      remote->expansionAttached = (round & 1) == 0;
    }
    Poll();
    ShowRawWiiData();
  }
  remote->expansionAttached = true;
  Poll();
  stop = true;
  tick.join();
  values.join();

  ASSERT_EQ(gNumWiiConnected, 1);
  EXPECT_EQ(WiiRemoteList[0]->wreNumElements, 23);
  for (PatchRecord* line : lines) EXPECT_EQ(line->patchSrc.wii->wsrcNotFound, 0);
  for (const auto& s : out.sent) {
    EXPECT_GE(s.value, 0.0f);
    EXPECT_LE(s.value, 1.0f);
  }
  // The rebuilt lines still read: a fresh joystick value reaches the output.
  out.sent.clear();
  slot->joyStickChanged(0, 64, 0, nullptr);
  Ticks(1);
  ASSERT_FALSE(out.sent.empty());
  EXPECT_EQ(out.sent.back().patchIndex, 3);
  EXPECT_EQ(out.sent.back().value, 0.25f);
}

}  // namespace
}  // namespace zm::test
