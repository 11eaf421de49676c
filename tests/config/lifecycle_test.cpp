// New, Open, Save, Save As and clearing of the current configuration, with the statically linked
// XML core behind the binder, fake panels, a fake report window and fake window hooks.
#include "config/lifecycle.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <map>
#include <functional>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>

#include <pugixml.hpp>

#include "config/nodesmith_static.h"
#include "config/prefs.h"
#include "config/prefs_vars_files.h"
#include "files_fixture.h"
#include "nodesmith/nodesmith.h"
#include "nodesmith/package_fs.h"
#include "tests/nodesmith/pass_through_file_system.h"
#include "engine/midi_events.h"
#include "engine/output.h"
#include "engine/tick.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "platform/alert_table.h"
#include "engine/source_lists.h"
#include "engine/src_hid.h"
#include "engine/src_midi.h"
#include "engine/src_osc.h"
#include "engine/src_serial.h"
#include "engine/src_video.h"
#include "engine/src_wii.h"

namespace zm::test {
namespace {

class FakePanels : public FilePanelService {
 public:
  std::optional<std::string> RunOpenPanel(const std::vector<std::string>& extensions) override {
    openExtensions = extensions;
    return Next();
  }
  std::optional<std::string> RunSavePanel(const std::string& extension, const std::string&) override {
    saveExtension = extension;
    return Next();
  }
  std::optional<std::string> Next() {
    ++runs;
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
  std::deque<std::optional<std::string>> answers;
  std::vector<std::string> openExtensions;
  std::string saveExtension;
  int runs = 0;
};

class FakeLifecycleHooks : public LifecycleHooks {
 public:
  void SetWindowTitles(const std::string& name) override { titles.push_back(name); }
  void ClearInterfaceLists() override { ++clears; }
  void ConfigureGUIAgain(int loaded) override { configured.push_back(loaded); }
  void AutoConfigure() override { ++autoConfigures; }
  void SetWiiToNotFound(int) override {}
  void RebuilDeviceList() override {}
  void MakeWiiConnections() override {}
  void RelinkSources() override { ++relinks; }
  void UseLoadedPrefs() override { ++prefsApplied; }
  std::vector<std::string> titles;
  std::vector<int> configured;
  int clears = 0, autoConfigures = 0, relinks = 0, prefsApplied = 0;
};


class LifecycleTest : public LifecycleFilesTest {
 protected:
  void SetUp() override {
    LifecycleFilesTest::SetUp();
    SetNodesmithBinder([this](NodesmithFunctions* f, NodesmithPackageFunctions* p) {
      ++binds;
      return bindFails ? false : BindStaticNodesmith(f, p);
    });
    SetLifecycleHooks(&ui);
    SetFilePanelService(&panels);
    SetPrefsDirectory((dir / "prefs").string());
  }
  void TearDown() override {
    SetFilePanelService(nullptr);
    LifecycleFilesTest::TearDown();
  }

  // Three actions, three variables, two tables, two timers and timer lines in two states.
  void BuildConfiguration() {
    ClearOldConfiguration();
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(CreateAction(nullptr, 2), 1);
      CopyToField(ActionList[i]->actName, sizeof ActionList[i]->actName, "Action " + std::to_string(i + 1));
    }
    ActionList[0]->actBehaDeltaTime = 0;
    ActionList[1]->actStateVarNr = -3;
    ActionList[2]->actStateVarNr = -2;
    ActionList[1]->actChangeTabNr = 1;
    ActionList[2]->actSlideRSetting = 3;
    for (int i = 1; i < 3; ++i) VariableList[i] = new Variable{};
    gMaxVariables = 3;
    for (int i = 0; i < 3; ++i) {
      CopyToField(VariableList[i]->varName, sizeof VariableList[i]->varName, "Var " + std::to_string(i));
      VariableList[i]->varInitValue = 0.25f * static_cast<float>(i);
      VariableList[i]->varValue = 0.9f;
    }
    TableList[1] = AllocateTable();
    InitNewTable(TableList[1], 2, 127.0f);
    gMaxTables = 2;
    AddTimers(2);
    gMaxStates = 2;
    for (int s = 0; s < 2; ++s) {
      for (int l = 0; l <= s; ++l) {
        PatchRecord& line = PatchData[s][gMaxPatches[s]++];
        line.patchSrcType = 2;
        line.patchSrc.timer = new _tsrc{};
        line.patchSrcTimerID = l;
        line.patchActNr = s + l;
        line.patchAction = ActionList[s + l];
      }
    }
    gConfigChanged = 1;
  }

  bool AlertShown(int code) const {
    AlertEntry e;
    if (!LookUpAlert(code, &e)) return false;
    for (const auto& a : alerts.shown)
      if (a.text.rfind(e.text, 0) == 0 && a.title == e.title) return true;
    return false;
  }

