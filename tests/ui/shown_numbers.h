// The numbers the editors show in their boxes ("%.2f" of a value times the data range) and the
// value the engine must use for such a number: the number divided by the data range, rounded once
// to a float. Worked out from the text alone, apart from the program's own conversions.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace zm::test {

// A number of data units as a box shows it: "%.2f".
inline std::string ShownText(double units) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", units);
  return text;
}

// The hundredths a box's text shows ("-12.34" gives -1234); none when the text is no such number.
inline std::optional<int64_t> ShownHundredthsOf(const std::string& text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  int64_t whole = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) whole = whole * 10 + (text[i] - '0');
  if (digits == 0 || i + 3 != text.size() || text[i] != '.') return std::nullopt;
  const char a = text[i + 1], b = text[i + 2];
  if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
  const int64_t h = whole * 100 + (a - '0') * 10 + (b - '0');
  return negative ? -h : h;
}

// The value of `hundredths` of a data unit at data range `range`.
inline float ValueOfHundredthsAt(int64_t hundredths, double range) {
  return static_cast<float>(static_cast<double>(hundredths) / (100.0 * range));
}

// The value a box's number stands for at `range` (NaN when the text is no number).
inline float ValueOfShownNumber(const std::string& text, double range) {
  const std::optional<int64_t> h = ShownHundredthsOf(text);
  return h ? ValueOfHundredthsAt(*h, range) : static_cast<float>(NAN);
}

}  // namespace zm::test
