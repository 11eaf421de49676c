// Every file of a configuration package is read within a bound of its own kind: what the program
// writes there with every list full and every text at its longest fits it; a file beyond it is
// refused and named in the error report, and only its items take their defaults; once the
// program is told to end, a load reads no further file and leaves nothing to keep.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "config/lifecycle.h"
#include "config/nodesmith_static.h"
#include "config/package_bounds.h"
#include "config/prefs.h"
#include "config/prefs_vars_files.h"
#include "engine/source_lists.h"
#include "engine/src_hid.h"
#include "engine/src_osc.h"
#include "files_fixture.h"
#include "nodesmith/nodesmith.h"
#include "platform/end_signal.h"
#include "platform/pause.h"
#include "tracker/tracker.h"

namespace zm::test {
namespace {

// The files a load asks the plug-in for, in order; the end signal comes while `signalAt` is read.
std::vector<std::string> gAsked;
std::string gSignalAt;

bool AskedGetXMLDocWithin(const char* name, long maxBytes) {
  gAsked.emplace_back(name);
  const bool read = ::GetXMLDocWithin(name, maxBytes);
  if (gSignalAt == name) NoteEndSignal();
  return read;
}

class PackageBoundsTest : public LifecycleFilesTest {
 protected:
  void SetUp() override {
    LifecycleFilesTest::SetUp();
    ResetEndSignal();
    gAsked.clear();
    gSignalAt.clear();
    SetNodesmithBinder([](NodesmithFunctions* f, NodesmithPackageFunctions* p) {
      if (!BindStaticNodesmith(f, p)) return false;
      f->GetXMLDocWithin = &AskedGetXMLDocWithin;
      return true;
    });
    SetLifecycleHooks(&noWindows);
    SetPrefsDirectory((dir / "prefs").string());
    OVResetTracker();
    ASSERT_EQ(OVAllocateChannels(&gOcuvel), 0);
  }
  void TearDown() override {
    ResetEndSignal();
    OVResetTracker();
    LifecycleFilesTest::TearDown();
  }

  bool SavePackage() {
    gCurrXMLConfigPath = package;
    gConfigSaved = 1;
    return SaveCurrentConfigurationAsXML();
  }
  // A fresh start of the load: nothing in memory, no report.
  bool Load() {
    ClearOldConfiguration();
    ResetNodesmithState();
    return ReadXMLConfiguration(package);
  }
  std::map<std::string, uintmax_t> FileSizes() const {
    std::map<std::string, uintmax_t> sizes;
    for (const auto& e : fs::directory_iterator(package)) sizes[e.path().filename().string()] = e.file_size();
    return sizes;
  }

