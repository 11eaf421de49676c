// The preferences, OSC message, replace and status windows on the offscreen platform: each opened
// from its menu item or browser and one setting changed with the real widgets.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "config/prefs.h"
#include "engine/model.h"
#include "engine/source_lists.h"
#include "platform/alerts.h"
#include "platform/text.h"
#include "sources/midi/midi_replace.h"
#include "sources/osc/osc_out.h"
#include "sources/osc/osc_sources.h"
#include "ui/activity_display.h"
#include "ui/commands.h"
#include "ui/interface.h"
#include "ui/prefs_window.h"
#include "ui/shell_hooks.h"
#include "ui/startup_sequence.h"
#include "ui/window_parts.h"

namespace zm {
namespace {

class RemainingWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineModel();
    ResetPrefsState();
    ResetPrefWindowState();
    ResetOSCSources();
    ResetReplaceWindow();
    gDataShown = true;
    gStatusShown = false;
    gMouseDisabled = false;
    ASSERT_TRUE(LoadInterface());
    InstallProgramHooks();
    RegisterWindowParts();
    // Menu commands reach the parts as the shell routes them.
    Commands().SetApplicationHandler([](CommandCode code) {
      for (WindowPart* part : WindowParts())
        if (part->Command(code)) return true;
      return false;
    });
    SetDefaultPrefValues();
    PrefList.PrefQuickSynth = 0;  // no sound card here
    UseLoadedPrefs(1);
  }
  void TearDown() override {
    RemoveWindowParts();
    RemoveProgramHooks();
    ReleaseInterface();
    ResetOSCSources();
    ResetReplaceWindow();
    ResetPrefWindowState();
    ResetPrefsState();
    ResetEngineModel();
    gMouseDisabled = false;
  }

  // The menu item that carries `command`.
  static QAction* MenuItemWith(const char* command) {
    for (QAction* a : mainWindow->findChildren<QAction*>()) {
      CommandCode code = 0;
      if (CommandOf(a, &code) && code == FourCC(command)) return a;
    }
    return nullptr;
  }

  template <typename T>
  static T* Pref(int id) {
    return Controls().Get<T>(prefWindow, "Fprf", id);
  }

  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped{&alerts};
};

TEST_F(RemainingWindowsTest, PreferencesPortChangeReachesTheSenderOnOk) {
  QAction* item = MenuItemWith("pref");
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());
  item->trigger();
  ASSERT_TRUE(prefWindow->isVisible());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(prefWindow));

  auto* port = Pref<QLineEdit>(421);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->text(), QStringLiteral("5555"));
  port->setFocus(Qt::OtherFocusReason);  // entering the field starts its edit
  port->selectAll();
  QTest::keyClicks(port, QStringLiteral("9123"));
  QTest::keyClick(port, Qt::Key_Tab);
  EXPECT_EQ(PrefList.PrefOSClient1Port, 9123);
  EXPECT_EQ(gOSClient1.port(), 5555);  // not before OK

  // The timer slider's text follows the slider as it moves.
  auto* timers = Pref<QSlider>(300);
  ASSERT_NE(timers, nullptr);
  timers->setFocus();
  QTest::keyClick(timers, Qt::Key_Right);
  EXPECT_EQ(Pref<QLabel>(301)->text(), QStringLiteral("6 Timers"));
  QTest::keyClick(timers, Qt::Key_Left);

  auto* ok = Controls().Get<QPushButton>(prefWindow, "Fprf", 1);
  ASSERT_NE(ok, nullptr);
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(prefWindow->isVisible());
  EXPECT_EQ(gOSClient1.port(), 9123);
  EXPECT_EQ(gConfigChanged, 1);

  // Cancel after an edit gives the record back.
  item->trigger();
  port->selectAll();
  QTest::keyClicks(port, QStringLiteral("9200"));
  QTest::keyClick(port, Qt::Key_Tab);
  EXPECT_EQ(PrefList.PrefOSClient1Port, 9200);
  QTest::mouseClick(Controls().Get<QPushButton>(prefWindow, "Fprf", 2), Qt::LeftButton);
  EXPECT_EQ(PrefList.PrefOSClient1Port, 9123);
  EXPECT_EQ(port->text(), QStringLiteral("9123"));
  EXPECT_EQ(gOSClient1.port(), 9123);
}

