/*
 * Parses the fixture report descriptors with ParseReportDescriptor, flattens the resulting
 * elements into Row values, and compares whole element tables so that one mismatch prints every
 * differing row. Further tests cover logical-range signedness, push/pop of global state, usage
 * pages, malformed input and capped sizes. The decoding tests build a HidReportDecoder from a
 * parsed descriptor and feed it reports. It writes one atomic value per element, indexed like
 * info.elements, so a value's index is its row in the table. ExtractReportBits is also tested on
 * its own against a fixed byte buffer.
 */
#include "sources/hid/hid_descriptor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>

#include "tests/sources/hid/hid_fixtures.h"

namespace zm {
namespace {

using testing::Bytes;

// Passes the vector's data and length, so an empty Bytes gives a zero length.
HidDescriptorInfo Parse(const Bytes& d) { return ParseReportDescriptor(d.data(), d.size()); }

// One row of an element table: what matters of an element, compared as a whole.
struct Row {
  // Holds the fields in the order that the expected-table literals use: cookie comes after usage,
  // then the logical range, the physical range, report id, report size in bits and the bit offset
  // in the report.
  int32_t type, page, usage, cookie, min, max, pmin, pmax, reportID, size, offset;
  bool relative, nullState, isArray;
  // The defaulted comparison checks every field, so a table matches only if each element agrees in
  // all fourteen values.
  bool operator==(const Row&) const = default;
};

// Lets gtest print a Row when EXPECT_EQ fails. Type, page and usage are printed in hex, and
// std::dec switches back before the numeric fields.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{type " << std::hex << r.type << " page " << r.page << " usage " << r.usage << std::dec
            << " cookie " << r.cookie << " range " << r.min << ".." << r.max << " phys " << r.pmin << ".."
            << r.pmax << " id " << r.reportID << " size " << r.size << " @" << r.offset << " rel "
            << r.relative << " null " << r.nullState << " array " << r.isArray << "}";
}

// Keeps the parser's element order, so row i is info.elements[i] and the cookies count up from 1
// in the same order.
std::vector<Row> Table(const HidDescriptorInfo& info) {
  std::vector<Row> rows;
  for (const HidParsedElement& e : info.elements)
    rows.push_back({e.type, e.usagePage, e.usage, e.cookie, e.min, e.max, e.physicalMin, e.physicalMax,
                    e.reportID, e.reportSize, e.bitOffset, e.relative, e.nullState, e.isArray});
  return rows;
}

// Short names for the element types so that each expected row fits on one line.
constexpr int32_t kColl = kHIDElementTypeCollection;
constexpr int32_t kMisc = kHIDElementTypeInputMisc;
constexpr int32_t kButton = kHIDElementTypeInputButton;
constexpr int32_t kAxis = kHIDElementTypeInputAxis;

TEST(HidDescriptor, JoystickElementTable) {
  const HidDescriptorInfo info = Parse(testing::kJoystick);
  EXPECT_TRUE(info.complete);
  EXPECT_FALSE(info.usesReportIDs);
  // The offsets trace the report: X 0..7, Y 8..15, the hat 16..19 and padding 20..23 that makes no
  // row, then buttons at 24..27. The trailing padding 28..31 also makes no row.
  const std::vector<Row> expected = {
      {kColl, 1, 0x04, 1, 0, 0, 0, 0, 0, 0, 0, false, false, false},
      {kColl, 1, 0x01, 2, 0, 0, 0, 0, 0, 0, 0, false, false, false},
      {kAxis, 1, 0x30, 3, 0, 255, 0, 255, 0, 8, 0, false, false, false},
      {kAxis, 1, 0x31, 4, 0, 255, 0, 255, 0, 8, 8, false, false, false},
      {kMisc, 1, 0x39, 5, 0, 7, 0, 315, 0, 4, 16, false, true, false},  // padding after it skipped
      {kButton, 9, 1, 6, 0, 1, 0, 1, 0, 1, 24, false, false, false},
      {kButton, 9, 2, 7, 0, 1, 0, 1, 0, 1, 25, false, false, false},
      {kButton, 9, 3, 8, 0, 1, 0, 1, 0, 1, 26, false, false, false},
      {kButton, 9, 4, 9, 0, 1, 0, 1, 0, 1, 27, false, false, false},
  };
  EXPECT_EQ(Table(info), expected);
  ASSERT_EQ(info.applications.size(), 1u);
  EXPECT_EQ(info.applications[0].usage, 4);
  // That is 32 bits in all (8 + 8 + 4 + 4 + 4 + 4), so the length for report 0 is 4 bytes.
  EXPECT_EQ(ReportByteLength(info, kMisc, 0), 4);
}

TEST(HidDescriptor, BootMouseElementTable) {
  const HidDescriptorInfo info = Parse(testing::kBootMouse);
  // Buttons take bits 0..2 and the 5 padding bits push X to offset 8 and Y to 16. Both axes are
  // relative with a signed -127..127 range.
  const std::vector<Row> expected = {
      {kColl, 1, 0x02, 1, 0, 0, 0, 0, 0, 0, 0, false, false, false},
      {kColl, 1, 0x01, 2, 0, 0, 0, 0, 0, 0, 0, false, false, false},
      {kButton, 9, 1, 3, 0, 1, 0, 1, 0, 1, 0, false, false, false},
      {kButton, 9, 2, 4, 0, 1, 0, 1, 0, 1, 1, false, false, false},
      {kButton, 9, 3, 5, 0, 1, 0, 1, 0, 1, 2, false, false, false},
      {kAxis, 1, 0x30, 6, -127, 127, -127, 127, 0, 8, 8, true, false, false},
      {kAxis, 1, 0x31, 7, -127, 127, -127, 127, 0, 8, 16, true, false, false},
  };
  EXPECT_EQ(Table(info), expected);
}

TEST(HidDescriptor, BootKeyboardHasOneElementPerArrayUsage) {
  const HidDescriptorInfo info = Parse(testing::kBootKeyboard);
  ASSERT_TRUE(info.complete);
  const auto rows = Table(info);
  // Collection, 8 modifiers, 5 LED outputs, keys 1..0x65 (usage 0 means "no key").
  ASSERT_EQ(rows.size(), 1u + 8 + 5 + 0x65);
  // rows[1..8] are the eight modifiers at offsets 0..7 with cookies 2..9.
  EXPECT_EQ(rows[1], (Row{kButton, 7, 0xE0, 2, 0, 1, 0, 1, 0, 1, 0, false, false, false}));
  EXPECT_EQ(rows[8], (Row{kButton, 7, 0xE7, 9, 0, 1, 0, 1, 0, 1, 7, false, false, false}));
  // The LED outputs follow with their own offsets from 0 and carry the output type. They still
  // take part in the shared cookie count (10..14).
  EXPECT_EQ(rows[9], (Row{kHIDElementTypeOutput, 8, 1, 10, 0, 1, 0, 1, 0, 1, 0, false, false, false}));
  // The key array starts after the reserved byte: offset 16, 6 slots of 8 bits.
  EXPECT_EQ(rows[14], (Row{kButton, 7, 1, 15, 0, 1, 0, 1, 0, 8, 16, false, false, true}));
  // Every key slot usage becomes its own element at the same offset 16 with size 8 and isArray
  // set. The count 1 + 8 + 5 + 101 = 115 rows makes the last cookie 115.
  EXPECT_EQ(rows.back(), (Row{kButton, 7, 0x65, 115, 0, 1, 0, 1, 0, 8, 16, false, false, true}));
  // The slot count is kept on the element, not split into rows.
  EXPECT_EQ(info.elements[14].reportCount, 6);
  // Modifiers (8 bits), the reserved byte (8) and 6 slots of 8 bits make 64 bits, which is 8
  // bytes. The output bits are not counted.
  EXPECT_EQ(ReportByteLength(info, kMisc, 0), 8);
}

TEST(HidDescriptor, ReportIdsAndVendorPage) {
  const HidDescriptorInfo ids = Parse(testing::kReportIds);
  EXPECT_TRUE(ids.usesReportIDs);
  const std::vector<Row> expectedIds = {
      {kColl, 1, 0x05, 1, 0, 0, 0, 0, 0, 0, 0, false, false, false},
      {kAxis, 1, 0x30, 2, 0, 127, 0, 127, 1, 8, 0, false, false, false},
      {kButton, 9, 1, 3, 0, 1, 0, 1, 2, 1, 0, false, false, false},
  };
  // Each report id restarts the bit offset at 0, so X and button 1 both sit at offset 0 in reports
  // 1 and 2.
  EXPECT_EQ(Table(ids), expectedIds);

  // Fields beyond the usages given repeat the last usage.
  const HidDescriptorInfo vendor = Parse(testing::kVendor);
  // One collection plus four fields: elements 1..4 all take the one usage and share the vendor
  // page.
  ASSERT_EQ(vendor.elements.size(), 5u);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(vendor.elements[i].usagePage, 0xFF00);
    EXPECT_EQ(vendor.elements[i].usage, 2);
    EXPECT_EQ(vendor.elements[i].max, 255);
    EXPECT_EQ(vendor.elements[i].type, kMisc);
  }
}

