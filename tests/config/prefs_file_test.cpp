// The preferences file: where it is found, which version is read, what is written at quit.
#include "config/prefs_file.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/text.h"
#include "prefs_fixture.h"

namespace zm::test {
namespace {

using PrefsFileTest = PrefsFixture;

// Encodes a record into a file image the way SavePrefs lays it out, so tests can write crafted
// files.
PrefsImage ImageOf(const v4Prefs& p) {
  PrefsImage image;
  EncodePrefsImage(p, &image);
  return image;
}

// Without a file, LoadPrefs returns 0 and makes the data window visible again.
TEST_F(PrefsFileTest, NoFileGivesZeroAndShowsTheMainWindow) {
  hooks_.SetDataShown(false);
  EXPECT_EQ(LoadPrefs(), 0);
  EXPECT_TRUE(hooks_.DataShown());
  // A directory that exists but holds no file reads the same.
  std::filesystem::create_directories(dir_);
  EXPECT_EQ(LoadPrefs(), 0);
}

// Saves, resets every module, re-registers the directory and hooks that ResetAll dropped, then
// loads. Each value must come back, including a UTF-8 port name and the audio settings taken from
// the hooks.
TEST_F(PrefsFileTest, SavedPreferencesAreReadAtTheNextStart) {
  UseLoadedPrefs(0);
  CopyToField(PrefList.PrefPortName, sizeof PrefList.PrefPortName, "Keyboard \xC3\xA9");
  CopyToField(PrefList.PrefOSClient2Name, sizeof PrefList.PrefOSClient2Name, "Stage left");
  PrefList.PrefOSClient2Port = 9100;
  PrefList.PrefMaxElements = 200;
  PrefList.PrefDataRange = 1000;
  PrefList.PrefSerialBaudrate = 2;
  hooks_.ApplyAudio({1, 2, 1024});
  hooks_.SetStatusShown(true);
  hooks_.SetDataShown(false);
  hooks_.windowKnown[kPrefMainWindow] = true;
  hooks_.windowNow[kPrefMainWindow] = {60, 30, 560, 830};
  gVideoEnabled.store(1);
  gVideoInResolution.store(2);
  gMaxVideoObjects = 3;
  ASSERT_TRUE(SavePrefs());

  // Exactly one entry shows that no temporary file is left next to the saved one.
  EXPECT_EQ(Entries(), std::vector<std::string>{"ZalMora4 Preferences"});
  EXPECT_EQ(ReadFile("ZalMora4 Preferences").size(), kPrefsFileSize);

  ResetAll();
  SetPrefsDirectory(dir_);
  SetPrefsHooks(&hooks_);
  hooks_.displays = 1;
  ASSERT_EQ(LoadPrefs(), 1);
  EXPECT_STREQ(PrefList.PrefPortName, "Keyboard \xC3\xA9");
  EXPECT_STREQ(PrefList.PrefOSClient2Name, "Stage left");
  EXPECT_EQ(PrefList.PrefOSClient2Port, 9100);
  EXPECT_EQ(PrefList.PrefMaxElements, 200);
  EXPECT_EQ(PrefList.PrefDataRange, 1000);
  EXPECT_EQ(PrefList.PrefAudioEnabled, 1);
  EXPECT_EQ(PrefList.PrefAudioInDevice, 2);
  EXPECT_EQ(PrefList.PrefAudioFrameSize, 1024);
  EXPECT_EQ(PrefList.PrefVideoEnabled, 1);
  EXPECT_EQ(PrefList.PrefVideoResolution, 2);
  EXPECT_EQ(PrefList.PrefMaxVideoObjects, 3);
  EXPECT_EQ(PrefList.PrefSerialBaudrate, 2);
  EXPECT_FALSE(hooks_.DataShown());
  EXPECT_TRUE(hooks_.StatusShown());
  EXPECT_EQ(PrefList.ConfigWindow.WindBounds, (PrefRect{60, 30, 560, 830}));
  // Only the main window had bounds from the hooks, so it is the only one placed on load.
  ASSERT_EQ(hooks_.placed.size(), 1u);  // the status window had no rectangle
  EXPECT_EQ(hooks_.placed[0].first, kPrefMainWindow);
  EXPECT_EQ(hooks_.placed[0].second, (PrefRect{60, 30, 560, 830}));
}

// A file of the old size loads with video reset to device 0, resolution 1 and one object, serial
// off and polling interval 1, and no problem reported. Saving then adds a current file and leaves
// the old one at its size.
TEST_F(PrefsFileTest, EarlierVersionIsReadWithVideoAndSerialOffAndReplacedByACurrentFile) {
  v4Prefs old = DefaultRecord();
  old.PrefMaxElements = 20;
  old.PrefMaxWiiRemotes = 2;
  old.PrefVideoEnabled = 1;  // inside the first 4112 bytes, but such a file does not hold video
  old.PrefMaxVideoObjects = 7;
  const PrefsImage image = ImageOf(old);
  WriteFile("ZalMora2_5 Preferences", image.bytes, kPrefsOldFileSize);

  ASSERT_EQ(LoadPrefs(), 1);
  EXPECT_EQ(PrefList.PrefMaxElements, 20);
  EXPECT_EQ(PrefList.PrefMaxWiiRemotes, 2);
  EXPECT_EQ(PrefList.PrefVideoEnabled, 0);
  EXPECT_EQ(PrefList.PrefVideoInDevice, 0);
  EXPECT_EQ(PrefList.PrefVideoResolution, 1);
  EXPECT_EQ(PrefList.PrefMaxVideoObjects, 1);
  EXPECT_EQ(PrefList.PrefSerialEnabled, 0);
  EXPECT_EQ(PrefList.PrefPollingInterval, 1);
  EXPECT_TRUE(hooks_.problems.empty());

  ASSERT_TRUE(SavePrefs());
  EXPECT_EQ(ReadFile("ZalMora4 Preferences").size(), kPrefsFileSize);
  EXPECT_EQ(ReadFile("ZalMora2_5 Preferences").size(), kPrefsOldFileSize);
}

// Worked order: with only "ZALMORA3 PREFERENCES" present the limit is 500. Adding "zalmora2_5
// preferences" gives 20, and a current file of any case gives 500 again.
TEST_F(PrefsFileTest, NamesAreFoundWithoutRegardToCaseInTheirOrder) {
  v4Prefs a = DefaultRecord();
  a.PrefMaxElements = 20;
  v4Prefs b = DefaultRecord();
  b.PrefMaxElements = 500;
  const PrefsImage ia = ImageOf(a), ib = ImageOf(b);

  // The earlier versions' names: "ZalMora2_5" before "zalMora3".
  WriteFile("ZALMORA3 PREFERENCES", ib.bytes, kPrefsOldFileSize);
  ASSERT_EQ(LoadPrefs(), 1);
  EXPECT_EQ(PrefList.PrefMaxElements, 500);
  WriteFile("zalmora2_5 preferences", ia.bytes, kPrefsOldFileSize);
  ASSERT_EQ(LoadPrefs(), 1);
  EXPECT_EQ(PrefList.PrefMaxElements, 20);
  // A current file, however it is spelled, comes first.
  WriteFile("zalMora4 Preferences", ib.bytes, kPrefsFileSize);
  ASSERT_EQ(LoadPrefs(), 1);
  EXPECT_EQ(PrefList.PrefMaxElements, 500);
  // Writing leaves one current file under the current spelling.
  ASSERT_TRUE(SavePrefs());
  // The list is sorted by byte value, so upper-case names come first; "zalMora4 Preferences" is no
  // longer among the entries.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"ZALMORA3 PREFERENCES", "ZalMora4 Preferences",
                                                 "zalmora2_5 preferences"}));
}

