// The timers without widgets: start-up defaults, growing and shrinking the list, the Timer
// window's arrows, repeats, sync and paste, against a recording surface.
#include "ui/timer_editor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/prefs.h"
#include "platform/alerts.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "platform/alert_table.h"

namespace zm {
namespace {

// Stores every value the editor writes in maps so tests can read it back, and lets a test stand in
// for the user by writing to the same maps; reading a control nobody set inserts and returns an
// empty string, 0 or false.
class RecordingSurface : public TimerEditorSurface {
 public:
  void SetText(int control, const std::string& text) override { texts[control] = text; }
  std::string Text(int control) override { return texts[control]; }
  void SetValue(int control, int value) override { values[control] = value; }
  int Value(int control) override { return values[control]; }
  void SetShown(int control, bool on) override { shown[control] = on; }
  void Beep() override { ++beeps; }
  void SetTimerRows(int count, int selectRow) override {
    rows = count;
    selected = selectRow;
  }
  void TimerMenusChanged(int t, int mode) override { menus.emplace_back(t, mode); }
  void PrefTimersKept(int count) override { kept = count; }

  std::map<int, std::string> texts;
  std::map<int, int> values;
  std::map<int, bool> shown;
  // rows, selected and kept start at -1 so a test can tell whether SetTimerRows or PrefTimersKept
  // was called at all.
  int beeps = 0, rows = -1, selected = -1, kept = -1;
  std::vector<std::pair<int, int>> menus;
};

class TimerEditorTest : public ::testing::Test {
 protected:
  // Every test starts from reset engine, timer and editor state, with this recording surface
  // installed and default preferences.
  void SetUp() override {
    ResetEngineModel();
    ResetTimerState();
    ResetTimerEditorState();
    SetTimerEditorSurface(&surface);
    PrefList = v4Prefs{};
  }
  // Resets the same state again so that timers, lines and actions made by one test do not reach
  // the next.
  void TearDown() override {
    ResetTimerEditorState();
    ResetTimerState();
    ResetEngineModel();
    PrefList = v4Prefs{};
  }
  // The assert checks that InitTimers kept the requested count; clearing the menus afterwards
  // leaves only the menu changes made by the code under test.
  void MakeTimers(int n) {
    gMaxTimers = n;
    InitTimers(1);
    ASSERT_EQ(gMaxTimers, n);
    surface.menus.clear();
  }
  // A timer line in `state` for timer `t`.
  static void AddLine(int state, int t) {
    // Appends a line at the end of the state's list, with source type 2 and its own copy of the
    // timer, and raises gMaxStates so the state counts as present.
    PatchRecord& line = PatchData[state][gMaxPatches[state]++];
    line.patchSrcType = 2;
    line.patchSrc.timer = new _tsrc{};
    LoadTimerCopy(line.patchSrc.timer, *TimerList[t]);
    line.patchSrcTimerID = t;
    if (state + 1 > gMaxStates) gMaxStates = state + 1;
  }
  // Lists the timer IDs of a state's lines in order, for comparison with an expected vector.
  static std::vector<int> LineTimers(int state) {
    std::vector<int> ids;
    for (int l = 0; l < gMaxPatches[state]; ++l) ids.push_back(PatchData[state][l].patchSrcTimerID);
    return ids;
  }
  // Creates exactly one action and resolves its pointers from the two numbers, as a load would, so
  // the tests can check that a shrink re-points both the number and the pointer.
  _action* ActionUsing(int storeNumber, int inputNumber) {
    EXPECT_EQ(CreateAction(nullptr, 1), 1);
    _action* a = ActionList[gMaxActions - 1];
    a->actStoreVarNr = storeNumber;
    a->actChangeVarNr = inputNumber;
    ResolveActionPointers(a);
    return a;
  }

