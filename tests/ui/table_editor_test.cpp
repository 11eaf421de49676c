// The table editor and list without windows: graph geometry, selection, creating, deleting,
// clipboard and undo of whole tables.
#include "ui/table_editor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "engine/model.h"
#include "engine/table_generators.h"
#include "engine/timer.h"
#include "platform/alerts.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "platform/alert_table.h"

namespace zm {
namespace {

class RecordingView : public TableEditorView {
 public:
  void ShowTable(int index) override { shown.push_back(index); }
  void ListChanged() override { ++listChanges; }
  void SelectListRow(int index) override { selectedRow = index; }
  void TablePopupsChanged() override { ++popupChanges; }
  void SwitchToTablesTab() override { ++tabSwitches; }
  std::vector<int> shown;
  int listChanges = 0;
  int selectedRow = -1;
  int popupChanges = 0;
  int tabSwitches = 0;
};

std::string Name(int i) { return std::string(FieldText(TableList[i]->tabName, 32)); }

class TableEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTables();
    ResetTableEditorState();
    SetTableEditorView(&view);
    InstallTableGeneratorHooks();
    gDataRange.store(127.0f);
    gConfigChanged = 0;
  }
  void TearDown() override {
    RemoveTableGeneratorHooks();
    SetTableEditorView(nullptr);
    ResetTableEditorState();
    for (auto*& a : ActionList) {
      delete a;
      a = nullptr;
    }
    gMaxActions = 0;
    for (int s = 0; s < kStateRows; ++s) {
      for (auto& line : PatchData[s]) line = PatchRecord{};
      gMaxPatches[s] = 0;
    }
    gMaxStates = 1;
    ResetTables();
    ResetPauseState();
  }
  void MakeTables(int n) {
    ASSERT_EQ(MakeFirstTable(), 0);
    for (int i = 1; i < n; ++i) ASSERT_EQ(NewTable(), i);
  }
  _action* AddAction(int changeTab, int storeTab) {
    auto* a = new _action{};
    a->actChangeTabNr = changeTab;
    a->actChangeTab = changeTab >= 0 && changeTab < gMaxTables ? TableList[changeTab] : nullptr;
    a->actStoreTabNr = storeTab;
    a->actStoreTab = storeTab >= 0 && storeTab < gMaxTables ? TableList[storeTab] : nullptr;
    ActionList[gMaxActions++] = a;
    return a;
  }

  RecordingView view;
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped{&alerts};
};

TEST(TableGraphGeometry, ColumnPointsRiseMonotonicallyAndStopAtTheLastPoint) {
  for (int width : {1, 3, 7, 300, 641, 65536, 100000}) {
    const std::vector<int> p = CurveColumnPoints(width);
    ASSERT_EQ(static_cast<int>(p.size()), width);
    EXPECT_EQ(p.front(), 0);
    for (size_t i = 1; i < p.size(); ++i) ASSERT_LE(p[i - 1], p[i]) << width;
    EXPECT_LE(p.back(), kTablePoints - 1) << width;
  }
  EXPECT_EQ(CurveColumnPoints(4), (std::vector<int>{0, 16384, 32768, 49152}));
  EXPECT_TRUE(CurveColumnPoints(0).empty());
}

