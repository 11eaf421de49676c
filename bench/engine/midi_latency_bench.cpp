// MIDI in -> action -> MIDI out through the real engine tick and the loopback backend: the time
// from handing a controller message to the MIDI system until the engine has sent the message it
// caused, with the message sent at a random phase of the 1 ms tick. As with the ALSA sequencer,
// the read callback runs on the system's own reader thread, which sleeps until the message comes
// and is woken for it (the measuring thread only hands the message over): the engine acts inside
// that callback when no tick is running, else on the tick thread right after the tick. Printed
// beside peers measured in the same run with the same reader-thread hand-off: an event-driven
// router whose read callback hands each packet list to its own forwarding thread, woken at once,
// and one that sends on inside the read callback itself.
#include <benchmark/benchmark.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "engine/midi_in.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "engine/sources.h"
#include "engine/tick.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "bench/common/tick_floor.h"

namespace zm {
namespace {

using bench::NowNs;

// The MIDI system's reader thread: sleeps in the kernel until a message is handed over, then
// delivers it to the read callback (Inject) on its own thread.
class ReaderThread {
 public:
  explicit ReaderThread(std::function<void(uint8_t)> deliver) : deliver_(std::move(deliver)) {
    thread_ = std::thread([this] {
      for (;;) {
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAIT_PRIVATE, 0u, nullptr,
                nullptr, 0);
        const uint32_t w = word_.exchange(0, std::memory_order_acquire);
        if (w == kStop) return;
        if (w != 0) deliver_(static_cast<uint8_t>(w - 1));
      }
    });
  }
  ~ReaderThread() {
    word_.store(kStop, std::memory_order_release);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    thread_.join();
  }
  // Hands a controller value over and wakes the reader.
  void Hand(uint8_t value) {
    word_.store(uint32_t{value} + 1, std::memory_order_release);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }

 private:
  static constexpr uint32_t kStop = 0xFFFFFFFFu;
  std::function<void(uint8_t)> deliver_;
  std::atomic<uint32_t> word_{0};
  std::thread thread_;
};

// The router peer: its read callback copies the packet list and wakes its forwarding thread, or
// (inline) sends it on at once.
struct RouterPeer {
  LoopbackMidiSystem loop;
  MidiEndpointRef source = 0;
  MidiEndpointRef destination = 0;
  bool inlineSend = false;
  std::atomic<uint32_t> pending{0};
  std::atomic<bool> stop{false};
  MidiPacketList held{};
  std::thread forwarder;

  static void Read(const MidiPacketList* list, void* readRef, void*) {
    auto* self = static_cast<RouterPeer*>(readRef);
    if (self->inlineSend) {
      self->loop.Send(self->destination, list);
      return;
    }
    self->held = *list;
    self->pending.store(1, std::memory_order_release);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&self->pending), FUTEX_WAKE_PRIVATE, 1, nullptr,
            nullptr, 0);
  }

  explicit RouterPeer(bool sendInline) : inlineSend(sendInline) {
    loop.SetRecording(false);
    loop.CreateClient("Router");
    loop.CreateInputPort("in", &RouterPeer::Read, this);
    loop.CreateOutputPort("out");
    source = loop.AddSource("Keys", "Keys Out");
    destination = loop.AddDestination("Synth", "Synth In");
    loop.ConnectSource(source, nullptr);
    loop.ConnectDestination(destination);
    if (!inlineSend) {
      forwarder = std::thread([this] {
        // The scheduling class and timer slack of the engine's thread, where permitted.
        sched_param sp{};
        sp.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        while (!stop.load(std::memory_order_acquire)) {
          // Sleeps in the kernel while nothing is pending, as the engine's thread does.
          syscall(SYS_futex, reinterpret_cast<uint32_t*>(&pending), FUTEX_WAIT_PRIVATE, 0u, nullptr,
                  nullptr, 0);
          if (pending.exchange(0, std::memory_order_acquire) != 0 && !stop.load())
            loop.Send(destination, &held);
        }
      });
    }
  }
  ~RouterPeer() {
    stop.store(true, std::memory_order_release);
    pending.store(1, std::memory_order_release);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&pending), FUTEX_WAKE_PRIVATE, 1, nullptr,
            nullptr, 0);
    if (forwarder.joinable()) forwarder.join();
  }
};

// Microseconds from injection to the router's send, sorted.
std::vector<double> RouterPeerLatencies(int messages, bool sendInline) {
  RouterPeer peer(sendInline);
  std::atomic<int> arrived{0};
  std::atomic<int64_t> arrivedAt{0};
  peer.loop.SetSendObserver([&](MidiEndpointRef, const MidiPacketList&) {
    arrivedAt.store(NowNs(), std::memory_order_relaxed);
    arrived.fetch_add(1, std::memory_order_release);
  });
  std::vector<double> latencies;
  std::mt19937 rng(13);
  ReaderThread reader([&](uint8_t v) { peer.loop.InjectBytes(peer.source, {0xB0, 7, v}); });
  for (int i = 0; i < messages; ++i) {
    bench::RandomPhase(rng);
    const int before = arrived.load(std::memory_order_acquire);
    const int64_t t0 = NowNs();
    reader.Hand(static_cast<uint8_t>(i % 2 ? 100 : 20));
    const int64_t deadline = t0 + 1'000'000'000;
    while (arrived.load(std::memory_order_acquire) == before && NowNs() < deadline) {
    }
    if (arrived.load(std::memory_order_acquire) != before)
      latencies.push_back(double(arrivedAt.load(std::memory_order_relaxed) - t0) / 1000.0);
  }
  std::sort(latencies.begin(), latencies.end());
  return latencies;
}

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
  std::optional<ReaderThread> reader(std::in_place, [&](uint8_t v) { loop.InjectBytes(src, {0xB0, 7, v}); });
  for (auto _ : state) {
    for (int i = 0; i < messages; ++i) {
      bench::RandomPhase(rng);
      const int before = arrived.load(std::memory_order_acquire);
      const int64_t t0 = NowNs();
      reader->Hand(static_cast<uint8_t>(i % 2 ? 100 : 20));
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
  reader.reset();
  gDontRun = true;
  RemoveMidiPorts();
  ResetEngineModel();
  ResetMidiInput();
  if (latencies.empty()) {
    state.SkipWithError("no message came through");
    return;
  }
  std::sort(latencies.begin(), latencies.end());
  const std::vector<double> peer = RouterPeerLatencies(messages / 2, false);
  const std::vector<double> inlinePeer = RouterPeerLatencies(messages / 4, true);
  state.counters["p50_us"] = bench::At(latencies, 0.50);
  state.counters["p99_us"] = bench::At(latencies, 0.99);
  state.counters["max_us"] = latencies.back();
  state.counters["delivered_per_sent"] = double(latencies.size()) / double(messages);
  state.counters["woken_router_p50_us"] = bench::At(peer, 0.50);
  state.counters["woken_router_p99_us"] = bench::At(peer, 0.99);
  state.counters["p50_to_woken_router_p50"] = bench::At(peer, 0.5) > 0 ? bench::At(latencies, 0.5) / bench::At(peer, 0.5) : 0.0;
  state.counters["inline_router_p50_us"] = bench::At(inlinePeer, 0.50);
  state.counters["p50_to_inline_router_p50"] =
      bench::At(inlinePeer, 0.5) > 0 ? bench::At(latencies, 0.5) / bench::At(inlinePeer, 0.5) : 0.0;
  state.counters["lost"] = lost;
}
BENCHMARK(BM_MidiInToMidiOutLatency)->Arg(4000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zm
