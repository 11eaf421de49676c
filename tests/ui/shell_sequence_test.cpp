// The GUI-timer run, the quit question and the documents named at start, without windows.
#include <gtest/gtest.h>

#include <algorithm>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/model.h"
#include "engine/source_lists.h"
#include "platform/alerts.h"
#include "platform/pause.h"
#include "sources/osc/osc_input.h"
#include "sources/wii/wii_bundle.h"
#include "sources/wii/wii_sources.h"
#include "platform/alert_table.h"
#include "ui/startup_sequence.h"

namespace zm {
namespace {

class FakeShell : public ShellHooks {
 public:
  void HideAboutWindow() override { calls.push_back("hideAbout"); }
  void ShowMainWindowAtStart() override { calls.push_back("main"); }
  void ShowStatusWindowAtStart() override { calls.push_back("status"); }
  void NoViewAtStart() override { calls.push_back("noView"); }
  void DisableOSCSourceKind() override { calls.push_back("oscOff"); }
  void RefreshTabDisplays() override { ++refreshes; }
  void ShowCurrentState() override { calls.push_back("state"); }
  void SetEditMenus() override { calls.push_back("edit"); }
  void ShowLastOutData() override { calls.push_back("lastOut"); }
  bool SaveConfiguration() override {
    calls.push_back("save");
    return saveSucceeds;
  }
  bool Ending() override { return ending; }
  bool EndingOrDialogUp() override { return ending || dialogUp; }
  bool InterruptedSaveAt(const std::string&) override {
    ++lookedFor;
    return false;
  }
  std::vector<std::string> calls;
  int lookedFor = 0;
  bool ending = false;
  bool dialogUp = false;
  int refreshes = 0;
  bool saveSucceeds = true;
};

int releases = 0;
int CountRelease() {
  ++releases;
  return 0;
}

int AlertsWithTitleOf(const FakeAlertPresenter& p, int code) {
  AlertEntry e;
  if (!LookUpAlert(code, &e)) return 0;
  int n = 0;
  for (const AlertSpec& s : p.shown) n += s.title == e.title ? 1 : 0;
  return n;
}

class ShellSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStartupState();
    SetShellHooks(&shell);
    gDontRun.store(false);
    gOSCError.store(0);
    gConfigChanged = 0;
    gNumWiiConnected = 0;
    gCurrentState.store(0);
    releases = 0;
  }
  void TearDown() override {
    ResetStartupState();
    wiiBReleaseWandLinkReceiver = nullptr;
    gNumWiiConnected = 0;
    gOSCError.store(0);
    gConfigChanged = 0;
    gDontRun.store(false);
  }
  FakeShell shell;
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped{&alerts};
};

TEST_F(ShellSequenceTest, FinishingStartUpChoosesTheViewOnceAndReportsTheOSCPortOnce) {
  struct Case {
    bool data, status, oscError;
    std::vector<std::string> expected;
  } cases[] = {
      {true, false, false, {"hideAbout", "main"}},
      {false, true, false, {"hideAbout", "status"}},
      {false, false, false, {"hideAbout", "noView"}},
      // The port failure is told in front of the main window, not before it.
      {true, false, true, {"hideAbout", "main", "oscOff"}},
  };
  for (const Case& c : cases) {
    SetUp();
    shell.calls.clear();
    gDataShown = c.data;
    gStatusShown = c.status;
    gOSCError.store(c.oscError ? 1 : 0);
    gJustStarted = 100;
    auto finishing = [&] {
      std::vector<std::string> f;
      for (const std::string& s : shell.calls) {
        if (s != "state" && s != "edit" && s != "lastOut") f.push_back(s);
      }
      return f;
    };
    MainProcessStep(99);
    EXPECT_TRUE(finishing().empty());
    MainProcessStep(100);
    MainProcessStep(101);
    EXPECT_EQ(finishing(), c.expected);
    EXPECT_EQ(gJustStarted, 0);
    EXPECT_EQ(AlertsWithTitleOf(alerts, kAlertOSCInit), c.oscError ? 1 : 0);
    alerts.shown.clear();
  }
}

TEST_F(ShellSequenceTest, NothingRunsWhileTheEngineIsPaused) {
  gJustStarted = 10;
  gDontRun.store(true);
  MainProcessStep(50);
  EXPECT_EQ(gJustStarted, 10);
  EXPECT_TRUE(shell.calls.empty());
  EXPECT_EQ(shell.refreshes, 0);
}

