// The Wii Remote element source record of a patch line.
#pragma once

#include <cstdint>

namespace zm {

struct WiiInfo {
  int32_t wiiIndex;  // remote index from 0
  int32_t wiiState;  // 0 idle, 1 searching, 2 connected, 3 connected with Nunchuk
  int32_t wiiSlot;   // position in the remote list, -1 when none
};

struct _wsrc {
  WiiInfo wsrcInfo;
  char wsrcName[64];
  int32_t wsrcElemID;  // element index 0..22
  int32_t wsrcType;    // 1 button, 2 continuous
  float wsrcValue;
  float wsrcOldValue;  // last passed value
  int32_t wsrcNotFound;
};

}  // namespace zm
