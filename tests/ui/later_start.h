// A later start of the program, played from another thread of the test: it hands its packages
// over to the running program while the test's thread runs the event loop.
#pragma once

#include <QTest>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ui/single_instance.h"

namespace zm::test {

// Hands `paths` over as a later start does and returns what that start was told; waits for it
// while running the event loop (at most about 20 s).
inline HandOver HandOverFromALaterStart(const std::vector<std::string>& paths) {
  std::atomic<bool> done{false};
  HandOver result = HandOver::kNoAnswer;
  std::thread later([&] {
    result = HandToRunningInstance(paths, 10000);
    done = true;
  });
  for (int waited = 0; waited < 4000 && !done.load(); ++waited) QTest::qWait(5);
  later.join();
  return result;
}

}  // namespace zm::test
