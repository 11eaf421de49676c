// The output stage of the action chain.
#pragma once

#include "engine/model.h"

namespace zm {

// Turns the output event of an action that generated output into a state change, a hand-over to
// the next action (returns &gNextActionData), an OSC message or a MIDI message. Runs on the tick.
ActionResult* PrepareOutputData(int patchIndex, _action* action);
// The 14-bit path of controllers and pitch bend.
void Prepare14BitMidiData(int patchIndex, _action* action);

// Sends the OSC message of an action (kind 0x120 or 0x130); installed by the OSC output, which
// records what it sent with StoreOSCData. With none installed OSC events send nothing.
using OSCOutputSender = void (*)(int patchIndex, _action* action, int kind);
void SetOSCOutputSender(OSCOutputSender sender);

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
