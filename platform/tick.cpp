#include "platform/tick.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/display_news.h"

namespace zm {

namespace {

constexpr int64_t kNsPerSec = 1'000'000'000;

timespec ToTimespec(int64_t ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / kNsPerSec);
  ts.tv_nsec = static_cast<long>(ns % kNsPerSec);
  return ts;
}

constexpr uint32_t kStopKind = 0x80000000u;
// In the futex word: a timed wake was asked for (the thread looks at its time again).
constexpr uint32_t kTimedKind = 0x20000000u;
constexpr uint32_t kControlKinds = kStopKind | kTimedKind;

// WaitUntil's deadline for a sleeping thread: it waits until a wake brings Resume.
constexpr int64_t kNoDeadline = INT64_MAX;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the futex word must be a plain 32-bit word");

uint32_t* FutexWord(std::atomic<uint32_t>* a) { return reinterpret_cast<uint32_t*>(a); }

bool TryRealtime() {
  sched_param sp{};
  sp.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
}

}  // namespace

namespace {
std::atomic<TickDriver*> gInputWakeTarget{nullptr};
}  // namespace

void SetInputWakeTarget(TickDriver* driver) noexcept {
  gInputWakeTarget.store(driver, std::memory_order_release);
}

void WakeForInput(uint32_t kind) noexcept {
  if (TickDriver* d = gInputWakeTarget.load(std::memory_order_acquire)) d->Wake(kind);
  // After the run it may have made: the input, and what it sent out, are for the windows too.
  RaiseDisplayNews();
}

void ResumeTickForChange() noexcept {
  if (TickDriver* d = gInputWakeTarget.load(std::memory_order_acquire)) d->Resume();
  RaiseDisplayNews();
}

bool InputWakeTargetAwake() noexcept {
  const TickDriver* d = gInputWakeTarget.load(std::memory_order_acquire);
  return d != nullptr && d->Running() && !d->Asleep();
}

void SettleSkippedTicks() noexcept {
  if (TickDriver* d = gInputWakeTarget.load(std::memory_order_acquire)) d->SettleSkipped(true);
}

void SettleTickBeforePause() noexcept { SettleSkippedTicks(); }

void DropTickPeriodsOfPause() noexcept {
  if (TickDriver* d = gInputWakeTarget.load(std::memory_order_acquire)) d->SettleSkipped(false);
}

namespace {
std::atomic<bool> gManualClock{false};
std::atomic<int64_t> gManualNow{0};
}  // namespace

void UseManualClock(bool on, int64_t startNs) noexcept {
  gManualNow.store(startNs, std::memory_order_seq_cst);
  gManualClock.store(on, std::memory_order_seq_cst);
}

void SetManualClock(int64_t ns) noexcept { gManualNow.store(ns, std::memory_order_seq_cst); }

int64_t MonotonicNs() noexcept {
  if (gManualClock.load(std::memory_order_relaxed)) return gManualNow.load(std::memory_order_seq_cst);
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

TickDriver::TickDriver() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // A reader holding the lock when the tick comes due runs at the tick's priority until it lets go.
  pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
  // A thread that asks again for the lock it holds (RunLocked from inside a run) is told so.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
  pthread_mutex_init(&runLock_, &attr);
  pthread_mutexattr_destroy(&attr);
}

TickDriver::~TickDriver() {
  Stop();
  pthread_mutex_destroy(&runLock_);
}

void TickDriver::ResetRunState() noexcept {
  lastEchoRunNs_.store(0);
  timedAtNs_.store(0);
  timedKinds_.store(0);
  timedRuns_.store(0);
  stop_.store(false);
  runs_.store(0);
  resyncs_.store(0);
  wakeRuns_.store(0);
  callerRuns_.store(0);
  sleeps_.store(0);
  asleep_.store(false);
  resume_.store(false);
  pending_.store(0);
}

bool TickDriver::Start(Body body, int64_t periodNs, int64_t firstDelayNs, LatenessProbe probe) {
  if (running_.load() || !body || periodNs <= 0) return false;
  body_ = std::move(body);
  probe_ = std::move(probe);
  periodNs_ = periodNs;
  ResetRunState();
  try {
    thread_ = std::thread([this, periodNs, firstDelayNs] { Loop(periodNs, firstDelayNs); });
  } catch (...) {
    return false;
  }
  running_.store(true, std::memory_order_release);
  return true;
}

