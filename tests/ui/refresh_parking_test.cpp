// The GUI's refresh runs only while there is something new to show: the whole program on the
// offscreen platform with its own event loop (nothing here calls the refresh itself), the outside
// faked (the loopback MIDI system, UDP on loopback, the keyboard). While nothing comes in the
// refresh parks and runs no more; what comes in afterwards is still shown.
// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/shell.h"
// clang-format on

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <memory>
#include <string>

#include "config/prefs.h"
#include "engine/model.h"
#include "platform/alerts.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "sources/osc/osc_input.h"
#include "sources/osc/osc_receiver.h"
#include "sources/serial/serial_discovery.h"
#include "sources/serial/serial_driver.h"
#include "sources/serial/serial_sources.h"
#include "tests/sources/osc/osc_bytes.h"
#include "tests/sources/osc/osc_test_net.h"
#include "tests/sources/serial/fake_board.h"
#include "tests/ui/shell_sandbox.h"
#include "tests/ui/scanned_board.h"
#include "tests/ui/window_hands.h"
#include "ui/activity_display.h"
#include "ui/controls.h"
#include "ui/interface.h"

namespace zm {
namespace {

using test::SourceBrowser;

class RefreshParkingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    test::EnterShellSandbox(dir.path().toStdString());
    SetDefaultPrefValues();
    PrefList.PrefQuickSynth = 0;  // no sound card here
    PrefList.PrefMaxOSCMessages = 2;
    keys = midi.AddSource("Keys", "Keys Out");
    options.midi = &midi;
    options.installTick = false;
    options.deviceInputs = false;
    options.oscInputPort = osctest::FreeUdpPort();
    BeforeStart();
    // The program starts on these preferences, saved as an earlier run left them.
    ASSERT_TRUE(SavePrefs());
    ResetPrefsState();
    SetPrefsDirectory(dir.path().toStdString() + "/prefs");
    ASSERT_TRUE(LoadInterface());
    // Start-up finishes on the refresh's own run, one tick after it began.
    StartShell(options, 1);
    ASSERT_TRUE(Within(3000, [] { return mainWindow->isVisible() && gJustStarted == 0; }));
  }
  void TearDown() override {
    StopShell();
    ResetShellState();
    ReleaseInterface();
    AfterStop();
    test::LeaveShellSandbox();
    gOSCError.store(0);
    gDontRun.store(false);
  }
  // The test's own outside, set up before the start and removed after the stop.
  virtual void BeforeStart() {}
  virtual void AfterStop() {}

  static bool Within(int ms, const std::function<bool()>& done) { return test::EventsUntil(ms, done); }
  // Runs the event loop for `ms`.
  static void Loop(int ms) { Within(ms, [] { return false; }); }

  // Waits for the refresh to park, then checks that it stays parked and runs no more.
  static void ExpectParkedAndQuiet() {
    ASSERT_TRUE(Within(4000, [] { return GuiRefreshParked(); })) << "the refresh never parked";
    const std::uint64_t runs = GuiRefreshRuns();
    Loop(400);
    EXPECT_TRUE(GuiRefreshParked());
    EXPECT_EQ(GuiRefreshRuns(), runs) << "the refresh ran while nothing came in";
  }

  // The text of column `column` of the first row whose name starts with `name` ("" when none),
  // opening containers on the way as a user does.
  static QString RowText(QTreeView* view, const QString& name, int column,
                         const QModelIndex& parent = {}) {
    QAbstractItemModel* model = view->model();
    for (int r = 0; r < model->rowCount(parent); ++r) {
      const QModelIndex row = model->index(r, 0, parent);
      if (row.data().toString().startsWith(name))
        return model->index(r, column, parent).data().toString();
    }
    for (int r = 0; r < model->rowCount(parent); ++r) {
      const QModelIndex row = model->index(r, 0, parent);
      view->expand(row);
      const QString found = RowText(view, name, column, row);
      if (!found.isEmpty()) return found;
    }
    return {};
  }
  static bool HasRow(QTreeView* view, const QString& name) {
    QAbstractItemModel* model = view->model();
    std::function<bool(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
      for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex row = model->index(r, 0, parent);
        if (row.data().toString().startsWith(name)) return true;
        view->expand(row);
        if (walk(row)) return true;
      }
      return false;
    };
    return walk({});
  }

  QTemporaryDir dir;
  LoopbackMidiSystem midi;
  MidiEndpointRef keys{};
  StartupOptions options;
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped{&alerts};
  osctest::UdpSender oscSender;
};

