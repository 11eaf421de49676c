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
// With SetIdleCheck, the thread asks after every run (still holding the run lock) whether the
// next run is needed at all; when it is not, the thread sleeps on the futex word with no deadline
// until Resume. A sleeping thread still honours every Wake (the wake body runs as before). Resume
// makes the thread run at once and decide again after that run; the periods that passed while it
// slept are handed to the catch-up body first, so that what a run counts per period comes out as if
// every run had been made. Resume made while the thread is awake is kept for its next decision.
//
// WakeAt asks for a run of the wake body on the thread at a given time (input held back until its
// time: the engine paces a feedback loop of its own output to one run a period, see
// EchoTurnOpen). The thread's wait ends at the earlier of its deadline and that time, asleep or
// not, and no other thread has to wait for it.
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
  // Called after each run under the run lock: true when nothing needs the next run.
  using IdleCheck = std::function<bool()>;
  // Called under the run lock with the number of periods whose runs were left out while asleep.
  using CatchUp = std::function<void(uint64_t)>;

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
  // Set before Start (none: the thread never sleeps).
  void SetIdleCheck(IdleCheck check) { idleCheck_ = std::move(check); }
  void SetCatchUp(CatchUp catchUp) { catchUp_ = std::move(catchUp); }
  // Any thread: a sleeping thread runs at once; an awake one decides again after its next run.
  void Resume() noexcept;
  // True from the decision to sleep until the thread has been resumed (read it under the run
  // lock, e.g. in a wake body, to know whether runs are being left out).
  bool Asleep() const noexcept { return asleep_.load(std::memory_order_seq_cst); }
  // Under the run lock while asleep: the periods that have come due since the thread fell asleep
  // (or since the last call), which the caller then accounts for itself.
  uint64_t TakeSkippedPeriods(int64_t nowNs) noexcept;
  // Any thread but the tick's own body: while asleep, the periods that have come due so far are
  // handed to the catch-up body (`replay`) or left out for good (not `replay`: they fell in an
  // engine pause, when a run would have done nothing), under the run lock.
  void SettleSkipped(bool replay) noexcept;
  // Any thread: asks for a run of the wake body with `kinds` (non-zero). One atomic or; a system
  // call only when nothing was pending yet.
  void Wake(uint32_t kinds) noexcept;
  // Any thread: runs fn(arg) under the run lock, so it never overlaps a run of either body
  // (waits for a run in flight). Called from inside a run, it runs at once.
  void RunLocked(void (*fn)(void*), void* arg) noexcept;
  // Any thread: runs the wake body with `kinds` on the driver's thread at `atNs` (monotonic), or
  // soon after, whether the thread sleeps or runs its periods. Timed wakes asked for before the
  // first one came are served by it.
  void WakeAt(uint32_t kinds, int64_t atNs) noexcept;

  // Pacing of input that may be the program's own output coming back (a feedback loop), for the
  // runs themselves, under the run lock: such input is taken by at most one run a period. Whether
  // a run at `nowNs` may take it; that a run at `nowNs` took some; when the next one may.
  bool EchoTurnOpen(int64_t nowNs) const noexcept {
    return nowNs >= lastEchoRunNs_.load(std::memory_order_relaxed) + periodNs_;
  }
  void NoteEchoRun(int64_t nowNs) noexcept { lastEchoRunNs_.store(nowNs, std::memory_order_relaxed); }
  int64_t NextEchoTurn() const noexcept {
    return lastEchoRunNs_.load(std::memory_order_relaxed) + periodNs_;
  }

  // Test backend, with no thread of its own: the driver runs on the manual clock (below) only when
  // the caller advances it. Runs come at the period's deadlines (the first one period after the
  // start) and fall asleep and are resumed as on the thread; a Resume of a sleeping driver makes the
  // next run come at the next deadline after the caller's AdvanceManual, with the periods that came
  // due before handed to the catch-up body. A wake runs the wake body on the caller as a wake
  // between runs does; one that comes during a run runs right after it, and a timed wake (WakeAt)
  // is run by AdvanceManual at its time.
  bool StartManual(Body body, int64_t periodNs = 1'000'000);
  // Moves the manual clock to `untilNs`, running in time order what comes due up to it (each run
  // with the clock at its own time).
  void AdvanceManual(int64_t untilNs);

  bool Running() const noexcept { return running_.load(std::memory_order_acquire); }
  bool Realtime() const noexcept { return realtime_.load(std::memory_order_acquire); }
  uint64_t Runs() const noexcept { return runs_.load(std::memory_order_relaxed); }
  uint64_t Resyncs() const noexcept { return resyncs_.load(std::memory_order_relaxed); }
  uint64_t WakeRuns() const noexcept { return wakeRuns_.load(std::memory_order_relaxed); }
  // Of WakeRuns, those run on the waking thread.
  uint64_t CallerRuns() const noexcept { return callerRuns_.load(std::memory_order_relaxed); }
  // How many times the thread fell asleep.
  uint64_t Sleeps() const noexcept { return sleeps_.load(std::memory_order_relaxed); }
  // Timed wakes that have run.
  uint64_t TimedRuns() const noexcept { return timedRuns_.load(std::memory_order_relaxed); }

 private:
  void Loop(int64_t periodNs, int64_t firstDelayNs);

  // Waits until the deadline or a wake; with kNoDeadline, until a wake that brings Resume.
  void WaitUntil(int64_t deadlineNs);
  // Under the run lock, after a run the idle check found not needed: marks the thread asleep
  // unless a Resume came meanwhile (false: it stays awake).
  bool FallAsleep(int64_t nextDeadlineNs, int64_t periodNs);
  // Waits for Resume (or Stop), accounts the periods left out; returns the next run's deadline.
  int64_t SleepUntilResumed();
  // Runs the wake body on the calling thread when no run is in flight; false when one is.
  bool TryRunOnCaller(uint32_t kinds) noexcept;
  // A start's counters, flags and waiting wakes, all cleared.
  void ResetRunState() noexcept;
  // The manual backend's Wake, and its run of the body at the next deadline, as the thread's loop
  // makes it.
  void WakeManual(uint32_t kinds) noexcept;
  void RunManualPeriod();

  Body body_;
  WakeBody wakeBody_;
  LatenessProbe probe_;
  bool wakesRunOnCaller_ = false;
  IdleCheck idleCheck_;
  CatchUp catchUp_;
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
  std::atomic<uint64_t> sleeps_{0};
  std::atomic<bool> asleep_{false};
  std::atomic<bool> resume_{false};
  // While asleep: the first deadline not yet accounted for, and the period (run lock).
  int64_t skippedFrom_ = 0;
  int64_t periodNs_ = 1'000'000;
  std::atomic<int64_t> lastEchoRunNs_{0};
  // The timed wake asked for (0: none) and its kinds.
  std::atomic<int64_t> timedAtNs_{0};
  std::atomic<uint32_t> timedKinds_{0};
  std::atomic<uint64_t> timedRuns_{0};
  // The manual backend (caller's thread only): on, and its next deadline.
  bool manual_ = false;
  int64_t manualDeadline_ = 0;
};

