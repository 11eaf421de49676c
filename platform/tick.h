// The 1 ms processing tick: its own thread, woken at absolute deadlines on CLOCK_MONOTONIC.
//
// The first run comes after the first delay (20 ms); later runs come one period apart. When the
// thread wakes later than a whole period past its deadline, the next deadline is set one period
// from now instead of running the missed ticks in a burst. The thread asks for SCHED_FIFO and runs
// on silently at normal priority when that is not permitted.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace zm {

class TickDriver {
 public:
  using Body = std::function<void()>;
  // Called after each run with the lateness of that run in nanoseconds (benchmarks, diagnostics).
  using LatenessProbe = std::function<void(int64_t)>;

  TickDriver() = default;
  ~TickDriver();
  TickDriver(const TickDriver&) = delete;
  TickDriver& operator=(const TickDriver&) = delete;

  // Starts the thread; false when it is already running or the thread cannot be created.
  bool Start(Body body, int64_t periodNs = 1'000'000, int64_t firstDelayNs = 20'000'000,
             LatenessProbe probe = {});
  // Stops and joins the thread (idempotent). Never call from the body itself.
  void Stop();

  bool Running() const noexcept { return running_.load(std::memory_order_acquire); }
  bool Realtime() const noexcept { return realtime_.load(std::memory_order_acquire); }
  uint64_t Runs() const noexcept { return runs_.load(std::memory_order_relaxed); }
  uint64_t Resyncs() const noexcept { return resyncs_.load(std::memory_order_relaxed); }

 private:
  void Loop(int64_t periodNs, int64_t firstDelayNs);

  Body body_;
  LatenessProbe probe_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> realtime_{false};
  std::atomic<uint64_t> runs_{0};
  std::atomic<uint64_t> resyncs_{0};
};

// Monotonic clock in nanoseconds.
int64_t MonotonicNs() noexcept;

}  // namespace zm
