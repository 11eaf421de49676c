// MIDI output: message building at 7 and 14 bits, notes, routing, the logs and the displays.
#include <unistd.h>

#include <cmath>
#include <limits>

#include "tests/engine/midi_fakes.h"

namespace zm::test {
namespace {

// Quiet NaN used by the cases below to check that a NaN channel, data or state value comes out as
// 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each test starts from the base fixture's setup and then installs MIDI through the loopback, so
// virtual source 1 (gDests[0]) exists before any action sends.
class MidiOutTest : public MidiTest {
 protected:
  void SetUp() override {
    MidiTest::SetUp();
    Install();
  }
  // An action with fixed channel 0 and fixed data, sending to virtual source 1.
  _action* Action(int kind) {
    // The output event is reset to its default, so only the kind and port 1 are set. Channel and
    // data stay fixed at 0 until a test changes them.
    _action* a = AddAction();
    _ome& o = a->outEvent;
    o = _ome{};
    o.outStatus = kind;
    o.midiPortSelect = 1;
    return a;
  }
  // Sends once and returns the bytes that reached the loopback (empty when nothing went out).
  Bytes SendOnce(_action* a) {
    // Clears the loopback record first, so only this send's bytes are returned. The packet lists
    // are joined because a note change goes out as two lists. Every MIDI kind must hand back a
    // null result; only a next-action kind returns one.
    loop.ClearSent();
    EXPECT_EQ(PrepareOutputData(0, a), nullptr);
    Bytes all;
    for (const auto& b : SentBytes()) all.insert(all.end(), b.begin(), b.end());
    return all;
  }
  // Targets of the channel and data variable pointers. A mode of 1 reads these values, in the 0..1
  // range, instead of the fixed fields.
  float chVar = 0, d1Var = 0, d2Var = 0;
};

struct SevenBitCase {
  const char* what;
  int kind;
  int chMode, channel;
  float ch;
  int d1Mode, d1;
  float v1;
  int d2Mode, d2;
  float v2;
  Bytes expected;
};

TEST_F(MidiOutTest, SevenBitMessages) {
  const SevenBitCase cases[] = {
      {"controller from .999", 0xB0, 0, 0, 0, 0, 7, 0, 1, 0, 0.999f, {0xB0, 7, 127}},
      {"controller from 1.0", 0xB0, 0, 0, 0, 0, 7, 0, 1, 0, 1.0f, {0xB0, 7, 127}},
      {"controller from .5", 0xB0, 0, 2, 0, 0, 7, 0, 1, 0, 0.5f, {0xB2, 7, 64}},
      {"value below 0 clamps", 0xB0, 0, 0, 0, 0, 7, 0, 1, 0, -0.3f, {0xB0, 7, 0}},
      {"value above 1 clamps", 0xB0, 0, 0, 0, 0, 7, 0, 1, 0, 3.0f, {0xB0, 7, 127}},
      {"NaN gives 0", 0xB0, 0, 0, 0, 1, 0, kNaN, 1, 0, kNaN, {0xB0, 0, 0}},
      {"fixed data out of range clamps", 0xB0, 0, 0, 0, 0, 200, 0, 0, -4, 0, {0xB0, 127, 0}},
      {"channel var 0 gives 0", 0xB0, 1, 0, 0.0f, 0, 1, 0, 0, 2, 0, {0xB0, 1, 2}},
      {"channel var 1.0 gives 15", 0xB0, 1, 0, 1.0f, 0, 1, 0, 0, 2, 0, {0xBF, 1, 2}},
      {"channel var NaN gives 0", 0xB0, 1, 0, kNaN, 0, 1, 0, 0, 2, 0, {0xB0, 1, 2}},
      {"fixed channel 20 clamps", 0xB0, 0, 20, 0, 0, 1, 0, 0, 2, 0, {0xBF, 1, 2}},
      {"fixed channel -3 clamps", 0xB0, 0, -3, 0, 0, 1, 0, 0, 2, 0, {0xB0, 1, 2}},
      {"program change is 2 bytes", 0xC0, 0, 4, 0, 0, 99, 0, 0, 5, 0, {0xC4, 5}},
      {"channel pressure from var", 0xD0, 0, 0, 0, 0, 0, 0, 1, 0, 0.5f, {0xD0, 64}},
      {"7-bit pitch bend", 0xE0, 0, 1, 0, 0, 0, 0, 1, 0, 1.0f, {0xE1, 0, 127}},
      {"note-off kind", 0x80, 0, 0, 0, 0, 0, 0, 0, 64, 0, {0x80, 0, 64}},
      {"poly pressure", 0xA0, 0, 0, 0, 0, 60, 0, 0, 30, 0, {0xA0, 60, 30}},
  };
  // Each case builds a fresh action, points all three variable pointers at the fixture's floats,
  // and resets the engine model afterwards so the next case starts from an empty model.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    _action* a = Action(c.kind);
    _ome& o = a->outEvent;
    chVar = c.ch;
    d1Var = c.v1;
    d2Var = c.v2;
    o.midiChanMode = static_cast<byte>(c.chMode);
    o.midiChannel = c.channel;
    o.midiChVar = &chVar;
    o.midiDat1Mode = static_cast<byte>(c.d1Mode);
    o.midiDat1 = c.d1;
    o.midiD1Var = &d1Var;
    o.midiDat2Mode = static_cast<byte>(c.d2Mode);
    o.midiDat2 = c.d2;
    o.midiD2Var = &d2Var;
    EXPECT_EQ(SendOnce(a), c.expected);
    ResetEngineModel();
  }
}

TEST_F(MidiOutTest, UnknownOutputKindsSendNothing) {
  // Zero, values between the MIDI kinds, a value above them and a negative kind all send nothing
  // and also write no log entry.
  for (int kind : {0, 0x50, 0x85, 0xF0, 0x170, -0x10}) {
    _action* a = Action(kind);
    EXPECT_TRUE(SendOnce(a).empty()) << kind;
  }
  EXPECT_EQ(LogCount(), 0);
}

TEST_F(MidiOutTest, NoteChangeEndsThePreviousNote) {
  _action* a = Action(0x90);
  _ome& o = a->outEvent;
  o.midiDat1 = 60;
  o.midiDat2 = 100;
  SendOnce(a);
  o.midiDat1 = 62;
  // The first send above already produced two packet lists: a velocity-0 message for note 0 and
  // then note 60.
  EXPECT_EQ(SentBytes().size(), 2u);  // the first note-off is for note 0
  // Moving to note 62 first ends note 60 with velocity 0, then plays 62.
  EXPECT_EQ(SendOnce(a), (Bytes{0x90, 60, 0, 0x90, 62, 100}));
  EXPECT_EQ(SentBytes().size(), 2u);  // two messages, each its own packet list
  // The same note again: no note-off.
  EXPECT_EQ(SendOnce(a), (Bytes{0x90, 62, 100}));

  // Multi-notes: the new note only.
  o.midiDat1 = 64;
  // In multi-notes mode the old note is not ended. It still becomes the last note, which is why
  // the channel change below ends note 64.
  a->actOutMultiNotes = 1;
  EXPECT_EQ(SendOnce(a), (Bytes{0x90, 64, 100}));
  a->actOutMultiNotes = 0;

  // A new channel: the note-off goes where the old note was played.
  o.midiChannel = 3;
  o.midiDat1 = 65;
  // The velocity-0 message for note 64 goes on the old channel 0; only the new note uses channel
  // 3.
  EXPECT_EQ(SendOnce(a), (Bytes{0x90, 64, 0, 0x93, 65, 100}));

  // Send-only-changes updates the last note first, so no note-off; a repeat is suppressed.
  a->actOutOnlyChanges = 1;
  // Only-changes stores note 67 as the last note before the note-off check. With nothing to end,
  // the immediate repeat then matches and is dropped.
  o.midiDat1 = 67;
  EXPECT_EQ(SendOnce(a), (Bytes{0x93, 67, 100}));
  EXPECT_TRUE(SendOnce(a).empty());

  // With the trigger select on the value, no note-off is sent.
  a->actOutOnlyChanges = 0;
  a->actFilterTrigSelect = 1;
  o.midiDat1 = 69;
  EXPECT_EQ(SendOnce(a), (Bytes{0x93, 69, 100}));
}

TEST_F(MidiOutTest, ActivityModeLatchesTheNote) {
  _action* a = Action(0x90);
  a->outEvent.midiDat1 = 0;  // no automatic note-off in the way
  a->outEvent.midiDat2 = 90;
  // Behaviour mode 5 latches. A rising value starts the note once and sets actBehaActStarted. A
  // value back at 0 sends one velocity-0 message and clears it. Further zeros send nothing until
  // the value rises again.
  a->actBehaveMode = 5;
  struct Step {
    float value;
    Bytes expected;
    int started;
  };
  const Step steps[] = {
      {0.0f, {}, 0},           // not started: nothing
      {0.4f, {0x90, 0, 90}, 1},  // starts
      {0.8f, {}, 1},           // already on
      {0.0f, {0x90, 0, 0}, 0},   // decayed: velocity 0
      {0.0f, {}, 0},
      {0.2f, {0x90, 0, 90}, 1},
  };
  for (const auto& s : steps) {
    a->actValue = s.value;
    EXPECT_EQ(SendOnce(a), s.expected) << s.value;
    EXPECT_EQ(a->actBehaActStarted, s.started);
  }
}

TEST_F(MidiOutTest, SendOnlyChanges) {
  _action* cc = Action(0xB0);
  cc->actOutOnlyChanges = 1;
  cc->outEvent.midiDat1 = 7;
  cc->outEvent.midiDat2 = 10;
  EXPECT_FALSE(SendOnce(cc).empty());
  EXPECT_TRUE(SendOnce(cc).empty());
  // For a controller, only-changes compares both data bytes, so a new controller number alone
  // resends.
  cc->outEvent.midiDat1 = 8;  // either byte changing sends
  EXPECT_FALSE(SendOnce(cc).empty());

  _action* pc = Action(0xC0);
  pc->actOutOnlyChanges = 1;
  pc->outEvent.midiDat2 = 3;
  // A program change sends data 2 as its single data byte. That is why data 1 plays no part in the
  // change test below.
  EXPECT_EQ(SendOnce(pc), (Bytes{0xC0, 3}));
  pc->outEvent.midiDat1 = 50;  // data 1 is not part of a program change
  EXPECT_TRUE(SendOnce(pc).empty());
}

// Same layout as the 7-bit case, with no fixed channel field. These cases all run with
// midiDoubleRez set, so controllers below 32 get a second message.
struct FourteenBitCase {
  const char* what;
  int kind;
  int chMode;
  float ch;
  int d1Mode, d1;
  float v1;
  int d2Mode, d2;
  float v2;
  Bytes expected;
};

TEST_F(MidiOutTest, FourteenBitMessages) {
  // Worked values: a controller at 0.5 gives MSB 63 and LSB 63, with the LSB sent on controller
  // number +32 (7 → 39, 1 → 33). Data 1 from a variable at 0.5 gives controller 64, which is 40 or
  // more, so only one message goes out. Pitch bend takes its LSB from data 1. A channel variable
  // of 0.5 gives channel 7.
  const FourteenBitCase cases[] = {
      {"CC7 at .5", 0xB0, 0, 0, 0, 7, 0, 1, 0, 0.5f, {0xB0, 7, 63, 0xB0, 39, 63}},
      {"CC1 at 1.0", 0xB0, 0, 0, 0, 1, 0, 1, 0, 1.0f, {0xB0, 1, 127, 0xB0, 33, 0}},
      {"CC fixed data 2: LSB 0", 0xB0, 0, 0, 0, 7, 0, 0, 90, 0, {0xB0, 7, 90, 0xB0, 39, 0}},
      {"CC from a variable, 40 and up", 0xB0, 0, 0, 1, 0, 0.5f, 1, 0, 0.5f, {0xB0, 64, 63}},
      {"CC negative clamps", 0xB0, 0, 0, 0, 7, 0, 1, 0, -0.2f, {0xB0, 7, 0, 0xB0, 39, 0}},
      {"CC NaN gives 0", 0xB0, 0, 0, 0, 7, 0, 1, 0, kNaN, {0xB0, 7, 0, 0xB0, 39, 0}},
      {"pitch bend at .5", 0xE0, 0, 0, 0, 0, 0, 1, 0, 0.5f, {0xE0, 63, 63}},
      {"pitch bend fixed", 0xE0, 0, 0, 0, 5, 0, 0, 64, 0, {0xE0, 5, 64}},
      {"pitch bend LSB from data 1", 0xE0, 0, 0, 1, 0, 0.5f, 0, 64, 0, {0xE0, 63, 64}},
      {"channel var 0 gives 0", 0xE0, 1, 0.0f, 0, 0, 0, 0, 64, 0, {0xE0, 0, 64}},
      {"channel var 1.0 gives 15", 0xE0, 1, 1.0f, 0, 0, 0, 0, 64, 0, {0xEF, 0, 64}},
      {"channel var .5 gives 7", 0xE0, 1, 0.5f, 0, 0, 0, 0, 64, 0, {0xE7, 0, 64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    _action* a = Action(c.kind);
    _ome& o = a->outEvent;
    o.midiDoubleRez = 1;
    chVar = c.ch;
    d1Var = c.v1;
    d2Var = c.v2;
    o.midiChanMode = static_cast<byte>(c.chMode);
    o.midiChVar = &chVar;
    o.midiDat1Mode = static_cast<byte>(c.d1Mode);
    o.midiDat1 = c.d1;
    o.midiD1Var = &d1Var;
    o.midiDat2Mode = static_cast<byte>(c.d2Mode);
    o.midiDat2 = c.d2;
    o.midiD2Var = &d2Var;
    EXPECT_EQ(SendOnce(a), c.expected);
    ResetEngineModel();
  }
}

TEST_F(MidiOutTest, FourteenBitOnlyChangesAndLog) {
  _action* a = Action(0xB0);
  a->outEvent.midiDoubleRez = 1;
  a->outEvent.midiDat1 = 7;
  a->outEvent.midiDat2Mode = 1;
  a->outEvent.midiD2Var = &d2Var;
  a->actOutOnlyChanges = 1;
  d2Var = 0.5f;
  EXPECT_EQ(SendOnce(a).size(), 6u);
  EXPECT_TRUE(SendOnce(a).empty());
  // 0.501 leaves the MSB at 63 and moves only the LSB. That counts as a change, and both messages
  // go out again.
  d2Var = 0.501f;  // the LSB moves
  EXPECT_EQ(SendOnce(a).size(), 6u);
  // The log keeps the first three bytes.
  const MidiEventEntry e = ReadMidiOutLog(1);
  EXPECT_EQ(e.evStatus, 0xB0);
  EXPECT_EQ(e.evData1, 7);
  EXPECT_EQ(e.evData2, 63);
  EXPECT_EQ(e.evPort, 1);
}

TEST_F(MidiOutTest, RoutingByPortSelect) {
  ResetMidiOutput();
  SetSynthBackend(&synth);
  // Port p goes to gDests[p-1]. Ports 1 and 2 are the virtual sources, port 3 is the synthesizer,
  // port 4 has no endpoint, and ports 5..19 map to the 15 real destinations. Anything outside
  // those is dropped without a log entry.
  Install(15);  // fills gDests[4..18]
  OpenSynth();
  struct Route {
    int port;
    bool sent;            // reached the loopback
    bool toVirtual;
    MidiEndpointRef endpoint;
    int logged;           // log entries written
  };
  const Route routes[] = {
      {0, false, false, 0, 0},
      {1, true, true, gDests[0], 1},
      {2, true, true, gDests[1], 1},
      {3, false, false, 0, 1},  // the synthesizer, logged as port 0
      {4, false, false, 0, 0},  // no endpoint
      {5, true, false, dests[0], 1},
      {6, true, false, dests[1], 1},
      {19, true, false, dests[14], 1},
      {20, false, false, 0, 0},
      {1000, false, false, 0, 0},
      {-1, false, false, 0, 0},
  };
  for (const auto& r : routes) {
    SCOPED_TRACE(r.port);
    _action* a = Action(0xB0);
    a->outEvent.midiPortSelect = r.port;
    const int before = LogCount();
    synth.calls.clear();
    loop.ClearSent();
    PrepareOutputData(0, a);
    const auto sent = loop.Sent();
    ASSERT_EQ(sent.size(), r.sent ? 1u : 0u);
    if (r.sent) {
      EXPECT_EQ(sent[0].endpoint, r.endpoint);
      EXPECT_EQ(sent[0].toVirtualSource, r.toVirtual);
    }
    EXPECT_EQ(LogCount() - before, r.logged);
    if (r.logged == 1) {
      // A message routed to the synthesizer is logged with port 0 rather than its select value 3.
      EXPECT_EQ(ReadMidiOutLog(before).evPort, r.port == 3 ? 0 : r.port);
    }
    EXPECT_EQ(synth.calls.size(), r.port == 3 ? 1u : 0u);
    ResetEngineModel();
  }
}

TEST_F(MidiOutTest, DestinationsWithoutEndpointsRecordNothing) {
  // Port 9 has no destination here (four exist); a virtual source that could not be made
  // leaves its entry empty; a closed synthesizer drops the message.
  ResetMidiOutput();
  SetSynthBackend(&synth);
  // With virtual source creation failing, gDests[0] and gDests[1] stay 0. Install(2) leaves port 9
  // (gDests[8]) empty, and no synthesizer is opened.
  loop.FailVirtualSources(true);
  Install(2);
  EXPECT_EQ(gDests[0], 0u);
  for (int port : {1, 2, 3, 9}) {
    _action* a = Action(0x90);
    a->outEvent.midiPortSelect = port;
    PrepareOutputData(0, a);
  }
  EXPECT_TRUE(loop.Sent().empty());
  EXPECT_TRUE(synth.calls.empty());
  EXPECT_EQ(LogCount(), 0);
  // Slot 0 of the display is also left untouched when nothing was sent.
  EXPECT_EQ(MidiDisplayBuffer[0].dispFresh.load(), 0);
}

TEST_F(MidiOutTest, SynthesizerCalls) {
  OpenSynth();
  struct SynthCase {
    const char* what;
    int kind, channel, d1, d2, doubleRez;
    std::vector<std::string> calls;
  };
  // Pitch bend is built as data 2 × 128 + data 1. So 64 gives 8192, and in 14-bit mode data 1 of 5
  // gives 8197. Pressure sends data 2, and a 14-bit controller adds a call on controller +32 with
  // LSB 0.
  const SynthCase cases[] = {
      {"note", 0x90, 2, 0, 100, 0, {"on 2 0 100"}},
      {"note-off kind is a note-off", 0x80, 2, 61, 64, 0, {"off 2 61"}},
      {"controller", 0xB0, 0, 7, 99, 0, {"cc 0 7 99"}},
      {"program on drums", 0xC0, 9, 0, 25, 0, {"pgm 9 25"}},
      {"pressure takes its one byte", 0xD0, 1, 0, 70, 0, {"press 1 70"}},
      {"pitch bend centre", 0xE0, 0, 0, 64, 0, {"bend 0 8192"}},
      {"pitch bend 14-bit", 0xE0, 0, 5, 64, 1, {"bend 0 8197"}},
      {"14-bit controller: two calls", 0xB0, 0, 7, 64, 1, {"cc 0 7 64", "cc 0 39 0"}},
      {"poly pressure is ignored", 0xA0, 0, 60, 10, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    _action* a = Action(c.kind);
    a->outEvent.midiPortSelect = kMidiPortSynth;
    a->outEvent.midiChannel = c.channel;
    a->outEvent.midiDat1 = c.d1;
    a->outEvent.midiDat2 = c.d2;
    a->outEvent.midiDoubleRez = c.doubleRez;
    synth.calls.clear();
    PrepareOutputData(0, a);
    EXPECT_EQ(synth.calls, c.calls);
    ResetEngineModel();
  }
  // Closed: every call is dropped.
  KillQuickSynth();
  synth.calls.clear();
  PlayNote(0x90, 60, 100);
  SendControlData(0xB0, 7, 1);
  EXPECT_TRUE(synth.calls.empty());
}

TEST_F(MidiOutTest, SynthesizerThatCannotOpenRaisesAlert16) {
  // A backend that refuses to open leaves the synthesizer unavailable and shows exactly one alert.
  synth.openResult = false;
  EXPECT_EQ(StartQuickSynth(), 0);
  EXPECT_EQ(QTSynthAvailable.load(), 0);
  ASSERT_EQ(alerts.shown.size(), 1u);
}

TEST_F(MidiOutTest, LogAndDisplayEntries) {
  _action* a = Action(0xB0);
  a->outEvent.midiChannel = 4;
  a->outEvent.midiDat1 = 10;
  a->outEvent.midiDat2 = 20;
  PrepareOutputData(7, a);
  MidiDisplayEntry& d = MidiDisplayBuffer[7];
  EXPECT_EQ(d.dispFresh.load(), 1);
  EXPECT_EQ(d.dispAction.load(), a);
  EXPECT_EQ(d.dispPort.load(), 1);
  // The display keeps the status with its channel merged in (0xB4). The log keeps status 0xB0 and
  // channel 4 in separate fields.
  EXPECT_EQ(d.dispStatus.load(), 0xB4);
  EXPECT_EQ(d.dispData1.load(), 10);
  EXPECT_EQ(d.dispData2.load(), 20);
  const MidiEventEntry e = ReadMidiOutLog(0);
  EXPECT_EQ(e.evStatus, 0xB0);
  EXPECT_EQ(e.evChannel, 4);

  // Program change leaves data 2 of the display and of the log slot as they were.
  d.dispFresh.store(0);
  a->outEvent.outStatus = 0xC0;
  a->outEvent.midiDat2 = 9;
  // Rewinding the log's write index makes the program change overwrite slot 0. This shows that
  // data 2 of the old entry survives.
  LastMidiOutBuffer.writeIndex.store(0);
  PrepareOutputData(7, a);
  EXPECT_EQ(d.dispFresh.load(), 1);
  EXPECT_EQ(d.dispData1.load(), 9);
  EXPECT_EQ(d.dispData2.load(), 20);
  EXPECT_EQ(ReadMidiOutLog(0).evData1, 9);
  EXPECT_EQ(ReadMidiOutLog(0).evData2, 20);

  // A patch index out of the page writes the log only.
  PrepareOutputData(25, a);
  // The display page has fewer than 26 slots, so patch index 25 writes only the log. The count is
  // 2 because the rewind above put the index back to 0, and two writes followed it.
  EXPECT_EQ(LogCount(), 2);
}

TEST_F(MidiOutTest, LogWrapsAfter1024Entries) {
  _action* a = Action(0xB0);
  a->outEvent.midiDat2Mode = 1;
  a->outEvent.midiD2Var = &d2Var;
  // The loopback stops keeping packets, so the 1025 sends are not stored.
  loop.SetRecording(false);
  for (int i = 0; i < 1025; ++i) {
    a->outEvent.midiDat1 = i % 128;
    PrepareOutputData(0, a);
  }
  // 1025 writes into a 1024-slot log leave the write index at 1. Slot 0 holds the last write (i =
  // 1024, data 0), and slot 1023 holds i = 1023.
  EXPECT_EQ(LogCount(), 1);
  EXPECT_EQ(ReadMidiOutLog(0).evData1, 1024 % 128);
  EXPECT_EQ(ReadMidiOutLog(1023).evData1, 1023 % 128);
}

TEST_F(MidiOutTest, OSCHandOffAndItsLog) {
  // Static so the captureless lambda can reach it without a capture.
  static std::vector<std::pair<int, int>> handed;
  handed.clear();
  SetOSCOutputSender([](int patchIndex, _action* action, int kind) {
    handed.push_back({patchIndex, kind});
    // The sender logs each hand-off itself, with number 12 and value 0.5 × 127 = 63.5.
    StoreOSCData(action, patchIndex, 12, 0.5f * 127);
  });
  _action* a = Action(kOutOSCControl);
  a->outEvent.oscAdress = 3;
  EXPECT_EQ(PrepareOutputData(4, a), nullptr);
  a->outEvent.outStatus = kOutOSCSwitch;
  PrepareOutputData(5, a);
  // OSC kinds are handed to the sender together with the patch index and kind. They never reach
  // the MIDI loopback.
  EXPECT_EQ(handed, (std::vector<std::pair<int, int>>{{4, 0x130}, {5, 0x120}}));
  const OSCOutEntry e = ReadOSCOutLog(0);
  EXPECT_EQ(e.outDest, 3);
  EXPECT_EQ(e.outKind, 0x130);
  EXPECT_EQ(e.outNumber, 12);
  EXPECT_EQ(e.outValue, 63.5f);
  EXPECT_EQ(OSCDisplayBuffer[5].dispKind.load(), 0x120);
  EXPECT_EQ(OSCDisplayBuffer[5].dispFresh.load(), 1);
  EXPECT_TRUE(loop.Sent().empty());

  // Two entries plus 1022 more fill 1024 slots, so the OSC log's write index wraps back to 0.
  for (int i = 0; i < 1022; ++i) StoreOSCData(a, 0, i, 0);
  EXPECT_EQ(LastOSCOutBuffer.writeIndex.load(), 0);

  // No sender installed: nothing happens.
  SetOSCOutputSender(nullptr);
  handed.clear();
  PrepareOutputData(0, a);
  EXPECT_TRUE(handed.empty());
}

TEST_F(MidiOutTest, StateChangeAndNextAction) {
  gMaxStates = 4;
  _action* a = Action(kOutStateChange);
  float v = 0.5f;
  a->actStateVar = &v;
  struct StateCase {
    int fixed;
    int value;
    float var;
    int state;
  };
  // With actStateFixed at 1 the state comes from the variable: 0.5 gives state 3, 0.013 gives 1,
  // and both 0 and NaN give 0. With actStateFixed at 0, actStateValue is clamped to 0..3, so 10
  // becomes 3 and -2 becomes 0.
  const StateCase cases[] = {
      {1, 0, 0.5f, 3}, {1, 0, 0.0f, 0}, {1, 0, kNaN, 0}, {1, 0, 0.013f, 1},
      {0, 2, 0, 2},    {0, 10, 0, 3},   {0, -2, 0, 0},
  };
  for (const auto& c : cases) {
    a->actStateFixed = c.fixed;
    a->actStateValue = c.value;
    v = c.var;
    gCurrentState.store(1);
    EXPECT_EQ(PrepareOutputData(0, a), nullptr);
    EXPECT_EQ(gCurrentState.load(), c.state) << c.fixed << " " << c.value << " " << c.var;
  }

  _action* next = Action(0xB0);
  a->outEvent.outStatus = kOutNextAction;
  a->actOutValue = 0.25f;
  a->actOutNextAction = 1;
  // Next-action index 1 is the second action added (next). The result carries it and the patch
  // index, and actOutValue becomes the next action's value.
  ActionResult* r = PrepareOutputData(6, a);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->nextAction, next);
  EXPECT_EQ(r->patchIndex, 6);
  EXPECT_EQ(next->actValue, 0.25f);
  // Negative indexes, an index past the two actions and large indexes all return null.
  for (int bad : {-1, 2, 25, 1000}) {
    a->actOutNextAction = bad;
    EXPECT_EQ(PrepareOutputData(6, a), nullptr) << bad;
  }
}

TEST_F(MidiOutTest, StartUpTablesAndMenus) {
  struct Hooks : MidiUiHooks {
    void DestinationsOffered(const char (*names)[64], int count) override {
      offered.clear();
      for (int i = 0; i < count; ++i) offered.emplace_back(names[i]);
    }
    std::vector<std::string> offered;
  } hooks;
  struct Case {
    int destinations;
    int taken;
    int offered;
  };
  // Each case pairs a destination count with the real destinations taken (at most 15) and the
  // number offered in the menu (at most 8).
  for (const Case c : {Case{0, 0, 0}, Case{3, 3, 3}, Case{8, 8, 8}, Case{9, 9, 8}, Case{17, 15, 8}}) {
    SCOPED_TRACE(c.destinations);
    ResetMidiOutput();
    LoopbackMidiSystem sys;
    for (int i = 0; i < c.destinations; ++i) sys.AddDestination("Other", "Out " + std::to_string(i));
    InstallMidi(&sys, false);
    EXPECT_EQ(sys.ClientName(), "ZalMora");
    EXPECT_TRUE(sys.HasInputPort());
    EXPECT_TRUE(sys.HasOutputPort());
    EXPECT_EQ(sys.VirtualSourceName(gDests[0]), "ZalMora Port 1");
    EXPECT_EQ(sys.VirtualSourceName(gDests[1]), "ZalMora Port 2");
    // The two virtual sources get fixed unique IDs. Slots 2 and 3 are never filled, and real
    // destinations start at kMidiFirstRealDest.
    EXPECT_EQ(sys.UniqueID(gDests[0]), 0x7A4D7031u);  // 'zMp1'
    EXPECT_EQ(sys.UniqueID(gDests[1]), 0x7A4D7032u);  // 'zMp2'
    EXPECT_EQ(gDests[2], 0u);
    EXPECT_EQ(gDests[3], 0u);
    EXPECT_EQ(gVirtual.load(), gDests[0]);
    int taken = 0;
    for (int i = kMidiFirstRealDest; i < kMidiDestSlots; ++i) taken += gDests[i] != 0 ? 1 : 0;
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(gMaxRealPorts, c.offered);
    SetMidiUiHooks(&hooks);
    CreateMidiMenus();
    ASSERT_EQ(hooks.offered.size(), size_t(c.offered));
    if (c.offered > 0) {
      EXPECT_EQ(hooks.offered.back(), "Out " + std::to_string(c.offered - 1));
    }
    EXPECT_STREQ(midin_arr[0], "NOF");
    EXPECT_STREQ(midin_arr[3], "CTR");
    EXPECT_STREQ(midin_arr[6], "PBD");
    // Removing the ports disposes the client as well.
    RemoveMidiPorts();
    EXPECT_TRUE(sys.Disposed());
  }
}

TEST_F(MidiOutTest, RunsWithoutASequencer) {
  // The test needs a machine without a sequencer device, so it skips wherever one exists.
  if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "a sequencer exists on this machine";
  ResetMidiOutput();
  SetSynthBackend(&synth);
  struct Hooks : MidiUiHooks {
    void MidiUnavailable(const char*) override { ++told; }
    int told = 0;
  } hooks;
  SetMidiUiHooks(&hooks);
  InstallMidi(nullptr, false);
  EXPECT_EQ(gMidi, nullptr);
  // Without a MIDI system, gMidi stays null and a non-empty reason is kept.
  EXPECT_STRNE(MidiUnavailableReason(), "");
  RemoveMidiPorts();
  InstallMidi(nullptr, false);  // said once only
  // A second install after removal does not report unavailability again.
  EXPECT_EQ(hooks.told, 1);
  _action* a = Action(0x90);
  PrepareOutputData(0, a);  // port 1: nothing to send to
  // Port 1 has no virtual source here, so nothing is sent or logged.
  EXPECT_EQ(LogCount(), 0);
  OpenSynth();  // the synthesizer works without MIDI
  a->outEvent.midiPortSelect = kMidiPortSynth;
  PrepareOutputData(0, a);
  // The synthesizer path needs no MIDI system, and it still writes one log entry.
  EXPECT_EQ(LogCount(), 1);
  RemoveMidiPorts();
}

TEST_F(MidiOutTest, TickSendsFromAPatchLine) {
  // The default action kind sends a controller from the line's source value.
  _action* a = AddAction();  // kind 2: a controller from the source value
  a->outEvent.midiPortSelect = 1;
  PatchRecord& line = AddLine(0, kSrcHID, 0);
  Feed(line, {0.5f});
  Ticks(1);
  ASSERT_EQ(SentBytes().size(), 1u);
  EXPECT_EQ(SentBytes()[0][0] & 0xF0, 0xB0);
  // On the tick, a fed value of 0.5 becomes data 2 of 64.
  EXPECT_EQ(SentBytes()[0][2], 64);
}

}  // namespace
}  // namespace zm::test
