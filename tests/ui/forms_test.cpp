// The interface definitions: every window built from its form, its controls found by control id,
// the menus and the commands their items and buttons send.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeView>
#include <algorithm>
#include <vector>

#include "platform/command_code.h"
#include "ui/commands.h"
#include "ui/controls.h"
#include "ui/interface.h"

namespace zm {
namespace {

// Each TEST_F runs between one LoadInterface, whose failure stops the test before its body, and
// one ReleaseInterface, so the windows, menus and registered controls are those of that load.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadInterface()); }
  void TearDown() override { ReleaseInterface(); }
};

// Both the window test and the push-button sweep in EveryMenuItemAndButtonSendsACommand walk this
// list, so a window left out here escapes both checks.
const char* const kWindowNames[] = {"MainWindow",      "PrefWindow",    "AboutWindow", "SensorsWindow",
                                    "ActionsWindow",   "TablesWindow",  "VariablesWindow",
                                    "StatusWindow",    "TimerWindow",   "OSCWindow",   "VideoWindow",
                                    "ReplaceWindow"};

// A window is found by object name and must carry a non-empty title, while an unknown name gives
// null; the four docks must be children of the main window placed in its left dock area.
TEST_F(FormsTest, TwelveWindowsAndTheFourDocks) {
  for (const char* name : kWindowNames) {
    QWidget* w = WindowByName(name);
    ASSERT_NE(w, nullptr) << name;
    EXPECT_EQ(w->objectName(), name);
    EXPECT_FALSE(w->windowTitle().isEmpty()) << name;
  }
  EXPECT_EQ(WindowByName("NoSuchWindow"), nullptr);
  for (QDockWidget* dock : {sensorsWindow, actionsWindow, tablesWindow, variablesWindow}) {
    EXPECT_EQ(dock->parentWidget(), mainWindow) << dock->objectName().toStdString();
    EXPECT_EQ(mainWindow->dockWidgetArea(dock), Qt::LeftDockWidgetArea);
  }
  // Loading again while loaded keeps the same windows.
  QMainWindow* before = mainWindow;
  // A second load while loaded must still report success and leave mainWindow pointing at the same
  // object, so the windows are not rebuilt.
  EXPECT_TRUE(LoadInterface());
  EXPECT_EQ(mainWindow, before);
}

// {window, signature, number, widget type}: grows with every window's controls.
struct ControlCase {
  const char* window;
  const char* signature;
  int number;
  const char* type;
};

// Five fixed rows plus two generated ranges: 801..804 are the four tab panes and 9000..9007 the
// eight source browsers, seventeen cases in all.
std::vector<ControlCase> ControlTable() {
  std::vector<ControlCase> t = {
      {"MainWindow", "FbMJ", 800, "QTabWidget"},
      {"SensorsWindow", "FbMJ", 9500, "QComboBox"},
      {"AboutWindow", "Fabo", 335, "QLabel"},
      {"AboutWindow", "Fabo", 340, "QLabel"},
      {"ActionsWindow", "Fzm2", 1000, "QTreeView"},
  };
  for (int n = 801; n <= 804; ++n) t.push_back({"MainWindow", "FbMJ", n, "QWidget"});
  for (int n = 9000; n <= 9007; ++n) t.push_back({"SensorsWindow", "FbMJ", n, "QTreeView"});
  return t;
}

TEST_F(FormsTest, ControlsByWindowSignatureAndNumber) {
  for (const ControlCase& c : ControlTable()) {
    const std::string where = std::string(c.window) + " " + c.signature + " " + std::to_string(c.number);
    QWidget* window = WindowByName(c.window);
    ASSERT_NE(window, nullptr) << where;
    // Find with a window looks only at that window's controls; the window-less Find below must
    // give the same pointer, so each signature and number pair in the table must be unique across
    // windows.
    QWidget* control = Controls().Find(window, c.signature, c.number);
    ASSERT_NE(control, nullptr) << where;
    EXPECT_TRUE(control->inherits(c.type)) << where << " is " << control->metaObject()->className();
    EXPECT_TRUE(window == control || window->isAncestorOf(control)) << where;
    EXPECT_EQ(Controls().Find(c.signature, c.number), control) << where;
    // Another window does not own it.
    QWidget* other = window == repWindow ? prefWindow : repWindow;
    EXPECT_EQ(Controls().Find(other, c.signature, c.number), nullptr) << where;
  }
}

TEST_F(FormsTest, TabPanesAndSourcePopup) {
  auto* tabs = Controls().Get<QTabWidget>("FbMJ", 800);
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 4);
  // Pane i of the tab control is control 801 + i, so tab 0 is 801 and tab 3 is 804.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tabs->widget(i), Controls().Find("FbMJ", 801 + i));

