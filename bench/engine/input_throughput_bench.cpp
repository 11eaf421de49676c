// Sustained input through the real 1 ms tick: 5000 OSC messages/s over 8 addresses (pushed into
// the OSC input ring as the receiver's thread does) and 3000 MIDI controller messages/s
// over 8 channels (through the loopback backend's read callback), each address and channel read
// by its own patch line. For every output the bench finds the input it carried and reports its
// age (output time - input time) and whether it was the newest input of that source that had
// arrived one tick before the output, and how many of the inputs sent reached an output
// (delivered/sent, per kind). The floor printed beside it is the tick-phase floor measured in the
// same run: the wait for the next run of a bare 1 ms tick, which input no longer has to wait for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/common/tick_floor.h"
#include "engine/midi_in.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "engine/output.h"
#include "engine/sources.h"
#include "engine/tick.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "platform/tick.h"
#include "sources/osc/osc_input.h"
#include "sources/osc/osc_sources.h"

namespace zm {
namespace {

using bench::NowNs;

constexpr int kSourcesPerKind = 8;
constexpr int kOscPerMs = 5;   // 5000/s
constexpr int kMidiPerMs = 3;  // 3000/s

// Sequence numbers carried by the values: OSC seq / 2^20 exactly; MIDI data 2 = seq % 128.
struct Sent {
  int64_t at;
  int seq;
};

struct Recorder : OutputObserver {
  struct Out {
    int line;
    float value;
    int64_t at;
  };
  void OutputGenerated(int patchIndex, const _action& a) override {
    if (count < outs.size()) outs[count++] = {patchIndex, a.actOutValue, NowNs()};
  }
  std::vector<Out> outs = std::vector<Out>(400000);
  size_t count = 0;
};

void BM_SustainedOSCAndMidiInput(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  ResetPauseState();
  ResetEngineModel();
  ResetSourceChecks();
  ResetMidiOutput();
  ResetMidiInput();
  LoopbackMidiSystem loop;
  loop.SetRecording(false);
  const MidiEndpointRef keys = loop.AddSource("Keys", "Keys Out");
  gDontRun = true;
  InstallMidi(&loop, true);
  InstallOSCSourceCheck();
  Recorder rec;
  SetOutputObserver(&rec);

  for (int k = 0; k < kSourcesPerKind; ++k) {
    auto* s = new _osrc{};
    std::snprintf(s->osrcAdress, sizeof s->osrcAdress, "/f%d", k);
    s->osrcID = k;
    s->osrcRangeMax = 1;
    s->osrcRange = 1.0f;
    s->osrcType = 1;
    OSCMessageList[k] = s;
  }
  gMaxOSCMessages = kSourcesPerKind;
  // Lines 0..7 OSC, 8..15 MIDI controllers on channels 0..7; each its own action, output to the
  // recorder only (no destination).
  for (int l = 0; l < 2 * kSourcesPerKind; ++l) {
    CreateAction(nullptr, 2);
    _action* a = ActionList[l];
    a->actFilter = 0.0f;
    a->outEvent.outStatus = kOutOSCControl;
    a->outEvent.oscAdress = 9;  // no destination: recorded, not sent
    a->actFilterTrigSelect = 1;
    PatchRecord& line = PatchData[0][l];
    line.patchAction = a;
    line.patchActNr = l;
    if (l < kSourcesPerKind) {
      line.patchSrcType = kSrcOSC;
      line.patchSrc.osc = new _osrc(*OSCMessageList[l]);
      line.patchSrcOSCMessageID = l;
    } else {
      line.patchSrcType = kSrcMIDI;
      line.patchSrc.midi = new _msrc{};
      line.patchSrc.midi->msrcPortID = gMidiSourceIDs[0].load();
      line.patchSrc.midi->msrcStatus = 0xB0;
      line.patchSrc.midi->msrcChannel = l - kSourcesPerKind;
    }
  }
  gMaxPatches[0] = 2 * kSourcesPerKind;
  gMaxStates = 1;
  UpdateMaxMidiPatches();
  gDontRun = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));