// The short current file is not passed over for the valid old file beside it: loading returns 0.
TEST_F(PrefsFileTest, AShortCurrentFileCountsAsNoFile) {
  const PrefsImage image = ImageOf(DefaultRecord());
  WriteFile("ZalMora2_5 Preferences", image.bytes, kPrefsOldFileSize);
  WriteFile("ZalMora4 Preferences", image.bytes, kPrefsFileSize - 1);
  hooks_.SetDataShown(false);
  EXPECT_EQ(LoadPrefs(), 0);
  EXPECT_TRUE(hooks_.DataShown());
  // A directory under the name is no file either.
  std::filesystem::remove(PathOf("ZalMora4 Preferences"));
  std::filesystem::create_directory(PathOf("ZalMora4 Preferences"));
  std::filesystem::remove(PathOf("ZalMora2_5 Preferences"));
  EXPECT_EQ(LoadPrefs(), 0);
}

// Reserved fields and a colour list for a channel that does not exist must come back byte for byte
// after load, apply and save. Entry 5 of list 8 lies at 548 + (8 × 128 + 5) × 8 = 8780, and its
// count at 10788 + 8 × 4.
TEST_F(PrefsFileTest, BytesTheProgramDoesNotUseAreWrittenBackAsRead) {
  v4Prefs p = DefaultRecord();
  p.PrefReserved0[3] = 0x5A;
  p.PrefReserved1 = 77;
  p.PrefReserved2 = -1;
  p.PrefReservedTail[243] = 0xEE;
  p.PrefObjectColors[8][5] = {0x00102030u, 1, {0, 0, 0}};  // no tracker channel 8 exists
  p.PrefObjectColorCounts[8] = 6;
  const PrefsImage image = ImageOf(p);
  WriteFile("ZalMora4 Preferences", image.bytes, kPrefsFileSize);
  ASSERT_EQ(LoadPrefs(), 1);
  UseLoadedPrefs(1);
  ASSERT_TRUE(SavePrefs());
  const std::vector<uint8_t> written = ReadFile("ZalMora4 Preferences");
  ASSERT_EQ(written.size(), kPrefsFileSize);
  EXPECT_EQ(written[16 + 3], 0x5A);
  EXPECT_EQ(BE32(written.data(), 112), 77);
  EXPECT_EQ(BE32(written.data(), 120), -1);
  EXPECT_EQ(written[11083], 0xEE);
  EXPECT_EQ(BE32(written.data(), 548 + (8 * 128 + 5) * 8), 0x00102030);
  EXPECT_EQ(BE32(written.data(), 10788 + 32), 6);
}