bool TickDriver::TryRunOnCaller(uint32_t kinds) noexcept {
  if (pthread_mutex_trylock(&runLock_) != 0) return false;
  // Stop sets the flag before it takes the lock, so a run that gets the lock after Stop has let
  // it go sees the flag and runs nothing.
  if (stop_.load(std::memory_order_acquire) || !running_.load(std::memory_order_acquire)) {
    pthread_mutex_unlock(&runLock_);
    return false;
  }
  // Kinds another reader left for the tick thread are taken as well.
  const uint32_t waiting =
      pending_.fetch_and(kControlKinds, std::memory_order_acq_rel) & ~kControlKinds;
  wakeBody_(kinds | waiting);
  wakeRuns_.fetch_add(1, std::memory_order_relaxed);
  callerRuns_.fetch_add(1, std::memory_order_relaxed);
  pthread_mutex_unlock(&runLock_);
  return true;
}

void TickDriver::RunLocked(void (*fn)(void*), void* arg) noexcept {
  if (fn == nullptr) return;
  // The lock checks its owner: called from inside a run, it reports the deadlock instead.
  const int rc = pthread_mutex_lock(&runLock_);
  fn(arg);
  if (rc == 0) pthread_mutex_unlock(&runLock_);
}

void TickDriver::SettleSkipped(bool replay) noexcept {
  // Awake, nothing is left out; the thread only falls asleep under the run lock.
  if (!asleep_.load(std::memory_order_seq_cst)) return;
  const int rc = pthread_mutex_lock(&runLock_);
  const uint64_t skipped = TakeSkippedPeriods(MonotonicNs());
  if (replay && skipped != 0 && catchUp_) catchUp_(skipped);
  if (rc == 0) pthread_mutex_unlock(&runLock_);
}

