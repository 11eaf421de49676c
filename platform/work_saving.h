// The engine saves work three ways: the tick sleeps while nothing needs it, input that waits for
// a run is taken in one merged run (every message still acts in a walk of its own, in the order
// they came; the run writes the table stores of all of them out once), and a loop of the
// program's own output coming back to its input is paced. Each can be switched off, giving the
// plain engine (tick always awake, one message a run, no pacing) that the saving one must match
// output for output.
#pragma once

namespace zm {

struct EngineWorkSaving {
  bool tickSleeps = true;  // the tick sleeps while nothing needs it
  bool mergeRuns = true;   // waiting input is taken in one run
  bool paceLoops = true;   // echoes of the program's own output are paced
};

// Any thread. The program never changes them; tests set them before the engine starts.
void SetEngineWorkSaving(const EngineWorkSaving& saving);
EngineWorkSaving GetEngineWorkSaving();

// Single switches, cheap enough for every run.
bool TickMaySleep();
bool MergeInputRuns();
bool PaceInputLoops();

// All three off (plain) or on (the program's default).
void SetEnginePlainMode(bool plain);

}  // namespace zm
