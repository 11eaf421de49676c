// The action list's rules: row marks, the clipboard, duplicating and removing actions with every
// reference to the later actions renumbered.
#include "ui/action_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/connect/needs.h"
#include "platform/text.h"
#include "tests/engine/engine_fixture.h"

namespace zm {
namespace {

// Records each notification the action list sends, so tests can check which rows it redrew,
// selected, showed and removed, and how often.
class RecordingListHooks : public ActionListHooks {
 public:
  void RowsChanged() override { ++rebuilt; }
  void RowChanged(int action) override { rows.push_back(action); }
  void SelectRow(int action) override { selected.push_back(action); }
  void ShowSelectedAction(int action) override { shown.push_back(action); }
  void ActionRemoved(int action) override { removed.push_back(action); }
  void ActionMenusChanged() override { ++menus; }
  void EditMenusChanged() override { ++editMenus; }
  int rebuilt = 0;
  int menus = 0;
  int editMenus = 0;
  std::vector<int> rows, selected, shown, removed;
};

// The name field is read with its size as the bound.
std::string Name(int k) {
  return std::string(FieldText(ActionList[k]->actName, sizeof ActionList[k]->actName));
}

// Actions A0..A3. A0 feeds A2, A1 feeds A3, A3 feeds A1 (next action and back reference);
// lines on A2 and A3 in state 0 and on A3 in state 1.
class ActionListTest : public test::EngineTest {
 protected:
  // Lines are added as (state, source, action). gMaxStates is set to 2 afterwards because state 1
  // holds a line.
  void SetUp() override {
    test::EngineTest::SetUp();
    ResetActionListState();
    SetActionListHooks(&list);
    gSelectedAction = 0;
    for (int k = 0; k < 4; ++k) {
      _action* a = AddAction();
      CopyToField(a->actName, sizeof a->actName, "A" + std::to_string(k));
    }
    Link(0, 2);
    Link(1, 3);
    Link(3, 1);
    AddLine(0, kSrcHID, 2);
    AddLine(0, kSrcHID, 3);
    AddLine(1, kSrcHID, 3);
    gMaxStates = 2;
  }
  void TearDown() override {
    SetActionListHooks(nullptr);
    ResetActionListState();
    test::EngineTest::TearDown();
  }

  // `from`'s output runs `to` next; `to` records who feeds it.
  static void Link(int from, int to) {
    // The output status is set too, so the number is used as a next action.
    ActionList[from]->outEvent.outStatus = kOutNextAction;
    ActionList[from]->actOutNextAction = to;
    ActionList[to]->actActionSourceNr = from + 1;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> v;
    for (int k = 0; k < gMaxActions; ++k) v.push_back(Name(k));
    return v;
  }
  std::vector<int> NextActions() const {
    std::vector<int> v;
    for (int k = 0; k < gMaxActions; ++k) v.push_back(ActionList[k]->actOutNextAction);
    return v;
  }
  std::vector<int> Sources() const {
    std::vector<int> v;
    for (int k = 0; k < gMaxActions; ++k) v.push_back(ActionList[k]->actActionSourceNr);
    return v;
  }
  static std::vector<int> LineActions() {
    // The three lines' action numbers in a fixed order, for comparing against the cases.
    return {PatchData[0][0].patchActNr, PatchData[0][1].patchActNr, PatchData[1][0].patchActNr};
  }

