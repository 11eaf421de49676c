// Single-producer/single-consumer ring of the MIDI and OSC input.
//
// Slots 0..1022 are used; both indexes wrap to 0 after slot 1022. The writer fills entries at its
// own position and then publishes the new write index with release; the reader loads the write
// index with acquire before it reads the entries up to it. The reader alone moves the read index.
#pragma once

#include <atomic>

#include "platform/capacities.h"

namespace zm {

// The entries a reader hands out in one pass over a ring: slots `first` (oldest) to `newest`;
// first is -1 when there are none.
struct InputOffer {
  int first = -1;
  int newest = -1;
  bool Empty() const noexcept { return first < 0 || newest < 0; }
  // Number of entries from first to newest.
  int Count() const noexcept {
    if (Empty()) return 0;
    constexpr int kSlots = kInputRingLastSlot + 1;
    return (newest - first + kSlots) % kSlots + 1;
  }
  // The slot before `slot` in a ring (the newest published entry is the one before the write
  // index).
  static constexpr int Before(int slot) noexcept { return slot <= 0 ? kInputRingLastSlot : slot - 1; }
  // The slots of the offered entries for which `match(slot)` holds, at most `limit` of them taken
  // newest first, and written to `out` oldest first (the order they act in). Returns how many.
  template <class Match>
  int NewestMatches(Match match, int* out, int limit) const {
    const int count = Count();
    int n = 0;
    for (int k = 0, i = newest; k < count && n < limit; ++k, i = Before(i))
      if (match(i)) out[n++] = i;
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
      first = (slot >= kInputRingLastSlot || slot < 0) ? 0 : slot + 1;
    }
  }
};

template <class Entry>
struct InputRing {
  static constexpr int kLastSlot = kInputRingLastSlot;

  std::atomic<int> writeIndex{0};
  std::atomic<int> readIndex{0};
  Entry entries[kInputRingSlots]{};

  static constexpr int Next(int i) noexcept { return (i >= kLastSlot || i < 0) ? 0 : i + 1; }

  // Writer side ---------------------------------------------------------------------------------
  // The position the writer fills next (only the writer calls this).
  int WritePosition() const noexcept { return writeIndex.load(std::memory_order_relaxed); }
  // Publishes everything written up to (not including) position w.
  void Publish(int w) noexcept { writeIndex.store(w, std::memory_order_release); }
  // True when writing one more entry at w would run into the reader.
  bool FullAt(int w) const noexcept { return Next(w) == readIndex.load(std::memory_order_acquire); }
  // Writes one entry and publishes it; refuses (returns false) when the ring is full.
  bool TryPush(const Entry& e) noexcept {
    const int w = WritePosition();
    if (FullAt(w)) return false;
    entries[w] = e;
    Publish(Next(w));
    return true;
  }

  // Reader side ---------------------------------------------------------------------------------
  int PublishedWriteIndex() const noexcept { return writeIndex.load(std::memory_order_acquire); }
  bool Empty() const noexcept {
    return readIndex.load(std::memory_order_relaxed) == PublishedWriteIndex();
  }
  // Takes the oldest unread entry; false when there is none.
  bool TryPop(Entry& out) noexcept {
    const int r = readIndex.load(std::memory_order_relaxed);
    if (r == PublishedWriteIndex()) return false;
    out = entries[r];
    readIndex.store(Next(r), std::memory_order_release);
    return true;
  }

  // Both indexes back to 0 and every entry zeroed (not while other threads use the ring).
  void Reset() noexcept {
    writeIndex.store(0);
    readIndex.store(0);
    for (auto& e : entries) e = Entry{};
  }
};

}  // namespace zm
