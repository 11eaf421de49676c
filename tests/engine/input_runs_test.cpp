// MIDI input runs through the loopback MIDI system with the real tick thread: a feedback loop is
// paced, conditions see every value of a run, input heard during a pause is dropped, a note-off
// that finds the input ring full still acts, and the first value of a new line passes the
// filter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/midi_in.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "engine/sources.h"
#include "engine/tick.h"
#include "platform/input_echo.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "platform/work_saving.h"
#include "tests/common/wait_for.h"

namespace zm {
namespace {

using Clock = std::chrono::steady_clock;

using test::WaitFor;

// "Keys" (an outside controller) and "Midi Through" (a port that hands back what is sent to it, as
// the kernel's does), with the engine tick running. Sends are recorded per destination.
class InputRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPauseState();
    ResetEngineModel();
    ResetSourceChecks();
    ResetMidiOutput();
    ResetMidiInput();
    ClearSentOutput();
    loop_.SetRecording(false);
    keys_ = loop_.AddSource("Keys", "Keys Out");
    throughIn_ = loop_.AddSource("Midi Through", "Midi Through Port-0");
    throughOut_ = loop_.AddDestination("Midi Through", "Midi Through Port-0");
    sink_ = loop_.AddDestination("Synth", "Synth In");
    loop_.SetSendObserver([this](MidiEndpointRef e, const MidiPacketList& list) {
      if (e == sink_) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (uint32_t k = 0; k < list.numPackets; ++k) {
          const MidiPacket& p = list.packet[k];
          sunkMessages_.emplace_back(p.data, p.data + p.length);
          sunk_.push_back(p.length >= 3 ? p.data[2] : -1);
          if (p.length >= 3) sunkByChannel_[p.data[0] & 0x0F].push_back(p.data[2]);
        }
      } else if (e == throughOut_) {
        throughSends_.fetch_add(1);
        std::lock_guard<std::mutex> lock(mutex_);
        echoes_.push_back(list);
        cv_.notify_one();
      }
    });
    gDontRun = true;
    InstallMidi(&loop_, true);
    gDontRun = false;
    // The through port's own thread: hands back what was sent to it, as the kernel would.
    through_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!stop_) {
        cv_.wait(lock, [this] { return stop_ || !echoes_.empty(); });
        // A loop that never ends by itself (every echo answered at once on this thread) must
        // still let the test end.
        while (!stop_ && !echoes_.empty()) {
          const MidiPacketList list = echoes_.front();
          echoes_.pop_front();
          lock.unlock();
          Inject(throughIn_, list);
          lock.lock();
        }
      }
    });
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      cv_.notify_one();
    }
    through_.join();
    gDontRun = true;
    RemoveMidiPorts();
    ResetMidiOutput();
    ResetMidiInput();
    ResetEngineModel();
    ResetPauseState();
  }

  // The system's MIDI input thread hands the read callback one packet list at a time, from every
  // source: what the test plays and what "Midi Through" hands back never reach it at once.
  bool Inject(MidiEndpointRef source, const MidiPacketList& list) {
    std::lock_guard<std::mutex> lock(deliver_);
    return loop_.Inject(source, list);
  }
  bool InjectBytes(MidiEndpointRef source, std::initializer_list<uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(deliver_);
    return loop_.InjectBytes(source, bytes);
  }

  int PortOf(MidiEndpointRef dest) const {
    for (int p = 1; p <= kMidiDestSlots; ++p)
      if (gDests[p - 1] == dest) return p;
    return 0;
  }
  // The sources are listed in the order they were added: "Keys", then "Midi Through".
  int SourceId(const char* name) const {
    const int i = std::string(name) == "Keys" ? 0 : 1;
    return i < gMaxMidinPorts ? gMidiSourceIDs[i].load() : 0;
  }

  // A line on controller 7, channel 1, of `source`, sending its value as controller 7 to `dest`.
  _action* AddLine(int index, const char* source, MidiEndpointRef dest) {
    EnginePause pause;
    if (CreateAction(nullptr, 2) != 1) return nullptr;
    _action* a = ActionList[gMaxActions - 1];
    a->outEvent.midiPortSelect = PortOf(dest);
    a->actFilterTrigSelect = 1;  // the controller's value
    PatchRecord& line = PatchData[0][index];
    line.patchSrcType = kSrcMIDI;
    line.patchSrc.midi = new _msrc{};
    line.patchSrc.midi->msrcPortID = SourceId(source);
    line.patchSrc.midi->msrcStatus = 0xB0;
    line.patchAction = a;
    gMaxPatches[0] = index + 1;
    gMaxStates = 1;
    UpdateMaxMidiPatches();
    return a;
  }

  // Lines 0..channels-1 on the notes of "Keys", channel c each, passing the velocity on as
  // controller 7 of channel c to "Synth".
  void AddVelocityLines(int channels) {
    for (int c = 0; c < channels; ++c) {
      _action* a = AddLine(c, "Keys", sink_);
      ASSERT_NE(a, nullptr);
      EnginePause pause;
      PatchData[0][c].patchSrc.midi->msrcStatus = 0x90;
      PatchData[0][c].patchSrc.midi->msrcChannel = c;
      a->actFilter = 0.0f;
      a->outEvent.midiDat1 = 7;
      a->outEvent.midiChannel = c;
    }
  }

  std::vector<int> Sunk() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sunk_;
  }
  // The data 2 bytes that reached "Synth" on one channel, in order.
  std::vector<int> SunkOn(int channel) {
    std::lock_guard<std::mutex> lock(mutex_);
    return sunkByChannel_[channel & 0x0F];
  }
  // The messages that reached "Synth", in order.
  std::vector<std::vector<uint8_t>> SunkMessages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sunkMessages_;
  }
  void ClearSunk() {
    std::lock_guard<std::mutex> lock(mutex_);
    sunkMessages_.clear();
    sunk_.clear();
    for (auto& c : sunkByChannel_) c.clear();
  }

  LoopbackMidiSystem loop_;
  MidiEndpointRef keys_ = 0, throughIn_ = 0, throughOut_ = 0, sink_ = 0;
  std::mutex mutex_;
  std::mutex deliver_;  // one delivery to the read callback at a time
  std::condition_variable cv_;
  std::deque<MidiPacketList> echoes_;
  std::vector<int> sunk_;
  std::vector<std::vector<uint8_t>> sunkMessages_;
  std::vector<int> sunkByChannel_[16];
  std::atomic<int> throughSends_{0};
  bool stop_ = false;
  std::thread through_;
};

