#include "platform/tick.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace zm {

namespace {

constexpr int64_t kNsPerSec = 1'000'000'000;

timespec ToTimespec(int64_t ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / kNsPerSec);
  ts.tv_nsec = static_cast<long>(ns % kNsPerSec);
  return ts;
}

bool TryRealtime() {
  sched_param sp{};
  sp.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
}

}  // namespace

int64_t MonotonicNs() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

TickDriver::~TickDriver() { Stop(); }

bool TickDriver::Start(Body body, int64_t periodNs, int64_t firstDelayNs, LatenessProbe probe) {
  if (running_.load() || !body || periodNs <= 0) return false;
  body_ = std::move(body);
  probe_ = std::move(probe);
  stop_.store(false);
  runs_.store(0);
  resyncs_.store(0);
  try {
    thread_ = std::thread([this, periodNs, firstDelayNs] { Loop(periodNs, firstDelayNs); });
  } catch (...) {
    return false;
  }
  running_.store(true, std::memory_order_release);
  return true;
}

void TickDriver::Stop() {
  stop_.store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
  running_.store(false, std::memory_order_release);
}

void TickDriver::Loop(int64_t periodNs, int64_t firstDelayNs) {
  realtime_.store(TryRealtime(), std::memory_order_release);
  // Without real-time scheduling the kernel may defer a timer wake-up by the thread's timer slack
  // (50 us by default) to batch it with others: the tick wants its deadline, not a batch.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  int64_t deadline = MonotonicNs() + (firstDelayNs > 0 ? firstDelayNs : 0);
  while (!stop_.load(std::memory_order_acquire)) {
    const timespec ts = ToTimespec(deadline);
    int rc;
    do {
      rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    } while (rc == EINTR && !stop_.load(std::memory_order_acquire));
    if (stop_.load(std::memory_order_acquire)) break;

    const int64_t now = MonotonicNs();
    body_();
    runs_.fetch_add(1, std::memory_order_relaxed);
    if (probe_) probe_(now - deadline);

    deadline += periodNs;
    const int64_t after = MonotonicNs();
    if (after - deadline > periodNs) {
      // Too far behind: start again from now rather than catching up in a burst.
      deadline = after + periodNs;
      resyncs_.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

}  // namespace zm
