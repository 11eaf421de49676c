/*
 * Runs the shared front end of each source activity check. Per-kind polling dividers let a kind
 * read only on some walks, and behaviour modes 1..3 can stop a value. FinishSourceCheck applies
 * the variable override and the filter, sets actValue by mode, clips it if asked, stores the last
 * value and hands the action to ContinuePatchActivity. BeginDividerWalk must run before each walk
 * so that each divider decides only once per walk.
 */
#include "engine/front_end.h"

#include <atomic>
#include <cmath>

#include "engine/action_chain.h"

namespace zm {

namespace {
// A source copy's value field, which the action editor shows while a reader's run writes it.
inline void SetShownValue(float* field, float v) {
  std::atomic_ref<float>(*field).store(v, std::memory_order_relaxed);
}
}  // namespace

PollingDivider gPollingDividers[kDividerKinds];

void BeginDividerWalk() {
  for (auto& d : gPollingDividers) d.decidedThisWalk = false;
}

// The first line of a kind that a walk runs decides for every line of that kind in this walk.
bool PassPollingDivider(int divider) {
  // Out-of-range divider kinds are never throttled.
  if (divider < 0 || divider >= kDividerKinds) return true;
  PollingDivider& d = gPollingDividers[divider];
  if (!d.decidedThisWalk) {
    d.decidedThisWalk = true;
    const int interval = gMaxPollingInterval.load(std::memory_order_relaxed);
    // With an interval of 3, polls goes 1 to 2 to 3 on walks that return false, then 3+1 > 3
    // passes and resets it to 1, so one walk in three reads; an interval of 1 or less always
    // passes.
    if (d.polls + 1 <= interval) {
      d.check = false;
      ++d.polls;
      return false;
    }
    d.check = true;
    d.polls = 1;
    return true;
  }
  return d.check;
}

void ResetPollingDividers() {
  for (auto& d : gPollingDividers) d = PollingDivider{};
}

int CheckSourceBehaviour(_action* a, const SourceValueView& view) {
  const float v = *view.value;
  switch (a->actBehaveMode) {
    case 1:
      // Mode 1 stops on zero and resets the last value and the MIDI data byte; mode 2 stops on any
      // non-zero value.
      if (v == 0.0f) {
        a->outEvent.midiLastDat2 = 0;
        *view.last = 0.0f;
        return 0;
      }
      return 1;
    case 2:
      if (v != 0.0f) {
        a->outEvent.midiLastDat2 = TruncToInt(v);
        *view.last = v;
        return 0;
      }
      return 1;
    case 3:
      if (v == 0.0f) {
        *view.last = 0.0f;
        return 0;
      }
      // Mode 3 lets zero stop; each non-zero value flips the toggle state.
      if (a->actBehaToggleState == 1) {
        a->actBehaToggleState = 0;
        // Toggling off passes the value 0.
        SetShownValue(view.value, 0.0f);
        for (int f = 0; f < view.fieldCount; ++f) SetShownValue(view.fields[f], 0.0f);
      } else {
        a->actBehaToggleState = 1;
      }
      return 1;
    default:
      return 1;
  }
}

ActionResult* FinishSourceCheck(_action* a, int patchIndex, const SourceValueView& view,
                                const FrontEndOptions& options) {
  if (a->actUseVariable != 0) {
    const float x = a->actBehaSelVar != nullptr ? *a->actBehaSelVar : 0.0f;
    for (int f = 0; f < view.fieldCount; ++f) SetShownValue(view.fields[f], x);
  }
  float v = *view.value;
  float L = *view.last;
  // Changes smaller than actFilter are dropped, except for the line's first value.
  if (!options.firstValue && std::fabs(v - L) < a->actFilter) return nullptr;
  if (CheckSourceBehaviour(a, view) == 0) return nullptr;
  // Read again because a toggle-off may have written 0 into the value.
  v = *view.value;
  L = *view.last;

  const float k = a->actBehaValue;
  const int mode = a->actBehaveMode;
  switch (mode) {
    case 4: {
      const float raw = options.mode4Raw != nullptr ? *options.mode4Raw : v;
      float x = a->actValue + raw * k * options.mode4Gain;
      // The negated test also maps NaN to 0.
      a->actValue = !(x > 0.0f) ? 0.0f : (x > 1.0f ? 1.0f : x);
      break;
    }
    case 5:
      a->actValue += std::fabs(v - L) / 20.0f;
      if (a->actValue > 1.0f) a->actValue = 1.0f;
      break;
    case 6:
      // After more idle ticks than actBehaDeltaTime, L equals v, so actValue becomes 0.
      if (a->actIdleTicks > a->actBehaDeltaTime) L = v;
      a->actValue = std::fabs(v - L);
      break;
    case 7:
      // Smoothing: with k 0.5, v 1 and a state of 0, actValue is 0.5.
      a->actValue = (1.0f - k) * v + k * a->actSmoothState;
      a->actSmoothState = a->actValue;
      break;
    default:
      a->actValue = v;
      break;
  }
  const bool clip = options.clip == ClipAfterModes::kAlways ||
                    (options.clip == ClipAfterModes::kModes4And5 && (mode == 4 || mode == 5));
  if (clip) {
    if (!(a->actValue > 0.0f)) a->actValue = 0.0f;
    else if (a->actValue >= 1.0f) a->actValue = 1.0f;
  }
  *view.last = v;

  ActionResult* result = ContinuePatchActivity(a, patchIndex);
  // Idle ticks are reset only after the pipeline has run.
  if (options.idleCount) a->actIdleTicks = 0;
  return result;
}

}  // namespace zm
