// Start-up: the About window first, then the main window with the Sensors dock.
#include "ui/shell.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "ui/interface.h"

namespace zm {
namespace {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadInterface()); }
  void TearDown() override {
    ResetShellState();
    ReleaseInterface();
  }
  static bool Shown(QWidget* w) { return w->isVisible(); }
};

TEST_F(ShellTest, AboutFirstThenMainWindowWithSensorsDock) {
  StartShell(1000000);  // far away: only the explicit runs below finish start-up
  const std::int64_t due = gJustStarted;
  EXPECT_TRUE(Shown(aboutWindow));
  EXPECT_FALSE(Shown(mainWindow));

  MainProcessCallback(due - 1);
  EXPECT_TRUE(Shown(aboutWindow));
  EXPECT_FALSE(Shown(mainWindow));

  MainProcessCallback(due);
  EXPECT_EQ(gJustStarted, 0);
  EXPECT_FALSE(Shown(aboutWindow));
  EXPECT_TRUE(Shown(mainWindow));
  EXPECT_TRUE(Shown(sensorsWindow));
  for (QDockWidget* d : {actionsWindow, tablesWindow, variablesWindow}) EXPECT_FALSE(Shown(d));
  EXPECT_EQ(gLastTabSelect, 1);
  EXPECT_TRUE(gDataShown);
  EXPECT_TRUE(MenuItem(kWindowsMenuID, 4)->isChecked());

  // Later runs do not show the About window's end again.
  aboutWindow->show();
  MainProcessCallback(due + 100);
  EXPECT_TRUE(Shown(aboutWindow));
}

TEST_F(ShellTest, StatusViewFromThePreferencesShowsTheStatusWindow) {
  gDataShown = false;
  gStatusShown = true;
  StartShell(1000000);
  MainProcessCallback(gJustStarted);
  EXPECT_TRUE(Shown(statusWindow));
  EXPECT_FALSE(Shown(mainWindow));
}

TEST_F(ShellTest, EarlyOkEndsTheWaitAndStillLeavesAWindow) {
  StartShell(1000000);
  aboutWindow->findChild<QPushButton*>()->click();
  EXPECT_EQ(gJustStarted, 0);
  EXPECT_FALSE(Shown(aboutWindow));
  // The menus live in the main window, so it comes up at once.
  EXPECT_TRUE(Shown(mainWindow));
  EXPECT_TRUE(Shown(sensorsWindow));
}

TEST_F(ShellTest, AnyKeyHidesTheAboutWindow) {
  StartShell(1000000);
  QTest::keyClick(aboutWindow, Qt::Key_A);
  EXPECT_FALSE(Shown(aboutWindow));
  EXPECT_NE(gJustStarted, 0);  // only OK ends the wait
}

TEST_F(ShellTest, TabsOpenTheirDocks) {
  StartShell(1000000);
  MainProcessCallback(gJustStarted);
  auto* tabs = Controls().Get<QTabWidget>(mainWindow, "FbMJ", 800);
  QDockWidget* docks[] = {sensorsWindow, actionsWindow, tablesWindow, variablesWindow};
  struct Case {
    const char* command;
    int tab;
  } cases[] = {{"Vtab", 3}, {"Vact", 2}, {"Vvar", 4}, {"Vpat", 1}};
  for (const Case& c : cases) {
    EXPECT_TRUE(Commands().Dispatch(FourCC(c.command), mainWindow));
    EXPECT_EQ(gLastTabSelect, c.tab);
    EXPECT_EQ(tabs->currentIndex(), c.tab - 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Shown(docks[i]), i == c.tab - 1) << c.command;
  }
  tabs->setCurrentIndex(3);  // a click on the Variables tab
  EXPECT_EQ(gLastTabSelect, 4);
  EXPECT_TRUE(Shown(variablesWindow));
  EXPECT_FALSE(Commands().Dispatch(FourCC("Tnew"), mainWindow));  // not handled here yet
}

}  // namespace
}  // namespace zm