void TickDriver::WakeAt(uint32_t kinds, int64_t atNs) noexcept {
  if (kinds == 0) return;
  if (atNs <= 0) atNs = 1;
  timedKinds_.fetch_or(kinds & ~kControlKinds, std::memory_order_relaxed);
  int64_t at = timedAtNs_.load(std::memory_order_relaxed);
  while ((at == 0 || atNs < at) &&
         !timedAtNs_.compare_exchange_weak(at, atNs, std::memory_order_release,
                                           std::memory_order_relaxed)) {
  }
  if (pending_.fetch_or(kTimedKind, std::memory_order_release) != 0) return;
  syscall(SYS_futex, FutexWord(&pending_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void TickDriver::Wake(uint32_t kinds) noexcept {
  if (kinds == 0) return;
  if (manual_ && (kinds & kStopKind) == 0) {
    WakeManual(kinds);
    return;
  }
  const bool onCaller = wakesRunOnCaller_ && wakeBody_ && (kinds & kStopKind) == 0;
  if (onCaller && TryRunOnCaller(kinds)) return;
  // Only the first kind since the last run needs the system call: the thread is then either
  // waiting (and wakes) or about to look at the word.
  if (pending_.fetch_or(kinds, std::memory_order_release) != 0) return;
  syscall(SYS_futex, FutexWord(&pending_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void TickDriver::Resume() noexcept {
  resume_.store(true, std::memory_order_seq_cst);
  // A thread that is awake sees the flag when it next decides; only a sleeping one is woken.
  // The thread sets asleep_ before it looks at the flag, so one of the two sees the other.
  if (asleep_.load(std::memory_order_seq_cst)) Wake(kStopKind);
}

uint64_t TickDriver::TakeSkippedPeriods(int64_t nowNs) noexcept {
  if (!asleep_.load(std::memory_order_relaxed) || nowNs < skippedFrom_ || periodNs_ <= 0) return 0;
  const int64_t k = (nowNs - skippedFrom_) / periodNs_ + 1;
  skippedFrom_ += k * periodNs_;
  return static_cast<uint64_t>(k);
}

void TickDriver::WakeManual(uint32_t kinds) noexcept {
  // At once on the caller (there is no thread to hand it to), unless a run is in flight (a wake
  // from inside a run) or input already waits: then AdvanceManual takes it right after, as the
  // thread does.
  if (wakeBody_ &&
      (pending_.load(std::memory_order_acquire) & ~kControlKinds) == 0 && TryRunOnCaller(kinds))
    return;
  pending_.fetch_or(kinds, std::memory_order_release);
}

bool TickDriver::StartManual(Body body, int64_t periodNs) {
  if (running_.load() || !body || periodNs <= 0) return false;
  body_ = std::move(body);
  probe_ = {};
  periodNs_ = periodNs;
  ResetRunState();
  manual_ = true;
  manualDeadline_ = MonotonicNs() + periodNs;
  running_.store(true, std::memory_order_release);
  return true;
}

void TickDriver::RunManualPeriod() {
  SetManualClock(manualDeadline_);
  pending_.fetch_and(kControlKinds, std::memory_order_acquire);
  resume_.exchange(false, std::memory_order_acq_rel);
  pthread_mutex_lock(&runLock_);
  body_();
  const bool idle = idleCheck_ && idleCheck_();
  const bool sleep = idle && FallAsleep(manualDeadline_ + periodNs_, periodNs_);
  pthread_mutex_unlock(&runLock_);
  runs_.fetch_add(1, std::memory_order_relaxed);
  if (sleep) sleeps_.fetch_add(1, std::memory_order_relaxed);
  manualDeadline_ += periodNs_;
}

void TickDriver::AdvanceManual(int64_t untilNs) {
  if (!manual_ || !running_.load(std::memory_order_acquire)) return;
  for (;;) {
    const int64_t now = MonotonicNs();
    if (asleep_.load(std::memory_order_seq_cst) && resume_.exchange(false)) {
      // Resumed: the periods due so far are accounted, the runs go on from the next deadline.
      pthread_mutex_lock(&runLock_);
      const uint64_t skipped = TakeSkippedPeriods(now);
      if (skipped != 0 && catchUp_) catchUp_(skipped);
      manualDeadline_ = skippedFrom_;
      asleep_.store(false, std::memory_order_seq_cst);
      pthread_mutex_unlock(&runLock_);
      continue;
    }
    // Input that came during a run is taken right after it.
    const uint32_t waiting =
        pending_.fetch_and(kControlKinds, std::memory_order_acq_rel) & ~kControlKinds;
    if (waiting != 0) {
      pthread_mutex_lock(&runLock_);
      if (wakeBody_) wakeBody_(waiting);
      pthread_mutex_unlock(&runLock_);
      wakeRuns_.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    int64_t timedAt = timedAtNs_.load(std::memory_order_acquire);
    const int64_t wakeAt = timedAt != 0 ? timedAt : INT64_MAX;
    const int64_t tickAt = asleep_.load(std::memory_order_seq_cst) ? INT64_MAX : manualDeadline_;
    const int64_t next = wakeAt <= tickAt ? wakeAt : tickAt;
    if (next > untilNs) break;
    if (wakeAt <= tickAt) {
      // A timed wake, at its time.
      SetManualClock(wakeAt > now ? wakeAt : now);
      timedAtNs_.store(0, std::memory_order_release);
      const uint32_t kinds = timedKinds_.exchange(0, std::memory_order_acq_rel);
      pending_.fetch_and(~kTimedKind, std::memory_order_acq_rel);
      timedRuns_.fetch_add(1, std::memory_order_relaxed);
      if (kinds != 0 && wakeBody_) {
        pthread_mutex_lock(&runLock_);
        wakeBody_(kinds);
        pthread_mutex_unlock(&runLock_);
        wakeRuns_.fetch_add(1, std::memory_order_relaxed);
      }
      continue;
    }
    RunManualPeriod();
  }
  if (MonotonicNs() < untilNs) SetManualClock(untilNs);
}

void TickDriver::Stop() {
  if (manual_) {
    // No thread: nothing to wait for but a run in flight on another thread.
    stop_.store(true, std::memory_order_release);
    pthread_mutex_lock(&runLock_);
    pthread_mutex_unlock(&runLock_);
    manual_ = false;
    pending_.store(0);
    timedAtNs_.store(0);
    timedKinds_.store(0);
    running_.store(false, std::memory_order_release);
    return;
  }
  stop_.store(true, std::memory_order_release);
  Wake(kStopKind);
  if (thread_.joinable()) thread_.join();
  // A run on a reader's thread that began before the stop ends before Stop returns.
  pthread_mutex_lock(&runLock_);
  pthread_mutex_unlock(&runLock_);
  running_.store(false, std::memory_order_release);
}

void TickDriver::WaitUntil(int64_t deadlineNs) {
  const bool untilResumed = deadlineNs == kNoDeadline;
  for (;;) {
    if (stop_.load(std::memory_order_acquire)) return;
    uint32_t kinds = pending_.exchange(0, std::memory_order_acquire) & ~kControlKinds;
    // A timed wake whose time has come runs with the kinds that came meanwhile.
    int64_t timedAt = timedAtNs_.load(std::memory_order_acquire);
    if (timedAt != 0 && MonotonicNs() >= timedAt &&
        timedAtNs_.compare_exchange_strong(timedAt, 0, std::memory_order_acq_rel)) {
      kinds |= timedKinds_.exchange(0, std::memory_order_acq_rel);
      timedRuns_.fetch_add(1, std::memory_order_relaxed);
      timedAt = 0;
    }
    if (kinds != 0 && wakeBody_) {
      pthread_mutex_lock(&runLock_);
      wakeBody_(kinds);
      pthread_mutex_unlock(&runLock_);
      wakeRuns_.fetch_add(1, std::memory_order_relaxed);
    }
    if (untilResumed) {
      if (resume_.exchange(false, std::memory_order_seq_cst)) return;
    } else if (MonotonicNs() >= deadlineNs) {
      return;
    }
    if (kinds != 0) continue;  // more may have come while the wake body ran
    // Sleeps while the word is still 0, until a wake, the deadline or the timed wake (absolute,
    // monotonic); a sleeping thread has no deadline of its own.
    timedAt = timedAtNs_.load(std::memory_order_acquire);
    int64_t until = untilResumed ? kNoDeadline : deadlineNs;
    if (timedAt != 0 && timedAt < until) until = timedAt;
    const timespec ts = ToTimespec(until == kNoDeadline ? 0 : until);
    syscall(SYS_futex, FutexWord(&pending_), FUTEX_WAIT_BITSET_PRIVATE, 0u,
            until == kNoDeadline ? nullptr : &ts, nullptr, FUTEX_BITSET_MATCH_ANY);
  }
}

void TickDriver::Loop(int64_t periodNs, int64_t firstDelayNs) {
  realtime_.store(TryRealtime(), std::memory_order_release);
  // Without real-time scheduling the kernel may defer a timer wake-up by the thread's timer slack
  // (50 us by default) to batch it with others: the tick wants its deadline, not a batch.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  int64_t deadline = MonotonicNs() + (firstDelayNs > 0 ? firstDelayNs : 0);
  while (!stop_.load(std::memory_order_acquire)) {
    WaitUntil(deadline);
    if (stop_.load(std::memory_order_acquire)) break;

    // The run takes everything that came: what the wake kinds asked for is part of it (a timed
    // wake stays for its time).
    pending_.fetch_and(kControlKinds, std::memory_order_acquire);
    const int64_t now = MonotonicNs();
    // Resume asked for before this run is served by it.
    resume_.exchange(false, std::memory_order_acq_rel);
    pthread_mutex_lock(&runLock_);
    body_();
    const bool idle = idleCheck_ && idleCheck_();
    const bool sleep = idle && FallAsleep(deadline + periodNs, periodNs);
    pthread_mutex_unlock(&runLock_);
    runs_.fetch_add(1, std::memory_order_relaxed);
    if (probe_) probe_(now - deadline);

    if (sleep) {
      deadline = SleepUntilResumed();
      continue;
    }
    deadline += periodNs;
    const int64_t after = MonotonicNs();
    if (after - deadline > periodNs) {
      // Too far behind: start again from now rather than catching up in a burst.
      deadline = after + periodNs;
      resyncs_.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

bool TickDriver::FallAsleep(int64_t nextDeadlineNs, int64_t periodNs) {
  (void)periodNs;  // the same period Start stored
  skippedFrom_ = nextDeadlineNs;
  asleep_.store(true, std::memory_order_seq_cst);
  // A Resume that saw the thread awake is seen here: one more run, then decide again.
  if (resume_.exchange(false, std::memory_order_seq_cst)) {
    asleep_.store(false, std::memory_order_seq_cst);
    return false;
  }
  return true;
}

int64_t TickDriver::SleepUntilResumed() {
  sleeps_.fetch_add(1, std::memory_order_relaxed);
  WaitUntil(kNoDeadline);
  const int64_t now = MonotonicNs();
  if (stop_.load(std::memory_order_acquire)) return now;
  pthread_mutex_lock(&runLock_);
  const uint64_t skipped = TakeSkippedPeriods(now);
  if (skipped != 0 && catchUp_) catchUp_(skipped);
  asleep_.store(false, std::memory_order_seq_cst);
  pthread_mutex_unlock(&runLock_);
  // The run that the resume asked for comes at once; the next ones one period apart from it.
  return now;
}

}  // namespace zm
