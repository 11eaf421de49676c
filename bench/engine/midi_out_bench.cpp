// The MIDI output stage: one message through PrepareOutputData, and a full tick whose 25 lines
// all send. Messages go to a virtual source of the loopback backend with recording off.
#include <benchmark/benchmark.h>

#include "engine/midi_out.h"
#include "engine/model.h"
#include "engine/output.h"
#include "engine/sources.h"
#include "engine/tick.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"

namespace zm {
namespace {

// Every benchmark below builds one of these so that it starts from reset pause, model,
// source-check and output state, with the loopback backend installed and recording off; the
// destructor removes the ports and resets output and model again, so globals set by one run do not
// leak into the next.
struct Setup {
  LoopbackMidiSystem loop;
  Setup() {
    ResetPauseState();
    ResetEngineModel();
    ResetSourceChecks();
    ResetMidiOutput();
    loop.SetRecording(false);
    InstallMidi(&loop, false);
  }
  ~Setup() {
    RemoveMidiPorts();
    ResetMidiOutput();
    ResetEngineModel();
  }
  _action* Action(int kind, int doubleRez) {
    CreateAction(nullptr, 2);
    // The action just created is read back as the last entry of ActionList; its output defaults to
    // port 1, controller number 7, channel data set by the caller.
    _action* a = ActionList[gMaxActions - 1];
    a->outEvent.outStatus = kind;
    a->outEvent.midiPortSelect = 1;
    a->outEvent.midiDoubleRez = doubleRez;
    a->outEvent.midiDat1 = 7;
    return a;
  }
};

void BM_PrepareOutputData(benchmark::State& state, int kind, int doubleRez, int port) {
  Setup s;
  _action* a = s.Action(kind, doubleRez);
  // Overrides the port 1 chosen in Action, so the no_output_port0 case can time the path that has
  // no output port.
  a->outEvent.midiPortSelect = port;
  float v = 0;
  a->outEvent.midiDat2Mode = 1;
  a->outEvent.midiD2Var = &v;
  a->outEvent.midiDat1Mode = kind == 0x90 ? 1 : 0;  // notes move, so each sends a note-off too
  a->outEvent.midiD1Var = &v;
  int i = 0;
  for (auto _ : state) {
    // The value steps through 0/127 to 127/127 and wraps (i = 127 gives 1.0, i = 128 gives 0.0),
    // so consecutive calls see a changed value.
    v = static_cast<float>(i++ & 127) / 127.0f;
    benchmark::DoNotOptimize(PrepareOutputData(0, a));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_PrepareOutputData, controller_7bit, 0xB0, 0, 1);
BENCHMARK_CAPTURE(BM_PrepareOutputData, controller_14bit, 0xB0, 1, 1);
BENCHMARK_CAPTURE(BM_PrepareOutputData, note_with_note_off, 0x90, 0, 1);
BENCHMARK_CAPTURE(BM_PrepareOutputData, program_change, 0xC0, 0, 1);
BENCHMARK_CAPTURE(BM_PrepareOutputData, no_output_port0, 0xB0, 0, 0);

// Every HID line reads a new value on every tick.
int AlternatingRead(_sens* s) {
  // Flips between 0.25 and 0.75 and copies it into every derived field, so each tick sees a new
  // value on every line.
  s->hsrcValue = s->hsrcValue == 0.25f ? 0.75f : 0.25f;
  s->hsrcPrevValue = s->hsrcScaledValue = s->hsrcCalibratedValue = s->hsrcValue;
  return 1;
}
int ScaledMax(const _sens*) { return 1; }

void BM_TickWith25SendingLines(benchmark::State& state) {
  Setup s;
  SetHIDReader(HIDReader{&AlternatingRead, &ScaledMax});
  // One controller action and one HID line per slot, channels cycling 0 to 15, with the line count
  // growing to kLinesPerState.
  for (int l = 0; l < kLinesPerState; ++l) {
    _action* a = s.Action(0xB0, 0);
    a->outEvent.midiChannel = l % 16;
    PatchRecord& line = PatchData[0][l];
    line.patchSrcType = kSrcHID;
    line.patchSrc.hid = new _sens{};
    line.patchActNr = l;
    line.patchAction = a;
    gMaxPatches[0] = l + 1;
  }
  gMaxStates = 1;
  UpdateMaxMidiPatches();
  // A single untimed tick is run first to check that it really sent on every line before the timed
  // loop.
  const int before = LastMidiOutBuffer.writeIndex.load();
  SrcProcessTask();
  // The write index wraps at kOutputLogEntries; adding it before the modulo keeps the difference
  // positive, e.g. before = kOutputLogEntries - 5 and after = 20 gives 25.
  if ((LastMidiOutBuffer.writeIndex.load() - before + kOutputLogEntries) % kOutputLogEntries != 25)
    state.SkipWithError("not every line sent");
  for (auto _ : state) SrcProcessTask();
  state.SetItemsProcessed(state.iterations() * kLinesPerState);
  // Clears the source checks of this run before Setup's destructor removes the ports and resets
  // the model.
  ResetSourceChecks();
}
BENCHMARK(BM_TickWith25SendingLines);

}  // namespace
}  // namespace zm
