// Whether the program has been told to end by a signal (SIGTERM, SIGINT, SIGHUP).
//
// The signal handler notes it here as well as waking the GUI thread's event loop; work that runs
// on the GUI thread for a while without returning to the loop (reading a configuration package)
// looks here between its steps and stops early, so that the program ends promptly.
#pragma once

namespace zm {

// Async-signal-safe: called from the signal handler.
void NoteEndSignal() noexcept;
bool EndSignalled() noexcept;
// For tests and a new start of the shell.
void ResetEndSignal() noexcept;

}  // namespace zm