  // Every list at its capacity and every text field full of '&', which the file writes "&amp;".
  static std::string Full(size_t fieldBytes) { return std::string(fieldBytes - 1, '&'); }
  void FillToCapacity() {
    ClearOldConfiguration();
    for (int i = 0; i < kMaxActions; ++i) {
      ASSERT_EQ(CreateAction(nullptr, 2), 1);
      CopyToField(ActionList[i]->actName, sizeof ActionList[i]->actName, Full(sizeof ActionList[i]->actName));
    }
    for (int i = 0; i < kMaxVariables; ++i) {
      if (!VariableList[i]) VariableList[i] = new Variable{};
      CopyToField(VariableList[i]->varName, sizeof VariableList[i]->varName, Full(sizeof VariableList[i]->varName));
    }
    gMaxVariables = kMaxVariables;
    for (int i = 0; i < kMaxTables; ++i) {
      if (!TableList[i]) TableList[i] = AllocateTable();
      CopyToField(TableList[i]->tabName, sizeof TableList[i]->tabName, Full(sizeof TableList[i]->tabName));
      CopyToField(TableList[i]->tabInput, sizeof TableList[i]->tabInput, Full(sizeof TableList[i]->tabInput));
    }
    gMaxTables = kMaxTables;
    AddTimers(kMaxTimers);
    for (int i = 0; i < kMaxTimers; ++i)
      CopyToField(TimerList[i]->tsrcName, sizeof TimerList[i]->tsrcName, Full(sizeof TimerList[i]->tsrcName));
    for (int i = 0; i < kMaxOSCMessages; ++i) {
      OSCMessageList[i] = new _osrc{};
      CopyToField(OSCMessageList[i]->osrcName, sizeof OSCMessageList[i]->osrcName, Full(sizeof OSCMessageList[i]->osrcName));
      CopyToField(OSCMessageList[i]->osrcAdress, sizeof OSCMessageList[i]->osrcAdress,
                  Full(sizeof OSCMessageList[i]->osrcAdress));
    }
    gMaxOSCMessages = kMaxOSCMessages;
    for (int i = 0; i < kOVMaxChannels; ++i) {
      const int16_t types[4] = {1, 2, 3, 4};
      const bool flags[4] = {true, true, true, true};
      const int vars[9] = {-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768};
      ASSERT_EQ(OVChannelAdd(&gOcuvel, &gOcuvel.channels[i], 4, types, flags, vars, Full(kOVNameSize).c_str()), 0);
    }
    gMaxVideoObjects = kOVMaxChannels;
    gMaxStates = kMaxStates;
    for (int s = 0; s < kMaxStates; ++s) {
      for (int p = 0; p < kLinesPerState; ++p) {
        PatchRecord& line = PatchData[s][p];
        line.patchSrcType = kSrcHID;
        line.patchSrc.hid = new _sens{};
        CopyToField(line.patchSrc.hid->devProduct, sizeof line.patchSrc.hid->devProduct,
                    Full(sizeof line.patchSrc.hid->devProduct));
        CopyToField(line.patchSrc.hid->hsrcName, sizeof line.patchSrc.hid->hsrcName,
                    Full(sizeof line.patchSrc.hid->hsrcName));
        line.patchSrc.hid->devVendorID = -2147483647 - 1;
        line.patchActNr = kMaxActions - 1;
        line.patchAction = ActionList[kMaxActions - 1];
      }
      gMaxPatches[s] = kLinesPerState;
    }
    CopyToField(PrefList.PrefPortName, sizeof PrefList.PrefPortName, Full(sizeof PrefList.PrefPortName));
    for (char* field : {PrefList.PrefOSCLocalName, PrefList.PrefOSClient1Name, PrefList.PrefOSClient2Name,
                        PrefList.PrefOSClient3Name, PrefList.PrefOSClient4Name, PrefList.PrefOSCAdress1Name,
                        PrefList.PrefOSCAdress2Name, PrefList.PrefOSCAdress3Name, PrefList.PrefOSCAdress4Name})
      CopyToField(field, kPrefOSCFieldBytes, Full(kPrefOSCFieldBytes));
    for (int k = 0; k < kMaxSerialPrefs; ++k) {
      SerialPrefList[k] = new SerialPref{};
      CopyToField(SerialPrefList[k]->serPrefName, sizeof SerialPrefList[k]->serPrefName,
                  Full(sizeof SerialPrefList[k]->serPrefName));
    }
    gNumSerialPrefs = kMaxSerialPrefs;
  }

  // A small configuration: two actions, two variables, two tables, two timers, one OSC message
  // and a timer line in each of two states.
  void BuildConfiguration() {
    ClearOldConfiguration();
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(CreateAction(nullptr, 2), 1);
      CopyToField(ActionList[i]->actName, sizeof ActionList[i]->actName, "Action " + std::to_string(i + 1));
    }
    VariableList[1] = new Variable{};
    gMaxVariables = 2;
    CopyToField(VariableList[1]->varName, sizeof VariableList[1]->varName, "Var 2");
    TableList[1] = AllocateTable();
    InitNewTable(TableList[1], 2, 127.0f);
    CopyToField(TableList[1]->tabName, sizeof TableList[1]->tabName, "Curve 2");
    gMaxTables = 2;
    AddTimers(2);
    OSCMessageList[0] = new _osrc{};
    CopyToField(OSCMessageList[0]->osrcName, sizeof OSCMessageList[0]->osrcName, "Fader");
    gMaxOSCMessages = 1;
    CopyToField(PrefList.PrefPortName, sizeof PrefList.PrefPortName, "Port of the show");
    gMaxStates = 2;
    for (int s = 0; s < 2; ++s) {
      PatchRecord& line = PatchData[s][gMaxPatches[s]++];
      line.patchSrcType = kSrcTimer;
      line.patchSrc.timer = new _tsrc{};
      line.patchSrcTimerID = s;
      line.patchActNr = s;
      line.patchAction = ActionList[s];
    }
  }