TEST(HidDescriptor, MakersBoxElementTable) {
  const HidDescriptorInfo info = Parse(testing::kQuendBox);
  std::vector<Row> expected = {{kColl, 1, 0x04, 1, 0, 0, 0, 0, 0, 0, 0, false, false, false}};
  for (int i = 0; i < 10; ++i) {
    const int32_t usage = 0x30 + i;
    // Ten 16-bit fields at offsets 0, 16, ... 144. The expected type is axis up to usage 0x38 and
    // misc for 0x39.
    expected.push_back({usage <= 0x38 ? kAxis : kMisc, 1, usage, 2 + i, 0, 1023, 0, 1023, 0, 16, 16 * i,
                        false, false, false});
  }
  // The switches start right after the analog block, at bit 160 (10 × 16).
  for (int i = 0; i < 8; ++i)
    expected.push_back({kButton, 9, 1 + i, 12 + i, 0, 1, 0, 1, 0, 1, 160 + i, false, false, false});
  EXPECT_EQ(Table(info), expected);
  // 160 + 8 = 168 bits, which is 21 bytes.
  EXPECT_EQ(ReportByteLength(info, kMisc, 0), 21);
}

TEST(HidDescriptor, LogicalRangeSignedness) {
  struct Case {
    Bytes items;
    int32_t min, max;
  } cases[] = {
      {{0x15, 0x81, 0x25, 0x7F}, -127, 127},                     // signed -127..127
      {{0x15, 0x00, 0x25, 0xFF}, 0, 255},                        // 0x25 0xFF with a minimum of 0
      {{0x15, 0xFF, 0x25, 0xFF}, -1, -1},                        // negative minimum: maximum signed
      {{0x16, 0x00, 0x80, 0x26, 0xFF, 0x7F}, -32768, 32767},     // 16-bit signed
      {{0x15, 0x00, 0x27, 0xFF, 0xFF, 0xFF, 0xFF}, 0, INT32_MAX}, // 2^32 - 1 clamped
      {{0x15, 0x00, 0x26, 0xFF, 0x03}, 0, 1023},
  };
  for (const Case& c : cases) {
    // Each case is wrapped as the only axis of a joystick with a 16-bit field. Element 0 is the
    // collection and element 1 is the axis being checked.
    const HidDescriptorInfo info = Parse(testing::AxisWithRange(c.items, 16));
    ASSERT_EQ(info.elements.size(), 2u);
    EXPECT_EQ(info.elements[1].min, c.min) << ::testing::PrintToString(c.items);
    EXPECT_EQ(info.elements[1].max, c.max) << ::testing::PrintToString(c.items);
  }
}

