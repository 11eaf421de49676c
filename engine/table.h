// Tables: the record of one 65536-point transfer curve and the table list.
#pragma once

#include "engine/capacities.h"

namespace zm {

struct _tab {
  char tabName[32];
  int tabPoints;          // points the lookup uses: 65536
  char tabInput[4096];    // descriptor text
  float tabLastInput;     // last input value looked up
  float tabInputMin;      // learned input range
  float tabInputMax;
  int tabType;            // 0 curve descriptor, 1 number list
  int tabNumberCount;     // numbers in the number list (set by the numbers generator)
  float tabValues[kTablePoints];
};

// The tables, entries 0 .. gMaxTables - 1; TableList owns them.
extern _tab* TableList[kMaxTables];
extern int gMaxTables;

// A zeroed table record with tabPoints set; null when memory is short.
_tab* AllocateTable();
// Frees every table and empties the list (tests, clearing a configuration).
void ResetTables();

}  // namespace zm
