// Single-producer/single-consumer ring of the MIDI and OSC input.
//
// Slots 0..1022 are used; both indexes wrap to 0 after slot 1022. The writer fills entries at its
// own position, with their marks (arrival number, return of the program's own output, order key),
// and then publishes the new write index with release; the reader loads the write index with
// acquire before it reads the entries up to it. The reader alone moves the read index.
//
// A run of the engine takes the entries through an offer. Entries may be taken out of order: a
// loop's return of the program's own output that a run holds back (a feedback loop is paced)
// stays in the ring while newer entries are taken around it, so the reader keeps a state per slot
// and moves the read index only over entries that have been taken. Every entry carries the order
// key of its control (the lines that take one entry of a key take every entry of it): an entry
// that comes after a held-back entry of its key is held back with it, and both act later in the
// order they came. Keys are exact: where a ring's keys are hashes (OSC addresses), two entries
// whose keys are equal are compared themselves before one waits for the other.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/capacities.h"
#include "platform/input_echo.h"

namespace zm {

// The entries a reader hands out in one pass over a ring: slots `first` (oldest) to `newest`;
// first is -1 when there are none. Slots of that span for which `skip` is non-zero are not
// offered (taken by an earlier run, or held back in this one).
struct InputOffer {
  int first = -1;
  int newest = -1;
  const uint8_t* skip = nullptr;
  int offered = 0;         // entries of the span that are offered
  bool tookEcho = false;   // an echo is among them
  bool heldEcho = false;   // an echo was held back
  bool Empty() const noexcept { return first < 0 || newest < 0; }
  bool Offers(int slot) const noexcept { return skip == nullptr || skip[slot] == 0; }
  // Number of slots from first to newest.
  int Count() const noexcept {
    if (Empty()) return 0;
    constexpr int kSlots = kInputRingLastSlot + 1;
    return (newest - first + kSlots) % kSlots + 1;
  }
  // The slot before `slot` in a ring (the newest published entry is the one before the write
  // index).
  static constexpr int Before(int slot) noexcept { return slot <= 0 ? kInputRingLastSlot : slot - 1; }
  static constexpr int After(int slot) noexcept {
    return (slot >= kInputRingLastSlot || slot < 0) ? 0 : slot + 1;
  }
  // The slots of the offered entries for which `match(slot)` holds, at most `limit` of them taken
  // newest first, and written to `out` oldest first (the order they act in). Returns how many.
  template <class Match>
  int NewestMatches(Match match, int* out, int limit) const {
    const int count = Count();
    int n = 0;
    for (int k = 0, i = newest; k < count && n < limit; ++k, i = Before(i))
      if (Offers(i) && match(i)) out[n++] = i;
    for (int a = 0, b = n - 1; a < b; ++a, --b) {
      const int t = out[a];
      out[a] = out[b];
      out[b] = t;
    }
    return n;
  }
  // Leaves only the entries newer than `slot` (slot is one of the offer's entries).
  void DropThrough(int slot) noexcept {
    if (slot == newest) {
      first = newest = -1;
    } else {
      first = After(slot);
    }
  }
};

class InputRingIndexes;

// Compares the controls of two entries of a ring whose keys are equal (null: the keys are exact).
using SameControlFn = bool (*)(const InputRingIndexes* ring, int a, int b);

// The order keys of the entries held back in one pass over a ring (0: no key, never held with
// another). An open-addressing table with room for every slot of a ring twice over, so that it
// never fills; it is emptied by moving to the next stamp, so that an empty pass costs nothing.
class HeldKeys {
 public:
  void Clear() noexcept {
    count_ = 0;
    if (++stamp_ == 0) {
      for (auto& s : stamps_) s = 0;
      stamp_ = 1;
    }
  }
  bool Any() const noexcept { return count_ > 0; }
  // Whether an entry with `key` at `slot` (-1: not in the ring) belongs to a control held back.
  bool Has(uint64_t key, int slot, const InputRingIndexes* ring,
           SameControlFn same) const noexcept {
    if (key == 0 || count_ == 0) return false;
    for (uint32_t i = Home(key), n = 0; n < kCapacity && stamps_[i] == stamp_;
         i = (i + 1) & kMask, ++n)
      if (keys_[i] == key && (same == nullptr || slot < 0 || same(ring, slots_[i], slot)))
        return true;
    return false;
  }
  void Add(uint64_t key, int slot, const InputRingIndexes* ring, SameControlFn same) noexcept {
    if (key == 0 || Has(key, slot, ring, same) || count_ >= kCapacity) return;
    uint32_t i = Home(key);
    while (stamps_[i] == stamp_) i = (i + 1) & kMask;
    stamps_[i] = stamp_;
    keys_[i] = key;
    slots_[i] = static_cast<int16_t>(slot);
    ++count_;
  }

