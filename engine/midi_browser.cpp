/*
 * Defines the status and name tables of the five MIDI event kinds, lets FillMidiEventTables
 * rewrite them from constant copies, and maps a status back to its kind index.
 */
#include "engine/midi_browser.h"

#include <cstring>

namespace zm {

namespace {

// Constant sources that FillMidiEventTables copies into the writable tables, in the same kind
// order.
constexpr int kStatus[kMidiEventKinds] = {0x90, 0xB0, 0xC0, 0xD0, 0xE0};
constexpr const char* kNames[kMidiEventKinds] = {"Note", "Cont. Ctrl.", "Prg. change", "Aftertouch",
                                                 "Pitch Bend"};

}  // namespace

int MidiEventStatus[kMidiEventKinds] = {0x90, 0xB0, 0xC0, 0xD0, 0xE0};
char MidiEventStrings[kMidiEventKinds][32] = {"Note", "Cont. Ctrl.", "Prg. change", "Aftertouch",
                                              "Pitch Bend"};

void FillMidiEventTables() {
  for (int t = 0; t < kMidiEventKinds; ++t) {
    MidiEventStatus[t] = kStatus[t];
    std::memset(MidiEventStrings[t], 0, sizeof MidiEventStrings[t]);
    // The memset and the size minus one keep the last byte zero, so a name of 31 or more
    // characters is cut and still terminated.
    std::strncpy(MidiEventStrings[t], kNames[t], sizeof MidiEventStrings[t] - 1);
  }
}

int MidiEventKindOfStatus(int status) {
  switch (status) {
    case 0x80:
    // A note-off status gives the note kind as well.
    case 0x90: return 0;
    case 0xB0: return 1;
    case 0xC0: return 2;
    case 0xD0: return 3;
    case 0xE0: return 4;
    default: return -1;
  }
}

}  // namespace zm
