// The preferences, OSC message, replace and status windows on the offscreen platform: each opened
// from its menu item or browser and one setting changed with the real widgets.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QComboBox>
#include <QKeySequence>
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
#include "sources/video/video_sources.h"
#include "tracker/capture.h"
#include "tracker/fake_capture.h"
#include "tracker/tracker.h"
#include "tracker/window_controls.h"
#include "ui/activity_display.h"
#include "ui/commands.h"
#include "ui/interface.h"
#include "ui/prefs_window.h"
#include "ui/shell_hooks.h"
#include "ui/startup_sequence.h"
#include "ui/window_parts.h"

namespace zm {
namespace {

// Fixture for the window tests. SetUp clears the engine model, preferences, Preferences window,
// OSC sources, replace window, video sources, tracker and fake capture. It then loads the
// interface, installs the program hooks and the window parts, and applies the default preferences
// with the quick synth off; TearDown removes the parts and hooks before releasing the interface.
// The alert presenter is swapped for a fake that records what would have been shown.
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
    OVResetTracker();
    ResetVideoSources();
    ResetFakeCapture();
    // The report hook does nothing and capture goes through the fake factory, so video code the
    // tests reach opens the scripted devices of FakeCaptureScript.
    OVSetReportHook([](const char*) {});
    OVSetCaptureFactory(&MakeFakeCapture);
    ASSERT_TRUE(LoadInterface());
    InstallProgramHooks();
    RegisterWindowParts();
    // Menu commands reach the parts as the shell routes them.
    Commands().SetApplicationHandler([](CommandCode code) {
      // The first part whose Command accepts the code handles it and stops the search; false means
      // no part took it.
      for (WindowPart* part : WindowParts())
        if (part->Command(code)) return true;
      return false;
    });
    SetDefaultPrefValues();
    PrefList.PrefQuickSynth = 0;  // no sound card here
    // The defaults count as loaded preferences; the port test relies on them, reading 5555 in
    // field 421 before it types anything.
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
    // A test that pins the pointer and fails before Escape would otherwise leave the pointer
    // pinned for the next test.
    gMouseDisabled = false;
    ResetVideoSources();
    OVResetTracker();
    ResetFakeCapture();
  }

  // The menu item that carries `command`.
  static QAction* MenuItemWith(const char* command) {
    // Searches every QAction under the main window, menus included, and returns the first whose
    // command code equals FourCC(command); nullptr when none carries it.
    for (QAction* a : mainWindow->findChildren<QAction*>()) {
      CommandCode code = 0;
      if (CommandOf(a, &code) && code == FourCC(command)) return a;
    }
    return nullptr;
  }

  template <typename T>
  static T* Pref(int id) {
    // Control `id` of the Preferences window, looked up under the "Fprf" group.
    return Controls().Get<T>(prefWindow, "Fprf", id);
  }

  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped{&alerts};
};

// An edited port reaches the preference record when the field is left, but reaches the OSC sender
// only on OK; Cancel after an edit restores both the record and the field.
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
  // Tab ends the edit: the record holds 9123 already while gOSClient1 still sends to 5555.
  EXPECT_EQ(PrefList.PrefOSClient1Port, 9123);
  EXPECT_EQ(gOSClient1.port(), 5555);  // not before OK

  // The timer slider's text follows the slider as it moves.
  auto* timers = Pref<QSlider>(300);
  ASSERT_NE(timers, nullptr);
  timers->setFocus();
  QTest::keyClick(timers, Qt::Key_Right);
  // One Right step from the default count shows "6 Timers"; Left moves it back so only the port
  // differs when OK is pressed.
  EXPECT_EQ(Pref<QLabel>(301)->text(), QStringLiteral("6 Timers"));
  QTest::keyClick(timers, Qt::Key_Left);

  auto* ok = Controls().Get<QPushButton>(prefWindow, "Fprf", 1);
  ASSERT_NE(ok, nullptr);
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(prefWindow->isVisible());
  EXPECT_EQ(gOSClient1.port(), 9123);
  // OK marks the configuration changed by setting gConfigChanged to 1.
  EXPECT_EQ(gConfigChanged, 1);

  // Cancel after an edit gives the record back.
  item->trigger();
  port->selectAll();
  QTest::keyClicks(port, QStringLiteral("9200"));
  QTest::keyClick(port, Qt::Key_Tab);
  EXPECT_EQ(PrefList.PrefOSClient1Port, 9200);
  // Button 2 is Cancel: 9200 in the record falls back to 9123, the field shows 9123 again, and the
  // sender keeps 9123.
  QTest::mouseClick(Controls().Get<QPushButton>(prefWindow, "Fprf", 2), Qt::LeftButton);
  EXPECT_EQ(PrefList.PrefOSClient1Port, 9123);
  EXPECT_EQ(port->text(), QStringLiteral("9123"));
  EXPECT_EQ(gOSClient1.port(), 9123);
}

