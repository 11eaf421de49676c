#include "platform/input_echo.h"

#include <atomic>

#include "platform/tick.h"

namespace zm {
namespace {

constexpr int kSlots = 256;  // direct-mapped by the fingerprint's low bits

// Each slot: the fingerprint's high 32 bits, then the microsecond it was sent (low 32 bits, which
// wrap after an hour: only differences of a few milliseconds are looked at).
std::atomic<uint64_t> gSent[kSlots];

uint32_t NowUs() noexcept { return static_cast<uint32_t>(MonotonicNs() / 1'000); }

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
  const uint64_t value = (fingerprint & 0xFFFFFFFF00000000ull) | NowUs();
  gSent[fingerprint % kSlots].store(value, std::memory_order_relaxed);
}

bool IsEchoOfOutput(uint64_t fingerprint) noexcept {
  const uint64_t value = gSent[fingerprint % kSlots].load(std::memory_order_relaxed);
  if (value == 0 || (value & 0xFFFFFFFF00000000ull) != (fingerprint & 0xFFFFFFFF00000000ull))
    return false;
  const uint32_t sent = static_cast<uint32_t>(value);
  return NowUs() - sent <= kEchoWindowUs;
}

void ClearSentOutput() noexcept {
  for (auto& s : gSent) s.store(0, std::memory_order_relaxed);
}

}  // namespace zm