// A line on "Midi Through" that sends to it runs at most about once a millisecond, as the tick
// did, and keeps running; a controller heard meanwhile is still acted on at once.
TEST_F(InputRunsTest, AFeedbackLoopThroughMidiThroughIsPacedAndOtherInputStillActs) {
  _action* echo = AddLine(0, "Midi Through", throughOut_);
  _action* keys = AddLine(1, "Keys", sink_);
  ASSERT_NE(echo, nullptr);
  ASSERT_NE(keys, nullptr);
  ASSERT_GT(PortOf(throughOut_), 0);
  ASSERT_NE(SourceId("Midi Through"), 0);
  {
    EnginePause pause;
    echo->actFilter = 0.0f;  // the same value again passes: the loop never ends by itself
  }

  ASSERT_TRUE(InjectBytes(throughIn_, {0xB0, 7, 64}));  // starts the loop
  ASSERT_TRUE(WaitFor([&] { return throughSends_.load() >= 5; }));
  const int before = throughSends_.load();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int sends = throughSends_.load() - before;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  EXPECT_LE(sends, ms * 1.2 + 5) << "the loop is not paced";
  EXPECT_GE(sends, 30) << "the loop stopped";

  // A separate controller is acted on while the loop goes on, on the reader's own call.
  for (int v = 1; v <= 5; ++v) {
    ASSERT_TRUE(InjectBytes(keys_, {0xB0, 7, static_cast<uint8_t>(v * 10)}));
    EXPECT_TRUE(WaitFor([&] { return static_cast<int>(Sunk().size()) >= v; }, 50)) << v;
  }
}

