// Definitions of the MIDI browser's event tables declared in needs.h, kept here until the MIDI
// source browser defines them.
#include "engine/connect/needs.h"

namespace zm {

int MidiEventStatus[kConnectMidiEventKinds] = {0x90, 0xB0, 0xC0, 0xD0, 0xE0};
char MidiEventStrings[kConnectMidiEventKinds][32] = {"Note", "Cont. Ctrl.", "Prg. change",
                                                      "Aftertouch", "Pitch Bend"};

}  // namespace zm
