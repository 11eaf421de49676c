/*
 * Builds every window of the program once from its designer form and keeps each in a
 * namespace-level pointer. It also finds the four menus of the menu bar by object name. It then
 * registers each window's controls, connects its commands with that window as their source, and
 * docks the four drawers. ReleaseInterface undoes all of this and nulls every pointer, so
 * LoadInterface can build everything again. WindowByName, MenuById and MenuItem look up what was
 * built and give null before a load or after a release.
 */
#include "ui/interface.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <array>

#include "ui_AboutWindow.h"
#include "ui_ActionsWindow.h"
#include "ui_MainWindow.h"
#include "ui_OSCWindow.h"
#include "ui_PrefWindow.h"
#include "ui_ReplaceWindow.h"
#include "ui_SensorsWindow.h"
#include "ui_StatusWindow.h"
#include "ui_TablesWindow.h"
#include "ui_TimerWindow.h"
#include "ui_VariablesWindow.h"
#include "ui_VideoWindow.h"
#include "ui/parts/held_text.h"

namespace zm {

QMainWindow* mainWindow = nullptr;
QWidget* prefWindow = nullptr;
QWidget* aboutWindow = nullptr;
QDockWidget* sensorsWindow = nullptr;
QDockWidget* actionsWindow = nullptr;
QDockWidget* tablesWindow = nullptr;
QDockWidget* variablesWindow = nullptr;
QWidget* statusWindow = nullptr;
QWidget* timerWindow = nullptr;
QWidget* oscWindow = nullptr;
QWidget* videoWindow = nullptr;
QWidget* repWindow = nullptr;

QMenu* openMenu = nullptr;
QMenu* editMenu = nullptr;
QMenu* windowsMenu = nullptr;
QMenu* optionsMenu = nullptr;

namespace {

template <typename Form, typename Widget>
Widget* Make() {
  // The form object is local; setupUi parents the widgets it creates to `w`, so they outlive it,
  // and controls are later found by name instead.
  auto* w = new Widget;
  Form form;
  form.setupUi(w);
  return w;
}

// Every window, docks included, for registration and look-up by name.
std::array<QWidget*, 12> AllWindows() {
  return {mainWindow, prefWindow,  aboutWindow, sensorsWindow, actionsWindow, tablesWindow,
          variablesWindow, statusWindow, timerWindow, oscWindow, videoWindow, repWindow};
}

}  // namespace

ControlRegistry& Controls() {
  static ControlRegistry registry;
  return registry;
}

CommandDispatcher& Commands() {
  static CommandDispatcher dispatcher;
  return dispatcher;
}

bool LoadInterface() {
  // While the main window exists, a second call neither rebuilds nor re-registers anything.
  if (mainWindow) return true;

  mainWindow = Make<Ui::MainWindow, QMainWindow>();
  // Without the menu bar or any of the four menus, the partly built interface is released. Only
  // the main window exists at that point, and the null entries are skipped.
  auto* bar = mainWindow->findChild<QMenuBar*>(QStringLiteral("zalMmenu"));
  if (!bar) {
    ReleaseInterface();
    return false;
  }
  // From here on the main window owns the menu bar.
  mainWindow->setMenuBar(bar);
  openMenu = bar->findChild<QMenu*>(QStringLiteral("menu_322"));
  editMenu = bar->findChild<QMenu*>(QStringLiteral("menu_354"));
  windowsMenu = bar->findChild<QMenu*>(QStringLiteral("menu_367"));
  optionsMenu = bar->findChild<QMenu*>(QStringLiteral("menu_368"));
  if (!openMenu || !editMenu || !windowsMenu || !optionsMenu) {
    ReleaseInterface();
    return false;
  }

  prefWindow = Make<Ui::PrefWindow, QWidget>();
  aboutWindow = Make<Ui::AboutWindow, QWidget>();
  sensorsWindow = Make<Ui::SensorsWindow, QDockWidget>();
  actionsWindow = Make<Ui::ActionsWindow, QDockWidget>();
  tablesWindow = Make<Ui::TablesWindow, QDockWidget>();
  variablesWindow = Make<Ui::VariablesWindow, QDockWidget>();
  statusWindow = Make<Ui::StatusWindow, QWidget>();
  // The output and the state change with every message sent.
  HoldTextOutOfLayout(statusWindow->findChild<QLabel*>(QStringLiteral("Fzms_200")), 36);
  HoldTextOutOfLayout(statusWindow->findChild<QLabel*>(QStringLiteral("Fzms_300")), 3);
  timerWindow = Make<Ui::TimerWindow, QWidget>();
  oscWindow = Make<Ui::OSCWindow, QWidget>();
  videoWindow = Make<Ui::VideoWindow, QWidget>();
  repWindow = Make<Ui::ReplaceWindow, QWidget>();

  // Registered and connected before docking, so that each control belongs to its own window.
  for (QWidget* w : AllWindows()) {
    Controls().Register(w);
    // Passing the window as its own source means Dispatch tries that window's handler first.
    Commands().Connect(w, w);
  }

  // The drawers: docks on the left edge of the main window, closed until a tab opens one.
  for (QDockWidget* dock : {sensorsWindow, actionsWindow, tablesWindow, variablesWindow}) {
    // addDockWidget reparents each dock to the main window, so deleting the main window deletes
    // the docks.
    mainWindow->addDockWidget(Qt::LeftDockWidgetArea, dock);
    dock->hide();
  }
  // The About window sits above the others, without the window manager's minimise and maximise.
  aboutWindow->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  return true;
}

void ReleaseInterface() {
  // The dispatcher keys handlers by raw window pointers. Clearing it first keeps a later window
  // built at the same address from inheriting a stale handler.
  Controls().Clear();
  Commands().Clear();
  // The docks belong to the main window once added; delete the free ones and then the main window.
  for (QWidget* w : AllWindows()) {
    // Windows without a parent, such as the preferences or status windows, are owned by nobody and
    // are deleted here.
    if (w && w != mainWindow && !w->parent()) delete w;
  }
  delete mainWindow;
  mainWindow = nullptr;
  // Nulling every pointer lets a later LoadInterface rebuild from scratch and makes the lookups
  // return null meanwhile.
  prefWindow = aboutWindow = statusWindow = timerWindow = oscWindow = videoWindow = repWindow = nullptr;
  sensorsWindow = actionsWindow = tablesWindow = variablesWindow = nullptr;
  openMenu = editMenu = windowsMenu = optionsMenu = nullptr;
}

QWidget* WindowByName(const QString& name) {
  for (QWidget* w : AllWindows()) {
    // The first window whose object name matches wins; unbuilt windows are skipped.
    if (w && w->objectName() == name) return w;
  }
  return nullptr;
}

QMenu* MenuById(int id) {
  switch (id) {
    case kOpenMenuID: return openMenu;
    case kEditMenuID: return editMenu;
    case kWindowsMenuID: return windowsMenu;
    case kOptionsMenuID: return optionsMenu;
    default: return nullptr;
  }
}

QAction* MenuItem(int menuId, int item) {
  QMenu* menu = MenuById(menuId);
  if (!menu) return nullptr;
  const QList<QAction*> items = menu->actions();
  // Items count from 1 and separators count too: item 3 returns the menu's third action, items[2];
  // 0 or anything past the end gives null.
  if (item < 1 || item > items.size()) return nullptr;
  return items[item - 1];
}

}  // namespace zm