  RecordingListHooks list;
};

struct RemovalCase {
  int removed;
  std::vector<std::string> names;
  std::vector<int> lines;    // state 0 lines 0 and 1, state 1 line 0
  std::vector<int> next;     // actOutNextAction of the remaining actions
  std::vector<int> sources;  // actActionSourceNr of the remaining actions
  int selected;
  bool asked;  // question 3: a line used the removed action
};

TEST_F(ActionListTest, RemovalRenumbersLinesNextActionsAndBackReferences) {
  const RemovalCase cases[] = {
      {1, {"A0", "A2", "A3"}, {1, 2, 2}, {1, 0, 0}, {0, 1, 0}, 0, false},
      {0, {"A1", "A2", "A3"}, {1, 2, 2}, {2, 0, 0}, {3, 0, 1}, 0, false},
      {3, {"A0", "A1", "A2"}, {2, 0, 0}, {2, 0, 0}, {0, 0, 1}, 2, true},
  };
  for (const RemovalCase& c : cases) {
    SCOPED_TRACE("removing A" + std::to_string(c.removed));
    TearDown();
    SetUp();
    alerts.shown.clear();
    list = RecordingListHooks{};
    alerts.answers = {1};  // "Yes" when asked
    gSelectedAction = c.removed;
    DeleteAction();
    EXPECT_EQ(gMaxActions, 3);
    EXPECT_EQ(ActionList[3], nullptr);
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(LineActions(), c.lines);
    EXPECT_EQ(NextActions(), c.next);
    EXPECT_EQ(Sources(), c.sources);
    // Every line's pointer must agree with its renumbered action number.
    for (int s = 0; s < 2; ++s)
      for (int l = 0; l < gMaxPatches[s]; ++l)
        EXPECT_EQ(PatchData[s][l].patchAction, ActionList[PatchData[s][l].patchActNr]);
    EXPECT_EQ(gSelectedAction, c.selected);
    EXPECT_EQ(list.selected, std::vector<int>{c.selected});
    EXPECT_EQ(list.shown, std::vector<int>{c.selected});
    EXPECT_EQ(list.removed, std::vector<int>{c.removed});
    EXPECT_EQ(list.rebuilt, 1);
    EXPECT_GE(list.menus, 1);
    EXPECT_EQ(alerts.shown.size(), c.asked ? 1u : 0u);
    EXPECT_EQ(gConfigChanged, 1);
    EXPECT_FALSE(gDontRun.load());
  }
}

TEST_F(ActionListTest, NoToTheQuestionKeepsEverythingAndIsAskedOnce) {
  // The second "No" is left unused, which shows that the question is asked only once.
  alerts.answers = {2, 2};  // "No"
  gSelectedAction = 2;
  const auto names = Names();
  const auto next = NextActions();
  const auto sources = Sources();
  DeleteAction();
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "Action is assigned");
  EXPECT_EQ(Names(), names);
  EXPECT_EQ(NextActions(), next);
  EXPECT_EQ(Sources(), sources);
  EXPECT_EQ(LineActions(), (std::vector<int>{2, 3, 3}));
  EXPECT_TRUE(list.removed.empty());
  EXPECT_EQ(list.rebuilt, 0);
  EXPECT_EQ(gSelectedAction, 2);
}

// The single action stays. An alert is shown, and gConfigChanged is still set.
TEST_F(ActionListTest, TheLastActionCannotBeRemoved) {
  ResetEngineModel();
  AddAction();
  gSelectedAction = 0;
  DeleteAction();
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "Removing not allowed!");
  EXPECT_EQ(gMaxActions, 1);
  EXPECT_NE(ActionList[0], nullptr);
  EXPECT_TRUE(list.removed.empty());
  EXPECT_EQ(gConfigChanged, 1);  // Delete marks the configuration changed either way
}

// A line outranks feeding, and out-of-range indices count as unused with empty row text. The row
// prefix is two spaces when the action is unused, "º " when fed and "• " when a line uses it.
TEST_F(ActionListTest, MarksTellLinesFromFeedingActions) {
  // A0: no line, not fed. A1: fed by A3. A2: a line and fed by A0 (the line wins). A3: lines.
  EXPECT_EQ(CheckActionInUse(0), kActionNotUsed);
  EXPECT_EQ(CheckActionInUse(1), kActionFed);
  EXPECT_EQ(CheckActionInUse(2), kActionUsedByLine);
  EXPECT_EQ(CheckActionInUse(3), kActionUsedByLine);
  EXPECT_EQ(CheckActionInUse(4), kActionNotUsed);
  EXPECT_EQ(CheckActionInUse(-1), kActionNotUsed);
  EXPECT_EQ(ActionRowText(0), "  A0");
  EXPECT_EQ(ActionRowText(1), "\u00BA A1");
  EXPECT_EQ(ActionRowText(2), "\u2022 A2");
  EXPECT_EQ(ActionRowText(4), "");

  // A0 becomes fed by A1 only; removing A1 takes the mark, A1's own feeder A3 keeps its link.
  ActionList[0]->actActionSourceNr = 2;
  EXPECT_EQ(ActionRowText(0), "\u00BA A0");
  gSelectedAction = 1;
  // Removing A1 clears the back reference it held on A0, so the mark goes.
  DeleteAction();
  EXPECT_EQ(ActionRowText(0), "  A0");
}

