// Timers: the record, the list of master timers, their stepping on the tick and on MIDI clock, how
// timer patch lines get their values, and how actions are checked and re-pointed when timers go.
//
// Threads. The tick steps the timers whose sync mode is not 1 (UpdateTimers); the MIDI reader
// thread steps the timers with sync mode 1 (Check4ExternalSync), so each timer's running fields
// (value, count, elapsed) have exactly one writer. Both take part in the pause handshake of
// platform/pause.h and touch nothing while gDontRun is set. The GUI thread edits single fields of
// a listed timer through the setters below while the timers run; adding, removing or replacing
// timers happens inside EnginePause. Fields that more than one thread touches are accessed whole
// through std::atomic_ref (relaxed): every access is one 32-bit load or store.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/capacities.h"
#include "platform/midi_packet.h"

namespace zm {

struct _tsrc {
  int32_t tsrcID;         // index in TimerList
  char tsrcName[64];
  int32_t tsrcRate;       // step period setting in ticks, 0..9999
  float tsrcElapsed;      // time since the last step, 1/9999 per tick
  int32_t tsrcRepeats;    // cycles to run, -1 endless
  int32_t tsrcSteps;      // steps per cycle
  int32_t tsrcCount;      // completed cycles
  float tsrcStepSize;     // 1 / tsrcSteps
  float tsrcValue;        // the timer's output
  float tsrcLastValue;    // a patch line's copy: value last processed by the line
  float tsrcShownValue;   // the listed timer: value last shown
  float tsrcRateF;        // tsrcRate / 9999
  int32_t tsrcSyncMode;   // 1: stepped by MIDI clock, else by the tick
};

// The MIDI clock bytes that move synced timers when they arrive as a packet of their own.
inline constexpr uint8_t kMidiTimingClock = 0xF8;
inline constexpr uint8_t kMidiStart = 0xFA;

// Timer-removal operations never go below this many timers: references to removed timers are
// re-pointed at the first timer, which must therefore stay.
inline constexpr int kMinTimers = 1;

// The question asked when timers to be removed are in use.
inline constexpr int kQuestionTimerInUse = 6;

// The master timers, entries 0 .. gMaxTimers - 1.
extern _tsrc* TimerList[kMaxTimers];
extern int gMaxTimers;
// 1 while the MIDI read callback must step clock-synced timers.
extern std::atomic<int> gExternalSyncInUse;
// The timer shown in the Timer window.
extern int gSelectedTimer;

// The timer clipboard: flag 1 when it holds a timer.
struct TimerEditBuffer {
  int32_t flag;
  _tsrc timer;
};
extern TimerEditBuffer gTimerEditBuf;

// What the timers need from the user interface; the program installs its implementation, tests a
// fake. With none installed nothing happens.
class TimerHooks {
 public:
  virtual ~TimerHooks() = default;
  // The clipboard changed: bring the Edit menu up to date.
  virtual void EditMenusChanged() {}
};
// Not owned; null removes the hooks.
void SetTimerHooks(TimerHooks* hooks);

// ---- Derived fields and setters (GUI thread, file reader, creators) -----------------------------
// The step length against which tsrcElapsed is compared: rate / 9999 in single precision.
inline float TimerRateFraction(int32_t rate) { return static_cast<float>(rate) / 9999.0f; }
// The step size of `steps` steps per cycle. Fewer than 1 step counts as 1 step, so the size stays
// finite and the value between 0 and 1.
inline float TimerStepSize(int32_t steps) { return 1.0f / static_cast<float>(steps < 1 ? 1 : steps); }
// Set a field of a timer that may be running; the derived field follows. A change takes effect at
// the timer's next step.
void SetTimerRate(_tsrc* timer, int32_t rate);
void SetTimerSteps(_tsrc* timer, int32_t steps);
void SetTimerRepeats(_tsrc* timer, int32_t repeats);
void SetTimerSyncMode(_tsrc* timer, int32_t syncMode);
// A whole copy of a timer that may be running, each field read whole.
void LoadTimerCopy(_tsrc* destination, const _tsrc& source);

// ---- Stepping ---------------------------------------------------------------------------------
// One step of one timer, on the tick or on MIDI clock.
void StepTimer(_tsrc* timer);
// Steps the tick-driven timers; the tick calls it first on every run that is not paused.
void UpdateTimers();
// Handles MIDI clock for the synced timers: every packet that is exactly one Timing Clock byte
// steps them once, every packet that is exactly one Start byte zeroes them; all else is ignored.
// Called by the MIDI reader thread for every packet list it receives; does nothing while the
// engine is paused or while gExternalSyncInUse is clear.
void Check4ExternalSync(const MidiPacketList* packets);

// ---- Sleeping tick ----------------------------------------------------------------------------
// Set by the windows while they show the timers' values (the timer browser, the Timer window):
// a running timer is then stepped on every tick.
// What shows them, one bit each; the tick is resumed when they come on screen.
inline constexpr uint32_t kTimersInBrowser = 1u;
inline constexpr uint32_t kTimerWindowShown = 2u;
extern std::atomic<uint32_t> gTimersOnScreen;
void SetTimersOnScreen(uint32_t what, bool shown);
// True when the tick-driven timer `t` needs every tick: it runs (endless, cycles left, or a
// written value it runs on from) and is read between runs (`read`: a timer line of the current
// state; or the windows show it), or what the ticks do to it cannot be replayed afterwards in
// bounded time (a step length, step size, value or elapsed time outside what the Timer window
// gives). A running timer that nothing reads is left to the catch-up.
bool TimerNeedsTick(const _tsrc* t, bool read);
// Accounts `ticks` ticks that were left out: each tick-driven timer gets the elapsed time, and a
// running one the steps, that those ticks would have given it, exactly as if every tick had run.
// Whatever changes a timer is made after the ticks before it were accounted (the engine pause
// does so). Under the run lock.
void CatchUpTimers(uint64_t ticks);
// The value GetTimerData would give a timer line's copy.
float TimerValueFor(const _tsrc* copy);

// ---- Timer patch lines --------------------------------------------------------------------------
// Copies the master's value into a timer line's own copy (the first master with the same id); a
// copy whose timer is gone keeps its value. Tick thread.
void GetTimerData(_tsrc* copy);
// After a configuration is set up: every timer line's copy becomes a whole copy of the timer its
// patchSrcTimerID names. Lines whose id names no listed timer keep their copy; returns how many.
int MakeTIMERConnections();
// After an edit of a timer: every timer line's copy becomes a whole copy of the listed timer whose
// id it names, whichever timer is passed. Pauses the engine for the copy. GUI thread.
void UpdateRunningTimers(const _tsrc* timer);

// ---- Actions and the number of timers -------------------------------------------------------------
// Before the number of timers shrinks to n: -1 when no action refers to a timer that would go;
// otherwise asks question 6 and returns 1 for "No" (keep the timers) or 0 for "Yes" (go on).
int CheckTimersInActions(int n);
// Every action field that refers to a timer at index n or above refers to the first timer's value
// (number 10) afterwards.
void AdjustTimersInActions(int n);

// ---- Clipboard ------------------------------------------------------------------------------------
// Edit Copy in the Timer window: the clipboard gets a copy of the selected timer.
void CopyTimerData();

// Frees every timer and empties the list (tests, clearing a configuration). The sync flag, the
// selection and the clipboard stay.
void ResetTimers();
// ResetTimers, and the sync flag, the selection, the clipboard and the hooks back to their start
// values (tests).
void ResetTimerState();

}  // namespace zm
