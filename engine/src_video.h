// The tracked video value source record of a patch line.
#pragma once

#include <cstdint>

namespace zm {

struct _vsrc {
  char vsrcName[32];
  int32_t vsrcElemIndex;    // 0..5
  int32_t vsrcObjectIndex;  // tracker channel from 0
  int32_t vsrcRange;
  float vsrcValue;
  float vsrcOldValue;
  int32_t vsrcUnbound;      // 1: not yet bound to a live object
};

}  // namespace zm