TEST(HidDescriptor, PushPopAndExtendedUsages) {
  const Bytes d = {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01,
                   0x15, 0x00, 0x25, 0x0F, 0x75, 0x04, 0x95, 0x01,
                   0xA4,                          // push: page 1, 0..15, 4 bits
                   0x05, 0x09, 0x25, 0x01, 0x75, 0x01,
                   0x09, 0x05, 0x81, 0x02,        // button 5, 1 bit
                   0xB4,                          // pop
                   0x09, 0x36, 0x81, 0x02,        // slider: page 1, 0..15, 4 bits again
                   0x0B, 0x03, 0x00, 0x09, 0x00,  // usage 0x00090003 (page 9 given in the usage)
                   0x81, 0x02, 0xC0};
  const HidDescriptorInfo info = Parse(d);
  ASSERT_TRUE(info.complete);
  ASSERT_EQ(info.elements.size(), 4u);
  // The cookie and physical range in this Row are set literally on both sides, so only type, page,
  // usage, logical range, size and offset are compared.
  EXPECT_EQ((Row{info.elements[1].type, info.elements[1].usagePage, info.elements[1].usage, 2,
                 info.elements[1].min, info.elements[1].max, 0, 0, 0, info.elements[1].reportSize,
                 info.elements[1].bitOffset, false, false, false}),
            (Row{kButton, 9, 5, 2, 0, 1, 0, 0, 0, 1, 0, false, false, false}));
  EXPECT_EQ(info.elements[2].usagePage, 1);
  EXPECT_EQ(info.elements[2].usage, 0x36);
  EXPECT_EQ(info.elements[2].max, 15);
  EXPECT_EQ(info.elements[2].reportSize, 4);
  // The slider follows the 1-bit button, so it starts at bit 1. After the pop it uses 4 bits
  // again, not the 1 bit pushed over it.
  EXPECT_EQ(info.elements[2].bitOffset, 1);
  // The page comes from the usage itself, not from the page in force after the pop.
  EXPECT_EQ(info.elements[3].usagePage, 9);
  EXPECT_EQ(info.elements[3].usage, 3);
}

