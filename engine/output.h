// The output stage of the action chain.
#pragma once

#include "engine/model.h"

namespace zm {

// Turns the output event of an action that generated output into a state change, a hand-over to
// the next action (returns &gNextActionData), an OSC message or a MIDI message. Runs on the tick.
ActionResult* PrepareOutputData(int patchIndex, _action* action);

// Sees every action handed to the output stage, before it is dispatched (tests record outputs with
// it). Runs on the tick; must not block.
class OutputObserver {
 public:
  virtual ~OutputObserver() = default;
  virtual void OutputGenerated(int patchIndex, const _action& action) = 0;
};
// Not owned; null removes it. Set only while the engine is paused or from the tick's own thread.
void SetOutputObserver(OutputObserver* observer);

}  // namespace zm
