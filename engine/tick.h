// The 1 ms processing tick: steps the timers and runs every patch line of the current state
// through its activity check and its next-action chain.
#pragma once

#include <cstdint>

#include "platform/tick.h"

namespace zm {

// One run of the tick. Does nothing but return while gDontRun is set; MIDI and OSC input heard
// meanwhile waits for the first run after the pause.
void SrcProcessTask();

// A run for input only, between two ticks: the lines of the current state that read the kinds of
// input in `kinds` (kInputKindMidi, kInputKindOSC) act on the entries that came since, each entry
// in a walk of its own in the order they came; nothing else runs (timers, polled sources and
// decay wait for the tick). Does nothing while paused.
void SrcProcessInput(uint32_t kinds);

// Whether the next tick has anything to do: a tick-driven timer running, a line of the current
// state whose source is polled (HID, Wii while enabled, audio, serial, video, OSC without its
// input ring), a mode-5 decay in progress, or a timer line that would take a value. MIDI lines,
// and OSC lines fed by the input ring, act on the reader's run. False while paused: the end of the
// pause resumes the tick. Between the engine's runs, or in one.
bool EngineTickNeeded();

// The state of the patch line that the engine's walk is running (its output belongs to that line
// of that state), or -1 outside a walk. Read in a run.
int LineStateOfWalk();

// GUI thread, inside the pause in which the configuration is replaced (Open, New, a package
// dropped on the program): the MIDI and OSC input heard so far was meant for the configuration
// that goes, and the next run drops it unread, all but the note-offs (a note that was playing
// must still end).
void DropInputForNewConfiguration();

// How many runs so far held back input that may be the program's own output coming back (a
// feedback loop paced to one run a period), for diagnostics.
uint64_t InputRunsHoldingEchoes();
// Accounts `ticks` ticks left out while nothing needed them (the idle timers' elapsed times).
void CatchUpSkippedTicks(uint64_t ticks);

// Starts the tick on its own thread (first run after 20 ms, then every 1 ms), and has MIDI and
// OSC input run SrcProcessInput as soon as an entry is written: on the reader's own thread when
// no run is in flight, else on the tick thread right after the run. False when it is already
// running or cannot start. The tick sleeps while EngineTickNeeded is false; an input run that
// leaves it something to do, and ResumeTickForChange (the end of a pause, an edit), resume it.
bool InstallEngineTick();
// Stops the tick and waits for its thread (idempotent).
void RemoveEngineTick();

// The tick's test backend: the same driver and bodies without a thread, on the manual clock
// (platform/tick.h); AdvanceEngineTick moves that clock and runs the ticks that come due.
// Removed with RemoveEngineTick.
bool InstallEngineTickManual();
void AdvanceEngineTick(int64_t untilNs);
// The driver's counts (runs, sleeps, paced waits).
const TickDriver& EngineTickDriver();

// Any thread: runs fn(arg) so that it never overlaps a run of the engine (input that changes what
// a run reads, such as MIDI clock stepping the synced timers). Waits for a run in flight.
void RunUnderEngineLock(void (*fn)(void*), void* arg);

}  // namespace zm
