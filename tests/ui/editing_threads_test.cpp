// Edit, undo, redo, copy and paste in every editor family (patch lines, an action, tables,
// variables, timers) while the tick runs on its own thread over lines that use what is edited.
// Built in the ThreadSanitizer tree too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "engine/connect/needs.h"
#include "engine/model.h"
#include "engine/output.h"
#include "engine/sources.h"
#include "engine/table.h"
#include "engine/tick.h"
#include "engine/timer.h"
#include "platform/alerts.h"
#include "platform/pause.h"
#include "platform/text.h"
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
    ASSERT_TRUE(RunTableGenerator(2 + round % 3, 400.0f, 300.0f, 127.0f, ""));
    RecallTableUndo(1);
    RecallTableUndo(1);
    CopyTable();
    gSelectedTable = 0;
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

}  // namespace
}  // namespace zm
