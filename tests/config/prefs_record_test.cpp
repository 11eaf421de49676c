// The byte layout of the preferences file and the range checks of a record read from a file.
#include <cstring>

#include "platform/text.h"
#include "prefs_fixture.h"

namespace zm::test {
namespace {

using PrefsRecordTest = PrefsFixture;

// Fills most regions of the record with values that are easy to find again: reserved bytes that
// count up or down, non-ASCII names, negative window bounds and the first and last colour entries,
// so that offsets, byte order and text conversion can all be checked.
v4Prefs FullRecord() {
  v4Prefs p;
  p.PrefAllDevices = 1;
  p.PrefQuickSynth = 0;
  p.PrefMidiIn = 4;
  p.PrefMidiOut = 6;
  // PrefReserved0 gets the bytes 1 to 68; the offset tests read the first at 16 and the last at 83
  // (16 + 67), which pins both ends of the array.
  for (int i = 0; i < 68; ++i) p.PrefReserved0[i] = static_cast<uint8_t>(i + 1);
  p.ConfigWindow = {1, {100, 50, 700, -20}};
  p.StatusWindow = {0, {-300, 10, 400, 800}};
  p.AutoConfigure = 1;
  p.PrefReserved1 = -559038737;
  p.PrefDefaultOut = 7;
  p.PrefReserved2 = 0x01020304;
  CopyToField(p.PrefPortName, sizeof p.PrefPortName, "IAC Bus \xE2\x80\xA2 Caf\xC3\xA9");
  p.PrefMaxElements = 200;
  p.PrefMaxTimers = 8;
  CopyToField(p.PrefOSCLocalName, sizeof p.PrefOSCLocalName, "St\xC3\xB6rfunk");
  CopyToField(p.PrefOSClient4Name, sizeof p.PrefOSClient4Name, "Max");
  CopyToField(p.PrefOSCAdress2Name, sizeof p.PrefOSCAdress2Name, "192.168.1.20");
  p.PrefOSCLocalPort = 9000;
  p.PrefOSClient3Port = 65535;
  p.PrefMaxOSCMessages = 42;
  p.PrefOSCInPort = 6667;
  p.PrefDataRange = 1000;
  p.PrefAudioInDevice = 2;
  p.PrefAudioFrameSize = 256;
  p.PrefAudioEnabled = 1;
  p.PrefMaxWiiRemotes = 3;
  p.PrefVideoEnabled = 1;
  p.PrefVideoInDevice = 1;
  p.PrefVideoResolution = 2;
  p.PrefMaxVideoObjects = 4;
  // The first and last colour slots get different words, add flags and padding, so a wrong row or
  // column stride lands on the wrong bytes.
  p.PrefObjectColors[9][127] = {0xFF123456u, 1, {7, 8, 9}};
  p.PrefObjectColors[0][0] = {0x00ABCDEFu, 0, {0, 0, 0}};
  p.PrefObjectColorCounts[0] = 1;
  p.PrefObjectColorCounts[9] = 128;
  p.PrefSerialEnabled = 1;
  p.PrefSerialBaudrate = 3;
  p.PrefPollingInterval = 12;
  // The tail gets 255 down to 12 (255 - 243), which the offset test reads at 10840 and 11083
  // (10840 + 243).
  for (int i = 0; i < 244; ++i) p.PrefReservedTail[i] = static_cast<uint8_t>(255 - i);
  return p;
}

// Each offset is checked against a value FullRecord put there; a field that moves breaks the check
// that reads it.
TEST_F(PrefsRecordTest, FieldsSitAtTheirOffsetsBigEndian) {
  PrefsImage image;
  EncodePrefsImage(FullRecord(), &image);
  const uint8_t* b = image.bytes;
  EXPECT_EQ(BE32(b, 8), 4);
  EXPECT_EQ(BE32(b, 12), 6);
  EXPECT_EQ(b[16], 1);
  EXPECT_EQ(b[83], 68);
  EXPECT_EQ(BE32(b, 84), 1);
  // Window bounds: top, left, bottom, right as int16.
  EXPECT_EQ(b[88], 0x00);
  // ConfigWindow bounds start at 88 as top 100, left 50, bottom 700, right -20; with two bytes
  // each, right sits at 94 and 95.
  EXPECT_EQ(b[89], 100);
  EXPECT_EQ(b[94], 0xFF);
  EXPECT_EQ(b[95], 0xEC);  // right -20
  // StatusWindow's flag is at 96, so its bounds start at 100; top -300 is two's complement in two
  // bytes, high byte first.
  EXPECT_EQ(b[100], 0xFE);
  EXPECT_EQ(b[101], 0xD4);  // top -300
  EXPECT_EQ(BE32(b, 112), -559038737);
  EXPECT_EQ(BE32(b, 116), 7);
  // Strings in Mac OS Roman: bullet 0xA5, e acute 0x8E, o umlaut 0x9A.
  EXPECT_EQ(std::memcmp(b + 124, "IAC Bus \xA5 Caf\x8E", 14), 0);
  // The 17 UTF-8 bytes of the port name become 14 bytes after conversion, one per character, so
  // the terminator falls at 124 + 14.
  EXPECT_EQ(b[138], 0);
  EXPECT_EQ(BE32(b, 188), 200);
  EXPECT_EQ(BE32(b, 192), 8);
  EXPECT_EQ(std::memcmp(b + 196, "St\x9Arfunk", 9), 0);
  EXPECT_EQ(std::memcmp(b + 324, "Max", 4), 0);
  EXPECT_EQ(std::memcmp(b + 388, "192.168.1.20", 13), 0);
  EXPECT_EQ(BE32(b, 484), 9000);
  EXPECT_EQ(BE32(b, 496), 65535);
  EXPECT_EQ(BE32(b, 504), 42);
  EXPECT_EQ(BE32(b, 508), 6667);
  EXPECT_EQ(BE32(b, 512), 1000);
  EXPECT_EQ(BE32(b, 528), 3);
  EXPECT_EQ(BE32(b, 544), 4);
  // Colour entries: the word big-endian, the add flag, three padding bytes.
  EXPECT_EQ(BE32(b, 548), 0x00ABCDEF);
  // Each colour entry takes 8 bytes and each row holds 128 entries: entry [9][127] is 1279 entries
  // in, so 548 + 1279 * 8 = 10780.
  const size_t last = 548 + (9 * 128 + 127) * 8;
  EXPECT_EQ(static_cast<uint32_t>(BE32(b, last)), 0xFF123456u);
  EXPECT_EQ(b[last + 4], 1);
  EXPECT_EQ(b[last + 7], 9);
  // The ten colour counts follow the last entry at 10780 + 8; count 9 is 36 bytes in, and the
  // serial fields start 40 bytes in, at 10828.
  EXPECT_EQ(BE32(b, 10788), 1);
  EXPECT_EQ(BE32(b, 10788 + 36), 128);
  EXPECT_EQ(BE32(b, 10828), 1);
  EXPECT_EQ(BE32(b, 10832), 3);
  EXPECT_EQ(BE32(b, 10836), 12);
  EXPECT_EQ(b[10840], 255);
  EXPECT_EQ(b[11083], 12);
}

// Encoding the decoded record must give the same bytes, so decoding keeps every field, including
// padding and the reserved bytes.
TEST_F(PrefsRecordTest, DecodeOfEncodeGivesTheSameBytes) {
  PrefsImage first;
  EncodePrefsImage(FullRecord(), &first);
  v4Prefs decoded;
  ASSERT_TRUE(DecodePrefsImage(first.bytes, kPrefsFileSize, &decoded));
  EXPECT_STREQ(decoded.PrefPortName, "IAC Bus \xE2\x80\xA2 Caf\xC3\xA9");
  EXPECT_STREQ(decoded.PrefOSCLocalName, "St\xC3\xB6rfunk");
  EXPECT_EQ(decoded.StatusWindow.WindBounds, (PrefRect{-300, 10, 400, 800}));
  EXPECT_EQ(decoded.PrefObjectColors[9][127].padding[1], 8);
  PrefsImage second;
  EncodePrefsImage(decoded, &second);
  EXPECT_EQ(std::memcmp(first.bytes, second.bytes, kPrefsFileSize), 0);
}

// Client 1's name sits at file offset 228 and client 2's at 260, 32 bytes each.
TEST_F(PrefsRecordTest, StringsAreCutToTheirFileFieldsAndLongRomanNamesFitInMemory) {
  // 31 non-ASCII characters fill a name field of the file; in memory they take 62 bytes.
  std::string thirtyOne;
  for (int i = 0; i < 31; ++i) thirtyOne += "\xC3\xBC";  // u umlaut
  v4Prefs p;
  // The three extra ASCII letters go past the 31 characters the file field holds and are dropped.
  CopyToField(p.PrefOSClient1Name, sizeof p.PrefOSClient1Name, thirtyOne + "xyz");
  // A character Mac OS Roman lacks becomes '?'.
  CopyToField(p.PrefOSClient2Name, sizeof p.PrefOSClient2Name, "a\xD0\xB6z");  // Cyrillic zhe
  PrefsImage image;
  EncodePrefsImage(p, &image);
  // The last of the 31 converted characters lands at byte 30 of the field.
  EXPECT_EQ(image.bytes[228 + 30], 0x9F);
  EXPECT_EQ(image.bytes[228 + 31], 0);  // the terminator keeps the field's last byte
  v4Prefs back;
  ASSERT_TRUE(DecodePrefsImage(image.bytes, kPrefsFileSize, &back));
  EXPECT_EQ(std::string(back.PrefOSClient1Name), thirtyOne);
  EXPECT_STREQ(back.PrefOSClient2Name, "a?z");

  // A file field without a terminator ends at its last byte.
  std::memset(image.bytes + 260, 'A', 32);
  ASSERT_TRUE(DecodePrefsImage(image.bytes, kPrefsFileSize, &back));
  EXPECT_EQ(std::string(back.PrefOSClient2Name), std::string(31, 'A'));
}

// An image of kPrefsOldFileSize bytes decodes; fields past its end read 0 even though the buffer
// holds FullRecord's values there, while fields before it keep theirs.
TEST_F(PrefsRecordTest, ShortImagesAreRefusedAndEarlierFilesReadZeroBeyondTheirEnd) {
  PrefsImage image;
  EncodePrefsImage(FullRecord(), &image);
  v4Prefs out;
  // One byte short of the old size, or no buffer at all, is refused.
  EXPECT_FALSE(DecodePrefsImage(image.bytes, kPrefsOldFileSize - 1, &out));
  EXPECT_FALSE(DecodePrefsImage(nullptr, kPrefsFileSize, &out));
  ASSERT_TRUE(DecodePrefsImage(image.bytes, kPrefsOldFileSize, &out));
  EXPECT_EQ(out.PrefMaxWiiRemotes, 3);
  EXPECT_EQ(out.PrefSerialBaudrate, 0);
  EXPECT_EQ(out.PrefObjectColorCounts[9], 0);
  EXPECT_EQ(out.PrefReservedTail[0], 0);
}

// Each case names a field by member pointer, a value out of range, the default it must fall back
// to, and a value at or near the edge of the range that must pass unchanged.
TEST_F(PrefsRecordTest, CountsAndIndexesOutOfRangeFallBackToTheirDefaultsAndAreReported) {
  struct Case {
    const char* what;
    int32_t v4Prefs::*field;
    int32_t bad;
    int32_t fallback;
    int32_t good;
  };
  const Case cases[] = {
      {"timers 0", &v4Prefs::PrefMaxTimers, 0, 5, 10},
      {"timers 11", &v4Prefs::PrefMaxTimers, 11, 5, 1},
      {"OSC messages", &v4Prefs::PrefMaxOSCMessages, 101, 5, 100},
      {"OSC messages negative", &v4Prefs::PrefMaxOSCMessages, -1, 5, 0},
      {"Wii remotes", &v4Prefs::PrefMaxWiiRemotes, 5, 1, 4},
      {"video objects", &v4Prefs::PrefMaxVideoObjects, 11, 1, 10},
      {"video resolution", &v4Prefs::PrefVideoResolution, 0, 3, 1},
      {"camera", &v4Prefs::PrefVideoInDevice, -2, 0, 5},
      {"audio device", &v4Prefs::PrefAudioInDevice, -1, 0, 3},
      {"camera INT_MAX", &v4Prefs::PrefVideoInDevice, 0x7fffffff, 0, kPrefMaxInputDevice},
      {"audio device INT_MAX", &v4Prefs::PrefAudioInDevice, 0x7fffffff, 0, kPrefMaxInputDevice},
      {"frame size big", &v4Prefs::PrefAudioFrameSize, 4096, 512, 2048},
      {"frame size small", &v4Prefs::PrefAudioFrameSize, 32, 512, 64},
      {"data range", &v4Prefs::PrefDataRange, 65536, 127, 65535},
      {"polling", &v4Prefs::PrefPollingInterval, 0, 1, 1000},
      {"OSC in port", &v4Prefs::PrefOSCInPort, 70000, 6666, 1},
      {"client port", &v4Prefs::PrefOSClient2Port, -7, 5555, 0},
      {"thru in", &v4Prefs::PrefMidiIn, -3, 0, 9},
      {"thru out", &v4Prefs::PrefMidiOut, -1, 1, 0},
      {"default out", &v4Prefs::PrefDefaultOut, -1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hooks_.problems.clear();
    v4Prefs p = DefaultRecord();
    p.*c.field = c.bad;
    // CheckPrefsRecord returns how many fields it replaced, and each replacement adds one problem
    // report.
    EXPECT_EQ(CheckPrefsRecord(&p), 1);
    EXPECT_EQ(p.*c.field, c.fallback);
    EXPECT_EQ(hooks_.problems.size(), 1u);
    p.*c.field = c.good;
    EXPECT_EQ(CheckPrefsRecord(&p), 0);
    EXPECT_EQ(p.*c.field, c.good);
  }
  v4Prefs p = DefaultRecord();
  // Colour counts run from 0 to 128 by the cases above, so 129 and -1 are both out; each is set to
  // 0 and counted.
  p.PrefObjectColorCounts[4] = 129;
  p.PrefObjectColorCounts[5] = -1;
  EXPECT_EQ(CheckPrefsRecord(&p), 2);
  EXPECT_EQ(p.PrefObjectColorCounts[4], 0);
  EXPECT_EQ(p.PrefObjectColorCounts[5], 0);
}

}  // namespace
}  // namespace zm::test
