// Bounded waits for the tests whose results come from another thread (the tick, a reader).
#pragma once

#include <chrono>
#include <thread>

namespace zm::test {

// Polls `pred` every 200 us until it holds (true) or `ms` milliseconds have passed (false).
template <class Pred>
bool WaitFor(Pred pred, int ms = 3000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace zm::test
