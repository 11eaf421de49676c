// Lateness of the 1 ms tick over 10 s: median, p99 and maximum, in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/tick.h"

namespace {

void BM_TickLateness(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<int64_t> lateness;
    // At 1 ms per tick, 10 s gives about 10,000 samples, so this room avoids reallocation during
    // the run.
    lateness.reserve(12000);
    // The lateness callback runs on the tick thread, so pushes are serialised with this mutex.
    std::mutex m;
    zm::TickDriver tick;
    tick.Start([] {}, 1'000'000, 0, [&](int64_t ns) {
      std::lock_guard<std::mutex> lock(m);
      lateness.push_back(ns);
    });
    std::this_thread::sleep_for(std::chrono::seconds(10));
    tick.Stop();
    // Sorted only after Stop, when the callback no longer appends.
    std::sort(lateness.begin(), lateness.end());
    const auto at = [&](double q) {
      // Index floor(q * (n - 1)); with 10,001 samples, q = 0.99 picks index 9,900; nanoseconds are
      // divided down to microseconds.
      return lateness.empty() ? 0.0 : lateness[static_cast<size_t>(q * (lateness.size() - 1))] / 1000.0;
    };
    state.counters["ticks"] = static_cast<double>(lateness.size());
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = lateness.empty() ? 0.0 : lateness.back() / 1000.0;
    state.counters["resyncs"] = static_cast<double>(tick.Resyncs());
    state.counters["realtime"] = tick.Realtime() ? 1 : 0;
  }
}
BENCHMARK(BM_TickLateness)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
