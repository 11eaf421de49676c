#include "engine/timer.h"

namespace zm {

_tsrc* TimerList[kMaxTimers] = {};
int gMaxTimers = 0;
std::atomic<int> gExternalSyncInUse{0};

// Stepping comes with the timer module; until then the timers hold their values.
void UpdateTimers() {}

void GetTimerData(_tsrc* copy) {
  if (copy == nullptr) return;
  const int n = gMaxTimers < kMaxTimers ? gMaxTimers : kMaxTimers;
  for (int t = 0; t < n; ++t) {
    const _tsrc* master = TimerList[t];
    if (master != nullptr && master->tsrcID == copy->tsrcID) {
      copy->tsrcValue = master->tsrcValue;
      return;
    }
  }
}

void ResetTimers() {
  for (auto*& t : TimerList) {
    delete t;
    t = nullptr;
  }
  gMaxTimers = 0;
}

}  // namespace zm
