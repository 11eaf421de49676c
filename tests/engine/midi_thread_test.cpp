// The MIDI read callback on its own thread against the real tick thread and a display reader.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/midi_in.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "engine/sources.h"
#include "engine/tick.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"

namespace zm {
namespace {

// The reader thread injects controller messages into the loopback source, and the read callback
// runs them through the patch while a display thread keeps reading the monitor and output logs.
// The test passes when each message produced exactly one send to port 2 and one thru send.
TEST(MidiThreads, ReadCallbackAgainstTheTick) {
  ResetPauseState();
  ResetEngineModel();
  ResetSourceChecks();
  ResetMidiOutput();
  ResetMidiInput();
  LoopbackMidiSystem loop;
  loop.SetRecording(false);
  const MidiEndpointRef src = loop.AddSource("Keys", "Keys Out");
  std::atomic<int> outputs{0};
  std::atomic<int> thru{0};
  // port2 is captured by reference and assigned only after InstallMidi, so the observer compares
  // against the real destination; a send to any other endpoint counts as thru.
  MidiEndpointRef port2 = 0;
  loop.SetSendObserver([&](MidiEndpointRef e, const MidiPacketList&) {
    (e == port2 ? outputs : thru).fetch_add(1);
  });
  // gDontRun stays set while the ports are installed and the patch is built, and is cleared only
  // once the model is complete.
  gDontRun = true;
  InstallMidi(&loop, true);
  port2 = gDests[1];
  ASSERT_EQ(gMaxMidinPorts, 1);
  {
    EnginePause pause;
    ASSERT_EQ(CreateAction(nullptr, 2), 1);
    // Port select 2 is expected to reach gDests[1], the endpoint the observer counts as outputs.
    ActionList[0]->outEvent.midiPortSelect = 2;
    ActionList[0]->actFilterTrigSelect = 1;  // react to the controller value
    PatchRecord& line = PatchData[0][0];
    line.patchSrcType = kSrcMIDI;
    line.patchSrc.midi = new _msrc{};
    line.patchSrc.midi->msrcPortID = gMidiSourceIDs[0].load();
    // Matches the status byte of the messages injected below, which are 0xB0, 7 and a value.
    line.patchSrc.midi->msrcStatus = 0xB0;
    line.patchAction = ActionList[0];
    gMaxPatches[0] = 1;
    gMaxStates = 1;
    UpdateMaxMidiPatches();
    gThruPortID.store(gMidiSourceIDs[0].load());  // thru to Port 1 at the same time
  }
  gDontRun = false;

  constexpr int kMessages = 200;
  std::atomic<bool> done{false};
  std::thread display([&] {
    while (!done.load()) {
      const int w = MonitorBuffer.PublishedWriteIndex();
      // The newest written slot is the one before the published write index, wrapping from 0 to
      // the last slot.
      const int newest = w == 0 ? kInputRingLastSlot : w - 1;
      // The volatile read keeps the load from being optimised away, so the display thread really
      // races the writer.
      volatile int d = MonitorBuffer.entries[newest].evData2;
      (void)d;
      const int lw = LastMidiOutBuffer.writeIndex.load(std::memory_order_acquire);
      (void)ReadMidiOutLog(lw == 0 ? kOutputLogEntries - 1 : lw - 1);
      MidiDisplayBuffer[0].dispFresh.store(0);
      std::this_thread::yield();
    }
  });
  std::thread reader([&] {
    // Paced by the tick, so the writer never laps the reader; one bound for the whole run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < kMessages && std::chrono::steady_clock::now() < until; ++i) {
      // The value alternates between 100 and 20, so consecutive messages never carry the same
      // controller value.
      loop.InjectBytes(src, {0xB0, 7, static_cast<uint8_t>(i % 2 ? 100 : 20)});
      // Message i counts as handled once outputs exceeds i; only then is the next one injected.
      while (outputs.load() <= i && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  reader.join();
  done = true;
  display.join();
  // gDontRun is set again before the ports are removed, and the counts are checked only after both
  // threads have joined.
  gDontRun = true;
  RemoveMidiPorts();
  EXPECT_EQ(outputs.load(), kMessages);
  EXPECT_EQ(thru.load(), kMessages);
  ResetMidiOutput();
  ResetMidiInput();
  ResetEngineModel();
  ResetPauseState();
}

}  // namespace
}  // namespace zm
