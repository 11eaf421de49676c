// The audio input source record of a patch line.
#pragma once

#include <cstdint>

namespace zm {

struct _asrc {
  char asrcName[64];
  int32_t asrcID;        // 2c level, 2c + 1 pitch of channel c
  float asrcValue;
  float asrcLastValue;   // filter and behaviour reference in a patch copy
  float asrcDisplayValue;
  float asrcShownValue;
};

}  // namespace zm
