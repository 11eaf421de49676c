// MIDI in -> action -> MIDI out through the real tick thread and the loopback backend: the time
// from handing a controller message to the read callback until the tick has sent the message it
// caused, with the message injected at a random phase of the 1 ms tick. Printed beside the floor
// measured in the same run: the wait of a random moment for the next run of a bare 1 ms tick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "engine/midi_in.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "engine/sources.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "bench/common/tick_floor.h"

namespace zm {
namespace {

using bench::NowNs;

void BM_MidiInToMidiOutLatency(benchmark::State& state) {
  const int messages = static_cast<int>(state.range(0));
  ResetPauseState();
  ResetEngineModel();
  ResetSourceChecks();
  ResetMidiOutput();
  ResetMidiInput();
  LoopbackMidiSystem loop;
  loop.SetRecording(false);
  const MidiEndpointRef src = loop.AddSource("Keys", "Keys Out");
  std::atomic<int> arrived{0};
  std::atomic<int64_t> arrivedAt{0};
  loop.SetSendObserver([&](MidiEndpointRef, const MidiPacketList&) {
    arrivedAt.store(NowNs(), std::memory_order_relaxed);
    arrived.fetch_add(1, std::memory_order_release);
  });
  gDontRun = true;
  InstallMidi(&loop, true);
  CreateAction(nullptr, 2);
  _action* a = ActionList[0];
  a->outEvent.midiPortSelect = 1;
  a->actFilterTrigSelect = 1;
  PatchRecord& line = PatchData[0][0];
  line.patchSrcType = kSrcMIDI;
  line.patchSrc.midi = new _msrc{};
  line.patchSrc.midi->msrcPortID = gMidiSourceIDs[0].load();
  line.patchSrc.midi->msrcStatus = 0xB0;
  line.patchAction = a;
  gMaxPatches[0] = 1;
  gMaxStates = 1;
  UpdateMaxMidiPatches();
  gDontRun = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the tick's first delay

  std::vector<double> latencies;
  latencies.reserve(size_t(messages));
  int lost = 0;
  std::mt19937 rng(11);
  for (auto _ : state) {
    for (int i = 0; i < messages; ++i) {
      bench::RandomPhase(rng);
      const int before = arrived.load(std::memory_order_acquire);
      const int64_t t0 = NowNs();
      loop.InjectBytes(src, {0xB0, 7, static_cast<uint8_t>(i % 2 ? 100 : 20)});
      const int64_t deadline = t0 + 1'000'000'000;
      while (arrived.load(std::memory_order_acquire) == before && NowNs() < deadline) {
      }
      if (arrived.load(std::memory_order_acquire) == before) {
        ++lost;
        continue;
      }
      latencies.push_back(double(arrivedAt.load(std::memory_order_relaxed) - t0) / 1000.0);
    }
  }
  gDontRun = true;
  RemoveMidiPorts();
  ResetEngineModel();
  ResetMidiInput();
  if (latencies.empty()) {
    state.SkipWithError("no message came through");
    return;
  }
  std::sort(latencies.begin(), latencies.end());
  const std::vector<double> floor = bench::MeasureTickPhaseFloor(messages / 4);
  state.counters["p50_us"] = bench::At(latencies, 0.50);
  state.counters["p99_us"] = bench::At(latencies, 0.99);
  state.counters["max_us"] = latencies.back();
  state.counters["floor_p50_us"] = bench::At(floor, 0.50);
  state.counters["floor_p99_us"] = bench::At(floor, 0.99);
  state.counters["lost"] = lost;
}
BENCHMARK(BM_MidiInToMidiOutLatency)->Arg(4000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zm
