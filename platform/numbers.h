// Locale-independent number text. The process locale is set by Qt, so printf/strtod must not be
// used for numbers that go to or come from files and descriptors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zm {

// Leading blanks (space, tab, CR, LF) are skipped; a leading '+' is accepted. The whole rest of
// the text must be the number unless the *Prefix forms are used, which report how many characters
// they consumed (blanks included).
std::optional<int64_t> ParseInt(std::string_view text);
std::optional<double> ParseDouble(std::string_view text);
std::optional<int64_t> ParseIntPrefix(std::string_view text, size_t* consumed);
std::optional<double> ParseDoublePrefix(std::string_view text, size_t* consumed);
// Whether the text is a decimal integer within 32 bits, blanks around it aside: what every number
// of a configuration package is written as.
bool IsInt32Text(std::string_view text);

// Integer to decimal text.
std::string FormatInt(int64_t value);
// Shortest text that reads back to the same double.
std::string FormatDouble(double value);
// Fixed number of decimals, like "%.*f" in the C locale.
std::string FormatFixed(double value, int decimals);

}  // namespace zm