  FakeLifecycleHooks ui;
  FakePanels panels;
  int binds = 0;
  bool bindFails = false;
};

TEST_F(LifecycleTest, AConfigurationSurvivesSaveClearAndOpen) {
  BuildConfiguration();
  panels.answers.push_back(package);
  ASSERT_TRUE(SaveConfigurationAsXML());
  EXPECT_EQ(panels.saveExtension, "zxml");
  EXPECT_EQ(gConfigChanged, 0);
  EXPECT_EQ(gConfigSaved, 1);
  EXPECT_EQ(gConfigIsXML, 1);
  EXPECT_EQ(gCurrXMLConfigPath, package);
  EXPECT_EQ(ui.titles.back(), "test.zxml");

  ClearOldConfiguration();
  EXPECT_EQ(gMaxActions, 0);
  EXPECT_EQ(gMaxPatches[0], 0);
  gConfigChanged = 1;
  gCurrXMLConfigPath.reset();

  ASSERT_TRUE(ReadXMLConfiguration(package));
  EXPECT_FALSE(gDontRun.load());
  EXPECT_EQ(gConfigOpened, 1);
  EXPECT_EQ(gConfigChanged, 0);
  EXPECT_EQ(gCurrXMLConfigPath, package);
  EXPECT_EQ(ui.configured.back(), 1);
  EXPECT_EQ(ui.prefsApplied, 1);
  EXPECT_EQ(ui.relinks, 1);

  ASSERT_EQ(gMaxActions, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(std::string(ActionList[i]->actName), "Action " + std::to_string(i + 1));
  EXPECT_EQ(ActionList[0]->actBehaDeltaTime, 10);  // stored as 0
  EXPECT_EQ(ActionList[1]->actStateVar, &ActionList[1]->actOutValue);
  EXPECT_EQ(ActionList[2]->actStateVar, &ActionList[2]->actOutScaled);
  EXPECT_EQ(ActionList[1]->actChangeTab, TableList[1]);
  EXPECT_EQ(ActionList[2]->actSliderangeValue, 511);
  ASSERT_EQ(gMaxVariables, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::string(VariableList[i]->varName), "Var " + std::to_string(i));
    EXPECT_FLOAT_EQ(VariableList[i]->varInitValue, 0.25f * static_cast<float>(i));
    EXPECT_EQ(VariableList[i]->varValue, VariableList[i]->varInitValue);
  }
  ASSERT_EQ(gMaxTables, 2);
  EXPECT_STREQ(TableList[0]->tabName, "Invert");
  EXPECT_STREQ(TableList[1]->tabName, "Table 2");
  ASSERT_EQ(gMaxTimers, 2);
  EXPECT_STREQ(TimerList[1]->tsrcName, "Timer 2");
  ASSERT_EQ(gMaxStates, 2);
  EXPECT_EQ(gMaxPatches[0], 1);
  EXPECT_EQ(gMaxPatches[1], 2);
  EXPECT_EQ(PatchData[1][1].patchAction, ActionList[2]);
  EXPECT_EQ(PatchData[1][1].patchSrcTimerID, 1);
  // The timer line's copy was linked to its timer.
  EXPECT_EQ(PatchData[1][1].patchSrc.timer->tsrcSteps, 9);
}

TEST_F(LifecycleTest, SavingOverAPackageKeepsThePreviousAsBackup) {
  BuildConfiguration();
  panels.answers.push_back(package);
  ASSERT_TRUE(SaveConfigurationAsXML());
  CopyToField(ActionList[0]->actName, sizeof ActionList[0]->actName, "Renamed");
  gConfigChanged = 1;
  ASSERT_TRUE(SaveConfiguration());
  EXPECT_EQ(panels.runs, 1);  // in place, no panel
  ASSERT_TRUE(fs::is_directory(package + "~"));
  std::ifstream old(fs::path(package + "~") / ActionsFileName(1));
  std::ifstream now(fs::path(package) / ActionsFileName(1));
  std::stringstream a, b;
  a << old.rdbuf();
  b << now.rdbuf();
  EXPECT_EQ(a.str().find("Renamed"), std::string::npos);
  EXPECT_NE(b.str().find("Renamed"), std::string::npos);
}

TEST_F(LifecycleTest, AFailedSaveChangesNothing) {
  BuildConfiguration();
  std::ofstream(dir / "plain") << "x";
  gCurrXMLConfigPath = (dir / "plain" / "in.zxml").string();  // its parent is a file
  ui.titles.clear();
  EXPECT_FALSE(SaveCurrentConfigurationAsXML());
  EXPECT_EQ(gConfigChanged, 1);
  EXPECT_EQ(gConfigSaved, 0);
  EXPECT_EQ(gConfigIsXML, 0);
  EXPECT_TRUE(ui.titles.empty());
  EXPECT_EQ(configFSSpec, "untitled.zxml");
  EXPECT_GE(reportShows + static_cast<int>(alerts.shown.size()), 1);
}

TEST_F(LifecycleTest, SaveAsCancelledKeepsTheEarlierPackage) {
  BuildConfiguration();
  panels.answers.push_back(package);
  ASSERT_TRUE(SaveConfigurationAsXML());
  panels.answers.push_back(std::nullopt);
  EXPECT_FALSE(SaveConfigurationAsXML());
  EXPECT_EQ(gCurrXMLConfigPath, package);
  gConfigChanged = 1;
  EXPECT_TRUE(SaveCurrentConfigurationAsXML());
  EXPECT_EQ(gConfigChanged, 0);
  EXPECT_TRUE(fs::exists(package + "~"));
}

TEST_F(LifecycleTest, SaveWithoutAPathDoesNothing) {
  BuildConfiguration();
  EXPECT_FALSE(SaveCurrentConfigurationAsXML());
  EXPECT_EQ(binds, 0);
  EXPECT_EQ(gConfigChanged, 1);
}

TEST_F(LifecycleTest, LoadsThatFailLeaveTheConfigurationRunning) {
  BuildConfiguration();
  panels.answers.push_back(package);
  ASSERT_TRUE(SaveConfigurationAsXML());
  struct Case {
    std::string path;
    int alert;  // 0: the plug-in's own report
  } cases[] = {{(dir / "missing.zxml").string(), 0}, {std::string(600, 'a'), kAlertFileOpen}};
  for (const auto& c : cases) {
    alerts.shown.clear();
    gConfigChanged = 1;
    EXPECT_FALSE(ReadXMLConfiguration(c.path)) << c.path;
    EXPECT_FALSE(gDontRun.load());
    if (c.alert) {
      EXPECT_TRUE(AlertShown(c.alert)) << c.path;
    }
    EXPECT_EQ(gMaxActions, 3);
    EXPECT_EQ(gMaxPatches[1], 2);
    EXPECT_EQ(gConfigChanged, 1);
    EXPECT_EQ(gCurrXMLConfigPath, package);
  }
}

// MIDI input waiting when the configuration is replaced (New, Open) was meant for the one that
// goes: the first run after it drops it, all but the note-offs, which end their notes whatever
// configuration plays. A load that fails replaces nothing: its alert is up while the engine runs,
// and the input waiting acts.
TEST_F(LifecycleTest, InputWaitingIsDroppedOnlyWhenTheConfigurationIsReplaced) {
  class EngineAtAlert : public FakeAlertPresenter {
   public:
    int Present(const AlertSpec& spec) override {
      pausedDuringAlert.push_back(gDontRun.load());
      return FakeAlertPresenter::Present(spec);
    }
    std::vector<bool> pausedDuringAlert;
  } engineAtAlert;
  ScopedAlertPresenter scoped(&engineAtAlert);
  class Outputs : public OutputObserver {
   public:
    void OutputGenerated(int patchIndex, const _action& a) override {
      if (patchIndex >= 1) sent.push_back({patchIndex, static_cast<int>(a.actOutValue * 127.0f + 0.5f)});
    }
    std::vector<std::pair<int, int>> sent;
  } outputs;
  SetOutputObserver(&outputs);

  BuildConfiguration();
  panels.answers.push_back(package);
  ASSERT_TRUE(SaveConfigurationAsXML());
  // A package that is not there: its load fails after the pause has begun.
  const std::string missing = (dir / "missing.zxml").string();
  // Lines 1 and 2 of state 0: controller 7 and the notes of source 7, each sending what it hears.
  auto addLines = [] {
    EnginePause pause;
    for (int l = 1; l <= 2; ++l) {
      ASSERT_EQ(CreateAction(nullptr, 2), 1);
      _action* a = ActionList[gMaxActions - 1];
      a->actFilter = 0.0f;
      a->actFilterTrigSelect = 1;
      PatchRecord& line = PatchData[0][l];
      line = PatchRecord{};
      line.patchSrcType = kSrcMIDI;
      line.patchSrc.midi = new _msrc{};
      line.patchSrc.midi->msrcPortID = 7;
      line.patchSrc.midi->msrcStatus = l == 1 ? 0xB0 : 0x90;
      line.patchAction = a;
      line.patchActNr = gMaxActions - 1;
      if (gMaxPatches[0] < l + 1) gMaxPatches[0] = l + 1;
    }
    // Line 0 of state 0 is there (a timer line, or none after New).
    if (PatchData[0][0].patchSrc.any == nullptr) {
      PatchData[0][0].patchSrcType = kSrcMIDI;
      PatchData[0][0].patchSrc.midi = new _msrc{};
      PatchData[0][0].patchAction = ActionList[0];
    }
    UpdateMaxMidiPatches();
  };
  struct Case {
    const char* what;
    std::function<void()> step;
    std::vector<std::pair<int, int>> sent;
    bool alert;
  };
  const Case cases[] = {
      {"New", [] { NewConfiguration(); }, {{2, 0}}, false},
      {"Open", [&] { EXPECT_TRUE(ReadXMLConfiguration(package)); }, {{2, 0}}, false},
      {"a failed Open", [&] { EXPECT_FALSE(ReadXMLConfiguration(missing)); }, {{1, 100}, {2, 100}, {2, 0}}, true},
  };
  for (const Case& c : cases) {
    BuildConfiguration();
    gConfigChanged = 0;
    engineAtAlert.pausedDuringAlert.clear();
    SrcProcessTask();  // the run after the set-up
    outputs.sent.clear();
    for (const MidiEventEntry& e : {MidiEventEntry{7, 0xB0, 0, 7, 100}, MidiEventEntry{7, 0x90, 0, 60, 100},
                                    MidiEventEntry{7, 0x90, 0, 60, 0}})
      ASSERT_TRUE(MidiInputBuffer.TryPush(e));
    c.step();
    EXPECT_FALSE(gDontRun.load()) << c.what;
    addLines();
    SrcProcessTask();
    EXPECT_EQ(outputs.sent, c.sent) << c.what;
    EXPECT_TRUE(MidiInputBuffer.Empty()) << c.what;
    EXPECT_EQ(engineAtAlert.pausedDuringAlert, c.alert ? std::vector<bool>{false} : std::vector<bool>{})
        << c.what;
  }
  SetOutputObserver(nullptr);
}

TEST_F(LifecycleTest, OpenRunsThePanelAndCancelChangesNothing) {
  BuildConfiguration();
  panels.answers.push_back(package);
  ASSERT_TRUE(SaveConfigurationAsXML());
  ActionList[0]->actChangeValue = 0.75f;
  panels.answers.push_back(std::nullopt);
  OpenConfiguration();
  EXPECT_EQ(panels.openExtensions, std::vector<std::string>{"zxml"});
  EXPECT_FLOAT_EQ(ActionList[0]->actChangeValue, 0.75f);

  panels.answers.push_back(package);
  OpenConfiguration();
  EXPECT_NE(ActionList[0]->actChangeValue, 0.75f);
  EXPECT_EQ(gConfigOpened, 1);
  EXPECT_TRUE(alerts.shown.empty());  // nothing unsaved: no question
}

TEST_F(LifecycleTest, OpenAsksBeforeUnsavedEditsAreReplaced) {
  BuildConfiguration();
  panels.answers.push_back(package);
  ASSERT_TRUE(SaveConfigurationAsXML());
  // {answer, edits kept in memory, package rewritten with the edits}
  const struct {
    int answer;
    bool kept;
  } cases[] = {{2, true}, {3, false}, {1, false}};
  for (const auto& c : cases) {
    ActionList[0]->actChangeValue = 0.75f;
    gConfigChanged = 1;
    alerts.shown.clear();
    alerts.answers = {c.answer};
    panels.answers.push_back(package);
    OpenConfiguration();
    ASSERT_EQ(alerts.shown.size(), 1u) << c.answer;
    EXPECT_EQ(alerts.shown[0].title, "Open Configuration...");
    EXPECT_EQ(alerts.shown[0].text, "Do you want to save the current configuration?");
    if (c.kept) {
      EXPECT_FLOAT_EQ(ActionList[0]->actChangeValue, 0.75f);
      EXPECT_EQ(gConfigChanged, 1);
    } else {
      EXPECT_EQ(gConfigChanged, 0);
    }
    panels.answers.clear();
  }
  // "Save" wrote the edit before the package was read back.
  EXPECT_FLOAT_EQ(ActionList[0]->actChangeValue, 0.75f);
  // The open-document event asks the same question.
  gConfigChanged = 1;
  alerts.shown.clear();
  alerts.answers = {2};
  OpenDocument(package);
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(gConfigChanged, 1);
}

TEST_F(LifecycleTest, DocumentsOpenInTurnAndNonPackagesAreRefused) {
  BuildConfiguration();
  panels.answers.push_back(package);
  ASSERT_TRUE(SaveConfigurationAsXML());
  const std::string second = (dir / "second.zxml").string();
  CopyToField(ActionList[0]->actName, sizeof ActionList[0]->actName, "Second");
  panels.answers.push_back(second);
  ASSERT_TRUE(SaveConfigurationAsXML());

  OpenDocument(package);
  OpenDocument(second);
  EXPECT_EQ(gCurrXMLConfigPath, second);
  EXPECT_STREQ(ActionList[0]->actName, "Second");
  EXPECT_EQ(ui.titles.back(), "second.zxml");

  std::ofstream(dir / "file.zxml") << "x";
  for (const std::string& bad : {(dir / "file.zxml").string(), (dir / "none").string()}) {
    alerts.shown.clear();
    OpenDocument(bad);
    ASSERT_EQ(alerts.shown.size(), 1u) << bad;
    EXPECT_NE(alerts.shown[0].text.find(bad), std::string::npos) << alerts.shown[0].text;
    EXPECT_EQ(gCurrXMLConfigPath, second);
  }
}

TEST_F(LifecycleTest, OpeningAPackageLostBetweenTheRenamesOfASaveOffersItsCompleteCopy) {
  BuildConfiguration();
  panels.answers.push_back(package);
  ASSERT_TRUE(SaveConfigurationAsXML());
  // What a save killed between its two renames leaves: the package missing, the new one complete
  // beside it under its hidden name.
  const fs::path copy = fs::path(package).parent_path() / ("." + fs::path(package).filename().string() + ".saved-Ab12Cd");
  fs::rename(package, copy);
  ClearOldConfiguration();
  alerts.answers = {1};  // Restore
  OpenDocument(package);
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].button1, "Restore");
  EXPECT_EQ(gCurrXMLConfigPath, package);
  EXPECT_EQ(gMaxActions, 3);
  EXPECT_TRUE(fs::is_directory(package));
  EXPECT_FALSE(fs::exists(copy));
}

