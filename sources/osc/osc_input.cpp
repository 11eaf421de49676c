/*
 * Holds the OSC input's shared state: the ring the receiver fills, a copy of the newest entry for
 * the GUI, the port, the error flag and the drop counter. It also holds the address-based key and
 * equality that order entries of one control. OSCNewestEntry::Store and Load pair an even/odd
 * sequence counter with the entry copied as 64-bit atomic words.
 */
#include "sources/osc/osc_input.h"

#include <cstring>
#include <thread>

#include "platform/input_echo.h"

namespace zm {

uint64_t OSCOrderKey(const OSCInputEntry& entry) noexcept {
  const size_t length = strnlen(entry.oscAddress, sizeof entry.oscAddress);
  // An empty address gets key 0 rather than a hash; strnlen keeps the scan inside the field even
  // without a terminator.
  return length == 0 ? 0 : OutputFingerprint(entry.oscAddress, length);
}

bool SameInputControl(const OSCInputEntry& a, const OSCInputEntry& b) noexcept {
  return std::strncmp(a.oscAddress, b.oscAddress, sizeof a.oscAddress) == 0;
}

OSCInputRing OSCInputBuffer;
OSCNewestEntry gOSCNewestEntry;

void OSCNewestEntry::Store(const OSCInputEntry& entry) noexcept {
  // Zeroed so the bytes past the entry in the last word are 0: the entry's 652 bytes fill 82 words
  // with 4 to spare.
  uint64_t words[kWords] = {};
  std::memcpy(words, &entry, sizeof entry);
  const uint64_t s = sequence_.load(std::memory_order_relaxed);
  // An odd sequence marks a write in progress; the release fence keeps the word stores from being
  // seen before it.
  sequence_.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  for (int i = 0; i < kWords; ++i) words_[i].store(words[i], std::memory_order_relaxed);
  sequence_.store(s + 2, std::memory_order_release);
}

uint64_t OSCNewestEntry::Load(OSCInputEntry* out) const noexcept {
  uint64_t words[kWords];
  for (int attempt = 0; attempt < 64; ++attempt) {
    const uint64_t before = sequence_.load(std::memory_order_acquire);
    if (before == 0) return 0;
    // Odd means a Store is midway, so the reader yields and retries, up to 64 attempts in all.
    if ((before & 1) != 0) {
      std::this_thread::yield();
      continue;
    }
    for (int i = 0; i < kWords; ++i) words[i] = words_[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // A changed sequence means a Store overlapped the copy, so the words may mix two entries and
    // are discarded.
    if (sequence_.load(std::memory_order_relaxed) != before) continue;
    std::memcpy(out, words, sizeof *out);
    // Each Store adds 2, so the first stored entry reads back as 1, the second as 2.
    return before / 2;
  }
  return 0;
}

void OSCNewestEntry::Reset() noexcept {
  sequence_.store(0);
  for (auto& w : words_) w.store(0);
}
int gOSCInputPort = kOSCDefaultInputPort;
std::atomic<int> gOSCError{0};
std::atomic<uint64_t> gOSCInputDrops{0};

void ResetOSCInputState() {
  OSCInputBuffer.Reset();
  gOSCNewestEntry.Reset();
  gOSCInputPort = kOSCDefaultInputPort;
  gOSCError.store(0);
  gOSCInputDrops.store(0);
}

}  // namespace zm
