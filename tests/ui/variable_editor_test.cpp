// The variables editor without widgets: removal and its re-pointing, names, the slider, undo and
// the popup updates, against a recording surface.
#include "ui/variable_editor.h"
#include "ui/variable_popups.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/alerts.h"
#include "platform/text.h"
#include "platform/alert_table.h"

namespace zm {
namespace {

// NameFieldText returns typed, which a test fills in as if the user had typed it; name records
// what the editor wrote to the field.
class RecordingSurface : public VariableEditorSurface {
 public:
  void SetNameField(const std::string& text) override { name = text; }
  std::string NameFieldText() override { return typed; }
  void SetSlider(int value) override { slider = value; }
  int SliderValue() override { return slider; }
  void SetValueText(const std::string& text) override { valueText = text; }
  void SetModePopup(int item) override { modeItem = item; }
  void SetRows(int count, int selectRow) override {
    rows = count;
    selected = selectRow;
  }
  void UndoMenuChanged(int mode) override { undoMode = mode; }
  void VariableMenusChanged(int v, int mode) override { menus.emplace_back(v, mode); }

  std::string name, typed, valueText;
  // rows, selected and undoMode start at -1 so a test can tell that the editor never set them.
  int slider = 0, modeItem = 0, rows = -1, selected = -1, undoMode = -1;
  std::vector<std::pair<int, int>> menus;
};

class VariableEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineModel();
    ResetVariableEditorState();
    SetVariableEditorSurface(&surface);
    // Each test starts with the three variables A, B and C at indexes 0 to 2.
    for (int i = 0; i < 3; ++i) {
      VariableList[i] = new Variable{};
      CopyToField(VariableList[i]->varName, sizeof VariableList[i]->varName, std::string(1, char('A' + i)));
    }
    gMaxVariables = 3;
  }
  void TearDown() override {
    ResetVariableEditorState();
    ResetEngineModel();
  }
  // Creates exactly one action and resolves its pointers from the default numbers.
  _action* AddAction() {
    EXPECT_EQ(CreateAction(nullptr, 1), 1);
    _action* a = ActionList[gMaxActions - 1];
    ResolveActionPointers(a);
    return a;
  }
  // Sets a field's number and resolves its pointer as a load does.
  static void Use(_action* a, int* number, int v) {
    *number = v;
    ResolveActionPointers(a);
  }
  // Counts the alerts shown so far, questions included.
  int Asked() const { return static_cast<int>(alerts.shown.size()); }
  static std::string NameOf(int v) {
    return std::string(FieldText(VariableList[v]->varName, sizeof VariableList[v]->varName));
  }

  RecordingSurface surface;
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped{&alerts};
};

// Removing B asks one question even though two fields use B. C moves down to index 1, and B's
// users are moved to A, the variable before it. The list shows two rows with row 1, which is A,
// selected.
TEST_F(VariableEditorTest, RemovingAUsedVariableRepointsTheFieldsAfterOneQuestion) {
  _action* a = AddAction();
  Use(a, &a->actStoreVarNr, 2);   // C
  Use(a, &a->actChangeVarNr, 1);  // B
  Use(a, &a->actContVarNr, 1);    // B again: still one question
  Variable* A = VariableList[0];
  Variable* C = VariableList[2];
  gSelectedVariable = 1;

  ASSERT_TRUE(RemoveSelectedVariable());  // "Yes"
  EXPECT_EQ(Asked(), 1);
  ASSERT_EQ(gMaxVariables, 2);
  EXPECT_EQ(VariableList[1], C);
  EXPECT_EQ(VariableList[2], nullptr);
  EXPECT_EQ(a->actStoreVarNr, 1);
  EXPECT_EQ(a->actStoreVar, &C->varValue);
  EXPECT_EQ(a->actChangeVarNr, 0);
  EXPECT_EQ(a->actChangeVar, &A->varValue);
  EXPECT_EQ(a->actContVar, &A->varValue);
  EXPECT_EQ(surface.menus.back(), std::make_pair(1, kVarMenuDelete));
  EXPECT_EQ(surface.rows, 2);
  EXPECT_EQ(surface.selected, 1);  // the variable before the removed one
}

