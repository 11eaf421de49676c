#include "platform/ring.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

// The slots an offer hands out, oldest first.
std::vector<int> Offered(const InputOffer& o) {
  std::vector<int> slots(kInputRingSlots);
  slots.resize(static_cast<size_t>(o.NewestMatches([](int) { return true; }, slots.data(), kInputRingSlots)));
  return slots;
}

// Offers over entries some of which may be echoes: held back ones stay in the ring while the
// newer ones are taken around them, come in a later offer, and the read index moves only over
// what was taken. One at a time, entries come in the order they were written.
TEST(InputRing, OffersHoldEchoesBackAndTakeTheRestAroundThem) {
  auto ring = std::make_unique<InputRing<Entry>>();
  const bool echo[] = {false, true, false, true, false};
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(ring->TryPush({i}, echo[i]));

  InputOffer o = ring->BeginOffer(false, false);
  EXPECT_EQ(Offered(o), (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(o.offered, 3);
  EXPECT_TRUE(o.heldEcho);
  EXPECT_FALSE(o.tookEcho);
  ring->EndOffer(o);
  EXPECT_EQ(ring->readIndex.load(), 1);  // the first echo waits
  EXPECT_FALSE(ring->Empty());

  // Nothing new: the echoes still wait and nothing is offered twice.
  o = ring->BeginOffer(false, false);
  EXPECT_TRUE(Offered(o).empty());
  ring->EndOffer(o);
  EXPECT_EQ(ring->readIndex.load(), 1);

  ASSERT_TRUE(ring->TryPush({5}));
  uint32_t first = 0;
  ASSERT_TRUE(ring->NextArrival(false, &first));
  EXPECT_EQ(first, ring->arrival[5]);
  ASSERT_TRUE(ring->NextArrival(true, &first));
  EXPECT_EQ(first, ring->arrival[1]);
  o = ring->BeginOffer(false, true);
  EXPECT_EQ(Offered(o), (std::vector<int>{1, 3, 5}));
  EXPECT_TRUE(o.tookEcho);
  EXPECT_FALSE(o.heldEcho);
  ring->EndOffer(o);
  EXPECT_TRUE(ring->Empty());
  EXPECT_EQ(ring->readIndex.load(), 6);

  // One entry an offer, in the order written.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ring->TryPush({10 + i}));
  for (int i = 0; i < 3; ++i) {
    o = ring->BeginOffer(true, true);
    ASSERT_EQ(Offered(o).size(), 1u) << i;
    EXPECT_EQ(ring->entries[Offered(o)[0]].value, 10 + i);
    ring->EndOffer(o);
  }
  EXPECT_TRUE(ring->Empty());
  EXPECT_EQ(ring->BeginOffer(true, true).offered, 0);
}

// An entry that comes after a held-back entry of its order key (a release after its note) is
// held back with it, and both come later in the order they came; entries of other keys and
// without one are taken around them.
TEST(InputRing, ALaterEntryOfAHeldBackEntrysOrderKeyWaitsWithIt) {
  auto ring = std::make_unique<InputRing<Entry>>();
  struct In {
    bool echo;
    int key;
  };
  const In in[] = {{true, 5}, {false, 5}, {false, 6}, {false, 0}, {false, 5}, {true, 6}, {false, 6}};
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(ring->TryPush({i}, in[i].echo, in[i].key));

  uint32_t first = 0;
  ASSERT_TRUE(ring->NextArrival(false, &first));
  EXPECT_EQ(first, ring->arrival[2]);
  OrderKeySet held;
  ring->HeldOrderKeys(&held);
  for (int key = 0; key <= kOrderKeys; ++key) EXPECT_EQ(held.Has(key), key == 5 || key == 6) << key;

  // One entry an offer, as the runs take them: the two around the held ones, then none.
  for (int slot : {2, 3}) {
    InputOffer o = ring->BeginOffer(true, false);
    EXPECT_EQ(Offered(o), std::vector<int>{slot});
    EXPECT_TRUE(o.heldEcho);
    ring->EndOffer(o);
  }
  EXPECT_FALSE(ring->NextArrival(false, &first));
  InputOffer o = ring->BeginOffer(false, false);
  EXPECT_TRUE(Offered(o).empty());
  EXPECT_TRUE(o.heldEcho);
  ring->EndOffer(o);

  // The paced run takes the rest in order.
  o = ring->BeginOffer(false, true);
  EXPECT_EQ(Offered(o), (std::vector<int>{0, 1, 4, 5, 6}));
  ring->EndOffer(o);
  EXPECT_TRUE(ring->Empty());
}

}  // namespace
}  // namespace zm