// Field 601 stays disabled until the Custom radio button is clicked; after OK, 1000 lands in both
// PrefDataRange and gDataRange.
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
  // One OSC message is built by hand with its defaults, as the OSC browser would list it at index
  // 0 (shown as message 1).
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
  // Typing opens an edit (gOSCMessageEdit 1); Return closes it (0) and writes the text into the
  // fixed-size osrcAdress field, which FieldText reads back.
  EXPECT_EQ(gOSCMessageEdit, 1);
  QTest::keyClick(address, Qt::Key_Return);
  EXPECT_EQ(gOSCMessageEdit, 0);
  const _osrc& s = *OSCMessageList[0];
  EXPECT_EQ(std::string(FieldText(s.osrcAdress, sizeof s.osrcAdress)), "/fader/7");

  // The argument popup picks the position read.
  auto* parm = Controls().Get<QComboBox>(oscWindow, "Fosc", kOSCParmPopup);
  ASSERT_NE(parm, nullptr);
  parm->setFocus();
  // Down moves the popup from the first entry to the second, so the argument index read becomes 1,
  // counted from 0.
  QTest::keyClick(parm, Qt::Key_Down);
  EXPECT_EQ(OSCMessageList[0]->oscrParmIndex, 1);

  oscWindow->close();
  EXPECT_FALSE(oscWindow->isVisible());
  // Closing the window also clears gOSCMessageShown.
  EXPECT_EQ(gOSCMessageShown, 0);
}

TEST_F(RemainingWindowsTest, ReplaceWithNoMidiLineSaysThereIsNothingToReplace) {
  QAction* item = MenuItemWith("zrep");
  ASSERT_NE(item, nullptr);
  // No MIDI line uses a port: the user is told so, and no window of empty popups opens.
  item->trigger();
  EXPECT_FALSE(repWindow->isVisible());
  // Exactly one alert is expected, and its text must mention that nothing can be replaced.
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_NE(alerts.shown[0].text.find("nothing to replace"), std::string::npos);
}

TEST_F(RemainingWindowsTest, MaximiseMaximisesAndTheWindowsMenuSwitchesToTheStatusView) {
  mainWindow->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow));
  // Maximising the main window must not bring up the status view.
  mainWindow->showMaximized();
  QApplication::processEvents();
  EXPECT_TRUE(mainWindow->isVisible());
  EXPECT_TRUE(mainWindow->isMaximized());
  EXPECT_FALSE(statusWindow->isVisible());
  mainWindow->showNormal();

  // Windows > Status Window, and its key.
  QAction* item = MenuItemWith("Wsta");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
  // Switching to the status view hides the main window and swaps the flags: gStatusShown on,
  // gDataShown off.
  item->trigger();
  ASSERT_TRUE(statusWindow->isVisible());
  EXPECT_FALSE(mainWindow->isVisible());
  EXPECT_TRUE(gStatusShown);
  EXPECT_FALSE(gDataShown);
  // Controls 200 and 300 of the "Fzms" group must exist in the status window.
  ASSERT_NE(Controls().Find(statusWindow, "Fzms", 200), nullptr);
  ASSERT_NE(Controls().Find(statusWindow, "Fzms", 300), nullptr);
  // The status window names the key that leads back.
  auto* hint = statusWindow->findChild<QLabel*>(QStringLiteral("statusKeyHint"));
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->text().contains(QStringLiteral("Ctrl+R")));

  // The state the status window draws.
  ShowLastOutData(0);
  // ShowLastOutData(0) shows "1" in control 300: the argument 0 is displayed as 1.
  EXPECT_EQ(Controls().Get<QLabel>(statusWindow, "Fzms", 300)->text(), QStringLiteral("1"));

  // Maximising the status window keeps it; Ctrl+R in it goes back to the main view.
  statusWindow->showMaximized();
  QApplication::processEvents();
  EXPECT_TRUE(statusWindow->isVisible());
  statusWindow->showNormal();
  // The window is activated first so the Ctrl+R key click is delivered to it.
  statusWindow->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(statusWindow));
  QTest::keyClick(statusWindow, Qt::Key_R, Qt::ControlModifier);
  // QTRY_VERIFY keeps processing events until the main window is visible or its timeout ends.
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
  // A notice says how to get the pointer back.
  QLabel* notice = nullptr;
  // The notice is a top-level widget of its own, so it is found by object name among all top-level
  // widgets rather than under the main window.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("pinnedPointerNotice")) notice = qobject_cast<QLabel*>(w);
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_TRUE(notice->text().contains(QStringLiteral("Esc")));
  // Escape on the main window releases the pointer and hides the notice.
  QTest::keyClick(mainWindow, Qt::Key_Escape);
  EXPECT_FALSE(gMouseDisabled);
  EXPECT_FALSE(notice->isVisible());
}

