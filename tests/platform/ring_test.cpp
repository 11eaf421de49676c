#include "platform/ring.h"

#include <gtest/gtest.h>

#include <memory>

namespace zm {
namespace {

struct Entry {
  int value;
};

TEST(InputRing, WrapsAfterSlot1022AndRefusesWhenFull) {
  auto ring = std::make_unique<InputRing<Entry>>();
  EXPECT_EQ(ring->Next(1021), 1022);
  EXPECT_EQ(ring->Next(1022), 0);
  int pushed = 0;
  while (ring->TryPush({pushed})) ++pushed;
  EXPECT_EQ(pushed, 1022);  // one slot stays free to tell full from empty
  Entry e{};
  ASSERT_TRUE(ring->TryPop(e));
  EXPECT_EQ(e.value, 0);
  EXPECT_TRUE(ring->TryPush({5000}));
  EXPECT_EQ(ring->WritePosition(), 0);  // wrapped after slot 1022
  int last = -1;
  int popped = 0;
  while (ring->TryPop(e)) {
    last = e.value;
    ++popped;
  }
  EXPECT_EQ(popped, 1022);
  EXPECT_EQ(last, 5000);
  EXPECT_TRUE(ring->Empty());
}

TEST(InputRing, EntriesAreVisibleOnlyAfterPublish) {
  auto ring = std::make_unique<InputRing<Entry>>();
  int w = ring->WritePosition();
  ring->entries[w] = {1};
  w = ring->Next(w);
  ring->entries[w] = {2};
  w = ring->Next(w);
  EXPECT_TRUE(ring->Empty());
  ring->Publish(w);
  Entry e{};
  ASSERT_TRUE(ring->TryPop(e));
  EXPECT_EQ(e.value, 1);
  ASSERT_TRUE(ring->TryPop(e));
  EXPECT_EQ(e.value, 2);
  EXPECT_FALSE(ring->TryPop(e));
}

}  // namespace
}  // namespace zm