TEST_F(TableEditorTest, DragsKeepTheFarCornerInsideTheGraph) {
  // A 400 x 210 view: curve area 200 high.
  TableReadouts r = ShowXYDataOfMouse(kTableMouseDown, 100, 50, 400, 210, 127);
  EXPECT_TRUE(r.pointer);
  EXPECT_EQ(r.x, "31.75");
  EXPECT_EQ(r.y, "95.25");
  EXPECT_EQ(gSelectRect[2], 0.0f);

  // Beyond the right edge and the top: the far edge stops at the graph, read-outs show R.
  r = ShowXYDataOfMouse(kTableMouseDragged, 900, -80, 400, 210, 127);
  EXPECT_TRUE(r.farCorner);
  EXPECT_EQ(r.farX, "127.00");
  EXPECT_EQ(r.farY, "127.00");
  EXPECT_FLOAT_EQ(gSelectRect[0] + gSelectRect[2], 400.0f);
  EXPECT_NEAR(gSelectRect[1] + gSelectRect[3], 0.0f, 1e-3);

  // Right to left and below: a negative width, the far edge stops at the left edge.
  r = ShowXYDataOfMouse(kTableMouseDragged, -30, 500, 400, 210, 127);
  EXPECT_FLOAT_EQ(gSelectRect[2], -100.0f);
  EXPECT_EQ(r.farX, "0.00");
  EXPECT_EQ(r.farY, "0.00");
  EXPECT_GT(gSelectRect[3], 0.0f);

  // A right-to-left drag spans the same points as the left-to-right one.
  TableGeneratorView v{gSelectRect[0], gSelectRect[1], gSelectRect[2], gSelectRect[3], 400, 210};
  const TableSpan left = ComputeTableSpan(v);
  ShowXYDataOfMouse(kTableMouseDown, 0, 50, 400, 210, 127);
  ShowXYDataOfMouse(kTableMouseDragged, 100, 210, 400, 210, 127);
  v = {gSelectRect[0], gSelectRect[1], gSelectRect[2], gSelectRect[3], 400, 210};
  const TableSpan right = ComputeTableSpan(v);
  EXPECT_EQ(left.start, right.start);
  EXPECT_EQ(left.count, right.count);

  // A move changes the read-outs only; a click without moving selects the whole table.
  const float before[4] = {gSelectRect[0], gSelectRect[1], gSelectRect[2], gSelectRect[3]};
  ShowXYDataOfMouse(kTableMouseMoved, 10, 10, 400, 210, 127);
  EXPECT_EQ(std::memcmp(before, gSelectRect, sizeof before), 0);
  ShowXYDataOfMouse(kTableMouseDown, 10, 10, 400, 210, 127);
  v = {gSelectRect[0], gSelectRect[1], gSelectRect[2], gSelectRect[3], 400, 210};
  EXPECT_TRUE(ComputeTableSpan(v).whole);

  // A degenerate view is ignored.
  EXPECT_FALSE(ShowXYDataOfMouse(kTableMouseDown, 1, 1, 0, 5, 127).pointer);
}

TEST_F(TableEditorTest, LearnedRangeLabelsAndReset) {
  MakeTables(1);
  _tab* t = TableList[0];
  t->tabInputMin = 0.25f;
  t->tabInputMax = 0.75f;
  t->tabLastInput = 0.5f;
  TableRangeLabels l = LearnedRangeLabels(*t, 400, 127);
  EXPECT_EQ(l.min, "31.75");
  EXPECT_EQ(l.max, "95.25");
  EXPECT_EQ(l.last, "63.50");
  EXPECT_FLOAT_EQ(l.minAt, 100);
  EXPECT_FLOAT_EQ(l.lastAt, 200);
  EXPECT_TRUE(gAutoScale);
  ResetTableScale();
  l = LearnedRangeLabels(*t, 400, 127);
  EXPECT_EQ(l.min, " ");
  EXPECT_EQ(l.max, " ");
  EXPECT_FALSE(gAutoScale);
}

TEST_F(TableEditorTest, CreatorsNameTablesAndStopAtTen) {
  EXPECT_EQ(MakeFirstTable(), 0);
  EXPECT_EQ(Name(0), "Invert");
  EXPECT_EQ(gConfigChanged, 0);
  EXPECT_EQ(MakeFirstTable(), -1);  // only for an empty list
  EXPECT_EQ(NewTable(), 1);
  EXPECT_EQ(Name(1), "Table 2");
  EXPECT_EQ(gConfigChanged, 1);
  EXPECT_EQ(gSelectedTable, 1);
  EXPECT_EQ(view.selectedRow, 1);
  EXPECT_EQ(view.popupChanges, 2);
  while (gMaxTables < kMaxTables) ASSERT_GE(NewTable(), 0);
  const int popups = view.popupChanges;
  EXPECT_EQ(NewTable(), -1);
  EXPECT_EQ(NewScaledTable(kSrcHID, 0), -1);
  EXPECT_EQ(gMaxTables, kMaxTables);
  EXPECT_EQ(view.popupChanges, popups);
  EXPECT_FALSE(gDontRun.load());
}

