// Start-up: the About window first, then the main window with the Sensors dock.
// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/shell.h"
// clang-format on

#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QIcon>
#include <QImage>
#include <QScreen>
#include <QTest>


#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/prefs.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "engine/table.h"
#include "platform/alerts.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "sources/osc/osc_input.h"
#include "sources/osc/osc_receiver.h"
#include "sources/wii/wii_bundle.h"
#include "platform/alert_table.h"
#include "ui/interface.h"
#include "ui/program_icon.h"
#include "ui/shell_hooks.h"
#include "ui/commands.h"
#include "ui/window_places.h"
#include "tests/sources/osc/osc_test_net.h"
#include "tests/ui/shell_sandbox.h"

namespace zm {
namespace {



// The whole start-up on the offscreen platform: loopback MIDI without the tick thread, an empty
// device tree, preferences in a temporary directory, no WandLink module, OSC on a free port.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    test::EnterShellSandbox(root);
    options.midi = &midi;
    options.installTick = false;
    options.deviceInputs = false;
    options.oscInputPort = osctest::FreeUdpPort();
    ASSERT_TRUE(LoadInterface());
  }
  void TearDown() override {
    StopShell();
    ResetShellState();
    ReleaseInterface();
    SetOSCThreadStartFailure(0);
    test::LeaveShellSandbox();
    gOSCError.store(0);
    gDontRun.store(false);
  }
  static bool Shown(QWidget* w) { return w->isVisible(); }
  int Alerts(int code) const {
    AlertEntry e;
    if (!LookUpAlert(code, &e)) return 0;
    int n = 0;
    for (const AlertSpec& s : alerts.shown) n += s.title == e.title ? 1 : 0;
    return n;
  }
  void StartShell(std::int64_t delay) { zm::StartShell(options, delay); }

  QTemporaryDir dir;
  LoopbackMidiSystem midi;
  StartupOptions options;
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped{&alerts};
};

TEST_F(ShellTest, WholeStartUpRunsTheTimerAndQuits) {
  StartShell(1000000);
  EXPECT_FALSE(gDontRun.load());
  EXPECT_EQ(gMidi, &midi);
  EXPECT_EQ(ActivityTimes[127], 232 + 8 * 31);
  EXPECT_EQ(gNewState, -1);
  EXPECT_FALSE(MenuItem(kOptionsMenuID, 1)->isChecked());
  for (std::int64_t t = gJustStarted; t < gJustStarted + 3; ++t) MainProcessCallback(t);
  EXPECT_TRUE(Shown(mainWindow));
  EXPECT_EQ(Alerts(kAlertWiiFramework), 1);  // no WandLink: the Wii sources stay off
  EXPECT_EQ(Alerts(kAlertOSCInit), 0);

  // Quit with nothing changed asks nothing; the shutdown releases everything and keeps the
  // preferences.
  const std::size_t before = alerts.shown.size();
  EXPECT_TRUE(Commands().Dispatch(FourCC("quit"), mainWindow));
  EXPECT_EQ(alerts.shown.size(), before);
  StopShell();
  EXPECT_TRUE(gDontRun.load());
  EXPECT_FALSE(OSCInputRunning());
  EXPECT_EQ(gMidi, nullptr);
  EXPECT_TRUE(std::filesystem::exists(PrefsDirectory()));
  EXPECT_FALSE(std::filesystem::is_empty(PrefsDirectory()));
}

TEST_F(ShellTest, AnOSCPortFailureIsReportedOnceAfterStartUp) {
  StartShell(1000000);
  gOSCError.store(1);  // as the receiver's scanner reports a port it could not open
  EnableSourceKindItem(4, true);
  EXPECT_EQ(Alerts(kAlertOSCInit), 0);
  MainProcessCallback(gJustStarted);
  MainProcessCallback(gJustStarted + 1);
  EXPECT_EQ(Alerts(kAlertOSCInit), 1);
  EXPECT_FALSE(SourceKindItemEnabled(4));
}

