// "Display news": whatever changes what the windows show raises it, so that the GUI's refresh runs
// only while there is something new to show and is otherwise parked, with no timer wake-ups.
//
// Producers are the input readers (MIDI, OSC, HID, serial, audio), the engine's wakes and resumes,
// the MIDI set-up notification and the GUI's own events. Raising is lock-free and allocates
// nothing: an atomic load when news is already waiting, a store and a load otherwise, and one
// eventfd write per change from parked to running. The GUI thread takes the news on each refresh
// and parks the refresh when it has seen none for a while; the eventfd then unparks it.
#pragma once

namespace zm {

// Any thread: something the windows show may have changed.
void RaiseDisplayNews() noexcept;

// ---- The GUI thread's side -------------------------------------------------------------------
// Opens the eventfd that a raise writes to while the refresh is parked (-1 when it cannot be
// opened: the refresh then never parks). Idempotent; the descriptor is kept until Close.
int OpenDisplayNews() noexcept;
void CloseDisplayNews() noexcept;
// Takes the news raised since the last call (true: something new to show).
bool TakeDisplayNews() noexcept;
// Parks the refresh unless news came meanwhile: true when parked (a later raise writes to the
// eventfd once), false when the refresh must go on.
bool ParkDisplayRefresh() noexcept;
// Reads what the eventfd holds (its notifier fired) and unparks the refresh.
void DrainDisplayNews() noexcept;
// Whether the refresh is parked.
bool DisplayRefreshParked() noexcept;

}  // namespace zm
