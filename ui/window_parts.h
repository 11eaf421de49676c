// The parts of the windows (the patch pane, the action editor and list, the table and variable
// editors and lists, the Sensors drawer, the secondary windows) plug into the shell through one
// interface. The shell builds the interface, then calls every registered part at the same points of
// the program's life: installing its widgets, start-up's list initialisation, the main and status
// windows' commands, the Edit menu of the tab in front, the GUI timer, a tab brought forward, a
// configuration cleared or set up.
//
// Parts are registered in one place (RegisterWindowParts in ui/window_parts.cpp) so that the
// program never runs without one of them. GUI thread only.
#pragma once

#include <vector>

#include "platform/command_code.h"

namespace zm {

// Which Edit menu items the family in front enables (items 1 undo/redo, 4 copy, 5 paste,
// 6 insert, 7 select all, 8 select none, 10 clear; 3 cut is never enabled).
struct EditMenuState {
  int undoMode = 0;  // 0 nothing to undo, 1 undo stored, 2 redo stored
  bool copy = false;
  bool paste = false;
  bool insert = false;
  bool selectAll = false;
  bool selectNone = false;
  bool clear = false;
};

// The Edit families: the four tabs and the Timer window (while it is shown it takes Copy and
// Paste whatever the tab).
inline constexpr int kEditPatches = 1;
inline constexpr int kEditActions = 2;
inline constexpr int kEditTables = 3;
inline constexpr int kEditVariables = 4;
inline constexpr int kEditTimerWindow = 5;

class WindowPart {
 public:
  virtual ~WindowPart() = default;
  virtual const char* Name() const = 0;

  // Once, after the interface is loaded and before start-up: builds the part's widgets into the
  // forms, registers its controls and connects its user signals.
  virtual void Install() {}
  // Start-up step 10: the part's lists and browsers are initialised.
  virtual void InitLists() {}
  // Commands of the main and status windows and of the application's menus that the shell does
  // not handle itself; true when taken.
  virtual bool Command(CommandCode code) {
    (void)code;
    return false;
  }

  // The Edit family this part answers for (kEdit*), or 0.
  virtual int EditFamily() const { return 0; }
  // 'zund', 'zcop', 'zpas', 'zins', 'zclr', 'zall', 'znon' while this family is in front.
  virtual bool EditCommand(CommandCode code) {
    (void)code;
    return false;
  }
  virtual EditMenuState EditState() const { return {}; }

  // GUI timer while the main window is shown; `tab` is the tab in front (1..4).
  virtual void Refresh(int tab) { (void)tab; }
  // GUI timer while the status window is shown.
  virtual void RefreshStatus() {}
  // The current state changed (ShowCurrentState).
  virtual void StateChanged() {}
  // The MIDI sources and destinations were rebuilt after a change of the MIDI set-up.
  virtual void MidiSetupChanged() {}
  // Tab 1..4 was brought forward.
  virtual void TabShown(int tab) { (void)tab; }

  // The configuration in memory was emptied (New, Open): lists, popups, clipboards holding
  // references and undo records are cleared.
  virtual void ConfigurationCleared() {}
  // The configuration was set up again: loaded (1) from a package or empty (0) after New.
  virtual void ConfigurationSetUp(int loaded) { (void)loaded; }
  // Start-up step 11 and New: the first page for a new configuration (1) or for the automatic
  // configuration (0).
  virtual void InitPageOne(int newConfiguration) { (void)newConfiguration; }
  // The automatic configuration of the patch list (start-up with the preference, New).
  virtual void AutoConfigure() {}
  // New: row 1 of the action, table and variable lists selected.
  virtual void SelectFirstRows() {}

  // Back to the state before Install (tests, quit).
  virtual void Remove() {}
};

// Adds a part (not owned); a part added twice is kept once.
void AddWindowPart(WindowPart* part);
void RemoveWindowParts();
const std::vector<WindowPart*>& WindowParts();
// The part that answers for an Edit family, or null.
WindowPart* EditFamilyPart(int family);

// Registers and installs the program's own parts (called by the shell once).
void RegisterWindowParts();

// The Edit menu: the family in front (the Timer window while shown, else the tab) sets the items.
// Called after every edit that changes selection, clipboard or undo state.
void SetEditMenus();
// Routes an Edit command to the family in front; false when none takes it.
bool RouteEditCommand(CommandCode code);

// True while the Timer window is shown (its Edit family takes Copy and Paste).
bool TimerWindowShown();

}  // namespace zm
