// HID replace mode, the new-action command and renaming the selected action.
#include "platform/pause.h"
#include "tests/engine/connect_fixture.h"

namespace zm::test {
namespace {

// Fixture with HID, timer and empty lines in state 0 and a matching HID line in state 1, so
// replace mode has lines to change, lines to skip and a line in another state to leave alone.
class HidReplaceTest : public ConnectTest {
 protected:
  // State 0: lines 0 and 2 use device 1's element 2, line 1 its element 3, line 3 is a timer.
  // State 1: line 0 uses device 1's element 2.
  void SetUp() override {
    // The base setup builds the HID lists first. HidItem(1, 2) then resolves to device index 0,
    // element 2, whose cookie is 10 * 1 + 2 = 12.
    ConnectTest::SetUp();
    // One action exists, so the tests can check that replacing adds none (gMaxActions stays 1).
    AddAction();
    // gDragType is global and decides how the item id is read. It must be set before each group of
    // connects of one kind.
    gDragType = kSrcHID;
    ConnectSourceToAction(0, HidItem(1, 2), 0);
    ConnectSourceToAction(1, HidItem(1, 3), 0);
    ConnectSourceToAction(2, HidItem(1, 2), 0);
    gDragType = kSrcTimer;
    ConnectSourceToAction(3, 1, 0);
    // State 1 can only be filled after gMaxStates allows two states.
    gCurrentState.store(1);
    gMaxStates = 2;
    gDragType = kSrcHID;
    ConnectSourceToAction(0, HidItem(1, 2), 0);
    // Back to state 0, because replace mode works on the current state only.
    gCurrentState.store(0);
    // Start with an empty recorder so only the replace's own redraws are compared.
    ui = RecordingConnectHooks{};
  }
  // Reads through the line's HID source copy, so it is only valid on lines whose source is HID.
  static int Cookie(const PatchRecord& l) { return l.patchSrc.hid->hsrcCookie; }
};

TEST_F(HidReplaceTest, ReplacesTheSensorInEveryLineOfTheCurrentStateUsingIt) {
  alerts.answers = {1};  // "Yes"
  EXPECT_EQ(ConnectHID2Action(2, HidItem(2, 1), kModeHidReplace), 0);

  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "Replace Sensors");
  EXPECT_EQ(Cookie(Line(0, 0)), 21);
  EXPECT_EQ(Line(0, 0).patchSrc.hid->hsrcListID, 2);
  // The line points at the live element record, and DevInfoList counts devices from 0 while
  // HidItem counts them from 1.
  EXPECT_EQ(Line(0, 0).patchSrc.hid->hsrcElement, DevInfoList[1].devElements[1]);
  EXPECT_EQ(Cookie(Line(0, 1)), 13);
  EXPECT_EQ(Cookie(Line(0, 2)), 21);
  EXPECT_EQ(Line(0, 3).patchSrcType, kSrcTimer);
  EXPECT_EQ(Cookie(Line(1, 0)), 12);  // another state
  // Only the changed lines are redrawn, in line order.
  EXPECT_EQ(ui.redrawn, (std::vector<int>{0, 2}));
  EXPECT_EQ(gMaxPatches[0], 4);
  EXPECT_EQ(gMaxActions, 1);
}

TEST_F(HidReplaceTest, AnsweringNoChangesNothing) {
  // Answer 2 declines the question, so both lines that share cookie 12 stay on it.
  alerts.answers = {2};
  ConnectHID2Action(0, HidItem(2, 1), kModeHidReplace);
  EXPECT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(Cookie(Line(0, 0)), 12);
  EXPECT_EQ(Cookie(Line(0, 2)), 12);
}

TEST_F(HidReplaceTest, OnlyHidLinesCanBeReplaced) {
  ConnectHID2Action(3, HidItem(2, 1), kModeHidReplace);
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "HID Sensor replace only!");
  EXPECT_EQ(Line(0, 3).patchSrcType, kSrcTimer);
  // An empty line: nothing, not even the question.
  ConnectHID2Action(4, HidItem(2, 1), kModeHidReplace);
  EXPECT_EQ(alerts.shown.size(), 1u);
  // The empty line keeps no source at all.
  EXPECT_EQ(Line(0, 4).patchSrc.any, nullptr);
}

TEST_F(HidReplaceTest, AMissingSensorIsMatchedByName) {
  // Line 1 and 2 lost their element; line 1 keeps element 2's name, so it matches line 2.
  Line(0, 2).patchSrc.hid->hsrcElement = nullptr;
  Line(0, 1).patchSrc.hid->hsrcElement = nullptr;
  CopyToField(Line(0, 1).patchSrc.hid->hsrcName, 256, "Element 0.2");
  alerts.answers = {1};
  // HidItem(2, 0) is device index 1, element 0, so its cookie is 10 * 2 + 0 = 20.
  ConnectHID2Action(2, HidItem(2, 0), kModeHidReplace);
  EXPECT_EQ(Cookie(Line(0, 0)), 20);
  EXPECT_EQ(Cookie(Line(0, 1)), 20);
  EXPECT_EQ(Cookie(Line(0, 2)), 20);
  // The replaced line, which had lost its element, is no longer flagged as disconnected.
  EXPECT_EQ(Line(0, 2).patchSrc.hid->hsrcDisconnected, 0);
}

// Records whether the engine was paused while an action was appended.
class PauseWatchingHooks : public FakeHooks {
 public:
  // Notes the pause flag at the moment of each append, then forwards so the base fake still
  // records the call.
  void NextActionItemAppended(int index, const char* name, int popupMaximum) override {
    pausedWhileAppending.push_back(gDontRun.load());
    FakeHooks::NextActionItemAppended(index, name, popupMaximum);
  }
  std::vector<bool> pausedWhileAppending;
};