  // Popup item n (1-based) names the source kind whose browser it shows; items 7 and 8 are
  // Video (9007) and Serial (9006).
  auto* popup = Controls().Get<QComboBox>("FbMJ", 9500);
  ASSERT_NE(popup, nullptr);
  const char* kinds[] = {"HID", "MIDI", "Timer", "OSC", "Wii", "Audio", "Video", "Serial"};
  ASSERT_EQ(popup->count(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(popup->itemText(i), kinds[i]);
  // CommandOf reports whether the object carries a command and, if it does, writes it into code.
  CommandCode code = 0;
  ASSERT_TRUE(CommandOf(popup, &code));
  EXPECT_EQ(FourCCText(code), "Isel");
}

// The menu bar is found by object name, each menu id constant maps to its menu, and an unknown id
// such as 1 gives null.
TEST_F(FormsTest, MenuBarAndMenus) {
  ASSERT_NE(mainWindow->menuBar(), nullptr);
  EXPECT_EQ(mainWindow->menuBar()->objectName(), "zalMmenu");
  EXPECT_EQ(MenuById(kOpenMenuID), openMenu);
  EXPECT_EQ(MenuById(kEditMenuID), editMenu);
  EXPECT_EQ(MenuById(kWindowsMenuID), windowsMenu);
  EXPECT_EQ(MenuById(kOptionsMenuID), optionsMenu);
  EXPECT_EQ(MenuById(1), nullptr);
  for (QMenu* m : {openMenu, editMenu, windowsMenu, optionsMenu}) {
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(mainWindow->menuBar()->actions().contains(m->menuAction()));
  }

  // An item is addressed by menu number and 1-based place, as MenuItem takes them; 354/2 and 354/9
  // are separators and carry no command, and places 0 and 11 fall outside menu 354.
  struct Item {
    int menu;
    int item;
    const char* command;
  } items[] = {
      {354, 1, "zund"}, {354, 3, "cut "}, {354, 4, "zcop"}, {354, 5, "zpas"}, {354, 6, "zins"},
      {354, 7, "zall"}, {354, 8, "znon"}, {354, 10, "zclr"}, {367, 4, "Wdro"}, {368, 1, "Oaut"},
  };
  for (const Item& it : items) {
    QAction* a = MenuItem(it.menu, it.item);
    ASSERT_NE(a, nullptr) << it.menu << "/" << it.item;
    CommandCode code = 0;
    ASSERT_TRUE(CommandOf(a, &code)) << it.menu << "/" << it.item;
    EXPECT_EQ(FourCCText(code), it.command);
  }
  EXPECT_TRUE(MenuItem(354, 2)->isSeparator());
  EXPECT_TRUE(MenuItem(354, 9)->isSeparator());
  EXPECT_FALSE(MenuItem(354, 3)->isEnabled());  // Cut is never enabled
  EXPECT_TRUE(MenuItem(367, 4)->isCheckable());
  EXPECT_TRUE(MenuItem(368, 1)->isCheckable());
  EXPECT_EQ(MenuItem(354, 0), nullptr);
  EXPECT_EQ(MenuItem(354, 11), nullptr);

  // The commands the file menu must offer are there.
  std::vector<std::string> file;
  // Only items for which CommandOf succeeds are collected, so separators and other items without a
  // command drop out before the search.
  for (QAction* a : openMenu->actions()) {
    CommandCode code = 0;
    if (CommandOf(a, &code)) file.push_back(FourCCText(code));
  }
  // Codes are always four characters, so the short ones are padded with spaces, as in "new ".
  for (const char* c : {"new ", "open", "save", "svas", "quit"}) {
    EXPECT_NE(std::find(file.begin(), file.end(), c), file.end()) << c;
  }
}

// Every non-separator item of the four menus and every push button in the twelve windows must
// carry a command; checked counts them all for the lower bound below.
TEST_F(FormsTest, EveryMenuItemAndButtonSendsACommand) {
  int checked = 0;
  for (QMenu* m : {openMenu, editMenu, windowsMenu, optionsMenu}) {
    for (QAction* a : m->actions()) {
      if (a->isSeparator()) continue;
      CommandCode code = 0;
      EXPECT_TRUE(CommandOf(a, &code)) << a->text().toStdString();
      ++checked;
    }
  }
  for (const char* name : kWindowNames) {
    for (QPushButton* b : WindowByName(name)->findChildren<QPushButton*>()) {
      CommandCode code = 0;
      EXPECT_TRUE(CommandOf(b, &code)) << name << " " << b->objectName().toStdString();
      ++checked;
    }
  }
  // GE rather than EQ, so adding items or buttons keeps the test passing.
  EXPECT_GE(checked, 28);  // 27 menu items and the About button so far
}

// Commands from the About window's controls reach its handler first; returning true for "ok  "
// keeps them from the application, while the menu items and the popup, which belong to no window
// with a handler, go straight to the application in the order they fire.
TEST_F(FormsTest, MenuItemsAndButtonsReachTheDispatcher) {
  std::vector<std::string> app, about;
  Commands().SetApplicationHandler([&](CommandCode c) {
    app.push_back(FourCCText(c));
    return true;
  });
  // The About window takes only its own command; the rest goes on to the application.
  Commands().SetWindowHandler(aboutWindow, [&](CommandCode c) {
    about.push_back(FourCCText(c));
    return c == FourCC("ok  ");
  });
  MenuItem(354, 4)->trigger();
  MenuItem(367, 4)->trigger();
  auto* ok = aboutWindow->findChild<QPushButton*>();
  ASSERT_NE(ok, nullptr);
  ok->click();
  auto* popup = Controls().Get<QComboBox>("FbMJ", 9500);
  // The popup sends its own command, Isel, on activation, as checked in TabPanesAndSourcePopup.
  emit popup->activated(2);
  EXPECT_EQ(about, std::vector<std::string>{"ok  "});
  EXPECT_EQ(app, (std::vector<std::string>{"zcop", "Wdro", "Isel"}));
}

// A name is four signature characters, an underscore and one to five decimal digits: "FbM_9500"
// has three characters, "FbMJ_123456" six digits, and "-1" or "12a" are not plain digits; each
// accepted name must format back to the same text.
TEST(ControlNames, ParseAndFormat) {
  struct Case {
    const char* name;
    bool ok;
    const char* signature;
    int number;
  } cases[] = {
      {"FbMJ_9500", true, "FbMJ", 9500}, {"Fzm2_1000", true, "Fzm2", 1000}, {"OVBl_0", true, "OVBl", 0},
      {"Fabo_99999", true, "Fabo", 99999}, {"FbMJ_", false, "", 0},       {"FbMJ9500", false, "", 0},
      {"FbM_9500", false, "", 0},         {"FbMJ_-1", false, "", 0},       {"FbMJ_12a", false, "", 0},
      {"FbMJ_123456", false, "", 0},      {"centralwidget", false, "", 0}, {"", false, "", 0},
  };
  for (const Case& c : cases) {
    ControlId id;
    ASSERT_EQ(ParseControlName(c.name, &id), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(FourCCText(id.signature), c.signature) << c.name;
    EXPECT_EQ(id.number, c.number) << c.name;
    EXPECT_EQ(ControlName(id), c.name);
  }
}

// Register scans a window's children; of two equal names under one window the first created wins,
// and the window-less Find prefers the first window registered, so it returns first, not inB.
TEST(ControlRegistryAlone, FirstControlWinsAndDeletedControlsVanish) {
  QWidget a, b;
  a.setObjectName("A");
  auto* first = new QLabel(&a);
  first->setObjectName("Ftim_5");
  auto* again = new QLabel(&a);
  again->setObjectName("Ftim_5");
  auto* inB = new QLabel(&b);
  inB->setObjectName("Ftim_5");
  ControlRegistry reg;
  reg.Register(&a);
  reg.Register(&b);
  EXPECT_EQ(reg.Find(&a, "Ftim", 5), first);
  EXPECT_EQ(reg.Find(&b, "Ftim", 5), inB);
  EXPECT_EQ(reg.Find("Ftim", 5), first);
  EXPECT_EQ(reg.Get<QLabel>("Ftim", 5), first);
  EXPECT_EQ(reg.Get<QComboBox>("Ftim", 5), nullptr);
  EXPECT_EQ(reg.Find("Ftim", 6), nullptr);
  delete first;
  // The registry must notice the deletion rather than hand out a dangling pointer.
  EXPECT_EQ(reg.Find(&a, "Ftim", 5), nullptr);  // a deleted control is never handed out
  reg.Register(&a);  // registering again finds the control that took its place
  EXPECT_EQ(reg.Find(&a, "Ftim", 5), again);
  EXPECT_EQ(reg.Find("Ftim", 5), again);
  // A null window is accepted without effect, and Clear forgets every window, so even b's control
  // is gone.
  reg.Register(nullptr);
  reg.Clear();
  EXPECT_EQ(reg.Find(&b, "Ftim", 5), nullptr);
}

// Dispatch with a window calls that window's handler first and stops when it returns true;
// otherwise the application handler decides. Trace: Tnew on w1 stops at w1; quit on w1 goes on to
// app; w2 has no handler, so app; zzzz is refused by both, giving false.
TEST(CommandDispatcherAlone, WindowFirstThenApplication) {
  CommandDispatcher d;
  QObject w1, w2;
  std::vector<std::string> log;
  d.SetWindowHandler(&w1, [&](CommandCode c) {
    log.push_back("w1 " + FourCCText(c));
    return c == FourCC("Tnew");
  });
  // Without a window and without an application handler, no handler runs and Dispatch returns
  // false.
  EXPECT_FALSE(d.Dispatch(FourCC("Tnew")));  // no application handler yet, no window given
  d.SetApplicationHandler([&](CommandCode c) {
    log.push_back("app " + FourCCText(c));
    return c != FourCC("zzzz");
  });
  EXPECT_TRUE(d.Dispatch(FourCC("Tnew"), &w1));
  EXPECT_TRUE(d.Dispatch(FourCC("quit"), &w1));
  EXPECT_TRUE(d.Dispatch(FourCC("Tnew"), &w2));
  EXPECT_FALSE(d.Dispatch(FourCC("zzzz"), &w1));
  EXPECT_EQ(log, (std::vector<std::string>{"w1 Tnew", "w1 quit", "app quit", "app Tnew", "w1 zzzz",
                                           "app zzzz"}));
  // Setting a null handler removes w1's, so its commands go straight to the application.
  d.SetWindowHandler(&w1, nullptr);
  log.clear();
  EXPECT_TRUE(d.Dispatch(FourCC("Tnew"), &w1));
  EXPECT_EQ(log, std::vector<std::string>{"app Tnew"});
}

// FourCC puts the first character in the highest byte ('F' is 0x46) and pads a short text with
// spaces, while ParseFourCC accepts exactly four characters and refuses an embedded NUL.
TEST(FourCharacterCodes, RoundTrip) {
  EXPECT_EQ(FourCC("FbMJ"), 0x46624d4Au);
  EXPECT_EQ(FourCCText(FourCC("ok  ")), "ok  ");
  EXPECT_EQ(FourCC("ok"), FourCC("ok  "));
  CommandCode c = 0;
  EXPECT_TRUE(ParseFourCC("new ", &c));
  EXPECT_EQ(c, FourCC("new "));
  EXPECT_FALSE(ParseFourCC("new", &c));
  EXPECT_FALSE(ParseFourCC("newer", &c));
  EXPECT_FALSE(ParseFourCC(std::string_view("ne\0w", 4), &c));
}

}  // namespace
}  // namespace zm
