/*
 * Tests the OSC datagram decoder and the paths its messages take into the input ring. A table of
 * datagrams goes through parseEach, is rendered as text and compared, and each case also checks
 * that parseBuf yields the first of the same messages. Further tests cover: nesting depth being
 * reset for each datagram; argument values and the port index; how FillOSCInputEntry lays
 * arguments out by position from the end; and the input ring's wrap-around and overrun counting.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sources/osc/osc_decode.h"
#include "tests/sources/osc/osc_bytes.h"

namespace zm {
namespace {

using osctest::Bundle;
using osctest::Nested;
using osctest::OscBytes;

// "address f1.5 i7 s:text b3" for each message of the datagram, joined by " | ", or "dropped".
std::string Render(bufParser& parser, const std::vector<uint8_t>& bytes) {
  // The callback lambda captures nothing, so it reaches this buffer only because the buffer is
  // static. Render is therefore not reentrant, and the clear on the next line must come before any
  // parse.
  static std::string out;
  out.clear();
  packetList list;
  // A return of 0 means the whole datagram was dropped. Otherwise the lambda has run once per
  // message, in datagram order, and "|" separates them.
  const int n = parser.parseEach(bytes.data(), static_cast<int>(bytes.size()), 0, list, [](packetList* m) {
    if (!out.empty()) out += " | ";
    out += std::string(m->address);
    for (const packet& p : m->array) {
      char number[32];
      switch (p.type) {
        case kOSCTypeInt:
          // to_chars gives the shortest form, which is why the expected strings read "i-7" and
          // "f0.25" with no padding or trailing zeros.
          out += " i" + std::string(number, std::to_chars(number, number + 32, p.intValue).ptr);
          break;
        case kOSCTypeFloat:
          out += " f" + std::string(number, std::to_chars(number, number + 32, p.floatValue).ptr);
          break;
        case kOSCTypeString:
          out += " s:" + std::string(p.stringValue);
          break;
        case kOSCTypeBlob:
          out += " b" + std::string(number, std::to_chars(number, number + 32, p.blobSize).ptr);
          break;
      }
    }
  });
  // parseBuf gives the first of the same messages.
  packetList first;
  const int one = parser.parseBuf(bytes.data(), static_cast<int>(bytes.size()), 0, first);
  // parseBuf returns 1 whenever parseEach took at least one message, and 0 when it dropped the
  // datagram.
  EXPECT_EQ(one, n > 0 ? 1 : 0);
  // The rendered text must begin with parseBuf's address, so parseBuf is checked to take the first
  // message rather than a later one.
  if (n > 0) EXPECT_EQ(out.substr(0, first.address.size()), first.address);
  return n == 0 ? "dropped" : out;
}

// The result is 16 bytes: "/fader" padded to 8, ",f" padded to 4, then a 4-byte float. Truncating
// it to 14 bytes therefore cuts inside the float.
std::vector<uint8_t> Fader() { return OscBytes().S("/fader").S(",f").F(0.25f).bytes; }

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size) {
  // This only shrinks the buffer here. For example, a one-element bundle cut to 19 bytes keeps
  // "#bundle" with its terminator (8 bytes) and the time tag (8 bytes), then stops 3 bytes into
  // the element's size field.
  bytes.resize(size);
  return bytes;
}

struct DecodeCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::string expected;
};

// Per this table, time tags 0 to 255 are accepted, while 256 and one second (1 in the upper 32
// bits) drop the bundle. Nesting of 32 bundles is accepted and 33 is dropped. A bad element inside
// a bundle is skipped while its neighbours are kept, but an element whose size runs past the end
// ends the bundle.
TEST(OSCDecode, Table) {
  const std::vector<DecodeCase> cases = {
      {"float", Fader(), "/fader f0.25"},
      {"int", OscBytes().S("/n").S(",i").I(-7).bytes, "/n i-7"},
      {"mixed fi", OscBytes().S("/m").S(",fi").F(1.5f).I(7).bytes, "/m f1.5 i7"},
      {"strings", OscBytes().S("/s").S(",ssi").S("abcd").S("").I(3).bytes, "/s s:abcd s: i3"},
      {"blob then int", OscBytes().S("/b").S(",bi").B({1, 2, 3}).I(9).bytes, "/b b3 i9"},
      {"empty blob", OscBytes().S("/b").S(",b").B({}).bytes, "/b b0"},
      {"no arguments", OscBytes().S("/go").S(",").bytes, "/go"},
      {"address of 4n chars", OscBytes().S("/abc").S(",i").I(1).bytes, "/abc i1"},
      {"bundle, time tag 1", Bundle(1, {Fader()}), "/fader f0.25"},
      {"bundle, time tag 0", Bundle(0, {Fader()}), "/fader f0.25"},
      {"bundle, time tag 255", Bundle(255, {Fader()}), "/fader f0.25"},
      {"bundle, time tag 256", Bundle(256, {Fader()}), "dropped"},
      {"bundle, time tag 1 s", Bundle(uint64_t{1} << 32, {Fader()}), "dropped"},
      {"bundle of two, both taken in order",
       Bundle(1, {OscBytes().S("/first").S(",i").I(1).bytes, OscBytes().S("/second").S(",i").I(2).bytes}),
       "/first i1 | /second i2"},
      {"bundle, bad first element, good second",
       Bundle(1, {OscBytes().S("x").bytes, Fader()}), "/fader f0.25"},
      {"bundle, broken message between two",
       Bundle(1, {OscBytes().S("/a").S(",i").I(1).bytes, OscBytes().S("/x").S(",ff").F(1.0f).bytes,
                  OscBytes().S("/b").S(",i").I(2).bytes}),
       "/a i1 | /b i2"},
      {"bundle, nested bundle between messages",
       Bundle(1, {OscBytes().S("/a").S(",i").I(1).bytes, Bundle(1, {OscBytes().S("/n").S(",i").I(5).bytes, Fader()}),
                  OscBytes().S("/b").S(",i").I(2).bytes}),
       "/a i1 | /n i5 | /fader f0.25 | /b i2"},
      {"bundle, too deep inner bundle dropped, the rest taken",
       Bundle(1, {OscBytes().S("/a").S(",i").I(1).bytes, Nested(32, Fader())}), "/a i1"},
      {"bundle, element past the end ends it",
       OscBytes().S("#bundle").U64(1).Element(OscBytes().S("/a").S(",i").I(1).bytes).I(64).Raw("/b\0\0,\0\0\0").bytes,
       "/a i1"},
      {"bundle nested 32", Nested(32, Fader()), "/fader f0.25"},
      {"bundle nested 33", Nested(33, Fader()), "dropped"},
      {"bundle of 19 bytes", Truncated(Bundle(1, {Fader()}), 19), "dropped"},
      {"message cut inside its float", Truncated(Fader(), 14), "dropped"},
      {"bundle, no elements", Bundle(1, {}), "dropped"},
      {"bundle, element size 0", OscBytes().S("#bundle").U64(1).I(0).bytes, "dropped"},
      {"bundle, element size past end", OscBytes().S("#bundle").U64(1).I(64).Raw("/a\0\0,\0\0\0").bytes,
       "dropped"},
      {"bundle, negative element size", OscBytes().S("#bundle").U64(1).I(-8).S("/a").S(",").bytes,
       "dropped"},
      {"bundle, wrong name", OscBytes().S("#bundlx").U64(1).Element(Fader()).bytes, "dropped"},
      {"missing comma", OscBytes().S("/x").S("f").F(1.0f).bytes, "dropped"},
      {"no type tag", OscBytes().S("/x").bytes, "dropped"},
      {"unknown letter", OscBytes().S("/x").S(",fTi").F(1.0f).I(2).bytes, "dropped"},
      {"unknown letter only", OscBytes().S("/x").S(",h").U64(5).bytes, "dropped"},
      {"int past end", OscBytes().S("/x").S(",i").Raw("\0\0").bytes, "dropped"},
      {"float missing", OscBytes().S("/x").S(",ff").F(1.0f).bytes, "dropped"},
      {"string unterminated", OscBytes().S("/x").S(",s").Raw("abcd").bytes, "dropped"},
      {"blob size past end", OscBytes().S("/x").S(",b").I(5).Raw("abcd").bytes, "dropped"},
      {"negative blob size", OscBytes().S("/x").S(",b").I(-4).Raw("abcd").bytes, "dropped"},
      {"address unterminated", OscBytes().Raw("/abcdefg").bytes, "dropped"},
      {"type tag unterminated", OscBytes().S("/x").Raw(",iii").bytes, "dropped"},
      {"other first byte", OscBytes().S("x/y").S(",i").I(1).bytes, "dropped"},
      {"empty datagram", {}, "dropped"},
  };
  for (const DecodeCase& c : cases) {
    // A fresh parser per case keeps any parser state from leaking between cases;
    // DepthDoesNotCarryOver checks reuse separately.
    bufParser parser;
    EXPECT_EQ(Render(parser, c.bytes), c.expected) << c.name;
  }
}

// The nesting depth belongs to one datagram: a dropped deep bundle does not spoil the next one.
TEST(OSCDecode, DepthDoesNotCarryOver) {
  bufParser parser;
  // The 33-deep datagram is rejected first, so if the depth count survived it, the 32-deep
  // datagrams that follow would be dropped.
  EXPECT_EQ(Render(parser, Nested(33, Fader())), "dropped");
  EXPECT_EQ(Render(parser, Nested(32, Fader())), "/fader f0.25");
  EXPECT_EQ(Render(parser, Nested(32, Fader())), "/fader f0.25");
}

TEST(OSCDecode, ValuesAndPortIndex) {
  // -0.0f is used because it compares equal to 0.0f; only signbit shows whether the sign bit
  // survived decoding.
  const auto bytes = OscBytes().S("/v").S(",sbf").S("text").B({7, 8}).F(-0.0f).bytes;
  bufParser parser;
  packetList list;
  // The port index passed to parseBuf is stored in the list unchanged.
  ASSERT_EQ(parser.parseBuf(bytes.data(), static_cast<int>(bytes.size()), 3, list), 1);
  EXPECT_EQ(list.portIndex, 3);
  ASSERT_EQ(list.count(), 3);
  EXPECT_EQ(list.array[0].stringValue, "text");
  ASSERT_EQ(list.array[1].blobSize, 2);
  EXPECT_EQ(list.array[1].blobData[0], 7);
  EXPECT_EQ(list.array[1].blobData[1], 8);
  EXPECT_TRUE(std::signbit(list.array[2].floatValue));
}

OSCInputEntry EntryOf(const std::vector<uint8_t>& bytes, int portIndex = 0) {
  bufParser parser;
  packetList list;
  OSCInputEntry entry;
  // The 0x5a fill makes any field left unwritten show up as a nonzero pattern, so the checks for 0
  // below prove that fields are actually cleared.
  std::memset(&entry, 0x5a, sizeof entry);  // FillOSCInputEntry must overwrite every field
  EXPECT_EQ(parser.parseBuf(bytes.data(), static_cast<int>(bytes.size()), portIndex, list), 1);
  FillOSCInputEntry(list, entry);
  return entry;
}

// Positions count from the end; each argument goes to the array of its own type.
TEST(OSCInputEntryFill, PositionsFromTheEnd) {
  // With ",fi", the last argument (int 7) lands at position 0 and the float 1.5 at position 1. At
  // each position, the array of the other type holds 0.
  const OSCInputEntry e = EntryOf(OscBytes().S("/m").S(",fi").F(1.5f).I(7).bytes, 2);
  EXPECT_STREQ(e.oscAddress, "/m");
  EXPECT_EQ(e.oscPortIndex, 2);
  EXPECT_EQ(e.oscArgType, kOSCTypeFloat);
  EXPECT_EQ(e.oscArgCount, 2);
  EXPECT_EQ(e.oscIntArgs[0], 7);
  EXPECT_EQ(e.oscFloatArgs[1], 1.5f);
  EXPECT_EQ(e.oscFloatArgs[0], 0.0f);
  EXPECT_EQ(e.oscIntArgs[1], 0);

  const OSCInputEntry f = EntryOf(Fader());
  EXPECT_EQ(f.oscArgType, kOSCTypeFloat);
  EXPECT_EQ(f.oscArgCount, 1);
  EXPECT_EQ(f.oscFloatArgs[0], 0.25f);
}

// Of more than 16 arguments only the last 16 are stored; the count stays the message's own.
TEST(OSCInputEntryFill, MoreThanSixteenArguments) {
  OscBytes b;
  // The type tag holds 20 'i's after the comma.
  b.S("/many").S(",iiiiiiiiiiiiiiiiiiii");  // 20 ints, 0..19
  for (int i = 0; i < 20; ++i) b.I(i);
  const OSCInputEntry e = EntryOf(b.bytes);
  EXPECT_EQ(e.oscArgCount, 20);
  // Positions 0 to 15 hold 19 down to 4; the first four arguments, 0 to 3, are not stored.
  for (int position = 0; position < kOSCEntryArgs; ++position) EXPECT_EQ(e.oscIntArgs[position], 19 - position);
}

// A message without arguments still names its address, with a count of 0.
TEST(OSCInputEntryFill, NoArgumentsWritesTheAddress) {
  const OSCInputEntry e = EntryOf(OscBytes().S("/go").S(",").bytes);
  EXPECT_STREQ(e.oscAddress, "/go");
  EXPECT_EQ(e.oscArgCount, 0);
  EXPECT_EQ(e.oscArgType, 0);
}

// An address of 511 characters fits the field; 512 does not and leaves only port index and count.
TEST(OSCInputEntryFill, LongAddresses) {
  // The address is 1 + 510 = 511 characters.
  const std::string fits = "/" + std::string(510, 'a');
  const OSCInputEntry a = EntryOf(OscBytes().S(fits).S(",f").F(0.5f).bytes);
  EXPECT_EQ(std::string(a.oscAddress), fits);
  EXPECT_EQ(a.oscFloatArgs[0], 0.5f);

  const std::string tooLong = "/" + std::string(511, 'a');
  const OSCInputEntry b = EntryOf(OscBytes().S(tooLong).S(",f").F(0.5f).bytes, 1);
  // When the address does not fit, the arguments are not stored either: the float slot reads 0
  // even though the count is 1.
  EXPECT_STREQ(b.oscAddress, "");
  EXPECT_EQ(b.oscPortIndex, 1);
  EXPECT_EQ(b.oscArgCount, 1);
  EXPECT_EQ(b.oscFloatArgs[0], 0.0f);
}

class OSCInputRingTest : public ::testing::Test {
 protected:
  // ResetOSCInputState runs in both SetUp and TearDown, so each test starts with an empty ring and
  // a zero drop count and leaves them that way.
  void SetUp() override { ResetOSCInputState(); }
  void TearDown() override { ResetOSCInputState(); }

  static void Write(int n) {
    const auto bytes = OscBytes().S("/n").S(",i").I(n).bytes;
    bufParser parser;
    packetList list;
    ASSERT_EQ(parser.parseBuf(bytes.data(), static_cast<int>(bytes.size()), 0, list), 1);
    // The entry goes in through the same callback the receiver uses, not straight into the ring.
    OSCInputCallback(&list);
  }
};

// The ring holds 1022 unread entries; a full ring drops the new entry and counts it. Both indexes
// wrap to 0 after slot 1022.
TEST_F(OSCInputRingTest, WrapAndOverrun) {
  // Slots 0 to 1022 exist, but one is always left empty so that a full ring can be told from an
  // empty one. That gives 1022 unread entries at most.
  for (int i = 0; i < 1022; ++i) Write(i);
  EXPECT_EQ(OSCInputBuffer.PublishedWriteIndex(), 1022);
  Write(9999);  // full: dropped
  EXPECT_EQ(gOSCInputDrops.load(), 1u);
  EXPECT_EQ(OSCInputBuffer.PublishedWriteIndex(), 1022);

  OSCInputEntry e;
  ASSERT_TRUE(OSCInputBuffer.TryPop(e));
  EXPECT_EQ(e.oscIntArgs[0], 0);
  // After one pop the read index is 1. The write fills slot 1022 and the write index wraps to 0,
  // which is just behind the read index, so the next write (1023) is dropped.
  Write(1022);  // fills slot 1022, write index wraps
  EXPECT_EQ(OSCInputBuffer.PublishedWriteIndex(), 0);
  Write(1023);
  EXPECT_EQ(OSCInputBuffer.PublishedWriteIndex(), 0) << "full again";
  EXPECT_EQ(gOSCInputDrops.load(), 2u);

  for (int expected = 1; expected <= 1022; ++expected) {
    ASSERT_TRUE(OSCInputBuffer.TryPop(e));
    ASSERT_EQ(e.oscIntArgs[0], expected);
  }
  // Popping 1022 entries moves the read index from 1 through 1022 and then wraps it to 0. It now
  // equals the write index, so the ring is empty.
  EXPECT_EQ(OSCInputBuffer.readIndex.load(), 0);
  EXPECT_FALSE(OSCInputBuffer.TryPop(e));
}

}  // namespace
}  // namespace zm
