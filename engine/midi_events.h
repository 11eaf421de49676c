// MIDI events and the MIDI input ring that the read callback fills and the tick offers to the
// MIDI patch lines.
#pragma once

#include "platform/ring.h"

namespace zm {

struct MidiEventEntry {
  int evPort;     // input: the source's unique id; output log: the destination number
  int evStatus;   // high nibble 0x80..0xE0; a note-off is stored as 0x90
  int evChannel;  // 0..15
  int evData1;
  int evData2;
};

using MidiEventBuffer = InputRing<MidiEventEntry>;

// Written by the MIDI read callback, read by the tick, which alone moves its read index.
extern MidiEventBuffer MidiInputBuffer;
// Written by the MIDI read callback with the same events; the MIDI source browser reads its newest
// entry and keeps its own position in the read index.
extern MidiEventBuffer MonitorBuffer;

}  // namespace zm