TEST_F(RemainingWindowsTest, CustomDataRangeWithTheRadioButtons) {
  MenuItemWith("pref")->trigger();
  auto* field = Pref<QLineEdit>(600 + 1);
  ASSERT_NE(field, nullptr);
  EXPECT_FALSE(field->isEnabled());
  auto* custom = prefWindow->findChild<QAbstractButton*>(QStringLiteral("prefDataRangeCustom"));
  ASSERT_NE(custom, nullptr);
  QTest::mouseClick(custom, Qt::LeftButton);
  EXPECT_TRUE(field->isEnabled());
  QTest::keyClicks(field, QStringLiteral("1000"));
  QTest::mouseClick(Controls().Get<QPushButton>(prefWindow, "Fprf", 1), Qt::LeftButton);
  EXPECT_EQ(PrefList.PrefDataRange, 1000);
  EXPECT_EQ(gDataRange.load(), 1000.0f);
}

TEST_F(RemainingWindowsTest, OSCWindowOpensFromTheBrowserAndTakesAnAddress) {
  gMaxOSCMessages = 1;
  OSCMessageList[0] = new _osrc{};
  SetOSCSourceDefaults(OSCMessageList[0], 0);
  OSCMessageList[0]->oscrMaxParms = 3;  // messages of four arguments were seen
  OSCItemNotification(1, kBrowserItemDoubleClicked);  // as the OSC browser does
  ASSERT_TRUE(oscWindow->isVisible());
  auto* name = Controls().Get<QLineEdit>(oscWindow, "Fosc", kOSCFieldName);
  auto* address = Controls().Get<QLineEdit>(oscWindow, "Fosc", kOSCFieldAddress);
  ASSERT_NE(name, nullptr);
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(name->text(), QStringLiteral("OSC Message #1"));
  EXPECT_EQ(address->text(), QStringLiteral("/zMcontrol/1"));

  address->selectAll();
  QTest::keyClicks(address, QStringLiteral("/fader/7"));
  EXPECT_EQ(gOSCMessageEdit, 1);
  QTest::keyClick(address, Qt::Key_Return);
  EXPECT_EQ(gOSCMessageEdit, 0);
  const _osrc& s = *OSCMessageList[0];
  EXPECT_EQ(std::string(FieldText(s.osrcAdress, sizeof s.osrcAdress)), "/fader/7");

  // The argument popup picks the position read.
  auto* parm = Controls().Get<QComboBox>(oscWindow, "Fosc", kOSCParmPopup);
  ASSERT_NE(parm, nullptr);
  parm->setFocus();
  QTest::keyClick(parm, Qt::Key_Down);
  EXPECT_EQ(OSCMessageList[0]->oscrParmIndex, 1);

  oscWindow->close();
  EXPECT_FALSE(oscWindow->isVisible());
  EXPECT_EQ(gOSCMessageShown, 0);
}

TEST_F(RemainingWindowsTest, ReplaceWindowOpensFromTheEditMenuAndCloses) {
  QAction* item = MenuItemWith("zrep");
  ASSERT_NE(item, nullptr);
  item->trigger();
  ASSERT_TRUE(repWindow->isVisible());
  auto* used = Controls().Get<QComboBox>(repWindow, "Frep", kReplaceUsedPortPopup);
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(used->count(), 0);  // no MIDI line uses a port
  QTest::mouseClick(Controls().Get<QPushButton>(repWindow, "Frep", 1), Qt::LeftButton);
  EXPECT_FALSE(repWindow->isVisible());
}

TEST_F(RemainingWindowsTest, ZoomSwitchesBetweenTheMainAndTheStatusView) {
  mainWindow->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow));
  mainWindow->showMaximized();
  QTRY_VERIFY(statusWindow->isVisible());
  EXPECT_FALSE(mainWindow->isVisible());
  EXPECT_TRUE(gStatusShown);
  EXPECT_FALSE(gDataShown);
  ASSERT_NE(Controls().Find(statusWindow, "Fzms", 200), nullptr);
  ASSERT_NE(Controls().Find(statusWindow, "Fzms", 300), nullptr);

  // The state the status window draws.
  ShowLastOutData(0);
  EXPECT_EQ(Controls().Get<QLabel>(statusWindow, "Fzms", 300)->text(), QStringLiteral("1"));

  statusWindow->showMaximized();
  QTRY_VERIFY(mainWindow->isVisible());
  EXPECT_FALSE(statusWindow->isVisible());
  EXPECT_TRUE(gDataShown);
  EXPECT_FALSE(gStatusShown);
}

TEST_F(RemainingWindowsTest, PinMousePointerUntilEscape) {
  mainWindow->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow));
  QAction* item = MenuItemWith("Odmm");
  ASSERT_NE(item, nullptr);
  item->trigger();
  EXPECT_TRUE(gMouseDisabled);
  QTest::keyClick(mainWindow, Qt::Key_Escape);
  EXPECT_FALSE(gMouseDisabled);
}

}  // namespace
}  // namespace zm
