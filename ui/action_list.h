// The action list's rules: the in-use marks of its rows, the action clipboard (copy, paste,
// duplicate) and the removal of the selected action with every reference to the actions after it
// renumbered (patch lines, next actions, back references).
//
// Qt-free; the Actions drawer implements ActionListHooks and tests install a fake. Everything here
// runs on the GUI thread; the edits that change records the tick reads run inside EnginePause.
#pragma once

#include <string>

#include "engine/model.h"

namespace zm {

// CheckActionInUse results.
inline constexpr int kActionNotUsed = 0;
inline constexpr int kActionUsedByLine = 1;  // a patch line of some state runs it
inline constexpr int kActionFed = 2;         // no line, but another action feeds it

// The row marks, as UTF-8: a bullet for an action a line uses, the masculine ordinal sign for an
// action fed by another one, two blanks otherwise.
inline constexpr char kActionUsedMark[] = "\u2022 ";
inline constexpr char kActionFedMark[] = "\u00BA ";
inline constexpr char kActionPlainMark[] = "  ";

// What the rules need from the list and the other editors. Action numbers are ActionList indexes.
class ActionListHooks {
 public:
  virtual ~ActionListHooks() = default;
  // Every row again: the number of actions changed (the rows are rebuilt from ActionList).
  virtual void RowsChanged() {}
  // The text of one row changed.
  virtual void RowChanged(int action) { (void)action; }
  // Selects the row of `action` without reporting it as a user's selection.
  virtual void SelectRow(int action) { (void)action; }
  // Shows `action` in the action editor.
  virtual void ShowSelectedAction(int action) { (void)action; }
  // `action` was removed: the patch list's and the action editor's clipboards and undo records
  // forget it and renumber the later ones.
  virtual void ActionRemoved(int action) { (void)action; }
  // The action names or their number changed: the line popups and the next-action popup again.
  virtual void ActionMenusChanged() {}
  // The clipboard changed: the Edit menu again.
  virtual void EditMenusChanged() {}
  // `action` is about to be overwritten by a paste: the action editor's undo copy of it.
  virtual void StoreActionUndo(int action) { (void)action; }
};

// Not owned; null restores the do-nothing hooks.
void SetActionListHooks(ActionListHooks* hooks);

// The action clipboard: a whole record whose value and table pointers are left null (only the
// numbers count; a paste resolves them again in the configuration of the moment).
extern _action gActionBuf;
extern bool gActionBufFilled;

// Start-up of the list: fills ActivityTimes.
void InitActionBrowser();

// 1 when a line of any state uses action `actionIndex`, else 2 when another action feeds it,
// else 0 (also for an index that names no action).
int CheckActionInUse(int actionIndex);
// The row text of action `actionIndex`: its mark and its name (UTF-8); empty when there is none.
std::string ActionRowText(int actionIndex);

// Copies the selected action into the clipboard without its back reference and next action.
void CopyAction();
// Copies the clipboard over the selected action and resolves its pointers from its numbers.
// Does nothing while the clipboard is empty.
void PasteAction();
// Copies the selected action onto a new last action (alert 39 when the list is full).
void DuplicateAction();
// Appends a default action, selects and shows it (the list's New command).
void NewActionFromList();
// Removes the selected action (see RemoveSelectedActions) and marks the configuration changed.
void DeleteAction();
// Removes the action gSelectedAction: alert 10 when it is the only one; question 3 when a line
// uses it (No keeps it). Returns true when it was removed.
bool RemoveSelectedActions();
// After removing action `removedIndex`: every next action above it moves down by one.
void CheckOutActions(int removedIndex);

// Empties the clipboard (tests).
void ResetActionListState();

}  // namespace zm
