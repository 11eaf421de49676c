// The output stage as far as the engine core needs it: state changes and next actions. MIDI and
// OSC messages are built and sent by the MIDI and OSC output, which extend this file.
#include "engine/output.h"

namespace zm {

namespace {
OutputObserver* gObserver = nullptr;
}  // namespace

void SetOutputObserver(OutputObserver* observer) { gObserver = observer; }

ActionResult* PrepareOutputData(int patchIndex, _action* action) {
  if (action == nullptr) return nullptr;
  if (gObserver != nullptr) gObserver->OutputGenerated(patchIndex, *action);
  switch (action->outEvent.outStatus) {
    case kOutStateChange: {
      int s = action->actStateValue;
      if (action->actStateFixed != 0) {
        const float v = action->actStateVar != nullptr ? *action->actStateVar : 0.0f;
        s = TruncToInt(v * 127.0 + 0.5) - 1;
      }
      const int last = (gMaxStates < kStateRows ? gMaxStates : kStateRows) - 1;
      if (s > last) s = last;
      if (s < 0) s = 0;
      gCurrentState.store(s, std::memory_order_relaxed);
      return nullptr;
    }
    case kOutNextAction: {
      int n = action->actOutNextAction;
      if (n < 0 || n >= gMaxActions || n >= kMaxActions) n = 0;
      _action* next = gMaxActions > 0 ? ActionList[n] : nullptr;
      if (next == nullptr) return nullptr;
      gNextActionData = ActionResult{next, patchIndex};
      next->actValue = next->actCalibrate != 0 ? action->actOutScaled : action->actOutValue;
      return &gNextActionData;
    }
    default:
      return nullptr;
  }
}

}  // namespace zm