// Kinds of input that wake the engine's tick (TickDriver::Wake).
inline constexpr uint32_t kInputKindMidi = 1u;
inline constexpr uint32_t kInputKindOSC = 2u;
// The driver the input writers wake (null: none). Set by whoever starts the engine's tick.
void SetInputWakeTarget(TickDriver* driver) noexcept;
// Any thread, after publishing an input entry: wakes the target driver for `kind`, then raises
// the display news (platform/display_news.h).
void WakeForInput(uint32_t kind) noexcept;
// Any thread, after a change that may give a sleeping tick work (an edit, the end of a pause, a
// state change): resumes the target driver (TickDriver::Resume) and raises the display news.
void ResumeTickForChange() noexcept;
// Whether the target driver runs its periods now (running and not asleep).
bool InputWakeTargetAwake() noexcept;

// Any thread but a run's own, on the target driver: while it sleeps, the periods left out so far
// are accounted (the catch-up body, under the run lock), so that what is read or changed next
// stands where every run would have left it: Save, the timer displays, an edit of a timer. Awake,
// nothing is left out and this is one atomic load.
void SettleSkippedTicks() noexcept;

// The engine pause, on the target driver: before the pause begins, the periods a sleeping tick
// left out are accounted with the configuration they ran on; before it ends, those of the pause
// are left out, as the paused runs would have done nothing.
void SettleTickBeforePause() noexcept;
void DropTickPeriodsOfPause() noexcept;

// Monotonic clock in nanoseconds.
int64_t MonotonicNs() noexcept;

// Test backend of the clock: while on, MonotonicNs returns the manual time, which moves only when
// the test (or TickDriver::AdvanceManual) sets it. Every user of the clock sees the same timeline
// (the tick's accounting of skipped periods, the recent-output window of input_echo).
void UseManualClock(bool on, int64_t startNs = 0) noexcept;
void SetManualClock(int64_t ns) noexcept;

}  // namespace zm