TEST(HidDescriptor, UsagesKeepThePageInForceWhereTheyAreDeclared) {
  // A game pad whose usage lists change page before their Input items.
  const Bytes pad = {0x05, 0x01, 0x09, 0x05, 0xA1, 0x01,              // Generic Desktop, Game Pad
                     0x09, 0x30, 0x09, 0x31,                          // X, Y
                     0x05, 0x02, 0x09, 0xBA, 0x09, 0xBB,              // Simulation: rudder, throttle
                     0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02,
                     0x05, 0x09, 0x19, 0x01, 0x29, 0x03,              // Button 1..3
                     0x05, 0x0C, 0x0A, 0x23, 0x02,                    // Consumer: AC Home
                     0x25, 0x01, 0x75, 0x01, 0x95, 0x04, 0x81, 0x02,
                     0x75, 0x04, 0x95, 0x01, 0x81, 0x03,              // padding
                     0xC0};
  const HidDescriptorInfo info = Parse(pad);
  ASSERT_TRUE(info.complete);
  // Rudder and throttle keep page 2 even though page 9 is set before the next Input. The four
  // 8-bit fields fill bits 0..31, buttons 32..34 and AC Home 35, and the padding 36..39 makes no
  // row.
  const std::vector<Row> expected = {
      {kColl, 1, 0x05, 1, 0, 0, 0, 0, 0, 0, 0, false, false, false},
      {kAxis, 1, 0x30, 2, 0, 255, 0, 255, 0, 8, 0, false, false, false},
      {kAxis, 1, 0x31, 3, 0, 255, 0, 255, 0, 8, 8, false, false, false},
      {kMisc, 2, 0xBA, 4, 0, 255, 0, 255, 0, 8, 16, false, false, false},
      {kMisc, 2, 0xBB, 5, 0, 255, 0, 255, 0, 8, 24, false, false, false},
      {kButton, 9, 1, 6, 0, 1, 0, 1, 0, 1, 32, false, false, false},
      {kButton, 9, 2, 7, 0, 1, 0, 1, 0, 1, 33, false, false, false},
      {kButton, 9, 3, 8, 0, 1, 0, 1, 0, 1, 34, false, false, false},
      {kButton, 0x0C, 0x223, 9, 0, 1, 0, 1, 0, 1, 35, false, false, false},
  };
  EXPECT_EQ(Table(info), expected);

  // Usages declared before any usage page of their item take the page declared after them.
  const Bytes late = {0x09, 0x30, 0x05, 0x01, 0x15, 0x00, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02};
  // There is no collection here, so the single Input is element 0.
  const HidDescriptorInfo lateInfo = Parse(late);
  ASSERT_EQ(lateInfo.elements.size(), 1u);
  EXPECT_EQ(lateInfo.elements[0].usagePage, 1);
  EXPECT_EQ(lateInfo.elements[0].usage, 0x30);
  EXPECT_EQ(lateInfo.elements[0].type, kAxis);
}