TEST_F(ActionListTest, ActivityTimes) {
  // The table is zeroed first so that only InitActionBrowser's writes are checked.
  for (int& t : ActivityTimes) t = 0;
  InitActionBrowser();
  const std::pair<int, int> expected[] = {{0, 1},    {31, 32},   {32, 34},   {63, 96},
                                          {64, 100}, {95, 224},  {96, 232},  {127, 480}};
  for (auto [i, v] : expected) EXPECT_EQ(ActivityTimes[i], v) << i;
}

// Copy and paste carry the name and settings but not the links: source and next action become 0.
// The own-output numbers -3 and -2 are resolved against the pasted action, i.e. its actOutValue
// and actOutScaled. A0 ran A2 next, so A2 loses its back reference, and rows 0 and 2 are redrawn.
TEST_F(ActionListTest, PasteCarriesNameAndSettingsAndReadsItsOwnOutputs) {
  _action* a1 = ActionList[1];
  a1->actFilter = 0.25f;
  a1->outEvent.midiD1VarNr = -3;
  a1->actStateVarNr = -2;
  ResolveActionPointers(a1);
  gSelectedAction = 1;
  CopyAction();
  EXPECT_TRUE(gActionBufFilled);
  EXPECT_EQ(list.editMenus, 1);

  gSelectedAction = 0;
  PasteAction();
  _action* a0 = ActionList[0];
  EXPECT_EQ(Name(0), "A1");
  EXPECT_EQ(a0->actFilter, 0.25f);
  EXPECT_EQ(a0->actActionSourceNr, 0);
  EXPECT_EQ(a0->actOutNextAction, 0);
  EXPECT_EQ(a0->outEvent.midiD1Var, &a0->actOutValue);
  EXPECT_EQ(a0->actStateVar, &a0->actOutScaled);
  EXPECT_EQ(list.shown, std::vector<int>{0});
  // A0 ran A2 next: A2 is no longer fed and its row loses the mark.
  EXPECT_EQ(ActionList[2]->actActionSourceNr, 0);
  EXPECT_EQ(list.rows, (std::vector<int>{0, 2}));
  EXPECT_EQ(gConfigChanged, 1);
  EXPECT_FALSE(gDontRun.load());
}

// With nothing copied, paste neither shows an action nor marks the configuration changed.
TEST_F(ActionListTest, PasteWithAnEmptyClipboardChangesNothing) {
  const std::string before = Name(0);
  PasteAction();
  EXPECT_EQ(Name(0), before);
  EXPECT_TRUE(list.shown.empty());
  EXPECT_EQ(gConfigChanged, 0);
}

