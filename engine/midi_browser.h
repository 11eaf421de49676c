// The five kinds of MIDI event a patch line can react to, as the MIDI source browser lists them
// under every channel of every source: their status bytes and their names. The connect code
// builds a MIDI line's source from them, the port replacement renames lines with them.
//
// The tables are constant after start-up and read on the GUI thread only.
#pragma once

namespace zm {

inline constexpr int kMidiEventKinds = 5;  // note, controller, program change, pressure, bend

// The status of each kind: 0x90, 0xB0, 0xC0, 0xD0, 0xE0.
extern int MidiEventStatus[kMidiEventKinds];
// The name of each kind: "Note", "Cont. Ctrl.", "Prg. change", "Aftertouch", "Pitch Bend".
extern char MidiEventStrings[kMidiEventKinds][32];

// Writes both tables (they also hold these values from the start).
void FillMidiEventTables();

// The kind of a status (high nibble only, channel bits clear): 0 for a note (0x90, and 0x80 for a
// note-off), 1 controller, 2 program change, 3 channel pressure, 4 pitch bend; -1 for any other
// status.
int MidiEventKindOfStatus(int status);

}  // namespace zm