 private:
  static constexpr uint32_t kCapacity = 2 * kInputRingSlots;
  static constexpr uint32_t kMask = kCapacity - 1;
  static_assert((kCapacity & kMask) == 0);
  static uint32_t Home(uint64_t key) noexcept {
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & kMask;
  }
  uint64_t keys_[kCapacity] = {};
  int16_t slots_[kCapacity] = {};
  uint32_t stamps_[kCapacity] = {};
  uint32_t stamp_ = 1;
  uint32_t count_ = 0;
};

// The reader's state of one slot.
inline constexpr uint8_t kSlotFree = 0;
inline constexpr uint8_t kSlotTaken = 1;  // taken by a run while an older entry was held back
inline constexpr uint8_t kSlotHeld = 2;   // held back by the run in progress

// The number of the next input entry, over all rings, so that runs that take one entry at a time
// can take them in the order they came.
inline std::atomic<uint32_t> gInputArrivals{0};

// The indexes and per-slot marks of a ring, whatever its entries.
class InputRingIndexes {
 public:
  static constexpr int kLastSlot = kInputRingLastSlot;

  std::atomic<int> writeIndex{0};
  std::atomic<int> readIndex{0};
  // Writer side, published with the entry: its arrival number, what it is as a return of the
  // program's own output (kNoReturn, kFirstReturn, kLoopReturn), and its order key.
  uint32_t arrival[kInputRingSlots]{};
  uint8_t echo[kInputRingSlots]{};
  uint64_t order[kInputRingSlots]{};
  // Reader side only.
  uint8_t state[kInputRingSlots]{};

  static constexpr int Next(int i) noexcept { return (i >= kLastSlot || i < 0) ? 0 : i + 1; }

  // Writer side ---------------------------------------------------------------------------------
  // The position the writer fills next (only the writer calls this).
  int WritePosition() const noexcept { return writeIndex.load(std::memory_order_relaxed); }
  // Marks the entry at w (before it is published).
  void Mark(int w, uint8_t returnOf, uint64_t orderKey = 0) noexcept {
    arrival[w] = gInputArrivals.fetch_add(1, std::memory_order_relaxed);
    echo[w] = returnOf <= kLoopReturn ? returnOf : kLoopReturn;
    order[w] = orderKey;
  }
  // Publishes everything written up to (not including) position w.
  void Publish(int w) noexcept { writeIndex.store(w, std::memory_order_release); }
  // True when writing one more entry at w would run into the reader.
  bool FullAt(int w) const noexcept { return Next(w) == readIndex.load(std::memory_order_acquire); }

  // Reader side ---------------------------------------------------------------------------------
  int PublishedWriteIndex() const noexcept { return writeIndex.load(std::memory_order_acquire); }
  bool Empty() const noexcept {
    return readIndex.load(std::memory_order_relaxed) == PublishedWriteIndex();
  }