// Controller values equal to what the program sent a while ago are the user's: each acts at once
// and none is held back as an echo (only output coming back at once is, as above).
TEST_F(InputRunsTest, InputEqualToEarlierOutputIsNotPaced) {
  _action* a = AddLine(0, "Keys", sink_);
  ASSERT_NE(a, nullptr);
  {
    EnginePause pause;
    a->actFilter = 0.0f;
    a->outEvent.midiDat1 = 7;  // sends controller 7 with the value it hears
  }
  for (int v = 1; v <= 40; ++v) ASSERT_TRUE(InjectBytes(keys_, {0xB0, 7, static_cast<uint8_t>(v)}));
  ASSERT_TRUE(WaitFor([&] { return !Sunk().empty() && Sunk().back() == 40; }, 1000));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the output is older now
  const uint64_t held = InputRunsHoldingEchoes();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sunk_.clear();
  }
  // The same 40 messages (the program sent each of them, byte for byte, to "Synth"), one by one.
  for (int v = 1; v <= 40; ++v) {
    ASSERT_TRUE(InjectBytes(keys_, {0xB0, 7, static_cast<uint8_t>(v)}));
    ASSERT_TRUE(WaitFor([&] { return !Sunk().empty() && Sunk().back() == v; }, 1000)) << v;
  }
  EXPECT_EQ(Sunk().size(), 40u);
  EXPECT_EQ(InputRunsHoldingEchoes(), held);
}

// CC 127 then CC 0 in one packet list (one run): a line whose continue condition is "above 0.5"
// sees the 127 and sends it, though the newest value is 0.
TEST_F(InputRunsTest, AConditionSeesEveryValueOfARun) {
  _action* a = AddLine(0, "Keys", sink_);
  ASSERT_NE(a, nullptr);
  {
    EnginePause pause;
    a->actContCmd = 2;
    a->actContValue = 0.5f;
    a->actFilter = 0.0f;
  }
  MidiPacketList list;
  const uint8_t up[3] = {0xB0, 7, 127};
  const uint8_t down[3] = {0xB0, 7, 0};
  list.Add(up, 3);
  list.Add(down, 3);
  ASSERT_TRUE(Inject(keys_, list));
  ASSERT_TRUE(WaitFor([&] { return !Sunk().empty(); }, 500));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Sunk(), std::vector<int>{127});
}

// Input heard while the engine is paused waits for the end of the pause and then acts, in the
// order it came; when the configuration it was meant for was replaced in that pause (Open, New, a
// package dropped on the program) only the note-offs act, so that no note hangs.
TEST_F(InputRunsTest, InputHeardDuringAPauseActsAfterItUnlessTheConfigurationWasReplaced) {
  _action* cc = AddLine(0, "Keys", sink_);
  _action* notes = AddLine(1, "Keys", sink_);
  ASSERT_NE(cc, nullptr);
  ASSERT_NE(notes, nullptr);
  {
    EnginePause pause;
    PatchData[0][1].patchSrc.midi->msrcStatus = 0x90;  // the notes' velocities
    cc->actFilter = 0.0f;
    notes->actFilter = 0.0f;
  }
  struct Case {
    const char* what;
    bool replaced;
    // Every message acts, in the order they came, across both lines.
    std::vector<int> sunk;
  };
  const Case cases[] = {
      {"an edit", false, {10, 100, 20, 0, 0}},
      {"the configuration replaced", true, {0, 0}},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sunk_.clear();
    }
    {
      EnginePause pause;
      ASSERT_TRUE(InjectBytes(keys_, {0xB0, 7, 10}));
      ASSERT_TRUE(InjectBytes(keys_, {0x90, 60, 100}));
      ASSERT_TRUE(InjectBytes(keys_, {0xB0, 7, 20}));
      ASSERT_TRUE(InjectBytes(keys_, {0x80, 60, 64}));  // note-off
      ASSERT_TRUE(InjectBytes(keys_, {0x90, 60, 0}));   // note-on of velocity 0
      if (c.replaced) DropInputForNewConfiguration();
      std::this_thread::sleep_for(std::chrono::milliseconds(3));  // ticks come and go while paused
      EXPECT_TRUE(Sunk().empty()) << c.what;
    }
    ASSERT_TRUE(WaitFor([&] { return Sunk().size() >= c.sunk.size(); }, 1000)) << c.what;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Sunk(), c.sunk) << c.what;
    // What comes after the pause acts as ever.
    ASSERT_TRUE(InjectBytes(keys_, {0xB0, 7, 99}));
    ASSERT_TRUE(WaitFor([&] { return !Sunk().empty() && Sunk().back() == 99; }, 1000)) << c.what;
  }
}