// A synthesizer that cannot open, as on a machine without a sound card.
class NoSoundCardSynth final : public SynthBackend {
 public:
  bool Open() override { return false; }
  void Close() override {}
  bool IsOpen() const override { return false; }
  void NoteOn(int, int, int) override {}
  void NoteOff(int, int) override {}
  void ControlChange(int, int, int) override {}
  void ProgramChange(int, int) override {}
  void ChannelPressure(int, int) override {}
  void PitchBend(int, int) override {}
  std::string FailureReason() const override { return "no audio playback device can be opened"; }
};

// Records, with each alert, which windows were on screen when it came up.
class WindowsAtAlert final : public AlertPresenter {
 public:
  int Present(const AlertSpec& spec) override {
    seen.push_back({spec, mainWindow->isVisible(), aboutWindow->isVisible()});
    return 1;
  }
  struct Seen {
    AlertSpec spec;
    bool mainShown;
    bool aboutShown;
  };
  std::vector<Seen> seen;
};

TEST_F(ShellTest, FirstStartWithoutASoundCardAlertsInFrontOfTheMainWindowWithTheReason) {
  NoSoundCardSynth synth;
  SetSynthBackend(&synth);
  WindowsAtAlert presenter;
  ScopedAlertPresenter scope(&presenter);
  StartShell(1000000);  // no preferences file yet: the synthesizer is on by default
  EXPECT_TRUE(presenter.seen.empty());  // nothing before any window
  MainProcessCallback(gJustStarted);
  AlertEntry synthAlert;
  ASSERT_TRUE(LookUpAlert(kAlertSynthInit, &synthAlert));
  const WindowsAtAlert::Seen* shown = nullptr;
  for (const auto& s : presenter.seen)
    if (s.spec.title == synthAlert.title) shown = &s;
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->mainShown);
  EXPECT_FALSE(shown->aboutShown);
  EXPECT_NE(shown->spec.text.find("no audio playback device"), std::string::npos);
  EXPECT_NE(shown->spec.text.find("Preferences"), std::string::npos);
  // The Wii plug-in's alert waited for the main window too, and each came once.
  int wii = 0;
  for (const auto& s : presenter.seen) {
    EXPECT_TRUE(s.mainShown);
    AlertEntry e;
    if (LookUpAlert(kAlertWiiFramework, &e) && s.spec.title == e.title) ++wii;
  }
  EXPECT_EQ(wii, 1);
  const std::size_t count = presenter.seen.size();
  MainProcessCallback(gJustStarted + 10);
  EXPECT_EQ(presenter.seen.size(), count);
  EXPECT_EQ(PrefList.PrefQuickSynth, 0);
  StopShell();
  SetSynthBackend(nullptr);
}

TEST_F(ShellTest, AutoConfigureCommandFlipsThePreferenceAndItsMark) {
  StartShell(1000000);
  const int before = PrefList.AutoConfigure;
  EXPECT_TRUE(Commands().Dispatch(FourCC("Oaut"), mainWindow));
  EXPECT_NE(PrefList.AutoConfigure, before);
  EXPECT_EQ(MenuItem(kOptionsMenuID, 1)->isChecked(), PrefList.AutoConfigure != 0);
  // The replace command, with no MIDI line to move, says so instead of opening its window; an
  // unknown command passes on.
  const std::size_t alertsBefore = alerts.shown.size();
  EXPECT_TRUE(Commands().Dispatch(FourCC("zrep"), mainWindow));
  EXPECT_FALSE(repWindow->isVisible());
  EXPECT_EQ(alerts.shown.size(), alertsBefore + 1);
  EXPECT_FALSE(Commands().Dispatch(FourCC("zzzz"), mainWindow));
}

