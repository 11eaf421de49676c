// The source side of MIDI comes with the MIDI input; until then nothing is connected.
#include "engine/midi_in.h"

namespace zm {

void MidiThruProc(const MidiPacketList*, void*, void*) {}
void ConnectMidiSources(bool) {}
void DisconnectMidiSources() {}

}  // namespace zm