  // Pads file `name` of the package to exactly `bytes` bytes with a comment before its root's end
  // tag: the same XML to every reader.
  void PadTo(const std::string& name, uintmax_t bytes) {
    const fs::path f = fs::path(package) / name;
    std::string text;
    {
      std::ifstream in(f, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t end = text.rfind("</");
    ASSERT_NE(end, std::string::npos);
    const std::string frame = "<!---->";
    ASSERT_GE(bytes, text.size() + frame.size());
    const std::string comment = "<!--" + std::string(bytes - text.size() - frame.size(), 'x') + "-->";
    text.insert(end, comment);
    std::ofstream(f, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(fs::file_size(f), bytes);
  }

  NoWindows noWindows;
};

TEST_F(PackageBoundsTest, AConfigurationFilledToCapacityFitsTheBoundOfEveryFileAndLoadsWhole) {
  FillToCapacity();
  ASSERT_TRUE(SavePackage());
  const std::map<std::string, uintmax_t> sizes = FileSizes();
  // Six files, one actions file (a file holds 100 actions) and a file per state.
  EXPECT_EQ(sizes.size(), 6u + 1u + static_cast<size_t>(kMaxStates));
  for (const auto& [name, size] : sizes) {
    const long bound = PackageFileByteBound(name);
    std::printf("%-24s %9ju bytes at capacity, bound %9ld\n", name.c_str(), size, bound);
    EXPECT_GT(bound, 0) << name;
    EXPECT_LE(size, static_cast<uintmax_t>(bound)) << name;
  }

  ASSERT_TRUE(Load());
  for (const std::string& t : ReportTexts()) EXPECT_EQ(t.find("bytes, more than"), std::string::npos) << t;
  ASSERT_EQ(gMaxActions, kMaxActions);
  EXPECT_EQ(std::string(ActionList[kMaxActions - 1]->actName), Full(sizeof ActionList[0]->actName));
  ASSERT_EQ(gMaxTables, kMaxTables);
  EXPECT_EQ(std::string(TableList[kMaxTables - 1]->tabInput), Full(sizeof TableList[0]->tabInput));
  ASSERT_EQ(gMaxOSCMessages, kMaxOSCMessages);
  EXPECT_EQ(std::string(OSCMessageList[kMaxOSCMessages - 1]->osrcAdress), Full(sizeof OSCMessageList[0]->osrcAdress));
  ASSERT_EQ(gMaxStates, kMaxStates);
  ASSERT_EQ(gMaxPatches[kMaxStates - 1], kLinesPerState);
  const _sens* last = PatchData[kMaxStates - 1][kLinesPerState - 1].patchSrc.hid;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(std::string(last->hsrcName), Full(sizeof last->hsrcName));
}

TEST_F(PackageBoundsTest, AFileBeyondItsBoundIsRefusedAndNamedAndOnlyItsItemsTakeTheirDefaults) {
  BuildConfiguration();
  ASSERT_TRUE(SavePackage());
  const fs::path saved = dir / "saved.zxml";
  fs::copy(package, saved, fs::copy_options::recursive);
  // Each file the program writes, and what shows that its items were read (the video objects
  // go to the tracker, which is not there).
  const std::vector<std::pair<std::string, std::function<bool()>>> files = {
      {"zalMPreferences.xml", [] { return std::string(PrefList.PrefPortName) == "Port of the show"; }},
      {"zalMVariables.xml", [] { return gMaxVariables == 2 && std::string(VariableList[1]->varName) == "Var 2"; }},
      {"zalMTables.xml", [] { return gMaxTables == 2 && std::string(TableList[1]->tabName) == "Curve 2"; }},
      {"zalMTimers.xml", [] { return gMaxTimers >= 2 && std::string(TimerList[1]->tsrcName) == "Timer 2"; }},
      {"zalMActionsFile1.xml", [] { return gMaxActions == 2 && std::string(ActionList[1]->actName) == "Action 2"; }},
      {"zalMOSCMessages.xml",
       [] { return gMaxOSCMessages == 1 && std::string(OSCMessageList[0]->osrcName) == "Fader"; }},
      {"zalMPatchesState1.xml", [] { return gMaxPatches[0] == 1 && PatchData[0][0].patchSrcTimerID == 0; }},
      {"zalMPatchesState2.xml", [] { return gMaxPatches[1] == 1 && PatchData[1][0].patchSrcTimerID == 1; }},
      {"zalMVideo.xml", nullptr},
  };
  ASSERT_EQ(files.size(), FileSizes().size());
  for (const auto& [file, read] : files) {
    const uintmax_t bound = static_cast<uintmax_t>(PackageFileByteBound(file));
    for (const uintmax_t size : {bound, bound + 1}) {
      SCOPED_TRACE(file + " of " + std::to_string(size) + " bytes, its bound " + std::to_string(bound));
      fs::remove_all(package);
      fs::copy(saved, package, fs::copy_options::recursive);
      PadTo(file, size);
      PrefList.PrefPortName[0] = '\0';
      ASSERT_TRUE(Load());
      const std::string heading = "Error when parsing XML in file " + package + "/" + file + ": ";
      const std::string why = "the file holds " + std::to_string(size) + " bytes, more than the " +
                              std::to_string(bound) + " bytes it can hold as a file of a configuration";
      EXPECT_EQ(ReportHas(heading), size > bound);
      EXPECT_EQ(ReportHas(why), size > bound);
      if (read) {
        EXPECT_EQ(read(), size <= bound);
      }
      // The other files are read as saved (without the package's preferences, the list counts
      // are the defaults, which the variables, tables and timers files do not follow).
      for (const auto& [other, otherRead] : files) {
        if (other == file || !otherRead) continue;
        if (file == "zalMPreferences.xml" && other != "zalMActionsFile1.xml") continue;
        EXPECT_TRUE(otherRead()) << other;
      }
      EXPECT_EQ(gCurrXMLConfigPath, package);
    }
  }
}

TEST_F(PackageBoundsTest, AfterTheEndSignalALoadReadsNoFurtherFileAndLeavesNothingToKeep) {
  BuildConfiguration();
  ASSERT_TRUE(SavePackage());
  const std::string before = "/somewhere/else.zxml";
  gCurrXMLConfigPath = before;
  // The user chose not to save the edits before this Open: they are given up.
  gConfigChanged = 1;
  gSignalAt = "zalMTables.xml";
  gAsked.clear();
  EXPECT_FALSE(ReadXMLConfiguration(package));
  EXPECT_EQ(gAsked, (std::vector<std::string>{"zalMPreferences.xml", "zalMVariables.xml", "zalMTables.xml"}));
  // What memory holds is neither the package nor the user's: there is nothing to keep at the end.
  EXPECT_EQ(gConfigChanged, 0);
  EXPECT_EQ(gCurrXMLConfigPath, before);
  EXPECT_EQ(reportShows, 0);
  EXPECT_FALSE(gDontRun.load());
  EXPECT_TRUE(KeepUnsavedEdits());
  EXPECT_FALSE(fs::exists(PrefsDirectory() + "/" + kKeptEditsNoteName));

  // A load asked for once the program is ending does not start.
  BuildConfiguration();
  gAsked.clear();
  EXPECT_FALSE(ReadXMLConfiguration(package));
  EXPECT_TRUE(gAsked.empty());
  EXPECT_EQ(gMaxActions, 2);
}

}  // namespace
}  // namespace zm::test