TEST_F(ShellTest, UndoItemNamesTheFamilyOfTheTab) {
  StartShell(1000000);
  struct Case {
    int tab, mode;
    const char* text;
    bool enabled;
  } cases[] = {{1, 0, "Undo Patch edit", false},  {1, 1, "Undo Patch edit", true},
               {2, 2, "Redo Action edit", true},  {3, 1, "Undo Table edit", true},
               {4, 2, "Redo Variable edit", true}, {4, 0, "Undo Variable edit", false}};
  for (const Case& c : cases) {
    SwitchTabControlPart(c.tab);
    ChangeUndoMenu(c.mode);
    EXPECT_EQ(MenuItem(kEditMenuID, 1)->text().toStdString(), c.text);
    EXPECT_EQ(MenuItem(kEditMenuID, 1)->isEnabled(), c.enabled) << c.text;
  }
}

TEST_F(ShellTest, NeitherViewAtStartStillShowsTheMainWindow) {
  StartShell(1000000);
  gDataShown = false;
  gStatusShown = false;
  MainProcessCallback(gJustStarted);
  EXPECT_TRUE(Shown(mainWindow));
}

TEST_F(ShellTest, ClosingTheMainWindowAsksLikeQuit) {
  StartShell(1000000);
  MainProcessCallback(gJustStarted);
  gConfigChanged = 1;
  alerts.answers = {2};  // Cancel
  mainWindow->close();
  EXPECT_TRUE(Shown(mainWindow));
  ASSERT_FALSE(alerts.shown.empty());
  EXPECT_EQ(alerts.shown.back().title, "Quit zalMora.");
  gConfigChanged = 0;
}

TEST_F(ShellTest, ClosingTheStatusWindowGoesBackToTheMainView) {
  StartShell(1000000);
  gDataShown = false;
  gStatusShown = true;
  MainProcessCallback(gJustStarted);
  ASSERT_TRUE(Shown(statusWindow));
  const std::size_t before = alerts.shown.size();
  statusWindow->close();
  EXPECT_FALSE(Shown(statusWindow));
  EXPECT_TRUE(Shown(mainWindow));
  EXPECT_TRUE(gDataShown);
  EXPECT_FALSE(gStatusShown);
  EXPECT_EQ(alerts.shown.size(), before);  // no quit question
}

// The menu item that carries `command`.
QAction* MenuItemWith(const char* command) {
  for (QAction* a : mainWindow->findChildren<QAction*>()) {
    CommandCode code = 0;
    if (CommandOf(a, &code) && code == FourCC(command)) return a;
  }
  return nullptr;
}

TEST_F(ShellTest, SecondaryWindowsOpenBesideTheMainWindowAndWhereTheyWereLeft) {
  StartShell(1000000);
  MainProcessCallback(gJustStarted);
  mainWindow->move(20, 20);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow));
  const QRect desk = mainWindow->screen()->availableGeometry();

  QAction* prefs = MenuItemWith("pref");
  ASSERT_NE(prefs, nullptr);
  prefs->trigger();
  ASSERT_TRUE(Shown(prefWindow));
  const QRect first(prefWindow->pos(), prefWindow->size());
  EXPECT_TRUE(desk.contains(first.topLeft())) << first.x() << "," << first.y();
  EXPECT_GE(first.width(), prefWindow->sizeHint().width());
  EXPECT_LE(std::abs(first.top() - mainWindow->frameGeometry().top()), 60);

  // Moved by the user, closed and opened again: where it was left, also after a restart.
  const QPoint moved = desk.topLeft() + QPoint((desk.width() - first.width()) / 2, 40);
  prefWindow->move(moved);
  prefWindow->close();
  const std::string file = WindowPlacesPath();
  ASSERT_TRUE(std::filesystem::exists(file));
  prefs->trigger();
  ASSERT_TRUE(Shown(prefWindow));
  EXPECT_EQ(prefWindow->pos(), moved);
  prefWindow->close();
  prefWindow->move(0, 0);
  StopShell();
  ResetShellState();
  StartShell(1000000);
  MainProcessCallback(gJustStarted);
  MenuItemWith("pref")->trigger();
  EXPECT_EQ(prefWindow->pos(), moved);
  prefWindow->close();
}