TEST_F(TableEditorTest, ScaledTablesByKind) {
  MakeTables(1);
  const struct {
    int kind;
    int line;
    const char* name;
  } cases[] = {{kSrcHID, 2, "HIs 3 scale tab"},  {kSrcMIDI, 0, "MIs 1 scale tab"},
               {kSrcOSC, 4, "OIs 5 scale tab"},  {kSrcWii, 1, "WIs 2 scale tab"},
               {kSrcAudio, 0, "AIs 1 scale tab"}, {kSrcVideo, 6, "AIs 7 scale tab"},
               {kSrcSerial, 24, "SIs 25 scale tab"}};
  for (const auto& c : cases) {
    const int i = NewScaledTable(c.kind, c.line);
    ASSERT_GE(i, 0);
    EXPECT_EQ(Name(i), c.name);
    EXPECT_GT(TableList[i]->tabInputMin, TableList[i]->tabInputMax);
    while (gMaxTables > 1) {
      gSelectedTable = gMaxTables - 1;
      ASSERT_TRUE(RemoveSelectedTable());
    }
  }
  EXPECT_EQ(NewScaledTable(9, 0), -1);

  // A timer line's table is the rising line of its descriptor too, up to 1 at full input.
  const int i = NewScaledTable(kSrcTimer, 0);
  ASSERT_GE(i, 0);
  EXPECT_EQ(Name(i), "TIs 1 scale tab");
  const float* v = TableList[i]->tabValues;
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[65535], 1.0f);
}

TEST_F(TableEditorTest, CreateAndJumpMakesAScaledTableForAnActionOfOneLine) {
  MakeTables(1);
  _action* a = AddAction(-1, -1);
  _action* b = AddAction(-1, -1);
  gMaxStates = 2;
  gMaxPatches[1] = 3;
  PatchData[1][2].patchAction = a;
  PatchData[1][2].patchSrcType = kSrcHID;
  EXPECT_EQ(CreateAndJump2Table(0), 1);
  EXPECT_EQ(Name(1), "HIs 3 scale tab");
  EXPECT_EQ(view.tabSwitches, 1);

  // Used by two lines, by none, or no such action: a plain table.
  gMaxPatches[0] = 1;
  PatchData[0][0].patchAction = a;
  EXPECT_EQ(CreateAndJump2Table(0), 2);
  EXPECT_EQ(Name(2), "Table 3");
  EXPECT_EQ(CreateAndJump2Table(1), 3);
  EXPECT_EQ(CreateAndJump2Table(17), 4);
  (void)b;

  // A timer line gets its scale table with the rising line, whatever its timer's steps.
  _tsrc timer{};
  timer.tsrcSteps = 4;
  PatchData[0][0].patchAction = b;
  PatchData[0][0].patchSrcType = kSrcTimer;
  PatchData[0][0].patchSrc.timer = &timer;
  const int i = CreateAndJump2Table(1);
  PatchData[0][0].patchSrc.timer = nullptr;
  ASSERT_EQ(i, 5);
  EXPECT_EQ(Name(i), "TIs 1 scale tab");
  EXPECT_EQ(TableList[i]->tabValues[65535], 1.0f);
}

TEST_F(TableEditorTest, DeletingRepointsTheActionsInBothSlots) {
  MakeTables(3);
  _tab* t0 = TableList[0];
  _tab* t2 = TableList[2];
  _action* a0 = AddAction(0, 2);
  _action* a1 = AddAction(1, 0);
  _action* a2 = AddAction(2, 1);
  alerts.answers = {1};  // question 4: "Yes", delete

  gSelectedTable = 1;
  ASSERT_TRUE(RemoveSelectedTable());
  EXPECT_EQ(gMaxTables, 2);
  EXPECT_EQ(TableList[1], t2);
  EXPECT_EQ(TableList[2], nullptr);
  EXPECT_EQ(a0->actChangeTabNr, 0);
  EXPECT_EQ(a0->actChangeTab, t0);
  EXPECT_EQ(a0->actStoreTabNr, 1);
  EXPECT_EQ(a0->actStoreTab, t2);
  EXPECT_EQ(a1->actChangeTabNr, 0);  // named the deleted table
  EXPECT_EQ(a1->actChangeTab, t0);
  EXPECT_EQ(a1->actStoreTabNr, 0);
  EXPECT_EQ(a2->actChangeTabNr, 1);
  EXPECT_EQ(a2->actChangeTab, t2);
  EXPECT_EQ(a2->actStoreTabNr, 0);
  EXPECT_EQ(a2->actStoreTab, t0);
  EXPECT_EQ(gSelectedTable, 0);
  EXPECT_EQ(view.selectedRow, 0);

  // Deleting table 0 keeps row 0 selected, which is now the former table 1.
  alerts.answers = {1};
  gSelectedTable = 0;
  ASSERT_TRUE(RemoveSelectedTable());
  EXPECT_EQ(TableList[0], t2);
  for (_action* a : {a0, a1, a2}) {
    EXPECT_EQ(a->actChangeTabNr, 0);
    EXPECT_EQ(a->actChangeTab, t2);
    EXPECT_EQ(a->actStoreTabNr, 0);
    EXPECT_EQ(a->actStoreTab, t2);
  }
  EXPECT_EQ(gSelectedTable, 0);
  EXPECT_EQ(view.selectedRow, 0);
  EXPECT_FALSE(gDontRun.load());

  // The last table stays: alert 11.
  EXPECT_FALSE(RemoveSelectedTable());
  AlertEntry last;
  ASSERT_TRUE(LookUpAlert(kAlertLastTable, &last));
  EXPECT_EQ(alerts.shown.back().title, last.title);
  EXPECT_EQ(gMaxTables, 1);
}

