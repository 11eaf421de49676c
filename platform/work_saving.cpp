/*
 * Holds the three work-saving switches in process-wide atomics, all on by default. Setters and
 * getters use relaxed order, so each call carries only that flag's own value and orders no other
 * memory.
 */
#include "platform/work_saving.h"

#include <atomic>

namespace zm {

namespace {
std::atomic<bool> gTickSleeps{true};
std::atomic<bool> gMergeRuns{true};
std::atomic<bool> gPaceLoops{true};
}  // namespace

void SetEngineWorkSaving(const EngineWorkSaving& saving) {
  gTickSleeps.store(saving.tickSleeps, std::memory_order_relaxed);
  gMergeRuns.store(saving.mergeRuns, std::memory_order_relaxed);
  gPaceLoops.store(saving.paceLoops, std::memory_order_relaxed);
}

EngineWorkSaving GetEngineWorkSaving() {
  return {TickMaySleep(), MergeInputRuns(), PaceInputLoops()};
}

bool TickMaySleep() { return gTickSleeps.load(std::memory_order_relaxed); }
bool MergeInputRuns() { return gMergeRuns.load(std::memory_order_relaxed); }
bool PaceInputLoops() { return gPaceLoops.load(std::memory_order_relaxed); }

// Passing true stores false in all three flags; passing false sets all three back to true.
void SetEnginePlainMode(bool plain) { SetEngineWorkSaving({!plain, !plain, !plain}); }

}  // namespace zm
