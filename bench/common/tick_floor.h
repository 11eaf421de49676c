// The floor of any input-to-output path that waits for the 1 ms tick: a message that arrives at a
// random moment waits for the next tick run, so even a tick that did nothing else would answer
// after a uniform 0..1 ms. MeasureTickPhaseFloor runs a bare TickDriver with an empty body and
// measures, for `samples` random moments, the time to the next run's start; the latency benches
// print it beside their own figures, measured in the same run on the same machine.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "platform/tick.h"

namespace zm::bench {

inline int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Percentile q (0..1) of sorted values.
inline double At(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0.0;
  return sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1))];
}

// Sleeps a uniform random 0..1 ms so that the next message meets the tick at a random phase.
inline void RandomPhase(std::mt19937& rng) {
  std::uniform_int_distribution<int> us(0, 999);
  std::this_thread::sleep_for(std::chrono::microseconds(us(rng)));
}

// Microseconds from a random moment to the next run of a bare 1 ms tick, sorted.
inline std::vector<double> MeasureTickPhaseFloor(int samples) {
  std::atomic<int64_t> runs{0};
  std::atomic<int64_t> lastRunAt{0};
  TickDriver tick;
  tick.Start(
      [&] {
        lastRunAt.store(NowNs(), std::memory_order_relaxed);
        runs.fetch_add(1, std::memory_order_release);
      },
      1'000'000, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::mt19937 rng(7);
  std::vector<double> waits;
  waits.reserve(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    RandomPhase(rng);
    const int64_t before = runs.load(std::memory_order_acquire);
    const int64_t t0 = NowNs();
    while (runs.load(std::memory_order_acquire) == before) {
    }
    waits.push_back(double(lastRunAt.load(std::memory_order_relaxed) - t0) / 1000.0);
  }
  tick.Stop();
  std::sort(waits.begin(), waits.end());
  return waits;
}

}  // namespace zm::bench
