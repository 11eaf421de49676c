// The program searching for a Wii Remote while its refresh is parked: the whole shell on the
// offscreen platform with its own event loop, the WandLink plug-in's core on the scripted driver,
// bound as the program binds the module. The driver's event descriptor is what an adapter or a
// remote that comes writes to; the driver counts every call of the plug-in. Nothing here asks the
// plug-in or runs the refresh itself.
// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/shell.h"
// clang-format on

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/prefs.h"
#include "platform/alerts.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "sources/wii/wii_bundle.h"
#include "sources/wii/wii_sources.h"
#include "tests/sources/osc/osc_test_net.h"
#include "tests/sources/wii/static_wandlink.h"
#include "tests/ui/shell_sandbox.h"
#include "tests/ui/window_hands.h"
#include "ui/activity_display.h"
#include "ui/controls.h"
#include "ui/interface.h"
#include "wandlink/fake_wii_driver.h"
#include "wandlink/wandlink.h"
#include "wandlink/wandlink_core.h"

namespace zm {
namespace {

class WiiSearchParkingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    test::EnterShellSandbox(dir.path().toStdString());
    SetWiiBundleLookupForTests(&test::StaticWandLinkSymbol);
    SetWandLinkDriver(&driver);
    SetWandLinkLogSink([](std::string_view) {});
    SetDefaultPrefValues();
    PrefList.PrefQuickSynth = 0;  // no sound card here
    options.midi = &midi;
    options.installTick = false;
    options.deviceInputs = false;
    options.oscInputPort = osctest::FreeUdpPort();
  }
  void TearDown() override {
    if (started) {
      StopShell();
      ResetShellState();
      ReleaseInterface();
    }
    test::LeaveShellSandbox();
    ResetWandLinkForTests();
    ResetWiiSources();
    gDontRun.store(false);
  }

  // The program starts on the preferences an earlier run left (one remote searched for).
  void Start() {
    ASSERT_TRUE(SavePrefs());
    ResetPrefsState();
    SetPrefsDirectory(dir.path().toStdString() + "/prefs");
    ASSERT_TRUE(LoadInterface());
    started = true;
    StartShell(options, 1);
    ASSERT_TRUE(Within(3000, [] { return mainWindow->isVisible() && gJustStarted == 0; }));
  }

  static bool Within(int ms, const std::function<bool()>& done) { return test::EventsUntil(ms, done); }
  static void Loop(int ms) { Within(ms, [] { return false; }); }

  static bool Parked() {
    return Within(4000, [] { return GuiRefreshParked(); });
  }

  // The Wii browser of the Sensors drawer lists a row named `name` (its model, whichever kind the
  // drawer shows).
  static bool WiiBrowserLists(const QString& name) {
    auto* view = Controls().Get<QTreeView>(sensorsWindow, "FbMJ", 9004);
    if (view == nullptr) return false;
    QAbstractItemModel* model = view->model();
    for (int r = 0; r < model->rowCount(); ++r)
      if (model->index(r, 0).data().toString() == name) return true;
    return false;
  }
  // The same, picked with the keyboard in the drawer's source popup as a user does.
  static bool ShownInWiiBrowser(const QString& name) {
    QTreeView* view = test::SourceBrowser(kSourceSelectWii);
    return view != nullptr && view->isVisible() && WiiBrowserLists(name);
  }

  QTemporaryDir dir;
  LoopbackMidiSystem midi;
  StartupOptions options;
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped{&alerts};
  FakeWiiDriver driver;
  bool started = false;
};

// No adapter: the parked program asks the plug-in nothing, on no timer, for as long as nothing
// comes. An adapter that comes with a remote is announced, and the remote is found and shown.
TEST_F(WiiSearchParkingTest, WithoutAnAdapterNothingIsAskedUntilOneComesWithARemote) {
  driver.available = false;
  Start();
  ASSERT_TRUE(Parked()) << "the refresh never parked";
  const int asked = driver.deliveries;
  const int adapterAsked = driver.adapterQueries;
  Loop(3000);  // longer than the 2 s of a search retry
  EXPECT_TRUE(GuiRefreshParked());
  EXPECT_EQ(driver.deliveries, asked) << "the plug-in was asked while nothing came";
  EXPECT_EQ(driver.adapterQueries, adapterAsked);
  EXPECT_FALSE(WiiBrowserLists("Wii Remote No: 1"));

  driver.available = true;
  auto remote = driver.LeaveForSearch(0);
  driver.Announce();
  EXPECT_TRUE(Within(3000, [] { return WiiBrowserLists("Wii Remote No: 1"); }))
      << "the remote was not found";
  EXPECT_TRUE(remote->leds[0]) << "its first light names it remote 1";
  EXPECT_TRUE(ShownInWiiBrowser("Wii Remote No: 1"));
  EXPECT_TRUE(alerts.shown.empty());
}

// An adapter that is up at start-up, with a remote connected already: the search gets its try
// when the refresh parks and finds it, with no event at all.
TEST_F(WiiSearchParkingTest, ARemoteConnectedBeforeTheStartIsFoundWithoutAnyEvent) {
  auto remote = driver.LeaveForSearch(0);
  Start();
  EXPECT_TRUE(Within(6000, [] { return WiiBrowserLists("Wii Remote No: 1"); }))
      << "the remote was not found";
  EXPECT_TRUE(ShownInWiiBrowser("Wii Remote No: 1"));
  EXPECT_TRUE(alerts.shown.empty());
}

// A plug-in that cannot watch for adapters and remotes: while parked the search is retried on a
// timer, 2 s after parking and then less often each time nothing comes of it (2 s, then 4 s: two
// retries in 7 s, where a retry every 2 s would make three).
TEST_F(WiiSearchParkingTest, WithoutADescriptorTheRetriesWhileParkedComeLessAndLessOften) {
  driver.watched = false;
  driver.available = false;
  Start();
  ASSERT_TRUE(Parked()) << "the refresh never parked";
  const int retries = driver.adapterQueries;
  Loop(7000);
  ASSERT_TRUE(GuiRefreshParked());
  EXPECT_GE(driver.adapterQueries - retries, 1) << "the search is still retried";
  EXPECT_LE(driver.adapterQueries - retries, 2) << "retried every 2 s";
}

}  // namespace
}  // namespace zm
