// Edit, undo, redo, copy and paste in every editor family (patch lines, an action, tables,
// variables, timers), and data-range changes, while the tick runs on its own thread over lines
// that use what is edited.
// Built in the ThreadSanitizer tree too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "engine/connect/needs.h"
#include "engine/model.h"
#include "engine/output.h"
#include "engine/sources.h"
#include "engine/table.h"
#include "engine/table_descriptor.h"
#include "engine/tick.h"
#include "engine/timer.h"
#include "platform/alerts.h"
#include "platform/pause.h"
#include "platform/tick.h"
#include "platform/text.h"
#include "tests/common/wait_for.h"
#include "ui/action_editor.h"
#include "ui/patch_editor.h"
#include "ui/table_editor.h"
#include "ui/timer_editor.h"
#include "ui/variable_editor.h"

namespace zm {
namespace {

class CountingOutput : public OutputObserver {
 public:
  void OutputGenerated(int, const _action&) override { count.fetch_add(1); }
  std::atomic<int> count{0};
};

// The action editor's controls: only the values the edits read.
class Controls : public ActionEditorSurface {
 public:
  int Value(int n) const override {
    auto it = values.find(n);
    return it != values.end() ? it->second : 0;
  }
  void SetValue(int n, int v) override { values[n] = v; }
  std::string Text(int) const override { return {}; }
  void SetText(int, const std::string&) override {}
  void Show(int, bool) override {}
  void Enable(int, bool) override {}
  void SetPopupItems(int, const std::vector<PopupEntry>&) override {}
  int ItemCount(int) const override { return 0; }
  void SetItemText(int, int, const std::string&) override {}
  void ChangeUndoMenu(int) override {}
  std::map<int, int> values;
};

// The variable editor's name field.
class NameField : public VariableEditorSurface {
 public:
  std::string NameFieldText() override { return text; }
  std::string text;
};

class EditingThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPauseState();
    ResetEngineModel();
    ResetSourceChecks();
    ResetPatchEditor();
    ResetTableEditorState();
    ResetVariableEditorState();
    ResetTimerEditorState();
    ResetTimerState();
    SetActionEditorSurface(&controls);
    SetVariableEditorSurface(&names);
    SetOutputObserver(&out);
    EnginePause pause;
    for (int t = 0; t < 2; ++t) {
      TimerList[t] = new _tsrc{};
      TimerList[t]->tsrcID = t;
      TimerList[t]->tsrcValue = 0.25f * static_cast<float>(t + 1);
      SetTimerRate(TimerList[t], 10 + t);
      SetTimerSteps(TimerList[t], 8);
    }
    gMaxTimers = 2;
    for (int v = 0; v < 2; ++v) {
      VariableList[v] = new Variable{};
      CopyToField(VariableList[v]->varName, sizeof VariableList[v]->varName, "Variable " + std::to_string(v + 1));
    }
    gMaxVariables = 2;
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(CreateAction(nullptr, 2), 1);
      ActionList[k]->actFilter = 0.0f;
    }
    // Line 1 runs action 1 through the first table; lines 2 and 3 store into the variables.
    for (int l = 0; l < 3; ++l) {
      PatchRecord& line = PatchData[0][l];
      line.patchSrcType = kSrcTimer;
      line.patchSrc.timer = new _tsrc{};
      line.patchSrc.timer->tsrcID = l % 2;
      line.patchSrcTimerID = l % 2;
      line.patchActNr = l;
      line.patchAction = ActionList[l];
    }
    gMaxPatches[0] = 3;
  }
  void TearDown() override {
    RemoveEngineTick();
    SetOutputObserver(nullptr);
    SetActionEditorSurface(nullptr);
    SetVariableEditorSurface(nullptr);
    ResetPatchEditor();
    ResetTableEditorState();
    ResetVariableEditorState();
    ResetTimerEditorState();
    ResetTimerState();
    ResetEngineModel();
  }

  Controls controls;
  NameField names;
  CountingOutput out;
  FakeAlertPresenter alerts;  // "Yes" to every question
  ScopedAlertPresenter scoped{&alerts};
};

