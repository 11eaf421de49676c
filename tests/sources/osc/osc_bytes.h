// Builds OSC datagrams byte by byte for the tests, benchmarks and fuzz seeds.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zm::osctest {

class OscBytes {
 public:
  // A zero-terminated string padded with zeros to a multiple of 4 bytes.
  OscBytes& S(std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    do {
      bytes.push_back(0);
    } while (bytes.size() % 4 != 0);
    return *this;
  }
  // Raw bytes, no terminator or padding.
  OscBytes& Raw(std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  OscBytes& I(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  OscBytes& F(float v) { return U32(std::bit_cast<uint32_t>(v)); }
  OscBytes& U32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(v >> shift));
    return *this;
  }
  OscBytes& U64(uint64_t v) { return U32(static_cast<uint32_t>(v >> 32)).U32(static_cast<uint32_t>(v)); }
  // A blob: size, the bytes, padding.
  OscBytes& B(const std::vector<uint8_t>& blob) {
    I(static_cast<int32_t>(blob.size()));
    bytes.insert(bytes.end(), blob.begin(), blob.end());
    while (bytes.size() % 4 != 0) bytes.push_back(0);
    return *this;
  }
  // A bundle element: its size, then its bytes.
  OscBytes& Element(const std::vector<uint8_t>& element) {
    I(static_cast<int32_t>(element.size()));
    bytes.insert(bytes.end(), element.begin(), element.end());
    return *this;
  }

  std::vector<uint8_t> bytes;
};

inline std::vector<uint8_t> Bundle(uint64_t timeTag, const std::vector<std::vector<uint8_t>>& elements) {
  OscBytes b;
  b.S("#bundle").U64(timeTag);
  for (const auto& e : elements) b.Element(e);
  return b.bytes;
}

// `levels` bundles with the time tag 1 nested around `inner`.
inline std::vector<uint8_t> Nested(int levels, std::vector<uint8_t> inner) {
  for (int i = 0; i < levels; ++i) inner = Bundle(1, {inner});
  return inner;
}

}  // namespace zm::osctest
