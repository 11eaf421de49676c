// Calls between the editors of the main window (patch pane, action editor and list, tables,
// variables and timers). Each editor fills the entries it owns when its window part is installed
// and calls the others' through Links(); an entry not filled does nothing (CallLink), and the
// wiring test checks that the program fills every entry. Qt-free; GUI thread only.
#pragma once

#include <functional>
#include <utility>

namespace zm {

struct EditorLinks {
  // ---- Patch pane ----
  std::function<void()> updatePatchEntries;       // redraw the visible lines of the current state
  std::function<void()> showCurrentState;         // state buttons, slider, pages and lines
  std::function<void(int)> updateActionMenus;     // a new action (index) joins popups 2000-2024
  std::function<void()> changeActionMenus;        // action names or count changed: popups rebuilt
  std::function<void(int)> patchActionRemoved;    // action (index) removed: clipboard/undo re-indexed
  std::function<void()> patchSourcesRemoved;      // timers or OSC messages removed: patch undo cleared
  std::function<void(int, int)> storePatchEdit;   // undo snapshot of state (index) before an edit (mode)

  // ---- Action editor ----
  std::function<void(int)> showSelectedAction;    // show action (index), make it gSelectedAction
  std::function<void()> enableActionSettings;     // the section groups shown
  std::function<void()> rebuildVariablePopups;    // the 17 variable popups and their timer submenus
  std::function<void()> rebuildTablePopups;       // table popups 401 and 602
  std::function<void()> rebuildNextActionPopup;   // next-action popup 901
  std::function<void(int)> actionEditorActionRemoved;  // action undo record re-indexed/cleared
  std::function<void()> recallActionUndo;         // Edit Undo/Redo on the Actions tab
  std::function<void(int)> storeActionUndo;       // undo copy of action (index) before a change
  std::function<int()> actionUndoMode;            // 0 nothing, 1 undo stored, 2 redo stored

  // ---- Action list ----
  std::function<void()> refreshActionList;        // row texts and in-use marks
  std::function<void(int)> selectActionRow;       // select the row of action (index)

  // ---- Tables ----
  std::function<void(int)> showSelectedTable;     // show table (index), make it gSelectedTable
  std::function<int(int)> createAndJump2Table;    // new table for action (index); its index or -1
  std::function<void()> refreshTableList;

  // ---- Variables and timers ----
  std::function<int()> createVariable;            // new variable; its index or -1
  std::function<void(int)> showSelectedVariable;
  std::function<void()> refreshVariableList;
  std::function<void()> refreshTimerList;         // the timer browser 'FbMJ' 9002

  // ---- Sensors drawer ----
  std::function<void(int)> refreshSourceBrowser;  // one refresh of browser kind gSourceSelect
  std::function<void(int, int, int)> refreshSourceRow;  // (sourceSelect, container, rowId)
  std::function<void(int)> selectSourceKind;      // popup 9500 item 1..8 chosen by the program
};

EditorLinks& Links();

// Calls `link` when it is filled; else returns the value-initialised result.
template <typename R, typename... P, typename... A>
R CallLink(const std::function<R(P...)>& link, A&&... args) {
  if (!link) {
    if constexpr (std::is_void_v<R>) {
      return;
    } else {
      return R{};
    }
  }
  return link(std::forward<A>(args)...);
}

}  // namespace zm