TEST_F(ShellSequenceTest, StateDisplayFollowsTheCurrentStateOnlyWhenItChanges) {
  gDataShown = true;
  MainProcessStep(1);  // gNewState -1 -> 0: first drawing
  MainProcessStep(2);
  gCurrentState.store(3);
  MainProcessStep(3);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"state", "edit", "state", "edit"}));
  EXPECT_EQ(gNewState, 3);
  EXPECT_EQ(shell.refreshes, 3);

  // The status view shows the last output only.
  shell.calls.clear();
  gDataShown = false;
  gStatusShown = true;
  gCurrentState.store(4);
  MainProcessStep(4);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"lastOut"}));
}

TEST_F(ShellSequenceTest, QuitQuestion) {
  struct Case {
    int changed;
    int answer;  // 1 Save, 2 Cancel, 3 Don't save
    bool saveSucceeds;
    bool goesOn;
    bool asked;
  } cases[] = {
      {0, 2, true, true, false},   // nothing changed: no question
      {1, 2, true, false, true},   // Cancel keeps running
      {1, 3, true, true, true},    // Don't save goes on
      {1, 1, true, true, true},    // saved, goes on
      {1, 1, false, false, true},  // the save failed: the configuration is kept, no quit
  };
  for (const Case& c : cases) {
    SetUp();
    shell.calls.clear();
    alerts.shown.clear();
    alerts.answers = {c.answer};
    shell.saveSucceeds = c.saveSucceeds;
    gConfigChanged = c.changed;
    EXPECT_EQ(ConfirmQuit(), c.goesOn) << c.answer << " " << c.saveSucceeds;
    ASSERT_EQ(alerts.shown.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(alerts.shown[0].title, "Quit zalMora.");
      EXPECT_EQ(alerts.shown[0].text, "Do you want to save the current configuration?");
    }
    const bool saved = !shell.calls.empty() && shell.calls.back() == "save";
    EXPECT_EQ(saved, c.answer == 1 && c.asked);
  }
}

TEST_F(ShellSequenceTest, QuitReleasesAConnectedWiiRemoteOnly) {
  wiiBReleaseWandLinkReceiver = &CountRelease;
  EXPECT_TRUE(ConfirmQuit());
  EXPECT_EQ(releases, 0);
  EXPECT_FALSE(gDontRun.load());

  gNumWiiConnected = 1;
  WiiInfoList[0].wiiState = 2;
  alerts.answers = {2};
  gConfigChanged = 1;
  EXPECT_FALSE(ConfirmQuit());  // Cancel: the remote stays
  EXPECT_EQ(releases, 0);
  EXPECT_EQ(WiiInfoList[0].wiiState, 2);

  gConfigChanged = 0;
  EXPECT_TRUE(ConfirmQuit());
  EXPECT_EQ(releases, 1);
  EXPECT_TRUE(gDontRun.load());
  EXPECT_EQ(WiiInfoList[0].wiiState, 0);
}

// Packages named at start (or handed over later) that are there.
class DocumentsTest : public ShellSequenceTest {
 protected:
  void SetUp() override {
    ShellSequenceTest::SetUp();
    char name[] = "/tmp/zm-documents-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder = name;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    ShellSequenceTest::TearDown();
  }
  std::string Package(const std::string& name) {
    const std::string p = folder + "/" + name;
    std::filesystem::create_directories(p);
    return p;
  }
  std::string folder;
};

TEST_F(DocumentsTest, DocumentsNamedAtStartOpenOnceStartUpIsComplete) {
  const std::string a = Package("a.zxml"), b = Package("b c.zxml"), c = Package("c.zxml");
  std::vector<std::string> opened;
  SetOpenDocumentHandler([&](const std::string& p) { opened.push_back(p); });
  KeepDocumentsToOpen({a, "", b});
  EXPECT_EQ(DocumentsToOpen().size(), 2u);  // an empty argument is no document
  gJustStarted = 50;
  MainProcessStep(49);
  EXPECT_TRUE(opened.empty());
  // One package per run of the GUI timer.
  MainProcessStep(50);
  EXPECT_EQ(opened, (std::vector<std::string>{a}));
  MainProcessStep(51);
  EXPECT_EQ(opened, (std::vector<std::string>{a, b}));
  MainProcessStep(52);
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_TRUE(DocumentsToOpen().empty());
  EXPECT_TRUE(alerts.shown.empty());

  // An early end of the wait opens them as well, and reports the OSC port.
  opened.clear();
  KeepDocumentsToOpen({c});
  gJustStarted = 500;
  gOSCError.store(1);
  EndStartUpWait();
  EXPECT_EQ(opened, (std::vector<std::string>{c}));
  EXPECT_EQ(AlertsWithTitleOf(alerts, kAlertOSCInit), 1);
  EndStartUpWait();  // already done: nothing again
  EXPECT_EQ(AlertsWithTitleOf(alerts, kAlertOSCInit), 1);
}

