// Four-character codes: the commands of menu items and controls, and the signatures of controls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zm {

using CommandCode = std::uint32_t;

// 'abcd' packed big-endian, as the classic four-character literals were.
constexpr CommandCode FourCC(std::string_view s) {
  CommandCode c = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    c = (c << 8) | static_cast<unsigned char>(i < s.size() ? s[i] : ' ');
  }
  return c;
}

// Accepts exactly four printable ASCII characters.
inline bool ParseFourCC(std::string_view s, CommandCode* out) {
  if (s.size() != 4) return false;
  for (char ch : s) {
    if (ch < 0x20 || ch > 0x7e) return false;
  }
  *out = FourCC(s);
  return true;
}

inline std::string FourCCText(CommandCode c) {
  std::string s(4, ' ');
  for (int i = 3; i >= 0; --i) {
    s[static_cast<std::size_t>(i)] = static_cast<char>(c & 0xff);
    c >>= 8;
  }
  return s;
}

}  // namespace zm
