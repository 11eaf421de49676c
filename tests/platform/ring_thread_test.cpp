#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/ring.h"

namespace zm {
namespace {

struct Entry {
  int a;
  int b;
};

// One writer, one reader: every entry arrives once, in order, and whole.
TEST(InputRingThreads, WriterAndReaderAgree) {
  auto ring = std::make_unique<InputRing<Entry>>();
  constexpr int kCount = 200000;
  std::thread writer([&] {
    for (int i = 0; i < kCount;) {
      if (ring->TryPush({i, -i})) ++i;
      else std::this_thread::yield();
    }
  });
  int expected = 0;
  Entry e{};
  while (expected < kCount) {
    if (ring->TryPop(e)) {
      ASSERT_EQ(e.a, expected);
      ASSERT_EQ(e.b, -expected);
      ++expected;
    } else {
      std::this_thread::yield();
    }
  }
  writer.join();
}

}  // namespace
}  // namespace zm