  RecordingSurface surface;
  // The fake presenter records each alert it shows; with no answers queued, these tests expect
  // "Yes".
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped{&alerts};
};

// The defaults follow the index i: rate 50 + 201·i, repeats 2·i − 1 and steps 128 + 16·i. For
// example i = 1 gives rate 251, repeats 1 and steps 144, while i = 0 gives repeats −1, which
// EndlessAndRepeats treats as endless.
TEST_F(TimerEditorTest, StartUpDefaultsForEveryTimer) {
  MakeTimers(kMaxTimers);
  for (int i = 0; i < kMaxTimers; ++i) {
    SCOPED_TRACE(i);
    const _tsrc& t = *TimerList[i];
    EXPECT_EQ(std::string(t.tsrcName), "Timer #" + std::to_string(i + 1));
    EXPECT_EQ(t.tsrcID, i);
    EXPECT_EQ(t.tsrcRate, 50 + 201 * i);
    EXPECT_EQ(t.tsrcRepeats, 2 * i - 1);
    EXPECT_EQ(t.tsrcSteps, 128 + 16 * i);
    EXPECT_EQ(t.tsrcRateF, static_cast<float>(50 + 201 * i) / 9999.0f);
    EXPECT_EQ(t.tsrcStepSize, 1.0f / static_cast<float>(128 + 16 * i));
    EXPECT_EQ(t.tsrcValue, 0.0f);
    EXPECT_EQ(t.tsrcSyncMode, 0);
  }
  // With menus: one item per timer and a separator after them.
  gMaxTimers = 2;
  // Re-initialising with two timers clears the slot left over from the full set; the separator is
  // reported against index 0.
  InitTimers(1);
  const std::vector<std::pair<int, int>> menus = {{0, kTimerMenuAppend}, {1, kTimerMenuAppend}, {0, kTimerMenuSeparator}};
  EXPECT_EQ(surface.menus, menus);
  EXPECT_EQ(TimerList[2], nullptr);
  // Rows are numbered from 1, so row 2 is the second timer and the last row is selected.
  InitTimerBrowser();
  EXPECT_EQ(surface.rows, 2);
  EXPECT_EQ(surface.selected, 2);
  EXPECT_EQ(TimerNameColumn(2), "Timer #2");
  TimerList[1]->tsrcValue = 0.5f;
  // The value column shows the value times 127: 0.5 × 127 = 63.50.
  EXPECT_EQ(TimerValueColumn(2), "63.50");
  // Only the row whose value changed is reported, and it is reported once; the next call finds
  // nothing new.
  EXPECT_EQ(UpdateTimerList(), std::vector<int>{2});
  EXPECT_TRUE(UpdateTimerList().empty());
}

// New timers made by growing are endless, with rate 50 + 10·i and steps 128 + 16·i: index 2 gives
// 70 and 160. Each new timer gets an inserted menu item, the last row is selected and the
// configuration is marked as changed.
TEST_F(TimerEditorTest, GrowingAddsEndlessTimersWithTheirMenus) {
  MakeTimers(1);
  PrefList.PrefMaxTimers = 3;
  ChangeTimers();
  ASSERT_EQ(gMaxTimers, 3);
  EXPECT_STREQ(TimerList[1]->tsrcName, "Timer #2");
  EXPECT_STREQ(TimerList[2]->tsrcName, "Timer #3");
  EXPECT_EQ(TimerList[1]->tsrcRate, 60);
  EXPECT_EQ(TimerList[1]->tsrcSteps, 144);
  EXPECT_EQ(TimerList[2]->tsrcRate, 70);
  EXPECT_EQ(TimerList[2]->tsrcSteps, 160);
  EXPECT_EQ(TimerList[2]->tsrcRepeats, -1);
  EXPECT_EQ(TimerList[2]->tsrcID, 2);
  EXPECT_EQ(TimerList[2]->tsrcRateF, 70.0f / 9999.0f);
  const std::vector<std::pair<int, int>> menus = {{1, kTimerMenuInsert}, {2, kTimerMenuInsert}};
  EXPECT_EQ(surface.menus, menus);
  EXPECT_EQ(surface.rows, 3);
  EXPECT_EQ(surface.selected, 3);
  EXPECT_EQ(gConfigChanged, 1);

  // From none (a new configuration) to the preferred number.
  ResetTimers();
  PrefList.PrefMaxTimers = 5;
  ChangeTimers();
  ASSERT_EQ(gMaxTimers, 5);
  EXPECT_EQ(TimerList[0]->tsrcRate, 50);
  EXPECT_EQ(TimerList[0]->tsrcRepeats, -1);
}

// Lines are set up as follows: state 0 holds timers 0 and 4, state 1 holds 3, state 2 holds 4 and
// 1, and state 3 holds 2. Removing timers 3 and 4 leaves {0}, drops state 1, and moves {1} and {2}
// down into slots 1 and 2.
TEST_F(TimerEditorTest, ShrinkingWithYesRemovesTheLinesOfTheRemovedTimersInEveryState) {
  MakeTimers(5);
  // State 0 keeps a line; state 1 holds only a line of a removed timer and is dropped, so that
  // state 2 moves into its slot and must still be cleaned.
  AddLine(0, 0);
  AddLine(0, 4);
  AddLine(1, 3);
  AddLine(2, 4);
  AddLine(2, 1);
  AddLine(3, 2);
  // The store field refers to a removed timer, while the change field refers to one that stays.
  _action* a = ActionUsing(14, 21);
  gSelectedTimer = 4;
  PrefList.PrefMaxTimers = 3;
  ChangeTimers();
  EXPECT_EQ(alerts.shown.size(), 1u);  // question 6 once: the actions are not asked about again
  ASSERT_EQ(gMaxTimers, 3);
  EXPECT_EQ(TimerList[3], nullptr);
  EXPECT_EQ(TimerList[4], nullptr);
  ASSERT_EQ(gMaxStates, 3);
  EXPECT_EQ(LineTimers(0), std::vector<int>{0});
  EXPECT_EQ(LineTimers(1), std::vector<int>{1});
  EXPECT_EQ(LineTimers(2), std::vector<int>{2});
  EXPECT_EQ(gMaxPatches[3], 0);
  // The removed timer's user is moved to timer 0's value; the field that used a kept timer keeps
  // both its number and its pointer.
  EXPECT_EQ(a->actStoreVarNr, 10);
  EXPECT_EQ(a->actStoreVar, &TimerList[0]->tsrcValue);
  EXPECT_EQ(a->actChangeVarNr, 21);
  EXPECT_EQ(a->actChangeVar, &TimerList[1]->tsrcRateF);
  // Both deletions hit menu item 3, because removing item 3 moves the next item into its place.
  const std::vector<std::pair<int, int>> menus = {{3, kTimerMenuDelete}, {3, kTimerMenuDelete}};
  EXPECT_EQ(surface.menus, menus);
  // The Timer window never writes to a freed timer.
  EXPECT_EQ(gSelectedTimer, 2);
  EXPECT_EQ(surface.rows, 3);
}

TEST_F(TimerEditorTest, ShrinkingWithNoKeepsTimersAndThePreference) {
  MakeTimers(5);
  AddLine(1, 4);
  // After "No", the timers, their lines and the state stay as they were, and the preference is put
  // back to the count that was kept.
  alerts.answers = {2};  // "No"
  PrefList.PrefMaxTimers = 3;
  ChangeTimers();
  EXPECT_EQ(gMaxTimers, 5);
  EXPECT_NE(TimerList[4], nullptr);
  EXPECT_EQ(PrefList.PrefMaxTimers, 5);
  EXPECT_EQ(surface.kept, 5);
  EXPECT_EQ(gMaxPatches[1], 1);

  // Actions alone ask as well; "No" keeps, "Yes" re-points.
  ResetTimers();
  // Clearing the line count leaves only an action that refers to a removed timer, so the second
  // question comes from the actions alone.
  gMaxPatches[1] = 0;
  MakeTimers(5);
  _action* a = ActionUsing(213, 21);
  alerts.shown.clear();
  alerts.answers = {2};
  PrefList.PrefMaxTimers = 3;
  ChangeTimers();
  EXPECT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(gMaxTimers, 5);
  // The preference is set to 3 again because the "No" above put it back to 5.
  PrefList.PrefMaxTimers = 3;
  ChangeTimers();  // default answer "Yes"
  EXPECT_EQ(gMaxTimers, 3);
  EXPECT_EQ(a->actStoreVarNr, 10);
  EXPECT_EQ(a->actChangeVarNr, 21);
}

TEST_F(TimerEditorTest, TheInUseQuestionIsAskedWithTheEngineRunning) {
  // The presenter records whether the engine was paused at the moment each question appeared; the
  // test expects both questions while it runs and no pause left afterwards.
  struct PauseAtQuestion : FakeAlertPresenter {
    int Present(const AlertSpec& spec) override {
      paused.push_back(gDontRun.load());
      return FakeAlertPresenter::Present(spec);
    }
    std::vector<bool> paused;
  } presenter;
  ScopedAlertPresenter scope{&presenter};
  ASSERT_FALSE(gDontRun.load());
  // A line of a removed timer, then (after the lines went) an action using one.
  MakeTimers(5);
  AddLine(0, 4);
  PrefList.PrefMaxTimers = 3;
  ChangeTimers();
  ASSERT_EQ(gMaxTimers, 3);
  EXPECT_EQ(gMaxPatches[0], 0);
  ResetTimers();
  MakeTimers(5);
  ActionUsing(213, 21);
  // PrefMaxTimers is still 3 from the first round, so this call shrinks again, and this time the
  // action is what triggers the question.
  ChangeTimers();
  ASSERT_EQ(gMaxTimers, 3);
  EXPECT_EQ(presenter.paused, (std::vector<bool>{false, false}));
  EXPECT_FALSE(gDontRun.load());
}

TEST_F(TimerEditorTest, ArrowsChangeTheirDigitTimesItsWeightWithinTheLimits) {
  MakeTimers(2);
  // Text 503 shows the tens digit of rate 50. Arrow 402 adds 100, so 50 becomes 150 and text 502
  // shows the new hundreds digit.
  ShowSelectedTimer(0);
  EXPECT_EQ(surface.values[402], 0);
  EXPECT_EQ(surface.values[404], 0);
  EXPECT_EQ(surface.texts[503], "5");
  UpDownTimerControl(402, kArrowUpPart);
  EXPECT_EQ(TimerList[0]->tsrcRate, 150);
  EXPECT_EQ(surface.texts[502], "1");
  EXPECT_EQ(TimerList[0]->tsrcRateF, 150.0f / 9999.0f);

  struct Case {
    int rate, steps, control, part, rateAfter, stepsAfter;
  } cases[] = {
      {9999, 128, 404, kArrowUpPart, 9999, 128},    // units at 9: nothing
      {9999, 128, 401, kArrowDownPart, 8999, 128},  // thousands down
      {0, 128, 404, kArrowDownPart, 0, 128},        // units at 0: nothing
      {50, 1, 604, kArrowDownPart, 50, 1},          // one step is the least: the value holds
      {50, 1000, 601, kArrowDownPart, 50, 1000},    // 0 steps refused
      {50, 1000, 604, kArrowUpPart, 50, 1001},
      {50, 9, 604, kArrowUpPart, 50, 9},            // units at 9
      {50, 9, 603, kArrowUpPart, 50, 19},
  };
  // Each case sets the rate and steps through the setters, then shows timer 1 again so the arrows
  // act on it. The checks confirm that rateF and stepSize are recomputed from the result.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.control) + " " + std::to_string(c.rate) + " " + std::to_string(c.steps));
    SetTimerRate(TimerList[1], c.rate);
    SetTimerSteps(TimerList[1], c.steps);
    ShowSelectedTimer(1);
    UpDownTimerControl(c.control, c.part);
    EXPECT_EQ(TimerList[1]->tsrcRate, c.rateAfter);
    EXPECT_EQ(TimerList[1]->tsrcSteps, c.stepsAfter);
    EXPECT_EQ(TimerList[1]->tsrcStepSize, 1.0f / static_cast<float>(c.stepsAfter));
    EXPECT_EQ(TimerList[1]->tsrcRateF, static_cast<float>(c.rateAfter) / 9999.0f);
  }
  // The repeats of a finite timer: hundreds up.
  ShowSelectedTimer(1);  // repeats 1
  // Timer 1 has repeats 2·1 − 1 = 1, so it is finite and its repeats group is visible. Arrow 201
  // adds 100, giving 101.
  EXPECT_TRUE(surface.shown[kTimerRepeatsGroup]);
  UpDownTimerControl(201, kArrowUpPart);
  EXPECT_EQ(TimerList[1]->tsrcRepeats, 101);
  EXPECT_EQ(surface.texts[301], "1");
}

TEST_F(TimerEditorTest, EndlessAndRepeats) {
  MakeTimers(2);
  ShowSelectedTimer(0);
  EXPECT_EQ(surface.values[kTimerEndlessBox], 1);
  EXPECT_FALSE(surface.shown[kTimerRepeatsGroup]);
  // Timer 0 has repeats −1, so it is endless and its repeats group is hidden.
  UpDownTimerControl(203, kArrowUpPart);  // hidden arrows of an endless timer change nothing
  EXPECT_EQ(TimerList[0]->tsrcRepeats, -1);

  // These values stand in for the user: the box is unticked and the three digits read 0, 1 and 2,
  // so the repeats become 0·100 + 1·10 + 2 = 12. Ticking the box again sets −1 and hides the
  // group.
  surface.values[kTimerEndlessBox] = 0;
  surface.values[201] = 0;
  surface.values[202] = 1;
  surface.values[203] = 2;
  SeTimeRepeats();
  EXPECT_EQ(TimerList[0]->tsrcRepeats, 12);
  EXPECT_TRUE(surface.shown[kTimerRepeatsGroup]);
  surface.values[kTimerEndlessBox] = 1;
  SeTimeRepeats();
  EXPECT_EQ(TimerList[0]->tsrcRepeats, -1);
  EXPECT_FALSE(surface.shown[kTimerRepeatsGroup]);
}

// The in-use flag stays at 1 while any timer is synced; it is not a count. A synced timer hides
// some of its rate controls and shows the synced text, and unsyncing shows the rate controls
// again.
TEST_F(TimerEditorTest, SyncBookkeeping) {
  MakeTimers(3);
  ShowSelectedTimer(0);
  EXPECT_TRUE(surface.shown[401]);
  EXPECT_FALSE(surface.shown[kTimerSyncedText]);
  surface.values[kTimerSyncBox] = 1;
  ToggleExternalSync();
  EXPECT_EQ(TimerList[0]->tsrcSyncMode, 1);
  EXPECT_EQ(gExternalSyncInUse.load(), 1);
  EXPECT_FALSE(surface.shown[405]);
  EXPECT_FALSE(surface.shown[505]);
  EXPECT_TRUE(surface.shown[kTimerSyncedText]);

  ShowSelectedTimer(2);
  surface.values[kTimerSyncBox] = 1;
  ToggleExternalSync();
  ShowSelectedTimer(0);
  EXPECT_EQ(surface.values[kTimerSyncBox], 1);
  surface.values[kTimerSyncBox] = 0;
  ToggleExternalSync();
  EXPECT_EQ(TimerList[0]->tsrcSyncMode, 0);
  EXPECT_EQ(gExternalSyncInUse.load(), 1);  // timer 2 stays synced
  EXPECT_TRUE(surface.shown[404]);
  EXPECT_TRUE(surface.shown[504]);
  ShowSelectedTimer(2);
  surface.values[kTimerSyncBox] = 0;
  ToggleExternalSync();
  EXPECT_EQ(gExternalSyncInUse.load(), 0);
}

// Pasting timer 0 onto timer 2 copies the rate, the name and the sync mode, but the target keeps
// ID 2. The line copy in state 0 is rewritten to match, and the target gets a rename menu.
TEST_F(TimerEditorTest, PasteKeepsTheTargetsIdAndItsLinesFollow) {
  MakeTimers(3);
  AddLine(0, 2);
  SetTimerRate(TimerList[0], 777);
  TimerList[0]->tsrcSyncMode = 1;
  gSelectedTimer = 0;
  CopyTimerData();
  gSelectedTimer = 2;
  PasteTimerData();
  EXPECT_EQ(TimerList[2]->tsrcID, 2);
  EXPECT_EQ(TimerList[2]->tsrcRate, 777);
  EXPECT_STREQ(TimerList[2]->tsrcName, "Timer #1");
  EXPECT_EQ(gExternalSyncInUse.load(), 1);
  EXPECT_EQ(PatchData[0][0].patchSrc.timer->tsrcRate, 777);
  EXPECT_EQ(PatchData[0][0].patchSrc.timer->tsrcID, 2);
  EXPECT_EQ(surface.texts[kTimerNameField], "Timer #1");
  EXPECT_EQ(surface.menus.back(), std::make_pair(2, kTimerMenuRename));
}

// A name longer than 32 characters is cut to 32 and ends the edit. A name containing a pipe is
// refused with the pipe-character alert, and the old name stays.
TEST_F(TimerEditorTest, NamesAreCutAndRefusedWithAPipe) {
  MakeTimers(2);
  ShowSelectedTimer(1);
  surface.texts[kTimerNameField] = std::string(40, 'n');
  gTimerNameEdit = true;
  ChangeTimerNames();
  EXPECT_EQ(std::string(TimerList[1]->tsrcName), std::string(32, 'n'));
  EXPECT_FALSE(gTimerNameEdit);
  surface.texts[kTimerNameField] = "a|b";
  ChangeTimerNames();
  EXPECT_EQ(std::string(TimerList[1]->tsrcName), std::string(32, 'n'));
  ASSERT_EQ(alerts.shown.size(), 1u);
  AlertEntry e;
  ASSERT_TRUE(LookUpAlert(kAlertPipeCharacter, &e));
  EXPECT_EQ(alerts.shown[0].title, e.title);

  // Only two timers exist, so selecting index 5 beeps and leaves the selection on timer 1.
  ShowSelectedTimer(5);
  EXPECT_EQ(surface.beeps, 1);
  EXPECT_EQ(gSelectedTimer, 1);
}

}  // namespace
}  // namespace zm