TEST_F(EditingThreadsTest, EveryFamilyWhileTheTickRuns) {
  ASSERT_EQ(MakeFirstTable(), 0);
  ASSERT_EQ(NewTable(), 1);
  {
    EnginePause pause;
    ActionList[0]->actChangeCmd = 1;
    ActionList[0]->actChangeTabNr = 1;
    ActionList[0]->actChangeTab = TableList[1];
    ActionList[1]->actStoreCmd = 1;
    ActionList[1]->actStoreVarNr = 0;
    ActionList[1]->actStoreVar = &VariableList[0]->varValue;
  }
  ASSERT_TRUE(InstallEngineTick());

  for (int round = 0; round < 25; ++round) {
    // Patches: line 1 copied and pasted, undone, redone and undone again.
    CheckPatchLine(0, ClickKind::kPlain);
    CopyPatchState();
    PastePatchState();
    ASSERT_EQ(gMaxPatches[0], 4);
    RecallPatchUndo(0);
    ASSERT_EQ(gMaxPatches[0], 3);
    RecallPatchUndo(0);
    ASSERT_EQ(gMaxPatches[0], 4);
    RecallPatchUndo(0);
    ASSERT_EQ(gMaxPatches[0], 3);
    SelectAllStatePatches(0);

    // An action: the channel set, undone and redone.
    gSelectedAction = 0;
    controls.values[803] = 1 + round % 15;
    ActionGUIHandler(803, 0);
    RecallActionUndo(0);
    RecallActionUndo(0);

    // Tables: the table in use generated, undone, redone, copied over the first table.
    gSelectedTable = 1;
    ASSERT_TRUE(RunTableGenerator(2 + round % 3, 400.0f, 300.0f, gDataRange.load(), ""));
    RecallTableUndo(1);
    RecallTableUndo(1);
    CopyTable();
    gSelectedTable = 0;
    PasteTable();
    // The data range changed as the Preferences change it (every table rewritten and the table in
    // use rebuilt), then the copy taken at the old range pasted over the table in use.
    const float oldRange = gDataRange.load();
    {
      EnginePause pause;
      gDataRange.store(round % 2 == 0 ? 100.0f : 127.0f);
      for (int t = 0; t < gMaxTables; ++t) ASSERT_TRUE(ChangeTableDescriptor2NewRange(TableList[t], oldRange));
    }
    gSelectedTable = 1;
    PasteTable();

    // Variables: the stored-into variable renamed, undone, redone, pasted over the second.
    gSelectedVariable = 0;
    names.text = "Take " + std::to_string(round);
    ChangeVariableName();
    RecallVariableUndo(0);
    RecallVariableUndo(0);
    CopyVariable();
    gSelectedVariable = 1;
    PasteVariable();

    // Timers: the running timer 1 copied over timer 2.
    gSelectedTimer = 0;
    CopyTimerData();
    gSelectedTimer = 1;
    PasteTimerData();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  RemoveEngineTick();
  gDataRange.store(127.0f);

  EXPECT_GT(out.count.load(), 0);  // the tick ran the lines meanwhile
  EXPECT_FALSE(gDontRun.load());
  EXPECT_EQ(ActionList[0]->outEvent.midiChannel, 1 + 24 % 15);
  EXPECT_EQ(ActionList[0]->actChangeTab, TableList[1]);
  EXPECT_EQ(ActionList[1]->actStoreVar, &VariableList[0]->varValue);
  EXPECT_STREQ(VariableList[1]->varName, "Take 24");
  EXPECT_EQ(TimerList[1]->tsrcRate, TimerList[0]->tsrcRate);
  EXPECT_EQ(TimerList[1]->tsrcID, 1);
  for (int l = 0; l < gMaxPatches[0]; ++l) EXPECT_EQ(PatchData[0][l].patchAction, ActionList[l]);
}


// The Timer window's controls as the window's arrows and boxes report them.
class TimerWindowValues : public TimerEditorSurface {
 public:
  void SetValue(int control, int value) override { values[control] = value; }
  int Value(int control) override { return values[control]; }
  std::map<int, int> values;
};

// Every Timer window control that changes how a timer steps, used while the tick sleeps (nothing
// reads the one timer, which runs or has finished): the ticks slept through are accounted with
// the settings they ran on, and only the time from the edit on runs with the new ones. Each case
// gets the times that bound both (from the clock) and checks the timer against them; replaying
// the sleep with the new settings lands far outside. (A units digit moves a setting by one, too
// little to tell the two apart; the same code handles every digit.)
TEST(TimerEditsWhileTheTickSleeps, SettleTheSleepWithTheOldSettingsFirst) {
  using Clock = std::chrono::steady_clock;
  struct Span {
    double oldMs;  // at least this long ran with the old settings
    double newMs;  // at most this long ran with the new ones
  };
  // The count plus the value: cycles done, and the part of the cycle under way.
  auto progress = [](const _tsrc& t) { return static_cast<double>(t.tsrcCount) + t.tsrcValue; };
  struct Case {
    const char* what;
    int rate, steps, repeats, count;
    float value;
    int sync;
    std::function<void()> edit;
    std::function<void(const _tsrc&, Span)> check;
  };
  auto arrow = [](int control, int part) { return [=] { UpDownTimerControl(control, part); }; };
  auto box = [](int control, int ticked, void (*command)()) {
    return [=] {
      GetTimerEditorSurface().SetValue(control, ticked);
      command();
    };
  };
  // Finished timers stand still with the old settings; with the new ones they run a step every
  // 20 ms (steps of 1: each step is a cycle).
  auto atMost = [](int count) {
    return [count](const _tsrc& t, Span s) {
      EXPECT_LE(t.tsrcCount, count + 2 + static_cast<int>(s.newMs / 20.0)) << s.newMs;
    };
  };
  // Running timers keep at least what their old settings gave them, less five steps or 30 ms,
  // whichever is longer: the tick thread may start late on a loaded machine.
  auto atLeast = [&](double stepMs, int steps) {
    return [=](const _tsrc& t, Span s) {
      const double lateMs = std::max(5.0 * stepMs, 30.0);
      EXPECT_GE(progress(t), (s.oldMs - lateMs) / stepMs / steps) << s.oldMs;
    };
  };
  const Case cases[] = {
      {"repeats: hundreds up on a finished timer", 19, 1, 5, 5, 1.0f, 0, arrow(201, kArrowUpPart), atMost(5)},
      {"repeats: tens up on a finished timer", 19, 1, 5, 5, 1.0f, 0, arrow(202, kArrowUpPart), atMost(5)},
      // The old repeats ran out during the sleep; fewer repeats would have ended it sooner.
      {"repeats: tens down on a timer that finished while asleep", 19, 1, 19, 0, 0.0f, 0,
       arrow(202, kArrowDownPart),
       [](const _tsrc& t, Span) {
         EXPECT_EQ(t.tsrcCount, 19);
         EXPECT_EQ(t.tsrcValue, 1.0f);
       }},
      {"repeats: units down on a timer that finished while asleep", 19, 1, 9, 0, 0.0f, 0,
       arrow(203, kArrowDownPart),
       [](const _tsrc& t, Span) {
         EXPECT_EQ(t.tsrcCount, 9);
         EXPECT_EQ(t.tsrcValue, 1.0f);
       }},
      {"endless ticked on a finished timer", 19, 1, 5, 5, 1.0f, 0, box(kTimerEndlessBox, 1, SeTimeRepeats),
       atMost(5)},
      {"sync ticked on a running timer", 19, 1, -1, 0, 0.0f, 0, box(kTimerSyncBox, 1, ToggleExternalSync),
       atLeast(21.0, 1)},
      {"sync unticked on a synced timer", 19, 1, -1, 0, 0.0f, 1, box(kTimerSyncBox, 0, ToggleExternalSync),
       atMost(0)},
      {"rate: thousands down", 1019, 1, -1, 0, 0.0f, 0, arrow(401, kArrowDownPart), atMost(0)},
      {"rate: hundreds up", 19, 1, -1, 0, 0.0f, 0, arrow(402, kArrowUpPart), atLeast(21.0, 1)},
      {"rate: tens up", 19, 1, -1, 0, 0.0f, 0, arrow(403, kArrowUpPart), atLeast(21.0, 1)},
      {"steps: thousands up", 0, 1000, -1, 0, 0.0f, 0, arrow(601, kArrowUpPart), atLeast(1.0, 1000)},
      {"steps: hundreds up", 0, 100, -1, 0, 0.0f, 0, arrow(602, kArrowUpPart), atLeast(1.0, 100)},
      {"steps: tens up", 0, 10, -1, 0, 0.0f, 0, arrow(603, kArrowUpPart), atLeast(1.0, 10)},
      {"steps: units up", 0, 1, -1, 0, 0.0f, 0, arrow(604, kArrowUpPart), atLeast(1.0, 1)},
  };
  TimerWindowValues window;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetPauseState();
    ResetEngineModel();
    ResetSourceChecks();
    ResetTimerEditorState();
    ResetTimerState();
    SetTimerEditorSurface(&window);
    {
      EnginePause pause;
      auto* t = new _tsrc{};
      SetTimerRate(t, c.rate);
      SetTimerSteps(t, c.steps);
      SetTimerRepeats(t, c.repeats);
      SetTimerSyncMode(t, c.sync);
      t->tsrcCount = c.count;
      t->tsrcValue = c.value;
      TimerList[0] = t;
      gMaxTimers = 1;
      ShowSelectedTimer(0);  // the window's digits and boxes
    }
    ASSERT_TRUE(InstallEngineTick());
    const Clock::time_point started = Clock::now();
    EXPECT_TRUE(test::WaitFor([] { return !InputWakeTargetAwake(); })) << "the tick never slept";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Clock::time_point edited = Clock::now();
    c.edit();
    _tsrc after{};
    {
      EnginePause pause;  // reads the timer where the ticks so far left it
      after = *TimerList[0];
    }
    const Clock::time_point read = Clock::now();
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // The first run comes 20 ms after the start.
    c.check(after, Span{ms(edited - started) - 20.0, ms(read - edited)});
    RemoveEngineTick();
  }
  ResetTimerEditorState();
  ResetTimerState();
  ResetEngineModel();
}

}  // namespace
}  // namespace zm
