/*
 * Table tests for the Wii remote decoding helpers: button numbers of xwiimote core keys, signed
 * readings turned into accelerometer and stick bytes, the IR pointer position, the search for the
 * Nunchuk input node in a sysfs-like tree, and the rule for when Bluetooth adapters are listed
 * again. Each table row is checked on its own, and the key, value or row text is reported on a
 * mismatch, so one bad row does not hide the others. The sysfs test builds its tree under the
 * temporary directory and removes it before and after.
 */
#include "wandlink/xwii_decode.h"

#include <gtest/gtest.h>
#include <xwiimote.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zm {
namespace {

// Only the eleven core remote keys have button numbers, 0 to 10. Keys of other controllers, and a
// key number far outside the enum, give -1.
TEST(XwiiDecode, CoreKeysMapToTheSlotsButtonNumbers) {
  const struct {
    unsigned key;
    int button;
  } table[] = {{XWII_KEY_A, 0},      {XWII_KEY_B, 1},     {XWII_KEY_ONE, 2},  {XWII_KEY_TWO, 3},
               {XWII_KEY_MINUS, 4},  {XWII_KEY_HOME, 5},  {XWII_KEY_PLUS, 6}, {XWII_KEY_UP, 7},
               {XWII_KEY_DOWN, 8},   {XWII_KEY_LEFT, 9},  {XWII_KEY_RIGHT, 10},
               {XWII_KEY_X, -1},     {XWII_KEY_ZR, -1},   {XWII_KEY_NUM, -1}, {1000000u, -1}};
  for (const auto& row : table) EXPECT_EQ(WiiButtonOfKey(row.key), row.button) << row.key;
}

// Both conversions map 0 to the centre byte 128 and clamp: -512 and below give 0, and 511 and
// above give 255, out to the int32 limits. As the -128 and 127 rows show, the stick byte saturates
// sooner than the accelerometer byte.
TEST(XwiiDecode, ReadingsBecomeRawBytes) {
  const struct {
    int32_t value;
    uint8_t accel;
    uint8_t stick;
  } table[] = {{0, 128, 128},        {-512, 0, 0},       {511, 255, 255},   {100, 153, 228},
               {-128, 96, 0},        {127, 159, 255},    {INT32_MIN, 0, 0}, {INT32_MAX, 255, 255}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(WiiAccelByte(row.value), row.accel);
    EXPECT_EQ(WiiStickByte(row.value), row.stick);
  }
}

// A slot of 1023,1023 counts as untracked, and with nothing tracked the point is -100,-100.
// Tracked coordinates map into -1..1: x 0 and 1023 give -1 and 1, and y 0 and 767 give -1 and 1.
// Two tracked sources give their midpoint, so (0,767) and (1023,767) give 0,1, and the third
// source at (500,0) is ignored.
TEST(XwiiDecode, IRPointIsTheCentreOfTheFirstTwoTrackedSources) {
  const WiiIRSlot none = {1023, 1023};
  const struct {
    const char* what;
    WiiIRSlot slots[4];
    float x, y;
  } table[] = {
      {"nothing tracked", {none, none, none, none}, -100.0f, -100.0f},
      {"one source at the origin", {none, {0, 0}, none, none}, -1.0f, -1.0f},
      {"two sources", {{0, 767}, {1023, 767}, {500, 0}, none}, 0.0f, 1.0f},
      {"x 1023 with a valid y is tracked", {{1023, 0}, none, none, none}, 1.0f, -1.0f},
      {"out of range stays in -1..1", {{5000, -20}, none, none, none}, 1.0f, -1.0f},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    float x = 0, y = 0;
    WiiIRPoint(row.slots, &x, &y);
    EXPECT_FLOAT_EQ(x, row.x);
    EXPECT_FLOAT_EQ(y, row.y);
  }
}

// The tree mimics sysfs: each inputN directory holds a name file and an eventN subdirectory, and
// the expected node is the device root joined with that event name.
TEST(XwiiDecode, FindsTheNunchukInputNodeInSysfs) {
  namespace fs = std::filesystem;
  // The directory name carries the process id so that concurrent runs do not share a tree, and it
  // is cleared first in case an earlier run left it behind.
  const fs::path root = fs::temp_directory_path() / ("wandlink_sysfs_" + std::to_string(getpid()));
  fs::remove_all(root);
  auto input = [&](const char* dir, const char* name, const char* event) {
    fs::create_directories(root / "input" / dir / event);
    std::ofstream(root / "input" / dir / "name") << name << "\n";
  };
  EXPECT_EQ(FindNunchukInputNode(root.string(), "/dev/input"), "") << "no input directory";
  input("input7", "Nintendo Wii Remote", "event3");
  input("input8", "Nintendo Wii Remote Accelerometer", "event4");
  EXPECT_EQ(FindNunchukInputNode(root.string(), "/dev/input"), "") << "no Nunchuk plugged in";
  input("input9", "Nintendo Wii Remote Nunchuk", "event12");
  // This creates a directory literally named "event.." under the Nunchuk node. The result must
  // stay event12, so that entry is not taken as the event node.
  fs::create_directories(root / "input" / "input9" / "event../x");
  EXPECT_EQ(FindNunchukInputNode(root.string(), "/dev/input"), "/dev/input/event12");
  fs::remove_all(root);
}

// With a device watch, a missing adapter (a kernel without Bluetooth refuses the socket each
// time) is not asked again until the watch reports one; without a watch, and for an adapter that
// is there (its power sends no event), every 200 ms.
TEST(XwiiDecode, AdaptersAreAskedAgainOnlyWhenAnAnswerCanDiffer) {
  // Columns: whether adapters were read before, whether one was present, whether a device watch
  // runs, whether the watch reported an adapter, milliseconds since the last read, and the
  // expected answer. The 199/200 ms pairs pin the interval boundary.
  const struct {
    const char* what;
    bool everRead, present, watched, reported;
    int64_t sinceMs;
    bool ask;
  } table[] = {
      {"first time", false, false, true, false, 0, true},
      {"none, watched, an hour later", true, false, true, false, 3'600'000, false},
      {"none, watched, just read", true, false, true, false, 0, false},
      {"none, watched, an adapter reported", true, false, true, true, 0, true},
      {"none, unwatched, 199 ms", true, false, false, false, 199, false},
      {"none, unwatched, 200 ms", true, false, false, false, 200, true},
      {"there, watched, 199 ms", true, true, true, false, 199, false},
      {"there, watched, 200 ms", true, true, true, false, 200, true},
      {"there, watched, reported", true, true, true, true, 5, true},
      {"there, unwatched, 200 ms", true, true, false, false, 200, true},
  };
  for (const auto& row : table) {
    EXPECT_EQ(AskAdaptersAgain(row.everRead, row.present, row.watched, row.reported, row.sinceMs),
              row.ask)
        << row.what;
  }
}

}  // namespace
}  // namespace zm