TEST_F(TableEditorTest, InUseMarkAndTheNoAnswerKeepTheTable) {
  MakeTables(2);
  AddAction(-1, 1);  // named only by the store slot, whatever the action's commands
  EXPECT_EQ(TableRowText(0), "  Invert");
  EXPECT_EQ(TableRowText(1), "\u2022 Table 2");
  alerts.answers = {2};  // "No"
  gSelectedTable = 1;
  EXPECT_FALSE(RemoveSelectedTable());
  EXPECT_EQ(gMaxTables, 2);
  DeleteTable();  // marks the configuration changed even when refused
  EXPECT_EQ(gConfigChanged, 1);
}

TEST_F(TableEditorTest, RenamingCutsAndRefusesThePipe) {
  MakeTables(1);
  const int popups = view.popupChanges;
  EXPECT_TRUE(ChangeTableName(std::string(40, 'x')));
  EXPECT_EQ(Name(0), std::string(31, 'x'));
  EXPECT_EQ(view.popupChanges, popups + 1);
  EXPECT_EQ(gConfigChanged, 1);
  gTableNameEdit = true;
  EXPECT_FALSE(ChangeTableName("a|b"));
  EXPECT_EQ(Name(0), std::string(31, 'x'));
  EXPECT_TRUE(gTableNameEdit);  // the edit stays pending
  AlertEntry pipe;
  ASSERT_TRUE(LookUpAlert(kAlertPipeCharacter, &pipe));
  EXPECT_EQ(alerts.shown.back().title, pipe.title);
}

// Runs `edit` while another thread, inside its walk of the configuration as the tick is, has
// written the first half of table t's curve; returns once both are done.
void WhileACurveIsHalfWritten(int t, float value, const std::function<void()>& edit) {
  std::atomic<bool> halfDone{false};
  std::thread writer([&] {
    WalkGuard walk;
    ASSERT_TRUE(static_cast<bool>(walk));
    float* points = TableList[t]->tabValues;
    for (int i = 0; i < kTablePoints / 2; ++i) points[i] = value;
    halfDone.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = kTablePoints / 2; i < kTablePoints; ++i) points[i] = value;
  });
  while (!halfDone.load()) std::this_thread::yield();
  edit();
  writer.join();
}
bool Uniform(const _tab& t) {
  for (int i = 1; i < kTablePoints; ++i)
    if (t.tabValues[i] != t.tabValues[0]) return false;
  return true;
}

TEST_F(TableEditorTest, UndoCopiesAreTakenWhileTheEngineWaits) {
  MakeTables(2);
  gSelectedTable = 0;
  CopyTable();
  gSelectedTable = 1;
  // Rename, paste, undo (the redo copy) and redo (the undo copy again): never half a curve.
  WhileACurveIsHalfWritten(1, 0.25f, [] { ASSERT_TRUE(ChangeTableName("Renamed")); });
  ASSERT_NE(gTableEditBuf.undo, nullptr);
  EXPECT_TRUE(Uniform(*gTableEditBuf.undo));
  WhileACurveIsHalfWritten(1, 0.5f, [] { PasteTable(); });
  EXPECT_TRUE(Uniform(*gTableEditBuf.undo));
  EXPECT_EQ(gTableEditBuf.undo->tabValues[0], 0.5f);
  WhileACurveIsHalfWritten(1, 0.75f, [] { RecallTableUndo(1); });
  ASSERT_NE(gTableEditBuf.redo, nullptr);
  EXPECT_TRUE(Uniform(*gTableEditBuf.redo));
  EXPECT_EQ(gTableEditBuf.redo->tabValues[0], 0.75f);
}