  std::vector<std::vector<Sent>> oscSent(kSourcesPerKind), midiSent(kSourcesPerKind);
  int64_t oscDrops = 0;
  int maxBacklog = 0;
  for (auto _ : state) {
    const int64_t start = NowNs();
    const int64_t end = start + int64_t{seconds} * 1'000'000'000;
    int64_t nextOsc = start, nextMidi = start;
    int oscSeq[kSourcesPerKind] = {}, midiSeq[kSourcesPerKind] = {};
    int ko = 0, km = 0;
    for (int64_t now = NowNs(); now < end; now = NowNs()) {
      if (now >= nextOsc) {
        OSCInputEntry e{};
        std::snprintf(e.oscAddress, sizeof e.oscAddress, "/f%d", ko);
        e.oscArgType = 1;
        e.oscArgCount = 1;
        const int seq = ++oscSeq[ko];
        e.oscFloatArgs[0] = static_cast<float>(seq) / 1048576.0f;
        if (OSCInputBuffer.TryPush(e)) {
          oscSent[ko].push_back({now, seq});
          WakeForInput(kInputKindOSC);  // as the receiver's thread does after each entry
        } else {
          ++oscDrops;
        }
        ko = (ko + 1) % kSourcesPerKind;
        nextOsc += 1'000'000 / kOscPerMs;
        constexpr int kSlots = OSCInputRing::kLastSlot + 1;
        const int backlog = (OSCInputBuffer.PublishedWriteIndex() -
                             OSCInputBuffer.readIndex.load(std::memory_order_relaxed) + kSlots) %
                            kSlots;
        maxBacklog = std::max(maxBacklog, backlog);
      }
      if (now >= nextMidi) {
        const int seq = ++midiSeq[km];
        loop.InjectBytes(keys, {static_cast<uint8_t>(0xB0 | km), 7, static_cast<uint8_t>(seq % 128)});
        midiSent[km].push_back({now, seq});
        km = (km + 1) % kSourcesPerKind;
        nextMidi += 1'000'000 / kMidiPerMs;
      }
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  gDontRun = true;
  SetOutputObserver(nullptr);
  RemoveMidiPorts();

  // Ages, and outputs that did not carry the newest input of their source as of one tick before.
  std::vector<double> ages;
  int64_t stale = 0;
  // The inputs that some output carried (an output carries one input; every input acts in a walk
  // of its own, so each should reach one).
  std::vector<std::vector<bool>> oscCarried(kSourcesPerKind), midiCarried(kSourcesPerKind);
  for (int k = 0; k < kSourcesPerKind; ++k) {
    oscCarried[k].assign(oscSent[k].size(), false);
    midiCarried[k].assign(midiSent[k].size(), false);
  }
  for (size_t i = 0; i < rec.count; ++i) {
    const auto& o = rec.outs[i];
    const bool osc = o.line < kSourcesPerKind;
    const auto& log = osc ? oscSent[o.line] : midiSent[o.line - kSourcesPerKind];
    int carried = -1;  // index into log
    for (int j = static_cast<int>(log.size()) - 1; j >= 0; --j) {
      if (log[j].at > o.at) continue;
      const bool same = osc ? static_cast<float>(log[j].seq) / 1048576.0f == o.value
                            : (log[j].seq % 128) / 127.0f == o.value;
      if (same) {
        carried = j;
        break;
      }
    }
    if (carried < 0) continue;
    (osc ? oscCarried[o.line] : midiCarried[o.line - kSourcesPerKind])[size_t(carried)] = true;
    ages.push_back(double(o.at - log[carried].at) / 1000.0);
    const size_t newer = static_cast<size_t>(carried) + 1;
    if (newer < log.size() && log[newer].at < o.at - 1'000'000) ++stale;
  }
  auto ratio = [](const std::vector<std::vector<bool>>& carried) {
    size_t sent = 0, delivered = 0;
    for (const auto& c : carried) {
      sent += c.size();
      delivered += size_t(std::count(c.begin(), c.end(), true));
    }
    return sent > 0 ? double(delivered) / double(sent) : 0.0;
  };
  ResetEngineModel();
  ResetMidiInput();
  for (auto*& s : OSCMessageList) {
    delete s;
    s = nullptr;
  }
  gMaxOSCMessages = 0;
  std::sort(ages.begin(), ages.end());
  const std::vector<double> floor = bench::MeasureTickPhaseFloor(1000);
  state.counters["outputs"] = static_cast<double>(rec.count);
  state.counters["osc_delivered_per_sent"] = ratio(oscCarried);
  state.counters["midi_delivered_per_sent"] = ratio(midiCarried);
  state.counters["age_p50_us"] = bench::At(ages, 0.5);
  state.counters["age_p99_us"] = bench::At(ages, 0.99);
  state.counters["age_max_us"] = ages.empty() ? 0.0 : ages.back();
  state.counters["floor_p99_us"] = bench::At(floor, 0.99);
  state.counters["stale_outputs"] = static_cast<double>(stale);
  state.counters["osc_ring_full_drops"] = static_cast<double>(oscDrops);
  state.counters["max_osc_backlog"] = maxBacklog;
}
BENCHMARK(BM_SustainedOSCAndMidiInput)->Arg(3)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace zm
