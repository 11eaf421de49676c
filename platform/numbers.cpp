/*
 * Parses and formats numbers with std::from_chars and std::to_chars, which do not look at the
 * locale. ParsePrefix skips blanks and one '+' and then reads as far as from_chars will.
 * ParseWhole wraps it and refuses anything but blanks after the number. The four public parsers
 * forward to one of the two. IsInt32Text is a separate check that scans the digits itself.
 */
#include "platform/numbers.h"

#include <charconv>
#include <cmath>

namespace zm {

namespace {

size_t SkipBlanks(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n')) ++i;
  return i;
}

template <class T>
std::optional<T> ParsePrefix(std::string_view text, size_t* consumed) {
  size_t i = SkipBlanks(text);
  if (i < text.size() && text[i] == '+') {
    // "+-3" is not a number.
    if (i + 1 < text.size() && text[i + 1] == '-') return std::nullopt;
    // from_chars accepts a leading '-' but no '+', so the '+' is stepped over before the call.
    ++i;
  }
  T value{};
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  std::from_chars_result r;
  if constexpr (std::is_floating_point_v<T>) {
    r = std::from_chars(first, last, value, std::chars_format::general);
  } else {
    r = std::from_chars(first, last, value, 10);
  }
  if (r.ec != std::errc()) return std::nullopt;
  // consumed counts from the start of text, blanks included: for "  42x" it is 4.
  if (consumed) *consumed = static_cast<size_t>(r.ptr - text.data());
  return value;
}

template <class T>
std::optional<T> ParseWhole(std::string_view text) {
  size_t used = 0;
  auto v = ParsePrefix<T>(text, &used);
  if (!v) return std::nullopt;
  // Trailing blanks are allowed, anything else is not.
  if (used + SkipBlanks(text.substr(used)) != text.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<int64_t> ParseInt(std::string_view text) { return ParseWhole<int64_t>(text); }
std::optional<double> ParseDouble(std::string_view text) { return ParseWhole<double>(text); }
std::optional<int64_t> ParseIntPrefix(std::string_view text, size_t* consumed) {
  return ParsePrefix<int64_t>(text, consumed);
}
std::optional<double> ParseDoublePrefix(std::string_view text, size_t* consumed) {
  return ParsePrefix<double>(text, consumed);
}

std::string FormatInt(int64_t value) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string FormatDouble(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string FormatFixed(double value, int decimals) {
  // Decimals are held to 0..30: -2 gives 0 and 50 gives 30.
  if (decimals < 0) decimals = 0;
  if (decimals > 30) decimals = 30;
  // 400 bytes hold the largest double in fixed form: a sign, 309 integer digits, the point and 30
  // decimals make 341.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
  return std::string(buf, r.ptr);
}

bool IsInt32Text(std::string_view t) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && blank(t.back())) t.remove_suffix(1);
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // More than ten digits cannot fit in 32 bits, and with at most ten v stays far inside int64. A
  // lone sign leaves nothing and is refused.
  if (t.empty() || t.size() > 10) return false;
  int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // The negative case compares -v, so "-2147483648" passes while "2147483648" fails.
  return negative ? -v >= INT32_MIN : v <= INT32_MAX;
}

}  // namespace zm
