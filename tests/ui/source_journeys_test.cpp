// One journey per source kind through the whole program on the offscreen platform: the program's
// own start-up and wiring, with only the outside faked (a hidraw tree, the loopback sequencer,
// UDP on loopback, the scripted Wii driver, a capture device, the scripted grabber, a board on a
// pseudo-terminal). Each journey drags its kind's row from the Sensors drawer onto a patch line
// and reads the MIDI that comes out; nothing here calls a handler the program should call itself.
// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/shell.h"
// clang-format on

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTimer>
#include <QSpinBox>
#include <QSlider>
#include <cmath>
#include <set>
#include <thread>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <csignal>
#include <functional>
#include <deque>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "config/lifecycle.h"
#include "config/nodesmith_static.h"
#include "config/prefs.h"
#include "engine/model.h"
#include "engine/tick.h"
#include "engine/table.h"
#include "engine/timer.h"
#include "nodesmith/error_report.h"
#include "nodesmith/package.h"
#include "platform/alert_table.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "sources/audio/audio_input.h"
#include "sources/hid/hid_sources.h"
#include "sources/osc/osc_input.h"
#include "sources/osc/osc_out.h"
#include "sources/osc/osc_receiver.h"
#include "sources/osc/osc_sources.h"
#include "sources/serial/serial_discovery.h"
#include "sources/serial/serial_driver.h"
#include "sources/serial/serial_port.h"
#include "sources/serial/serial_sources.h"
#include "sources/video/video_sources.h"
#include "sources/wii/wii_bundle.h"
#include "sources/wii/wii_sources.h"
#include "tests/sources/audio/audio_signals.h"
#include "tests/sources/audio/fake_audio_hardware.h"
#include "tests/sources/hid/hid_fixtures.h"
#include "tests/sources/osc/osc_bytes.h"
#include "tests/sources/osc/osc_test_net.h"
#include "tests/sources/serial/fake_board.h"
#include "tests/sources/wii/static_wandlink.h"
#include "tests/ui/queued_file_panels.h"
#include "tests/ui/shell_sandbox.h"
#include "tests/ui/scanned_board.h"
#include "tests/ui/later_start.h"
#include "tests/ui/window_hands.h"
#include "tracker/capture.h"
#include "tracker/fake_capture.h"
#include "tracker/tracker.h"
#include "tracker/window_controls.h"
#include "ui/activity_display.h"
#include "platform/command_code.h"
#include "ui/commands.h"
#include "ui/controls.h"
#include "ui/interface.h"
#include "ui/shell_hooks.h"
#include "ui/single_instance.h"
#include "ui/timer_editor.h"
#include "wandlink/fake_wii_driver.h"
#include "wandlink/wandlink.h"
#include "wandlink/wandlink_core.h"

namespace zm {
namespace {

using test::SourceBrowser;

class SourceJourneyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    root = dir.path().toStdString();
    test::EnterShellSandbox(root);
    SetDefaultPrefValues();
    PrefList.PrefQuickSynth = 0;  // no sound card here
    keys = midi.AddSource("Keys", "Keys Out");
    options.midi = &midi;
    options.installTick = false;
    options.deviceInputs = true;
    options.audio = &audio;  // never the machine's own capture devices
    options.oscInputPort = osctest::FreeUdpPort();
    OVSetReportHook([](const char*) {});
    OVSetCaptureFactory(&MakeFakeCapture);
    SetNodesmithBinder(&BindStaticNodesmith);
    SetFilePanelService(&panels);
  }
  void TearDown() override {
    if (started) {
      StopShell();
      ResetShellState();
      ClearOldConfiguration();
      ReleaseInterface();
    }
    SetFilePanelService(nullptr);
    ResetLifecycleState();
    ResetEngineModel();
    ResetHidSources();
    hid.reset();
    SetSerialDeviceFinder(nullptr);
    ResetSerialSources();
    gSerialReadCycleMillis.store(kSerialReadCycleMillis);
    ResetVideoSources();
    OVResetTracker();
    OVSetCaptureFactory(nullptr);
    ResetFakeCapture();
    ResetWandLinkForTests();
    test::LeaveShellSandbox();
    gVideoEnabled.store(0);
    gOSCError.store(0);
    gDontRun.store(false);
  }

  // The program starts with the preferences set so far, saved as an earlier run left them.
  void StartProgram() {
    // The saved record takes audio and video from the live settings.
    AudioPrefSettings audioPrefs;
    audioPrefs.enabled = PrefList.PrefAudioEnabled;
    audioPrefs.frameSize = 512;
    GetPrefsHooks().ApplyAudio(audioPrefs);
    gVideoEnabled.store(PrefList.PrefVideoEnabled != 0 ? 1 : 0);
    gMaxVideoObjects = PrefList.PrefMaxVideoObjects;
    ASSERT_TRUE(SavePrefs());
    ResetPrefsState();
    SetPrefsDirectory(root + "/prefs");  // the reset forgot it
    ASSERT_TRUE(LoadInterface());
    StartShell(options, 1000000);
    started = true;
    MainProcessCallback(gJustStarted);
    ASSERT_TRUE(mainWindow->isVisible());
    SwitchTabControlPart(1);
  }

  // ---- The user's hands ----
  // The first row whose name starts with `name`, opening containers on the way as a user does.
  static QModelIndex FindRow(QTreeView* view, const QString& name, const QModelIndex& parent = {}) {
    QAbstractItemModel* model = view->model();
    for (int r = 0; r < model->rowCount(parent); ++r) {
      const QModelIndex row = model->index(r, 0, parent);
      if (row.data().toString().startsWith(name)) return row;
    }
    for (int r = 0; r < model->rowCount(parent); ++r) {
      const QModelIndex row = model->index(r, 0, parent);
      view->expand(row);
      if (model->rowCount(row) == 0) continue;
      if (const QModelIndex found = FindRow(view, name, row); found.isValid()) return found;
    }
    return {};
  }
  // A drag of `row` that ends on patch line `l` of the pane.
  static bool DragRowToLine(QTreeView* view, const QModelIndex& row, int l) {
    std::unique_ptr<QMimeData> data(view->model()->mimeData({row}));
    QLabel* target = Controls().Get<QLabel>(mainWindow, "FbMJ", 1000 + l);
    if (!data || target == nullptr) return false;
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
  }
  // The row named `name` of kind `item` dragged onto line `l` of the state shown, once the kind
  // shows it.
  void DragToLine(int item, const QString& name, int l) {
    QTreeView* view = SourceBrowser(item);
    ASSERT_NE(view, nullptr) << item;
    QModelIndex row;
    ASSERT_TRUE(testing::WaitFor([&] {
      Idle();
      row = FindRow(view, name);
      return row.isValid();
    })) << name.toStdString() << " is not in the browser of kind " << item;
    const int state = gCurrentState.load();
    const int before = gMaxPatches[state];
    ASSERT_TRUE(DragRowToLine(view, row, l)) << name.toStdString();
    ASSERT_EQ(gMaxPatches[state], before + 1) << name.toStdString();
  }
  void DragToFirstLine(int item, const QString& name) {
    DragToLine(item, name, 0);
    ASSERT_EQ(gMaxPatches[0], 1);
    ASSERT_NE(PatchData[0][0].patchAction, nullptr);
  }
  // A run of the GUI timer and of the event loop (the program's timers and posted work).
  void Idle() {
    MainProcessCallback(++now);
    QCoreApplication::processEvents();
  }

  // ---- What leaves the program ----
  // Waits, running the tick and the GUI, until the action of line `line` sent its message (a
  // controller or a note, as the action says) with a value in [low, high] on the loopback MIDI
  // system. `each` runs before every try (input that must be sent again until it is taken).
  ::testing::AssertionResult LineSent(int line, int low, int high,
                                      const std::function<void()>& each = {}) {
    const _action* action = PatchData[0][line].patchAction;
    if (action == nullptr) return ::testing::AssertionFailure() << "line " << line << " has no action";
    const int status = action->outEvent.outStatus & 0xF0;
    const int data1 = action->outEvent.midiDat1;
    const bool sent = testing::WaitFor([&] {
      if (each) each();
      Idle();
      SrcProcessTask();
      for (const auto& m : midi.Sent()) {
        if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == status && m.bytes[1] == data1 &&
            m.bytes[2] >= low && m.bytes[2] <= high)
          return true;
      }
      return false;
    });
    if (sent) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "no " << status << " " << data1 << " in [" << low
                                                 << ", " << high << "]; sent:";
    for (const auto& m : midi.Sent()) {
      failure << " {";
      for (uint8_t b : m.bytes) failure << int(b) << " ";
      failure << "}";
    }
    return failure;
  }
  ::testing::AssertionResult ControllerSent(int low, int high, const std::function<void()>& each = {}) {
    return LineSent(0, low, high, each);
  }

  // One float for OSC message `address`, sent to the program's input port every few tries.
  std::function<void()> OSCSender(const std::string& address, float value) {
    auto bytes = osctest::OscBytes().S(address).S(",f").F(value).bytes;
    return [this, bytes, tries = 0]() mutable {
      if (tries++ % 20 == 0) oscSender.Send(gOSCInputPort, bytes);
    };
  }
  // A solid frame with a grey rectangle, which the threshold filter finds, for every grab.
  static void FeedFramesWithAnObject() {
    OVFakeCaptureScript& script = FakeCaptureScript();
    script.devices.push_back({true, "Fake input", "Fake camera"});
    const OVImageDescription d = script.description;
    for (int i = 0; i < 300; ++i) {
      std::vector<uint8_t> frame = OVFakeSolidFrame(d, 0, 0, 0);
      OVFakePaintRect(&frame, d, 8, 8, 16, 12, 100, 100, 100);
      script.frames.push_back({i * 33, frame});
    }
  }
  // The threshold filter of the shown object switched on in the video window, opened from its menu
  // item.
  static void SwitchOnThresholdFilter() {
    QAction* item = nullptr;
    for (QAction* a : mainWindow->findChildren<QAction*>()) {
      CommandCode code = 0;
      if (CommandOf(a, &code) && code == FourCC("Wvid")) item = a;
    }
    ASSERT_NE(item, nullptr);
    item->trigger();
    ASSERT_NE(videoWindow, nullptr);
    auto* threshold = Controls().Get<QCheckBox>(videoWindow, "OVBl", kFilterThresholdEnabledID);
    ASSERT_NE(threshold, nullptr);
    QTest::mouseClick(threshold, Qt::LeftButton);
    ASSERT_TRUE(threshold->isChecked());
  }
  // One cycle of a capture device's input: a tone of `amplitude` on its first channel.
  void DeliverTone(double amplitude) {
    const int n = gCurrentInFrameSize;
    const auto frame = test::Interleave({test::Sine(440.0, amplitude, n), std::vector<float>(n, 0.0f)});
    const AudioInputBuffer b{2, static_cast<int>(frame.size() * 4), frame.data()};
    audio.Deliver(1, AudioInputBufferList{1, &b});
  }
  // A Wii Remote found by "Search Next Wii Remote".
  std::shared_ptr<FakeWiiRemoteState> ConnectWiiRemote() {
    EXPECT_TRUE(zalmoraEventHandler(FourCC("rewi")));
    EXPECT_NE(driver.discovery(0), nullptr);
    return driver.discovery(0) != nullptr ? driver.Discover(0) : nullptr;
  }
  void UseWiiDriver() {
    SetWandLinkDriver(&driver);
    SetWandLinkLogSink([](std::string_view) {});
    SetWiiBundleLookupForTests(&test::StaticWandLinkSymbol);
    PrefList.PrefMaxWiiRemotes = 1;
  }

  QTemporaryDir dir;
  std::string root;
  osctest::UdpSender oscSender;
  LoopbackMidiSystem midi;
  MidiEndpointRef keys{};
  test::FakeAudioHardware audio;
  std::unique_ptr<testing::FakeHidSystem> hid;
  StartupOptions options;
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped{&alerts};
  bool started = false;
  std::int64_t now = 2000000;
  test::QueuedFilePanels panels;
  // Outside devices live until the program has released them.
  FakeWiiDriver driver;
  std::unique_ptr<test::FakeBoard> board;
  std::unique_ptr<ListSerialDeviceFinder> finder;

  // A board on a pseudo-terminal that the serial scan finds, with serial boards on.
  void AttachBoard() { ASSERT_TRUE(test::AttachScannedBoard(board, finder)); }
};

