// MIDI input: parsing into the rings, matching, repeat suppression, thru and the source list.
#include <string>

#include "platform/input_echo.h"
#include "platform/tick.h"
#include "platform/work_saving.h"
#include "tests/engine/midi_fakes.h"

namespace zm::test {
namespace {

struct Ev {
  int status, channel, data1, data2;
  bool operator==(const Ev&) const = default;
};

class MidiInTest : public MidiTest {
 protected:
  void SetUp() override {
    MidiTest::SetUp();
    src = loop.AddSource("Keys", "Keys Out");
    Install();
    ASSERT_EQ(gMaxMidinPorts, 1);
    id = gMidiSourceIDs[0].load();
  }
  // The published entries of the input ring from `from` on, checking the monitor mirrors them.
  std::vector<Ev> Entries(int from = 0) {
    std::vector<Ev> out;
    const int w = MidiInputBuffer.PublishedWriteIndex();
    EXPECT_EQ(MonitorBuffer.PublishedWriteIndex(), w);
    for (int i = from; i != w; i = MidiEventBuffer::Next(i)) {
      const MidiEventEntry& e = MidiInputBuffer.entries[i];
      const MidiEventEntry& m = MonitorBuffer.entries[i];
      EXPECT_EQ(e.evPort, id);
      EXPECT_EQ(m.evPort, e.evPort);
      EXPECT_EQ(m.evStatus, e.evStatus);
      EXPECT_EQ(m.evChannel, e.evChannel);
      EXPECT_EQ(m.evData1, e.evData1);
      EXPECT_EQ(m.evData2, e.evData2);
      out.push_back({e.evStatus, e.evChannel, e.evData1, e.evData2});
    }
    return out;
  }
  void Inject(std::initializer_list<std::vector<uint8_t>> packets) {
    MidiPacketList list;
    for (const auto& p : packets) list.Add(p.data(), int(p.size()));
    ASSERT_TRUE(loop.Inject(src, list));
  }
  // A MIDI line in state 0 matching `status` on `channel` of the source.
  PatchRecord& MidiLine(int status, int channel, int actionIndex) {
    PatchRecord& line = AddLine(0, kSrcMIDI, actionIndex);
    line.patchSrc.midi->msrcPortID = id;
    line.patchSrc.midi->msrcStatus = status;
    line.patchSrc.midi->msrcChannel = channel;
    return line;
  }

