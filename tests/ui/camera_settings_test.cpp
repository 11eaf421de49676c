// The Camera Settings dialog on the offscreen platform: opened from its menu item over the scripted
// grabber, the camera's settings changed with the real widgets, values it cannot take refused, and
// the capture switch as it was once the dialog is closed.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "config/prefs.h"
#include "engine/model.h"
#include "platform/alerts.h"
#include "sources/video/video_sources.h"
#include "tracker/capture.h"
#include "tracker/fake_capture.h"
#include "tracker/tracker.h"
#include "ui/commands.h"
#include "ui/interface.h"
#include "ui/parts/camera_settings_dialog.h"
#include "ui/shell_hooks.h"
#include "ui/startup_sequence.h"
#include "ui/window_parts.h"

namespace zm {
namespace {

// Fills the fields every control needs. step, active and the menu lists are set by the caller for
// the controls that use them.
OVCameraControl Control(uint32_t id, const char* name, OVCameraControlType type, int32_t min, int32_t max,
                        int32_t def, int32_t value) {
  OVCameraControl c;
  c.id = id;
  c.name = name;
  c.type = type;
  c.minimum = min;
  c.maximum = max;
  c.defaultValue = def;
  c.value = value;
  return c;
}

// The ids the script gives its four controls. The tests use them to fetch each row's widget with
// ControlWidget.
constexpr uint32_t kBrightness = 1, kAutoWhite = 2, kPowerLine = 3, kSharpness = 4;

class CameraSettingsTest : public ::testing::Test {
 protected:
  // Resets the model, prefs, tracker, video sources and fake capture, then builds capture objects
  // with the fake factory before the interface is loaded. Application commands go to the
  // registered window parts in turn, and the first part whose Command returns true handles the
  // command.
  void SetUp() override {
    ResetEngineModel();
    ResetPrefsState();
    OVResetTracker();
    ResetVideoSources();
    ResetFakeCapture();
    // Reports are swallowed by a no-op hook.
    OVSetReportHook([](const char*) {});
    OVSetCaptureFactory(&MakeFakeCapture);
    ASSERT_TRUE(LoadInterface());
    InstallProgramHooks();
    RegisterWindowParts();
    Commands().SetApplicationHandler([](CommandCode code) {
      for (WindowPart* part : WindowParts())
        if (part->Command(code)) return true;
      return false;
    });
    SetDefaultPrefValues();
    PrefList.PrefQuickSynth = 0;
    UseLoadedPrefs(1);

    OVFakeCaptureScript& s = FakeCaptureScript();
    // Brightness runs from -64 to 64 in steps of 4, with default 0 and value 8.
    s.controls.push_back(Control(kBrightness, "Brightness", OVCameraControlType::kInteger, -64, 64, 0, 8));
    s.controls.back().step = 4;
    s.controls.push_back(Control(kAutoWhite, "White Balance, Automatic", OVCameraControlType::kBoolean, 0, 1,
                                 1, 1));
    OVCameraControl menu = Control(kPowerLine, "Power Line Frequency", OVCameraControlType::kMenu, 0, 2, 1, 2);
    // The menu spans 0 to 2 but lists only 0 and 2. Its default of 1 is therefore a hole that no
    // entry can show.
    menu.menuValues = {0, 2};
    menu.menuNames = {"Disabled", "60 Hz"};
    s.controls.push_back(menu);
    s.controls.push_back(Control(kSharpness, "Sharpness", OVCameraControlType::kInteger, 0, 7, 3, 5));
    // An inactive control is listed but its row is disabled, as sharpness is.
    s.controls.back().active = false;
  }
  void TearDown() override {
    // The runner captures OpenFromMenu's locals by reference, so it is cleared before anything
    // else is torn down.
    SetCameraSettingsRunner(nullptr);
    RemoveWindowParts();
    RemoveProgramHooks();
    ReleaseInterface();
    ResetPrefsState();
    ResetEngineModel();
    ResetVideoSources();
    OVResetTracker();
    ResetFakeCapture();
  }