TEST_F(SourceJourneyTest, HidAxisOverAFakeHidrawTree) {
  hid = std::make_unique<testing::FakeHidSystem>();
  testing::FakeDevice joy;
  joy.descriptor = testing::kJoystick;
  joy.name = "Test Stick";
  hid->Add(0, joy);
  StartProgram();
  DragToFirstLine(kSourceSelectHID, "X-Axis");
  midi.ClearSent();
  ASSERT_TRUE(hid->Send(0, {0xFF, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(ControllerSent(127, 127));
  midi.ClearSent();
  ASSERT_TRUE(hid->Send(0, {0x00, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(ControllerSent(0, 0));
}

TEST_F(SourceJourneyTest, StartUpOpensTheLastHidDeviceAndCountsDevicesWithoutPermission) {
  hid = std::make_unique<testing::FakeHidSystem>();
  testing::FakeDevice joy;
  joy.descriptor = testing::kJoystick;
  joy.name = "Test Stick";
  hid->Add(0, joy);
  joy.name = "Locked Stick";
  hid->Add(1, joy);
  hid->Refuse(1);  // no udev rule for this one
  StartProgram();
  QTreeView* view = SourceBrowser(kSourceSelectHID);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->model()->rowCount(), 1);
  const QModelIndex device = view->model()->index(0, 0);
  EXPECT_TRUE(view->isExpanded(device));
  // Its values are shown without the user opening it.
  ASSERT_TRUE(hid->Send(0, {0xFF, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(testing::WaitFor([&] {
    Idle();
    return view->model()->index(0, 1, device).data().toString() == "127.00";
  })) << view->model()->index(0, 1, device).data().toString().toStdString();

  auto* told = mainWindow->statusBar()->findChild<QLabel*>(QStringLiteral("HidNotOpened"));
  ASSERT_NE(told, nullptr);
  EXPECT_FALSE(told->isHidden());
  EXPECT_TRUE(told->text().startsWith(QStringLiteral("1 HID device could not be opened"))) << told->text().toStdString();
  EXPECT_TRUE(told->text().contains(QStringLiteral("70-zalmora-hid.rules")));
}

TEST_F(SourceJourneyTest, MidiControllerOverTheLoopbackSequencer) {
  StartProgram();
  // The source's first controller row fills once a controller arrives.
  ASSERT_TRUE(midi.InjectBytes(keys, {0xB0, 7, 1}));
  DragToFirstLine(kSourceSelectMidi, "Cont. Ctrl.");
  // The same number in both data bytes: whichever the action sends.
  ASSERT_TRUE(midi.InjectBytes(keys, {0xB0, 90, 90}));
  EXPECT_TRUE(ControllerSent(90, 90));
}

TEST_F(SourceJourneyTest, TimerRunsOnTheTick) {
  StartProgram();
  DragToFirstLine(kSourceSelectTimers, "Timer #1");
  EXPECT_TRUE(ControllerSent(1, 127));
}

TEST_F(SourceJourneyTest, OSCMessageOverLoopbackUdp) {
  PrefList.PrefMaxOSCMessages = 2;
  StartProgram();
  ASSERT_TRUE(OSCInputRunning());
  DragToFirstLine(kSourceSelectOSC, "OSC Message #1");
  EXPECT_TRUE(ControllerSent(63, 64, OSCSender("/zMcontrol/1", 0.5f)));
}

// The OSC message window's range is one pair, taken when the user is done with it: Return, the
// focus leaving the pair (Tab or Shift+Tab out of it, a click into another field) or closing the
// window. Moving between the minimum and the maximum (Tab, Shift+Tab, a click) takes nothing, so a
// new range may be typed minimum first. A range that is not two whole numbers with the maximum
// above the minimum is refused with a message, and the range in force stays. What the line sends
// for one float shows the range in force.
TEST_F(SourceJourneyTest, TheOSCWindowTakesTheRangePairWhenTheUserIsDoneWithIt) {
  PrefList.PrefMaxOSCMessages = 1;
  StartProgram();
  ASSERT_TRUE(OSCInputRunning());
  DragToFirstLine(kSourceSelectOSC, "OSC Message #1");
  QTreeView* browser = SourceBrowser(kSourceSelectOSC);
  ASSERT_NE(browser, nullptr);
  const auto open = [&] {
    const QRect first = browser->visualRect(browser->model()->index(0, 0));
    // A slow machine (a sanitizer build) may take a double click as two clicks: clicked again.
    for (int attempt = 0; attempt < 5 && !oscWindow->isVisible(); ++attempt) {
      QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, first.center());
      QTest::mouseDClick(browser->viewport(), Qt::LeftButton, {}, first.center());
      Idle();
    }
    ASSERT_TRUE(oscWindow->isVisible());
    oscWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(oscWindow));
  };
  open();
  auto* nameField = Controls().Get<QLineEdit>(oscWindow, "Fosc", kOSCFieldName);
  auto* minField = Controls().Get<QLineEdit>(oscWindow, "Fosc", kOSCFieldMin);
  auto* maxField = Controls().Get<QLineEdit>(oscWindow, "Fosc", kOSCFieldMax);
  ASSERT_TRUE(nameField && minField && maxField);
  const auto inPair = [&] { return QApplication::focusWidget() == minField || QApplication::focusWidget() == maxField; };
  // Typed over a field of the pair, which gets the keyboard by a click as a user gives it.
  const auto type = [&](QLineEdit* field, const QString& text) {
    if (!oscWindow->isVisible()) open();
    if (QApplication::focusWidget() != field) QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), field);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
  };
  enum Over { kTabOver, kClickOver };
  const char* const overNames[] = {"Tab", "a click"};
  // From one field of the pair to the other.
  const auto moveOver = [&](QLineEdit* from, Over how) {
    QLineEdit* to = from == minField ? maxField : minField;
    if (how == kClickOver) QTest::mouseClick(to, Qt::LeftButton);
    else if (from == minField) QTest::keyClick(from, Qt::Key_Tab);
    else QTest::keyClick(from, Qt::Key_Backtab, Qt::ShiftModifier);
    Idle();
    ASSERT_EQ(QApplication::focusWidget(), to);
  };
  enum Done { kReturn, kTabOut, kClickOut, kClose };
  const char* const doneNames[] = {"Return", "Tab out of the pair", "a click into the name", "closing the window"};
  const auto done = [&](Done how) {
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(field == minField || field == maxField);
    switch (how) {
      case kReturn: QTest::keyClick(field, Qt::Key_Return); break;
      case kTabOut:
        // Backwards out of the minimum, onwards out of the maximum.
        if (field == minField) QTest::keyClick(field, Qt::Key_Backtab, Qt::ShiftModifier);
        else QTest::keyClick(field, Qt::Key_Tab);
        ASSERT_FALSE(inPair());
        break;
      case kClickOut: QTest::mouseClick(nameField, Qt::LeftButton); break;
      case kClose: oscWindow->close(); break;
    }
    Idle();
  };
  // The line's controller for the float `value` with the range in force.
  const auto sends = [&](float value, int low, int high) {
    midi.ClearSent();
    return ControllerSent(low, high, OSCSender("/zMcontrol/1", value));
  };
  ASSERT_TRUE(sends(0.5f, 63, 64));  // 0 to 1

  // One field typed, then done: every text that is no range is refused, however the user is done.
  struct Bad {
    bool max;
    const char* text;
  };
  const Bad bad[] = {
      {true, "2.5"}, {true, "abc"}, {true, ""}, {true, "99999999999"}, {true, "0"}, {true, "-4"}, {true, "1x"},
      {false, "abc"}, {false, "0.5"}, {false, ""}, {false, "-99999999999"}, {false, "1"}, {false, "7"},
  };
  for (Done how : {kReturn, kTabOut, kClickOut, kClose}) {
    for (const Bad& b : bad) {
      SCOPED_TRACE(::testing::Message() << (b.max ? "maximum \"" : "minimum \"") << b.text << "\" and "
                                        << doneNames[how]);
      alerts.shown.clear();
      type(b.max ? maxField : minField, QString::fromUtf8(b.text));
      done(how);
      ASSERT_EQ(alerts.shown.size(), 1u);
      EXPECT_NE(alerts.shown[0].text.find("The range stays 0 to 1."), std::string::npos) << alerts.shown[0].text;
      if (!oscWindow->isVisible()) open();
      EXPECT_EQ(minField->text(), QStringLiteral("0"));
      EXPECT_EQ(maxField->text(), QStringLiteral("1"));
    }
  }
  // Still 0 to 1: the same controller comes again only for another value, so 0.25 first.
  ASSERT_TRUE(sends(0.25f, 31, 32));
  ASSERT_TRUE(sends(0.5f, 63, 64));

  // A new range typed field by field, the pair left between them by Tab, Shift+Tab or a click, and
  // done in each way. Each range is 10 wide and above the one before, so that it is only valid as a
  // whole: the first field typed would not fit the other's old value. Minimum first goes up,
  // maximum first goes down.
  alerts.shown.clear();
  int k = 0;
  for (const bool minFirst : {true, false}) {
    for (Over over : {kTabOver, kClickOver}) {
      for (Done how : {kReturn, kTabOut, kClickOut, kClose}) {
        ++k;
        const int low = minFirst ? 20 * k : -20 * k;
        const int high = low + 10;
        SCOPED_TRACE(::testing::Message() << (minFirst ? "minimum" : "maximum") << " first, " << overNames[over]
                                          << " to the other, " << doneNames[how] << ": " << low << " to " << high);
        QLineEdit* first = minFirst ? minField : maxField;
        QLineEdit* second = minFirst ? maxField : minField;
        type(first, QString::number(minFirst ? low : high));
        moveOver(first, over);
        // Nothing checked between the two fields: no message, and the typed field keeps its text.
        EXPECT_TRUE(alerts.shown.empty()) << alerts.shown.front().title << ": " << alerts.shown.front().text;
        EXPECT_EQ(first->text(), QString::number(minFirst ? low : high));
        type(second, QString::number(minFirst ? high : low));
        done(how);
        EXPECT_TRUE(alerts.shown.empty()) << alerts.shown.front().text;
        // A quarter and three quarters of the range, in turn, so that every range sends anew.
        const bool quarter = k % 2 == 1;
        EXPECT_TRUE(sends(static_cast<float>(low) + (quarter ? 2.5f : 7.5f), quarter ? 31 : 95, quarter ? 32 : 96));
        if (!oscWindow->isVisible()) open();
        EXPECT_EQ(minField->text(), QString::number(low));
        EXPECT_EQ(maxField->text(), QString::number(high));
        alerts.shown.clear();
      }
    }
  }

  // The first field typed and the pair left for the other, then done without typing there: the
  // pair as it stands is checked and refused, and the range in force is shown again.
  const int low = minField->text().toInt();
  const int high = maxField->text().toInt();
  for (const bool minFirst : {true, false}) {
    for (Over over : {kTabOver, kClickOver}) {
      for (Done how : {kReturn, kTabOut, kClickOut, kClose}) {
        SCOPED_TRACE(::testing::Message() << (minFirst ? "minimum" : "maximum") << " first, " << overNames[over]
                                          << ", " << doneNames[how] << " with the other as it was");
        alerts.shown.clear();
        QLineEdit* first = minFirst ? minField : maxField;
        const QString typed = QString::number(minFirst ? high + 5 : low - 5);
        type(first, typed);
        moveOver(first, over);
        EXPECT_TRUE(alerts.shown.empty());
        done(how);
        ASSERT_EQ(alerts.shown.size(), 1u);
        const std::string expected =
            minFirst ? "The maximum " + std::to_string(high) + " is not above the minimum " + typed.toStdString()
                     : "The maximum " + typed.toStdString() + " is not above the minimum " + std::to_string(low);
        EXPECT_NE(alerts.shown[0].text.find(expected), std::string::npos) << alerts.shown[0].text;
        EXPECT_NE(alerts.shown[0].text.find("The range stays " + std::to_string(low) + " to " + std::to_string(high)),
                  std::string::npos)
            << alerts.shown[0].text;
        if (!oscWindow->isVisible()) open();
        EXPECT_EQ(minField->text(), QString::number(low));
        EXPECT_EQ(maxField->text(), QString::number(high));
      }
    }
  }
}

TEST_F(SourceJourneyTest, WiiButtonOverTheScriptedDriver) {
  UseWiiDriver();
  StartProgram();
  ASSERT_TRUE(gWiiBundleInitialized);
  auto remote = ConnectWiiRemote();
  ASSERT_NE(remote, nullptr);
  // The remote's row comes up open.
  QTreeView* view = SourceBrowser(kSourceSelectWii);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(testing::WaitFor([&] {
    Idle();
    return view->model()->rowCount() == 1;
  }));
  EXPECT_TRUE(view->isExpanded(view->model()->index(0, 0)));
  DragToFirstLine(kSourceSelectWii, "Button #A");
  ASSERT_NE(remote->delegate.load(), nullptr);
  remote->delegate.load()->buttonChanged(0, true, nullptr);
  EXPECT_TRUE(ControllerSent(127, 127));
  midi.ClearSent();
  remote->delegate.load()->buttonChanged(0, false, nullptr);
  EXPECT_TRUE(ControllerSent(0, 0));
}

TEST_F(SourceJourneyTest, AudioLevelOverAFakeCaptureDevice) {
  audio.Add(1, "Fake Capture", {{2, 4096}});
  PrefList.PrefAudioEnabled = 1;
  StartProgram();
  ASSERT_TRUE(audio.Dev(1).running);
  DragToFirstLine(kSourceSelectAudio, "Input 1 level");
  DeliverTone(0.5);
  EXPECT_TRUE(ControllerSent(60, 66));
}

TEST_F(SourceJourneyTest, VideoObjectOverTheScriptedGrabber) {
  FeedFramesWithAnObject();
  PrefList.PrefVideoEnabled = 1;
  PrefList.PrefMaxVideoObjects = 1;
  StartProgram();
  ASSERT_EQ(gVideoEnabled.load(), 1);
  DragToFirstLine(kSourceSelectVideo, kVideoElementNames[0]);
  SwitchOnThresholdFilter();
  EXPECT_TRUE(ControllerSent(127, 127));

  // The object renamed in the video window: its patch line shows the new name.
  auto* name = Controls().Get<QLineEdit>(videoWindow, "OVBl", kChannelNameID);
  ASSERT_NE(name, nullptr);
  name->setFocus();
  name->selectAll();
  QTest::keyClicks(name, QStringLiteral("Hand"));
  QTest::keyClick(name, Qt::Key_Return);
  auto* line = Controls().Get<QLabel>(mainWindow, "FbMJ", 1000);
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->text().startsWith(QStringLiteral("Hand"))) << line->text().toStdString();
}

TEST_F(SourceJourneyTest, SerialPinOverABoardOnAPty) {
  AttachBoard();
  StartProgram();
  ASSERT_EQ(gMaxSerialDevices, 1);
  DragToFirstLine(kSourceSelectSerial, "Analog Pin 0");
  board->setRawValues({1023});
  EXPECT_TRUE(ControllerSent(126, 127));
  midi.ClearSent();
  board->setRawValues({0});
  EXPECT_TRUE(ControllerSent(0, 0));
}

// A package with a line of every device kind, saved and opened again with the devices present:
// every line gives values without any further step.
TEST_F(SourceJourneyTest, APackageOfEveryKindGivesValuesWhenOpened) {
  hid = std::make_unique<testing::FakeHidSystem>();
  testing::FakeDevice joy;
  joy.descriptor = testing::kJoystick;
  joy.name = "Test Stick";
  hid->Add(0, joy);
  UseWiiDriver();
  audio.Add(1, "Fake Capture", {{2, 4096}});
  PrefList.PrefAudioEnabled = 1;
  FeedFramesWithAnObject();
  PrefList.PrefVideoEnabled = 1;
  PrefList.PrefMaxVideoObjects = 1;
  PrefList.PrefMaxOSCMessages = 2;
  PrefList.PrefOSCInPort = options.oscInputPort;
  AttachBoard();
  StartProgram();
  auto remote = ConnectWiiRemote();
  ASSERT_NE(remote, nullptr);
  ASSERT_TRUE(midi.InjectBytes(keys, {0xB0, 7, 1}));

  DragToLine(kSourceSelectHID, "X-Axis", 0);
  DragToLine(kSourceSelectMidi, "Cont. Ctrl.", 1);
  DragToLine(kSourceSelectOSC, "OSC Message #1", 2);
  DragToLine(kSourceSelectWii, "Button #A", 3);
  DragToLine(kSourceSelectAudio, "Input 1 level", 4);
  DragToLine(kSourceSelectVideo, kVideoElementNames[0], 5);
  DragToLine(kSourceSelectSerial, "Analog Pin 0", 6);
  SwitchOnThresholdFilter();
  ASSERT_EQ(gMaxPatches[0], 7);

  const std::string package = root + "/every kind.zxml";
  panels.answers.push_back(package);
  ASSERT_TRUE(zalmoraEventHandler(FourCC("svas")));
  ASSERT_EQ(gCurrXMLConfigPath, package);
  ASSERT_TRUE(zalmoraEventHandler(FourCC("new ")));
  ASSERT_EQ(gMaxPatches[0], 0);
  panels.answers.push_back(package);
  ASSERT_TRUE(zalmoraEventHandler(FourCC("open")));
  ASSERT_EQ(gMaxPatches[0], 7);

  // The object is there in every frame: the video line sends as soon as it is read.
  midi.ClearSent();
  EXPECT_TRUE(LineSent(5, 127, 127)) << "video";
  for (int i = 0; i < 20; ++i) SrcProcessTask();

  struct Feed {
    const char* kind;
    int line;
    std::function<void()> once;
    std::function<void()> each;
    int low, high;
  };
  const Feed feeds[] = {
      {"HID", 0, [&] { ASSERT_TRUE(hid->Send(0, {0x20, 0x00, 0x00, 0x00})); }, {}, 15, 16},
      {"MIDI", 1, [&] { ASSERT_TRUE(midi.InjectBytes(keys, {0xB0, 77, 77})); }, {}, 77, 77},
      {"OSC", 2, [] {}, OSCSender("/zMcontrol/1", 0.3f), 38, 38},
      {"Wii", 3, [&] { remote->delegate.load()->buttonChanged(0, true, nullptr); }, {}, 127, 127},
      {"audio", 4, [&] { DeliverTone(0.7); }, {}, 86, 92},
      {"serial", 6, [&] { board->setRawValues({819}); }, {}, 101, 102},
  };
  for (const Feed& f : feeds) {
    midi.ClearSent();
    f.once();
    EXPECT_TRUE(LineSent(f.line, f.low, f.high, f.each)) << f.kind;
  }
}

// Records, with each alert, whether the main window was on screen and what the patch list showed.
class AlertsOverWindows final : public AlertPresenter {
 public:
  int Present(const AlertSpec& spec) override {
    seen.push_back({spec.title, mainWindow != nullptr && mainWindow->isVisible(), gMaxPatches[0]});
    return 1;
  }
  struct Seen {
    std::string title;
    bool mainShown;
    int lines;
  };
  std::vector<Seen> seen;
};

// An OSC input port that another program holds when the program starts with a package of OSC
// lines: told once, in front of the main window and before the package is set up; the status bar
// says the input is off; once the port is free, OK in Preferences without a change opens it.
TEST_F(SourceJourneyTest, ABusyOSCInputPortIsToldOnceAndOKTriesItAgainWhenFree) {
  PrefList.PrefMaxOSCMessages = 2;
  PrefList.PrefOSCInPort = options.oscInputPort;
  StartProgram();
  DragToLine(kSourceSelectOSC, "OSC Message #1", 0);
  const std::string package = root + "/osc.zxml";
  panels.answers.push_back(package);
  ASSERT_TRUE(zalmoraEventHandler(FourCC("svas")));
  StopShell();
  ResetShellState();
  ClearOldConfiguration();
  ReleaseInterface();
  started = false;

  // Another program takes the port; the package is opened at start.
  const int held = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(options.oscInputPort));
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  KeepDocumentsToOpen({package});
  AlertsOverWindows presenter;
  {
    ScopedAlertPresenter scope(&presenter);
    StartProgram();
    for (int i = 1; i < 5; ++i) MainProcessCallback(gJustStarted + i);
  }
  ASSERT_EQ(gCurrXMLConfigPath, package);
  ASSERT_EQ(gMaxPatches[0], 1);
  AlertEntry osc;
  ASSERT_TRUE(LookUpAlert(kAlertOSCInit, &osc));
  std::vector<AlertsOverWindows::Seen> told;
  for (const auto& s : presenter.seen)
    if (s.title == osc.title) told.push_back(s);
  ASSERT_EQ(told.size(), 1u) << "the busy port is told once";
  EXPECT_TRUE(told[0].mainShown);
  EXPECT_EQ(told[0].lines, 0) << "told before the package's lines are set up";
  EXPECT_FALSE(SourceKindItemEnabled(kOSCSourcePopupItem));
  auto* status = mainWindow->statusBar()->findChild<QLabel*>(QStringLiteral("OSCInputOff"));
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->isVisible());
  EXPECT_TRUE(status->text().startsWith("OSC input is off: port " +
                                        QString::number(options.oscInputPort)))
      << status->text().toStdString();

  // While the port is still taken, OK says nothing new.
  const auto prefsOk = [] {
    Commands().Dispatch(FourCC("pref"), mainWindow);
    ASSERT_TRUE(prefWindow->isVisible());
    auto* ok = Controls().Get<QAbstractButton>(prefWindow, "Fprf", 1);
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_FALSE(prefWindow->isVisible());
  };
  alerts.shown.clear();
  prefsOk();
  EXPECT_TRUE(alerts.shown.empty());
  EXPECT_FALSE(OSCInputRunning());

  // The port is free: OK without a change opens it, and messages arrive on the line.
  ::close(held);
  prefsOk();
  EXPECT_TRUE(alerts.shown.empty());
  EXPECT_TRUE(OSCInputRunning());
  EXPECT_TRUE(SourceKindItemEnabled(kOSCSourcePopupItem));
  EXPECT_FALSE(status->isVisible());
  midi.ClearSent();
  EXPECT_TRUE(LineSent(0, 38, 38, OSCSender("/zMcontrol/1", 0.3f)));
}

// Every line edit of every window that takes text, typed into: Return, the focus leaving the field
// (Tab) and closing its window take it, after which Quit asks to save; typed without any of these,
// Open and Quit ask before the typed text would be lost, and a signal keeps it. The custom data
// range of the Preferences window is taken by its OK and the numbers of the table generator by
// Generate: those are no edit of the configuration by themselves, and nothing is asked for them.
// The object sizes of the video window (number boxes) are edits of the object. The range of the
// OSC Message window is one pair: Tab from its minimum to its maximum takes nothing yet, the next
// Tab (out of the pair) takes it. The table lists every line edit the program has: one added
// without a row here fails the test.
class TypedTextTest : public SourceJourneyTest {
 protected:
  struct Field {
    std::string key;                      // the object name of the line edit (or of its number box)
    std::function<void()> reach;          // the window (and tab) shown, as the user opens it
    QString typed;
    bool edit;                            // taking it is an edit of the configuration
    std::function<bool(const std::string&)> taken;  // the program holds the typed value
    std::string tabsInto = {};            // the other field of its pair, which Tab goes to
  };
  // The ways a user is done with a field, in the order the test goes through them.
  enum End { kReturn, kTab, kClose, kOpen, kQuit, kSave, kSignal };
  static const char* EndName(End end) {
    static const char* const names[] = {"Return", "Tab", "closing the window", "Open", "Quit", "Save", "a signal"};
    return names[end];
  }
  // The text typed for `end`: another for each, since some fields count only a changed value as
  // an edit.
  static QString TextFor(const Field& f, End end) {
    const int n = static_cast<int>(end);
    bool number = false;
    const int value = f.typed.toInt(&number);
    if (number) return QString::number(value < 0 ? value - n : value + n);
    QStringList parts = f.typed.split(QLatin1Char('.'));
    if (parts.size() == 4) {
      parts[2] = QString::number(parts[2].toInt() + n);
      return parts.join(QLatin1Char('.'));
    }
    return n == 0 ? f.typed : f.typed + QString::number(n);
  }

  static std::string KeyOf(QLineEdit* e) {
    if (e->objectName() == QStringLiteral("qt_spinbox_lineedit") && e->parentWidget() != nullptr)
      return e->parentWidget()->objectName().toStdString();
    return e->objectName().toStdString();
  }
  // Every line edit of the program's windows that takes typed text.
  static std::map<std::string, QLineEdit*> LineEdits() {
    std::map<std::string, QLineEdit*> found;
    for (QWidget* w : QApplication::allWidgets()) {
      auto* e = qobject_cast<QLineEdit*>(w);
      if (e == nullptr || e->isReadOnly()) continue;
      found[KeyOf(e)] = e;
    }
    return found;
  }

  void StartOnAPackage() {
    FeedFramesWithAnObject();
    PrefList.PrefVideoEnabled = 1;
    PrefList.PrefMaxVideoObjects = 1;
    PrefList.PrefMaxOSCMessages = 1;
    StartProgram();
    ASSERT_GE(gMaxOSCMessages, 1);
    alerts.answers.clear();
    alerts.defaultAnswer = 1;  // the package saved over itself
    panels.answers.push_back(Package());
    zalmoraEventHandler(FourCC("svas"));
    ASSERT_EQ(gConfigChanged, 0);
    EndOnSignals();
  }
  void Restart() {
    StopShell();
    ResetShellState();
    ClearOldConfiguration();
    ReleaseInterface();
    ResetLifecycleState();
    SetNodesmithBinder(&BindStaticNodesmith);
    gOSCMessageShown = 0;  // a new process has no OSC message window shown
    ResetVideoSources();
    OVResetTracker();
    ResetFakeCapture();
    OVSetCaptureFactory(&MakeFakeCapture);
    gConfigChanged = 0;
    std::filesystem::remove_all(Kept());
    StartOnAPackage();
  }
  std::string Package() const { return root + "/show.zxml"; }
  std::string Kept() const { return root + "/show (unsaved edits).zxml"; }
  // The text of every file of the kept package.
  std::string KeptText() const { return PackageText(Kept()); }
  // The text of every file of a package.
  static std::string PackageText(const std::string& package) {
    std::string all;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(package, ec)) {
      std::ifstream in(f.path());
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  static void ShowVideoWindow() {
    for (QAction* a : mainWindow->findChildren<QAction*>()) {
      CommandCode code = 0;
      if (CommandOf(a, &code) && code == FourCC("Wvid")) a->trigger();
    }
  }
  void ShowOSCWindow() {
    if (oscWindow->isVisible()) return;
    SwitchTabControlPart(1);  // the Sensors drawer with the OSC messages
    QTreeView* osc = SourceBrowser(kSourceSelectOSC);
    ASSERT_NE(osc, nullptr);
    ASSERT_TRUE(testing::WaitFor([&] {
      Idle();
      return osc->model()->rowCount() >= 1 && osc->isVisible();
    }));
    // A slow machine may take a double click as two clicks: clicked again.
    for (int attempt = 0; attempt < 20 && !oscWindow->isVisible(); ++attempt) {
      const QRect first = osc->visualRect(osc->model()->index(0, 0));
      QTest::mouseClick(osc->viewport(), Qt::LeftButton, {}, first.center());
      QTest::mouseDClick(osc->viewport(), Qt::LeftButton, {}, first.center());
      Idle();
      QTest::qWait(10);
    }
    ASSERT_TRUE(oscWindow->isVisible());
  }

  std::vector<Field> Table() {
    const auto tab = [](int t) { return [t] { SwitchTabControlPart(t); }; };
    const auto prefs = [] { zalmoraEventHandler(FourCC("pref")); };
    const auto osc = [this] { ShowOSCWindow(); };
    const auto oscName = [] { return std::string(OSCMessageList[0]->osrcName); };
    using Typed = const std::string&;
    std::vector<Field> t = {
        {"Fvar_201", tab(4), "TypedVariable", true, [](Typed typed) { return std::string(VariableList[0]->varName) == typed; }},
        {"Ftab_201", tab(3), "TypedTable", true, [](Typed typed) { return std::string(TableList[0]->tabName) == typed; }},
        {"Ftab_400", tab(3), "1 2 3", false, nullptr},
        {"Fzm2_201", tab(2), "TypedAction", true, [](Typed typed) { return std::string(ActionList[0]->actName) == typed; }},
        {"Ftim_100", [] { OpenTimerRow(1); }, "TypedTimer", true,
         [](Typed typed) { return TimerList[0] != nullptr && std::string(TimerList[0]->tsrcName) == typed; }},
        {"Fosc_100", osc, "TypedOSCName", true, [=](Typed typed) { return oscName() == typed; }},
        {"Fosc_300", osc, "/typed/address", true, [](Typed typed) { return std::string(OSCMessageList[0]->osrcAdress) == typed; }},
        {"Fosc_500", osc, "-4321", true,
         [](Typed typed) { return std::to_string(OSCMessageList[0]->osrcRangeMin) == typed; }, "Fosc_501"},
        {"Fosc_501", osc, "98765", true,
         [](Typed typed) { return std::to_string(OSCMessageList[0]->osrcRangeMax) == typed; }},
        {"OVBl_200", ShowVideoWindow, "TypedObject", true,
         [](Typed typed) { return std::string(gOcuvel.channels[0].name) == typed; }},
        {"OVBl_1300", ShowVideoWindow, "4321", true,
         [](Typed typed) { return std::to_string(gOcuvel.channels[0].minObjectSize) == typed; }},
        {"OVBl_1301", ShowVideoWindow, "9876", true,
         [](Typed typed) { return std::to_string(gOcuvel.channels[0].maxObjectSize) == typed; }},
    };
    // The Preferences window: the custom data range is taken by OK; an OSC port's name, address
    // or port number is taken on leaving its field, and Cancel puts the earlier one back.
    const auto customRange = [prefs] {
      prefs();
      auto* custom = prefWindow->findChild<QAbstractButton*>(QStringLiteral("prefDataRangeCustom"));
      ASSERT_NE(custom, nullptr);
      QTest::mouseClick(custom, Qt::LeftButton);
    };
    t.push_back({"Fprf_601", customRange, "3456", false, nullptr});
    char* const names[] = {PrefList.PrefOSCLocalName, PrefList.PrefOSClient1Name, PrefList.PrefOSClient2Name,
                           PrefList.PrefOSClient3Name, PrefList.PrefOSClient4Name};
    char* const hosts[] = {PrefList.PrefOSCAdress1Name, PrefList.PrefOSCAdress2Name, PrefList.PrefOSCAdress3Name,
                           PrefList.PrefOSCAdress4Name};
    int32_t* const ports[] = {&PrefList.PrefOSCLocalPort, &PrefList.PrefOSClient1Port, &PrefList.PrefOSClient2Port,
                              &PrefList.PrefOSClient3Port, &PrefList.PrefOSClient4Port, &PrefList.PrefOSCInPort};
    for (int i = 0; i < 5; ++i)
      t.push_back({"Fprf_" + std::to_string(400 + i), prefs, "TypedPort" + QString::number(400 + i), true,
                   [name = names[i]](Typed typed) { return std::string(name) == typed; }});
    for (int i = 0; i < 4; ++i)
      t.push_back({"Fprf_" + std::to_string(411 + i), prefs, "127.0.2." + QString::number(11 + i), true,
                   [host = hosts[i]](Typed typed) { return std::string(host) == typed; }});
    const int portFields[] = {420, 421, 422, 423, 424, 502};
    for (int i = 0; i < 6; ++i)
      t.push_back({"Fprf_" + std::to_string(portFields[i]), prefs, QString::number(40000 + portFields[i]), true,
                   [port = ports[i]](Typed typed) { return std::to_string(*port) == typed; }});
    return t;
  }

  std::string Titles() const {
    std::string all;
    for (const AlertSpec& a : alerts.shown) all += "[" + a.title + ": " + a.text + "] ";
    return all;
  }
  // The field reached and typed into, without Return; its window has the keyboard.
  QLineEdit* Type(const Field& f, const QString& text) {
    f.reach();
    Idle();
    QLineEdit* e = LineEdits()[f.key];
    if (e == nullptr) return nullptr;
    QWidget* window = e->window();
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) ADD_FAILURE() << f.key << ": its window does not take the keyboard";
    QWidget* field = FieldOf(e);
    field->setFocus();
    if (QApplication::focusWidget() != field) ADD_FAILURE() << f.key << " does not take the keyboard";
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, text);
    return e;
  }
  // The widget that has the keyboard for line edit `e`: the edit, or its number box.
  static QWidget* FieldOf(QLineEdit* e) {
    auto* box = qobject_cast<QAbstractSpinBox*>(e->parentWidget());
    return box != nullptr ? static_cast<QWidget*>(box) : e;
  }
  // A command of the main window's menus, chosen as a user chooses it.
  static void Menu(const char* command) {
    for (QAction* a : mainWindow->findChildren<QAction*>()) {
      CommandCode code = 0;
      if (CommandOf(a, &code) && code == FourCC(command)) {
        a->trigger();
        return;
      }
    }
    ADD_FAILURE() << "no menu item " << command;
  }
  int Asked(const char* title) const {
    int n = 0;
    for (const AlertSpec& a : alerts.shown) n += a.title == title ? 1 : 0;
    return n;
  }
};