TEST_F(TableEditorTest, CopyPasteAndUndoAcrossADelete) {
  MakeTables(3);
  EXPECT_FALSE(TableClipboardFull());  // Paste is not offered before the first copy
  gSelectedTable = 0;
  CopyTable();
  ASSERT_TRUE(TableClipboardFull());
  gSelectedTable = 2;
  PasteTable();
  EXPECT_EQ(Name(2), "Invert");
  EXPECT_EQ(std::memcmp(TableList[2], TableList[0], sizeof(_tab)), 0);
  EXPECT_EQ(gTableEditBuf.mode, 1);
  EXPECT_EQ(gTableEditBuf.index, 2);

  // Deleting an earlier table moves the undo record down with its table.
  gSelectedTable = 1;
  ASSERT_TRUE(RemoveSelectedTable());
  EXPECT_EQ(gTableEditBuf.index, 1);
  RecallTableUndo(0);  // another table: nothing
  EXPECT_EQ(Name(1), "Invert");
  RecallTableUndo(1);
  EXPECT_EQ(Name(1), "Table 3");
  EXPECT_EQ(gTableEditBuf.mode, 2);
  RecallTableUndo(1);  // redo
  EXPECT_EQ(Name(1), "Invert");
  EXPECT_EQ(gTableEditBuf.mode, 1);

  // Deleting the table the record belongs to clears it.
  gSelectedTable = 1;
  ASSERT_TRUE(RemoveSelectedTable());
  EXPECT_EQ(gTableEditBuf.mode, 0);
  EXPECT_EQ(gTableEditBuf.undo, nullptr);
  RecallTableUndo(0);
  EXPECT_EQ(Name(0), "Invert");
  EXPECT_EQ(gMaxTables, 1);
}

TEST_F(TableEditorTest, UndoNeverCrossesToAnotherConfiguration) {
  MakeTables(2);
  gSelectedTable = 1;
  ASSERT_TRUE(ChangeTableName("Mine"));
  EXPECT_EQ(gTableEditBuf.mode, 1);
  gSelectedTable = 0;
  CopyTable();

  // New: the tables go, a fresh first table comes, the undo record goes with the old tables.
  ResetTables();
  ClearTableUndo();
  ASSERT_EQ(MakeFirstTable(), 0);
  ASSERT_EQ(NewTable(), 1);
  RecallTableUndo(1);
  EXPECT_EQ(Name(1), "Table 2");
  // The clipboard keeps its copy across New.
  gSelectedTable = 1;
  PasteTable();
  EXPECT_EQ(Name(1), "Invert");
}

TEST_F(TableEditorTest, DuplicateAppendsACopyAndGeneratorsTakeTheSnapshot) {
  MakeTables(2);
  gSelectedTable = 0;
  ShowXYDataOfMouse(kTableMouseDown, 5, 5, 400, 210, 127);  // whole table
  ASSERT_TRUE(RunTableGenerator(2, 400, 210, 127, ""));
  EXPECT_EQ(std::string(FieldText(TableList[0]->tabInput, 64)), "lin,127.0000,0.00,127.00;");
  EXPECT_EQ(gTableEditBuf.mode, 1);
  EXPECT_EQ(gTableEditBuf.index, 0);
  RecallTableUndo(0);
  EXPECT_EQ(TableList[0]->tabValues[1], 1.0f - 1.0f / 65536.0f);  // "Invert" back

  DuplicateTable();
  ASSERT_EQ(gMaxTables, 3);
  EXPECT_EQ(Name(2), "Invert");
  EXPECT_EQ(std::memcmp(TableList[2], TableList[0], sizeof(_tab)), 0);
  EXPECT_EQ(view.selectedRow, 2);
}

}  // namespace
}  // namespace zm