  // Opens an offer of the published entries not taken yet, oldest first. `one`: only the oldest
  // of them. `takeEchoes` false: the entries marked as a loop's return are held back (they stay
  // for a later run), and so is every later entry of the order key of one held back. Every offer
  // is closed with EndOffer.
  InputOffer BeginOffer(bool one, bool takeEchoes) noexcept {
    InputOffer o;
    const int r = readIndex.load(std::memory_order_relaxed);
    const int w = PublishedWriteIndex();
    if (r < 0 || r > kLastSlot) {
      readIndex.store(w, std::memory_order_release);
      return o;
    }
    if (r == w) return o;
    o.first = r;
    o.skip = state;
    held_.Clear();
    for (int i = r; i != w; i = Next(i)) {
      o.newest = i;
      if (state[i] == kSlotTaken) continue;
      if (!takeEchoes && HeldBack(i)) {
        state[i] = kSlotHeld;
        o.heldEcho = true;
        continue;
      }
      if (echo[i] != kNoReturn) o.tookEcho = true;
      ++o.offered;
      if (one) break;
    }
    return o;
  }
  // Closes an offer: its entries are taken, those held back wait for a later run, and the read
  // index moves past every entry taken.
  void EndOffer(const InputOffer& o) noexcept {
    if (o.Empty()) return;
    for (int i = o.first;; i = Next(i)) {
      state[i] = state[i] == kSlotHeld ? kSlotFree : kSlotTaken;
      if (i == o.newest) break;
    }
    int r = readIndex.load(std::memory_order_relaxed);
    const int w = PublishedWriteIndex();
    while (r != w && state[r] == kSlotTaken) {
      state[r] = kSlotFree;
      r = Next(r);
    }
    readIndex.store(r, std::memory_order_release);
  }
  // The arrival number of the oldest entry a run would take (a loop's returns, and the entries
  // held back behind them, only with `takeEchoes`); false when there is none.
  bool NextArrival(bool takeEchoes, uint32_t* number) noexcept {
    const int w = PublishedWriteIndex();
    held_.Clear();
    for (int i = readIndex.load(std::memory_order_relaxed); i != w && i >= 0 && i <= kLastSlot;
         i = Next(i)) {
      if (state[i] == kSlotTaken) continue;
      if (!takeEchoes && HeldBack(i)) continue;
      *number = arrival[i];
      return true;
    }
    return false;
  }
  // The order keys of the entries a run that does not take a loop's returns holds back. Valid
  // until the next call of this, BeginOffer or NextArrival.
  const HeldKeys& HeldBackKeys() noexcept {
    const int w = PublishedWriteIndex();
    held_.Clear();
    for (int i = readIndex.load(std::memory_order_relaxed); i != w && i >= 0 && i <= kLastSlot;
         i = Next(i))
      if (state[i] != kSlotTaken) HeldBack(i);
    return held_;
  }
  // Whether two entries of this ring with equal keys belong to one control.
  SameControlFn SameControl() const noexcept { return sameControl_; }

 protected:
  SameControlFn sameControl_ = nullptr;

 private:
  // In a pass over the ring from the read index (held_ cleared at its start): whether a run that
  // takes no loop's returns holds entry i back; its key joins the held ones when it does.
  bool HeldBack(int i) noexcept {
    if (echo[i] != kLoopReturn && !held_.Has(order[i], i, this, sameControl_)) return false;
    held_.Add(order[i], i, this, sameControl_);
    return true;
  }
  HeldKeys held_;  // reader side
};

template <class Entry>
struct InputRing : InputRingIndexes {
  Entry entries[kInputRingSlots]{};

  // Entries that say which control they belong to (SameInputControl, found with the entry's type)
  // have their keys checked against it; the others' keys are exact.
  constexpr InputRing() noexcept {
    if constexpr (requires(const Entry& e) { SameInputControl(e, e); })
      sameControl_ = [](const InputRingIndexes* ring, int a, int b) {
        const auto* self = static_cast<const InputRing*>(ring);
        return SameInputControl(self->entries[a], self->entries[b]);
      };
  }

  // Writes one entry and publishes it; refuses (returns false) when the ring is full.
  bool TryPush(const Entry& e, uint8_t returnOf = kNoReturn, uint64_t orderKey = 0) noexcept {
    const int w = WritePosition();
    if (FullAt(w)) return false;
    entries[w] = e;
    Mark(w, returnOf, orderKey);
    Publish(Next(w));
    return true;
  }

  // Takes the oldest unread entry; false when there is none.
  bool TryPop(Entry& out) noexcept {
    const int r = readIndex.load(std::memory_order_relaxed);
    if (r == PublishedWriteIndex()) return false;
    out = entries[r];
    state[r] = kSlotFree;
    readIndex.store(Next(r), std::memory_order_release);
    return true;
  }

  // Both indexes back to 0 and every entry zeroed (not while other threads use the ring).
  void Reset() noexcept {
    writeIndex.store(0);
    readIndex.store(0);
    for (auto& e : entries) e = Entry{};
    for (int i = 0; i < kInputRingSlots; ++i) {
      arrival[i] = 0;
      echo[i] = 0;
      order[i] = 0;
      state[i] = kSlotFree;
    }
  }
};

}  // namespace zm
