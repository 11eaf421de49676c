// The serial board input source record of a patch line.
#pragma once

#include <cstdint>

namespace zm {

struct SerialPref;  // per-board settings of the serial sources

struct _ssrc {
  SerialPref* ssrcPref;
  char ssrcName[64];
  int32_t ssrcElemIndex;
  char ssrcPinType;       // 'a' analog, 'd' digital, other: the board's own input
  int32_t ssrcPinNumber;
  int32_t ssrcResolution;
  float ssrcValue;
  float ssrcOldValue;
  int32_t ssrcNotFound;
  // The board settings index the configuration held, plus 1 (0: none), kept for a line whose
  // settings are not on this machine so that a save writes back what was read.
  int32_t ssrcReadPrefIndex1;
};

}  // namespace zm