// A file system without the atomic exchange whose process is killed at the one step that leaves
// no package: after the previous package became the backup, before the complete new one is
// renamed into place.
class KilledBeforeTheLastRename : public PassThroughFileSystem {
 public:
  explicit KilledBeforeTheLastRename(std::string package) : package_(std::move(package)) {}
  int Exchange(const std::string&, const std::string&) override { return EINVAL; }
  int Rename(const std::string& f, const std::string& t) override {
    if (t == package_) ::raise(SIGKILL);
    return real().Rename(f, t);
  }

 private:
  std::string package_;
};

// After a save killed at that step, File > Open of the package offers the complete copy (not only
// "the path does not exist"), and the next start says that a save was interrupted and offers it.
TEST_F(LifecycleTest, AfterASaveKilledBetweenItsRenamesOpenAndTheNextStartOfferTheCopy) {
  BuildConfiguration();
  panels.answers.push_back(package);
  ASSERT_TRUE(SaveConfigurationAsXML());
  CopyToField(ActionList[0]->actName, sizeof ActionList[0]->actName, "Saved when killed");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    KilledBeforeTheLastRename killed(package);
    SetPackageFileSystem(&killed);
    SaveConfiguration();
    ::_exit(0);  // not reached: the save is killed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_FALSE(fs::exists(package));
  ASSERT_TRUE(fs::is_directory(package + "~"));
  ASSERT_TRUE(fs::exists(dir / "prefs" / kSaveInProgressNoteName));

  const fs::path leftover = dir / "leftover";
  fs::create_directories(leftover);
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".test.zxml.saved-", 0) == 0) fs::copy(e.path(), leftover / "copy", fs::copy_options::recursive);
  auto putBack = [&] {
    // The state the kill left, again.
    fs::remove_all(package);
    const fs::path copy = dir / ".test.zxml.saved-Zz9Yy8";
    fs::remove_all(copy);
    fs::copy(leftover / "copy", copy, fs::copy_options::recursive);
  };
  const std::string title = "The configuration was being saved when the program stopped";

  // File > Open of the missing package: the copy is offered; Cancel leaves things as they are.
  ClearOldConfiguration();
  alerts.shown.clear();
  alerts.answers = {2, 1};
  panels.answers.push_back(package);
  OpenConfiguration();
  ASSERT_EQ(alerts.shown.size(), 1u);  // no "Incorrect path" after the Cancel
  EXPECT_EQ(alerts.shown[0].title, title);
  EXPECT_EQ(alerts.shown[0].button1, "Restore");
  EXPECT_FALSE(fs::exists(package));
  // Restore: the package is back with what the killed save wrote.
  alerts.shown.clear();
  alerts.answers = {1};
  panels.answers.push_back(package);
  OpenConfiguration();
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, title);
  EXPECT_TRUE(fs::is_directory(package));
  EXPECT_STREQ(ActionList[0]->actName, "Saved when killed");
  EXPECT_EQ(gCurrXMLConfigPath, package);

  // The next start: the note of the interrupted save names the package, and the copy is offered
  // once; the note is gone afterwards.
  putBack();
  ClearOldConfiguration();
  gCurrXMLConfigPath.reset();
  alerts.shown.clear();
  alerts.answers = {1};
  OfferInterruptedSave();
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, title);
  EXPECT_STREQ(ActionList[0]->actName, "Saved when killed");
  EXPECT_EQ(gCurrXMLConfigPath, package);
  EXPECT_FALSE(fs::exists(dir / "prefs" / kSaveInProgressNoteName));
  alerts.shown.clear();
  OfferInterruptedSave();
  EXPECT_TRUE(alerts.shown.empty());

  // A save that ends leaves no note; File > Open of a path where nothing was ever saved says only
  // that it is not there.
  ASSERT_TRUE(SaveConfiguration());
  EXPECT_FALSE(fs::exists(dir / "prefs" / kSaveInProgressNoteName));
  alerts.shown.clear();
  panels.answers.push_back((dir / "never.zxml").string());
  OpenConfiguration();
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_NE(alerts.shown[0].title, title);
}