// Nothing is opened under a modal dialog (it would load beneath a Save As panel and be saved
// under the new name); it waits until the dialog closes. Once the program is told to end,
// nothing waiting is opened or reported any more.
TEST_F(DocumentsTest, DocumentsWaitForADialogAndAreDroppedWhenTheProgramEnds) {
  const std::string a = Package("a.zxml"), b = Package("b.zxml");
  std::vector<std::string> opened;
  SetOpenDocumentHandler([&](const std::string& p) { opened.push_back(p); });
  gJustStarted = 1;
  MainProcessStep(1);
  KeepDocumentsToOpen({a, b, folder + "/gone.zxml"});
  shell.dialogUp = true;
  for (int t = 2; t < 10; ++t) MainProcessStep(t);
  EXPECT_TRUE(opened.empty());
  shell.dialogUp = false;
  MainProcessStep(10);
  EXPECT_EQ(opened, (std::vector<std::string>{a}));
  shell.ending = true;
  for (int t = 11; t < 20; ++t) MainProcessStep(t);
  EXPECT_EQ(opened, (std::vector<std::string>{a}));
  EXPECT_TRUE(DocumentsToOpen().empty());
  EXPECT_TRUE(alerts.shown.empty());
}

// Paths where nothing is are not opened one by one: the first few are named, with how many there
// were, in one alert once the packages that are there are open; paths beyond what waits at once
// are counted in the same alert.
TEST_F(DocumentsTest, PackagesNotFoundAreReportedInOneAlert) {
  struct Case {
    int missing;
    int present;
    const char* text;  // in the alert; "" when none is shown
  } cases[] = {
      {0, 2, ""},
      {1, 1, "1 package was not found: "},
      {3, 0, "3 packages were not found: "},
      {20000, 1, "more packages were not opened: zalMora opens at most 64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    alerts.shown.clear();
    ResetStartupState();
    SetShellHooks(&shell);
    std::vector<std::string> opened;
    SetOpenDocumentHandler([&](const std::string& p) { opened.push_back(p); });
    gJustStarted = 1;
    MainProcessStep(1);
    std::vector<std::string> paths;
    for (int i = 0; i < c.present; ++i) paths.push_back(Package("p" + std::to_string(i) + ".zxml"));
    for (int i = 0; i < c.missing; ++i) paths.push_back(folder + "/m" + std::to_string(i));
    KeepDocumentsToOpen(paths);
    // One run opens a package or looks for one missing package: the work waiting is done in as
    // many runs, each short, as there are paths.
    const int missingWaiting = std::min<int>(c.missing, static_cast<int>(kMaxDocumentsWaiting) - c.present);
    for (int t = 2; t < 2 + c.present + missingWaiting + 3; ++t) {
      const int before = shell.lookedFor;
      MainProcessStep(t);
      EXPECT_LE(shell.lookedFor - before, 1);
    }
    EXPECT_EQ(shell.lookedFor, missingWaiting);
    shell.lookedFor = 0;
    EXPECT_EQ(static_cast<int>(opened.size()), c.present);
    if (c.text[0] == '\0') {
      EXPECT_TRUE(alerts.shown.empty());
      continue;
    }
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(AlertsWithTitleOf(alerts, kAlertFileOpen), 1);
    EXPECT_NE(alerts.shown[0].text.find(c.text), std::string::npos) << alerts.shown[0].text;
    EXPECT_NE(alerts.shown[0].text.find("/m0"), std::string::npos);
    EXPECT_LT(alerts.shown[0].text.size(), 2000u);
    // A report: one button, and it says what it does.
    EXPECT_EQ(alerts.shown[0].button1, "OK");
    EXPECT_EQ(alerts.shown[0].button2, "");
    EXPECT_EQ(alerts.shown[0].button3, "");
  }
}

}  // namespace
}  // namespace zm
