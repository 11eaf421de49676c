#include "platform/pause.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zm {
namespace {

TEST(EnginePause, RestoresTheSavedValue) {
  ResetPauseState();
  {
    EnginePause outer;
    EXPECT_TRUE(gDontRun.load());
    {
      EnginePause inner;
      EXPECT_TRUE(inner.WasPaused());
    }
    EXPECT_TRUE(gDontRun.load());  // the inner pause gives back "paused"
  }
  EXPECT_FALSE(gDontRun.load());
}

TEST(EnginePause, WalkGuardSkipsWhilePaused) {
  ResetPauseState();
  {
    EnginePause p;
    WalkGuard g;
    EXPECT_FALSE(g);
    EXPECT_EQ(gWalksInFlight.load(), 0);
  }
  WalkGuard g;
  EXPECT_TRUE(g);
}

// A walker keeps a shared vector's size consistent; the pauser resizes it under the pause.
// If the pause ever let a walk run concurrently, the walker would read past the end (ASan/TSan)
// or see the sentinel broken.
TEST(EnginePause, NoWalkRunsDuringAStructuralEdit) {
  ResetPauseState();
  std::vector<int> data(16, 7);
  std::atomic<bool> stop{false};
  std::atomic<long> walks{0};
  std::atomic<bool> violated{false};
  std::atomic<bool> editing{false};
  std::thread walker([&] {
    while (!stop.load()) {
      WalkGuard g;
      if (!g) continue;
      if (editing.load()) violated.store(true);
      long sum = 0;
      for (int v : data) sum += v;
      if (sum != static_cast<long>(data.size()) * 7) violated.store(true);
      walks.fetch_add(1);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    EnginePause p;
    editing.store(true);
    data.assign(16 + (i % 5), 7);
    editing.store(false);
  }
  stop.store(true);
  walker.join();
  EXPECT_FALSE(violated.load());
  EXPECT_FALSE(gDontRun.load());
}

}  // namespace
}  // namespace zm