TEST_F(TypedTextTest, TextTypedInEveryFieldIsTakenByReturnTabCloseOpenQuitSaveAndASignal) {
  StartOnAPackage();
  std::vector<Field> table = Table();
  // The table lists every line edit the program has.
  {
    std::set<std::string> listed, present;
    for (const Field& f : table) listed.insert(f.key);
    for (const auto& [key, e] : LineEdits()) present.insert(key);
    for (const std::string& k : present) EXPECT_TRUE(listed.count(k)) << k << " is not in the table";
    for (const std::string& k : listed) EXPECT_TRUE(present.count(k)) << k << " is no line edit any more";
  }
  const std::string other = root + "/other.zxml";
  std::filesystem::copy(Package(), other, std::filesystem::copy_options::recursive);
  for (const Field& f : table) {
    SCOPED_TRACE(f.key);
    for (End end : {kReturn, kTab, kClose, kOpen, kQuit, kSave}) {
      SCOPED_TRACE(EndName(end));
      const QString typed = TextFor(f, end);
      QLineEdit* e = Type(f, typed);
      ASSERT_NE(e, nullptr);
      QWidget* field = FieldOf(e);
      QWidget* window = e->window();
      alerts.shown.clear();
      alerts.answers.clear();
      alerts.defaultAnswer = 2;  // Cancel: the configuration stays and the program runs on
      switch (end) {
        case kReturn: QTest::keyClick(field, Qt::Key_Return); break;
        case kTab: {
          QTest::keyClick(field, Qt::Key_Tab);
          // Onto the other field of its pair: nothing is taken yet; the next Tab leaves the pair.
          if (!f.tabsInto.empty()) {
            ASSERT_EQ(QApplication::focusWidget(), LineEdits()[f.tabsInto]);
            if (f.taken) EXPECT_FALSE(f.taken(typed.toStdString())) << "taken within its pair";
            EXPECT_TRUE(alerts.shown.empty());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
          }
          EXPECT_NE(QApplication::focusWidget(), field);
          break;
        }
        case kClose: window->close(); break;
        case kOpen:
          panels.answers.push_back(other);
          Menu("open");
          break;
        case kSave: Menu("save"); break;
        default: Menu("quit"); break;
      }
      Idle();
      if (f.taken) EXPECT_TRUE(f.taken(typed.toStdString())) << Titles();
      if (end == kSave) {
        // Save writes what was typed, with the field still holding the keyboard: nothing is left
        // for Quit to ask about.
        EXPECT_EQ(gConfigChanged, 0);
        if (f.edit) EXPECT_NE(PackageText(Package()).find(typed.toStdString()), std::string::npos);
      } else if (end == kOpen) {
        EXPECT_EQ(Asked("Open Configuration..."), f.edit ? 1 : 0);
        // Cancelled, Open leaves the package; without an edit it opens the other one.
        EXPECT_EQ(gCurrXMLConfigPath, f.edit ? std::optional<std::string>(Package()) : std::optional<std::string>(other));
      } else {
        // Quit asks to save what was taken; closing the main window is Quit, and asks too.
        if (end != kQuit) Menu("quit");
        const int questions = end == kClose && window == mainWindow ? 2 : 1;
        EXPECT_EQ(Asked("Quit zalMora."), f.edit ? questions : 0) << Titles();
      }
      // As a save would leave it, for the next end.
      gConfigChanged = 0;
    }
    // A signal: the program ends without a question and keeps what was typed.
    const QString typed = TextFor(f, kSignal);
    ASSERT_NE(Type(f, typed), nullptr);
    alerts.shown.clear();
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(std::filesystem::is_directory(Kept()), f.edit);
    if (f.edit) {
      // Numbers are kept as the package writes them; names as typed.
      EXPECT_NE(KeptText().find(typed.toStdString()), std::string::npos);
    }
    Restart();
  }
}

