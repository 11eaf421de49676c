#include "platform/ring.h"

#include <gtest/gtest.h>

#include <cstring>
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

// Offers over entries some of which are returns of the program's own output: a loop's returns
// held back stay in the ring while the newer ones are taken around them, come in a later offer,
// and the read index moves only over what was taken; a first return is taken at once, as any
// other entry. One at a time, entries come in the order they were written.
TEST(InputRing, OffersHoldALoopsReturnsBackAndTakeTheRestAroundThem) {
  auto ring = std::make_unique<InputRing<Entry>>();
  const uint8_t returnOf[] = {kNoReturn, kLoopReturn, kFirstReturn, kLoopReturn, kNoReturn};
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(ring->TryPush({i}, returnOf[i], uint64_t(100 + i)));

  InputOffer o = ring->BeginOffer(false, false);
  EXPECT_EQ(Offered(o), (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(o.offered, 3);
  EXPECT_TRUE(o.heldEcho);
  EXPECT_TRUE(o.tookEcho);  // the first return
  ring->EndOffer(o);
  EXPECT_EQ(ring->readIndex.load(), 1);  // the first held entry waits
  EXPECT_FALSE(ring->Empty());

  // Nothing new: the loop's returns still wait and nothing is offered twice.
  o = ring->BeginOffer(false, false);
  EXPECT_TRUE(Offered(o).empty());
  EXPECT_FALSE(o.tookEcho);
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

// An entry that comes after a held-back entry of its order key (a later value of the same
// control) is held back with it, first returns too, and all come later in the order they came;
// entries of other keys and without one are taken around them. Keys are whole 64-bit values:
// keys that differ only in high bits are other controls.
TEST(InputRing, ALaterEntryOfAHeldBackEntrysOrderKeyWaitsWithIt) {
  auto ring = std::make_unique<InputRing<Entry>>();
  struct In {
    uint8_t returnOf;
    uint64_t key;
  };
  constexpr uint64_t kHigh = uint64_t{1} << 40;
  const In in[] = {{kLoopReturn, 5}, {kNoReturn, 5},     {kNoReturn, 6}, {kNoReturn, 0},
                   {kFirstReturn, 5}, {kLoopReturn, 6}, {kNoReturn, 6}, {kNoReturn, 5 | kHigh}};
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(ring->TryPush({i}, in[i].returnOf, in[i].key));

  uint32_t first = 0;
  ASSERT_TRUE(ring->NextArrival(false, &first));
  EXPECT_EQ(first, ring->arrival[2]);
  const HeldKeys& held = ring->HeldBackKeys();
  for (uint64_t key :
       {uint64_t{0}, uint64_t{4}, uint64_t{5}, uint64_t{6}, uint64_t{7}, 5 | kHigh, 6 | kHigh})
    EXPECT_EQ(held.Has(key, -1, nullptr, nullptr), key == 5 || key == 6) << key;

  // One entry an offer, as the runs take them: the three around the held ones, then none.
  for (int slot : {2, 3, 7}) {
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

// Entries that say their control: two controls whose keys are equal (a hash of their names that
// happens to be the same) never wait for each other, however many of each come; the entries of
// one control still keep their order.
struct Named {
  int value;
  char name[8];
};
bool SameInputControl(const Named& a, const Named& b) noexcept {
  return std::strcmp(a.name, b.name) == 0;
}

TEST(InputRing, EqualKeysOfOtherControlsNeverHoldEachOtherBack) {
  auto ring = std::make_unique<InputRing<Named>>();
  ASSERT_NE(ring->SameControl(), nullptr);
  struct In {
    const char* name;
    uint8_t returnOf;
  };
  // Every key is 7: "/a" is held back, "/b" and "/c" never are.
  const In in[] = {{"/b", kNoReturn},  {"/a", kLoopReturn}, {"/b", kFirstReturn},
                   {"/a", kNoReturn},  {"/c", kNoReturn},   {"/b", kNoReturn},
                   {"/a", kNoReturn},  {"/c", kLoopReturn}, {"/c", kNoReturn}};
  for (int i = 0; i < 9; ++i) {
    Named e{i, {}};
    std::strcpy(e.name, in[i].name);
    ASSERT_TRUE(ring->TryPush(e, in[i].returnOf, 7));
  }
  std::vector<int> order;
  for (;;) {
    InputOffer o = ring->BeginOffer(true, false);
    const std::vector<int> slots = Offered(o);
    ring->EndOffer(o);
    if (slots.empty()) break;
    order.push_back(ring->entries[slots[0]].value);
  }
  EXPECT_EQ(order, (std::vector<int>{0, 2, 4, 5}));
  InputOffer o = ring->BeginOffer(false, true);
  for (int slot : Offered(o)) order.push_back(ring->entries[slot].value);
  ring->EndOffer(o);
  EXPECT_EQ(order, (std::vector<int>{0, 2, 4, 5, 1, 3, 6, 7, 8}));
  EXPECT_TRUE(ring->Empty());
}

}  // namespace
}  // namespace zm
