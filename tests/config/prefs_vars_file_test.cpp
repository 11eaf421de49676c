// The preferences, variables, tables and timers files: round trips into a fresh model, defaults for
// a missing file or element, and the checks of the counts a file gives.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "config/prefs.h"
#include "config/prefs_vars_files.h"
#include "engine/table_descriptor.h"
#include "files_fixture.h"
#include "tracker/tracker.h"

namespace zm::test {
namespace {

// Records each Wii call by name in order, so a test can compare the whole sequence; maxWii stands
// for the count in force and searched for the remote being searched for, -1 for none.
class FakeFilesHooks : public PrefsFilesHooks {
 public:
  int MaxWiiRemotes() override { return maxWii; }
  void SetMaxWiiRemotes(int count) override {
    maxWii = count;
    calls.push_back("max" + std::to_string(count));
  }
  int SearchedWii() override { return searched; }
  void StopCurrentWiiInquiry() override { calls.push_back("stop"); }
  void SetNextWiiToSearch() override { calls.push_back("next"); }
  // Each menu update is kept as an index and mode pair for the timer tests.
  void ChangeTimerVarMenus(int index, int mode) override { menus.push_back({index, mode}); }
  int maxWii = 1;
  int searched = -1;
  std::vector<std::string> calls;
  std::vector<std::pair<int, int>> menus;
};

// Collects problems instead of showing them; a device counts as present when its index is below
// audioDevices, so the default of 1000 makes any device present.
class QuietPrefsHooks : public PrefsHooks {
 public:
  void ReportProblem(const std::string& message) override { problems.push_back(message); }
  bool AudioDevicePresent(int device) override { return device < audioDevices; }
  std::vector<std::string> problems;
  int audioDevices = 1000;
};

class PrefsVarsFileTest : public ConfigFilesTest {
 protected:
  // State is reset before the hooks and the defaults are installed, so a test starts from defaults
  // that no earlier test has changed.
  void SetUp() override {
    ConfigFilesTest::SetUp();
    ResetPrefsState();
    ResetPrefsFilesState();
    OVResetTracker();
    SetPrefsFilesHooks(&files);
    SetPrefsHooks(&prefsHooks);
    SetDefaultPrefValues();
  }
  // Resets again after the test so that its model and file state do not reach the next one.
  void TearDown() override {
    ResetPrefsFilesState();
    ResetPrefsState();
    OVResetTracker();
    ConfigFilesTest::TearDown();
  }
  // Opens the package, runs `reader` and releases the package.
  template <typename F>
  auto Read(F reader) {
    // EXPECT rather than ASSERT: the reader still runs and the package is still released when
    // opening fails.
    EXPECT_TRUE(Open());
    const auto r = reader();
    ReleaseXMLConfigPackage();
    return r;
  }
  // A package that exists but lacks the file under test.
  void PutOnlyPreferences() { PutFile("zalMPreferences.xml", "<?xml version=\"1.0\"?><Preferences/>"); }

