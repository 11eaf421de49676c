#include "platform/tick.h"

#include "platform/pause.h"
#include "platform/work_saving.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace zm {
namespace {

// Bounded waits only: these tests check behaviour, never speed.
template <class Pred>
bool WaitFor(Pred pred, int ms = 5000) {
  for (int i = 0; i < ms; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

TEST(TickDriver, RunsTheBodyRepeatedlyAndStops) {
  TickDriver t;
  std::atomic<int> runs{0};
  ASSERT_TRUE(t.Start([&] { runs.fetch_add(1); }));
  EXPECT_FALSE(t.Start([] {}));  // already running
  EXPECT_TRUE(WaitFor([&] { return runs.load() >= 20; }));
  t.Stop();
  const int after = runs.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(runs.load(), after);
  EXPECT_FALSE(t.Running());
  t.Stop();  // idempotent
}

TEST(TickDriver, FirstRunWaitsForTheFirstDelay) {
  TickDriver t;
  std::atomic<int64_t> first{0};
  const int64_t start = MonotonicNs();
  ASSERT_TRUE(t.Start([&] {
    int64_t zero = 0;
    first.compare_exchange_strong(zero, MonotonicNs());
  }));
  EXPECT_TRUE(WaitFor([&] { return first.load() != 0; }));
  t.Stop();
  EXPECT_GE(first.load() - start, 20'000'000);
}

TEST(TickDriver, LateBodyResyncsInsteadOfBursting) {
  TickDriver t;
  std::atomic<int> runs{0};
  // Every 10th run takes 5 periods: the driver must start again from now, not run 5 catch-ups.
  ASSERT_TRUE(t.Start(
      [&] {
        if (runs.fetch_add(1) % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      },
      1'000'000, 0));
  EXPECT_TRUE(WaitFor([&] { return t.Resyncs() >= 3; }));
  t.Stop();
}

TEST(TickDriver, RestartsAfterStop) {
  TickDriver t;
  std::atomic<int> runs{0};
  ASSERT_TRUE(t.Start([&] { runs++; }, 1'000'000, 0));
  EXPECT_TRUE(WaitFor([&] { return runs.load() > 0; }));
  t.Stop();
  runs = 0;
  ASSERT_TRUE(t.Start([&] { runs++; }, 1'000'000, 0));
  EXPECT_TRUE(WaitFor([&] { return runs.load() > 0; }));
  t.Stop();
}

// A wake runs the wake body on the driver's thread between two runs, with the kinds or-ed
// together, and does not run the body; Stop does not wait for the next deadline.
TEST(TickDriver, AWakeRunsTheWakeBodyBetweenRuns) {
  TickDriver t;
  std::atomic<int> runs{0};
  std::atomic<uint32_t> kinds{0};
  std::atomic<int> wakes{0};
  std::atomic<bool> sameThread{true};
  std::thread::id bodyThread;
  t.SetWakeBody([&](uint32_t k) {
    if (bodyThread != std::thread::id{} && bodyThread != std::this_thread::get_id())
      sameThread = false;
    bodyThread = std::this_thread::get_id();
    kinds.fetch_or(k);
    wakes.fetch_add(1);
  });
  // Deadlines an hour apart: only wakes can run anything while the test lasts.
  ASSERT_TRUE(t.Start([&] { runs.fetch_add(1); }, 3'600'000'000'000, 3'600'000'000'000));
  t.Wake(1);
  EXPECT_TRUE(WaitFor([&] { return wakes.load() >= 1; }));
  t.Wake(2);
  t.Wake(4);
  EXPECT_TRUE(WaitFor([&] { return kinds.load() == 7u; }));
  EXPECT_EQ(runs.load(), 0);
  EXPECT_EQ(t.WakeRuns(), uint64_t(wakes.load()));
  t.Stop();  // returns at once: the wait ends on the stop
  EXPECT_FALSE(t.Running());
  EXPECT_TRUE(sameThread.load());

  // Input writers reach the driver through the wake target.
  kinds = 0;
  ASSERT_TRUE(t.Start([&] { runs.fetch_add(1); }, 3'600'000'000'000, 3'600'000'000'000));
  SetInputWakeTarget(&t);
  WakeForInput(kInputKindOSC);
  EXPECT_TRUE(WaitFor([&] { return kinds.load() == kInputKindOSC; }));
  SetInputWakeTarget(nullptr);
  WakeForInput(kInputKindMidi);  // no target: nothing
  t.Stop();
  EXPECT_EQ(kinds.load(), kInputKindOSC);
}

// With wakes run on the caller, a wake between runs runs the wake body on the waking thread and
// leaves the driver's thread asleep; runs of either body never overlap, however many threads wake
// at once; after Stop nothing runs on a caller.
TEST(TickDriver, WakesRunOnTheCallerWithoutOverlappingTheTick) {
  TickDriver t;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> wakes{0};
  std::atomic<int> ticks{0};
  auto enter = [&] {
    if (inside.fetch_add(1) != 0) overlapped = true;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    inside.fetch_sub(1);
  };
  const std::thread::id testThread = std::this_thread::get_id();
  std::atomic<int> runsOnTestThread{0};
  t.SetWakeBody([&](uint32_t) {
    enter();
    if (std::this_thread::get_id() == testThread) runsOnTestThread.fetch_add(1);
    wakes.fetch_add(1);
  });
  t.SetWakesRunOnCaller(true);
  ASSERT_TRUE(t.Start(
      [&] {
        enter();
        ticks.fetch_add(1);
      },
      1'000'000, 0));
  EXPECT_TRUE(WaitFor([&] { return ticks.load() > 2; }));

  // One waker, between runs: the body runs before Wake returns, on the waker. A wake that finds
  // the tick running leaves its kinds to the tick thread instead: try again a little later.
  bool ranHere = false;
  for (int attempt = 0; attempt < 2000 && !ranHere; ++attempt) {
    const int before = runsOnTestThread.load();
    t.Wake(kInputKindOSC);
    ranHere = runsOnTestThread.load() == before + 1;
    if (!ranHere) std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  EXPECT_TRUE(ranHere);

  // Four wakers against the 1 ms tick.
  std::vector<std::thread> wakers;
  for (int w = 0; w < 4; ++w)
    wakers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        t.Wake(kInputKindMidi);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
  for (std::thread& w : wakers) w.join();
  EXPECT_GT(t.CallerRuns(), 0u);

  t.Stop();
  EXPECT_FALSE(overlapped.load());
  EXPECT_EQ(t.WakeRuns(), uint64_t(wakes.load()));
  const int after = wakes.load();
  t.Wake(kInputKindMidi);  // stopped: runs nothing
  EXPECT_EQ(wakes.load(), after);
}

// With an idle check the thread sleeps after a run that found nothing to do: no runs until a
// Resume, which runs at once and hands the periods left out to the catch-up body first; a
// sleeping thread still runs the wake body on a Wake, and Stop ends it.
TEST(TickDriver, SleepsWhileIdleUntilResumed) {
  TickDriver t;
  std::atomic<int> runs{0};
  std::atomic<bool> idle{true};
  std::atomic<uint64_t> caughtUp{0};
  std::atomic<int> wakes{0};
  std::atomic<bool> caughtUpBeforeRun{true};
  t.SetIdleCheck([&] { return idle.load(); });
  t.SetCatchUp([&](uint64_t n) {
    caughtUp.fetch_add(n);
    caughtUpBeforeRun = runs.load() == 1;  // the run after the first sleep has not come yet
  });
  t.SetWakeBody([&](uint32_t) { wakes.fetch_add(1); });
  ASSERT_TRUE(t.Start([&] { runs.fetch_add(1); }, 1'000'000, 0));
  ASSERT_TRUE(WaitFor([&] { return t.Sleeps() == 1; }));
  EXPECT_EQ(runs.load(), 1);

  // Asleep: a wake runs the wake body and no run; time passes without runs.
  t.Wake(kInputKindMidi);
  EXPECT_TRUE(WaitFor([&] { return wakes.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(runs.load(), 1);
  EXPECT_TRUE(t.Asleep());

  // Resume: one run at once (still idle: asleep again), after the periods left out.
  t.Resume();
  EXPECT_TRUE(WaitFor([&] { return t.Sleeps() == 2; }));
  EXPECT_EQ(runs.load(), 2);
  EXPECT_GE(caughtUp.load(), 25u);
  EXPECT_LE(caughtUp.load(), 5000u);  // bounded waits only: a slow machine may leave more out
  EXPECT_TRUE(caughtUpBeforeRun.load());

  // Needed again: runs go on every period until idle.
  idle = false;
  t.Resume();
  EXPECT_TRUE(WaitFor([&] { return runs.load() >= 30; }));
  EXPECT_FALSE(t.Asleep());
  idle = true;
  EXPECT_TRUE(WaitFor([&] { return t.Asleep(); }));
  t.Stop();
  EXPECT_FALSE(t.Running());
}

// An engine pause while asleep: the periods before it are accounted as it begins (with the
// configuration they ran on), those during it are left out, as paused runs do nothing.
TEST(TickDriver, APauseAccountsThePeriodsBeforeItAndLeavesOutItsOwn) {
  TickDriver t;
  std::atomic<uint64_t> caughtUp{0};
  t.SetIdleCheck([] { return true; });
  t.SetCatchUp([&](uint64_t n) { caughtUp.fetch_add(n); });
  // Bounds from the clock, so that a loaded machine only widens them.
  const int64_t started = MonotonicNs();
  ASSERT_TRUE(t.Start([] {}, 1'000'000, 0));
  SetInputWakeTarget(&t);
  ASSERT_TRUE(WaitFor([&] { return t.Asleep(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint64_t before = 0;
  int64_t leaving = 0;
  {
    EnginePause pause;
    const int64_t paused = MonotonicNs();
    before = caughtUp.load();
    // At least the periods slept through before the pause, at most those since the start.
    EXPECT_GE(before, 19u);
    EXPECT_LE(before, static_cast<uint64_t>((paused - started) / 1'000'000 + 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    leaving = MonotonicNs();
  }
  // The pause's end resumes the thread, which accounts only what came after the pause: none of
  // its 200 periods.
  ASSERT_TRUE(WaitFor([&] { return t.Sleeps() >= 2; }));
  const int64_t resumed = MonotonicNs();
  const uint64_t after = caughtUp.load() - before;
  EXPECT_LE(after, static_cast<uint64_t>((resumed - leaving) / 1'000'000 + 2))
      << "the periods of the pause were accounted";
  ClearEnginePause();
  SetInputWakeTarget(nullptr);
  t.Stop();
}

// Resumes racing the decision to sleep are never lost: after each Resume the thread makes a run.
TEST(TickDriver, AResumeIsNeverLostToTheDecisionToSleep) {
  TickDriver t;
  std::atomic<int> runs{0};
  t.SetIdleCheck([] { return true; });
  ASSERT_TRUE(t.Start([&] { runs.fetch_add(1); }, 1'000'000, 0));
  ASSERT_TRUE(WaitFor([&] { return t.Asleep(); }));
  for (int i = 0; i < 300; ++i) {
    const int before = runs.load();
    t.Resume();
    ASSERT_TRUE(WaitFor([&] { return runs.load() > before; })) << i;
    if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  t.Stop();
}

// Periods left out are counted once, by whoever takes them under the run lock first.
TEST(TickDriver, SkippedPeriodsAreTakenOnce) {
  TickDriver t;
  std::atomic<uint64_t> taken{0};
  std::atomic<uint64_t> caughtUp{0};
  t.SetIdleCheck([] { return true; });
  t.SetCatchUp([&](uint64_t n) { caughtUp.fetch_add(n); });
  t.SetWakeBody([&](uint32_t) {
    if (t.Asleep()) taken.fetch_add(t.TakeSkippedPeriods(MonotonicNs()));
  });
  t.SetWakesRunOnCaller(true);
  // The thread may fall asleep well before this thread sees it, so the upper bound counts from
  // before the start.
  const int64_t slept = MonotonicNs();
  ASSERT_TRUE(t.Start([] {}, 1'000'000, 0));
  ASSERT_TRUE(WaitFor([&] { return t.Asleep(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  t.Wake(kInputKindMidi);  // on this thread: takes the periods so far
  EXPECT_GE(taken.load(), 15u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  t.Resume();
  ASSERT_TRUE(WaitFor([&] { return t.Sleeps() == 2; }));
  const uint64_t elapsed = static_cast<uint64_t>((MonotonicNs() - slept) / 1'000'000);
  EXPECT_GE(caughtUp.load(), 15u);
  EXPECT_LE(taken.load() + caughtUp.load(), elapsed + 2);
  t.Stop();
}

// A timed wake runs the wake body on the driver's thread once its time has come, whether the
// thread sleeps or runs its periods, with the kinds asked for; of two, the earlier time counts.
TEST(TickDriver, TimedWakesRunOnTheThreadAtTheirTime) {
  for (bool sleeps : {true, false}) {
    TickDriver t;
    std::atomic<int64_t> ranAt{0};
    std::atomic<uint32_t> kinds{0};
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> onCaller{false};
    t.SetWakeBody([&](uint32_t k) {
      kinds.fetch_or(k);
      if (std::this_thread::get_id() == caller) onCaller = true;
      int64_t none = 0;
      ranAt.compare_exchange_strong(none, MonotonicNs());
    });
    t.SetWakesRunOnCaller(true);
    if (sleeps) t.SetIdleCheck([] { return true; });
    ASSERT_TRUE(t.Start([] {}, 1'000'000, 0));
    if (sleeps) {
      ASSERT_TRUE(WaitFor([&] { return t.Asleep(); }));
    }
    const int64_t at = MonotonicNs() + 5'000'000;
    t.WakeAt(kInputKindOSC, at + 20'000'000);
    t.WakeAt(kInputKindMidi, at);
    ASSERT_TRUE(WaitFor([&] { return ranAt.load() != 0; })) << sleeps;
    EXPECT_GE(ranAt.load(), at) << sleeps;
    EXPECT_EQ(kinds.load(), kInputKindOSC | kInputKindMidi) << sleeps;
    EXPECT_FALSE(onCaller.load());
    EXPECT_EQ(t.TimedRuns(), 1u);
    if (sleeps) {
      EXPECT_TRUE(t.Asleep());
    }
    t.Stop();
  }
}

// RunLocked never overlaps a run, and called from inside a run it runs at once.
TEST(TickDriver, RunLockedNeverOverlapsARun) {
  TickDriver t;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> nested{0};
  auto enter = [&] {
    if (inside.fetch_add(1) != 0) overlapped = true;
    std::this_thread::sleep_for(std::chrono::microseconds(30));
    inside.fetch_sub(1);
  };
  t.SetWakeBody([&](uint32_t) {
    enter();
    t.RunLocked([](void* n) { static_cast<std::atomic<int>*>(n)->fetch_add(1); }, &nested);
  });
  t.SetWakesRunOnCaller(true);
  ASSERT_TRUE(t.Start([&] { enter(); }, 1'000'000, 0));
  std::thread reader([&] {
    for (int i = 0; i < 300; ++i) {
      t.Wake(kInputKindMidi);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  struct Ctx {
    std::function<void()> f;
  } ctx{enter};
  for (int i = 0; i < 300; ++i) t.RunLocked([](void* c) { static_cast<Ctx*>(c)->f(); }, &ctx);
  reader.join();
  t.Stop();
  EXPECT_FALSE(overlapped.load());
  EXPECT_EQ(uint64_t(nested.load()), t.WakeRuns());
}

// The manual backend: runs at the period's deadlines on the manual clock, sleeps while idle,
// accounts the periods left out when resumed, runs wakes on the caller, a wake that comes during a
// run right after it, and a timed wake at its time.
TEST(TickDriver, ManualBackendRunsOnTheManualClock) {
  constexpr int64_t kStart = 5'000'000'000;
  constexpr int64_t kPeriod = 1'000'000;
  UseManualClock(true, kStart);
  TickDriver t;
  std::vector<int64_t> runs;
  std::vector<std::pair<int64_t, uint32_t>> wakes;
  bool idle = false;
  bool wakeInRun = false;
  uint64_t caughtUp = 0;
  t.SetWakeBody([&](uint32_t kinds) { wakes.emplace_back(MonotonicNs() - kStart, kinds); });
  t.SetIdleCheck([&] { return idle; });
  t.SetCatchUp([&](uint64_t n) { caughtUp += n; });
  ASSERT_TRUE(t.StartManual(
      [&] {
        runs.push_back(MonotonicNs() - kStart);
        if (wakeInRun) t.Wake(kInputKindMidi);
        wakeInRun = false;
      },
      kPeriod));
  t.AdvanceManual(kStart + 3 * kPeriod + kPeriod / 2);
  EXPECT_EQ(runs, (std::vector<int64_t>{kPeriod, 2 * kPeriod, 3 * kPeriod}));
  EXPECT_EQ(MonotonicNs(), kStart + 3 * kPeriod + kPeriod / 2);
  // A wake runs at once on the caller, at the caller's time.
  t.Wake(kInputKindMidi);
  ASSERT_EQ(wakes.size(), 1u);
  EXPECT_EQ(wakes[0], std::make_pair(3 * kPeriod + kPeriod / 2, kInputKindMidi));
  // Idle: one more run, then asleep until resumed.
  idle = true;
  runs.clear();
  t.AdvanceManual(kStart + 10 * kPeriod + kPeriod / 2);
  EXPECT_EQ(runs, std::vector<int64_t>{4 * kPeriod});
  EXPECT_TRUE(t.Asleep());
  idle = false;
  t.Resume();
  t.AdvanceManual(kStart + 10 * kPeriod + kPeriod / 2);
  EXPECT_EQ(caughtUp, 6u);  // the deadlines 5 to 10
  EXPECT_FALSE(t.Asleep());
  t.AdvanceManual(kStart + 11 * kPeriod);
  EXPECT_EQ(runs, (std::vector<int64_t>{4 * kPeriod, 11 * kPeriod}));
  // A timed wake runs at its time, not before.
  wakes.clear();
  t.AdvanceManual(kStart + 20 * kPeriod + kPeriod / 2);
  t.WakeAt(kInputKindOSC, kStart + 20 * kPeriod + 3 * kPeriod / 4);
  EXPECT_TRUE(wakes.empty());
  t.AdvanceManual(kStart + 20 * kPeriod + 7 * kPeriod / 8);
  ASSERT_EQ(wakes.size(), 1u);
  EXPECT_EQ(wakes[0], std::make_pair(20 * kPeriod + 3 * kPeriod / 4, kInputKindOSC));
  EXPECT_EQ(t.TimedRuns(), 1u);
  // A wake from inside a run runs right after that run, at its time.
  wakes.clear();
  wakeInRun = true;
  t.AdvanceManual(kStart + 21 * kPeriod + kPeriod / 2);
  ASSERT_EQ(wakes.size(), 1u);
  EXPECT_EQ(wakes[0], std::make_pair(21 * kPeriod, kInputKindMidi));
  t.Stop();
  EXPECT_FALSE(t.Running());
  UseManualClock(false);
}

}  // namespace
}  // namespace zm
