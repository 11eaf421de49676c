// The 1 ms processing tick: steps the timers and runs every patch line of the current state
// through its activity check and its next-action chain.
#pragma once

#include <cstdint>

#include "platform/tick.h"

namespace zm {

// One run of the tick. Does nothing but return while gDontRun is set.
void SrcProcessTask();

// A run for input only, between two ticks: the lines of the current state that read the kinds of
// input in `kinds` (kInputKindMidi, kInputKindOSC) act on the entries that came since; nothing
// else runs (timers, polled sources and decay wait for the tick). Does nothing while paused.
void SrcProcessInput(uint32_t kinds);

// Starts the tick on its own thread (first run after 20 ms, then every 1 ms), and has MIDI and
// OSC input run SrcProcessInput as soon as an entry is written: on the reader's own thread when
// no run is in flight, else on the tick thread right after the run. False when it is already
// running or cannot start.
bool InstallEngineTick();
// Stops the tick and waits for its thread (idempotent).
void RemoveEngineTick();

// Any thread: runs fn(arg) so that it never overlaps a run of the engine (input that changes what
// a run reads, such as MIDI clock stepping the synced timers). Waits for a run in flight.
void RunUnderEngineLock(void (*fn)(void*), void* arg);

}  // namespace zm
