/*
 * Keeps the end-by-signal flag in one lock-free atomic with relaxed order: the handler only sets
 * it and readers poll it, and no other data is published through it.
 */
#include "platform/end_signal.h"

#include <atomic>

namespace zm {

namespace {
std::atomic<bool> gEndSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
}  // namespace

void NoteEndSignal() noexcept { gEndSignalled.store(true, std::memory_order_relaxed); }
bool EndSignalled() noexcept { return gEndSignalled.load(std::memory_order_relaxed); }
void ResetEndSignal() noexcept { gEndSignalled.store(false, std::memory_order_relaxed); }

}  // namespace zm