TEST_F(RemainingWindowsTest, VideoWindowFilterReachesTheTrackerChannel) {
  OVFakeCaptureScript& script = FakeCaptureScript();
  script.devices.push_back({true, "Fake input", "Fake camera"});
  const OVImageDescription d = script.description;
  // 400 frames, 33 ms apart (times 0 to 13167 ms): a dark 10,10,10 image with an 8 by 8 patch of
  // 250 grey painted at 10,10.
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> frame = OVFakeSolidFrame(d, 10, 10, 10);
    OVFakePaintRect(&frame, d, 10, 10, 8, 8, 250, 250, 250);
    script.frames.push_back({i * 33, frame});
  }
  gVideoEnabled.store(1);
  gMaxVideoObjects = 1;
  // With one scripted device the browser starts one video object and the tracker must get at least
  // one channel.
  ASSERT_EQ(InitVideoBrowser(), 1);  // as the Sensors drawer starts it
  ASSERT_GE(gOcuvel.channelCount.load(), 1);

  // A double-click on the object's row in the Video browser opens the window.
  VideoItemNotification(1, VideoNotification::kDoubleClick);
  ASSERT_TRUE(videoWindow->isVisible());
  // With a camera present, the no-camera widget stays hidden.
  EXPECT_FALSE(videoWindow->findChild<QWidget*>(QStringLiteral("videoNoCamera"))->isVisible());
  ASSERT_NE(Controls().Find(videoWindow, "OVBl", kVideoViewID), nullptr);

  auto* threshold = Controls().Get<QCheckBox>(videoWindow, "OVBl", kFilterThresholdEnabledID);
  ASSERT_NE(threshold, nullptr);
  QTest::mouseClick(threshold, Qt::LeftButton);
  OVChannel& ch = gOcuvel.channels[0];
  EXPECT_EQ(OVGetFilterTypeIndex(&ch, 1), 0);
  auto* view = Controls().Get<QComboBox>(videoWindow, "OVBl", kChannelViewID);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->count(), 3);  // input, Threshold, objects

  auto* low = Controls().Get<QSlider>(videoWindow, "OVBl", kFilterVThresholdLowID);
  ASSERT_NE(low, nullptr);
  low->setFocus();
  const int before = low->value();
  // PageUp moves the low threshold by the slider's page step; the channel's first filter variable
  // must follow it at once.
  QTest::keyClick(low, Qt::Key_PageUp);
  ASSERT_NE(low->value(), before);
  EXPECT_EQ(ch.filterVars[0], low->value());

  // Frames of the fake grabber run through the chain on the window's timers.
  QElapsedTimer clock;
  clock.start();
  // Events are pumped in slices of up to 20 ms, for at most 5 s, until the fake grabber has
  // delivered 5 frames; the filter value must survive the frames passing through the chain.
  while (script.delivered < 5 && clock.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_GE(script.delivered, 5);
  EXPECT_EQ(ch.filterVars[0], low->value());

  videoWindow->close();
  EXPECT_FALSE(videoWindow->isVisible());
}

TEST_F(RemainingWindowsTest, VideoWindowWithoutCameraSaysSo) {
  gVideoEnabled.store(1);
  // No device is scripted, so the browser starts no video object and returns 0.
  EXPECT_EQ(InitVideoBrowser(), 0);
  MenuItemWith("Wvid")->trigger();
  ASSERT_TRUE(videoWindow->isVisible());
  EXPECT_TRUE(videoWindow->findChild<QWidget*>(QStringLiteral("videoNoCamera"))->isVisible());
  // Opening the window without a camera shows the no-camera widget and switches video off
  // (gVideoEnabled back to 0).
  EXPECT_EQ(gVideoEnabled.load(), 0);
}

}  // namespace
}  // namespace zm