// The settings of a tracked object made in the video window are edits of the configuration when
// they change what the package keeps (the object's entry of the video file, its colours and the
// camera and capture size of the preferences); a click that leaves every kept value as it was,
// or changes only the view, is none.
class VideoSettingsTest : public TypedTextTest {
 protected:
  void SetUp() override {
    TypedTextTest::SetUp();
    // A second camera, for the camera popup.
    FakeCaptureScript().devices.push_back({true, "Second input", "Second camera"});
  }
  template <typename T>
  static T* Video(int id) {
    return Controls().Get<T>(videoWindow, "OVBl", id);
  }
  static void Click(int id) {
    auto* b = Video<QAbstractButton>(id);
    ASSERT_NE(b, nullptr) << id;
    ASSERT_TRUE(b->isEnabled()) << id;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  static void ClickNamed(const char* name) {
    auto* b = videoWindow->findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_NE(b, nullptr) << name;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  static void SliderStep(int id) {
    auto* s = Video<QAbstractSlider>(id);
    ASSERT_NE(s, nullptr) << id;
    ASSERT_TRUE(s->isEnabled()) << id;
    s->setFocus();
    const int before = s->value();
    QTest::keyClick(s, Qt::Key_Right);
    ASSERT_NE(s->value(), before) << id;
  }
  // Text typed into a field of the window and taken with Return.
  static void Enter(QWidget* field, const QString& text) {
    ASSERT_NE(field, nullptr);
    QLineEdit* edit = qobject_cast<QLineEdit*>(field);
    if (edit == nullptr) edit = field->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    field->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  // Item `index` of a popup chosen from its open list, as a person chooses it (also the item
  // already shown).
  static void Choose(QComboBox* popup, int index) {
    ASSERT_NE(popup, nullptr);
    ASSERT_LT(index, popup->count());
    popup->showPopup();
    QAbstractItemView* list = popup->view();
    ASSERT_TRUE(testing::WaitFor([&] { return list->isVisible(); }));
    list->setCurrentIndex(list->model()->index(index, 0));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_FALSE(list->isVisible());
    ASSERT_EQ(popup->currentIndex(), index);
  }
  static QComboBox* Popup(const char* name) {
    return videoWindow->findChild<QComboBox*>(QString::fromLatin1(name));
  }
  // Quit, answered Cancel: whether it asked to save.
  bool QuitAsks() {
    alerts.shown.clear();
    alerts.answers.clear();
    alerts.defaultAnswer = 2;
    zalmoraEventHandler(FourCC("quit"));
    int asked = 0;
    for (const AlertSpec& a : alerts.shown) asked += a.title == "Quit zalMora." ? 1 : 0;
    EXPECT_LE(asked, 1);
    return asked == 1;
  }
  // The shown object's view, with frames delivered into it.
  void WaitForFrames() {
    ASSERT_TRUE(testing::WaitFor([&] {
      Idle();
      return FakeCaptureScript().delivered > 0 && gOcuvel.workFrame != nullptr;
    }));
  }
  static std::string FileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The object's three value elements as the video file keeps them.
  static std::vector<std::string> StoredEntry(const OVChannel& c) {
    std::string vars;
    for (int16_t v : c.filterVars) vars += std::to_string(v) + " | ";
    const auto b = [](uint8_t on) { return std::string(on != 0 ? "true" : "false"); };
    return {"<General>" + std::string(c.name) + " | " + std::to_string(c.filterCount.load()) + " | " +
                std::to_string(c.filterTypes[0]) + " | " + std::to_string(c.filterTypes[1]) + " | " +
                std::to_string(c.filterTypes[2]) + " | " + std::to_string(c.filterTypes[3]) + "</General>",
            "<Flags>" + b(c.thresholdBW) + " | " + b(c.difSSUse) + " | " + b(c.difSSAuto) + " | " +
                b(c.colorTableBlend) + "</Flags>",
            "<Variables>" + vars + std::to_string(c.minObjectSize) + " | " + std::to_string(c.maxObjectSize) +
                "</Variables>"};
  }
  static ::testing::AssertionResult Holds(const std::string& path, const std::vector<std::string>& entry) {
    const std::string text = FileText(path);
    for (const std::string& e : entry)
      if (text.find(e) == std::string::npos)
        return ::testing::AssertionFailure() << path << " lacks " << e << ":\n" << text;
    return ::testing::AssertionSuccess();
  }
};

TEST_F(VideoSettingsTest, EveryKeptSettingOfTheVideoWindowIsAnEditAndNothingElseIs) {
  StartOnAPackage();
  ShowVideoWindow();
  ASSERT_TRUE(videoWindow->isVisible());
  ASSERT_EQ(gOcuvel.cameraCount, 2);
  WaitForFrames();
  const OVChannel& ch = gOcuvel.channels[0];
  const int camera = gVideoInDevice;
  const int size = gVideoInResolution.load() - 1;
  ASSERT_GE(size, 0);

  struct Row {
    const char* control;
    std::function<void()> change;
    bool kept;                    // the change is one of what the package keeps
    std::function<void()> same;   // the control given the value it has
  };
  const std::vector<Row> rows = {
      {"Threshold on", [] { Click(kFilterThresholdEnabledID); }, true, nullptr},
      {"Difference on", [] { Click(kFilterDifferenceEnabledID); }, true, nullptr},
      {"Color Table on", [] { Click(kFilterColorTableEnabledID); }, true, nullptr},
      {"Despeckle on", [] { Click(kFilterDespeckleEnabledID); }, true, nullptr},
      {"Despeckle off", [] { Click(kFilterDespeckleEnabledID); }, true, nullptr},
      {"Threshold white on", [] { Click(kFilterThresholdBWID); }, true, nullptr},
      {"Threshold white off", [] { Click(kFilterThresholdBWID); }, true, nullptr},
      {"Use snapshot", [] { Click(kFilterDifSSUseID); }, true, nullptr},
      {"Auto snapshot", [] { Click(kFilterDifSSAutoID); }, true, nullptr},
      {"Threshold low", [] { SliderStep(kFilterVThresholdLowID); }, true, nullptr},
      {"Threshold high", [] { SliderStep(kFilterVThresholdHighID); }, true, nullptr},
      {"Difference sensitivity", [] { SliderStep(kFilterVDifSensitivityID); }, true, nullptr},
      {"Snapshot interval", [] { SliderStep(kFilterVDifAutoIntervalID); }, true, nullptr},
      {"Colour radius", [] { SliderStep(kFilterVColorRadiusID); }, true, nullptr},
      {"Despeckle sensitivity", [] { SliderStep(kFilterVDespeckleSensitivityID); }, true, nullptr},
      {"Despeckle depth", [] { SliderStep(kFilterVDespeckleDepthID); }, true, nullptr},
      {"Blend colours", [] { Click(kFilterColorTableBlendID); }, true, nullptr},
      // The Color Table stage shown: only the view changes.
      {"View", [] { Choose(Video<QComboBox>(kChannelViewID), 3); }, false,
       [] { Choose(Video<QComboBox>(kChannelViewID), 3); }},
      {"Colour picked", [&] {
         const uint32_t before = ch.colorValueCount;
         auto* view = Controls().Find(videoWindow, "OVBl", kVideoViewID);
         ASSERT_NE(view, nullptr);
         // Clicked again until the view holds a frame under the point.
         ASSERT_TRUE(testing::WaitFor([&] {
           Idle();
           QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(4, 4));
           return ch.colorValueCount > before;
         }));
         ASSERT_EQ(ch.colorValueCount, before + 1);
       }, true, nullptr},
      {"Clear colours", [] { ClickNamed("videoClearColors"); }, true, [] { ClickNamed("videoClearColors"); }},
      {"Take snapshot", [] { Click(kFilterTakeSnapshotBtnID); }, false, [] { Click(kFilterTakeSnapshotBtnID); }},
      {"Object size min", [] { Enter(Video<QWidget>(kOTMinimumObjectSizeID), "30"); }, true,
       [] { Enter(Video<QWidget>(kOTMinimumObjectSizeID), "30"); }},
      {"Object size max", [] { Enter(Video<QWidget>(kOTMaximumObjectSizeID), "150"); }, true,
       [] { Enter(Video<QWidget>(kOTMaximumObjectSizeID), "150"); }},
      {"Object name", [] { Enter(Video<QWidget>(kChannelNameID), "Hand"); }, true,
       [] { Enter(Video<QWidget>(kChannelNameID), "Hand"); }},
      {"Threshold off", [] { Click(kFilterThresholdEnabledID); }, true, nullptr},
      {"Camera", [=] { Choose(Popup("videoCameraPopup"), 1 - camera); }, true,
       [=] { Choose(Popup("videoCameraPopup"), 1 - camera); }},
      {"Capture size", [=] { Choose(Popup("videoSizePopup"), (size + 1) % 3); }, true,
       [=] { Choose(Popup("videoSizePopup"), (size + 1) % 3); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.control);
    gConfigChanged = 0;
    r.change();
    Idle();
    EXPECT_EQ(gConfigChanged, r.kept ? 1 : 0);
    EXPECT_EQ(QuitAsks(), r.kept);
    if (r.same) {
      gConfigChanged = 0;  // as a save leaves it
      r.same();
      Idle();
      EXPECT_EQ(gConfigChanged, 0);
      EXPECT_FALSE(QuitAsks());
    }
  }
  EXPECT_STREQ(ch.name, "Hand");
  EXPECT_EQ(ch.minObjectSize, 30u);
  EXPECT_EQ(ch.maxObjectSize, 150u);
  EXPECT_EQ(gVideoInDevice, 1 - camera);
  EXPECT_EQ(gVideoInResolution.load(), (size + 1) % 3 + 1);
}

// Settings made in the video window and not saved: a signal keeps them, and Quit saves them when
// asked to.
TEST_F(VideoSettingsTest, VideoSettingsAreKeptByASignalAndSavedByQuit) {
  StartOnAPackage();
  const OVChannel& ch = gOcuvel.channels[0];
  const auto edit = [] {
    ShowVideoWindow();
    ASSERT_TRUE(videoWindow->isVisible());
    Click(kFilterThresholdEnabledID);
    SliderStep(kFilterVThresholdLowID);
    Click(kFilterThresholdBWID);
    Enter(Video<QWidget>(kOTMinimumObjectSizeID), "37");
  };
  edit();
  ASSERT_EQ(ch.filterCount.load(), 1);
  ASSERT_EQ(ch.thresholdBW, 1);
  ASSERT_EQ(ch.minObjectSize, 37u);
  const std::vector<std::string> kept = StoredEntry(ch);
  alerts.shown.clear();
  QTimer::singleShot(0, [] { ::raise(SIGTERM); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(alerts.shown.empty());
  ASSERT_TRUE(std::filesystem::is_directory(Kept()));
  EXPECT_TRUE(Holds(Kept() + "/zalMVideo.xml", kept));

  Restart();
  edit();
  Click(kFilterDespeckleEnabledID);
  Enter(Video<QWidget>(kOTMaximumObjectSizeID), "123");
  ASSERT_EQ(gOcuvel.channels[0].maxObjectSize, 123u);
  const std::vector<std::string> saved = StoredEntry(gOcuvel.channels[0]);
  alerts.shown.clear();
  alerts.answers.clear();
  alerts.defaultAnswer = 1;  // Save
  zalmoraEventHandler(FourCC("quit"));
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "Quit zalMora.");
  EXPECT_EQ(gConfigChanged, 0);
  EXPECT_TRUE(Holds(Package() + "/zalMVideo.xml", saved));
}

// ---- A user's hands on the patch list, the action editor and the menus ------------------------

class JourneyHandsTest : public SourceJourneyTest {
 protected:
  static void MenuCommand(const char* command) { test::MenuCommand(mainWindow, command); }
  static QLabel* DataText(int l) { return Controls().Get<QLabel>(mainWindow, "FbMJ", 3000 + l); }
  static QString Shown(int l) { return DataText(l)->text().trimmed(); }
  // A closed popup of the action editor steps to `item` with the arrow keys.
  static void Choose(int number, int item) {
    auto* popup = Controls().Get<QComboBox>("Fzm2", number);
    ASSERT_NE(popup, nullptr) << number;
    popup->setFocus();
    for (int guard = 0; popup->currentIndex() + 1 < item && guard < 40; ++guard) QTest::keyClick(popup, Qt::Key_Down);
    for (int guard = 0; popup->currentIndex() + 1 > item && guard < 40; ++guard) QTest::keyClick(popup, Qt::Key_Up);
    ASSERT_EQ(popup->currentIndex() + 1, item) << number;
  }
  static void Slide(QSlider* slider, int value) {
    ASSERT_NE(slider, nullptr);
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Home);
    for (int guard = 0; slider->value() < value && guard < 200; ++guard) QTest::keyClick(slider, Qt::Key_Right);
    ASSERT_EQ(slider->value(), value);
  }
  static QSlider* States() { return Controls().Get<QSlider>(mainWindow, "FbMJ", 300); }
  // A double click on line `l` opens its action in the Actions tab.
  void OpenAction(int l) {
    QLabel* text = Controls().Get<QLabel>(mainWindow, "FbMJ", 1000 + l);
    QTest::mouseDClick(text, Qt::LeftButton, Qt::NoModifier, text->rect().center());
    Idle();
    ASSERT_EQ(gLastTabSelect, 2);
  }
  void BackToPatches() {
    SwitchTabControlPart(1);
    Idle();
  }
  // The opened action sends controller `number`.
  void SendsController(int number) {
    Choose(801, 3);  // controller
    Slide(Controls().Get<QSlider>("Fzm2", 813), number);
  }
};

// ---- The source popup after a start, New, Open and a hand-over --------------------------------

// Which source kinds are set up when the program starts: OSC messages in the preferences, a Wii
// Remote found, audio input on with a capture device, video on with a camera, serial boards on
// with a board found. HID, MIDI and timers need nothing.
struct KindsSetUp {
  bool osc, wii, audio, video, serial;
};

class SourcePopupTest : public JourneyHandsTest, public ::testing::WithParamInterface<KindsSetUp> {
 protected:
  void SetUp() override {
    JourneyHandsTest::SetUp();
    ASSERT_TRUE(runtime.isValid());
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    hadRuntime = old != nullptr;
    if (hadRuntime) oldRuntime = old;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
  }
  void TearDown() override {
    StopListening();
    if (hadRuntime) ::setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    JourneyHandsTest::TearDown();
  }
  // Whether each item of the Sensors drawer's source popup is offered (not greyed), 1..8, once
  // the GUI timer has run long enough to have looked at every kind again.
  std::vector<bool> Offered() {
    for (int i = 0; i < 30; ++i) Idle();
    auto* popup = Controls().Get<QComboBox>(sensorsWindow, "FbMJ", 9500);
    std::vector<bool> on;
    for (int item = 1; item <= 8 && popup != nullptr; ++item)
      on.push_back((popup->model()->flags(popup->model()->index(item - 1, 0)) & Qt::ItemIsEnabled) != 0);
    return on;
  }
  // The rows of the OSC browser, picked in the popup as a user picks it (0 when it cannot be).
  static int OSCRows() {
    QTreeView* view = SourceBrowser(kSourceSelectOSC);
    const int rows = view != nullptr ? view->model()->rowCount() : 0;
    SourceBrowser(kSourceSelectHID);
    return rows;
  }
  QTemporaryDir runtime;
  std::string oldRuntime;
  bool hadRuntime = false;
};

// After New, Open and a package handed over by a later start, the source popup offers every kind
// that is set up, as after the start, and greys what it greyed then; the OSC browser lists the
// preferred messages again. One row of the table a combination of kinds set up.
TEST_P(SourcePopupTest, EveryKindSetUpIsOfferedAfterAStartNewOpenAndAHandOver) {
  const KindsSetUp k = GetParam();
  PrefList.PrefMaxOSCMessages = k.osc ? 4 : 0;
  PrefList.PrefOSCInPort = options.oscInputPort;  // the package keeps it
  if (k.wii) UseWiiDriver();
  audio.Add(1, "Fake Capture", {{2, 4096}});
  PrefList.PrefAudioEnabled = k.audio ? 1 : 0;
  FeedFramesWithAnObject();
  PrefList.PrefVideoEnabled = k.video ? 1 : 0;
  PrefList.PrefMaxVideoObjects = 1;
  if (k.serial) AttachBoard();
  StartProgram();
  std::shared_ptr<FakeWiiRemoteState> remote;
  if (k.wii) {
    remote = ConnectWiiRemote();
    ASSERT_NE(remote, nullptr);
  }
  // As the program's main() does: later starts hand their packages over.
  ASSERT_TRUE(ListenForLaterStartsOfTheProgram());
  alerts.shown.clear();  // what the start and the search told (no Wii framework, a search running)
  const std::vector<bool> atStart = Offered();
  const std::vector<bool> setUp = {true, true, true, k.osc, k.wii, k.audio, k.video, k.serial};
  for (int item = 1; item <= 8; ++item)
    if (setUp[item - 1]) EXPECT_TRUE(atStart[item - 1]) << "item " << item << " at the start";
  const int oscRows = k.osc ? 4 : 0;
  ASSERT_EQ(OSCRows(), oscRows);

  const std::string package = root + "/kinds.zxml";
  panels.answers.push_back(package);
  MenuCommand("svas");
  ASSERT_EQ(gCurrXMLConfigPath, package);
  const std::pair<const char*, std::function<void()>> events[] = {
      {"New", [&] { MenuCommand("new "); }},
      {"Open",
       [&] {
         panels.answers.push_back(package);
         MenuCommand("open");
       }},
      {"New again", [&] { MenuCommand("new "); }},
      {"a hand-over",
       [&] {
         ASSERT_EQ(mainWindow->windowTitle().toStdString(), kUntitledDocument);
         ASSERT_EQ(test::HandOverFromALaterStart({package}), HandOver::kHandedOver);
         ASSERT_TRUE(testing::WaitFor([&] {
           Idle();
           return mainWindow->windowTitle() == QStringLiteral("kinds.zxml");
         }));
       }},
  };
  for (const auto& [name, event] : events) {
    SCOPED_TRACE(name);
    event();
    if (HasFatalFailure()) return;
    EXPECT_EQ(Offered(), atStart);
    EXPECT_EQ(OSCRows(), oscRows);
  }
  for (const AlertSpec& a : alerts.shown) ADD_FAILURE() << a.title << ": " << a.text;
}

INSTANTIATE_TEST_SUITE_P(Kinds, SourcePopupTest,
                         ::testing::Values(KindsSetUp{true, true, true, true, true},
                                           KindsSetUp{false, false, false, false, false},
                                           KindsSetUp{true, false, true, false, true},
                                           KindsSetUp{false, true, false, true, false}));
// ---- The last message beside a patch line ---------------------------------------------------

// How the place where a timer line had just sent comes to hold another line, or the line to be
// shown in another state.
enum class LineChange {
  kSlider,            // the state slider moved to state 2
  kMessage,           // a message switches to state 2 in the main window
  kStatusThenButton,  // ... in the status window, then its Data Routing button
  kStatusThenKeys,    // ... in the status window, then Ctrl+R
  kLineCleared,       // the timer line cleared: the OSC line moves up to its place
  kClearUndone,       // the clear undone after the OSC line sent from the timer line's place
};

class PatchLineValueTest : public JourneyHandsTest, public ::testing::WithParamInterface<LineChange> {
 protected:
  // The timer line has sent since the display last looked: its message waits to be shown.
  void TimerLineSends() {
    midi.ClearSent();
    ASSERT_TRUE(testing::WaitFor([&] {
      SrcProcessTask();
      for (const auto& m : midi.Sent())
        if (m.bytes.size() == 3 && m.bytes[0] == 0xB0 && m.bytes[1] == 1) return true;
      return false;
    }));
  }
  // Ticks and display runs without input.
  void Run(int runs = 20) {
    for (int i = 0; i < runs; ++i) {
      SrcProcessTask();
      Idle();
    }
  }
  // Ticks and display runs until line `l` shows a message that starts with `text`.
  ::testing::AssertionResult ShowsSoon(int l, const char* text) {
    if (testing::WaitFor([&] {
          SrcProcessTask();
          Idle();
          return Shown(l).startsWith(QString::fromUtf8(text));
        }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "line " << l + 1 << " shows \"" << Shown(l).toStdString() << "\"";
  }
  // Sends one float to `address` until the line's controller `number` went out (with -1: until
  // the state is the second), then lets the display show it unless `shown` is false.
  ::testing::AssertionResult Message(const std::string& address, float value, int number = -1,
                                     bool shown = true) {
    midi.ClearSent();
    const auto send = OSCSender(address, value);
    const bool sent = testing::WaitFor([&] {
      send();
      SrcProcessTask();
      if (number < 0) return gCurrentState.load() == 1;
      for (const auto& m : midi.Sent())
        if (m.bytes.size() == 3 && m.bytes[0] == 0xB0 && m.bytes[1] == number) return true;
      return false;
    });
    if (shown) Idle();
    return sent ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << address << " had no effect";
  }
  static void StatusView() {
    MenuCommand("Wsta");  // Windows > Status Window
    ASSERT_TRUE(statusWindow->isVisible());
    ASSERT_FALSE(mainWindow->isVisible());
  }
};

// A line shows beside it only what it sent itself. State 1: line 1 a timer (controller 1), line 2
// OSC message 1 (controller 9), line 3 OSC message 2 switching to state 2; state 2: line 1 OSC
// message 1 (controller 9). The timer line sends, and its place is at once taken by another line
// or the list shows state 2: that place stays empty until its own line sends, and then shows it.
TEST_P(PatchLineValueTest, ALineShowsOnlyWhatItSentItself) {
  PrefList.PrefMaxOSCMessages = 2;
  PrefList.PrefOSCInPort = options.oscInputPort;
  StartProgram();
  DragToLine(kSourceSelectTimers, "Timer #1", 0);
  DragToLine(kSourceSelectOSC, "OSC Message #1", 1);
  DragToLine(kSourceSelectOSC, "OSC Message #2", 2);
  OpenAction(1);
  SendsController(9);
  BackToPatches();
  OpenAction(2);
  Choose(801, 8);  // state change
  Choose(851, 1);  // to a fixed state
  Slide(Controls().Get<QSlider>("Fzm2", 852), 1);
  BackToPatches();
  Slide(States(), 1);
  ASSERT_EQ(gCurrentState.load(), 1);
  DragToLine(kSourceSelectOSC, "OSC Message #1", 0);
  OpenAction(0);
  SendsController(9);
  BackToPatches();
  Slide(States(), 0);
  ASSERT_EQ(gCurrentState.load(), 0);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(ShowsSoon(0, "ZMP1/ 1 CTR   1"));

  const LineChange change = GetParam();
  TimerLineSends();
  switch (change) {
    case LineChange::kSlider:
      Slide(States(), 1);
      break;
    case LineChange::kMessage:
      ASSERT_TRUE(Message("/zMcontrol/2", 1.0f));
      break;
    case LineChange::kStatusThenButton:
    case LineChange::kStatusThenKeys:
      StatusView();
      ASSERT_TRUE(Message("/zMcontrol/2", 1.0f));
      for (int i = 0; i < 5; ++i) Idle();
      if (change == LineChange::kStatusThenButton) {
        test::Press(statusWindow, "Wdro");
      } else {
        statusWindow->activateWindow();
        QTest::keyClick(statusWindow, Qt::Key_R, Qt::ControlModifier);
      }
      ASSERT_TRUE(mainWindow->isVisible());
      break;
    case LineChange::kLineCleared:
    case LineChange::kClearUndone: {
      QLabel* timer = Controls().Get<QLabel>(mainWindow, "FbMJ", 1000);
      QTest::mouseClick(timer, Qt::LeftButton, {}, timer->rect().center());
      ASSERT_TRUE(test::Menu(10));  // Clear
      ASSERT_EQ(gMaxPatches[0], 2);
      if (change == LineChange::kClearUndone) {
        Idle();
        // Sent from the timer line's place, and not yet shown.
        ASSERT_TRUE(Message("/zMcontrol/1", 0.5f, 9, false));
        ASSERT_TRUE(test::Menu(1));  // Undo
        ASSERT_EQ(gMaxPatches[0], 3);
      }
      break;
    }
  }
  if (HasFatalFailure()) return;
  // The display looks before any line sends again.
  for (int i = 0; i < 3; ++i) Idle();
  const bool undone = change == LineChange::kClearUndone;
  const int state = undone ? 0 : (change == LineChange::kLineCleared ? 0 : 1);
  ASSERT_EQ(gCurrentState.load(), state);
  EXPECT_EQ(Shown(0).toStdString(), "") << "the first line of state " << state + 1 << " shows what it did not send";
  EXPECT_EQ(Controls().Get<QLabel>(mainWindow, "FbMJ", 1000)->text().toStdString(),
            undone ? "Timer #1" : "OSC Message #1");
  if (undone) {
    // The timer line shows its own messages again.
    EXPECT_TRUE(ShowsSoon(0, "ZMP1/ 1 CTR   1"));
    EXPECT_EQ(Shown(1).toStdString(), "");
    return;
  }
  // The OSC line's own message.
  Run();
  EXPECT_EQ(Shown(0).toStdString(), "");
  ASSERT_TRUE(Message("/zMcontrol/1", 0.5f, 9));
  for (int i = 0; i < 3; ++i) Idle();
  EXPECT_TRUE(Shown(0).startsWith("ZMP1/ 1 CTR   9")) << Shown(0).toStdString();
  if (state == 1) {
    // Back in state 1, the timer line shows its own messages.
    Slide(States(), 0);
    EXPECT_TRUE(ShowsSoon(0, "ZMP1/ 1 CTR   1"));
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, PatchLineValueTest,
                         ::testing::Values(LineChange::kSlider, LineChange::kMessage,
                                           LineChange::kStatusThenButton, LineChange::kStatusThenKeys,
                                           LineChange::kLineCleared, LineChange::kClearUndone));

// ---- OSC clients on every kind of host ----------------------------------------------------------

// A UDP socket on the loopback address of `family` that plays an OSC client of the program.
class LoopbackClient {
 public:
  explicit LoopbackClient(int family) {
    fd_ = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_storage a{};
    socklen_t len = 0;
    if (family == AF_INET6) {
      auto* a6 = reinterpret_cast<sockaddr_in6*>(&a);
      a6->sin6_family = AF_INET6;
      a6->sin6_addr = in6addr_loopback;
      len = sizeof *a6;
    } else {
      auto* a4 = reinterpret_cast<sockaddr_in*>(&a);
      a4->sin_family = AF_INET;
      a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a4;
    }
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0) return;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  }
  ~LoopbackClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;
  bool ok() const { return port_ != 0; }
  int port() const { return port_; }
  // Whether a datagram holding `text` has come (without waiting).
  bool Received(const std::string& text) {
    char buffer[1024];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return false;
      if (std::string(buffer, static_cast<size_t>(n)).find(text) != std::string::npos) return true;
    }
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Client 1 on "stage_pc" (a name the machine's hosts table gives, here the test's own table) and
// client 2 on the IPv6 address "::1", both typed in the Preferences window: a timer line's OSC
// control messages reach each client where it listens. Before, both were on 127.0.0.2, where no
// client listens.
TEST_F(JourneyHandsTest, OSCClientsOnAHostNameWithAnUnderscoreAndOnAnIPv6Address) {
  LoopbackClient v4(AF_INET), v6(AF_INET6);
  ASSERT_TRUE(v4.ok());
  PrefList.PrefOSClient1Port = v4.port();
  PrefList.PrefOSClient2Port = v6.ok() ? v6.port() : 9;
  CopyToField(PrefList.PrefOSCAdress1Name, kPrefOSCFieldBytes, "127.0.0.2");
  CopyToField(PrefList.PrefOSCAdress2Name, kPrefOSCFieldBytes, "127.0.0.2");
  struct HostsTable {
    HostsTable() {
      SetOSCHostResolver([](const std::string& name, in_addr* out) {
        if (name != "stage_pc") return false;
        out->s_addr = htonl(INADDR_LOOPBACK);
        return true;
      });
    }
    ~HostsTable() { SetOSCHostResolver(nullptr); }
  } hosts;
  StartProgram();
  DragToLine(kSourceSelectTimers, "Timer #1", 0);
  OpenAction(0);
  Choose(801, 11);  // OSC control
  Slide(Controls().Get<QSlider>("Fzm2", 873), 5);
  Choose(890, 2);  // client 1
  BackToPatches();
  if (HasFatalFailure()) return;

  MenuCommand("pref");
  ASSERT_TRUE(prefWindow->isVisible());
  for (const auto& [number, host] : {std::pair{411, "stage_pc"}, std::pair{412, "::1"}}) {
    auto* field = Controls().Get<QLineEdit>(prefWindow, "Fprf", number);
    ASSERT_NE(field, nullptr);
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    QTest::keyClicks(field, QString::fromUtf8(host));
  }
  alerts.shown.clear();
  QTest::mouseClick(Controls().Get<QAbstractButton>(prefWindow, "Fprf", 1), Qt::LeftButton);
  ASSERT_FALSE(prefWindow->isVisible());
  for (const AlertSpec& a : alerts.shown) ADD_FAILURE() << a.title << ": " << a.text;
  EXPECT_STREQ(PrefList.PrefOSCAdress1Name, "stage_pc");
  EXPECT_STREQ(PrefList.PrefOSCAdress2Name, "::1");

  const auto reaches = [&](LoopbackClient& client) {
    return testing::WaitFor([&] {
      SrcProcessTask();
      Idle();
      return client.Received("/zMcontrol/5");
    });
  };
  EXPECT_TRUE(reaches(v4)) << "nothing reached client 1 on stage_pc";
  if (!v6.ok()) GTEST_SKIP() << "no IPv6 loopback here";
  OpenAction(0);
  Choose(890, 3);  // client 2
  BackToPatches();
  EXPECT_TRUE(reaches(v6)) << "nothing reached client 2 on ::1";
}

}  // namespace
}  // namespace zm