// Frame size, input device and timer count are corrected by LoadPrefs itself. The element limit
// and data range are checked only after the apply step, which turns them into 100 and 127.
TEST_F(PrefsFileTest, StoredValuesOutOfRangeAreReadAsTheirFallbacks) {
  v4Prefs p = DefaultRecord();
  p.PrefAudioFrameSize = 4096;
  p.PrefAudioInDevice = -1;
  p.PrefMaxElements = 64;
  p.PrefDataRange = 65536;
  p.PrefMaxTimers = 1000000;
  const PrefsImage image = ImageOf(p);
  WriteFile("ZalMora4 Preferences", image.bytes, kPrefsFileSize);
  ASSERT_EQ(LoadPrefs(), 1);
  EXPECT_EQ(PrefList.PrefAudioFrameSize, 512);
  EXPECT_EQ(PrefList.PrefAudioInDevice, 0);
  EXPECT_EQ(PrefList.PrefMaxTimers, 5);
  UseLoadedPrefs(1);
  EXPECT_EQ(PrefList.PrefMaxElements, 100);
  EXPECT_EQ(hooks_.values[199], 3);
  EXPECT_EQ(gMaxElements, 100);
  EXPECT_EQ(PrefList.PrefDataRange, 127);
  EXPECT_EQ(gDataRange.load(), 127.0f);
  EXPECT_EQ(gMaxTimers, 5);
}

TEST_F(PrefsFileTest, AFailedWriteLeavesTheOldFileAndReportsFalse) {
  v4Prefs p = DefaultRecord();
  p.PrefMaxElements = 20;
  const PrefsImage image = ImageOf(p);
  WriteFile("ZalMora4 Preferences", image.bytes, kPrefsFileSize);
  // The directory cannot be created: its parent is a regular file.
  const std::string blocked = root_ + "/plain";
  { std::ofstream(blocked) << "x"; }
  // Creating a directory under a regular file fails, so SavePrefs reports false before anything is
  // written.
  SetPrefsDirectory(blocked + "/zalMora");
  EXPECT_FALSE(SavePrefs());
  // The target name is a directory: the rename fails and no temporary file stays behind.
  SetPrefsDirectory(dir_);
  std::filesystem::remove(PathOf("ZalMora4 Preferences"));
  std::filesystem::create_directory(PathOf("ZalMora4 Preferences"));
  // The directory is made non-empty so that the rename over it fails.
  std::filesystem::create_directory(PathOf("ZalMora4 Preferences") + "/keep");
  EXPECT_FALSE(SavePrefs());
  EXPECT_EQ(Entries(), std::vector<std::string>{"ZalMora4 Preferences"});
  EXPECT_TRUE(std::filesystem::is_directory(PathOf("ZalMora4 Preferences")));
}

// An absolute XDG_CONFIG_HOME gives XDG_CONFIG_HOME/zalMora; otherwise HOME/.config/zalMora is
// used. The environment is restored at the end so later tests see the original values.
TEST_F(PrefsFileTest, TheDirectoryFollowsTheXdgConfigHome) {
  // Clearing the override lets PrefsDirectory derive the path from the environment.
  SetPrefsDirectory({});
  const char* oldXdg = getenv("XDG_CONFIG_HOME");
  const std::string savedXdg = oldXdg ? oldXdg : "";
  const char* oldHome = getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";

  setenv("XDG_CONFIG_HOME", (root_ + "/cfg").c_str(), 1);
  EXPECT_EQ(PrefsDirectory(), root_ + "/cfg/zalMora");
  // A relative XDG_CONFIG_HOME is ignored.
  setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
  setenv("HOME", root_.c_str(), 1);
  EXPECT_EQ(PrefsDirectory(), root_ + "/.config/zalMora");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(PrefsDirectory(), root_ + "/.config/zalMora");
  // Saving creates the missing directories.
  UseLoadedPrefs(0);
  EXPECT_TRUE(SavePrefs());
  EXPECT_TRUE(std::filesystem::is_regular_file(root_ + "/.config/zalMora/ZalMora4 Preferences"));

  if (oldXdg) setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  if (oldHome)
    setenv("HOME", savedHome.c_str(), 1);
  else
    unsetenv("HOME");
}

}  // namespace
}  // namespace zm::test