TEST(HidDescriptor, MalformedDescriptorsKeepWhatCameBefore) {
  struct Case {
    const char* what;
    Bytes bytes;
    size_t elements;
  } cases[] = {
      {"truncated item", {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x26, 0xFF}, 1},
      {"pop without push", {0x05, 0x01, 0xB4, 0x09, 0x04, 0xA1, 0x01}, 0},
      {"end collection at top", {0xC0, 0x05, 0x01}, 0},
      {"report id 0", {0x85, 0x00}, 0},
      {"long item cut", {0xFE, 0x10, 0x01, 0x02}, 0},
  };
  // Each case must leave complete false and keep only the elements made before the bad item. For
  // example, the truncated item comes after the application collection, so one element remains.
  for (const Case& c : cases) {
    const HidDescriptorInfo info = Parse(c.bytes);
    EXPECT_FALSE(info.complete) << c.what;
    EXPECT_EQ(info.elements.size(), c.elements) << c.what;
  }
  // A null pointer with a non-zero length yields no elements.
  EXPECT_TRUE(ParseReportDescriptor(nullptr, 10).elements.empty());
}

TEST(HidDescriptor, HugeCountsAndRangesAreCapped) {
  // Usage range 1..0xFFFF in an array and a report count of 0xFFFF variable fields.
  const Bytes array = {0x05, 0x09, 0xA1, 0x01, 0x19, 0x01, 0x2A, 0xFF, 0xFF, 0x15, 0x00,
                       0x26, 0xFF, 0x07, 0x75, 0x0B, 0x95, 0x01, 0x81, 0x00, 0xC0};
  HidDescriptorInfo info = Parse(array);
  EXPECT_TRUE(info.truncated);
  // The usage range is cut to kHidMaxUsagesPerItem elements, and the extra one allows for the
  // collection.
  EXPECT_LE(info.elements.size(), static_cast<size_t>(kHidMaxUsagesPerItem) + 1);
  const Bytes many = {0x05, 0x09, 0x09, 0x01, 0x15, 0x00, 0x25, 0x01,
                      0x75, 0x01, 0x96, 0xFF, 0x7F, 0x81, 0x02};
  info = Parse(many);
  // A 0x7FFF count of 1-bit fields is capped by the overall element limit.
  EXPECT_LE(info.elements.size(), static_cast<size_t>(kHidMaxParsedElements));
  // A report longer than any device can send gives no elements.
  const Bytes wide = {0x05, 0x09, 0x09, 0x01, 0x75, 0x20, 0x97, 0xFF, 0xFF, 0xFF, 0x00, 0x81, 0x02};
  // A report too long for any device yields nothing at all, not a partial table, and sets
  // truncated.
  info = Parse(wide);
  EXPECT_TRUE(info.elements.empty());
  EXPECT_TRUE(info.truncated);
  // Report size and count of 0xFFFFFFFF each: the bits do not fit a signed 64-bit number.
  const Bytes widest = {0x05, 0x09, 0x09, 0x01, 0x77, 0xFF, 0xFF, 0xFF, 0xFF,
                        0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0x81, 0x02};
  // Size times count overflows a signed 64-bit number. The test checks that the parser rejects it
  // and flags truncated.
  info = Parse(widest);
  EXPECT_TRUE(info.elements.empty());
  EXPECT_TRUE(info.truncated);
}

// --- report decoding ---------------------------------------------------------------------------

struct Decoded {
  // Member initialisers run in declaration order, so info must be declared before decoder and
  // values. The decoder is built from info, and values gets one atomic per element of info.
  explicit Decoded(const Bytes& descriptor)
      : info(ParseReportDescriptor(descriptor.data(), descriptor.size())),
        decoder(info),
        values(std::make_unique<std::atomic<int32_t>[]>(info.elements.size())) {}
  bool Feed(const Bytes& report) { return decoder.Decode(report.data(), report.size(), values.get()); }
  // Reads element i's last decoded value. There is no bounds check, so i must be below
  // info.elements.size().
  int32_t operator[](size_t i) const { return values[i].load(); }
  HidDescriptorInfo info;
  HidReportDecoder decoder;
  std::unique_ptr<std::atomic<int32_t>[]> values;
};