// Each file of a package damaged in turn, the preferences file as well: the package opens, the
// report names that file, and what the other files hold is read as saved.
TEST_F(LifecycleTest, EachDamagedFileIsReportedByNameAndOnlyItIsLost) {
  BuildConfiguration();
  panels.answers.push_back(package);
  ASSERT_TRUE(SaveConfigurationAsXML());
  const std::vector<std::string> files = {"zalMPreferences.xml", "zalMActionsFile1.xml", "zalMVariables.xml", "zalMTables.xml",
                                          "zalMTimers.xml", "zalMPatchesState1.xml", "zalMPatchesState2.xml",
                                          "zalMOSCMessages.xml", "zalMVideo.xml"};
  const fs::path saved = fs::path(package).parent_path() / "saved.zxml";
  fs::copy(package, saved, fs::copy_options::recursive);
  for (const std::string& file : files) {
    for (bool deleted : {true, false}) {
      SCOPED_TRACE(file + (deleted ? " deleted" : " cut short"));
      fs::remove_all(package);
      fs::copy(saved, package, fs::copy_options::recursive);
      const fs::path f = fs::path(package) / file;
      if (deleted) fs::remove(f);
      else fs::resize_file(f, fs::file_size(f) / 2);
      ClearOldConfiguration();
      ResetNodesmithState();
      ASSERT_TRUE(ReadXMLConfiguration(package));
      bool named = false;
      for (const std::string& t : ReportTexts()) {
        named = named || t.find(file) != std::string::npos;
        for (const std::string& other : files)
          if (other != file && other != "zalMActionsFile1.xml") EXPECT_EQ(t.find(other), std::string::npos) << t;
      }
      EXPECT_TRUE(named);
      // The states of the other state file are read as saved.
      if (file != "zalMPatchesState1.xml") EXPECT_EQ(gMaxPatches[0], 1);
      if (file != "zalMPatchesState2.xml") {
        ASSERT_EQ(gMaxStates, 2);
        EXPECT_EQ(gMaxPatches[1], 2);
      }
      if (file != "zalMVariables.xml") EXPECT_STREQ(VariableList[2]->varName, "Var 2");
      if (file != "zalMActionsFile1.xml") {
        ASSERT_EQ(gMaxActions, 3);
        EXPECT_STREQ(ActionList[2]->actName, "Action 3");
      }
      if (file != "zalMTables.xml") EXPECT_EQ(gMaxTables, 2);
      if (file != "zalMTimers.xml") EXPECT_GE(gMaxTimers, 2);
      // The preferences of a package that lost its file are the defaults.
      if (file == "zalMPreferences.xml") EXPECT_EQ(PrefList.PrefDataRange, 127);
      EXPECT_EQ(gCurrXMLConfigPath, package);
    }
  }
}