// A note-off is never left out: one that finds the input ring full (a long pause with a fader
// flood) still acts after the pause, after what the ring held, without further input, and no
// note hangs; only the messages that are not note-offs are left out and counted. Over what the
// ring holds when the releases come: room for all, for some, for one, none, and none with much of
// the flood left out.
TEST_F(InputRunsTest, ANoteOffThatFindsTheInputRingFullStillEndsItsNote) {
  // Notes on channels 0..4 of "Keys", each channel's velocities passed on as controller 7 of that
  // channel to "Synth".
  constexpr int kChannels = 5;
  constexpr int kPair = 4;  // the channel of a note played and released while the ring fills
  AddVelocityLines(kChannels);
  if (HasFatalFailure()) return;
  constexpr int kRoom = kInputRingLastSlot;  // entries the ring holds
  struct Case {
    const char* what;
    int flood;              // controllers that reach no line, heard before the releases
    std::vector<int> pair;  // what the pair's channel passes on
    uint64_t drops;
  };
  const Case cases[] = {
      {"empty", 0, {90, 0}, 0},
      {"room for the note-on and two releases", kRoom - 3, {90, 0}, 0},
      {"room for the note-on only", kRoom - 1, {90, 0}, 0},
      {"full: the note-on is left out", kRoom, {0}, 1},
      {"full, and 300 controllers left out too", kRoom + 300, {0}, 301},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Four notes held before the pause.
    for (int ch = 0; ch < kPair; ++ch) {
      const uint8_t status = uint8_t(0x90 | ch);
      ASSERT_TRUE(InjectBytes(keys_, {status, uint8_t(60 + ch), uint8_t(100 + ch)}));
    }
    ASSERT_TRUE(WaitFor([&] { return !SunkOn(kPair - 1).empty(); }, 1000));
    ClearSunk();
    gMidiInputDrops.store(0);
    {
      EnginePause pause;
      for (int k = 0; k < c.flood; ++k)
        ASSERT_TRUE(InjectBytes(keys_, {0xBF, 1, uint8_t(k % 128)}));
      // A note played, then the releases of the held notes (two note-offs, two note-ons of
      // velocity 0), then the played note's release.
      ASSERT_TRUE(InjectBytes(keys_, {uint8_t(0x90 | kPair), 64, 90}));
      ASSERT_TRUE(InjectBytes(keys_, {0x80, 60, 64}));
      ASSERT_TRUE(InjectBytes(keys_, {0x81, 61, 0}));
      ASSERT_TRUE(InjectBytes(keys_, {0x92, 62, 0}));
      ASSERT_TRUE(InjectBytes(keys_, {0x93, 63, 0}));
      ASSERT_TRUE(InjectBytes(keys_, {uint8_t(0x80 | kPair), 64, 40}));
      std::this_thread::sleep_for(std::chrono::milliseconds(3));  // ticks come and go while paused
      EXPECT_TRUE(Sunk().empty());
    }
    // Nothing more comes: what waited acts all the same.
    ASSERT_TRUE(WaitFor(
        [&] {
          for (int ch = 0; ch <= kPair; ++ch)
            if (SunkOn(ch).empty() || SunkOn(ch).back() != 0) return false;
          return true;
        },
        2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int ch = 0; ch < kPair; ++ch) EXPECT_EQ(SunkOn(ch), std::vector<int>{0}) << ch;
    EXPECT_EQ(SunkOn(kPair), c.pair);
    EXPECT_EQ(gMidiInputDrops.load(), c.drops);
  }
}

// Notes played and released on the reader's thread through a controller flood that goes on
// while the engine is paused again and again (the ring fills in every pause and empties after
// it, while the reader keeps writing): no note hangs on any channel, and no release acts after
// a later note (a channel never passes on two velocities above 0 in a row; note-ons that found
// the ring full are left out, so two releases in a row may).
TEST_F(InputRunsTest, NotesThroughAFloodAcrossManyPausesNeverHang) {
  constexpr int kChannels = 4;
  AddVelocityLines(kChannels);
  if (HasFatalFailure()) return;
  ClearSunk();
  gMidiInputDrops.store(0);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    for (int i = 0; i < 400; ++i) {
      const uint8_t c = uint8_t(i % kChannels);
      const uint8_t key = uint8_t(60 + i % 3);
      InjectBytes(keys_, {uint8_t(0x90 | c), key, uint8_t(1 + i % 120)});
      for (int k = 0; k < 150; ++k) InjectBytes(keys_, {0xBF, 1, uint8_t(k)});
      // Note-offs of both kinds.
      if (i % 2 == 0) InjectBytes(keys_, {uint8_t(0x80 | c), key, 64});
      else InjectBytes(keys_, {uint8_t(0x90 | c), key, 0});
    }
    done = true;
  });
  int filled = 0;  // pauses in which the ring filled up
  while (!done.load()) {
    {
      // Each pause lasts until the ring has overflowed (or the reader is through).
      EnginePause pause;
      const uint64_t before = gMidiInputDrops.load();
      WaitFor([&] { return done.load() || gMidiInputDrops.load() > before; }, 5000);
      if (gMidiInputDrops.load() > before) ++filled;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reader.join();
  EXPECT_GE(filled, 3) << "the ring filled in too few pauses";
  // The reader is done, but the engine may still be acting on what the last pause left in the
  // ring, one message a walk; for most of that time every channel's newest value is a release
  // (150 controllers come between a release and the next note), so that alone does not show the
  // end. The input has ended once the ring holds nothing more and no note-off waits beside it;
  // the ring is read first, with acquire, so that the output of every walk it has passed is seen.
  const bool ended = WaitFor(
      [&] {
        if (MidiInputBuffer.readIndex.load(std::memory_order_acquire) !=
                MidiInputBuffer.PublishedWriteIndex() ||
            NoteOffsMayWait())
          return false;
        for (int c = 0; c < kChannels; ++c)
          if (SunkOn(c).empty() || SunkOn(c).back() != 0) return false;
        return true;
      },
      2000);
  for (int c = 0; c < kChannels; ++c) {
    const std::vector<int> v = SunkOn(c);
    EXPECT_TRUE(ended && !v.empty() && v.back() == 0) << "a note hangs on channel " << c;
    for (size_t k = 1; k < v.size(); ++k)
      if (v[k - 1] != 0 && v[k] != 0) {
        ADD_FAILURE() << "a release acted after a later note on channel " << c << ", at " << k;
        break;
      }
  }
}

// The first value a new line gets passes its input filter even when it equals the starting last
// value 0 (a fader pulled to 0 first); the next equal value is filtered as before.
TEST_F(InputRunsTest, TheFirstValueOfANewLinePassesTheFilter) {
  _action* a = AddLine(0, "Keys", sink_);
  ASSERT_NE(a, nullptr);
  ASSERT_GT(a->actFilter, 0.0f);
  ASSERT_TRUE(InjectBytes(keys_, {0xB0, 7, 0}));
  ASSERT_TRUE(WaitFor([&] { return !Sunk().empty(); }, 500));
  ASSERT_TRUE(InjectBytes(keys_, {0xB0, 7, 0}));
  ASSERT_TRUE(InjectBytes(keys_, {0xB0, 7, 5}));
  ASSERT_TRUE(WaitFor([&] { return Sunk().size() >= 2; }, 500));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Sunk(), (std::vector<int>{0, 5}));
}

