// The action editor: undo, the helpers of the field setters and the mode setters. The dispatcher
// and the drag-a-number fields are in action_editor_dispatch.cpp, the display in
// action_editor_display.cpp, the variable, table and next-action popups in
// action_editor_popups.cpp.
#include "ui/action_editor.h"

#include <algorithm>
#include <optional>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/connect/connect.h"
#include "engine/connect/needs.h"
#include "engine/midi_out.h"
#include "engine/source_lists.h"
#include "platform/pause.h"
#include "sources/hid/hid_kit.h"
#include "sources/hid/hid_usage_names.h"
#include "platform/alert_table.h"
#include "ui/action_editor_internal.h"
#include "ui/slider_position.h"

namespace zm {

// ---- Tables ---------------------------------------------------------------------------------------
const int actContModes[19] = {0, 0, 1, 2, 3, 10, 12, 14, 14, 5, 6, 7, 11, 13, 15, 15, 4, 8, 9};
// Popup item i, counted from 1, maps to command actGenOutModes[i − 1], so items 2 and 3 both give
// command 1. Each Menus table is the inverse, from command to item, and names the first of two
// items that share a command.
const int actGenOutModes[9] = {0, 1, 1, 2, 3, 4, 6, 5, 7};
const int actStoreModes[9] = {0, 1, 2, 3, 4, 8, 5, 6, 7};
const int actContMenus[16] = {1, 3, 4, 5, 17, 10, 11, 12, 18, 19, 6, 13, 7, 14, 8, 15};
const int actGenOutMenus[8] = {1, 2, 4, 5, 6, 8, 7, 9};
const int actStoreMenus[9] = {1, 2, 3, 4, 5, 7, 8, 9, 6};
const int kSlideRanges[5] = {127, 9999, 255, 511, 1023};

// Holds one undo copy and one redo copy for a single action. Mode 0 means empty, mode 1 means the
// next recall undoes, and mode 2 means it redoes.
ActionEditBuffer gActionEditBuf;

namespace action_editor_detail {

ActionEditorSurface* gSurface = nullptr;
EditorLinks* gLinks = nullptr;
// Bumped by ResetActionEditor and ActionEditorActionRemoved and read through ActionEditorEpoch.
// Two readings that differ show that a reset or an action removal happened in between.
unsigned gShownEpoch = 0;

EditorLinks& L() {
  // Without installed links an empty static EditorLinks is returned, so callers reach its members
  // without a null check.
  static EditorLinks none;
  return gLinks != nullptr ? *gLinks : none;
}

// actActionSourceNr records the feeding action counted from 1, with 0 for none, so action a is
// stored as a + 1. The old target's reference is cleared only while it still names a, so a
// reference that another action has set there survives.
void MoveNextActionReference(int a, int from, int to) {
  if (_action* prev = ActionAt(from); prev != nullptr && prev->actActionSourceNr == a + 1)
    prev->actActionSourceNr = 0;
  if (_action* next = ActionAt(to)) next->actActionSourceNr = a + 1;
}

}  // namespace action_editor_detail

using namespace action_editor_detail;

namespace {

// What the undo record was taken against: the action record and the variable, table and timer
// records present then. A restore is refused once any of them was removed or moved, since the
// record's numbers would then name other records.
struct Snapshot {
  const _action* record = nullptr;
  // Slots past a list's count at snapshot time stay null, and SnapshotStillValid does not check
  // null slots.
  const void* variables[kMaxVariables] = {};
  const void* tables[kMaxTables] = {};
  const void* timers[kMaxTimers] = {};
};
Snapshot gSnapshot;

// Only pointers are copied, not records, because identity is what SnapshotStillValid compares.
void TakeSnapshot(int a) {
  gSnapshot.record = ActionList[a];
  for (int i = 0; i < kMaxVariables; ++i) gSnapshot.variables[i] = i < gMaxVariables ? VariableList[i] : nullptr;
  for (int i = 0; i < kMaxTables; ++i) gSnapshot.tables[i] = i < gMaxTables ? TableList[i] : nullptr;
  for (int i = 0; i < kMaxTimers; ++i) gSnapshot.timers[i] = i < gMaxTimers ? TimerList[i] : nullptr;
}

// Lists may have grown since; every record present at the snapshot must still be in its place.
bool SnapshotStillValid(int a) {
  if (ActionList[a] != gSnapshot.record) return false;
  // A slot present at the snapshot fails when the list has shrunk below that slot or now holds a
  // different record there.
  for (int i = 0; i < kMaxVariables; ++i)
    if (gSnapshot.variables[i] != nullptr && (i >= gMaxVariables || VariableList[i] != gSnapshot.variables[i])) return false;
  for (int i = 0; i < kMaxTables; ++i)
    if (gSnapshot.tables[i] != nullptr && (i >= gMaxTables || TableList[i] != gSnapshot.tables[i])) return false;
  for (int i = 0; i < kMaxTimers; ++i)
    if (gSnapshot.timers[i] != nullptr && (i >= gMaxTimers || TimerList[i] != gSnapshot.timers[i])) return false;
  return true;
}

}  // namespace

void SetActionEditorSurface(ActionEditorSurface* surface) { gSurface = surface; }
ActionEditorSurface* GetActionEditorSurface() { return gSurface; }
void SetActionEditorLinks(EditorLinks* links) { gLinks = links; }

// This empties the undo state and ends any slider drag but leaves the undo menu alone;
// ClearActionEditBuffer updates the menu as well.
void ResetActionEditor() {
  gActionEditBuf.mode = 0;
  gActionEditBuf.actionIndex = 0;
  gActionEditBuf.undoCopy = _action{};
  gActionEditBuf.redoCopy = _action{};
  gSnapshot = Snapshot{};
  EndNumSliderDrag();
  ++gShownEpoch;
}

unsigned ActionEditorEpoch() { return gShownEpoch; }

// ---- Undo -----------------------------------------------------------------------------------------
void StoreActionEdit(int a, int mode) {
  // Mode 1 records the state before an edit, as undo; mode 2 records the state before an undo is
  // applied, as redo. Any other mode is ignored, and so is a mode 2 store for an action without a
  // pending undo.
  _action* act = ActionAt(a);
  if (act == nullptr || (mode != 1 && mode != 2)) return;
  // The copies take the whole record, whose running values the tick writes.
  EnginePause pause;
  // For the same action, a new mode 1 store replaces the undo copy and sets mode 1, so any pending
  // redo is no longer offered.
  if (gActionEditBuf.mode != 0 && gActionEditBuf.actionIndex == a) {
    (mode == 1 ? gActionEditBuf.undoCopy : gActionEditBuf.redoCopy) = *act;
    gActionEditBuf.mode = mode;
    if (mode == 1) TakeSnapshot(a);
  } else if (mode == 1) {
    gActionEditBuf.undoCopy = *act;
    gActionEditBuf.actionIndex = a;
    gActionEditBuf.mode = 1;
    TakeSnapshot(a);
  }
  // The menu follows the buffer's mode even when nothing was stored.
  ChangeUndoMenu(gActionEditBuf.mode);
}

void RecallActionUndo(int a) {
  ActionEditBuffer& b = gActionEditBuf;
  // Only the action the buffer was taken for can be restored; any other index does nothing.
  if (b.actionIndex != a || (b.mode != 1 && b.mode != 2)) return;
  _action* act = ActionAt(a);
  if (act == nullptr) return;
  if (!SnapshotStillValid(a)) {
    // The records the copies name are gone or moved: the copies are of no use any more.
    ClearActionEditBuffer();
    return;
  }
  {
    // The engine is paused while the record is read and written, as it is in StoreActionEdit.
    EnginePause pause;
    const int nextBefore = act->actOutNextAction;
    // The action's own back reference belongs to the action that feeds it, not to this edit.
    const int fedBy = act->actActionSourceNr;
    if (b.mode == 1) {
      // For an undo, the current state is stored as redo first, which also sets mode 2 through
      // StoreActionEdit, before the undo copy overwrites it.
      StoreActionEdit(a, 2);
      *act = b.undoCopy;
    } else {
      *act = b.redoCopy;
      // After a redo, mode returns to 1, so the next recall undoes again from the same undo copy.
      b.mode = 1;
      ChangeUndoMenu(1);
    }
    // The copy's pointers were those of its time: resolve them from the numbers again; and the
    // data range may have changed since: the action follows the one in force.
    ResolveActionPointers(act);
    FollowDataRange(act);
    // The kept reference is written back over the copy's, and it becomes 0 if it lies outside
    // 0..gMaxActions.
    act->actActionSourceNr = fedBy >= 0 && fedBy <= gMaxActions ? fedBy : 0;
    // A restored next-action choice moves the back reference as the choice itself did: the
    // target before the restore loses this action's reference, the restored target gets it.
    if (act->actOutNextAction != nextBefore)
      MoveNextActionReference(a, nextBefore, act->actOutNextAction);
  }
  // The list, menus and next-action popup are refreshed after the pause has ended, once the record
  // is final.
  CallLink(L().refreshActionList);
  CallLink(L().changeActionMenus);
  RebuildNextActionPopup();
  ShowSelectedAction(a);
}

void ClearActionEditBuffer() {
  ResetActionEditor();
  ChangeUndoMenu(0);
}

// Keeps the buffer's action numbers valid after action `removed` leaves the list and the later
// actions move down by one.
void ActionEditorActionRemoved(int removed) {
  ++gShownEpoch;
  NumSliderDropIfGone();
  ActionEditBuffer& b = gActionEditBuf;
  if (b.mode == 0) return;
  if (b.actionIndex == removed) {
    ClearActionEditBuffer();
    return;
  }
  // With action 2 removed, a buffer on action 5 moves to 4. In each copy, next action 5 becomes 4
  // and next action 2 becomes 0; the 1-based source 6 becomes 5 and source 3 becomes 0.
  if (b.actionIndex > removed) --b.actionIndex;
  for (_action* c : {&b.undoCopy, &b.redoCopy}) {
    if (c->actOutNextAction == removed) c->actOutNextAction = 0;
    else if (c->actOutNextAction > removed) --c->actOutNextAction;
    if (c->actActionSourceNr == removed + 1) c->actActionSourceNr = 0;
    else if (c->actActionSourceNr > removed + 1) --c->actActionSourceNr;
  }
  // The record moved with the list.
  gSnapshot.record = ActionAt(b.actionIndex);
}

// ---- Helpers of the setters -----------------------------------------------------------------------
float XRangeValue(int v, int range) {
  // The 0..127 slider position is scaled onto `range` steps, cut to a whole step by TruncToInt and
  // returned as a fraction of range. For v = 64 and range 10, scaled is 5.039. A range of 0 or
  // below counts as 127.
  if (range <= 0) range = 127;
  const double scaled = static_cast<double>(v) / 127.0 * range;
  return static_cast<float>(TruncToInt(scaled)) / static_cast<float>(range);
}

// Each slider control id maps to the action field it edits. Any other id gives a null member
// pointer, which ValueSliderPos turns into position 0.
float _action::*action_editor_detail::ValueSliderField(int n) {
  switch (n) {
    case 405: return &_action::actChangeValue;
    case 502: return &_action::actContValue;
    case 505: return &_action::actCont2Value;
    case 606: return &_action::actStoreValue;
    case 704: return &_action::actGenOutValue;
    case 709: return &_action::actGenOut2Value;
    default: return nullptr;
  }
}

// Sliders 405 and 606, and a null action, use the plain position over 127. The other sliders first
// snap the position to the action's actSliderangeValue steps through XRangeValue. Both paths hand
// the fraction and Range() to ShownValue.
SliderScale action_editor_detail::ValueSliderScale(const _action* a, int n) {
  const float dataRange = Range();
  if (n == 405 || n == 606 || a == nullptr)
    return SliderScale(127, [dataRange](int p) { return ShownValue(static_cast<float>(p) / 127.0f, dataRange); });
  const int range = a->actSliderangeValue;
  return SliderScale(127, [range, dataRange](int p) { return ShownValue(XRangeValue(p, range), dataRange); });
}

int action_editor_detail::ValueSliderPos(const _action* a, int n) {
  float _action::*const field = ValueSliderField(n);
  // The position comes from the scale's PositionOf the field's current value, and is 0 for a null
  // action or an unknown slider.
  return a != nullptr && field != nullptr ? ValueSliderScale(a, n).PositionOf(a->*field) : 0;
}

void ShowHideControl(int n, int show) {
  if (show != 0) Show(n);
  else Hide(n);
}

// When fromVariable is 0, n and n + 1 are shown and n + 2 is hidden; otherwise the reverse. For
// 852, that is the value slider and its text against the variable menu 854.
void OutToggleGUISet(int n, byte fromVariable) {
  if (fromVariable == 0) {
    Show({n, n + 1});
    Hide(n + 2);
  } else {
    Hide({n, n + 1});
    Show(n + 2);
  }
}

int EditedActionIndex() {
  // Falls back to action 0 when the selected index names no action.
  if (ActionAt(gSelectedAction) != nullptr) return gSelectedAction;
  return 0;
}

// ---- Mode setters ---------------------------------------------------------------------------------
void BehaActionMode(int a, int item) {
  _action* act = ActionAt(a);
  // Popup items are 1-based while the stored mode is 0-based, so item 3 stores 2. Out-of-range
  // items change nothing.
  if (act == nullptr || item < 1 || item > 8) return;
  act->actBehaveMode = item - 1;
  BehaShowActivitySetting(act);
}

void BehaActVarMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  act->actBehaFixed = item - 1;
  // Item 1 (actBehaFixed 0) shows the fixed-value controls 305 to 307; item 2 fills and shows the
  // variable menu 308.
  if (item == 1) {
    Hide(308);
    Show({305, 306, 307});
  } else {
    AdjustVariableMenu(308, act->actBehaActVarNr, 3);
    Show(308);
    Hide({305, 306, 307});
  }
}

void ChangeActionMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 4) return;
  act->actChangeCmd = static_cast<short>(item - 1);
  switch (act->actChangeCmd) {
    case 1:
      Hide({402, 407});
      // Table popup items are offset by 3 from the table number, so table 0 shows as item 3.
      SetVal(401, act->actChangeTabNr + 3);
      Show(401);
      Hide(403);
      break;
    case 2:
    case 3:
      Hide(401);
      SetVal(407, act->actChangeFixed + 1);
      Show(407);
      // actChangeFixed 1 takes the amount from variable menu 402. Otherwise group 403 is shown
      // with its label, slider position and value text.
      if (act->actChangeFixed != 1) {
        Hide(402);
        Show(403);
        SetText(404, act->actChangeCmd == 2 ? "Incr" : "Decr");
        SetVal(405, ValueSliderPos(act, 405));
        // The text is the stored fraction times the data range, so 0.5 with a range of 127 shows
        // as 63.5.
        SetText(406, F2(static_cast<double>(act->actChangeValue) * Range()));
      } else {
        Hide(403);
        AdjustVariableMenu(402, act->actChangeVarNr, 3);
        Show(402);
      }
      break;
    default:
      // Command 0, and any value not handled above, hides all four groups.
      Hide({402, 407, 401, 403});
      break;
  }
}

void ChangeActionVarMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  act->actChangeFixed = item - 1;
  if (item == 1) {
    Hide(402);
    Show(403);
  } else {
    AdjustVariableMenu(402, act->actChangeVarNr, 3);
    Show(402);
    Hide(403);
  }
}

namespace {
// Popup 501 shows actContFixed + 1. Fixed 0 shows slider 502 and text 503; otherwise variable menu
// 504 is shown. `tested` also shows variable menu 509, filled from actContIfVarNr.
void ShowContThreshold(const _action* act, bool tested) {
  SetVal(501, act->actContFixed + 1);
  Show(501);
  if (act->actContFixed == 0) {
    Show({502, 503});
  } else {
    AdjustVariableMenu(504, act->actContVarNr, 3);
    Show(504);
  }
  if (tested) {
    AdjustVariableMenu(509, act->actContIfVarNr, 3);
    Show(509);
  }
}
// These modes show both slider groups and 507 and 508, but not the fixed-or-variable popup 501.
void ShowContBounds(const _action* act, bool tested) {
  Show({502, 503, 505, 506, 507, 508});
  if (tested) {
    AdjustVariableMenu(509, act->actContIfVarNr, 3);
    Show(509);
  }
}
}  // namespace

void ContinueActionMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 19) return;
  // actContModes turns the item into a command: item 6 gives command 10, a threshold mode without
  // the tested variable.
  act->actContCmd = static_cast<short>(actContModes[item - 1]);
  // Everything is hidden first, so each case shows only its own controls; commands 0 and 4 leave
  // all of them hidden.
  for (int n = 501; n <= 509; ++n) Hide(n);
  switch (act->actContCmd) {
    case 1: case 2: case 3: case 8: case 9: case 10:
      ShowContThreshold(act, false);
      break;
    case 5: case 6: case 7: case 11:
      ShowContThreshold(act, true);
      break;
    case 12: case 14:
      ShowContBounds(act, false);
      break;
    case 13: case 15:
      ShowContBounds(act, true);
      break;
    default:
      break;
  }
}

void ContActionVarMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  act->actContFixed = static_cast<byte>(item - 1);
  if (item == 1) {
    Hide(504);
    Show({502, 503});
  } else {
    AdjustVariableMenu(504, act->actContVarNr, 3);
    Show(504);
    Hide({502, 503});
  }
}

namespace {
// Fills and shows slider 606 and its text 607 and sets label 608 without showing it, so each
// caller shows 608 itself.
void ShowStoreValue(const _action* act, const char* label) {
  SetVal(606, ValueSliderPos(act, 606));
  SetText(607, F2(static_cast<double>(act->actStoreValue) * Range()));
  Show({606, 607});
  SetText(608, label);
}
}  // namespace

void StoreActionMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 9) return;
  // Item 6 gives command 8, the table case that also shows variable menu 610.
  act->actStoreCmd = static_cast<short>(actStoreModes[item - 1]);
  // Everything is hidden first; for the table modes, 620 is shown only after popup 602 and menu
  // 603 are filled.
  Hide({620, 601, 604, 605, 606, 607, 608, 616, 610});
  switch (act->actStoreCmd) {
    case 1:
    case 3:
      AdjustVariableMenu(601, act->actStoreVarNr, 3);
      Show(601);
      break;
    case 2:
    case 8:
      SetVal(602, act->actStoreTabNr + 3);
      AdjustVariableMenu(603, act->actStoreTabIndexVarNr, 3);
      Show(620);
      if (act->actStoreCmd == 8) {
        AdjustVariableMenu(610, act->actStoreVarNr, 3);
        Show(610);
      }
      break;
    case 4:
      AdjustVariableMenu(601, act->actStoreVarNr, 3);
      AdjustVariableMenu(604, act->actStoreVar2Nr, 3);
      Show({601, 604, 605});
      break;
    case 5:
      AdjustVariableMenu(604, act->actStoreVar2Nr, 3);
      Show({604, 605});
      ShowStoreValue(act, "Value");
      Show(608);
      break;
    case 6:
    case 7:
      SetVal(616, act->actStoreWrap);
      Show(616);
      AdjustVariableMenu(604, act->actStoreVar2Nr, 3);
      Show(604);
      ShowStoreValue(act, act->actStoreCmd == 6 ? "Incr" : "Decr");
      Show(608);
      break;
    default:
      break;
  }
}