namespace values {

// The texts of the files of a package, by name.
std::map<std::string, std::string> PackageTexts(const fs::path& package) {
  std::map<std::string, std::string> texts;
  for (const auto& entry : fs::directory_iterator(package)) {
    std::ifstream in(entry.path(), std::ios::binary);
    texts[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(in), {});
  }
  return texts;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> values;
  size_t start = 0;
  for (size_t at; (at = text.find(" | ", start)) != std::string::npos; start = at + 3)
    values.push_back(text.substr(start, at - start));
  values.push_back(text.substr(start));
  return values;
}

std::string Join(const std::vector<std::string>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) text += (i ? " | " : "") + values[i];
  return text;
}

bool IsNumber(const std::string& v) {
  size_t i = v[0] == '-' ? 1 : 0;
  return i < v.size() && v.find_first_not_of("0123456789", i) == std::string::npos;
}

// A value of a file: the element's query path (as the report names it), its node and index.
struct Value {
  std::string file;
  std::string query;  // ".//Root/Item/Element"
  int element;        // the element's number in document order
  size_t index;
};

// The numbers of every value element of a file: the counts and the first item of each kind
// (every item of a kind has the same fields; a patch line of each source kind is a kind).
void NumbersOf(const std::string& file, const std::string& text, std::vector<Value>* out) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str())) << file;
  int number = 0;
  std::set<std::string> kinds;
  std::function<void(pugi::xml_node, const std::string&, bool)> walk = [&](pugi::xml_node n, const std::string& path,
                                                                          bool first) {
    std::string previous;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      ++number;
      const std::string name = c.name();
      // A repeated element (the second OSCPorts) is written for older readers and read by none.
      const bool repeated = name == previous;
      previous = name;
      if (name == "COMMENT" || repeated) continue;
      if (c.first_child() && c.first_child().type() == pugi::node_element) {
        // An item: the first of its kind (its name without the number and the names of its
        // elements, so that a line of every source kind is one) only.
        std::string kind = name;
        while (!kind.empty() && std::isdigit(static_cast<unsigned char>(kind.back()))) kind.pop_back();
        for (pugi::xml_node e = c.first_child(); e; e = e.next_sibling()) kind += std::string("/") + e.name();
        const bool isFirst = n == n.root().first_child() ? kinds.insert(kind).second : first;
        walk(c, path + name + "/", isFirst);
        continue;
      }
      if (!first) continue;
      const std::vector<std::string> values = Split(c.text().get());
      for (size_t i = 0; i < values.size(); ++i)
        if (IsNumber(values[i])) out->push_back({file, path + name, number, i});
    }
  };
  walk(doc.document_element(), ".//" + std::string(doc.document_element().name()) + "/", true);
}

