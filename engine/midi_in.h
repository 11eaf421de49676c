// MIDI input: the read callback and the source side of the MIDI set-up.
#pragma once

#include "platform/midi_packet.h"

namespace zm {

// The read callback of the input port; srcRef points at the source's entry of gMidiSourceIDs.
void MidiThruProc(const MidiPacketList* list, void* readRef, void* srcRef);
// Connects every source to the input port and lists it (names shortened at start-up).
void ConnectMidiSources(bool shortenNames);
// Disconnects the listed sources from the input port.
void DisconnectMidiSources();

}  // namespace zm
