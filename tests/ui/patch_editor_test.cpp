// The patch list's rules over the engine's arrays: states, selection, line moves, the clipboard
// and the one-level undo.
#include "ui/patch_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/connect/needs.h"
#include "engine/source_lists.h"
#include "engine/timer.h"
#include "platform/alerts.h"
#include "platform/pause.h"
#include "platform/text.h"

namespace zm {
namespace {

// Stands in for the page: each setter stores what the editor wrote, keyed by line, so a test can
// read the maps afterwards. A hidden popup is stored as 0, and a shown one stores the item it got
// (action 1 shows as item 2 further down).
class RecordingSurface : public PatchSurface {
 public:
  void SetSourceText(int l, const std::string& text) override { source[l] = text; }
  void SetNumberText(int l, const std::string& text) override { number[l] = text; }
  void SetStateSlider(int v) override { slider = v; }
  void SetActionPopup(int l, int item, bool shown) override { popup[l] = shown ? item : 0; }
  void SetSourceStyle(int l, SourceTextStyle s) override { style[l] = s; }
  std::map<int, std::string> source, number;
  std::map<int, int> popup;
  std::map<int, SourceTextStyle> style;
  // -1 means the editor never moved the slider.
  int slider = -1;
};

class PatchEditorTest : public ::testing::Test {
 protected:
  // Resets the pause state, engine model and editor before the fakes are installed, then builds
  // three named actions so tests can use action numbers 0 to 2. A single timer named "Clock" is
  // also set up.
  void SetUp() override {
    ResetPauseState();
    ResetEngineModel();
    ResetPatchEditor();
    SetPatchSurface(&surface);
    SetAlertPresenter(&alerts);
    for (int a = 0; a < 3; ++a) {
      ASSERT_EQ(CreateAction(nullptr, 2), 1);
      CopyToField(ActionList[a]->actName, sizeof ActionList[a]->actName,
                  "Action " + std::to_string(a + 1));
    }
    auto* t = new _tsrc{};
    CopyToField(t->tsrcName, sizeof t->tsrcName, "Clock");
    TimerList[0] = t;
    gMaxTimers = 1;
  }
  // Detaches the surface and the alert presenter first, because both are fixture members destroyed
  // after TearDown and the editor must not keep pointers to them.
  void TearDown() override {
    SetAlertPresenter(nullptr);
    SetPatchSurface(nullptr);
    ResetPatchEditor();
    ResetEngineModel();
  }

  // A timer line named `name` in `state` on action `action`.
  PatchRecord& AddTimerLine(int state, const std::string& name, int action = 0) {
    PatchRecord& line = NextLine(state);
    line.patchSrcType = kSrcTimer;
    auto* t = new _tsrc{};
    CopyToField(t->tsrcName, sizeof t->tsrcName, name);
    line.patchSrc.timer = t;
    line.patchSrcTimerID = 0;
    Assign(line, action);
    return line;
  }
  // Stores the element index both in the source and in patchSrcVideoID, and always assigns action
  // 1. The undo test checks that all three come back.
  PatchRecord& AddVideoLine(int state, const std::string& name, int element) {
    PatchRecord& line = NextLine(state);
    line.patchSrcType = kSrcVideo;
    auto* v = new _vsrc{};
    CopyToField(v->vsrcName, sizeof v->vsrcName, name);
    v->vsrcElemIndex = element;
    v->vsrcObjectIndex = 0;
    line.patchSrc.video = v;
    line.patchSrcVideoID = element;
    Assign(line, 1);
    return line;
  }
  // Appends at gMaxPatches[state] and raises gMaxStates so the state is counted. For example, the
  // first line in state 2 while gMaxStates is 1 makes gMaxStates 3.
  PatchRecord& NextLine(int state) {
    const int l = gMaxPatches[state]++;
    if (state + 1 > gMaxStates) gMaxStates = state + 1;
    return PatchData[state][l];
  }
  // Sets the number and the pointer together, because the tests compare both.
  static void Assign(PatchRecord& line, int action) {
    line.patchActNr = action;
    line.patchAction = ActionList[action];
  }
  // Names are the prefix plus the index, so FillState(1, 2, "b") adds b0 and b1.
  void FillState(int state, int n, const std::string& prefix = "T") {
    for (int i = 0; i < n; ++i) AddTimerLine(state, prefix + std::to_string(i));
  }
  // The source names of a state's lines, in order.
  static std::vector<std::string> Names(int state) {
    std::vector<std::string> out;
    for (int i = 0; i < gMaxPatches[state]; ++i) {
      const PatchRecord& p = PatchData[state][i];
      out.push_back(p.patchSrc.any ? PatchSourceText(p) : std::string("<none>"));
    }
    return out;
  }
  static void Select(int state, std::initializer_list<int> lines) {
    for (int i : lines) PatchData[state][i].patchSelected = 1;
  }
  // Scans every slot up to kLinesPerState, not just the filled ones, so a selection left beyond
  // the last line is caught.
  static std::vector<int> Selected(int state) {
    std::vector<int> out;
    for (int i = 0; i < kLinesPerState; ++i)
      if (PatchData[state][i].patchSelected) out.push_back(i);
    return out;
  }
  // Only sets the engine's current state; the editor calls below are still passed their state
  // number separately.
  static void Current(int state) { gCurrentState.store(state); }