TEST_F(VariableEditorTest, NoKeepsEverythingAndTheLastVariableStays) {
  _action* a = AddAction();
  Use(a, &a->actStoreVarNr, 2);
  gSelectedVariable = 2;
  // After "No" consumes the only queued answer, later removals get the default "Yes".
  alerts.answers = {2};  // "No"
  EXPECT_FALSE(RemoveSelectedVariable());
  EXPECT_EQ(gMaxVariables, 3);
  EXPECT_EQ(a->actStoreVar, &VariableList[2]->varValue);

  // Timer numbers and own outputs are left alone by a removal.
  a->outEvent.midiD1VarNr = -3;
  // Removing A while the store field holds 12 and midiD1 holds −3 changes neither number.
  gSelectedVariable = 0;
  a->actStoreVarNr = 12;
  ASSERT_TRUE(RemoveSelectedVariable());
  EXPECT_EQ(a->actStoreVarNr, 12);
  EXPECT_EQ(a->outEvent.midiD1VarNr, -3);

  // Two removals leave one variable. Removing that last one is refused with the last-variable
  // alert, and no question is asked first.
  gSelectedVariable = 0;
  ASSERT_TRUE(RemoveSelectedVariable());
  ASSERT_EQ(gMaxVariables, 1);
  const size_t before = alerts.shown.size();
  EXPECT_FALSE(RemoveSelectedVariable());
  ASSERT_EQ(alerts.shown.size(), before + 1);
  AlertEntry e;
  ASSERT_TRUE(LookUpAlert(kAlertLastVariable, &e));
  EXPECT_EQ(alerts.shown.back().title, e.title);
  EXPECT_EQ(gMaxVariables, 1);
}

// The users of index 0 have no variable before them, so they move to the new index 0, which is B,
// and their number stays 0. The selected row is 1, which is index 0.
TEST_F(VariableEditorTest, RemovingTheFirstVariableMovesItsUsersToTheNewFirst) {
  _action* a = AddAction();
  Use(a, &a->actGenOutVarNr, 0);
  Variable* B = VariableList[1];
  gSelectedVariable = 0;
  ASSERT_TRUE(RemoveSelectedVariable());
  EXPECT_EQ(a->actGenOutVarNr, 0);
  EXPECT_EQ(a->actGenOutVar, &B->varValue);
  // The new first is selected and shown: the editor never shows the removed variable.
  EXPECT_EQ(surface.selected, 1);
  EXPECT_EQ(gSelectedVariable, 0);
  EXPECT_EQ(surface.name, "B");
}

TEST_F(VariableEditorTest, UndoRecordFollowsARemoval) {
  // An edit of C, then B removed: C moved to index 1 and its undo goes with it.
  gSelectedVariable = 2;
  surface.typed = "Cee";
  ChangeVariableName();
  gSelectedVariable = 1;
  ASSERT_TRUE(RemoveSelectedVariable());
  EXPECT_EQ(gVariableEditBuf.index, 1);
  RecallVariableUndo(1);
  EXPECT_EQ(NameOf(1), "C");
  EXPECT_EQ(NameOf(0), "A");

  // The record of the removed variable itself goes: Undo can no longer write onto its heir.
  gSelectedVariable = 0;
  surface.typed = "Aye";
  ChangeVariableName();
  ASSERT_TRUE(RemoveSelectedVariable());
  EXPECT_EQ(gVariableEditBuf.mode, 0);
  EXPECT_EQ(surface.undoMode, 0);
  RecallVariableUndo(0);
  EXPECT_EQ(NameOf(0), "C");
}

