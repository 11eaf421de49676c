// The plain C interface of the WandLink plug-in (WandLink.so).
//
// The program loads the module at start-up and binds these functions by name. Slots are 0..3, one
// Wii Remote each; elements are 0..22 (see wandlink_core.h for the element table). Every function
// but GetValueOfWiiElement is called on the program's GUI thread; GetValueOfWiiElement may also be
// called from the 1 ms engine tick and never blocks.
//
// Without a receiver (before InitWandLinkReceiver, after ReleaseWandLinkReceiver), for a slot whose
// set-up failed, or for an element or slot out of range, every function returns its empty value
// (0, NULL, -1.0) and does nothing else.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WANDLINK_EXPORT __attribute__((visibility("default")))

// Alert styles handed to the alert handler.
enum { kWandLinkAlertInformational = 0, kWandLinkAlertWarning = 1 };

// Shows a modal alert with one button "OK"; `informative` may be "" (never NULL). Called on the
// GUI thread, from inside the interface functions.
typedef void (*WandLinkAlertHandler)(int style, const char* message, const char* informative);

// Readies the host's toolkit. Nothing is needed on Linux: a no-op kept for the binding.
WANDLINK_EXPORT void InitializeCocoa(void);
// Creates the receiver with its four slots. Returns 0. A second call keeps the existing receiver.
WANDLINK_EXPORT int InitWandLinkReceiver(void);
// Closes every slot's connection and frees the receiver. Returns 0.
WANDLINK_EXPORT int ReleaseWandLinkReceiver(void);
// Starts the search for a remote in `slot`; `alerts` non-zero shows the outcome. 1 when started.
WANDLINK_EXPORT int CheckWiiInquiry(int slot, char alerts);
// Stops the slot's search. 1 when the driver's stop succeeded.
WANDLINK_EXPORT int StopWiiInquiry(int slot);
// 0 idle, 1 searching, 2 connected, 3 connected with Nunchuk.
WANDLINK_EXPORT int WiiRemoteState(int slot);
// The element names of the slot's connected remote (16, or 23 with a Nunchuk) as a NULL-terminated
// array of UTF-8 strings in one block from malloc: the caller owns it and frees it with free().
// NULL when no remote is connected.
WANDLINK_EXPORT char** GetWiiElements(int slot);
// The current value of an element: 0 or 1 for buttons, 0..1 for the others.
WANDLINK_EXPORT float GetValueOfWiiElement(int element, int slot);
// 1 button, 2 continuous value.
WANDLINK_EXPORT int GetTypeOfWiiElement(int element);
// Warns once per connection when the battery is low.
WANDLINK_EXPORT void CheckWiiBatteryLevel(int slot);
WANDLINK_EXPORT void SetLEDs(int slot, bool led1, bool led2, bool led3, bool led4);
WANDLINK_EXPORT void StartForceFeedBack(int slot);
WANDLINK_EXPORT void StopForceFeedBack(int slot);

// Where the module's alerts go (NULL: they are written to the diagnostic log). The program sets it
// once after loading the module, before InitWandLinkReceiver; it lets the module stay free of any
// window toolkit.
WANDLINK_EXPORT void SetWandLinkAlertHandler(WandLinkAlertHandler handler);

// A descriptor that becomes readable when a Bluetooth adapter or its radio switch, or a HID device
// (a Wii Remote among them), was added, removed or changed: the moments at which WiiRemoteState
// or a search can answer otherwise than before. The program watches it in place of asking on a
// timer. -1 without receiver, or when the module cannot watch for them (the program then asks
// from time to time). Owned by the module, which keeps it open while it is loaded.
WANDLINK_EXPORT int WandLinkEventFd(void);
// Takes what the descriptor holds and delivers the pending events to the slots; 1 when the
// descriptor announced something worth asking again about, else 0 (always 0 without receiver,
// though the descriptor is emptied all the same).
WANDLINK_EXPORT int TakeWandLinkEvents(void);

#ifdef __cplusplus
}
#endif
