// Tables: the record of one 65536-point transfer curve, the table list, the clamping helpers and
// the initial values every creator gives a new table.
//
// The descriptor language that rebuilds the points from text is in engine/table_descriptor.h,
// the generators that shape a table from the editor in engine/table_generators.h.
#pragma once

#include "engine/capacities.h"

namespace zm {

// Size of the descriptor field, terminator included. Large enough that every rewrite of a table
// (a data-range change turns each bare number into a four-token segment, a number list becomes
// one segment per number) still fits; the tables file reader takes the same size.
inline constexpr int kTableInputSize = 16384;
// At most this many tokens of a descriptor are read; the rest is ignored.
inline constexpr int kMaxDescriptorTokens = 4096;
// Characters of one token that are looked at.
inline constexpr int kMaxTokenChars = 31;
// The numbers text of the numbers generator is read up to this many bytes.
inline constexpr int kMaxNumbersText = 4095;

// The learned input range after a reset: a minimum above the maximum means nothing learned yet.
inline constexpr float kResetInputMin = 0.999999f;
inline constexpr float kResetInputMax = 0.0f;

struct _tab {
  char tabName[32];
  int tabPoints;                   // points the lookup uses: 65536
  char tabInput[kTableInputSize];  // descriptor text, NUL-terminated
  float tabLastInput;              // last input value looked up
  float tabInputMin;               // learned input range
  float tabInputMax;
  int tabType;                     // 0 curve descriptor, 1 number list (other values: curve)
  int tabNumberCount;              // numbers in the number list (set by the numbers generator)
  float tabValues[kTablePoints];
};

// The tables, entries 0 .. gMaxTables - 1; TableList owns them.
extern _tab* TableList[kMaxTables];
extern int gMaxTables;

// A zeroed table record with tabPoints set; null when memory is short.
_tab* AllocateTable();
// Frees every table and empties the list (tests, clearing a configuration).
void ResetTables();

// 0 when v < 0, max when v >= max, else v.
int CheckIRange(int v, int max);
// 0 when v < 0 or not a number, max when v > max, else v.
float CheckFRange(float v, float max);

// The range a descriptor's numbers are read in: `range` when it is a positive finite number,
// else the data range preference gDataRange, else 127.
float UsableRange(float range);

// Forgets the learned input range (minimum 0.999999, maximum 0).
void ResetLearnedRange(_tab* tab);

// ---- Initial values of new tables ------------------------------------------------------------
// Each clears the whole record first; tabPoints becomes 65536. `range` is the data range the
// descriptor is written in (gDataRange at the time).

// Every creator gives the points that its descriptor rebuilds when the package is read again.
// A plain new table: "Table <number>", the rising line "lin,R,0.00,R;".
void InitNewTable(_tab* tab, int number, float range);
// The table made for the one patch line of an action, named by the line's source kind and line
// (line + 1 in the name), with the rising line "lin,R,0.00,R;". Returns false and leaves the
// record alone for a kind without a scale table.
bool InitScaledTable(_tab* tab, int kind, int line, float range);
// The first table of an empty configuration: "Invert", the falling line "lin,R,R,0.00;".
void InitFirstTable(_tab* tab, float range);
// A table about to be read from a configuration (index from 0): the reader's defaults
// "Default Table <index + 1>", "lin,127.00,0.00,127.00;", type 0, and a reset learned range.
// The reader then stores what the file holds and calls RegenerateTable.
void InitReadTable(_tab* tab, int index);

}  // namespace zm
