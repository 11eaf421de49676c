/*
 * Checks that UTF-8 cuts by byte count and by character count never split a sequence, that
 * fixed-size field copies and reads work, and that Mac OS Roman converts to UTF-8 and back.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zm {
namespace {

TEST(Text, CutAtCharacterBoundaries) {
  // "é" is two bytes, "€" three.
  EXPECT_EQ(CutUtf8("abc", 5), "abc");
  // A limit of 3 falls inside the two-byte é, so the whole character is dropped.
  EXPECT_EQ(CutUtf8("ab\xC3\xA9", 3), "ab");
  EXPECT_EQ(CutUtf8("ab\xC3\xA9", 4), "ab\xC3\xA9");
  EXPECT_EQ(CutUtf8("\xE2\x82\xAC\xE2\x82\xAC", 5), "\xE2\x82\xAC");
  EXPECT_EQ(CutUtf8("a\xFF" "b", 2), "a\xFF");  // invalid bytes count as one byte
  EXPECT_EQ(CutUtf8Chars("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(CutUtf8Chars("abc", 5), "abc");
}

TEST(Text, FieldCopyTerminatesAndZeroFills) {
  char field[8];
  std::memset(field, 'x', sizeof field);
  // An 8-byte field holds at most 7 bytes plus the terminator; é would need bytes 7 and 8, so the
  // copy stops at 6.
  EXPECT_EQ(CopyToField(field, sizeof field, "abcdef\xC3\xA9"), 6u);
  EXPECT_EQ(FieldText(field, sizeof field), "abcdef");
  EXPECT_EQ(field[7], 0);
  EXPECT_EQ(CopyToField(field, sizeof field, std::string_view("a\0b", 3)), 1u);
  EXPECT_EQ(FieldText(field, sizeof field), "a");
  char full[3] = {'a', 'b', 'c'};
  // A field with no terminator reads as its full size.
  EXPECT_EQ(FieldText(full, 3), "abc");
}

TEST(Text, MacRomanRoundTrip) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = MacRomanToUtf8(all);
  EXPECT_EQ(Utf8ToMacRoman(utf8), all);
  EXPECT_EQ(MacRomanToUtf8("\x80\xDB"), "\xC3\x84\xE2\x82\xAC");  // Ä €
  EXPECT_EQ(Utf8ToMacRoman("\xE4\xB8\xAD" "a"), "?a");           // no Mac OS Roman form
  EXPECT_EQ(Utf8Length("a\xC3\xA9\xE2\x82\xAC"), 3u);
}

}  // namespace
}  // namespace zm
