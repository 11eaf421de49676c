// The browser's refresh reads the monitor ring while the MIDI input thread writes it.
#include <atomic>
#include <thread>

#include "tests/sources/midi/midi_browser_fixture.h"

namespace zm::test {
namespace {

TEST_F(MidiBrowserTest, RefreshWhileTheInputThreadWrites) {
  // Fewer events than the ring holds, so the writer never laps the refresh.
  constexpr int kEvents = 600;
  std::atomic<bool> done{false};
  std::thread input([&] {
    for (int i = 0; i < kEvents; ++i)
      loop.InjectBytes(i % 2 == 0 ? keys : pads,
                       {uint8_t(0xB0 | (i % 16)), uint8_t(i % 128), uint8_t((i * 7) % 128)});
    done.store(true, std::memory_order_release);
  });
  int refreshes = 0;
  while (!done.load(std::memory_order_acquire)) {
    if (UpdateMidiList()) ++refreshes;
    std::this_thread::yield();
  }
  input.join();
  UpdateMidiList();

  // The last event: source 2 (odd), channel 599 % 16 = 7, controller 599 % 128, value.
  constexpr int last = kEvents - 1;
  EXPECT_EQ(LastCTR[1][last % 16][0], last % 128);
  EXPECT_EQ(LastCTR[1][last % 16][1], (last * 7) % 128);
  EXPECT_EQ(MonitorBuffer.readIndex.load(), kEvents);
  // Every row that was redrawn names a controller row of the channel it is under.
  for (const auto& [container, ids] : browser.updated) {
    ASSERT_EQ(ids.size(), 1u);
    const MidiRow row = DecodeMidiItem(ids[0]);
    EXPECT_EQ(row.kind, MidiRowKind::kEvent);
    EXPECT_EQ(row.event, 1);
    EXPECT_EQ(container, MidiChannelItem(row.port, row.channel));
  }
  EXPECT_LE(refreshes, kEvents);
}

}  // namespace
}  // namespace zm::test