TEST_F(VariableEditorTest, RenamesAreCutRefusedAndUndone) {
  struct Case {
    std::string typed, expected;
    bool alert;
  } cases[] = {{"Lead", "Lead", false},
               {"a|b", "C", true},
               {std::string(40, 'x'), std::string(27, 'x'), false},
                              // 27 characters, cut again to the 27 bytes the field holds
               {"\u00e9" + std::string(30, 'y'), "\u00e9" + std::string(25, 'y'), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Each case restores the name C and clears the menus and alerts, so the cases do not affect
    // each other.
    CopyToField(VariableList[2]->varName, sizeof VariableList[2]->varName, "C");
    gSelectedVariable = 2;
    gVariableNameEdit = true;
    surface.menus.clear();
    alerts.shown.clear();
    surface.typed = c.typed;
    ChangeVariableName();
    EXPECT_EQ(NameOf(2), c.expected);
    EXPECT_EQ(alerts.shown.size(), c.alert ? 1u : 0u);
    EXPECT_EQ(gVariableNameEdit, c.alert);
    if (!c.alert) {
      EXPECT_EQ(surface.name, c.expected);
      ASSERT_EQ(surface.menus.size(), 1u);
      EXPECT_EQ(surface.menus[0], std::make_pair(2, kVarMenuRename));
    }
  }
  // Undo after renaming variable 3 restores the old name; Undo again (Redo) the new one.
  CopyToField(VariableList[2]->varName, sizeof VariableList[2]->varName, "C");
  surface.typed = "Bass";
  ChangeVariableName();
  // Undo restores "C" and sets the undo menu to mode 2; a second recall works as Redo, restores
  // "Bass" and sets mode 1.
  RecallVariableUndo(2);
  EXPECT_EQ(NameOf(2), "C");
  EXPECT_EQ(surface.undoMode, 2);
  RecallVariableUndo(2);
  EXPECT_EQ(NameOf(2), "Bass");
  EXPECT_EQ(surface.undoMode, 1);
  EXPECT_EQ(surface.menus.back(), std::make_pair(2, kVarMenuRename));
  // Undo of another variable does nothing.
  RecallVariableUndo(1);
  EXPECT_EQ(NameOf(1), "B");
}

TEST_F(VariableEditorTest, SliderSetsTheValueWhileMovingAndTheInitialValueOnRelease) {
  gSelectedVariable = 1;
  // Moving the slider sets only the current value, to position / 127; the initial value changes
  // only when SetInitVariable reads the slider.
  VariableSliderHandler(64);
  EXPECT_EQ(surface.valueText, "64.00");
  EXPECT_EQ(VariableList[1]->varValue, 64.0f / 127.0f);
  EXPECT_EQ(VariableList[1]->varInitValue, 0.0f);
  surface.slider = 64;
  SetInitVariable();
  EXPECT_EQ(VariableList[1]->varInitValue, 64.0f / 127.0f);
  // Undo puts the initial value back but not the current value.
  RecallVariableUndo(1);
  EXPECT_EQ(VariableList[1]->varInitValue, 0.0f);
  EXPECT_EQ(VariableList[1]->varValue, 64.0f / 127.0f);

  // The slider follows the initial value: 0 puts it at 0, and 0.5 × 127 = 63.5 puts it at 63 with
  // the text 63.50.
  ShowSelectedVariable(1);
  EXPECT_EQ(surface.slider, 0);
  EXPECT_EQ(surface.modeItem, 1);
  VariableList[1]->varInitValue = 0.5f;
  ShowSelectedVariable(1);
  EXPECT_EQ(surface.slider, 63);
  EXPECT_EQ(surface.valueText, "63.50");
}

// The example of the data range 100: the slider moved 60 steps shows 47.24, and that number, not
// 60/127, is the initial and the current value. A value copied or kept for undo at another data
// range comes back as the number the editor shows at the range in force.
TEST_F(VariableEditorTest, TheSliderStoresTheNumberItShowsAndPasteAndUndoFollowTheDataRange) {
  // Turns a shown number in hundredths back into a stored fraction at the given range: 4724 at
  // range 100 gives 4724 / 10000 = 0.4724.
  const auto At = [](int64_t hundredths, double range) {
    return static_cast<float>(static_cast<double>(hundredths) / (100.0 * range));
  };
  gDataRange.store(100.0f);
  gSelectedVariable = 1;
  // At range 100, position 60 shows 60 / 127 × 100 = 47.244, and the stored value is the rounded
  // 47.24 rather than 60 / 127.
  VariableSliderHandler(60);
  EXPECT_EQ(surface.valueText, "47.24");
  EXPECT_EQ(VariableList[1]->varValue, At(4724, 100));
  surface.slider = 60;
  SetInitVariable();
  EXPECT_EQ(VariableList[1]->varInitValue, At(4724, 100));
  ShowSelectedVariable(1);
  EXPECT_EQ(surface.slider, 60);
  EXPECT_EQ(surface.valueText, "47.24");

  // Copied at 1000 as 470.55, pasted at 100: 47.06, the current value with it.
  gDataRange.store(1000.0f);
  // 470.55 at range 1000 is the fraction 0.47055; at range 100 that shows as 47.055, which rounds
  // to 47.06.
  VariableList[0]->varInitValue = VariableList[0]->varValue = At(47055, 1000);
  gSelectedVariable = 0;
  CopyVariable();
  gDataRange.store(100.0f);
  gSelectedVariable = 2;
  PasteVariable();
  EXPECT_EQ(VariableList[2]->varInitValue, At(4706, 100));
  EXPECT_EQ(VariableList[2]->varValue, At(4706, 100));
  EXPECT_EQ(surface.valueText, "47.06");

  // Kept for undo at 1000 as 470.55, undone at 100: 47.06.
  gDataRange.store(1000.0f);
  VariableList[1]->varInitValue = At(47055, 1000);
  gSelectedVariable = 1;
  surface.slider = 10;
  SetInitVariable();
  gDataRange.store(100.0f);
  RecallVariableUndo(1);
  EXPECT_EQ(VariableList[1]->varInitValue, At(4706, 100));
  EXPECT_EQ(surface.valueText, "47.06");
}

TEST_F(VariableEditorTest, NewDuplicateAndTheListFollowTheCount) {
  // A new variable is added at the end, named after the new count, and is selected, shown and
  // given an appended menu item. Rows are numbered from 1, so row 4 is index 3.
  NewVariable();
  ASSERT_EQ(gMaxVariables, 4);
  EXPECT_EQ(NameOf(3), "Variable 4");
  EXPECT_EQ(gSelectedVariable, 3);
  EXPECT_EQ(surface.menus.back(), std::make_pair(3, kVarMenuAppend));
  EXPECT_EQ(surface.rows, 4);
  EXPECT_EQ(surface.selected, 4);
  EXPECT_EQ(surface.name, "Variable 4");

  gSelectedVariable = 1;
  VariableList[1]->varInitValue = 0.25f;
  VariableList[1]->varMode = 2;
  // Duplicate appends a separate copy of B that keeps its name, initial value and mode.
  DuplicateVariable();
  ASSERT_EQ(gMaxVariables, 5);
  EXPECT_EQ(NameOf(4), "B");
  EXPECT_EQ(VariableList[4]->varInitValue, 0.25f);
  EXPECT_EQ(VariableList[4]->varMode, 2);
  EXPECT_NE(VariableList[4], VariableList[1]);

  // CreateVariable returns the index of the variable it adds. Once the count reaches
  // kMaxNewVariables, NewVariable does nothing and changes no menu, and CreateVariable returns −1.
  EXPECT_EQ(CreateVariable(), 5);
  while (gMaxVariables < kMaxNewVariables) NewVariable();
  surface.menus.clear();
  NewVariable();
  EXPECT_EQ(CreateVariable(), -1);
  EXPECT_EQ(gMaxVariables, kMaxNewVariables);
  EXPECT_TRUE(surface.menus.empty());
}

TEST_F(VariableEditorTest, ListColumnsMarkUsedVariablesAndShowTheValue) {
  _action* a = AddAction();
  // All sixteen variable fields are set to 12 first, so that only the last field, set to 2, marks
  // C as used.
  for (int* n : {&a->actBehaActVarNr, &a->actBehaSelVarNr, &a->actChangeVarNr, &a->actContVarNr,
                 &a->actContIfVarNr, &a->actStoreVarNr, &a->actStoreTabIndexVarNr, &a->actStoreVar2Nr,
                 &a->actGenOutVarNr, &a->actGenOutValueVarNr, &a->actStateVarNr, &a->outEvent.midiChVarNr,
                 &a->outEvent.midiD1VarNr, &a->outEvent.midiD2VarNr, &a->outEvent.oscDat1VarNr,
                 &a->outEvent.oscDat2VarNr})
    *n = 12;
  a->outEvent.oscDat2VarNr = 2;  // the last of the sixteen fields counts
  VariableList[2]->varValue = 0.5f;
  // Columns take 1-based rows. A used variable is marked with a bullet and an unused one gets two
  // spaces, and a row past the count is empty. CheckVariableInUse takes a 0-based index.
  EXPECT_EQ(VariableNameColumn(1), "  A");
  EXPECT_EQ(VariableNameColumn(3), "\u2022 C");
  EXPECT_EQ(VariableValueColumn(3), "63.50");
  EXPECT_EQ(VariableNameColumn(4), "");
  EXPECT_EQ(CheckVariableInUse(2), 1);
  EXPECT_EQ(CheckVariableInUse(1), 0);
}

TEST_F(VariableEditorTest, CopyAndPasteAWholeVariable) {
  // Pasting with an empty clipboard changes nothing; after a copy, the paste brings the whole
  // variable, name included, and gives the target a rename menu.
  EXPECT_FALSE(VariableClipboardFull());
  PasteVariable();
  EXPECT_EQ(NameOf(0), "A");
  gSelectedVariable = 2;
  VariableList[2]->varInitValue = 0.75f;
  CopyVariable();
  EXPECT_TRUE(VariableClipboardFull());
  gSelectedVariable = 0;
  PasteVariable();
  EXPECT_EQ(NameOf(0), "C");
  EXPECT_EQ(VariableList[0]->varInitValue, 0.75f);
  EXPECT_EQ(surface.menus.back(), std::make_pair(0, kVarMenuRename));
}

TEST_F(VariableEditorTest, PopupLayoutsFollowNewRemoveAndRename) {
  // The two timers are built directly, outside the timer editor.
  for (int t = 0; t < 2; ++t) {
    TimerList[t] = new _tsrc{};
    CopyToField(TimerList[t]->tsrcName, sizeof TimerList[t]->tsrcName, "T" + std::to_string(t));
  }
  gMaxTimers = 2;
  // After adding D, renaming B to Bee and removing A, the list reads Bee, C and "Variable 4".
  NewVariable();  // D
  gSelectedVariable = 1;
  surface.typed = "Bee";
  ChangeVariableName();
  gSelectedVariable = 0;
  ASSERT_TRUE(RemoveSelectedVariable());
  const std::vector<std::string> variables = {"Bee", "C", "Variable 4"};
  const std::vector<std::string> timers = {"T0", "T1"};
  for (int popup : kVariablePopups) {
    SCOPED_TRACE(popup);
    const VariablePopupLayout l = VariablePopupLayoutOf(popup);
    // In popups numbered 800 and up the timers start at item 4; in the others they start at item
    // 3. After the two timers come a separator and then the variables, and maximum counts every
    // item.
    const int first = popup >= 800 ? 4 : 3;
    EXPECT_EQ(l.firstTimerItem, first);
    EXPECT_EQ(l.timers, timers);
    EXPECT_EQ(l.separatorItem, first + 2);
    EXPECT_EQ(l.firstVariableItem, first + 3);
    EXPECT_EQ(l.variables, variables);
    EXPECT_EQ(l.maximum, gMaxTimers + gMaxVariables + (popup >= 800 ? 4 : 3));
  }
  // 103 is not one of the variable popups, and its layout has a maximum of 0.
  EXPECT_EQ(VariablePopupLayoutOf(103).maximum, 0);
  ResetTimers();
}

}  // namespace
}  // namespace zm