  // Returns the main window's action whose command code equals the FourCC of `command`, or nullptr
  // if none matches.
  static QAction* MenuItemWith(const char* command) {
    for (QAction* a : mainWindow->findChildren<QAction*>()) {
      CommandCode code = 0;
      if (CommandOf(a, &code) && code == FourCC(command)) return a;
    }
    return nullptr;
  }
  void StartCamera() {
    // One scripted device, video on, and one video object. InitVideoBrowser must report 1 and
    // leave a grabber channel open.
    FakeCaptureScript().devices.push_back({true, "Fake input", "Fake camera"});
    gVideoEnabled.store(1);
    gMaxVideoObjects = 1;
    ASSERT_EQ(InitVideoBrowser(), 1);
    ASSERT_NE(gOcuvel.sgChannel, nullptr);
  }
  // Opens the dialog from its menu item and runs `use` on it while it is shown.
  template <typename Use>
  void OpenFromMenu(Use use) {
    int runs = 0;
    // The runner takes the place of the dialog's own run. It counts runs and checks that capture
    // is paused while the dialog is up.
    SetCameraSettingsRunner([&](CameraSettingsDialog& dialog) {
      ++runs;
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(gVideoEnabled.load(), 0);  // capture waits while the dialog is open
      use(dialog);
    });
    QAction* item = MenuItemWith("avip");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Camera Settings..."));
    item->trigger();
    // The trigger must run the dialog exactly once before it returns.
    EXPECT_EQ(runs, 1);
  }