  RecordingSurface surface;
  FakeAlertPresenter alerts;
};

using Names_ = std::vector<std::string>;

// States a (2 lines), b (2) and c (3). Emptying state 1 moves c down to index 1, clears its old
// slot 2 and moves the current state from 2 to 1 so it stays on c. Each RecallPatchUndo after that
// alternates between undo and redo.
TEST_F(PatchEditorTest, DeletingEveryLineOfAStateDropsItAndKeepsTheEngineInItsState) {
  FillState(0, 2, "a");
  FillState(1, 2, "b");
  FillState(2, 3, "c");
  // The engine runs state 3 while the second state is emptied from the list.
  Current(2);
  Select(1, {0, 1});
  RemoveSelectedPatchLines(1);
  EXPECT_EQ(gMaxStates, 2);
  EXPECT_EQ(Names(1), (Names_{"c0", "c1", "c2"}));
  EXPECT_EQ(gMaxPatches[2], 0);
  EXPECT_EQ(PatchData[2][0].patchSrc.any, nullptr);
  EXPECT_EQ(gCurrentState.load(), 1) << "the engine stays on the lines it was running";
  EXPECT_EQ(gConfigChanged, 1);

  // Undo puts the state back in its place; redo drops it again; undo again.
  RecallPatchUndo(1);
  EXPECT_EQ(gMaxStates, 3);
  EXPECT_EQ(Names(1), (Names_{"b0", "b1"}));
  EXPECT_EQ(Names(2), (Names_{"c0", "c1", "c2"}));
  EXPECT_EQ(gCurrentState.load(), 1) << "the restored state is the one in view";
  RecallPatchUndo(1);
  EXPECT_EQ(gMaxStates, 2);
  EXPECT_EQ(Names(1), (Names_{"c0", "c1", "c2"}));
  RecallPatchUndo(1);
  EXPECT_EQ(Names(1), (Names_{"b0", "b1"}));
}

// State 0 is never dropped: it stays counted with zero lines.
TEST_F(PatchEditorTest, TheOnlyLineOfTheOnlyStateGoesButTheStateStays) {
  AddTimerLine(0, "only");
  Select(0, {0});
  RemoveSelectedPatchLines(0);
  EXPECT_EQ(gMaxStates, 1);
  EXPECT_EQ(gMaxPatches[0], 0);
  EXPECT_EQ(PatchData[0][0].patchSrc.any, nullptr);
}

TEST_F(PatchEditorTest, ClearInTheNewEmptyStateChangesNothing) {
  FillState(0, 2);
  // State 1 equals gMaxStates here, so it is the empty state after the last. Mode 0 means no undo
  // record was made.
  Current(1);  // the new empty state after the last
  RemoveSelectedPatchLines(1);
  EXPECT_EQ(gMaxStates, 1);
  EXPECT_EQ(gPatchEditBuf.mode, 0);
  EXPECT_EQ(gConfigChanged, 0);
}

TEST_F(PatchEditorTest, PasteIntoTheNewEmptyStateCreatesIt) {
  FillState(0, 3);
  Select(0, {0, 2});
  CopyPatchState();
  Current(1);
  PastePatchState();
  EXPECT_EQ(gMaxStates, 2);
  EXPECT_EQ(Names(1), (Names_{"T0", "T2"}));
  EXPECT_EQ(gConfigChanged, 1);
  // Undo takes the new state away again.
  RecallPatchUndo(1);
  EXPECT_EQ(gMaxStates, 1);
  EXPECT_EQ(gMaxPatches[1], 0);
}

// The 3 copied lines plus 23 existing ones pass the state's limit. Paste and Insert are each tried
// and must show exactly one alert, leave 23 lines, make no undo record and mark nothing changed.
TEST_F(PatchEditorTest, PasteOrInsertBeyondTheLimitRaisesAlert14AndChangesNothing) {
  FillState(0, 3, "x");
  Select(0, {0, 1, 2});
  CopyPatchState();
  FillState(1, 23);
  Current(1);
  for (auto op : {&PastePatchState, &InsertPatchState}) {
    alerts.shown.clear();
    op();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Patch List overflow!");
    EXPECT_EQ(gMaxPatches[1], 23);
    EXPECT_EQ(gPatchEditBuf.mode, 0);
    EXPECT_EQ(gConfigChanged, 0);
  }
}

TEST_F(PatchEditorTest, ClicksSelectLinesByTheirModifiers) {
  struct Case {
    std::vector<int> before;
    int line;
    ClickKind click;
    std::vector<int> after;
  };
  const Case cases[] = {
      {{}, 5, ClickKind::kShift, {0, 1, 2, 3, 4, 5}},
      {{}, 0, ClickKind::kShift, {}},
      {{2}, 6, ClickKind::kShift, {2, 3, 4, 5, 6}},
      {{4}, 1, ClickKind::kShift, {1, 2, 3, 4}},
      {{2, 8}, 5, ClickKind::kShift, {2, 3, 4, 5}},
      {{2, 8}, 8, ClickKind::kShift, {2, 8}},
      {{2, 8}, 5, ClickKind::kCommand, {2, 5, 8}},
      {{2, 5, 8}, 5, ClickKind::kCommand, {2, 8}},
      {{2, 8}, 5, ClickKind::kPlain, {5}},
      {{2, 8}, 12, ClickKind::kPlain, {}},  // an empty line: nothing stays selected
  };
  FillState(0, 10);
  for (const Case& c : cases) {
    // Clears every slot before each case, so the cases do not leak into one another.
    for (int i = 0; i < kLinesPerState; ++i) PatchData[0][i].patchSelected = 0;
    for (int i : c.before) PatchData[0][i].patchSelected = 1;
    CheckPatchLine(c.line, c.click);
    EXPECT_EQ(Selected(0), c.after) << "click on " << c.line;
  }
}

TEST_F(PatchEditorTest, CopiedLinesKeepTheirSourcesAfterTheOriginalsAreDeleted) {
  FillState(0, 3);
  Select(0, {1, 2});
  // The clipboard must hold its own copies, since the delete on the next line releases the
  // originals.
  CopyPatchState();
  RemoveSelectedPatchLines(0);
  EXPECT_EQ(Names(0), (Names_{"T0"}));
  PastePatchState();
  EXPECT_EQ(Names(0), (Names_{"T0", "T1", "T2"}));
  // Each pasted line owns a new copy; a second paste makes yet other copies.
  PastePatchState();
  EXPECT_EQ(Names(0), (Names_{"T0", "T1", "T2", "T1", "T2"}));
  EXPECT_NE(PatchData[0][1].patchSrc.any, PatchData[0][3].patchSrc.any);
  EXPECT_EQ(PatchData[0][5].patchSrc.any, nullptr);
}

TEST_F(PatchEditorTest, InsertGoesAfterTheLastSelectedLine) {
  FillState(0, 4);
  Select(0, {0});
  CopyPatchState();
  for (int i = 0; i < 4; ++i) PatchData[0][i].patchSelected = 0;
  Select(0, {1, 2});
  InsertPatchState();
  EXPECT_EQ(Names(0), (Names_{"T0", "T1", "T2", "T0", "T3"}));
  EXPECT_EQ(gConfigChanged, 1);
  RecallPatchUndo(0);
  EXPECT_EQ(Names(0), (Names_{"T0", "T1", "T2", "T3"}));
}

TEST_F(PatchEditorTest, UndoRedoUndoOfADeleteWithVideoLines) {
  AddTimerLine(0, "t", 2);
  AddVideoLine(0, "x position", 0);
  AddVideoLine(0, "size", 5);
  Select(0, {1, 2});
  RemoveSelectedPatchLines(0);
  EXPECT_EQ(gMaxPatches[0], 1);
  // Cleared so the check below sees the undo's own change mark.
  gConfigChanged = 0;

  RecallPatchUndo(0);
  ASSERT_EQ(gMaxPatches[0], 3);
  EXPECT_EQ(gConfigChanged, 1);
  const PatchRecord& size = PatchData[0][2];
  ASSERT_EQ(size.patchSrcType, kSrcVideo);
  ASSERT_NE(size.patchSrc.video, nullptr);
  EXPECT_STREQ(size.patchSrc.video->vsrcName, "size");
  EXPECT_EQ(size.patchSrc.video->vsrcElemIndex, 5);
  EXPECT_EQ(size.patchSrcVideoID, 5);
  EXPECT_EQ(size.patchActNr, 1);
  EXPECT_EQ(size.patchAction, ActionList[1]);
  EXPECT_EQ(PatchData[0][0].patchAction, ActionList[2]);
  // The mode reads 1 after the delete and the redo and 2 after an undo, flipping with each recall.
  EXPECT_EQ(gPatchEditBuf.mode, 2);

  RecallPatchUndo(0);  // redo: deleted again
  EXPECT_EQ(gMaxPatches[0], 1);
  EXPECT_EQ(PatchData[0][1].patchSrc.any, nullptr);
  EXPECT_EQ(gPatchEditBuf.mode, 1);

  RecallPatchUndo(0);  // and back once more
  EXPECT_EQ(gMaxPatches[0], 3);
  EXPECT_STREQ(PatchData[0][1].patchSrc.video->vsrcName, "x position");
}

// The undo record belongs to state 0. A recall from state 1 changes nothing and leaves the record
// in place, with mode still 1.
TEST_F(PatchEditorTest, UndoInAnotherStateDoesNothing) {
  FillState(0, 2);
  FillState(1, 2, "b");
  Select(0, {0});
  RemoveSelectedPatchLines(0);
  gConfigChanged = 0;
  Current(1);
  RecallPatchUndo(1);
  EXPECT_EQ(Names(0), (Names_{"T1"}));
  EXPECT_EQ(Names(1), (Names_{"b0", "b1"}));
  EXPECT_EQ(gPatchEditBuf.mode, 1);
  EXPECT_EQ(gConfigChanged, 0);
}

TEST_F(PatchEditorTest, LineDragMovesTheLineExceptOntoItselfOrAnEmptyLine) {
  FillState(0, 4);
  struct Case {
    int from, to;
    Names_ after;
    bool moved;
  };
  const Case cases[] = {
      {1, 1, {"T0", "T1", "T2", "T3"}, false},
      {1, 6, {"T0", "T1", "T2", "T3"}, false},
      {0, 2, {"T1", "T2", "T0", "T3"}, true},
      {2, 0, {"T0", "T1", "T2", "T3"}, true},
  };
  for (const Case& c : cases) {
    gConfigChanged = 0;
    ASSERT_TRUE(BeginPatchLineDrag(c.from));
    EXPECT_EQ(HandlePatchLineDragged(c.to), c.moved);
    EXPECT_EQ(Names(0), c.after) << c.from << " -> " << c.to;
    EXPECT_EQ(gConfigChanged, 1);
    EXPECT_EQ(gPatchLineDragged, -1);
  }
  EXPECT_FALSE(BeginPatchLineDrag(7)) << "an empty line cannot be dragged";
}

// Lines on actions 0, 1 and 2 are copied and then deleted, so both the clipboard and the undo
// record hold them. After action 1 is removed, PatchActionRemoved(1) should map 1 to 0 and 2 to 1
// in both.
TEST_F(PatchEditorTest, RemovedActionsRenumberTheClipboardAndTheUndoRecord) {
  AddTimerLine(0, "on0", 0);
  AddTimerLine(0, "on1", 1);
  AddTimerLine(0, "on2", 2);
  Select(0, {0, 1, 2});
  CopyPatchState();
  RemoveSelectedPatchLines(0);
  // Action 1 goes: its lines fall back to action 0, those on action 2 follow it down.
  {
    // Holds the engine paused while ActionList is rearranged.
    EnginePause pause;
    delete ActionList[1];
    ActionList[1] = ActionList[2];
    ActionList[2] = nullptr;
    gMaxActions = 2;
  }
  PatchActionRemoved(1);
  RecallPatchUndo(0);
  ASSERT_EQ(gMaxPatches[0], 3);
  EXPECT_EQ(PatchData[0][0].patchActNr, 0);
  EXPECT_EQ(PatchData[0][1].patchActNr, 0);
  EXPECT_EQ(PatchData[0][2].patchActNr, 1);
  EXPECT_EQ(PatchData[0][2].patchAction, ActionList[1]);
  Current(1);
  PastePatchState();
  EXPECT_EQ(PatchData[1][2].patchAction, ActionList[1]);
}

// Here PatchActionRemoved is not called. On paste, the copied action number 2 is outside the
// single remaining action and falls back to 0.
TEST_F(PatchEditorTest, NumbersOutOfRangeOnPasteFallBackToActionZero) {
  AddTimerLine(0, "late", 2);
  Select(0, {0});
  CopyPatchState();
  // Actions cleared behind the clipboard's back (a new configuration): only one is left.
  {
    EnginePause pause;
    delete ActionList[2];
    delete ActionList[1];
    ActionList[2] = ActionList[1] = nullptr;
    gMaxActions = 1;
  }
  PastePatchState();
  EXPECT_EQ(PatchData[0][1].patchActNr, 0);
  EXPECT_EQ(PatchData[0][1].patchAction, ActionList[0]);
}

TEST_F(PatchEditorTest, LineTextsAndStylesOfThePage) {
  AddTimerLine(0, "Clock", 1);
  // A HID line whose device is disconnected and which is selected, on action 0.
  PatchRecord& hid = NextLine(0);
  hid.patchSrcType = kSrcHID;
  hid.patchSrc.hid = new _sens{};
  CopyToField(hid.patchSrc.hid->devProduct, 256, "Pad");
  CopyToField(hid.patchSrc.hid->hsrcName, 256, "Fader");
  hid.patchSrc.hid->hsrcDisconnected = 1;
  hid.patchSelected = 1;
  Assign(hid, 0);
  UpdatePatchEntries();
  EXPECT_EQ(surface.source[0], "Clock");
  EXPECT_EQ(surface.number[0], "1");
  EXPECT_EQ(surface.popup[0], 2);
  EXPECT_EQ(surface.source[1], "Pad Fader");
  // Numbers are the line index plus 1. The disconnected line's number carries a "!".
  EXPECT_EQ(surface.number[1], "2!");
  EXPECT_EQ(surface.style[1], (SourceTextStyle{false, true})) << "unresolved: small, never bold";
  EXPECT_EQ(surface.source[2], " ");
  EXPECT_EQ(surface.popup[2], 0);
}

TEST_F(PatchEditorTest, TheSliderReachesOneStateBeyondTheLast) {
  // With no lines at all, any slider value is held at 0.
  EXPECT_EQ(StateSliderHandler(3), 0) << "one empty state holds the slider at 0";
  FillState(0, 1);
  FillState(1, 1);
  // Two states allow index 2, one past the last. Both 5 and the 7 given to SelectState clamp to 2,
  // and SelectState also sets the engine state and the slider.
  EXPECT_EQ(StateSliderHandler(5), 2);
  EXPECT_EQ(SelectState(7), 2);
  EXPECT_EQ(gCurrentState.load(), 2);
  EXPECT_EQ(surface.slider, 2);
  // With every state taken there is no new state to reach, so nothing can be pasted beyond them.
  gMaxStates = kMaxStates;
  // With kMaxStates taken, the clamp stops at kMaxStates - 1.
  EXPECT_EQ(StateSliderHandler(kMaxStates), kMaxStates - 1);
  EXPECT_EQ(SelectState(kMaxStates), kMaxStates - 1);
}

TEST_F(PatchEditorTest, EditMenuFollowsLinesSelectionClipboardAndUndo) {
  // With no lines, no item is enabled. Lines enable Select All, a selection enables Copy and
  // Clear, and the clipboard enables Paste and Insert.
  PatchEditState s = GetPatchEditState();
  EXPECT_FALSE(s.selectAll || s.copy || s.paste || s.clear);
  FillState(0, 2);
  s = GetPatchEditState();
  EXPECT_TRUE(s.selectAll);
  EXPECT_FALSE(s.copy);
  Select(0, {1});
  CopyPatchState();
  s = GetPatchEditState();
  EXPECT_TRUE(s.copy && s.clear && s.selectNone && s.paste && s.insert);
  PastePatchState();
  // A paste leaves undo mode 1, and ClearPatchUndo sets it back to 0.
  EXPECT_EQ(GetPatchEditState().undoMode, 1);
  ClearPatchUndo();
  EXPECT_EQ(GetPatchEditState().undoMode, 0);
}

}  // namespace
}  // namespace zm
