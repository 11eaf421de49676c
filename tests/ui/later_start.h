// A later start of the program, played from another thread of the test: it hands its packages
// over to the running program while the test's thread runs the event loop.
#pragma once

#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ui/single_instance.h"

namespace zm::test {

// Hands `paths` over as a later start does and returns what that start was told; waits for it
// while running the event loop (the later start gives up after 10 s without an answer; the event
// loop runs for at most 60 s).
inline HandOver HandOverFromALaterStart(const std::vector<std::string>& paths) {
  std::atomic<bool> done{false};
  HandOver result = HandOver::kNoAnswer;
  std::thread later([&] {
    result = HandToRunningInstance(paths, 10000);
    done = true;
  });
  QElapsedTimer waited;
  waited.start();
  while (!done.load() && waited.elapsed() < 60000) QTest::qWait(5);
  later.join();
  return result;
}

}  // namespace zm::test