// Messages that come together in one packet list act as they would one a run, merged or not: in
// the order they came across lines, each value through its own line's filter and table, and the
// outputs of two lines on one action in the order of their input.
TEST_F(InputRunsTest, MessagesThatComeTogetherActAsTheyWouldOneARun) {
  using Bytes = std::vector<uint8_t>;
  // Line 0: controllers of channel 1, sent on as controller 7 of channel 1. Line 1: the notes of
  // channel 2, played as note 60 of channel 2 with the velocity heard. Line 2: controllers of
  // channel 3, on line 0's action in the case of a shared action, else on an action of its own.
  _action* cc = AddLine(0, "Keys", sink_);
  _action* notes = AddLine(1, "Keys", sink_);
  _action* own = AddLine(2, "Keys", sink_);
  ASSERT_NE(cc, nullptr);
  ASSERT_NE(notes, nullptr);
  ASSERT_NE(own, nullptr);
  _tab* v = AllocateTable();
  ASSERT_NE(v, nullptr);
  for (int i = 0; i < kTablePoints; ++i)
    v->tabValues[i] = std::fabs(2.0f * float(i) / float(kTablePoints - 1) - 1.0f);  // a V
  {
    EnginePause pause;
    TableList[0] = v;
    gMaxTables = 1;
    cc->outEvent.midiDat1 = 7;
    PatchData[0][1].patchSrc.midi->msrcStatus = 0x90;
    PatchData[0][1].patchSrc.midi->msrcChannel = 1;
    notes->outEvent.outStatus = kOutMidiNote;
    notes->outEvent.midiChannel = 1;
    notes->outEvent.midiDat1 = 60;
    notes->actOutMultiNotes = 1;
    PatchData[0][2].patchSrc.midi->msrcChannel = 2;
  }
  struct Case {
    const char* what;
    float filter;
    bool table;
    bool shared;                  // line 2 on line 0's action
    std::vector<Bytes> list;      // one packet list
    std::vector<Bytes> expected;  // what reaches "Synth", in order
  };
  const Case cases[] = {
      {"a note and a controller", 0.0f, false, false,
       {{0x91, 60, 100}, {0xB0, 7, 20}},
       {{0x91, 60, 100}, {0xB0, 7, 20}}},
      {"a release, a controller and a press", 0.0f, false, false,
       {{0x81, 60, 64}, {0xB0, 7, 21}, {0x91, 60, 90}},
       {{0x91, 60, 0}, {0xB0, 7, 21}, {0x91, 60, 90}}},
      {"a filter of 0.1 after 0", 0.1f, false, false,
       {{0xB0, 7, 0}, {0xB0, 7, 10}, {0xB0, 7, 20}, {0xB0, 7, 23}, {0xB0, 7, 34}},
       {{0xB0, 7, 0}, {0xB0, 7, 20}, {0xB0, 7, 34}}},
      {"a rise through a V table", 0.0f, true, false,
       {{0xB0, 7, 0}, {0xB0, 7, 64}, {0xB0, 7, 127}},
       {{0xB0, 7, 127}, {0xB0, 7, 1}, {0xB0, 7, 127}}},
      {"two lines on one action", 0.0f, false, true,
       {{0xB0, 7, 10}, {0xB2, 7, 50}, {0xB0, 7, 20}, {0xB2, 7, 40}},
       {{0xB0, 7, 10}, {0xB0, 7, 50}, {0xB0, 7, 20}, {0xB0, 7, 40}}},
  };
  for (bool merge : {true, false}) {
    SetEngineWorkSaving({true, merge, true});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (merge ? ", merged" : ", one a run"));
      {
        EnginePause pause;
        cc->actFilter = c.filter;
        cc->actChangeCmd = c.table ? 1 : 0;
        cc->actChangeTab = v;
        cc->actChangeTabNr = 0;
        notes->actFilter = 0.0f;
        PatchData[0][2].patchAction = c.shared ? cc : own;
        // Each case starts from lines that have taken nothing.
        for (int l = 0; l < 3; ++l) {
          _msrc& m = *PatchData[0][l].patchSrc.midi;
          const _msrc kept = m;
          m = _msrc{};
          m.msrcChannel = kept.msrcChannel;
          m.msrcStatus = kept.msrcStatus;
          m.msrcPortID = kept.msrcPortID;
        }
      }
      ClearSunk();
      MidiPacketList list;
      for (const Bytes& m : c.list) ASSERT_TRUE(list.Add(m.data(), int(m.size())));
      ASSERT_TRUE(Inject(keys_, list));
      WaitFor([&] { return SunkMessages().size() >= c.expected.size(); }, 1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_EQ(SunkMessages(), c.expected);
    }
  }
  SetEngineWorkSaving({});
}

}  // namespace
}  // namespace zm