// An OSC message that comes while the refresh is parked is shown in the OSC browser, and the
// refresh parks again once it has been shown.
TEST_F(RefreshParkingTest, AnOSCMessageAfterParkingIsShownAndTheRefreshParksAgain) {
  ASSERT_TRUE(OSCInputRunning());
  QTreeView* view = SourceBrowser(kSourceSelectOSC);
  ASSERT_NE(view, nullptr);
  ExpectParkedAndQuiet();
  const QString before = RowText(view, "OSC Message #1", 1);

  oscSender.Send(gOSCInputPort, osctest::OscBytes().S("/zMcontrol/1").S(",f").F(0.5f).bytes);
  const float range = gDataRange.load();
  const QString shown = QString::number(0.5 * range, 'f', 2);
  EXPECT_TRUE(Within(2000, [&] { return RowText(view, "OSC Message #1", 1) == shown; }))
      << "before " << before.toStdString() << ", now "
      << RowText(view, "OSC Message #1", 1).toStdString() << ", wanted " << shown.toStdString();
  ExpectParkedAndQuiet();

  // Again, with another value: every parking is left by the next news.
  oscSender.Send(gOSCInputPort, osctest::OscBytes().S("/zMcontrol/1").S(",f").F(0.25f).bytes);
  const QString again = QString::number(0.25 * range, 'f', 2);
  EXPECT_TRUE(Within(2000, [&] { return RowText(view, "OSC Message #1", 1) == again; }));
  ExpectParkedAndQuiet();
}

// A controller from the loopback MIDI system while parked fills the MIDI browser's controller row
// (its number).
TEST_F(RefreshParkingTest, AMidiControllerAfterParkingFillsTheMidiBrowser) {
  QTreeView* view = SourceBrowser(kSourceSelectMidi);
  ASSERT_NE(view, nullptr);
  ExpectParkedAndQuiet();
  EXPECT_EQ(RowText(view, "Cont. Ctrl.", 1).trimmed(), QString());
  ASSERT_TRUE(midi.InjectBytes(keys, {0xB0, 7, 1}));
  EXPECT_TRUE(Within(2000, [&] { return RowText(view, "Cont. Ctrl.", 1).trimmed() == "7"; }))
      << RowText(view, "Cont. Ctrl.", 1).toStdString();
  ExpectParkedAndQuiet();
}

// The user's hands are news too: a kind picked with the keyboard while parked shows its browser
// with what came before, and the refresh runs until it has shown it.
TEST_F(RefreshParkingTest, TheKeyboardWakesTheRefresh) {
  ASSERT_TRUE(SourceBrowser(kSourceSelectHID) != nullptr);
  ExpectParkedAndQuiet();
  const std::uint64_t runs = GuiRefreshRuns();
  QTreeView* view = SourceBrowser(kSourceSelectTimers);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(Within(1000, [&] { return GuiRefreshRuns() > runs; }));
  EXPECT_TRUE(HasRow(view, "Timer #1"));
  ExpectParkedAndQuiet();
}

// A board on a pseudo-terminal, found by the serial scan at start.
class SerialRefreshParkingTest : public RefreshParkingTest {
 protected:
  void BeforeStart() override { ASSERT_TRUE(test::AttachScannedBoard(board, finder)); }
  void AfterStop() override {
    SetSerialDeviceFinder(nullptr);
    ResetSerialSources();
    gSerialReadCycleMillis.store(kSerialReadCycleMillis);
    board.reset();
  }
  std::unique_ptr<test::FakeBoard> board;
  std::unique_ptr<ListSerialDeviceFinder> finder;
};

// A board streams its values all the time: the same values again are nothing new, so the refresh
// parks while the board streams; a pin that moves is shown.
TEST_F(SerialRefreshParkingTest, ABoardStreamingTheSameValuesLetsTheRefreshParkAndAMoveIsShown) {
  ASSERT_EQ(gMaxSerialDevices, 1);
  QTreeView* view = SourceBrowser(kSourceSelectSerial);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(Within(2000, [&] { return !RowText(view, "Analog Pin 0", 1).isEmpty(); }));
  ExpectParkedAndQuiet();
  EXPECT_TRUE(board->streaming.load()) << "the board is not streaming: the test shows nothing";
  const QString before = RowText(view, "Analog Pin 0", 1);
  board->setRawValues({1023});
  EXPECT_TRUE(Within(2000, [&] { return RowText(view, "Analog Pin 0", 1) != before; }))
      << before.toStdString();
  ExpectParkedAndQuiet();
}

}  // namespace
}  // namespace zm