// The text with value `index` of element `element` (in document order) replaced.
std::string Replaced(const std::string& text, int element, size_t index, const std::string& bad) {
  pugi::xml_document doc;
  doc.load_string(text.c_str(), pugi::parse_default | pugi::parse_comments);
  int number = 0;
  pugi::xml_node target;
  std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node n) {
    for (pugi::xml_node c = n.first_child(); c && !target; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      if (++number == element) target = c;
      else walk(c);
    }
  };
  walk(doc.document_element());
  std::vector<std::string> values = Split(target.text().get());
  values[index] = bad;
  target.text().set(Join(values).c_str());
  std::ostringstream s;
  doc.save(s);
  return s.str();
}

}  // namespace values

// Every number of every file of a package, given text, a number beyond what a field can hold and
// nothing: the Error Alerts window names the file and the element, that value alone takes its
// default and everything else of the package loads as saved (a save afterwards differs from the
// one before in that value only).
TEST_F(LifecycleTest, EveryNumberThatCannotBeHeldIsNamedAndOnlyItTakesItsDefault) {
  BuildConfiguration();
  // A line of every source kind that keeps fields of its own, and an OSC message.
  OSCMessageList[0] = new _osrc{};
  CopyToField(OSCMessageList[0]->osrcName, sizeof OSCMessageList[0]->osrcName, "Fader");
  gMaxOSCMessages = 1;
  const int kinds[] = {kSrcHID, kSrcMIDI, kSrcOSC, kSrcWii, kSrcSerial, kSrcVideo};
  for (int kind : kinds) {
    PatchRecord& line = PatchData[1][gMaxPatches[1]++];
    line = PatchRecord{};
    line.patchSrcType = kind;
    switch (kind) {
      case kSrcHID: line.patchSrc.hid = new _sens{}; break;
      case kSrcMIDI: line.patchSrc.midi = new _msrc{}; break;
      case kSrcOSC: line.patchSrc.osc = new _osrc{}; break;
      case kSrcWii: line.patchSrc.wii = new _wsrc{}; break;
      case kSrcSerial: line.patchSrc.serial = new _ssrc{}; break;
      default: line.patchSrc.video = new _vsrc{}; break;
    }
    line.patchActNr = 1;
    line.patchAction = ActionList[1];
  }
  panels.answers.push_back(package);
  ASSERT_TRUE(SaveConfigurationAsXML());
  // What a load and a save make of the package unchanged.
  const fs::path out = dir / "out.zxml";
  const auto loadAndSave = [&](const fs::path& from) {
    ClearOldConfiguration();
    ResetNodesmithState();
    EXPECT_TRUE(ReadXMLConfiguration(from.string()));
    const std::vector<std::string> report = ReportTexts();
    fs::remove_all(out);
    fs::remove_all(out.string() + "~");
    panels.answers.push_back(out.string());
    EXPECT_TRUE(SaveConfigurationAsXML());
    return report;
  };
  loadAndSave(package);
  const std::map<std::string, std::string> base = values::PackageTexts(out);
  fs::remove_all(package);
  fs::copy(out, package);

  std::vector<values::Value> numbers;
  for (const auto& [file, text] : base) values::NumbersOf(file, text, &numbers);
  // Every file holds numbers.
  std::set<std::string> files;
  for (const values::Value& v : numbers) files.insert(v.file);
  EXPECT_EQ(files.size(), base.size());

  const fs::path damaged = dir / "damaged.zxml";
  for (const values::Value& v : numbers) {
    for (const std::string bad : {"abc", "", "99999999999"}) {
      SCOPED_TRACE(v.file + " " + v.query + " value " + std::to_string(v.index + 1) + " \"" + bad + "\"");
      fs::remove_all(damaged);
      fs::copy(package, damaged);
      std::ofstream(damaged / v.file, std::ios::binary | std::ios::trunc)
          << values::Replaced(base.at(v.file), v.element, v.index, bad);
      const std::vector<std::string> report = loadAndSave(damaged);
      // The file and the element with the value.
      const std::string title = "In file " + damaged.string() + "/" + v.file + ": ";
      const auto at = std::find(report.begin(), report.end(), title);
      ASSERT_NE(at, report.end());
      EXPECT_TRUE(std::any_of(at, report.end(), [&](const std::string& t) {
        return t.rfind("Warning:XML Node " + v.query + " ", 0) == 0 && t.find("\"" + bad + "\"") != std::string::npos;
      }));
      // A line whose source kind is unknown cannot be read: it alone is left out, reported.
      if (v.query.size() > 6 && v.query.compare(v.query.size() - 6, 6, "/Patch") == 0 && v.index == 0) {
        EXPECT_TRUE(std::any_of(report.begin(), report.end(), [](const std::string& t) {
          return t.find("source kind -1 is unknown; the line is left out") != std::string::npos;
        }));
        continue;
      }
      // Only that value differs from what was saved: it took its default.
      const std::map<std::string, std::string> now = values::PackageTexts(out);
      ASSERT_EQ(now.size(), base.size());
      for (const auto& [file, text] : base) {
        if (file != v.file) {
          EXPECT_EQ(now.at(file), text) << file;
          continue;
        }
        pugi::xml_document was, is;
        ASSERT_TRUE(was.load_string(text.c_str()));
        ASSERT_TRUE(is.load_string(now.at(file).c_str()));
        int number = 0;
        std::function<void(pugi::xml_node, pugi::xml_node)> compare = [&](pugi::xml_node a, pugi::xml_node b) {
          pugi::xml_node c = a.first_child(), d = b.first_child();
          for (; c && d; c = c.next_sibling(), d = d.next_sibling()) {
            ASSERT_STREQ(c.name(), d.name());
            if (c.type() != pugi::node_element) continue;
            if (++number == v.element) {
              std::vector<std::string> x = values::Split(c.text().get()), y = values::Split(d.text().get());
              ASSERT_EQ(x.size(), y.size());
              x[v.index] = y[v.index];
              EXPECT_EQ(x, y) << c.name();
            } else if (c.first_child() && c.first_child().type() == pugi::node_element) {
              compare(c, d);
            } else {
              EXPECT_STREQ(c.text().get(), d.text().get()) << c.name();
            }
          }
          EXPECT_EQ(!c, !d);
        };
        compare(was.document_element(), is.document_element());
      }
    }
  }
}

