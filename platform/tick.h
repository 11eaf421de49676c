// The 1 ms processing tick: its own thread, woken at absolute deadlines on CLOCK_MONOTONIC, and
// woken at once between two deadlines when an input writer calls Wake.
//
// The first run comes after the first delay (20 ms); later runs come one period apart. Between
// runs the thread waits on a futex word with the next deadline as its absolute time-out: Wake
// or-s its kinds into the word and wakes the thread, which runs the wake body with the kinds that
// came (by default on the same thread, so the bodies never overlap) and then waits on for the
// same deadline. When the thread wakes later than a whole period past its deadline, the next
// deadline is set one period from now instead of running the missed ticks in a burst. The thread
// asks for SCHED_FIFO and runs on silently at normal priority when that is not permitted.
//
// With SetWakesRunOnCaller, a Wake made while the engine is between runs runs the wake body at
// once on the waking thread (an input reader that is already awake) instead of waking the tick
// thread: waking a sleeping processor costs tens of microseconds on some machines, far more than
// the run itself. Every run of either body holds one run lock, so runs still never overlap; the
// lock inherits priority, so a tick that comes due while a reader's run is in flight lifts that
// reader to the tick's priority until it has finished.
//
// A wake marked kWakeEcho (input that may be the program's own output coming back, a feedback
// loop) is paced: echo runs start at least one period apart, on whichever thread runs them. The
// thread that would run one too early sleeps until its time and then runs it, so a loop costs no
// more than one run a period, and nothing else has to be awake to run it later.
#pragma once

#include <pthread.h>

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
  // Run on a wake between two deadlines, with the kinds or-ed together since the last run.
  using WakeBody = std::function<void(uint32_t)>;

  TickDriver();
  ~TickDriver();
  TickDriver(const TickDriver&) = delete;
  TickDriver& operator=(const TickDriver&) = delete;

  // Starts the thread; false when it is already running or the thread cannot be created.
  bool Start(Body body, int64_t periodNs = 1'000'000, int64_t firstDelayNs = 20'000'000,
             LatenessProbe probe = {});
  // Stops and joins the thread (idempotent). Never call from the body itself.
  void Stop();
  // Set before Start (none: wakes only end the wait early and run nothing).
  void SetWakeBody(WakeBody body) { wakeBody_ = std::move(body); }
  // Set before Start: a Wake between runs runs the wake body on the calling thread.
  void SetWakesRunOnCaller(bool on) { wakesRunOnCaller_ = on; }
  // Any thread: asks for a run of the wake body with `kinds` (non-zero). One atomic or; a system
  // call only when nothing was pending yet.
  void Wake(uint32_t kinds) noexcept;
  // Any thread: runs fn(arg) under the run lock, so it never overlaps a run of either body
  // (waits for a run in flight). Called from inside a run, it runs at once.
  void RunLocked(void (*fn)(void*), void* arg) noexcept;

  bool Running() const noexcept { return running_.load(std::memory_order_acquire); }
  bool Realtime() const noexcept { return realtime_.load(std::memory_order_acquire); }
  uint64_t Runs() const noexcept { return runs_.load(std::memory_order_relaxed); }
  uint64_t Resyncs() const noexcept { return resyncs_.load(std::memory_order_relaxed); }
  uint64_t WakeRuns() const noexcept { return wakeRuns_.load(std::memory_order_relaxed); }
  // Of WakeRuns, those run on the waking thread.
  uint64_t CallerRuns() const noexcept { return callerRuns_.load(std::memory_order_relaxed); }
  // Echo wakes that had to wait for their time.
  uint64_t PacedWaits() const noexcept { return pacedWaits_.load(std::memory_order_relaxed); }

 private:
  void Loop(int64_t periodNs, int64_t firstDelayNs);

  // Waits until the deadline or a wake.
  void WaitUntil(int64_t deadlineNs);
  // Runs the wake body on the calling thread when no run is in flight; false when one is.
  bool TryRunOnCaller(uint32_t kinds) noexcept;
  // For a wake marked kWakeEcho: takes the next echo run's time, at least one period after the
  // last one's, and sleeps until then.
  void PaceEcho() noexcept;

  Body body_;
  WakeBody wakeBody_;
  LatenessProbe probe_;
  bool wakesRunOnCaller_ = false;
  // Held by every run of the body or the wake body (priority-inheriting).
  pthread_mutex_t runLock_;
  // The futex word: the kinds woken and not yet run (kStopKind asks the thread to look at stop_).
  std::atomic<uint32_t> pending_{0};
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> realtime_{false};
  std::atomic<uint64_t> runs_{0};
  std::atomic<uint64_t> resyncs_{0};
  std::atomic<uint64_t> wakeRuns_{0};
  std::atomic<uint64_t> callerRuns_{0};
  std::atomic<uint64_t> pacedWaits_{0};
  int64_t periodNs_ = 1'000'000;
  std::atomic<int64_t> lastEchoRunNs_{0};
};

// Kinds of input that wake the engine's tick (TickDriver::Wake).
inline constexpr uint32_t kInputKindMidi = 1u;
inline constexpr uint32_t kInputKindOSC = 2u;
// Or-ed into the kinds: the input may be the program's own output coming back (paced).
inline constexpr uint32_t kWakeEcho = 0x40000000u;
// The driver the input writers wake (null: none). Set by whoever starts the engine's tick.
void SetInputWakeTarget(TickDriver* driver) noexcept;
// Any thread, after publishing an input entry: wakes the target driver for `kind`.
void WakeForInput(uint32_t kind) noexcept;

// Monotonic clock in nanoseconds.
int64_t MonotonicNs() noexcept;

}  // namespace zm
