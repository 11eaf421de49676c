// MIDI devices coming and going while the program runs: the output port's subscriptions, the
// destination slots the actions refer to, the source connections and the failed-send report.
#include <gtest/gtest.h>

#include "tests/engine/midi_fakes.h"

namespace zm::test {
namespace {

class MidiHotplugTest : public MidiTest {
 protected:
  void SetUp() override {
    MidiTest::SetUp();
    SetMidiUiHooks(&hooks);
    loop.SetRecording(true);
  }
  void TearDown() override {
    RemoveMidiPorts();
    MidiTest::TearDown();
  }
  // Sends a controller to destination number `port`; true when it went out (was recorded).
  bool SendTo(int port) {
    if (action == nullptr) action = AddAction();
    _action* a = action;
    a->outEvent.midiPortSelect = port;
    const int before = LogCount();
    const uint8_t cc[] = {0xB0, 7, 100};
    SendMidiMessage(0, a, cc, 3);
    return LogCount() != before;
  }
  void Announce() {
    loop.Announce();
    EXPECT_TRUE(RebuildMidiSourcesIfChanged());
  }

  _action* action = nullptr;
  struct Hooks : MidiUiHooks {
    void SendFailed(const char* name, int error) override {
      failed.push_back(std::string(name) + " " + std::to_string(error));
    }
    void DestinationsOffered(const char (*names)[64], int count) override {
      offered.clear();
      for (int i = 0; i < count; ++i) offered.emplace_back(names[i]);
    }
    std::vector<std::string> failed;
    std::vector<std::string> offered;
  } hooks;
};

TEST_F(MidiHotplugTest, OutputPortIsSubscribedToEveryDestinationAndLetGoAtShutdown) {
  const MidiEndpointRef usb = loop.AddKernelDestination("USB Keys", "USB Keys MIDI 1");
  const MidiEndpointRef soft = loop.AddDestination("Soft Synth", "In");
  InstallMidi(&loop, false);
  EXPECT_TRUE(loop.IsDestinationConnected(usb));
  EXPECT_TRUE(loop.IsDestinationConnected(soft));
  EXPECT_TRUE(SendTo(5));  // the kernel port takes it only because it is subscribed
  EXPECT_TRUE(SendTo(6));
  ASSERT_EQ(loop.Sent().size(), 2u);
  EXPECT_EQ(loop.Sent()[0].endpoint, usb);
  RemoveMidiPorts();
  EXPECT_FALSE(loop.IsDestinationConnected(usb));
  EXPECT_FALSE(loop.IsDestinationConnected(soft));
}

TEST_F(MidiHotplugTest, ReplugedDeviceKeepsItsSlotAndNewDevicesTakeFreeOnes) {
  loop.AddDestination("A", "A out");
  const MidiEndpointRef b = loop.AddKernelDestination("B", "B out");
  const MidiEndpointRef c = loop.AddDestination("C", "C out");
  InstallMidi(&loop, false);
  ASSERT_EQ(gDests[5], b);

  // B is unplugged: its slot stays (empty), C stays in slot 7; sends to B fail quietly.
  loop.RemoveEndpoint(b);
  EXPECT_TRUE(RebuildMidiSourcesIfChanged());
  EXPECT_EQ(gDests[5], 0u);
  EXPECT_EQ(gDests[6], c);
  EXPECT_EQ(gMaxRealPorts, 3);
  CreateMidiMenus();
  EXPECT_EQ(hooks.offered, (std::vector<std::string>{"A out", "B out", "C out"}));
  EXPECT_FALSE(SendTo(6));

  // A new device D arrives before B comes back: D takes a free slot, not B's.
  const MidiEndpointRef d = loop.AddDestination("D", "D out");
  Announce();
  EXPECT_EQ(gDests[7], d);
  EXPECT_EQ(gDests[5], 0u);

  // B comes back under a new endpoint: slot 6 reaches it again, subscribed.
  const MidiEndpointRef b2 = loop.AddKernelDestination("B", "B out");
  Announce();
  EXPECT_EQ(gDests[5], b2);
  EXPECT_TRUE(loop.IsDestinationConnected(b2));
  loop.ClearSent();
  EXPECT_TRUE(SendTo(6));
  ASSERT_EQ(loop.Sent().size(), 1u);
  EXPECT_EQ(loop.Sent()[0].endpoint, b2);
}

TEST_F(MidiHotplugTest, ThruFollowsItsDeviceWhenItComesBack) {
  loop.AddDestination("A", "A out");
  const MidiEndpointRef b = loop.AddDestination("B", "B out");
  InstallMidi(&loop, false);
  gThruDest.store(gDests[5]);
  loop.RemoveEndpoint(b);
  RebuildMidiSourcesIfChanged();
  const MidiEndpointRef b2 = loop.AddDestination("B", "B out");
  Announce();
  EXPECT_EQ(gThruDest.load(), b2);
}

TEST_F(MidiHotplugTest, RenamedDestinationKeepsItsSlotUnderItsNewName) {
  const MidiEndpointRef a = loop.AddDestination("A", "A out");
  InstallMidi(&loop, false);
  loop.RenameEndpoint(a, "A", "Stage left");
  EXPECT_TRUE(RebuildMidiSourcesIfChanged());
  EXPECT_EQ(gDests[4], a);
  EXPECT_EQ(hooks.offered, (std::vector<std::string>{"Stage left"}));
  // Its new id keeps it in that slot when it is replugged.
  loop.RemoveEndpoint(a);
  RebuildMidiSourcesIfChanged();
  const MidiEndpointRef again = loop.AddDestination("A", "Stage left");
  Announce();
  EXPECT_EQ(gDests[4], again);
}

TEST_F(MidiHotplugTest, FailedSendIsToldOnceUntilTheDeviceIsBack) {
  const MidiEndpointRef k = loop.AddKernelDestination("Box", "Box MIDI 1");
  InstallMidi(&loop, false);
  loop.DisconnectDestination(k);  // the subscription is lost (the device closed)
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(SendTo(5));
  RebuildMidiSourcesIfChanged();
  RebuildMidiSourcesIfChanged();
  ASSERT_EQ(hooks.failed.size(), 1u);
  EXPECT_EQ(hooks.failed[0], "Box MIDI 1 " + std::to_string(-ENODEV));

  // Found again at the next announcement: subscribed again, and a new failure would be told.
  Announce();
  EXPECT_TRUE(SendTo(5));
  loop.DisconnectDestination(k);
  EXPECT_FALSE(SendTo(5));
  RebuildMidiSourcesIfChanged();
  EXPECT_EQ(hooks.failed.size(), 2u);
}

TEST_F(MidiHotplugTest, SourcesStillThereStayConnectedThroughARebuild) {
  const MidiEndpointRef keys = loop.AddSource("Keys", "Keys out");
  const MidiEndpointRef pads = loop.AddSource("Pads", "Pads out");
  InstallMidi(&loop, false);
  const int connects = loop.ConnectCalls();

  // Keys leaves: only Keys is disconnected; Pads keeps its connection and its id.
  loop.RemoveEndpoint(keys);
  EXPECT_TRUE(RebuildMidiSourcesIfChanged());
  EXPECT_EQ(loop.DisconnectCalls(), 0);  // the removed endpoint cannot be disconnected twice
  EXPECT_EQ(loop.ConnectCalls(), connects);
  EXPECT_EQ(gMaxMidinPorts, 1);
  EXPECT_EQ(gMidiSourceIDs[0].load(), int(MidiEndpointID("Pads", "Pads out")));

  // Input from Pads carries its id into the ring as before.
  ASSERT_TRUE(loop.InjectBytes(pads, {0xB1, 7, 99}));
  const int w = MidiInputBuffer.PublishedWriteIndex();
  const MidiEventEntry& e = MidiInputBuffer.entries[w == 0 ? MidiEventBuffer::kLastSlot : w - 1];
  EXPECT_EQ(e.evPort, int(MidiEndpointID("Pads", "Pads out")));

  // A rename gives the same connection the new id; a new source is connected once.
  loop.RenameEndpoint(pads, "Pads", "Pads renamed");
  const MidiEndpointRef knobs = loop.AddSource("Knobs", "Knobs out");
  EXPECT_TRUE(RebuildMidiSourcesIfChanged());
  EXPECT_EQ(loop.ConnectCalls(), connects + 1);
  EXPECT_TRUE(loop.IsConnected(knobs));
  EXPECT_STREQ(gMidiSourceStrings[0], "Pads renamed");
  ASSERT_TRUE(loop.InjectBytes(pads, {0xB1, 7, 98}));
  const int w2 = MidiInputBuffer.PublishedWriteIndex();
  EXPECT_EQ(MidiInputBuffer.entries[w2 - 1].evPort, int(MidiEndpointID("Pads", "Pads renamed")));
}

}  // namespace
}  // namespace zm::test
