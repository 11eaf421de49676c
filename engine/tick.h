// The 1 ms processing tick: steps the timers and runs every patch line of the current state
// through its activity check and its next-action chain.
#pragma once

namespace zm {

// One run of the tick. Does nothing but return while gDontRun is set.
void SrcProcessTask();

// Starts the tick on its own thread (first run after 20 ms, then every 1 ms); false when it is
// already running or cannot start.
bool InstallEngineTick();
// Stops the tick and waits for its thread (idempotent).
void RemoveEngineTick();

}  // namespace zm