TEST(HidReport, DecodesVariableFields) {
  Decoded joy(testing::kJoystick);
  // Byte 2, 0xF3, gives the hat its low nibble 3, and the high padding nibble is ignored. Byte 3,
  // 0x05, sets bits 0 and 2, so buttons 1 and 3 read 1.
  ASSERT_TRUE(joy.Feed({0xFF, 0x80, 0xF3, 0x05}));
  EXPECT_EQ(joy[2], 255);  // X
  EXPECT_EQ(joy[3], 128);  // Y
  EXPECT_EQ(joy[4], 3);    // hat (low nibble), padding ignored
  EXPECT_EQ(joy[5], 1);    // button 1
  EXPECT_EQ(joy[6], 0);
  EXPECT_EQ(joy[7], 1);    // button 3
  EXPECT_EQ(joy[8], 0);
  // A short report updates only the fields it holds whole.
  ASSERT_TRUE(joy.Feed({0x10}));
  EXPECT_EQ(joy[2], 0x10);
  EXPECT_EQ(joy[3], 128);

  Decoded mouse(testing::kBootMouse);
  // 0x05 sets buttons 1 and 3. 0x81 read as a signed 8-bit field is -127, and 0x7F is 127.
  ASSERT_TRUE(mouse.Feed({0x05, 0x81, 0x7F}));
  EXPECT_EQ(mouse[2], 1);
  EXPECT_EQ(mouse[3], 0);
  EXPECT_EQ(mouse[4], 1);
  EXPECT_EQ(mouse[5], -127);  // signed field
  EXPECT_EQ(mouse[6], 127);
}

TEST(HidReport, DecodesArraysAndReportIds) {
  Decoded kb(testing::kBootKeyboard);
  // Left shift, keys 'a' (4) and 'b' (5).
  ASSERT_TRUE(kb.Feed({0x02, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(kb[2], 1);       // modifier 0xE1
  EXPECT_EQ(kb[14 + 3], 1);  // usage 4
  EXPECT_EQ(kb[14 + 4], 1);  // usage 5
  EXPECT_EQ(kb[14 + 5], 0);
  // A usage that is absent from every slot of the next report is cleared to 0.
  ASSERT_TRUE(kb.Feed({0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(kb[14 + 3], 0);  // released
  EXPECT_EQ(kb[14 + 4], 1);
  // A slot value beyond the logical maximum names no usage.
  ASSERT_TRUE(kb.Feed({0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(kb[14 + 4], 0);

  Decoded pad(testing::kReportIds);
  // The first byte is the report id. Report 1 updates only X and leaves button 1 at 0.
  ASSERT_TRUE(pad.Feed({0x01, 0x40}));
  EXPECT_EQ(pad[1], 0x40);
  EXPECT_EQ(pad[2], 0);
  ASSERT_TRUE(pad.Feed({0x02, 0x01}));
  EXPECT_EQ(pad[2], 1);
  EXPECT_EQ(pad[1], 0x40);
  // Both an id the descriptor never declared and an empty report make Feed return false.
  EXPECT_FALSE(pad.Feed({0x03, 0xFF}));  // unknown id
  EXPECT_FALSE(pad.Feed({}));
}

TEST(HidReport, ExtractsBitsAcrossBytes) {
  // Bits are counted from bit 0 of byte 0 upward across bytes. For example, offset 4 size 16 takes
  // the high nibble of 0xF0, all of 0xFF and the low nibble of 0x0F, which gives 0xFFFF. Offset 24
  // size 8 reads 0x80, which is -128 signed and 128 unsigned.
  const uint8_t data[] = {0xF0, 0xFF, 0x0F, 0x80, 0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    int32_t offset, size;
    bool isSigned;
    int32_t expected;
  } cases[] = {
      {4, 16, false, 0xFFFF}, {4, 4, false, 0xF},      {0, 4, false, 0},
      {24, 8, true, -128},    {24, 8, false, 128},     {32, 32, false, -1},
      {32, 32, true, -1},     {60, 8, false, 0},       {0, 0, false, 0},
      {0, 33, false, 0},      {-1, 8, false, 0},
  };
  // Offset 32 size 32 reads four 0xFF bytes as -1 in an int32_t either way. Offset 60 runs past
  // the 64-bit buffer, and size 0, size 33 and offset -1 are out of range; all of these give 0.
  for (const Case& c : cases)
    EXPECT_EQ(ExtractReportBits(data, sizeof data, c.offset, c.size, c.isSigned), c.expected)
        << c.offset << "/" << c.size;
}

}  // namespace
}  // namespace zm
