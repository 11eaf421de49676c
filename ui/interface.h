// The interface definitions "zalM": the twelve windows, the menu bar "zalMmenu" and its menus.
//
// LoadInterface builds every window from its form (ui/forms/*.ui), makes the Sensors, Actions,
// Tables and Variables windows docks of the main window, sets the menu bar, registers every
// control by its control id and connects every menu item and control command to the dispatcher.
// Everything here lives on the GUI thread.
#pragma once

#include <QString>

#include "ui/commands.h"
#include "ui/controls.h"

class QAction;
class QDockWidget;
class QMainWindow;
class QMenu;
class QMenuBar;
class QWidget;

namespace zm {

// The windows (null until LoadInterface). Their objectNames are the window names of "zalM".
extern QMainWindow* mainWindow;     // "MainWindow"
extern QWidget* prefWindow;         // "PrefWindow"
extern QWidget* aboutWindow;        // "AboutWindow"
extern QDockWidget* sensorsWindow;  // "SensorsWindow", a dock of the main window
extern QDockWidget* actionsWindow;  // "ActionsWindow", a dock of the main window
extern QDockWidget* tablesWindow;   // "TablesWindow", a dock of the main window
extern QDockWidget* variablesWindow;  // "VariablesWindow", a dock of the main window
extern QWidget* statusWindow;       // "StatusWindow"
extern QWidget* timerWindow;        // "TimerWindow"
extern QWidget* oscWindow;          // "OSCWindow"
extern QWidget* videoWindow;        // "VideoWindow"
extern QWidget* repWindow;          // "ReplaceWindow"

// The menus of the menu bar "zalMmenu" (on the main window).
extern QMenu* openMenu;     // 322, file
extern QMenu* editMenu;     // 354
extern QMenu* windowsMenu;  // 367
extern QMenu* optionsMenu;  // 368

constexpr int kOpenMenuID = 322;
constexpr int kEditMenuID = 354;
constexpr int kWindowsMenuID = 367;
constexpr int kOptionsMenuID = 368;

// Builds everything; false (and nothing built) when a window or the menu bar is missing.
// A second call while loaded returns true and changes nothing.
bool LoadInterface();
// Deletes every window and clears the registry and the dispatcher (quit and tests).
void ReleaseInterface();

ControlRegistry& Controls();
CommandDispatcher& Commands();

// The twelve windows, in the order above; the docks count as their window.
QWidget* WindowByName(const QString& name);
// Menu by id (322, 354, 367, 368), or null.
QMenu* MenuById(int id);
// Item `item` (1-based; separators count as items) of a menu, or null.
QAction* MenuItem(int menuId, int item);

}  // namespace zm
