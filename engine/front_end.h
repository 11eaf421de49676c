// The source front end that every activity check shares: polling divider, variable override,
// filter, behaviour modes, and the hand-over to the action pipeline.
#pragma once

#include "engine/model.h"

namespace zm {

// One polling divider per source kind that has one.
enum PollingDividerKind : int {
  kDividerHID = 0,
  kDividerOSC,
  kDividerWii,
  kDividerSerial,
  kDividerVideo,
  kDividerKinds
};

struct PollingDivider {
  bool check = true;
  int polls = 1;
  bool decidedThisWalk = false;
};
extern PollingDivider gPollingDividers[kDividerKinds];

// Called by the tick before every walk: each divider is decided again at the first line of its
// kind that the walk runs.
void BeginDividerWalk();
// true when a line of this kind may read this tick.
bool PassPollingDivider(int divider);
void ResetPollingDividers();

// The fields of one source copy that the front end works on.
struct SourceValueView {
  float* value = nullptr;  // v, the source's current value as the action reads it
  float* last = nullptr;   // L, the last passed value
  // The value fields that the variable override and a toggle-off write (value included).
  float* fields[3] = {nullptr, nullptr, nullptr};
  int fieldCount = 0;
};

enum class ClipAfterModes { kNever, kModes4And5, kAlways };

struct FrontEndOptions {
  bool idleCount = false;  // the kind counts idle ticks
  ClipAfterModes clip = ClipAfterModes::kNever;
  const float* mode4Raw = nullptr;  // raw value of mode 4; null: v
  float mode4Gain = 10.0f;
  bool firstValue = false;  // the line's first value since it was made or loaded: no filter
};

// Behaviour modes 1..3 on a source value; 0 stops, 1 goes on.
int CheckSourceBehaviour(_action* action, const SourceValueView& view);

// Steps after the raw read that found new data: override, filter, behaviour, the modes that set
// actValue, and the pipeline. Returns the pipeline's result.
ActionResult* FinishSourceCheck(_action* action, int patchIndex, const SourceValueView& view,
                                const FrontEndOptions& options);

}  // namespace zm