// The windows' places over several quits and starts: the main window (kept in the preferences)
// and the preferences window come back exactly where they were left, the About window, shown and
// hidden by every start, keeps its place, and a window never shown keeps the place in the file.
TEST_F(ShellTest, WindowsComeBackExactlyWhereTheyWereLeftOverRestarts) {
  std::filesystem::create_directories(PrefsDirectory());
  const std::string neverShown = "TimerWindow 300 200 420 310";
  {
    std::FILE* f = std::fopen(WindowPlacesPath().c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "zalMora window places 1\n%s\n", neverShown.c_str());
    std::fclose(f);
  }
  const auto placesFile = [] {
    std::string text;
    if (std::FILE* f = std::fopen(WindowPlacesPath().c_str(), "r")) {
      char buffer[4096];
      const size_t n = std::fread(buffer, 1, sizeof buffer, f);
      text.assign(buffer, n);
      std::fclose(f);
    }
    return text;
  };
  const auto lineOf = [](const std::string& text, const std::string& name) {
    const size_t at = text.find(name + " ");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  };

  StartShell(1000000);
  MainProcessCallback(gJustStarted);
  ASSERT_TRUE(Shown(mainWindow));
  const QRect desk = mainWindow->screen()->availableGeometry();
  const QSize mainSize = mainWindow->size().boundedTo(desk.size() - QSize(60, 60));
  mainWindow->setGeometry(QRect(desk.topLeft() + QPoint(13, 41), mainSize));
  const QRect mainPlace = mainWindow->geometry();
  QAction* prefs = MenuItemWith("pref");
  ASSERT_NE(prefs, nullptr);
  prefs->trigger();
  ASSERT_TRUE(Shown(prefWindow));
  const QSize prefSize = prefWindow->size().boundedTo(desk.size() - QSize(60, 60));
  prefWindow->setGeometry(QRect(desk.topLeft() + QPoint(29, 47), prefSize));
  const QRect prefPlace = prefWindow->geometry();
  prefWindow->close();

  std::string about;
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("start " + std::to_string(run));
    StopShell();
    ResetShellState();
    const std::string file = placesFile();
    EXPECT_EQ(lineOf(file, "TimerWindow"), neverShown);
    if (run == 1) about = lineOf(file, "AboutWindow");
    EXPECT_EQ(lineOf(file, "AboutWindow"), about);
    StartShell(1000000);
    MainProcessCallback(gJustStarted);
    EXPECT_EQ(mainWindow->geometry(), mainPlace);
    prefs = MenuItemWith("pref");
    prefs->trigger();
    EXPECT_EQ(prefWindow->geometry(), prefPlace);
    prefWindow->close();
  }
}

// The program's own icon, drawn at every size a window manager asks for: the rounded square, the
// curve and the keys, with the corners left clear.
TEST(ProgramIconTest, EverySizeIsTheProgramsDrawing) {
  const QIcon icon = ProgramIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 32, 48, 128}) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
    const QImage image = icon.pixmap(size, size).toImage();
    ASSERT_EQ(image.size(), QSize(size, size));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "corner";
    const auto at = [&](double x, double y) {
      return QColor(image.pixel(static_cast<int>(x * size / 128), static_cast<int>(y * size / 128)));
    };
    EXPECT_EQ(at(64, 20).name(), QStringLiteral("#23395d")) << "the square";
    EXPECT_EQ(at(29, 104).name(), QStringLiteral("#ffffff")) << "a key";
    EXPECT_EQ(at(110, 40).name(), QStringLiteral("#f6b73c")) << "the curve's end";
  }
}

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
  StartShell(1000000);
  gDataShown = false;  // as the preferences may say
  gStatusShown = true;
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
  const int tables = gMaxTables;
  EXPECT_TRUE(Commands().Dispatch(FourCC("Tnew"), mainWindow));  // the Tables part takes it
  EXPECT_EQ(gMaxTables, tables + 1);
}

}  // namespace
}  // namespace zm
