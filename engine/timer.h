// Timers: the record, the list of master timers and the calls the tick makes into them.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/capacities.h"

namespace zm {

struct _tsrc {
  int32_t tsrcID;         // index in TimerList
  char tsrcName[64];
  int32_t tsrcRate;       // step period setting in ticks, 0..9999
  float tsrcElapsed;      // time since the last step, 1/9999 per tick
  int32_t tsrcRepeats;    // cycles to run, -1 endless
  int32_t tsrcSteps;      // steps per cycle
  int32_t tsrcCount;      // completed cycles
  float tsrcStepSize;     // 1 / tsrcSteps
  float tsrcValue;        // the timer's output
  float tsrcLastValue;    // a patch line's copy: value last processed by the line
  float tsrcShownValue;   // the listed timer: value last shown
  float tsrcRateF;        // tsrcRate / 9999
  int32_t tsrcSyncMode;   // 1: stepped by MIDI clock, else by the tick
};

// The master timers, entries 0 .. gMaxTimers - 1.
extern _tsrc* TimerList[kMaxTimers];
extern int gMaxTimers;
// 1 while the MIDI read callback must step clock-synced timers.
extern std::atomic<int> gExternalSyncInUse;

// Steps the tick-driven timers; the tick calls it first on every run that is not paused.
void UpdateTimers();
// Copies the master's value into a timer line's own copy (the master with the same id).
void GetTimerData(_tsrc* copy);

// Frees every timer and empties the list (tests, clearing a configuration).
void ResetTimers();

}  // namespace zm
