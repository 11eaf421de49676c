// Four-character codes ('zMp1', 'FbMJ') as 32-bit ids: the first character in the high byte.
#pragma once

#include <cstdint>

namespace zm {

constexpr uint32_t FourCharCode(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

}  // namespace zm