  MidiEndpointRef src = 0;
  int id = 0;
};

TEST_F(MidiInTest, ParsingIntoBothRings) {
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<Ev> entries;
  };
  const Case cases[] = {
      {"note-off stored as note-on velocity 0", {{0x81, 60, 64}}, {{0x90, 1, 60, 0}}},
      {"two messages in one packet", {{0xC5, 10, 0xB5, 7, 100}}, {{0xC0, 5, 10, 77}, {0xB0, 5, 7, 100}}},
      {"running status skipped", {{0x90, 60, 100, 62, 100}}, {{0x90, 0, 60, 100}}},
      {"truncated tail skipped", {{0xB0, 7, 1, 0xB0, 7}}, {{0xB0, 0, 7, 1}}},
      {"poly pressure and system bytes skipped", {{0xA0, 60, 10}, {0xF8}, {0xFA}, {0xF2, 1, 2}}, {}},
      {"pitch bend and pressure", {{0xE3, 0, 64}, {0xDF, 99}}, {{0xE0, 3, 0, 64}, {0xD0, 15, 99, 77}}},
      {"packets of one list in order", {{0x90, 1, 2}, {0x92, 3, 4}}, {{0x90, 0, 1, 2}, {0x90, 2, 3, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MidiInputBuffer.Reset();
    MonitorBuffer.Reset();
    // A 2-byte message keeps data 2 of the slot it lands in.
    for (auto& e : MidiInputBuffer.entries) e.evData2 = 77;
    MidiPacketList list;
    for (const auto& p : c.packets) list.Add(p.data(), int(p.size()));
    ASSERT_TRUE(loop.Inject(src, list));
    EXPECT_EQ(Entries(), c.entries);
  }
}

TEST_F(MidiInTest, RingsWrapAfterSlot1022) {
  MidiInputBuffer.writeIndex.store(1021);
  MidiInputBuffer.readIndex.store(1021);
  MonitorBuffer.writeIndex.store(1021);
  Inject({{0x90, 1, 1, 0x90, 2, 2, 0x90, 3, 3}});
  EXPECT_EQ(MidiInputBuffer.PublishedWriteIndex(), 1);
  EXPECT_EQ(MonitorBuffer.PublishedWriteIndex(), 1);
  EXPECT_EQ(Entries(1021), (std::vector<Ev>{{0x90, 0, 1, 1}, {0x90, 0, 2, 2}, {0x90, 0, 3, 3}}));
  EXPECT_EQ(MidiInputBuffer.entries[1023].evData1, 0);  // the indexes never reach it
}

// Input waits in the ring while the engine is paused; a ring that fills up keeps what waits, and
// the messages that find it full are left out and counted (the monitor still shows them).
TEST_F(MidiInTest, AFullRingKeepsWhatWaitsAndLeavesOutTheNewest) {
  for (int k = 0; k < kInputRingLastSlot + 8; ++k)
    Inject({{0xB0, 7, static_cast<uint8_t>(k % 128)}});
  EXPECT_EQ(MidiInputBuffer.PublishedWriteIndex(), kInputRingLastSlot);
  EXPECT_EQ(MidiInputBuffer.readIndex.load(), 0);
  EXPECT_EQ(gMidiInputDrops.load(), 8u);
  EXPECT_EQ(MidiInputBuffer.entries[0].evData2, 0);
  EXPECT_EQ(MidiInputBuffer.entries[kInputRingLastSlot - 1].evData2, (kInputRingLastSlot - 1) % 128);
  EXPECT_EQ(MonitorBuffer.PublishedWriteIndex(), 7);  // wrapped: the monitor takes them all
}

// A note-off that finds the ring full waits beside it and is never left out. As soon as the
// reader has made room, the next message the reader callback gets puts the waiting note-offs into
// the ring before itself (a note played again after its release is not ended by that release);
// the run takes those still waiting after everything the ring held. Both engine modes alike.
TEST_F(MidiInTest, NoteOffsThatFindTheRingFullWaitAndActInOrder) {
  constexpr int kNotes = 3;  // channels 0..2, each a line passing its velocities on
  _action* lines[kNotes];
  for (int c = 0; c < kNotes; ++c) {
    lines[c] = AddAction();
    lines[c]->actFilterTrigSelect = 1;
    lines[c]->actFilter = 0.0f;
    MidiLine(0x90, c, c);
  }
  auto velocities = [&](int c) {
    std::vector<int> v;
    for (const auto& s : out.sent)
      if (s.action == lines[c]) v.push_back(static_cast<int>(std::lround(s.value * 127.0f)));
    return v;
  };
  struct Case {
    int freed;                      // slots the reader frees before the note is played again
    std::vector<int> firstChannel;  // what channel 0's line passes on after the presses
    uint64_t drops;
  };
  // Three note-offs wait; the note played again fits only after all three.
  const Case cases[] = {
      {0, {0}, 1}, {1, {0}, 1}, {2, {0}, 1}, {3, {0}, 1}, {4, {0, 55}, 0}, {40, {0, 55}, 0},
  };
  for (bool plain : {false, true}) {
    SetEnginePlainMode(plain);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "plain " << plain << ", freed " << c.freed);
      MidiInputBuffer.Reset();
      MonitorBuffer.Reset();
      Inject({{0x90, 60, 100}, {0x91, 61, 101}, {0x92, 62, 102}});
      Ticks(1);
      out.sent.clear();
      gMidiInputDrops.store(0);
      const int start = MidiInputBuffer.readIndex.load();
      // A flood fills the ring; the releases find it full (a note-off and two note-ons of
      // velocity 0).
      for (int k = 0; k < kInputRingLastSlot; ++k)
        Inject({{0xBF, 1, static_cast<uint8_t>(k % 128)}});
      ASSERT_EQ(gMidiInputDrops.load(), 0u);
      Inject({{0x80, 60, 64}, {0x91, 61, 0}});
      Inject({{0x92, 62, 0}});
      EXPECT_EQ(gMidiInputDrops.load(), 0u);
      EXPECT_EQ(MidiInputBuffer.PublishedWriteIndex(), InputOffer::Before(start));
      // The reader took the oldest entries of the flood (the controllers reach no line).
      MidiInputBuffer.readIndex.store((start + c.freed) % (kInputRingLastSlot + 1));
      Inject({{0x90, 60, 55}});
      EXPECT_EQ(gMidiInputDrops.load(), c.drops);
      Ticks(1);
      EXPECT_EQ(velocities(0), c.firstChannel);
      EXPECT_EQ(velocities(1), std::vector<int>{0});
      EXPECT_EQ(velocities(2), std::vector<int>{0});
      EXPECT_EQ(MidiInputBuffer.readIndex.load(), MidiInputBuffer.PublishedWriteIndex());
      // Nothing waits any more: the next tick acts on nothing.
      out.sent.clear();
      Ticks(2);
      EXPECT_TRUE(out.sent.empty());
    }
  }
  SetEnginePlainMode(false);
}

// A note played once more at once with the velocity the program has just played it with, after
// the program played it for a first return too, is what a loop does: a run that has taken a
// return less than a period ago holds it back for its paced run. Nothing that comes after it on
// its control (the notes of its source and channel: one line takes them all) may act before it,
// or the note sounds after its release and hangs: its release and another key of its channel
// wait with it and act after it, in the order they came, whether they came into the ring behind
// it or wait beside the full ring. Input of another channel still acts at once. On the engine's
// tick with a manual clock, so the pacing period is exact.
TEST_F(MidiInTest, NothingOfAControlActsBeforeItsLoopReturnHeldBack) {
  _action* a = AddAction();
  a->actFilterTrigSelect = 1;  // the velocity
  a->actFilter = 0.0f;
  a->actOutMultiNotes = 1;
  a->outEvent.outStatus = kOutMidiNote;  // note 60 of channel 1 with the velocity heard
  a->outEvent.midiChannel = 0;
  a->outEvent.midiDat1 = 60;
  a->outEvent.midiPortSelect = 1;
  MidiLine(0x90, 0, 0);
  _action* other = AddAction();  // the notes of channel 2, their velocity as controller 1
  other->actFilterTrigSelect = 1;
  other->actFilter = 0.0f;
  other->outEvent.outStatus = kOutMidiControl;
  other->outEvent.midiChannel = 1;
  other->outEvent.midiDat1 = 1;
  other->outEvent.midiPortSelect = 1;
  MidiLine(0x90, 1, 1);
  ASSERT_NE(gDests[0], 0u);
  constexpr int64_t kStartNs = int64_t{1'000'000} * 1'000'000;
  ManualEngineTick engine(kStartNs);
  ASSERT_TRUE(engine.installed());
  // What the lines pass on, as velocities.
  auto played = [&] {
    std::vector<int> v;
    for (const auto& s : out.sent) v.push_back(static_cast<int>(std::lround(s.value * 127.0f)));
    return v;
  };
  ClearSentOutput();
  for (bool beside : {false, true}) {
    SCOPED_TRACE(beside ? "the release waits beside the full ring" : "the release in the ring");
    out.sent.clear();
    const uint64_t holds = InputRunsHoldingEchoes();
    int64_t now = kStartNs + (beside ? 100 : 0) * int64_t{1'000'000};
    AdvanceEngineTick(now);
    Inject({{0x90, 60, 100}});  // played: the program plays it too
    Inject({{0x90, 60, 100}});  // equal to that output: a first return, acts (the pacing starts)
    ASSERT_EQ(played(), (std::vector<int>{100, 100}));
    EXPECT_EQ(InputRunsHoldingEchoes(), holds) << "a first return was held back";
    std::vector<int> atOnce{100, 100};
    std::vector<int> paced{100, 0};
    if (!beside) {
      // Played again (equal to output made from a return: held back) and released in one packet
      // list within the period, with another key of its channel and a note of another channel.
      Inject({{0x90, 60, 100}, {0x80, 60, 64}, {0x90, 62, 90}, {0x91, 61, 70}});
      atOnce.push_back(70);
      paced.push_back(90);
    } else {
      {
        // Played again, then a flood fills the ring and the release finds it full.
        EnginePause pause;
        Inject({{0x90, 60, 100}});
        for (int k = 1; k < kInputRingLastSlot; ++k) Inject({{0xBF, 1, static_cast<uint8_t>(k % 128)}});
        Inject({{0x80, 60, 64}});
        ASSERT_TRUE(NoteOffsMayWait());
      }
      // A release of another channel that finds the ring full starts a run within the period.
      Inject({{0x81, 62, 0}});
      atOnce.push_back(0);
    }
    EXPECT_GT(InputRunsHoldingEchoes(), holds) << "the note was not held back";
    EXPECT_EQ(played(), atOnce) << "a message of the note's control acted before it";
    // The paced run: the note, then what came after it on its control.
    AdvanceEngineTick(now + 2'000'000);
    std::vector<int> all = atOnce;
    all.insert(all.end(), paced.begin(), paced.end());
    EXPECT_EQ(played(), all);
    EXPECT_FALSE(NoteOffsMayWait());
    EXPECT_EQ(MidiInputBuffer.readIndex.load(), MidiInputBuffer.PublishedWriteIndex());
  }
}

TEST_F(MidiInTest, EntriesCountOnlyOnceTheWriteIndexIsPublished) {
  _action* a = AddAction();
  MidiLine(0xB0, 0, 0);
  // Written but not published: the tick does not take it.
  MidiInputBuffer.entries[0] = MidiEventEntry{id, 0xB0, 0, 7, 100};
  Ticks(3);
  EXPECT_TRUE(out.sent.empty());
  MidiInputBuffer.Publish(1);
  Ticks(1);
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_FLOAT_EQ(a->actValue, 7.0f / 127.0f);
}

TEST_F(MidiInTest, FirstInputIsSeenOnTheFirstTick) {
  Ticks(5);  // idle ticks before any input do not move the reader away from the writer
  _action* a = AddAction();
  a->actFilterTrigSelect = 1;
  MidiLine(0x90, 2, 0);
  Inject({{0x92, 60, 100}});
  Ticks(1);
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_FLOAT_EQ(out.sent[0].value, 100.0f / 127.0f);
  // Its note-off arrives as velocity 0: value 2 = 0.
  Inject({{0x82, 60, 64}});
  Ticks(2);
  ASSERT_EQ(out.sent.size(), 2u);
  EXPECT_EQ(out.sent[1].value, 0.0f);
}

TEST_F(MidiInTest, MatchingAnOfferedEntry) {
  _msrc s{};
  s.msrcPortID = id;
  s.msrcChannel = 1;
  s.msrcStatus = 0xB0;
  struct Case {
    const char* what;
    MidiEventEntry entry;
    int notFound;
    int status;  // the source's status to match
    int result;
    float v1, v2;
  };
  const Case cases[] = {
      {"match", {id, 0xB0, 1, 7, 127}, 0, 0xB0, 1, 7 / 127.0f, 1.0f},
      {"other port", {id + 1, 0xB0, 1, 7, 127}, 0, 0xB0, 0, 0, 0},
      {"other channel", {id, 0xB0, 2, 7, 127}, 0, 0xB0, 0, 0, 0},
      {"other status", {id, 0x90, 1, 7, 127}, 0, 0xB0, 0, 0, 0},
      {"status never matched", {id, 0xA0, 1, 7, 127}, 0, 0xA0, 0, 0, 0},
      {"source not connected", {id, 0xB0, 1, 7, 127}, 1, 0xB0, 0, 0, 0},
      {"program change: both values from data 1", {id, 0xC0, 1, 64, 3}, 0, 0xC0, 1, 64 / 127.0f,
       64 / 127.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MidiInputBuffer.Reset();
    MidiInputBuffer.entries[0] = c.entry;
    MidiInputBuffer.Publish(1);
    _msrc t = s;
    t.msrcNotFound = c.notFound;
    t.msrcStatus = c.status;
    EXPECT_EQ(GetRawMIDI(&t, 0, 0, 1), c.result);
    if (c.result == 1) {
      EXPECT_FLOAT_EQ(t.msrcValue1, c.v1);
      EXPECT_FLOAT_EQ(t.msrcValue2, c.v2);
      // The same values in another slot: new (the tick offers each entry once).
      MidiInputBuffer.entries[1] = c.entry;
      MidiInputBuffer.Publish(2);
      EXPECT_EQ(GetRawMIDI(&t, 0, 1, 0), 1);
    }
  }
  // Indexes outside the ring read nothing.
  EXPECT_EQ(GetRawMIDI(&s, 0, -1, 1), 0);
  EXPECT_EQ(GetRawMIDI(&s, 0, 1023, 1), 0);
}

TEST_F(MidiInTest, EachLineTakesTheNewestEntryOnce) {
  // Line 0 matches; line 1, the state's last MIDI line, does not. With filter 0 the offered entry
  // must still be processed only once by line 0.
  _action* a0 = AddAction();
  _action* a1 = AddAction();
  a0->actFilter = 0;
  a1->actFilter = 0;
  MidiLine(0xB0, 0, 0);
  MidiLine(0xB0, 5, 1);
  Inject({{0xB0, 7, 100}});
  Ticks(10);
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_EQ(out.sent[0].patchIndex, 0);
  // Two identical messages are two entries: both are processed (one tick apart; within one tick
  // the newest controller value stands for both).
  Inject({{0xB0, 7, 100}});
  Ticks(1);
  Inject({{0xB0, 7, 100}});
  Ticks(10);
  EXPECT_EQ(out.sent.size(), 3u);
}

TEST_F(MidiInTest, TriggerSelectChoosesTheValue) {
  for (int select : {0, 1}) {
    SCOPED_TRACE(select);
    ResetEngineModel();
    MidiInputBuffer.Reset();
    MonitorBuffer.Reset();
    out.sent.clear();
    _action* a = AddAction();
    a->actFilterTrigSelect = select;
    MidiLine(0xB0, 0, 0);
    Inject({{0xB0, 7, 100}});
    Ticks(2);
    Inject({{0xB0, 7, 50}});
    Ticks(2);
    if (select == 0) {
      // The controller number does not change: the second message is filtered.
      ASSERT_EQ(out.sent.size(), 1u);
      EXPECT_FLOAT_EQ(out.sent[0].value, 7.0f / 127.0f);
    } else {
      ASSERT_EQ(out.sent.size(), 2u);
      EXPECT_FLOAT_EQ(out.sent[0].value, 100.0f / 127.0f);
      EXPECT_FLOAT_EQ(out.sent[1].value, 50.0f / 127.0f);
    }
  }
}

TEST_F(MidiInTest, ThruTargets) {
  OpenSynth();
  const std::vector<uint8_t> bytes = {0x90, 60, 100, 0x80, 60, 64, 0xC3, 5, 0xB1, 7, 1,
                                      0xF8, 0xE0, 0, 64, 0xA0, 1, 2, 0x90, 61};
  struct Case {
    const char* what;
    bool thisSource;
    int qt;
    bool toDest;
    bool expectVirtual;
    bool expectDest;
    std::vector<std::string> synthCalls;
  };
  const Case cases[] = {
      {"not the thru source", false, 0, false, false, false, {}},
      {"virtual source when no destination", true, 0, false, true, false, {}},
      {"thru destination", true, 0, true, false, true, {}},
      {"synthesizer",
       true,
       1,
       false,
       false,
       false,
       {"on 0 60 100", "on 0 60 0", "pgm 3 5", "cc 1 7 1", "bend 0 8192"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gThruPortID.store(c.thisSource ? id : id + 1);
    QTSelected.store(c.qt);
    gThruDest.store(c.toDest ? dests[0] : 0);
    loop.ClearSent();
    synth.calls.clear();
    MidiPacketList list;
    list.Add(bytes.data(), int(bytes.size()));
    ASSERT_TRUE(loop.Inject(src, list));
    const auto sent = loop.Sent();
    ASSERT_EQ(sent.size(), (c.expectVirtual || c.expectDest) ? 1u : 0u);
    if (!sent.empty()) {
      EXPECT_EQ(sent[0].endpoint, c.expectVirtual ? gDests[0] : dests[0]);
      EXPECT_EQ(sent[0].bytes, bytes);  // passes unchanged
    }
    EXPECT_EQ(synth.calls, c.synthCalls);
  }
}

TEST_F(MidiInTest, SourceNamesAndTheSourceList) {
  struct Case {
    std::string name, shortName;
  };
  const Case cases[] = {
      {"ABCDEFGHIJKLMNOPQ", "ABCMNOPQ"}, {"ABCDEFG", "ABCDEFG"}, {"ABCDEFGH", "ABCDEFGH"},
      {"ABCDEFGHI", "ABCEFGHI"},         {"", ""},               {"Ünï-Kéyböärd", "Ünïböärd"},
  };
  for (const auto& c : cases) {
    char out[64];
    ShortenMidiSourceName(c.name.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), c.shortName) << c.name;
  }

  // Start-up shortens, a rebuild keeps full names; at most 19 sources are connected.
  RemoveMidiPorts();
  ResetMidiOutput();
  ResetMidiInput();
  LoopbackMidiSystem sys;
  struct Hooks : MidiUiHooks {
    void SourcesListed(const char (*names)[64], int count) override {
      listed.assign(names, names + count);
    }
    std::vector<std::string> listed;
  } hooks;
  SetMidiUiHooks(&hooks);
  for (int i = 0; i < 20; ++i) sys.AddSource("Box", "Controller Box " + std::to_string(i + 10));
  InstallMidi(&sys, false);
  EXPECT_EQ(gMaxMidinPorts, 19);
  EXPECT_EQ(sys.ConnectedCount(), 19);
  ASSERT_EQ(hooks.listed.size(), 19u);
  EXPECT_EQ(hooks.listed[0], "Conox 10");
  EXPECT_EQ(gMidiSourceIDs[18].load(), int(MidiEndpointID("Box", "Controller Box 28")));
  Check4InPorts();
  EXPECT_STREQ(gMidiSourceStrings[0], "Controller Box 10");
  EXPECT_EQ(sys.ConnectedCount(), 19);
  RemoveMidiPorts();
  EXPECT_EQ(sys.ConnectedCount(), 0);
}

TEST_F(MidiInTest, MissingSourcesAreMarkedAndFoundAgain) {
  const MidiEndpointRef pads = loop.AddSource("Pads", "Pads Out");
  AddAction();
  PatchRecord& keys = MidiLine(0xB0, 0, 0);
  PatchRecord& other = MidiLine(0xB0, 0, 0);
  other.patchSrc.midi->msrcPortID = int(MidiEndpointID("Pads", "Pads Out"));
  MakeMIDIConnections();
  EXPECT_EQ(keys.patchSrc.midi->msrcNotFound, 0);
  EXPECT_EQ(other.patchSrc.midi->msrcNotFound, 1);  // came after start-up

  // The system reports the change; the GUI timer rebuilds once.
  loop.SetSetupChangedProc(&MidiSetupChanged, nullptr);
  loop.RemoveEndpoint(src);
  EXPECT_TRUE(RebuildMidiSourcesIfChanged());
  EXPECT_FALSE(RebuildMidiSourcesIfChanged());
  EXPECT_EQ(gMaxMidinPorts, 1);
  EXPECT_EQ(keys.patchSrc.midi->msrcNotFound, 1);
  EXPECT_EQ(other.patchSrc.midi->msrcNotFound, 0);
  EXPECT_TRUE(loop.IsConnected(pads));
}

}  // namespace
}  // namespace zm::test
