// The OSC input ring and the globals of the OSC input.
//
// The receiver's thread is the ring's one writer: it writes one entry per decoded message and
// publishes it. The processing tick is the one reader; the GUI timer only looks at entries.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/ring.h"

namespace zm {

// Capacities of the OSC input.
inline constexpr int kOSCAddressSize = 512;      // oscAddress field, terminator included
inline constexpr int kOSCEntryArgs = 16;         // argument positions stored in an entry
inline constexpr int kOSCDatagramMax = 1024;     // receive buffer; longer datagrams are truncated
inline constexpr int kOSCFirstPortDatagramMax = 1023;  // port index 0 accepts at most this many bytes
inline constexpr int kOSCMaxBundleDepth = 32;    // bundles nested deeper are dropped
inline constexpr int kOSCMaxInputPorts = 16;     // ports one receiver listens on
inline constexpr int kOSCDefaultInputPort = 6666;

// Argument types of an entry and of a decoded argument.
inline constexpr int kOSCTypeInt = 0;
inline constexpr int kOSCTypeFloat = 1;
inline constexpr int kOSCTypeString = 2;
inline constexpr int kOSCTypeBlob = 3;

// One received message. Argument positions count from the end: position 0 holds the message's
// last argument, position 1 the one before it. Int arguments fill oscIntArgs at their position,
// float arguments oscFloatArgs; strings and blobs are counted but not stored.
struct OSCInputEntry {
  int32_t oscPortIndex;               // index of the receiving port in the port list
  char oscAddress[kOSCAddressSize];   // zero-terminated; empty when the address did not fit
  int32_t oscArgType;                 // type of the first argument (0 int, 1 float, 2 string, 3 blob)
  int32_t oscArgCount;                // number of arguments of the message
  int32_t oscIntArgs[kOSCEntryArgs];
  float oscFloatArgs[kOSCEntryArgs];
};

// The control of an entry, as the OSC lines match it: its address, whatever port it came on. The
// order key is a hash of the address (0: no address, which no line takes); entries whose keys
// are equal are compared themselves before one waits behind the other in the ring.
uint64_t OSCOrderKey(const OSCInputEntry& entry) noexcept;
bool SameInputControl(const OSCInputEntry& a, const OSCInputEntry& b) noexcept;

// The OSC input ring: slots 0..1022, both indexes wrap after slot 1022. When the ring is full the
// new entry is dropped and counted in gOSCInputDrops.
using OSCInputRing = InputRing<OSCInputEntry>;
extern OSCInputRing OSCInputBuffer;

// The newest entry the receiver put into the ring, kept apart for the GUI (the browser's values,
// the received-message field and Learn). The ring's newest slot is no place to read it from: once
// the tick has taken it, the receiver may write that slot again after a wrap while the GUI copies
// it. One writer (the receiver's thread) and any number of readers; a reader never gets an entry
// half of one message and half of another.
class OSCNewestEntry {
 public:
  // Receiver's thread only.
  void Store(const OSCInputEntry& entry) noexcept;
  // Copies the newest entry into `out` and returns its number, which grows with every entry; 0
  // (and `out` untouched) when there is none yet or the writer kept it busy throughout.
  uint64_t Load(OSCInputEntry* out) const noexcept;
  // Back to "none" (not while the receiver runs).
  void Reset() noexcept;

 private:
  static constexpr int kWords = static_cast<int>((sizeof(OSCInputEntry) + 7) / 8);
  // Odd while the writer is between its two updates.
  std::atomic<uint64_t> sequence_{0};
  std::atomic<uint64_t> words_[kWords]{};
};
extern OSCNewestEntry gOSCNewestEntry;

// The port the input listens on (from the preferences).
extern int gOSCInputPort;
// Set when the receiver could not open its ports; the GUI timer turns it into alert 27.
extern std::atomic<int> gOSCError;
// Entries dropped because the ring was full.
extern std::atomic<uint64_t> gOSCInputDrops;

// Back to the start-up state: ring emptied and zeroed, error and counters cleared, default port.
// Only while the receiver is stopped.
void ResetOSCInputState();

}  // namespace zm