  FakeFilesHooks files;
  QuietPrefsHooks prefsHooks;
};

// ---- Preferences ---------------------------------------------------------------------------------

TEST_F(PrefsVarsFileTest, PreferencesSurviveASaveAndALoad) {
  // Non-default counts, so that the read can be checked against what was saved.
  AddTables(3);
  AddVariables(4);
  AddTimers(2);
  gMaxActions = 7;
  gMaxVideoObjects = 2;
  files.maxWii = 2;
  PrefList.PrefMaxWiiRemotes = 2;
  PrefList.PrefMidiIn = 1;
  PrefList.AutoConfigure = 1;
  CopyToField(PrefList.PrefPortName, sizeof PrefList.PrefPortName, "Bühne Port");
  PrefList.PrefDataRange = 100;
  PrefList.PrefOSCInPort = 7000;
  PrefList.ConfigWindow = {0, {40, 50, 400, 600}};
  PrefList.StatusWindow = {1, {10, 20, 300, 500}};
  CopyToField(PrefList.PrefOSClient2Name, kPrefOSCFieldBytes, "Mixer ß");
  CopyToField(PrefList.PrefOSCAdress3Name, kPrefOSCFieldBytes, "192.168.1.9");
  PrefList.PrefOSClient4Port = 9001;
  gMaxPollingInterval.store(4);
  gVideoInResolution.store(2);
  ASSERT_TRUE(Save(WritePreferencesXMLDoc));
  const std::string text = FileText("zalMPreferences.xml");
  EXPECT_NE(text.find(" CONFIGURATION PREFERENCES:"), std::string::npos);
  EXPECT_NE(text.find("<SerialInputs"), std::string::npos);

  // A copy of the saved record, since SetDefaultPrefValues overwrites PrefList before the read.
  const v4Prefs saved = PrefList;
  SetDefaultPrefValues();
  // Set to 1 so that the 4 expected afterwards can only come from the file.
  gMaxPollingInterval.store(1);
  ResetEngineModel();
  ASSERT_EQ(Read(ReadPreferencesXMLDoc), 1);
  EXPECT_EQ(gMaxActionsCreate, 7);
  EXPECT_EQ(gMaxActionsFile, 100);
  EXPECT_EQ(tempTables, 3);
  EXPECT_EQ(tempVariables, 4);
  EXPECT_EQ(tempTimers, 2);
  EXPECT_EQ(gMaxVideoObjects, 2);
  EXPECT_EQ(PrefList.PrefMidiIn, 1);
  EXPECT_EQ(PrefList.AutoConfigure, 1);
  EXPECT_STREQ(PrefList.PrefPortName, "Bühne Port");
  EXPECT_EQ(PrefList.PrefDataRange, 100);
  EXPECT_EQ(PrefList.PrefOSCInPort, 7000);
  EXPECT_EQ(PrefList.ConfigWindow.WindFlag, 0);
  EXPECT_EQ(PrefList.ConfigWindow.WindBounds, saved.ConfigWindow.WindBounds);
  EXPECT_EQ(PrefList.StatusWindow.WindBounds, saved.StatusWindow.WindBounds);
  EXPECT_STREQ(PrefList.PrefOSClient2Name, "Mixer ß");
  EXPECT_STREQ(PrefList.PrefOSCAdress3Name, "192.168.1.9");
  EXPECT_EQ(PrefList.PrefOSClient4Port, 9001);
  EXPECT_EQ(PrefList.PrefVideoResolution, 2);
  EXPECT_EQ(PrefList.PrefPollingInterval, 4);
  EXPECT_EQ(gMaxPollingInterval.load(), 4);
  EXPECT_EQ(PrefList.PrefMaxWiiRemotes, 2);
  EXPECT_TRUE(prefsHooks.problems.empty());
}

// A package whose preferences file is missing or damaged takes the values of a file without
// elements: the counts and the package's preferences are the defaults, not what was there before.
TEST_F(PrefsVarsFileTest, WithoutAReadablePreferencesFileEveryValueTakesItsDefault) {
  // A null entry means no preferences file at all; the other text is XML cut off in the middle of
  // an element.
  for (const char* prefs : {static_cast<const char*>(nullptr), "<?xml version=\"1.0\"?><Preferences><COMMENT/><gMax"}) {
    SCOPED_TRACE(prefs ? "damaged" : "missing");
    PutFile("zalMVariables.xml", "<?xml version=\"1.0\"?><Variables/>");
    if (prefs) PutFile("zalMPreferences.xml", prefs);
    // Values other than the defaults, so the test sees the read replace them.
    PrefList.PrefDataRange = 64;
    PrefList.PrefOSClient2Port = 9000;
    gMaxActionsCreate = 5;
    tempTables = 3;
    // The reader returns 0 when it has no readable file, yet still sets every value to its
    // default.
    EXPECT_EQ(Read(ReadPreferencesXMLDoc), 0);
    EXPECT_EQ(PrefList.PrefDataRange, 127);
    EXPECT_EQ(PrefList.PrefOSClient2Port, 5555);
    EXPECT_EQ(gMaxActionsCreate, 1);
    EXPECT_EQ(tempTables, 1);
  }
}

TEST_F(PrefsVarsFileTest, TheFirstOSCPortsAreReadAndTheAudioAndVideoSwitchesAreNotApplied) {
  PrefList.PrefAudioEnabled = 0;
  PrefList.PrefVideoEnabled = 0;
  gVideoEnabled.store(1);
  // Two OSCPorts elements; only the first one's ports are taken. The General row has its audio and
  // video switches set to 1.
  PutFile("zalMPreferences.xml",
          "<?xml version=\"1.0\"?><Preferences><COMMENT/><gMaxActions>2</gMaxActions>"
          "<General>1 | 1 | 0 | 1 | 0 | 1 | P | 50 | 5 | 5 | 6666 | 127 | 0 | 512 | 1 | 1 | 1 | 0 | 3 | 0"
          "</General>"
          "<OSCPorts>1001 | 1002 | 1003 | 1004 | 1005</OSCPorts>"
          "<OSCPorts>2001 | 2002 | 2003 | 2004 | 2005</OSCPorts></Preferences>");
  ASSERT_EQ(Read(ReadPreferencesXMLDoc), 1);
  EXPECT_EQ(PrefList.PrefOSCLocalPort, 1001);
  EXPECT_EQ(PrefList.PrefOSClient4Port, 1005);
  // The switches in the file are not applied: both stay 0, and the video flag that was 1 is
  // cleared.
  EXPECT_EQ(PrefList.PrefAudioEnabled, 0);
  EXPECT_EQ(PrefList.PrefVideoEnabled, 0);
  EXPECT_EQ(gVideoEnabled.load(), 0);
  // The missing elements took their defaults; a polling interval of 0 runs every tick.
  EXPECT_EQ(tempTables, 1);
  EXPECT_STREQ(PrefList.PrefOSClient1Name, "osc out1");
  EXPECT_EQ(PrefList.ConfigWindow.WindBounds, (PrefRect{0, 0, 100, 100}));
  EXPECT_EQ(gMaxPollingInterval.load(), 1);
}

// A port or a count out of its range is named in the Error Alerts window with its element; the
// other ports of the row and the other values keep theirs.
TEST_F(PrefsVarsFileTest, AValueOutOfItsRangeIsNamedAndOnlyItTakesItsDefault) {
  struct Case {
    std::string general, ports, element, text;
  };
  // The shared General row; data range 255 and polling interval 4 are checked after every case to
  // show that one bad value disturbs nothing else.
  const std::string general = "1 | 1 | 0 | 1 | 0 | 1 | P | 50 | 5 | 5 | 6666 | 255 | 0 | 512 | 1 | 1 | 1 | 0 | 3 | 4";
  const Case cases[] = {
      {general, "1001 | 1002 | 70000 | 1004 | 1005", "OSCPorts", "OSC port 3 70000 is out of range, 5555 used"},
      {general, "1001 | 1002 | -1 | 1004 | 1005", "OSCPorts", "OSC port 3 -1 is out of range, 5555 used"},
      {"1 | 1 | 0 | 1 | 0 | 1 | P | 50 | 5 | 5 | 70000 | 255 | 0 | 512 | 1 | 1 | 1 | 0 | 3 | 4",
       "1001 | 1002 | 1003 | 1004 | 1005", "General", "PrefOSCInPort 70000 is out of range, 6666 used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ResetNodesmithState();
    PutFile("zalMPreferences.xml", "<?xml version=\"1.0\"?><Preferences><COMMENT/><General>" + c.general +
                                       "</General><OSCPorts>" + c.ports + "</OSCPorts></Preferences>");
    ASSERT_EQ(Read(ReadPreferencesXMLDoc), 1);
    // Each report line is "Warning:XML Node .//Preferences/", the element and the problem text.
    EXPECT_TRUE(ReportHas("Warning:XML Node .//Preferences/" + c.element + " " + c.text));
    EXPECT_EQ(PrefList.PrefOSCLocalPort, 1001);
    EXPECT_EQ(PrefList.PrefOSClient1Port, 1002);
    // Only the OSCPorts cases put a bad value in the third port; in the General case 1003 stays.
    EXPECT_EQ(PrefList.PrefOSClient2Port, c.ports.find("1003") != std::string::npos ? 1003 : 5555);
    EXPECT_EQ(PrefList.PrefOSClient4Port, 1005);
    EXPECT_EQ(PrefList.PrefDataRange, 255);
    EXPECT_EQ(PrefList.PrefPollingInterval, 4);
  }
}

TEST_F(PrefsVarsFileTest, TheWiiRemoteCountFollowsItsRule) {
  struct Case {
    // w is the row's Wii field, prefMax the record's count before the read, running the count in
    // force and written in the gMaxWiiRemotes element, connected the remotes connected, searched
    // -1 when no search runs.
    int w, prefMax, running, connected, searched;
    int expectPref, expectRunning;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {3, 1, 1, 0, -1, 1, 1, {}},                        // not 1 or 2: unchanged
      {0, 1, 1, 0, -1, 1, 1, {}},
      {1, 2, 2, 1, -1, 2, 2, {}},                        // lower while a remote is connected
      {1, 2, 2, 0, 0, 1, 1, {"stop", "max1", "next"}},   // lower, none connected: search again
      {2, 1, 1, 1, -1, 2, 2, {"max2", "next"}},          // higher: start a search if none runs
      {2, 1, 1, 1, 0, 2, 2, {"max2"}},                   // higher with a search running
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("w " + std::to_string(c.w) + " pref " + std::to_string(c.prefMax));
    ResetSourceLists();
    PrefList.PrefMaxWiiRemotes = c.prefMax;
    files.maxWii = c.running;
    files.searched = c.searched;
    gWiiEnabled.store(false);
    gNumWiiConnected = c.connected;
    PutFile("zalMPreferences.xml",
            "<?xml version=\"1.0\"?><Preferences><COMMENT/><gMaxWiiRemotes>" + std::to_string(c.running) +
                "</gMaxWiiRemotes><General>1 | 1 | 0 | 1 | 0 | 1 | P | 50 | 5 | 5 | 6666 | 127 | 0 | 512 | 0 | " +
                std::to_string(c.w) + " | 0 | 0 | 3 | 1</General></Preferences>");
    files.calls.clear();
    ASSERT_EQ(Read(ReadPreferencesXMLDoc), 1);
    // The count element itself is applied first.
    ASSERT_FALSE(files.calls.empty());
    // The first call is the gMaxWiiRemotes element's own count; the rest are what the row's field
    // caused.
    files.calls.erase(files.calls.begin());
    EXPECT_EQ(PrefList.PrefMaxWiiRemotes, c.expectPref);
    EXPECT_EQ(files.maxWii, c.expectRunning);
    EXPECT_EQ(files.calls, c.calls);
    // Wii input is switched on only when the row's field is 2.
    EXPECT_EQ(gWiiEnabled.load(), c.w == 2);
    // The connected count is a global, set back so later cases and tests start with none.
    gNumWiiConnected = 0;
  }
}

// Each count is too high or too low: actions and its file count, tables, variables, OSC messages,
// timers, Wii remotes, serial records, video objects and a window top of 70000.
TEST_F(PrefsVarsFileTest, CountsOutOfRangeAreCheckedAndReported) {
  gNumSerialPrefs = 0;
  PutFile("zalMPreferences.xml",
          "<?xml version=\"1.0\"?><Preferences><COMMENT/>"
          "<gMaxActions>9999</gMaxActions><gMaxActionsFile>0</gMaxActionsFile>"
          "<gMaxTables>12</gMaxTables><gMaxVariables>-4</gMaxVariables>"
          "<gMaxOSCMessages>100000</gMaxOSCMessages><gMaxTimers>50</gMaxTimers>"
          "<gMaxWiiRemotes>9</gMaxWiiRemotes><gNumSerialPrefs>11</gNumSerialPrefs>"
          "<gMaxVideoObjects>11</gMaxVideoObjects>"
          "<ConfigWindow>1 | 70000 | 0 | 100 | 100</ConfigWindow></Preferences>");
  ASSERT_EQ(Read(ReadPreferencesXMLDoc), 1);
  // Too high clamps to the maximum; the variables count of -4 becomes 1 and the file action count
  // of 0 becomes 100.
  EXPECT_EQ(gMaxActionsCreate, kMaxActions);
  EXPECT_EQ(gMaxActionsFile, 100);
  EXPECT_EQ(tempTables, kMaxTables);
  EXPECT_EQ(tempVariables, 1);
  EXPECT_EQ(tempOSCMessages, kMaxOSCMessages);
  EXPECT_EQ(tempTimers, kMaxTimers);
  // A Wii count of 9 falls back to 1.
  EXPECT_EQ(files.maxWii, 1);
  EXPECT_EQ(gNumSerialPrefs, kMaxSerialPrefs);
  EXPECT_EQ(gMaxVideoObjects, kMaxVideoObjects);
  EXPECT_EQ(PrefList.ConfigWindow.WindBounds.top, 0);
  for (const char* what : {"gMaxActions 9999", "gMaxActionsFile 0", "gMaxTables 12", "gMaxVariables -4",
                           "gMaxTimers 50", "gMaxWiiRemotes 9", "gNumSerialPrefs 11", "gMaxVideoObjects 11",
                           "top 70000"})
    EXPECT_TRUE(ReportContains(what)) << what;
}

TEST_F(PrefsVarsFileTest, WhatThePreferencesWriterWritesReadsBackSilentlyAndTheSame) {
  AddTables(1);
  AddTimers(2);
  // No Wii Remote searched for, and an audio device with its frame size that this machine lacks.
  files.maxWii = 0;
  PrefList.PrefMaxWiiRemotes = 0;
  // Audio device 3 with 1024 frames; audioDevices is left at 1000 here, so the device counts as
  // present while the file is written.
  prefsHooks.ApplyAudio(AudioPrefSettings{1, 3, 1024});
  ASSERT_TRUE(Save(WritePreferencesXMLDoc));
  const std::string written = FileText("zalMPreferences.xml");
  EXPECT_NE(written.find("<gMaxWiiRemotes>0</gMaxWiiRemotes>"), std::string::npos);
  EXPECT_NE(written.find(" | 3 | 1024 | "), std::string::npos) << written;

  // Read on a machine with one audio device running 256 frames: written back as read.
  prefsHooks.audioDevices = 1;
  prefsHooks.ApplyAudio(AudioPrefSettings{1, 0, 256});
  files.maxWii = 1;
  ASSERT_EQ(Read(ReadPreferencesXMLDoc), 1);
  // The file's count of 0 replaces the running count of 1.
  EXPECT_EQ(files.maxWii, 0);
  // Any report line fails the test: the writer's own file must read back without a word.
  for (const std::string& text : ReportTexts()) ADD_FAILURE() << text;
  ASSERT_TRUE(Save(WritePreferencesXMLDoc));
  EXPECT_EQ(FileText("zalMPreferences.xml"), written);

  // Once the user changes the audio settings here, those are written.
  prefsHooks.ApplyAudio(AudioPrefSettings{1, 0, 512});
  ASSERT_TRUE(Save(WritePreferencesXMLDoc));
  EXPECT_NE(FileText("zalMPreferences.xml").find(" | 0 | 512 | "), std::string::npos);
}

// ---- Serial board settings ----------------------------------------------------------------------

// A settings record as a board scan makes it.
SerialPref* BoardRecord(const char* name, bool connected, int pins) {
  // The record is allocated with new; SetSerialRecords keeps every pointer.
  auto* p = new SerialPref{};
  CopyToField(p->serPrefName, sizeof p->serPrefName, name);
  p->serPrefConnected = connected ? 1 : 0;
  // A board that is not connected gets device index -1.
  p->serPrefDeviceIndex = connected ? 0 : -1;
  // Bits 0 to 5 of pins switch the six analog pins, bits 6 to 19 the fourteen digital pins; 0x5
  // turns on analog pins 0 and 2, and 0xFFFFF turns on all twenty.
  for (int i = 0; i < 6; ++i) p->AnalogPinEnabled[i] = (pins >> i) & 1;
  for (int i = 0; i < 14; ++i) p->DigitalPinEnabled[i] = (pins >> (6 + i)) & 1;
  return p;
}

void SetSerialRecords(std::vector<SerialPref*> records) {
  // The records of an earlier step are not ours to free (the reader may have set some aside and
  // owns those); they stay reachable here until the test program has ended.
  static auto* earlier = new std::vector<SerialPref*>;
  // Any record already in the list is set aside and its slot emptied before the new records go in.
  for (auto*& p : SerialPrefList) {
    if (p != nullptr) earlier->push_back(p);
    p = nullptr;
  }
  for (SerialPref* p : records) earlier->push_back(p);
  // Each record's serPrefIndex is set to its slot, which the reader's result is later checked
  // against.
  for (size_t k = 0; k < records.size(); ++k) {
    SerialPrefList[k] = records[k];
    records[k]->serPrefIndex = static_cast<int>(k);
  }
  gNumSerialPrefs = static_cast<int>(records.size());
}

TEST_F(PrefsVarsFileTest, SerialRecordsComeBackAsSavedAndByNameWhateverBoardsAreHere) {
  AddTables(1);
  AddTimers(2);
  SetSerialRecords({BoardRecord("board-a", true, 0x5), BoardRecord("board-b", true, 0xFFFFF)});
  ASSERT_TRUE(Save(WritePreferencesXMLDoc));
  const std::string written = FileText("zalMPreferences.xml");
  EXPECT_NE(written.find("<gNumSerialPrefs>2</gNumSerialPrefs>"), std::string::npos);
  EXPECT_NE(written.find("<Input0>board-a | true | false | true | false"), std::string::npos) << written;
  EXPECT_NE(written.find("<Input1>board-b | true"), std::string::npos);

  struct Case {
    const char* name;
    std::vector<SerialPref*> live;  // the records of this run's scans before the open
  };
  // Kept as named pointers, so a test can check that the reader reuses these very objects.
  SerialPref* liveB = BoardRecord("board-b", true, 0);
  SerialPref* liveC = BoardRecord("board-c", true, 0);
  SerialPref* goneD = BoardRecord("board-d", false, 0);
  // Live records are left in the list before each open: none, both in the other order, only the
  // second, and a new board beside an absent one.
  const Case cases[] = {
      {"no board", {}},
      {"both boards, the other order", {BoardRecord("board-b", true, 0), BoardRecord("board-a", true, 0)}},
      {"only the second board", {liveB}},
      {"another board plugged in and one gone", {liveC, goneD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetNodesmithState();
    SetSerialRecords(c.live);
    ASSERT_EQ(Read(ReadPreferencesXMLDoc), 1);
    for (const std::string& text : ReportTexts()) ADD_FAILURE() << text;
    // Whatever the live records, the package's two boards come first, in the package's order, with
    // their saved pins.
    ASSERT_GE(gNumSerialPrefs, 2);
    EXPECT_STREQ(SerialPrefList[0]->serPrefName, "board-a");
    EXPECT_STREQ(SerialPrefList[1]->serPrefName, "board-b");
    EXPECT_EQ(SerialPrefList[0]->AnalogPinEnabled[2], 1);
    EXPECT_EQ(SerialPrefList[0]->AnalogPinEnabled[1], 0);
    EXPECT_EQ(SerialPrefList[1]->DigitalPinEnabled[13], 1);
    for (int k = 0; k < gNumSerialPrefs; ++k) EXPECT_EQ(SerialPrefList[k]->serPrefIndex, k);
    // With only liveB live, its record object takes slot 1 rather than a fresh one.
    if (c.live.size() == 1) EXPECT_EQ(SerialPrefList[1], liveB) << "a board's own record is kept";
    // liveC is connected and not in the package, so it follows the package's two; goneD is neither
    // connected nor named, so it is dropped.
    if (c.live.size() == 2 && c.live[0] == liveC) {
      // A board plugged in now keeps its record after the package's; a record of an absent board
      // that the package does not name belonged to the configuration replaced.
      ASSERT_EQ(gNumSerialPrefs, 3);
      EXPECT_EQ(SerialPrefList[2], liveC);
      continue;
    }
    // In the other cases exactly the package's two records remain, and saving gives the file first
    // written, byte for byte.
    EXPECT_EQ(gNumSerialPrefs, 2);
    ASSERT_TRUE(Save(WritePreferencesXMLDoc));
    EXPECT_EQ(FileText("zalMPreferences.xml"), written);
  }
}

// ---- Variables -----------------------------------------------------------------------------------

TEST_F(PrefsVarsFileTest, InitialValuesAreStoredInUnitsOfTheDataRange) {
  gDataRange.store(127.0f);
  // The value is a fraction of the data range stored in hundredths of a unit: 0.5 at range 127
  // gives 0.5 * 127 * 100 = 6350, and 1.0 gives 12700.
  EXPECT_EQ(computeInitValue(0.5f), 6350);
  EXPECT_FLOAT_EQ(normalizeInitValue(6350), 0.5f);
  EXPECT_EQ(computeInitValue(1.0f), 12700);
  EXPECT_EQ(computeInitValue(0.0f), 0);
}

TEST_F(PrefsVarsFileTest, VariablesSurviveASaveAndALoad) {
  gDataRange.store(127.0f);
  AddVariables(3);
  const float values[] = {0.5f, 0.0f, 1.0f};
  for (int i = 0; i < 3; ++i) {
    // Non-ASCII names, so the text conversion is checked as well as the values.
    CopyToField(VariableList[i]->varName, sizeof VariableList[i]->varName, "Var é " + std::to_string(i));
    VariableList[i]->varInitValue = values[i];
  }
  ASSERT_TRUE(Save(WriteVariablesXMLDoc));
  // 0.5 at range 127 is written as 6350 hundredths.
  EXPECT_NE(FileText("zalMVariables.xml").find("6350"), std::string::npos);
  ResetEngineModel();
  gDataRange.store(127.0f);
  ASSERT_TRUE(Read(ReadVariablesXMLDoc));
  ASSERT_EQ(gMaxVariables, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(VariableList[i]->varName, ("Var é " + std::to_string(i)).c_str());
    EXPECT_FLOAT_EQ(VariableList[i]->varInitValue, values[i]);
  }
}

TEST_F(PrefsVarsFileTest, VariablesAreReadInTheDataRangeOfTheirPackage) {
  // Saved while the range is 1023; read while 127 is in force, before the package's range applies.
  PrefList.PrefDataRange = 1023;
  gDataRange.store(1023.0f);
  AddVariables(1);
  VariableList[0]->varInitValue = 0.5f;
  ASSERT_TRUE(Save([] { return WritePreferencesXMLDoc() && WriteVariablesXMLDoc(); }));
  ResetEngineModel();
  SetDefaultPrefValues();
  gDataRange.store(127.0f);
  ASSERT_TRUE(Open());
  // The package's preferences are read before its variables, and the value still comes back as 0.5
  // although 127 is in force.
  ASSERT_EQ(ReadPreferencesXMLDoc(), 1);
  ASSERT_TRUE(ReadVariablesXMLDoc());
  ReleaseXMLConfigPackage();
  ASSERT_EQ(gMaxVariables, 1);
  EXPECT_FLOAT_EQ(VariableList[0]->varInitValue, 0.5f);
}

// The value of `hundredths` of a data unit at `range`, as a box showing that number stands for.
float Hundredths(int64_t hundredths, double range) {
  return static_cast<float>(static_cast<double>(hundredths) / (100.0 * range));
}

// At every kind of data range (the default, those the issue names, the custom extremes), initial
// values that the Variables window shows as whole hundredths are written as those hundredths with
// their divisor, and come back as exactly the same float, whatever range is in force while the
// package is read; nothing is reported.
TEST_F(PrefsVarsFileTest, InitialValuesComeBackExactlyAtEveryDataRange) {
  for (int range : {1, 7, 100, 127, 1000, 9999, 65535}) {
    SCOPED_TRACE(testing::Message() << "data range " << range);
    // One whole unit is 100 * range hundredths: 700 at range 7, 6553500 at 65535.
    const int64_t unit = 100LL * range;
    // 4724 is capped at the unit, so at range 1 it becomes 100 and at range 7 it becomes 700; the
    // others take in half, a third, one short of the whole and the whole unit.
    const std::vector<int64_t> shown = {0, 1, std::min<int64_t>(4724, unit), unit / 2, unit / 3, unit - 1, unit};
    ResetEngineModel();
    SetDefaultPrefValues();
    PrefList.PrefDataRange = range;
    gDataRange.store(static_cast<float>(range));
    AddVariables(static_cast<int>(shown.size()));
    for (size_t i = 0; i < shown.size(); ++i) VariableList[i]->varInitValue = Hundredths(shown[i], range);
    ASSERT_TRUE(Save([] { return WritePreferencesXMLDoc() && WriteVariablesXMLDoc(); }));
    const std::string text = FileText("zalMVariables.xml");
    for (int64_t h : shown)
      EXPECT_NE(text.find(" | " + std::to_string(h) + " | " + std::to_string(unit) + "<"), std::string::npos) << h;

    ResetEngineModel();
    SetDefaultPrefValues();
    // The range in force while reading always differs from the package's: 100 when the package
    // uses 127, otherwise 127.
    gDataRange.store(range == 127 ? 100.0f : 127.0f);
    ASSERT_TRUE(Open());
    ASSERT_EQ(ReadPreferencesXMLDoc(), 1);
    ASSERT_TRUE(ReadVariablesXMLDoc());
    const std::vector<std::string> report = ReportTexts();
    ReleaseXMLConfigPackage();
    ASSERT_EQ(gMaxVariables, static_cast<int>(shown.size()));
    for (size_t i = 0; i < shown.size(); ++i)
      EXPECT_EQ(VariableList[i]->varInitValue, Hundredths(shown[i], range)) << shown[i] << " hundredths";
    // A report is allowed, but no line of it may name a variable.
    for (const std::string& t : report) EXPECT_EQ(t.find("Variable"), std::string::npos) << t;
  }
}

// A variables file as older versions wrote it (the hundredths alone) reads as the number it
// showed; values a hand edited out of 0 to 1, or with a divisor that is not 100 x the package's
// data range, are clamped and named in the report with the number used.
TEST_F(PrefsVarsFileTest, OlderAndHandEditedInitialValuesReadAsShownOrAreClampedAndNamed) {
  // shown is the hundredths the value must end up as at the package's range; under is the line
  // expected right after the report line.
  struct Case {
    int range;
    const char* values;
    int64_t shown;        // the hundredths used at the package's data range
    const char* report;   // what the report says; null: nothing
    const char* under = nullptr;  // the line under it: what was used
  };
  // Two values are an older file read at 100 * range; three give the divisor. 2350 / 5000 is 0.47,
  // 4700 hundredths at range 100; 1 / 3 at range 127 is 4233.33, which becomes 4233; 7000 / 5000
  // is above 1 and clamps to 10000.
  const Case cases[] = {
      {100, "X | 4724", 4724, nullptr},
      {1000, "X | 47055", 47055, nullptr},
      {127, "X | 6350", 6350, nullptr},
      {100, "X | 4724 | 10000", 4724, nullptr},
      {100, "X | -500", 0, "InitValue -500 is out of range 0 to 10000", "-> The value is held to its range: 0.00"},
      {100, "X | -500 | 10000", 0, "InitValue -500 is out of range 0 to 10000",
       "-> The value is held to its range: 0.00"},
      {100, "X | 470000 | 10000", 10000, "InitValue 470000 is out of range 0 to 10000",
       "-> The value is held to its range: 100.00"},
      {1, "X | 101 | 100", 100, "InitValue 101 is out of range 0 to 100", "-> The value is held to its range: 1.00"},
      {100, "X | 2350 | 5000", 4700,
       "divisor 5000 does not fit the data range 100 of the package (10000): 2350 / 5000 is 47.00",
       "-> The value is used: 47.00"},
      {127, "X | 1 | 3", 4233, "divisor 3 does not fit the data range 127 of the package (12700): 1 / 3 is 42.33",
       "-> The value is used: 42.33"},
      {100, "X | 7000 | 5000", 10000,
       "divisor 5000 does not fit the data range 100 of the package (10000): 7000 / 5000 is out of range",
       "-> The value is held to its range: 100.00"},
      {100, "X | 4724 | abc", 4724, "value 3 \"abc\" is no divisor",
       "-> The hundredths are divided by 10000 (100 x the data range)"},
      {100, "X | 4724 | 0", 4724, "value 3 \"0\" is no divisor",
       "-> The hundredths are divided by 10000 (100 x the data range)"},
      {9999, "X | 4724 | -999900", 4724, "value 3 \"-999900\" is no divisor",
       "-> The hundredths are divided by 999900 (100 x the data range)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    ResetEngineModel();
    SetDefaultPrefValues();
    PrefList.PrefDataRange = c.range;
    ASSERT_TRUE(Save(WritePreferencesXMLDoc));
    // The variables file is written by hand after the preferences were saved at the case's range.
    PutFile("zalMVariables.xml", std::string("<?xml version=\"1.0\"?><Variables><COMMENT/><gMaxVariables>1") +
                                     "</gMaxVariables><Variable1>" + c.values + "</Variable1></Variables>");
    SetDefaultPrefValues();
    gDataRange.store(c.range == 127 ? 100.0f : 127.0f);
    ASSERT_TRUE(Open());
    ASSERT_EQ(ReadPreferencesXMLDoc(), 1);
    ASSERT_TRUE(ReadVariablesXMLDoc());
    const std::vector<std::string> report = ReportTexts();
    ReleaseXMLConfigPackage();
    ASSERT_EQ(gMaxVariables, 1);
    EXPECT_EQ(VariableList[0]->varInitValue, Hundredths(c.shown, c.range));
    if (c.report == nullptr) {
      for (const std::string& t : report) EXPECT_EQ(t.find("Variable"), std::string::npos) << t;
    } else {
      // "Warning:XML Node .//Variables/Variable1 " and the problem.
      const std::string said = std::string(".//Variables/Variable1 ") + c.report;
      const auto at = std::find_if(report.begin(), report.end(), [&](const std::string& t) {
        return t.size() >= said.size() && t.compare(t.size() - said.size(), said.size(), said) == 0;
      });
      ASSERT_NE(at, report.end()) << (report.empty() ? std::string("nothing reported") : report.front());
      // The line that follows the problem must say what was used.
      ASSERT_NE(at + 1, report.end());
      EXPECT_EQ(*(at + 1), c.under);
    }
  }
}

TEST_F(PrefsVarsFileTest, TableNamesKeepThirtyOneBytes) {
  AddTables(1);
  const std::string name = "Table name of thirty-one bytes!";  // 31 bytes
  ASSERT_EQ(name.size(), 31u);
  // The extra "cut" goes past the 31 bytes the name keeps.
  CopyToField(TableList[0]->tabName, sizeof TableList[0]->tabName, name + "cut");
  ASSERT_TRUE(Save(WriteTablesXMLDoc));
  ResetEngineModel();
  ASSERT_TRUE(Read(ReadTablesXMLDoc));
  EXPECT_EQ(std::string(TableList[0]->tabName), name);
}

TEST_F(PrefsVarsFileTest, VariablesFileDefaultsAndLimits) {
  // A missing element, a long name and a count beyond the list.
  std::string body;
  // Twelve declared, Variable2 missing, every name 40 characters long.
  for (int i = 1; i <= 12; ++i)
    if (i != 2) body += "<Variable" + std::to_string(i) + ">" + std::string(40, 'x') + " | 100</Variable" +
                        std::to_string(i) + ">";
  PutFile("zalMVariables.xml",
          "<?xml version=\"1.0\"?><Variables><COMMENT/><gMaxVariables>12</gMaxVariables>" + body + "</Variables>");
  ASSERT_TRUE(Read(ReadVariablesXMLDoc));
  // The count of 12 is clamped to kMaxVariables and reported.
  ASSERT_EQ(gMaxVariables, kMaxVariables);
  // Names are cut to 27 characters.
  EXPECT_EQ(std::string(VariableList[0]->varName), std::string(27, 'x'));
  // The missing element takes a default name without '#' and the value 0.
  EXPECT_STREQ(VariableList[1]->varName, "Default Variable 2");
  EXPECT_FLOAT_EQ(VariableList[1]->varInitValue, 0.0f);
  EXPECT_TRUE(ReportContains("gMaxVariables 12"));

  // Without the file: the count the preferences gave, named with "#".
  ResetEngineModel();
  fs::remove(fs::path(package) / "zalMVariables.xml");
  PutOnlyPreferences();
  gMaxVariables = 2;
  // The reader returns false without the file, yet fills in as many variables as gMaxVariables
  // gave, named with '#'.
  EXPECT_FALSE(Read(ReadVariablesXMLDoc));
  ASSERT_EQ(gMaxVariables, 2);
  EXPECT_STREQ(VariableList[1]->varName, "Default Variable #2");
  // No slot beyond the count is filled.
  EXPECT_EQ(VariableList[2], nullptr);
}

// ---- Tables --------------------------------------------------------------------------------------

TEST_F(PrefsVarsFileTest, TablesAreRebuiltFromTheirDescriptors) {
  PrefList.PrefDataRange = 100;
  gDataRange.store(100.0f);
  AddTables(2);
  // Table 0 comes from InitNewTable; table 1 from a two-segment descriptor, up then down.
  InitNewTable(TableList[0], 1, 100.0f);
  CopyToField(TableList[0]->tabName, sizeof TableList[0]->tabName, "Kurve ü");
  CopyToField(TableList[1]->tabInput, sizeof TableList[1]->tabInput, "lin,50,0,100;lin,50,100,0;");
  CopyToField(TableList[1]->tabName, sizeof TableList[1]->tabName, "Peak");
  RegenerateTable(TableList[1], 100.0f);
  // Table 1's points are copied before the reset, to compare after the read.
  std::vector<float> peak(TableList[1]->tabValues, TableList[1]->tabValues + kTablePoints);
  ASSERT_TRUE(Save(WriteTablesXMLDoc));
  ResetEngineModel();
  // The points rebuilt at 127 in force match those made at 100, so the file's own range is the one
  // used.
  gDataRange.store(127.0f);  // the file's own range rebuilds the points
  ASSERT_TRUE(Read(ReadTablesXMLDoc));
  ASSERT_EQ(gMaxTables, 2);
  EXPECT_STREQ(TableList[0]->tabName, "Kurve ü");
  EXPECT_STREQ(TableList[1]->tabInput, "lin,50,0,100;lin,50,100,0;");
  EXPECT_EQ(TableList[1]->tabPoints, kTablePoints);
  // Every 997th point is sampled rather than all of them.
  for (int i = 0; i < kTablePoints; i += 997) EXPECT_FLOAT_EQ(TableList[1]->tabValues[i], peak[i]) << i;
}

TEST_F(PrefsVarsFileTest, TableParametersThatAreNoNumbersAreReported) {
  gDataRange.store(127.0f);
  AddTables(3);
  // The first descriptor has three parameters that are no numbers, the second is a plain
  // exponential curve, the third a numbers segment with letters among its values.
  const char* inputs[] = {"exp,abc,NaN,1e999;", "exp,127.0000,0.00,127.00;", "nofs,2,0,127,x,y;"};
  for (int i = 0; i < 3; ++i) CopyToField(TableList[i]->tabInput, sizeof TableList[i]->tabInput, inputs[i]);
  ASSERT_TRUE(Save(WriteTablesXMLDoc));
  ResetEngineModel();
  ASSERT_TRUE(Read(ReadTablesXMLDoc));
  EXPECT_TRUE(ReportContains("Table1"));
  // Only the first bad parameter, "abc", is named, together with its table.
  EXPECT_TRUE(ReportContains("the table parameter \"abc\" is not a number"));
  // The numbers a numbers segment carries are the user's own text: not looked at.
  EXPECT_FALSE(ReportContains("Table3"));
  EXPECT_FALSE(ReportContains("Table2"));
  EXPECT_EQ(TableList[1]->tabValues[kTablePoints - 1], 1.0f);  // the top point is there
  // FirstBadDescriptorNumber returns the first parameter that is no number, or an empty string
  // when there is none, as for the empty descriptor.
  for (const char* text : {"exp,127,0,NaN;", "lin,1e999,0,1;", "lofs,0,inf,0,1;", "abc;"})
    EXPECT_FALSE(FirstBadDescriptorNumber(text).empty()) << text;
  for (const char* text : {"lin,127.00,0.00,127.00;", "lin, 5x, 2,3;", "nofs,3,0,127,a,b,c,64;", ""})
    EXPECT_EQ(FirstBadDescriptorNumber(text), "") << text;
}

TEST_F(PrefsVarsFileTest, NumberListTurnedIntoSegmentsKeepsEveryPointThroughSaveAndReload) {
  PrefList.PrefDataRange = 127;
  gDataRange.store(127.0f);
  AddTables(1);
  _tab* t = TableList[0];
  // A plain list of nine numbers; tabType 1 has RegenerateTable read it as numbers.
  CopyToField(t->tabInput, sizeof t->tabInput, "10,20,30,40,50,60,70,80,127;");
  t->tabType = 1;
  RegenerateTable(t, 127.0f);
  const std::vector<float> points(t->tabValues, t->tabValues + kTablePoints);
  // Rewrites the list as segments that give the same points, which are copied just before.
  ASSERT_TRUE(RegenerateNumberDescriptor(t));
  // A selection edit appends its segment after the numbers.
  const std::string text =
      AppendDescriptorSegment(FieldText(t->tabInput, sizeof t->tabInput), "lofs,0,1,0,0;");
  CopyToField(t->tabInput, sizeof t->tabInput, text);
  ASSERT_TRUE(Save(WriteTablesXMLDoc));
  ResetEngineModel();
  ASSERT_TRUE(Read(ReadTablesXMLDoc));
  ASSERT_EQ(gMaxTables, 1);
  t = TableList[0];
  EXPECT_EQ(FieldText(t->tabInput, sizeof t->tabInput), text);
  // 65536 / 127 is about 516.03, so 516 points at the start are zeroed by the appended segment and
  // every later point must keep its value.
  const int appended = static_cast<int>(65536.0f / 127.0f);
  for (int i = 0; i < kTablePoints; ++i)
    ASSERT_EQ(t->tabValues[i], i < appended ? 0.0f : points[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(t->tabValues[kTablePoints - 1], 1.0f);  // the last number
}

TEST_F(PrefsVarsFileTest, MissingTablesAreIdentityCurvesWhateverTheDataRange) {
  PrefList.PrefDataRange = 100;
  gDataRange.store(100.0f);
  // Whatever the range in force, a default table uses the descriptor from 0 to 127 and runs from 0
  // through 0.5 at point 32768 to 1.
  const auto ExpectIdentity = [](const _tab* t, int n) {
    EXPECT_STREQ(t->tabName, ("Default Table " + std::to_string(n)).c_str());
    EXPECT_STREQ(t->tabInput, "lin,127.00,0.00,127.00;");
    EXPECT_EQ(t->tabType, 0);
    EXPECT_NEAR(t->tabValues[0], 0.0f, 1e-4);
    EXPECT_NEAR(t->tabValues[32768], 0.5f, 1e-3);
    EXPECT_NEAR(t->tabValues[kTablePoints - 1], 1.0f, 1e-3);
  };
  PutOnlyPreferences();
  gMaxTables = 2;
  // Without a tables file the reader returns false and builds as many default tables as gMaxTables
  // gave.
  EXPECT_FALSE(Read(ReadTablesXMLDoc));
  ASSERT_EQ(gMaxTables, 2);
  ExpectIdentity(TableList[0], 1);
  ExpectIdentity(TableList[1], 2);

  // Twelve declared, one element missing and a range that is no range.
  std::string body;
  // Table3 is missing and every table has a range of 0.
  for (int i = 1; i <= 12; ++i)
    if (i != 3)
      body += "<Table" + std::to_string(i) + ">T" + std::to_string(i) + " | 0 | lin,127,0,127; | 0</Table" +
              std::to_string(i) + ">";
  PutFile("zalMTables.xml",
          "<?xml version=\"1.0\"?><Tables><COMMENT/><gMaxTables>12</gMaxTables>" + body + "</Tables>");
  ResetEngineModel();
  gDataRange.store(127.0f);
  ASSERT_TRUE(Read(ReadTablesXMLDoc));
  // The count of 12 is clamped to kMaxTables and reported; the missing table is a default, and T10
  // still ends at 1 with a range of 0.
  ASSERT_EQ(gMaxTables, kMaxTables);
  ExpectIdentity(TableList[2], 3);
  EXPECT_STREQ(TableList[9]->tabName, "T10");
  EXPECT_NEAR(TableList[9]->tabValues[kTablePoints - 1], 1.0f, 1e-3);
  EXPECT_TRUE(ReportContains("gMaxTables 12"));
}

TEST_F(PrefsVarsFileTest, ALongDescriptorIsKeptWholeUpToItsField) {
  std::string input;
  while (input.size() < 6000) input += "64,";
  input += "64;";
  ASSERT_TRUE(DescriptorFits(input));
  PutFile("zalMTables.xml", "<?xml version=\"1.0\"?><Tables><COMMENT/><gMaxTables>1</gMaxTables><Table1>Long | 127 | " +
                                input + " | 0</Table1></Tables>");
  ASSERT_TRUE(Read(ReadTablesXMLDoc));
  EXPECT_EQ(std::string(TableList[0]->tabInput), input);
  // Read back whole: nothing is cut, and nothing about the descriptor is reported.
  EXPECT_FALSE(ReportContains("descriptor"));
}

TEST_F(PrefsVarsFileTest, ATablesFileWithoutTablesStillGivesOne) {
  // A count of 0 still gives one default table, and the 0 is reported.
  PutFile("zalMTables.xml", "<?xml version=\"1.0\"?><Tables><COMMENT/><gMaxTables>0</gMaxTables></Tables>");
  ASSERT_TRUE(Read(ReadTablesXMLDoc));
  ASSERT_EQ(gMaxTables, 1);
  EXPECT_STREQ(TableList[0]->tabName, "Default Table 1");
  EXPECT_TRUE(ReportContains("gMaxTables 0"));
}

// ---- Comment blocks ------------------------------------------------------------------------------

TEST_F(PrefsVarsFileTest, CommentBlocksHaveTheirWidthsAndHeadings) {
  struct Case {
    std::vector<std::string> lines;
    size_t width;
    size_t indexWidth;
    std::string heading;
  };
  const Case cases[] = {
      {PrefCommentLines(), 81, 35, " CONFIGURATION PREFERENCES:"},
      {VariableCommentLines(), 51, 29, " CONFIGURATION VARIABLES:"},
      {TableCommentLines(), 55, 29, " CONFIGURATION TABLES:"},
      {TimerCommentLines(), 63, 31, " CONFIGURATION TABLES:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    ASSERT_GE(c.lines.size(), 8u);
    // Each block starts with a line of stars of its width, has its heading padded to that width on
    // the line before the last, and ends with a line of spaces.
    EXPECT_EQ(c.lines.front(), std::string(c.width, '*'));
    EXPECT_EQ(c.lines[c.lines.size() - 2], c.heading + std::string(c.width - c.heading.size(), ' '));
    EXPECT_EQ(c.lines.back(), std::string(c.width, ' '));
    bool sawIndex = false;
    for (const std::string& l : c.lines)
      if (l.rfind(" a1 :  ", 0) == 0) {
        sawIndex = true;
        EXPECT_EQ(l.size(), c.indexWidth) << l;
      }
    EXPECT_TRUE(sawIndex);
  }
  const auto timers = TimerCommentLines();
  // The fifth line from the end of the timer block is the a7 entry, checked character for
  // character.
  EXPECT_EQ(timers[timers.size() - 5], " a7 :  tsrcSyncMode   (int)    ");
}

// ---- Timers --------------------------------------------------------------------------------------

TEST_F(PrefsVarsFileTest, TimersSurviveASaveAndALoad) {
  AddTimers(3);
  // Repeats -1 and count 4 on timer 1, sync mode 1 on timer 2.
  TimerList[1]->tsrcRepeats = -1;
  TimerList[1]->tsrcCount = 4;
  TimerList[2]->tsrcSyncMode = 1;
  CopyToField(TimerList[0]->tsrcName, sizeof TimerList[0]->tsrcName, "Takt ö");
  ASSERT_TRUE(Save(WriteTimersXMLDoc));
  ResetEngineModel();
  gExternalSyncInUse.store(0);
  ASSERT_TRUE(Read(ReadTimersXMLDoc));
  ASSERT_EQ(gMaxTimers, 3);
  EXPECT_STREQ(TimerList[0]->tsrcName, "Takt ö");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(TimerList[i]->tsrcID, i);
    // The fixture's timers have rate 100 + i and 8 + i steps; the reader derives rate / 9999 and 1
    // / steps.
    EXPECT_EQ(TimerList[i]->tsrcRate, 100 + i);
    EXPECT_EQ(TimerList[i]->tsrcSteps, 8 + i);
    EXPECT_FLOAT_EQ(TimerList[i]->tsrcRateF, (100 + i) / 9999.0f);
    EXPECT_FLOAT_EQ(TimerList[i]->tsrcStepSize, 1.0f / (8 + i));
  }
  EXPECT_EQ(TimerList[1]->tsrcRepeats, -1);
  EXPECT_EQ(TimerList[1]->tsrcCount, 4);
  EXPECT_EQ(TimerList[2]->tsrcSyncMode, 1);
  // Timer 2's sync mode 1 switches the external sync flag on.
  EXPECT_EQ(gExternalSyncInUse.load(), 1);
  // Each timer read gets one menu update, with mode -5.
  EXPECT_EQ(files.menus, (std::vector<std::pair<int, int>>{{0, -5}, {1, -5}, {2, -5}}));
}

TEST_F(PrefsVarsFileTest, TimersFileDefaultsAndLimits) {
  std::string body;
  // Fifty timers declared, Timer2 missing, each with rate 20000.
  for (int i = 1; i <= 50; ++i)
    if (i != 2)
      body += "<Timer" + std::to_string(i) + ">T | " + std::to_string(i - 1) + " | 20000 | 1 | 0 | 1 | 0</Timer" +
              std::to_string(i) + ">";
  PutFile("zalMTimers.xml", "<?xml version=\"1.0\"?><Timers><COMMENT/><gMaxTimers>50</gMaxTimers>" + body + "</Timers>");
  ASSERT_TRUE(Read(ReadTimersXMLDoc));
  // Clamped to kMaxTimers and reported.
  ASSERT_EQ(gMaxTimers, kMaxTimers);
  const _tsrc& second = *TimerList[1];
  // The missing timer takes the defaults for its index.
  EXPECT_STREQ(second.tsrcName, "Default Timer # 2");
  EXPECT_EQ(second.tsrcID, 1);
  EXPECT_EQ(second.tsrcRate, 251);
  EXPECT_EQ(second.tsrcRepeats, 1);
  EXPECT_EQ(second.tsrcSteps, 144);
  EXPECT_EQ(second.tsrcCount, 1);
  EXPECT_EQ(second.tsrcSyncMode, 0);
  // A rate beyond 9999 takes the timer's default; no steps still give a finite step size.
  EXPECT_EQ(TimerList[0]->tsrcRate, 50);
  EXPECT_TRUE(std::isfinite(TimerList[0]->tsrcStepSize));
  EXPECT_TRUE(ReportContains("gMaxTimers 50"));
  EXPECT_TRUE(ReportContains("tsrcRate 20000"));

  // Without the file: the count the preferences gave, each with its defaults.
  ResetEngineModel();
  fs::remove(fs::path(package) / "zalMTimers.xml");
  PutOnlyPreferences();
  gMaxTimers = 3;
  files.menus.clear();
  // Without a file the reader returns false and builds the three timers gMaxTimers gave, each with
  // its defaults and its menu update.
  EXPECT_FALSE(Read(ReadTimersXMLDoc));
  ASSERT_EQ(gMaxTimers, 3);
  EXPECT_STREQ(TimerList[2]->tsrcName, "Default Timer # 3");
  EXPECT_EQ(TimerList[2]->tsrcRate, 452);
  EXPECT_EQ(TimerList[2]->tsrcSteps, 160);
  EXPECT_FLOAT_EQ(TimerList[2]->tsrcStepSize, 1.0f / 160);
  EXPECT_EQ(files.menus.size(), 3u);

  // A file with no timers gets the one timer every configuration has, reported, so that the
  // next save writes a count the preferences reader takes without a word.
  ResetEngineModel();
  PutFile("zalMTimers.xml", "<?xml version=\"1.0\"?><Timers><COMMENT/><gMaxTimers>0</gMaxTimers></Timers>");
  ASSERT_TRUE(Read(ReadTimersXMLDoc));
  // A count of 0 becomes kMinTimers and is reported.
  ASSERT_EQ(gMaxTimers, kMinTimers);
  EXPECT_STREQ(TimerList[0]->tsrcName, "Default Timer # 1");
  EXPECT_TRUE(ReportContains("gMaxTimers 0"));
}

TEST_F(PrefsVarsFileTest, WritersFailWithoutTheXMLFunctions) {
  // With the XML functions removed, every writer must return false.
  SetNodesmithFunctions(nullptr);
  for (auto writer : {WritePreferencesXMLDoc, WriteVariablesXMLDoc, WriteTablesXMLDoc, WriteTimersXMLDoc})
    EXPECT_FALSE(writer());
}

}  // namespace
}  // namespace zm::test
