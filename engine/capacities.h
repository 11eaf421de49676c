// Fixed capacities of the mapping engine's configuration arrays, in one place.
#pragma once

namespace zm {

// States a configuration may hold. PatchData keeps one more row: the current state may be the new,
// still empty state after the last one (gCurrentState == gMaxStates).
inline constexpr int kMaxStates = 32;
inline constexpr int kStateRows = kMaxStates + 1;

// Patch lines per state (one page of the patch list).
inline constexpr int kLinesPerState = 25;

inline constexpr int kMaxActions = 25;
inline constexpr int kMaxVariables = 10;
inline constexpr int kMaxTables = 10;
inline constexpr int kMaxTimers = 10;

// Points of every table's transfer curve.
inline constexpr int kTablePoints = 65536;

// Entries of ActivityTimes, the decay periods of behaviour mode 5.
inline constexpr int kActivityTimesCount = 128;

// Source kinds (patchSrcType).
inline constexpr int kSourceKinds = 8;
enum SourceKind : int {
  kSrcHID = 0,
  kSrcMIDI = 1,
  kSrcTimer = 2,
  kSrcOSC = 3,
  kSrcWii = 4,
  kSrcAudio = 5,
  kSrcSerial = 6,
  kSrcVideo = 7,
};

}  // namespace zm
