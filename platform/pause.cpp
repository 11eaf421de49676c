#include "platform/pause.h"

#include <thread>

#include "platform/tick.h"

namespace zm {

std::atomic<bool> gDontRun{false};
std::atomic<int> gWalksInFlight{0};

// The walker announces itself before it looks at the flag, and the pauser sets the flag before it
// looks at the counter (both sequentially consistent), so at least one of them sees the other.
WalkGuard::WalkGuard() noexcept : entered_(false) {
  gWalksInFlight.fetch_add(1, std::memory_order_seq_cst);
  if (gDontRun.load(std::memory_order_seq_cst)) {
    gWalksInFlight.fetch_sub(1, std::memory_order_seq_cst);
    return;
  }
  entered_ = true;
}

WalkGuard::~WalkGuard() {
  if (entered_) gWalksInFlight.fetch_sub(1, std::memory_order_seq_cst);
}

void WaitForWalksToLeave() noexcept {
  while (gWalksInFlight.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

// A sleeping tick's skipped periods are accounted before the pause, with the configuration they
// ran on; those of the pause are left out, as a paused run does nothing.
static bool PauseAfterSettling() noexcept {
  if (!gDontRun.load(std::memory_order_seq_cst)) SettleTickBeforePause();
  return gDontRun.exchange(true, std::memory_order_seq_cst);
}

EnginePause::EnginePause() noexcept : saved_(PauseAfterSettling()) { WaitForWalksToLeave(); }

EnginePause::~EnginePause() {
  if (!saved_) DropTickPeriodsOfPause();
  gDontRun.store(saved_, std::memory_order_seq_cst);
  // The edit may have given a sleeping tick something to do.
  if (!saved_) ResumeTickForChange();
}

void ClearEnginePause() noexcept {
  if (gDontRun.load(std::memory_order_seq_cst)) DropTickPeriodsOfPause();
  gDontRun.store(false, std::memory_order_seq_cst);
  ResumeTickForChange();
}

void ResetPauseState() noexcept {
  gDontRun.store(false);
  gWalksInFlight.store(0);
}

}  // namespace zm
