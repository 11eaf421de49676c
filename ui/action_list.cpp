#include "ui/action_list.h"

#include <algorithm>

#include "engine/connect/connect.h"
#include "engine/connect/needs.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "platform/alert_table.h"

namespace zm {

_action gActionBuf = {};
bool gActionBufFilled = false;

namespace {

ActionListHooks gDefaultHooks;
ActionListHooks* gHooks = &gDefaultHooks;

bool ValidAction(int k) {
  return k >= 0 && k < gMaxActions && k < kMaxActions && ActionList[k] != nullptr;
}

int StatesToWalk() {
  // The current state may be the new, still empty state after the last one.
  return std::clamp(gMaxStates + 1, 0, kStateRows);
}

int LinesOf(int state) { return std::clamp(gMaxPatches[state], 0, kLinesPerState); }

bool LineUsesAction(int k) {
  for (int s = 0; s < StatesToWalk(); ++s)
    for (int l = 0; l < LinesOf(s); ++l)
      if (PatchData[s][l].patchActNr == k) return true;
  return false;
}

// A clipboard record keeps numbers only: its pointers would outlive the variables, timers,
// tables and actions they point into.
void DropPointers(_action* a) {
  for (float** p : {&a->actBehaActVar, &a->actBehaSelVar, &a->actChangeVar, &a->actContVar,
                    &a->actContIfVar, &a->actStoreVar, &a->actStoreTabIndexVar, &a->actStoreVar2,
                    &a->actGenOutVar, &a->actGenOutValueVar, &a->actStateVar,
                    &a->outEvent.midiChVar, &a->outEvent.midiD1Var, &a->outEvent.midiD2Var,
                    &a->outEvent.oscDat1Var, &a->outEvent.oscDat2Var})
    *p = nullptr;
  a->actChangeTab = nullptr;
  a->actStoreTab = nullptr;
}

}  // namespace

void SetActionListHooks(ActionListHooks* hooks) {
  gHooks = hooks != nullptr ? hooks : &gDefaultHooks;
}

void InitActionBrowser() { InitActivityTimes(); }

int CheckActionInUse(int actionIndex) {
  if (!ValidAction(actionIndex)) return kActionNotUsed;
  if (LineUsesAction(actionIndex)) return kActionUsedByLine;
  return ActionList[actionIndex]->actActionSourceNr != 0 ? kActionFed : kActionNotUsed;
}

std::string ActionRowText(int actionIndex) {
  if (!ValidAction(actionIndex)) return {};
  const _action* a = ActionList[actionIndex];
  std::string text;
  switch (CheckActionInUse(actionIndex)) {
    case kActionUsedByLine: text = kActionUsedMark; break;
    case kActionFed: text = kActionFedMark; break;
    default: text = kActionPlainMark; break;
  }
  text += FieldText(a->actName, sizeof a->actName);
  return text;
}

void CopyAction() {
  if (!ValidAction(gSelectedAction)) return;
  {
    // The tick writes the action's running values: the copy is taken while it waits.
    EnginePause pause;
    gActionBuf = *ActionList[gSelectedAction];
  }
  gActionBuf.actActionSourceNr = 0;
  gActionBuf.actOutNextAction = 0;
  DropPointers(&gActionBuf);
  gActionBufFilled = true;
  gHooks->EditMenusChanged();
}

void PasteAction() {
  const int s = gSelectedAction;
  if (!gActionBufFilled || !ValidAction(s)) return;
  // The action pasted over can be had back with Undo.
  gHooks->StoreActionUndo(s);
  int unfed = -1;
  {
    EnginePause pause;
    _action* a = ActionList[s];
    // The pasted action has no next action of its own: the action this one fed is no longer
    // fed by it and loses its back reference (and its mark).
    const int next = a->actOutNextAction;
    if (ValidAction(next) && ActionList[next]->actActionSourceNr == s + 1) {
      ActionList[next]->actActionSourceNr = 0;
      unfed = next;
    }
    // The back reference belongs to the action that feeds this one, which still names it: the
    // pasted action keeps it (and its mark), as Undo and Redo keep it too.
    const int fedBy = a->actActionSourceNr;
    *a = gActionBuf;
    a->actActionSourceNr = fedBy;
    // The clipboard may come from before a variable, timer or table was removed, or from another
    // configuration: every pointer comes from its number now, out of range giving the default.
    ResolveActionPointers(a);
    // A copy made at another data range follows the one in force.
    FollowDataRange(a);
    SetActionPointers(s);
  }
  gHooks->ShowSelectedAction(s);
  gHooks->RowChanged(s);
  if (unfed >= 0 && unfed != s) gHooks->RowChanged(unfed);
  gHooks->ActionMenusChanged();
  gConfigChanged = 1;
}

void DuplicateAction() {
  if (!ValidAction(gSelectedAction)) return;
  CopyAction();
  const int before = gMaxActions;
  NewAction();  // alert 39 when the list is full
  if (gMaxActions == before) return;
  const int n = gMaxActions - 1;
  gSelectedAction = n;
  gHooks->RowsChanged();
  PasteAction();
  gHooks->SelectRow(n);
}

void NewActionFromList() {
  const int before = gMaxActions;
  NewAction();
  if (gMaxActions == before) return;
  const int n = gMaxActions - 1;
  gSelectedAction = n;
  gHooks->RowsChanged();
  gHooks->SelectRow(n);
  gHooks->ShowSelectedAction(n);
  gHooks->ActionMenusChanged();
}

void DeleteAction() {
  RemoveSelectedActions();
  gConfigChanged = 1;
}

void CheckOutActions(int removedIndex) {
  for (int k = 0; k < gMaxActions && k < kMaxActions; ++k)
    if (ActionList[k] != nullptr && ActionList[k]->actOutNextAction > removedIndex)
      --ActionList[k]->actOutNextAction;
}

bool RemoveSelectedActions() {
  const int s = gSelectedAction;
  if (gMaxActions <= 1) {
    WarnAlert(kAlertLastAction);
    return false;
  }
  if (!ValidAction(s)) return false;
  if (LineUsesAction(s) && Question(3)) return false;  // "No": the action stays

  {
    EnginePause pause;
    const int count = std::min(gMaxActions, kMaxActions);
    // Next actions and back references of every action, the removed one included.
    for (int k = 0; k < count; ++k) {
      _action* a = ActionList[k];
      if (a == nullptr) continue;
      if (a->actOutNextAction == s) a->actOutNextAction = 0;
      if (a->actActionSourceNr == s + 1)
        a->actActionSourceNr = 0;
      else if (a->actActionSourceNr > s + 1)
        --a->actActionSourceNr;
    }
    _action* removed = ActionList[s];
    for (int k = s; k + 1 < count; ++k) ActionList[k] = ActionList[k + 1];
    ActionList[count - 1] = nullptr;
    gMaxActions = count - 1;

    // Lines on the removed action now run the first one; the later ones move down by one. Every
    // line's pointer is taken again from its number.
    for (auto& state : PatchData) {
      for (PatchRecord& line : state) {
        if (line.patchActNr == s)
          line.patchActNr = 0;
        else if (line.patchActNr > s)
          --line.patchActNr;
        if (line.patchActNr < 0 || line.patchActNr >= gMaxActions) line.patchActNr = 0;
        if (line.patchSrc.any != nullptr || line.patchAction != nullptr)
          line.patchAction = ActionList[line.patchActNr];
      }
    }
    delete removed;
    CheckOutActions(s);
  }

  gHooks->ActionRemoved(s);
  gHooks->ActionMenusChanged();
  // The action above the removed one is selected; after the first, the new first action.
  const int shown = s > 0 ? s - 1 : 0;
  gSelectedAction = shown;
  gHooks->RowsChanged();
  gHooks->SelectRow(shown);
  gHooks->ShowSelectedAction(shown);
  return true;
}

void ResetActionListState() {
  gActionBuf = _action{};
  gActionBufFilled = false;
}

}  // namespace zm