// Builds the controls from the stored actGenOutCmd, so it serves both a new popup choice and a
// command that is already set.
void GenOutShowMode(int a) {
  _action* act = ActionAt(a);
  if (act == nullptr) return;
  Hide({708, 701, 703, 704, 705, 709, 710, 706, 711, 712});
  const auto threshold = [act] {
    SetVal(704, ValueSliderPos(act, 704));
    SetText(705, F2(static_cast<double>(act->actGenOutValue) * Range()));
    Show({704, 705});
  };
  switch (act->actGenOutCmd) {
    case 0:
      // Command 0 also hides 800; every other command shows it.
      Hide(800);
      break;
    case 1:
      Show(800);
      break;
    case 2: case 3: case 4: case 6:
      Show({800, 708});
      AdjustVariableMenu(701, act->actGenOutVarNr, 3);
      Show(701);
      SetVal(703, act->actGenOutCmdFixed + 1);
      Show(703);
      // actGenOutCmdFixed 0 takes the value from slider 704 with text 705; otherwise it comes from
      // variable menu 706.
      if (act->actGenOutCmdFixed == 0) {
        Hide(706);
        threshold();
      } else {
        AdjustVariableMenu(706, act->actGenOutValueVarNr, 3);
        Show(706);
        Hide({704, 705});
      }
      break;
    // Commands 5 and 7 use the fixed slider in every case and add the second slider 709 with text
    // 710. Popup 703 and menu 706 stay hidden.
    case 5: case 7:
      AdjustVariableMenu(701, act->actGenOutVarNr, 3);
      Show({701, 800, 708, 711, 712});
      Hide({703, 706});
      threshold();
      SetVal(709, ValueSliderPos(act, 709));
      SetText(710, F2(static_cast<double>(act->actGenOut2Value) * Range()));
      Show({709, 710});
      break;
    default:
      Show(800);
      break;
  }
}

void GenOutActionMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 9) return;
  // Following actGenOutModes, item 7 gives command 6 and item 8 gives command 5.
  act->actGenOutCmd = static_cast<short>(actGenOutModes[item - 1]);
  GenOutShowMode(a);
}

void GenOutActionVarMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  act->actGenOutCmdFixed = static_cast<byte>(item - 1);
  if (item == 1) {
    Hide(706);
    Show({704, 705});
  } else {
    AdjustVariableMenu(706, act->actGenOutValueVarNr, 3);
    Show(706);
    Hide({704, 705});
  }
}

namespace action_editor_detail {
void ShowStateSettings(_action* act) {
  // Popup 851 is the 1-based form of actStateFixed. Text 853 gets actStateValue + 1, so state 0
  // shows as 1.
  SetVal(851, act->actStateFixed + 1);
  SetVal(852, act->actStateValue);
  SetText(853, D(act->actStateValue + 1));
  OutToggleGUISet(852, static_cast<byte>(act->actStateFixed != 0));
  AdjustVariableMenu(854, act->actStateVarNr, 4);
}
}  // namespace action_editor_detail

namespace {
// The controls of the output kind the action has now.
void ShowOutKindSettings(_action* act) {
  // Statuses up to kOutMidiPitchBend take the MIDI controls, kOutStateChange takes the state
  // controls, and any other status is shown as OSC.
  const int status = act->outEvent.outStatus;
  if (status <= kOutMidiPitchBend) ShowOutMIDISettings(act, &act->outEvent);
  else if (status == kOutStateChange) ShowStateSettings(act);
  else ShowOutOSCSettings(&act->outEvent);
}
}  // namespace

void OutEventActionType(int a, int item) {
  _action* act = ActionAt(a);
  // Items 7, 9, 12 and 14 are separators.
  if (act == nullptr || item < 1 || item > 15 || item == 7 || item == 9 || item == 12 || item == 14) return;
  // Item i stores status i × 16 + 0x80, so item 1 gives 0x90 and item 15 gives 0x170.
  act->outEvent.outStatus = item * 16 + 0x80;
  SetOutEventInfoText(&act->outEvent);
  ShowOutKindSettings(act);
}

void OutActionChanMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  // Item 2 (mode 1) switches the group at 803 to the variable choice at 805; the data and OSC
  // setters below follow the same pattern from their own base ids.
  act->outEvent.midiChanMode = static_cast<byte>(item - 1);
  OutToggleGUISet(803, static_cast<byte>(item - 1));
}
void OutActionDat1Mode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  act->outEvent.midiDat1Mode = static_cast<byte>(item - 1);
  OutToggleGUISet(813, static_cast<byte>(item - 1));
}
void OutActionDat2Mode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  act->outEvent.midiDat2Mode = static_cast<byte>(item - 1);
  OutToggleGUISet(822, static_cast<byte>(item - 1));
}
void OutActionStateChangeMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  act->actStateFixed = item - 1;
  OutToggleGUISet(852, static_cast<byte>(item - 1));
}
void OutActionOSCD1Mode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  act->outEvent.oscDat1Mode = static_cast<byte>(item - 1);
  OutToggleGUISet(873, static_cast<byte>(item - 1));
}
void OutActionOSCD2Mode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  act->outEvent.oscDat2Mode = static_cast<byte>(item - 1);
  OutToggleGUISet(882, static_cast<byte>(item - 1));
}

// Turning the setting off always succeeds. Turning it on is allowed with a warning when data 1
// comes from a variable, and refused for a fixed control-change data 1 above 31.
void OutActionDoubleRez(int a, int value) {
  _action* act = ActionAt(a);
  if (act == nullptr) return;
  _ome& e = act->outEvent;
  if (value == 0) {
    e.midiDoubleRez = 0;
    return;
  }
  if (e.midiDat1Mode == 0) {
    // Data 1 of 7 is accepted, while 40 raises the alert, unchecks box 861 and leaves the setting
    // off.
    if (e.outStatus == kOutMidiControl && e.midiDat1 > 31) {
      WarnAlert(kAlertDoublePrecision);
      SetVal(861, 0);
      e.midiDoubleRez = 0;
      return;
    }
    e.midiDoubleRez = 1;
  } else {
    // Data 1 from a variable: allowed, with the warning that only 0 - 31 work.
    WarnAlert(kAlertDoublePrecision);
    e.midiDoubleRez = 1;
  }
}

}  // namespace zm