// Numbers past the current counts fall back on paste: the variable and table to entry 0, and the
// MIDI channel variable to the own output -3.
TEST_F(ActionListTest, PasteAfterItsVariableAndTableWereRemoved) {
  AddVariables(3);
  AddTable();
  AddTable();
  _action* a1 = ActionList[1];
  a1->actChangeVarNr = 2;
  a1->actChangeTabNr = 1;
  a1->outEvent.midiChVarNr = 2;
  ResolveActionPointers(a1);
  gSelectedAction = 1;
  CopyAction();

  // Variable 2 and table 1 go.
  delete VariableList[2];
  VariableList[2] = nullptr;
  gMaxVariables = 2;
  delete TableList[1];
  TableList[1] = nullptr;
  gMaxTables = 1;

  gSelectedAction = 0;
  PasteAction();
  _action* a0 = ActionList[0];
  EXPECT_EQ(a0->actChangeVarNr, 0);
  EXPECT_EQ(a0->actChangeVar, &VariableList[0]->varValue);
  EXPECT_EQ(a0->actChangeTabNr, 0);
  EXPECT_EQ(a0->actChangeTab, TableList[0]);
  EXPECT_EQ(a0->outEvent.midiChVarNr, -3);
  EXPECT_EQ(a0->outEvent.midiChVar, &a0->actOutValue);
  *a0->actChangeVar = 0.5f;  // the pointers lead into live records (ASan)
  EXPECT_EQ(VariableList[0]->varValue, 0.5f);
}

// With no variables left, the variable number becomes 0 and the pointer still leads to a value
// reading 0. Both table pointers are null.
TEST_F(ActionListTest, PasteAfterANewConfiguration) {
  AddVariables(2);
  AddTable();
  ActionList[2]->actStoreVarNr = 1;
  ResolveActionPointers(ActionList[2]);
  gSelectedAction = 2;
  CopyAction();

  // Everything the clipboard pointed into is freed; a new configuration has one action and no
  // variables or tables.
  ResetEngineModel();
  AddAction();
  gSelectedAction = 0;
  PasteAction();
  _action* a0 = ActionList[0];
  EXPECT_EQ(Name(0), "A2");
  EXPECT_EQ(a0->actStoreVarNr, 0);
  ASSERT_NE(a0->actStoreVar, nullptr);
  EXPECT_EQ(*a0->actStoreVar, 0.0f);
  EXPECT_EQ(a0->actChangeTab, nullptr);
  EXPECT_EQ(a0->actStoreTab, nullptr);
}

// The copy is appended as action 4 without links and with its own-output pointers into itself,
// while the original keeps its next action 3.
TEST_F(ActionListTest, DuplicateAppendsACopyAndSelectsIt) {
  ActionList[1]->actFilter = 0.5f;
  gSelectedAction = 1;
  DuplicateAction();
  ASSERT_EQ(gMaxActions, 5);
  EXPECT_EQ(Name(4), "A1");
  EXPECT_EQ(ActionList[4]->actFilter, 0.5f);
  EXPECT_EQ(ActionList[4]->actActionSourceNr, 0);
  EXPECT_EQ(ActionList[4]->actOutNextAction, 0);
  EXPECT_EQ(ActionList[4]->outEvent.midiD1Var, &ActionList[4]->actOutValue);
  EXPECT_EQ(ActionList[1]->actOutNextAction, 3);  // the original keeps its links
  EXPECT_EQ(gSelectedAction, 4);
  EXPECT_EQ(list.selected, std::vector<int>{4});
  EXPECT_EQ(list.rebuilt, 1);
}

// With kMaxActions reached, only the alert appears: no action is added, and the selection and rows
// stay as they were.
TEST_F(ActionListTest, DuplicateWithAFullListOnlyRaisesAlert39) {
  while (gMaxActions < kMaxActions) AddAction();
  gSelectedAction = 1;
  DuplicateAction();
  EXPECT_EQ(gMaxActions, kMaxActions);
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "Maximum amount of Actions reached!");
  EXPECT_EQ(gSelectedAction, 1);
  EXPECT_TRUE(list.selected.empty());
  EXPECT_EQ(list.rebuilt, 0);
}

// The new action is appended, selected and shown, and the action menus are updated once.
TEST_F(ActionListTest, NewActionIsSelectedAndShown) {
  NewActionFromList();
  ASSERT_EQ(gMaxActions, 5);
  EXPECT_EQ(gSelectedAction, 4);
  EXPECT_EQ(list.selected, std::vector<int>{4});
  EXPECT_EQ(list.shown, std::vector<int>{4});
  EXPECT_EQ(list.menus, 1);
}

}  // namespace
}  // namespace zm
