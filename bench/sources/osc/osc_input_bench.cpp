// OSC input: datagram-to-entry latency through the receiver on loopback (p50/p99), and the
// decoder's rate in datagrams per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "sources/osc/osc_receiver.h"
#include "tests/sources/osc/osc_bytes.h"
#include "tests/sources/osc/osc_test_net.h"

namespace {

using zm::osctest::OscBytes;

// One datagram sent on 127.0.0.1 until its entry can be taken from the ring, 5000 times.
void BM_DatagramToEntryLatency(benchmark::State& state) {
  // Each run resets the input ring and starts a new receiver on a free port, so no entry from an
  // earlier run is counted; there is only one iteration.
  for (auto _ : state) {
    zm::ResetOSCInputState();
    const int port = zm::osctest::FreeUdpPort();
    // A non-zero result means the receiver could not listen, and the benchmark stops with an
    // error.
    if (zm::OSCinputPortsCreate(&port, 1, zm::OSCInputCallback) != 0) {
      state.SkipWithError("receiver did not start");
      return;
    }
    zm::osctest::UdpSender sender;
    const auto bytes = OscBytes().S("/fader").S(",f").F(0.25f).bytes;
    std::vector<double> micros;
    micros.reserve(5000);
    zm::OSCInputEntry entry;
    for (int i = 0; i < 5000; ++i) {
      const auto start = std::chrono::steady_clock::now();
      sender.Send(port, bytes);
      const auto deadline = start + std::chrono::seconds(1);
      bool got = false;
      // This spins until the entry can be taken or one second has passed. TryPop also takes the
      // entry, so the ring is empty again before the next datagram is sent.
      while (!(got = zm::OSCInputBuffer.TryPop(entry)) && std::chrono::steady_clock::now() < deadline) {
      }
      // A datagram that does not arrive within the second leaves no sample. `samples` then shows
      // fewer than 5000.
      if (!got) continue;
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    zm::OSCinputPortsDestroy();
    std::sort(micros.begin(), micros.end());
    // The percentile index is truncated. With 5000 samples, q = 0.99 gives 0.99 × 4999 = 4949.01,
    // so index 4949. An empty list gives 0.
    const auto at = [&](double q) { return micros.empty() ? 0.0 : micros[static_cast<size_t>(q * (micros.size() - 1))]; };
    state.counters["samples"] = static_cast<double>(micros.size());
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.empty() ? 0.0 : micros.back();
  }
}
BENCHMARK(BM_DatagramToEntryLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

// Decoding a datagram and writing its ring entry (the tick's side empties the ring).
void DecodeAndWrite(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  zm::ResetOSCInputState();
  zm::bufParser parser;
  zm::packetList list;
  zm::OSCInputEntry entry;
  for (auto _ : state) {
    // The entry is written only when parseBuf returns 1.
    if (parser.parseBuf(bytes.data(), static_cast<int>(bytes.size()), 0, list) == 1) zm::OSCInputCallback(&list);
    // Taking the entry at once acts as the tick's side of the ring, so the ring never holds more
    // than one entry.
    zm::OSCInputBuffer.TryPop(entry);
    benchmark::DoNotOptimize(entry);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("datagrams/s = items_per_second");
}

void BM_DecodeMessage(benchmark::State& state) {
  // One message with a float and an int argument.
  DecodeAndWrite(state, OscBytes().S("/zMcontrol/1").S(",fi").F(0.5f).I(3).bytes);
}
BENCHMARK(BM_DecodeMessage);

void BM_DecodeBundle(benchmark::State& state) {
  // The same message wrapped in a bundle with one element.
  DecodeAndWrite(state, zm::osctest::Bundle(1, {OscBytes().S("/zMcontrol/1").S(",fi").F(0.5f).I(3).bytes}));
}
BENCHMARK(BM_DecodeBundle);

void BM_DecodeSixteenFloats(benchmark::State& state) {
  OscBytes b;
  // The type tag has sixteen `f`s, one for each F call below.
  b.S("/multi/xy").S(",ffffffffffffffff");
  for (int i = 0; i < 16; ++i) b.F(i / 16.0f);
  DecodeAndWrite(state, b.bytes);
}
BENCHMARK(BM_DecodeSixteenFloats);

}  // namespace
