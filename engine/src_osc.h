// The OSC message source record of a patch line.
#pragma once

#include <cstdint>

namespace zm {

struct _osrc {
  char osrcName[64];
  int32_t osrcID;        // slot index from 0
  int32_t osrcRangeMin;  // input value that maps to 0
  int32_t osrcRangeMax;  // input value that maps to 1
  float osrcRange;       // osrcRangeMax - osrcRangeMin
  int32_t osrcPortID;
  char osrcAdress[256];
  int32_t osrcType;      // 0 int, 1 float
  float osrcValue;       // engine value 0..1
  float osrcLastValue;   // previous engine value
  float osrcShownValue;
  float osrcGUIValue;
  int32_t oscrParmIndex;  // argument position read, 0..15
  int32_t oscrMaxParms;
  // Memory only: 1 once the line's copy took a message (0 in a line just made or loaded, whose
  // first value passes the input filter).
  int32_t osrcTaken;
};

}  // namespace zm
