#include "platform/tick.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

}  // namespace
}  // namespace zm