TEST_F(LifecycleTest, ATableParameterThatIsNoNumberIsReportedWithItsFileAndTable) {
  BuildConfiguration();
  panels.answers.push_back(package);
  ASSERT_TRUE(SaveConfigurationAsXML());
  const fs::path tables = fs::path(package) / "zalMTables.xml";
  std::string text;
  {
    std::ifstream in(tables, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (const char* type : {"0", "1"}) {
    SCOPED_TRACE(type);
    // Table 2's descriptor and type replaced.
    std::string damaged = text;
    const size_t at = damaged.find("<Table2>");
    ASSERT_NE(at, std::string::npos);
    const size_t end = damaged.find("</Table2>", at);
    damaged.replace(at, end - at, std::string("<Table2>Table 2 | 127 | zz,abc;;; | ") + type);
    std::ofstream(tables, std::ios::binary | std::ios::trunc) << damaged;
    ClearOldConfiguration();
    ResetNodesmithState();
    ASSERT_TRUE(ReadXMLConfiguration(package));
    // The file, and under it the element with the parameter.
    const std::vector<std::string> texts = ReportTexts();
    const auto file = std::find_if(texts.begin(), texts.end(),
                                   [](const std::string& t) { return t.find("zalMTables.xml") != std::string::npos; });
    ASSERT_NE(file, texts.end());
    EXPECT_TRUE(std::any_of(file, texts.end(), [](const std::string& t) {
      return t.find(".//Tables/Table2") != std::string::npos && t.find("\"zz\" is not a number") != std::string::npos;
    }));
  }
}

TEST_F(LifecycleTest, KeptEditsAreRemovedOnceSavedAndKeptUntilThen) {
  SetPrefsDirectory((fs::path(package).parent_path() / "prefs").string());
  BuildConfiguration();
  panels.answers.push_back(package);
  ASSERT_TRUE(SaveConfigurationAsXML());
  CopyToField(ActionList[0]->actName, sizeof ActionList[0]->actName, "Edited");
  gConfigChanged = 1;
  ASSERT_TRUE(KeepUnsavedEdits());
  const fs::path kept = fs::path(package).parent_path() / "test (unsaved edits).zxml";
  ASSERT_TRUE(fs::is_directory(kept));
  ClearOldConfiguration();
  gConfigChanged = 0;
  alerts.answers = {1};  // Open
  EXPECT_EQ(OfferKeptEdits(), package);
  EXPECT_STREQ(ActionList[0]->actName, "Edited");
  EXPECT_TRUE(fs::is_directory(kept)) << "kept until the edits are saved";
  ASSERT_TRUE(SaveConfiguration());
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(kept.string() + "~"));
  EXPECT_TRUE(fs::is_directory(package));
}

// File > New keeps the settings of the serial boards plugged in and forgets those of absent boards
// that came with the package it replaces: the next package saved holds only the present ones.
TEST_F(LifecycleTest, NewForgetsTheSettingsOfAbsentSerialBoards) {
  const char* names[] = {"/dev/ttyUSB9", "/dev/ttyACM0", "/dev/ttyUSB8"};
  const char connected[] = {0, 1, 0};
  for (int k = 0; k < 3; ++k) {
    SerialPrefList[k] = new SerialPref{};
    CopyToField(SerialPrefList[k]->serPrefName, sizeof SerialPrefList[k]->serPrefName, names[k]);
    SerialPrefList[k]->serPrefConnected = connected[k];
    SerialPrefList[k]->serPrefIndex = k;
    SerialPrefList[k]->AnalogPinEnabled[2] = 1;
  }
  SerialPref* present = SerialPrefList[1];
  gNumSerialPrefs = 3;
  gConfigChanged = 0;
  NewConfiguration();
  EXPECT_EQ(gNumSerialPrefs, 1);
  EXPECT_EQ(SerialPrefList[0], present);
  EXPECT_EQ(present->serPrefIndex, 0);
  panels.answers.push_back(package);
  ASSERT_TRUE(SaveConfigurationAsXML());
  std::ifstream in(fs::path(package) / "zalMPreferences.xml", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("<Input0>/dev/ttyACM0 | false | false | true"), std::string::npos);
  EXPECT_EQ(text.find("ttyUSB"), std::string::npos);
  EXPECT_EQ(text.find("<Input1>"), std::string::npos);
  ResetSourceLists();
}

TEST_F(LifecycleTest, NewAsksAboutUnsavedChanges) {
  struct Case {
    int answer;  // 1 save, 2 cancel, 3 don't save, or nobody answered (the program is ending)
    bool cleared;
    bool saved;
  } cases[] = {{2, false, false}, {3, true, false}, {1, true, true}, {kAlertNotAnswered, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    BuildConfiguration();
    panels.answers.push_back(package);
    alerts.shown.clear();
    alerts.answers = {c.answer};
    fs::remove_all(package);
    NewConfiguration();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "New Configuration...");
    EXPECT_EQ(alerts.shown[0].text, "Do you want to save the current configuration?");
    EXPECT_EQ(fs::exists(package), c.saved);
    EXPECT_FALSE(gDontRun.load());
    if (!c.cleared) {
      EXPECT_EQ(gMaxActions, 3);
      EXPECT_EQ(gConfigChanged, 1);
      panels.answers.clear();
      continue;
    }
    EXPECT_EQ(gMaxActions, 1);
    ASSERT_EQ(gMaxTables, 1);
    EXPECT_STREQ(TableList[0]->tabName, "Invert");
    ASSERT_EQ(gMaxVariables, 1);
    EXPECT_STREQ(VariableList[0]->varName, "Variable 1");
    EXPECT_EQ(VariableList[0]->varInitValue, 0.0f);
    EXPECT_EQ(gMaxTimers, 0);
    EXPECT_EQ(gMaxStates, 1);
    EXPECT_EQ(gMaxPatches[0], 0);
    EXPECT_EQ(gMaxPatches[1], 0);
    EXPECT_EQ(gConfigChanged, 0);
    EXPECT_EQ(gConfigSaved, 0);
    EXPECT_EQ(configFSSpec, "untitled.zxml");
    EXPECT_EQ(ui.titles.back(), "untitled.zxml");
    EXPECT_EQ(ui.configured.back(), 0);
  }
}

TEST_F(LifecycleTest, NewKeepsTheConfigurationWhenItsSaveIsCancelledOrFails) {
  std::ofstream(dir / "plain") << "x";
  const std::string unwritable = (dir / "plain" / "in.zxml").string();  // its parent is a file
  const std::optional<std::string> panelAnswers[] = {std::nullopt, unwritable};
  for (const auto& answer : panelAnswers) {
    SCOPED_TRACE(answer ? *answer : "cancelled");
    BuildConfiguration();
    gConfigSaved = 0;
    panels.answers = {answer};
    alerts.shown.clear();
    alerts.answers = {1};  // Save
    NewConfiguration();
    EXPECT_EQ(gMaxActions, 3);
    EXPECT_EQ(gMaxVariables, 3);
    EXPECT_EQ(gMaxStates, 2);
    EXPECT_EQ(gConfigChanged, 1);
    EXPECT_FALSE(gDontRun.load());
  }
}

TEST_F(LifecycleTest, AFailedSaveAsKeepsTheLastGoodPath) {
  BuildConfiguration();
  panels.answers.push_back(package);
  ASSERT_TRUE(SaveConfigurationAsXML());
  std::ofstream(dir / "plain") << "x";
  panels.answers.push_back((dir / "plain" / "in.zxml").string());
  gConfigChanged = 1;
  EXPECT_FALSE(SaveConfigurationAsXML());
  EXPECT_EQ(gCurrXMLConfigPath, package);
  // Save goes where the last good save went.
  EXPECT_TRUE(SaveConfiguration());
  EXPECT_EQ(gConfigChanged, 0);
  EXPECT_TRUE(fs::exists(package + "~"));
}

TEST_F(LifecycleTest, AConfigurationWithoutActionsIsSavedAndOpened) {
  ClearOldConfiguration();  // no actions, one table, one variable
  AddTimers(1);
  panels.answers.push_back(package);
  ASSERT_TRUE(SaveConfigurationAsXML());
  EXPECT_EQ(reportShows, 0);
  ASSERT_TRUE(ReadXMLConfiguration(package));
  EXPECT_EQ(reportShows, 0);
  EXPECT_EQ(gMaxActions, 0);
  EXPECT_EQ(gMaxVariables, 1);
}

TEST_F(LifecycleTest, NewWithoutChangesDoesNotAskAndRunsAutoConfigureWhenSet) {
  PrefList.AutoConfigure = 1;
  gConfigChanged = 0;
  NewConfiguration();
  EXPECT_TRUE(alerts.shown.empty());
  EXPECT_EQ(ui.autoConfigures, 1);
  PrefList.AutoConfigure = 0;
}

TEST_F(LifecycleTest, AMissingPlugInIsReportedAtEveryRequestAndRetried) {
  bindFails = true;
  BuildConfiguration();
  gCurrXMLConfigPath = package;
  panels.answers.push_back(package);
  OpenConfiguration();
  SaveCurrentConfigurationAsXML();
  SaveConfigurationAsXML();
  OpenDocument(dir.string());
  EXPECT_EQ(binds, 4);
  int xmlAlerts = 0;
  AlertEntry e;
  ASSERT_TRUE(LookUpAlert(kAlertXML, &e));
  for (const auto& a : alerts.shown) xmlAlerts += a.text == e.text ? 1 : 0;
  EXPECT_EQ(xmlAlerts, 4);
  EXPECT_EQ(panels.runs, 0);
  EXPECT_FALSE(fs::exists(package));
  EXPECT_EQ(gMaxActions, 3);
  EXPECT_FALSE(gCocoaInitialized);

  bindFails = false;
  EXPECT_TRUE(InitXMLCocoaFunctProc());
  EXPECT_TRUE(gCocoaInitialized);
  EXPECT_TRUE(InitXMLCocoaFunctProc());
  EXPECT_EQ(binds, 5);  // bound once
}

TEST_F(LifecycleTest, SetUpMapsTheSliderRangeSetting) {
  ClearOldConfiguration();
  ASSERT_EQ(CreateAction(nullptr, 2), 1);
  const struct {
    int setting, expected;
  } cases[] = {{0, 127}, {1, 9999}, {2, 255}, {3, 511}, {4, 1023}, {7, 42}, {-1, 42}};
  for (const auto& c : cases) {
    ActionList[0]->actSlideRSetting = c.setting;
    ActionList[0]->actSliderangeValue = 42;
    ActionList[0]->actBehaActTime = 5;
    SetupEverything();
    EXPECT_EQ(ActionList[0]->actSliderangeValue, c.expected) << c.setting;
    EXPECT_EQ(ActionList[0]->actBehaActTime, 0);
  }
}

TEST_F(LifecycleTest, FileSpecificationsFromPaths) {
  std::string spec;
  bool isDir = false;
  std::ofstream(dir / "f") << "x";
  EXPECT_EQ(FSPathMakeFSSpec(dir.c_str(), nullptr, nullptr), -50);
  EXPECT_EQ(FSPathMakeFSSpec(nullptr, &spec, nullptr), -37);
  EXPECT_EQ(FSPathMakeFSSpec(std::string(600, '/').c_str(), &spec, nullptr), -37);
  EXPECT_EQ(FSPathMakeFSSpec((dir / "none").c_str(), &spec, nullptr), -43);
  EXPECT_EQ(FSPathMakeFSSpec((dir / "f").c_str(), &spec, &isDir), 0);
  EXPECT_FALSE(isDir);
  EXPECT_EQ(FSPathMakeFSSpec(dir.c_str(), &spec, &isDir), 0);
  EXPECT_TRUE(isDir);
  EXPECT_EQ(spec, dir.string());
  EXPECT_EQ(DocumentName("/a/b/c.zxml/"), "c.zxml");
  EXPECT_EQ(DocumentName("untitled.zxml"), "untitled.zxml");
}

}  // namespace
}  // namespace zm::test
