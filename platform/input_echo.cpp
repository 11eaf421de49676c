#include "platform/input_echo.h"

#include <atomic>

#include "platform/tick.h"

namespace zm {
namespace {

constexpr int kSlots = 256;  // direct-mapped by the fingerprint's low bits

// Each slot: the fingerprint's high 32 bits; bit 31, set when the output was made from a return;
// and the microsecond it was sent in the low 31 bits (which wrap after 35 minutes: only
// differences of a few milliseconds are looked at).
constexpr uint64_t kHigh = 0xFFFFFFFF00000000ull;
constexpr uint64_t kFromReturn = 0x80000000ull;
constexpr uint32_t kTimeMask = 0x7FFFFFFFu;
std::atomic<uint64_t> gSent[kSlots];
std::atomic<bool> gFromReturn{false};
std::atomic<uint64_t> gReturnsHeard[2];

uint32_t NowUs() noexcept { return static_cast<uint32_t>(MonotonicNs() / 1'000) & kTimeMask; }

}  // namespace

uint64_t OutputFingerprint(const void* bytes, size_t size) noexcept {
  uint64_t h = 1469598103934665603ull;
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h == 0 ? 1 : h;
}

uint64_t MidiFingerprint(uint8_t status, uint8_t data1, uint8_t data2) noexcept {
  if ((status & 0xF0) == 0x80) {
    status = static_cast<uint8_t>(0x90 | (status & 0x0F));
    data2 = 0;
  }
  // Program change and channel pressure carry one data byte.
  if ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) data2 = 0;
  const uint8_t bytes[3] = {status, data1, data2};
  return OutputFingerprint(bytes, sizeof bytes);
}

void NoteSentOutput(uint64_t fingerprint) noexcept {
  const uint64_t fromReturn = gFromReturn.load(std::memory_order_relaxed) ? kFromReturn : 0;
  gSent[fingerprint % kSlots].store((fingerprint & kHigh) | fromReturn | NowUs(),
                                    std::memory_order_relaxed);
}

void SetOutputFromReturn(bool fromReturn) noexcept {
  gFromReturn.store(fromReturn, std::memory_order_relaxed);
}

uint8_t ReturnOfOutput(uint64_t fingerprint) noexcept {
  const uint64_t value = gSent[fingerprint % kSlots].load(std::memory_order_relaxed);
  if (value == 0 || (value & kHigh) != (fingerprint & kHigh)) return kNoReturn;
  const uint32_t sent = static_cast<uint32_t>(value) & kTimeMask;
  if (((NowUs() - sent) & kTimeMask) > kEchoWindowUs) return kNoReturn;
  const uint8_t kind = (value & kFromReturn) != 0 ? kLoopReturn : kFirstReturn;
  gReturnsHeard[kind - 1].fetch_add(1, std::memory_order_relaxed);
  return kind;
}

uint64_t ReturnsHeard(uint8_t kind) noexcept {
  return kind == kFirstReturn || kind == kLoopReturn
             ? gReturnsHeard[kind - 1].load(std::memory_order_relaxed)
             : 0;
}

void ClearSentOutput() noexcept {
  for (auto& s : gSent) s.store(0, std::memory_order_relaxed);
  gFromReturn.store(false, std::memory_order_relaxed);
}

}  // namespace zm
