// OSC 1.0 encoding of one message wrapped in a bundle whose time tag means "immediately".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zm {

// The OSC time tag for "immediately": 0 seconds, fraction 1.
inline constexpr uint64_t kOscTimeTagImmediately = 1;
// The most argument letters one message's type tag may hold.
inline constexpr int kOscMaxArguments = 126;

struct OscArg {
  char type;  // 'f' or 'i'
  union {
    float f;
    int32_t i;
  };
  static OscArg Float(float v) {
    OscArg a{};
    a.type = 'f';
    a.f = v;
    return a;
  }
  static OscArg Int(int32_t v) {
    OscArg a{};
    a.type = 'i';
    a.i = v;
    return a;
  }
};

// Writes "#bundle\0", the time tag 1, the element size and the message (address, type tag and
// arguments, each padded to 4 bytes, big-endian) into out. Returns the packet size, or 0 when it
// does not fit `capacity`, the address is empty, holds a NUL, or there are more than 126
// arguments of a type other than 'f' and 'i'.
size_t EncodeBundledMessage(uint8_t* out, size_t capacity, std::string_view address, const OscArg* args,
                            int count);

// The message alone, without the bundle around it (same rules).
size_t EncodeMessage(uint8_t* out, size_t capacity, std::string_view address, const OscArg* args,
                     int count);

}  // namespace zm
