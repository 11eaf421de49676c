// The MIDI source record of a patch line.
#pragma once

#include <cstdint>

namespace zm {

struct _msrc {
  char msrcName[64];     // "%s/%d/%s": source name, channel 1..16, event name
  float msrcValue1;      // data 1 / 127 of the last matched event
  float msrcPrevValue1;
  float msrcValue2;      // data 2 / 127 (program change, channel pressure: data 1 / 127)
  float msrcPrevValue2;
  float msrcLastUsed1;   // value 1 last passed on
  float msrcLastUsed2;   // value 2 last passed on
  int32_t msrcChannel;   // 0..15
  int32_t msrcStatus;    // 0x90, 0xB0, 0xC0, 0xD0 or 0xE0
  int32_t msrcPortID;    // unique id of the source
  int32_t msrcNotFound;  // 1: the source is not connected
  // Memory only: the input ring index this line last took, plus 1 (0: none yet since the line
  // was made or loaded; that first value passes the input filter).
  int32_t msrcTakenSlot;
};

}  // namespace zm