// Runs once unpaused and once already paused. NewAction must pause around the append in both cases
// and leave the earlier pause state as it found it.
TEST_F(ConnectTest, NewActionAppendsAndShowsItUnderThePause) {
  PauseWatchingHooks watching;
  // The watching hooks replace the fixture's hooks for this test and are swapped back at the end.
  SetEngineHooks(&watching);
  for (const bool pausedBefore : {false, true}) {
    SCOPED_TRACE(pausedBefore);
    gDontRun.store(pausedBefore);
    ui = RecordingConnectHooks{};
    gConfigChanged = 0;
    // The new action's index equals the old count.
    const int before = gMaxActions;
    NewAction();
    ASSERT_EQ(gMaxActions, before + 1);
    EXPECT_EQ(ActionList[before]->outEvent.outStatus, kOutMidiControl);
    EXPECT_EQ(gSelectedAction, before);
    EXPECT_EQ(ui.shown, std::vector<int>{before});
    EXPECT_EQ(ui.newActionMenus, std::vector<int>{before});
    EXPECT_EQ(ui.enableSettings, 1);
    EXPECT_EQ(gConfigChanged, 1);
    EXPECT_EQ(gDontRun.load(), pausedBefore);
  }
  // Both appends happened while the engine was paused.
  EXPECT_EQ(watching.pausedWhileAppending, (std::vector<bool>{true, true}));
  SetEngineHooks(&hooks);
}

TEST_F(ConnectTest, NewActionWithAFullListOnlyRaisesAlert39OutsideThePause) {
  // The alert waits for the user; the engine must keep running meanwhile.
  struct PauseNotingPresenter : FakeAlertPresenter {
    // Records whether the engine was paused when the alert appeared, then lets the base fake
    // answer and record it.
    int Present(const AlertSpec& spec) override {
      pausedAtAlert.push_back(gDontRun.load());
      return FakeAlertPresenter::Present(spec);
    }
    std::vector<bool> pausedAtAlert;
  } noting;
  ScopedAlertPresenter scoped(&noting);
  // Fill the list to kMaxActions so NewAction has no room left.
  for (int i = 0; i < kMaxActions; ++i) AddAction();
  NewAction();
  EXPECT_EQ(gMaxActions, kMaxActions);
  EXPECT_EQ(noting.pausedAtAlert, std::vector<bool>{false});
  // This local name hides the fixture's alerts, so the checks below read the presenter that was
  // actually installed.
  const auto& alerts = noting;
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "Maximum amount of Actions reached!");
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_TRUE(ui.newActionMenus.empty());
  EXPECT_EQ(gConfigChanged, 1);
}

TEST_F(ConnectTest, RenamingTheSelectedAction) {
  // typed is the field text, accepted tells whether a name is stored, and stored is the expected
  // name afterwards.
  struct Case {
    const char* what;
    std::string typed;
    bool accepted;
    std::string stored;
  } cases[] = {
      {"plain", "Lead filter", true, "Lead filter"},
      {"40 characters keep 31", std::string(40, 'a'), true, std::string(31, 'a')},
      {"31 characters", std::string(31, 'b'), true, std::string(31, 'b')},
      {"cut at a character boundary",
       std::string(20, 'c') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", true,
       std::string(20, 'c') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"empty", "", true, ""},
      {"bar", "left|right", false, "Old name"},
      {"bar at the end", "name|", false, "Old name"},
  };
  AddAction();
  AddAction();
  gSelectedAction = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The name is reset on each pass, so rejected cases must leave "Old name" behind.
    CopyToField(ActionList[1]->actName, 32, "Old name");
    ui = RecordingConnectHooks{};
    alerts.shown.clear();
    // An edit is in progress. Accepting ends it (back to 0) and rejecting keeps it at 1.
    gActioNameEdit = 1;
    gConfigChanged = 0;
    ui.field = c.typed;

    ChangeActionNames();

    EXPECT_EQ(ActionName(1), c.stored);
    if (c.accepted) {
      EXPECT_TRUE(alerts.shown.empty());
      // The field is rewritten with the stored, possibly shortened name. In the cut case, 20
      // letters plus six two-byte sequences make 32 bytes, and keeping 31 would split the last
      // sequence, so only five sequences (30 bytes) remain.
      EXPECT_EQ(ui.field, c.stored);
      EXPECT_EQ(ui.nameEditsEnded, 1);
      EXPECT_EQ(ui.rows, std::vector<int>{1});
      EXPECT_EQ(ui.renamedMenus, std::vector<int>{1});
      EXPECT_EQ(gActioNameEdit, 0);
      EXPECT_EQ(gConfigChanged, 1);
    } else {
      ASSERT_EQ(alerts.shown.size(), 1u);
      EXPECT_EQ(alerts.shown[0].title, "The | character is not allowed!");
      // A rejected name stays in the field as typed.
      EXPECT_EQ(ui.field, c.typed);
      EXPECT_TRUE(ui.rows.empty());
      EXPECT_EQ(gActioNameEdit, 1);
      EXPECT_EQ(gConfigChanged, 0);
    }
  }
  EXPECT_EQ(ActionName(0), "Controller 1 on channel 1");
}

TEST_F(ConnectTest, RenamingWithoutASelectedActionDoesNothing) {
  AddAction();
  // -1 is below range, 1 is past the single action and kMaxActions is past the list. In none of
  // these cases may anything change.
  for (int selected : {-1, 1, kMaxActions}) {
    gSelectedAction = selected;
    ui.field = "New";
    ChangeActionNames();
    EXPECT_EQ(ActionName(0), "Controller 1 on channel 1");
    EXPECT_EQ(gConfigChanged, 0);
  }
}

}  // namespace
}  // namespace zm::test
