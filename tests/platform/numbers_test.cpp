/*
 * Checks number parsing and formatting that does not depend on the locale. The whole-string
 * parsers accept surrounding whitespace and one sign, and the prefix parsers report how many
 * characters they used. Formatted doubles must parse back to the same value.
 */
#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace zm {
namespace {

// Leading and trailing whitespace and one sign are accepted. Other trailing text, blanks, doubled
// signs, fractions and values beyond int64 are all rejected.
TEST(Numbers, ParseIntTable) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"0", true, 0},       {"  42", true, 42},  {"\t-7", true, -7}, {"+5", true, 5},
      {"12 ", true, 12},    {"", false, 0},      {"   ", false, 0},  {"abc", false, 0},
      {"12abc", false, 0},  {"+-3", false, 0},   {"1.5", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    auto v = ParseInt(c.text);
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    if (c.ok && v) {
      EXPECT_EQ(*v, c.value) << c.text;
    }
  }
}

TEST(Numbers, ParseDoubleAndPrefix) {
  EXPECT_DOUBLE_EQ(*ParseDouble(" 0.25"), 0.25);
  EXPECT_DOUBLE_EQ(*ParseDouble("-1e3"), -1000.0);
  EXPECT_FALSE(ParseDouble("0,25").has_value());
  size_t used = 0;
  // `used` includes the leading spaces. "  3.5" is five characters, and parsing stops at the
  // comma.
  auto v = ParseDoublePrefix("  3.5,rest", &used);
  ASSERT_TRUE(v);
  EXPECT_DOUBLE_EQ(*v, 3.5);
  EXPECT_EQ(used, 5u);
  auto i = ParseIntPrefix("17;", &used);
  ASSERT_TRUE(i);
  EXPECT_EQ(*i, 17);
  EXPECT_EQ(used, 2u);
}

TEST(Numbers, FormatRoundTrips) {
  EXPECT_EQ(FormatInt(-12), "-12");
  EXPECT_EQ(FormatFixed(0.5, 3), "0.500");
  EXPECT_EQ(FormatFixed(-2.0, 0), "-2");
  // FormatDouble must write enough digits for an exact round trip, even for 1/3 and 1e300.
  for (double d : {0.1, 1.0 / 3.0, 127.0, -0.0001, 1e300}) EXPECT_EQ(*ParseDouble(FormatDouble(d)), d);
}

// Qt sets the process locale; numbers must not follow it.
TEST(Numbers, IndependentOfCommaLocale) {
  const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "nl_NL.UTF-8"};
  const char* set = nullptr;
  // The first comma-decimal locale that can be set is used. "C" is restored at the end.
  for (const char* l : locales)
    if ((set = std::setlocale(LC_ALL, l))) break;
  if (!set) GTEST_SKIP() << "no comma-decimal locale installed";
  EXPECT_EQ(FormatFixed(0.5, 2), "0.50");
  EXPECT_DOUBLE_EQ(*ParseDouble("0.75"), 0.75);
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace zm