  // `alerts` is declared before `scoped`, so it outlives the scope that points at it.
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped{&alerts};
};

TEST_F(CameraSettingsTest, SettingsAreChangedWithTheRowsAndPutBackByDefaults) {
  StartCamera();
  OVFakeCaptureScript& s = FakeCaptureScript();
  OpenFromMenu([&](CameraSettingsDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Camera Settings"));
    auto* brightness = qobject_cast<QSlider*>(dialog.ControlWidget(kBrightness));
    auto* autoWhite = qobject_cast<QCheckBox*>(dialog.ControlWidget(kAutoWhite));
    auto* power = qobject_cast<QComboBox*>(dialog.ControlWidget(kPowerLine));
    auto* sharpness = qobject_cast<QSlider*>(dialog.ControlWidget(kSharpness));
    ASSERT_TRUE(brightness && autoWhite && power && sharpness);
    auto* value = dialog.findChild<QLabel*>(QStringLiteral("cameraValue_1"));
    ASSERT_NE(value, nullptr);
    // The rows show the camera's values; a setting ruled by another is shown but cannot be moved.
    EXPECT_EQ(brightness->value(), 8);
    EXPECT_EQ(value->text(), QStringLiteral("8"));
    EXPECT_TRUE(autoWhite->isChecked());
    EXPECT_EQ(power->currentText(), QStringLiteral("60 Hz"));
    EXPECT_FALSE(sharpness->isEnabled());
    // Listing the camera's settings sends nothing to it.
    EXPECT_TRUE(s.controlSets.empty());

    brightness->setFocus();
    QTest::keyClick(brightness, Qt::Key_Right);  // one step of 4
    QTest::mouseClick(autoWhite, Qt::LeftButton);
    power->setFocus();
    QTest::keyClick(power, Qt::Key_Up);
    // One change per widget, in order: Right moves brightness 8 to 12, the click turns auto white
    // off, and Up moves the menu from "60 Hz" (2) to "Disabled" (0).
    EXPECT_EQ(s.controlSets, (std::vector<std::pair<uint32_t, int32_t>>{
                                 {kBrightness, 12}, {kAutoWhite, 0}, {kPowerLine, 0}}));
    EXPECT_EQ(value->text(), QStringLiteral("12"));
    EXPECT_FALSE(dialog.Message()->isVisible());

    // A drag reaches the camera once, when the slider is let go; the number follows it meanwhile.
    s.controlSets.clear();
    // While the slider is held, positions 20, 28 and 36 update the label only. Releasing sends the
    // final 36 once.
    brightness->setSliderDown(true);
    for (int v : {20, 28, 36}) brightness->setSliderPosition(v);
    EXPECT_EQ(value->text(), QStringLiteral("36"));
    EXPECT_TRUE(s.controlSets.empty());
    brightness->setSliderDown(false);
    EXPECT_EQ(s.controlSets, (std::vector<std::pair<uint32_t, int32_t>>{{kBrightness, 36}}));
    brightness->setFocus();
    QTest::keyClick(brightness, Qt::Key_PageDown);  // a page of 12: back to 24
    QTest::keyClick(brightness, Qt::Key_PageDown);
    QTest::keyClick(brightness, Qt::Key_PageDown);
    // Three pages of 12 go 36, 24, 12, 0, and the fake script keeps the value it was sent.
    EXPECT_EQ(s.controls[0].value, 0);

    // Turning a setting active on the camera's side shows at the next change.
    s.controls[3].active = true;
    // The script's active flag is read again on this change, which enables the sharpness row.
    QTest::keyClick(brightness, Qt::Key_Right);
    EXPECT_TRUE(sharpness->isEnabled());

    s.controlSets.clear();
    QTest::mouseClick(dialog.DefaultsButton(), Qt::LeftButton);
    // Brightness goes from 4 to 0, auto white from 0 to 1, and sharpness from 5 to 3.
    EXPECT_EQ(s.controlSets, (std::vector<std::pair<uint32_t, int32_t>>{
                                 {kBrightness, 0}, {kAutoWhite, 1}, {kSharpness, 3}}));
    EXPECT_EQ(brightness->value(), 0);
    EXPECT_TRUE(autoWhite->isChecked());
    EXPECT_EQ(sharpness->value(), 3);
    // The menu's default is one of its holes: nothing to put back, nothing sent.
    EXPECT_EQ(power->currentText(), QStringLiteral("Disabled"));
    dialog.reject();
  });
  // Closing the dialog turns capture back on.
  EXPECT_EQ(gVideoEnabled.load(), 1);
}

TEST_F(CameraSettingsTest, ValuesTheCameraCannotTakeAreRefusedAndTheRowShowsTheCameraAgain) {
  StartCamera();
  OVFakeCaptureScript& s = FakeCaptureScript();
  OpenFromMenu([&](CameraSettingsDialog& dialog) {
    auto* brightness = qobject_cast<QSlider*>(dialog.ControlWidget(kBrightness));
    ASSERT_NE(brightness, nullptr);
    // The camera narrowed its range after the dialog listed it.
    s.controls[0].maximum = 12;
    brightness->setFocus();
    // End asks for the listed maximum of 64, above the narrowed 12. The camera refuses it, nothing
    // is recorded, and the slider returns to the camera's 8.
    QTest::keyClick(brightness, Qt::Key_End);
    EXPECT_TRUE(s.controlSets.empty());
    EXPECT_EQ(brightness->value(), 8);
    EXPECT_TRUE(dialog.Message()->isVisible());
    EXPECT_EQ(dialog.Message()->text(), QString::fromLatin1(kCameraRefusedSetting));

    // The camera goes away while the dialog is open.
    s.controlsResult = -ENODEV;
    QTest::keyClick(brightness, Qt::Key_Home);
    EXPECT_EQ(dialog.Message()->text(), QString::fromLatin1(kNoCameraFound));
    EXPECT_FALSE(brightness->isEnabled());
    EXPECT_FALSE(dialog.DefaultsButton()->isEnabled());
  });
  EXPECT_TRUE(s.controlSets.empty());
}

TEST_F(CameraSettingsTest, WithoutACameraTheDialogSaysSoAndTheSwitchStaysAsItWas) {
  // No device is scripted here. With either switch state the dialog offers only a message and a
  // close button, and the switch is as it was once the dialog closes.
  for (int enabled : {0, 1}) {
    SCOPED_TRACE(enabled);
    gVideoEnabled.store(enabled);
    OpenFromMenu([&](CameraSettingsDialog& dialog) {
      EXPECT_EQ(dialog.Message()->text(), QStringLiteral("No camera found."));
      EXPECT_TRUE(dialog.Message()->isVisible());
      EXPECT_EQ(dialog.DefaultsButton(), nullptr);
      EXPECT_TRUE(dialog.findChildren<QSlider*>().isEmpty());
      EXPECT_TRUE(dialog.findChildren<QCheckBox*>().isEmpty());
      EXPECT_NE(dialog.findChild<QPushButton*>(QStringLiteral("cameraClose")), nullptr);
    });
    EXPECT_EQ(gVideoEnabled.load(), enabled);
    EXPECT_FALSE(videoWindow->isVisible());  // the settings, not the video window
  }
}

TEST_F(CameraSettingsTest, VideoWindowOpensFromTheWindowsMenu) {
  // The Windows menu item with command 'Wvid' opens the video window, which the test closes again.
  QAction* item = MenuItemWith("Wvid");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), QStringLiteral("Video"));
  EXPECT_TRUE(MenuById(kWindowsMenuID)->actions().contains(item));
  item->trigger();
  EXPECT_TRUE(videoWindow->isVisible());
  videoWindow->close();
}

}  // namespace
}  // namespace zm
