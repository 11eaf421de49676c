// Globals the connect operations read or write whose owners are not in this tree yet.
//
// MIDI: the event tables of the MIDI source browser come from engine/midi_browser.h, the list of
// connected sources from the MIDI input.
//
// Patch list, action editor and configuration: the page offset, the selected action, the pending
// action-name edit and the changed flag belong to the user interface and the configuration store;
// they are defined in needs_shell_defs.cpp until those land.
//
// All of them are used on the GUI thread only.
#pragma once

#include <cstdint>

#include "engine/midi_browser.h"  // MidiEventStatus, MidiEventStrings
#include "engine/midi_in.h"       // gMaxMidinPorts, gMidiSourceIDs, gMidiSourceStrings
#include "engine/model.h"         // gConfigChanged

namespace zm {

// ---- MIDI sources -------------------------------------------------------------------------------
inline constexpr int kConnectMidiSources = kMaxMidiSources;  // connected sources listed at most
inline constexpr int kConnectMidiEventKinds = kMidiEventKinds;  // note, controller, program, ...

// ---- Patch list, action editor, configuration ---------------------------------------------------
extern int gPageOffset;       // first line of the patch page shown (page x 25)
extern int gSelectedAction;   // index of the action shown in the action editor
extern int gActioNameEdit;    // 1 while an edit of the action-name field is pending

}  // namespace zm
