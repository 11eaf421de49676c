// Globals the connect operations read or write whose owners are not in this tree yet.
//
// MIDI: the list of connected MIDI sources and the event tables of the MIDI source browser belong
// to the MIDI input and its browser; they are defined in needs_defs.cpp until those land (then
// that file goes and this part includes their header instead).
//
// Patch list, action editor and configuration: the page offset, the selected action, the pending
// action-name edit and the changed flag belong to the user interface and the configuration store;
// they are defined in needs_shell_defs.cpp until those land.
//
// All of them are used on the GUI thread only.
#pragma once

#include <cstdint>

#include "engine/model.h"  // gConfigChanged

namespace zm {

// ---- MIDI sources -------------------------------------------------------------------------------
inline constexpr int kConnectMidiSources = 19;   // connected sources listed at most
inline constexpr int kConnectMidiEventKinds = 5;  // note, controller, program, pressure, bend

extern int gMaxMidinPorts;                                   // connected sources
extern int gMidiSourceIDs[kConnectMidiSources];              // unique id of each source
extern char gMidiSourceStrings[kConnectMidiSources][64];     // display name of each source
extern int MidiEventStatus[kConnectMidiEventKinds];          // 0x90, 0xB0, 0xC0, 0xD0, 0xE0
extern char MidiEventStrings[kConnectMidiEventKinds][32];    // "Note", "Cont. Ctrl.", ...

// ---- Patch list, action editor, configuration ---------------------------------------------------
extern int gPageOffset;       // first line of the patch page shown (page x 25)
extern int gSelectedAction;   // index of the action shown in the action editor
extern int gActioNameEdit;    // 1 while an edit of the action-name field is pending

}  // namespace zm
