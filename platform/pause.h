// The engine pause flag and the handshake that makes structural edits safe.
//
// gDontRun is set by the GUI thread around every change that adds, removes or moves patch lines,
// actions, tables, variables or timers. The tick and the MIDI read callback enter their walk of
// the configuration through a WalkGuard; EnginePause sets the flag and then waits until every walk
// in flight has left, so that after its constructor returns no other thread touches the
// configuration arrays until the flag is cleared again. The tick itself never blocks.
#pragma once

#include <atomic>

namespace zm {

extern std::atomic<bool> gDontRun;

// Number of walks (tick, MIDI callback) currently inside the configuration.
extern std::atomic<int> gWalksInFlight;

// RAII for the walking threads. Evaluates to false when the engine is paused; the walk must then
// be skipped. Never blocks.
class WalkGuard {
 public:
  WalkGuard() noexcept;
  ~WalkGuard();
  WalkGuard(const WalkGuard&) = delete;
  WalkGuard& operator=(const WalkGuard&) = delete;
  explicit operator bool() const noexcept { return entered_; }

 private:
  bool entered_;
};

// RAII for the GUI thread: saves gDontRun, sets it, waits for the walks in flight to leave, and on
// destruction gives the flag back the value it had before.
class EnginePause {
 public:
  EnginePause() noexcept;
  ~EnginePause();
  EnginePause(const EnginePause&) = delete;
  EnginePause& operator=(const EnginePause&) = delete;
  bool WasPaused() const noexcept { return saved_; }

 private:
  bool saved_;
};

// Clears gDontRun and resumes the engine's tick if it sleeps (the end of start-up, of a load, of
// New): what the pause held back may need it.
void ClearEnginePause() noexcept;

// Waits until no walk is in flight (the caller has set gDontRun). Used by EnginePause and by code
// that sets the flag for a longer stretch (start-up, loading a configuration).
void WaitForWalksToLeave() noexcept;

// For tests: clears the flag and the counter.
void ResetPauseState() noexcept;

}  // namespace zm
