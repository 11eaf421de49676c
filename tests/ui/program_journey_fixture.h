// The whole program on the offscreen platform with its own wiring and fake backends, started and
// restarted on the files of a sandbox: loopback MIDI with a keyboard and two destinations, two fake
// cameras, fake audio inputs, serial boards on pseudo-terminals and OSC on loopback UDP. The tests
// of the Preferences window and of what survives a restart derive from it and act as a user does;
// those of values set in the action editor derive from OscLinesJourneyTest, which reads what its
// patch lines on an OSC message let through.
#pragma once

// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/shell.h"
// clang-format on

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/lifecycle.h"
#include "config/prefs.h"
#include "engine/connect/needs.h"
#include "engine/midi_in.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "engine/tick.h"
#include "platform/alerts.h"
#include "platform/midi/loopback_midi.h"
#include "sources/audio/audio_input.h"
#include "sources/hid/hid_sources.h"
#include "sources/osc/osc_input.h"
#include "sources/serial/serial_discovery.h"
#include "sources/serial/serial_driver.h"
#include "sources/video/video_sources.h"
#include "tests/sources/audio/fake_audio_hardware.h"
#include "tests/sources/osc/osc_bytes.h"
#include "tests/sources/osc/osc_test_net.h"
#include "tests/ui/shell_sandbox.h"
#include "tests/ui/window_hands.h"
#include "tracker/capture.h"
#include "tracker/fake_capture.h"
#include "tracker/tracker.h"
#include "ui/commands.h"
#include "ui/controls.h"
#include "ui/interface.h"
#include "ui/startup_sequence.h"

namespace zm::test {

class ProgramJourneyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    root = dir.path().toStdString();
    test::EnterShellSandbox(root);
    ResetFakeCapture();
    OVSetReportHook([](const char*) {});
    FakeCaptureScript().devices = {{true, "Cam A", "cam-a"}, {true, "Cam B", "cam-b"}};
    AddAudioInputs();
    gSerialReadCycleMillis.store(5);
    Start();
  }
  void TearDown() override {
    Stop();
    RemoveHooks();
    SetSerialDeviceFinder(nullptr);
    test::LeaveShellSandbox();
    OVSetCaptureFactory(nullptr);
    OVSetReportHook(nullptr);
    ResetFakeCapture();
    gOSCError.store(0);
    gDontRun.store(false);
  }

  // The audio inputs of the fake hardware, added before the first start.
  virtual void AddAudioInputs() = 0;
  // The test's own backends, installed at every start and removed at the end of the test.
  virtual void InstallHooks() {}
  virtual void RemoveHooks() {}

  // The program starts on the preferences file of the sandbox, as after a restart.
  void Start() {
    InstallHooks();
    OVSetCaptureFactory(&MakeFakeCapture);
    midi = std::make_unique<LoopbackMidiSystem>();
    keys = keysAndOutBPresent ? midi->AddSource("Keys", "Keys Out") : MidiEndpointRef{};
    outA = midi->AddDestination("Synth A", "Out A");
    outB = keysAndOutBPresent ? midi->AddDestination("Synth B", "Out B") : MidiEndpointRef{};
    midi->SetRecording(true);
    StartupOptions options;
    options.midi = midi.get();
    options.installTick = false;
    options.oscInputPort = oscPort;
    options.audio = &audio;
    ASSERT_TRUE(LoadInterface());
    StartShell(options, 1000000);
    MainProcessCallback(gJustStarted);
    running = true;
  }
  void Stop() {
    if (!running) return;
    running = false;
    StopShell();  // saves the preferences
    ResetShellState();
    ClearOldConfiguration();
    ReleaseInterface();
    ResetHidSources();
    ResetLifecycleState();
    ResetAudioInputs();
    ResetVideoSources();
    OVResetTracker();
    ResetMidiOutput();
    // A new process starts from zeroed preferences.
    ResetPrefsState();
    SetPrefsDirectory(root + "/prefs");
  }
  void Restart() {
    Stop();
    Start();
  }

  // ---- The user's hands ----
  template <typename W>
  static W* Pref(int number) {
    return Controls().Get<W>(prefWindow, "Fprf", number);
  }
  static void MenuCommand(const char* command) { test::MenuCommand(mainWindow, command); }
  // The New button of the Actions tab.
  static void NewActionButton() {
    auto* tabs = Controls().Get<QTabWidget>(mainWindow, "FbMJ", 800);
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    auto* button = actionsWindow->findChild<QPushButton*>("actionNewButton");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  static void OpenPrefs() {
    MenuCommand("pref");
    ASSERT_TRUE(prefWindow->isVisible());
  }
  static void Click(int number) {
    auto* b = Pref<QAbstractButton>(number);
    ASSERT_NE(b, nullptr) << number;
    // On a check box's indicator (its left end); on a push button's middle.
    const QPoint at = qobject_cast<QCheckBox*>(b) ? QPoint(8, b->height() / 2) : b->rect().center();
    QTest::mouseClick(b, Qt::LeftButton, {}, at);
  }
  static void Ok() {
    Click(1);
    EXPECT_FALSE(prefWindow->isVisible());
  }
  // A closed popup (control `number`) steps to `item` (1-based) with the arrow keys, as the
  // keyboard does.
  static void StepPopup(QComboBox* c, int number, int item) {
    ASSERT_NE(c, nullptr) << number;
    c->setFocus();
    for (int guard = 0; c->currentIndex() + 1 < item && guard < 40; ++guard) QTest::keyClick(c, Qt::Key_Down);
    for (int guard = 0; c->currentIndex() + 1 > item && guard < 40; ++guard) QTest::keyClick(c, Qt::Key_Up);
    ASSERT_EQ(c->currentIndex() + 1, item) << number;
  }
  // A popup of the Preferences window.
  static void Choose(int number, int item) { StepPopup(Pref<QComboBox>(number), number, item); }
  static void Type(int number, const QString& text) {
    auto* e = Pref<QLineEdit>(number);
    ASSERT_NE(e, nullptr) << number;
    QTest::mouseClick(e, Qt::LeftButton);
    e->selectAll();
    QTest::keyClicks(e, text);
  }
  // Preferences: the OSC input port typed and `messages` OSC input messages set with the keys of
  // their slider (the window left open).
  static void SetOscInput(int port, int messages) {
    OpenPrefs();
    Type(502, QString::number(port));
    auto* slider = Pref<QSlider>(500);
    ASSERT_NE(slider, nullptr);
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Home);
    for (int m = 0; m < messages; ++m) QTest::keyClick(slider, Qt::Key_Right);
  }
  // Preferences, Custom, the range typed, OK.
  static void SetCustomDataRange(int range) {
    OpenPrefs();
    auto* custom = prefWindow->findChild<QAbstractButton*>(QStringLiteral("prefDataRangeCustom"));
    ASSERT_NE(custom, nullptr);
    QTest::mouseClick(custom, Qt::LeftButton);
    Type(601, QString::number(range));
    Ok();
    ASSERT_EQ(gDataRange.load(), static_cast<float>(range));
  }
  static int ItemOf(QComboBox* c, const QString& part) {
    for (int i = 0; i < c->count(); ++i)
      if (c->itemText(i).contains(part)) return i + 1;
    return 0;
  }
  static QStringList Items(QComboBox* c) {
    QStringList items;
    for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
    return items;
  }

  // ---- In the main window ----
  template <typename W>
  static W* Fzm2(int n) {
    return Controls().Get<W>(mainWindow, "Fzm2", n);
  }
  static QLabel* LineText(int l) { return Controls().Get<QLabel>(mainWindow, "FbMJ", 1000 + l); }
  static void ShowTab(int tab) {
    auto* tabs = Controls().Get<QTabWidget>(mainWindow, "FbMJ", 800);
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(tab - 1).center());
  }
  // Action `row` of the action list in the Actions tab, selected with a click.
  static void SelectAction(int row) {
    ShowTab(2);
    auto* rows = Controls().Get<QTreeView>(actionsWindow, "Fzm2", 1000);
    ASSERT_NE(rows, nullptr);
    const QModelIndex index = rows->model()->index(row, 0);
    rows->scrollTo(index);
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(index).center());
    ASSERT_EQ(gSelectedAction, row);
  }
  // A popup of the action editor.
  static void ChooseItem(int n, int item) { StepPopup(Fzm2<QComboBox>(n), n, item); }
  // The entry `text` of a popup button's menu, chosen as a click does; the first entry when empty.
  static void ChooseInMenu(int n, const QString& text) {
    auto* button = Fzm2<QPushButton>(n);
    ASSERT_TRUE(button != nullptr && button->menu() != nullptr) << n;
    for (QAction* a : button->menu()->actions()) {
      if (a->menu() == nullptr && !a->isSeparator() && (text.isEmpty() || a->text() == text)) {
        a->trigger();
        return;
      }
    }
    ADD_FAILURE() << "popup " << n << " has no entry " << text.toStdString();
  }
  // Each key pressed its number of times, on `w` given the focus.
  static void Keys(QWidget* w, std::initializer_list<std::pair<Qt::Key, int>> presses) {
    w->setFocus();
    for (const auto& [key, times] : presses)
      for (int i = 0; i < times; ++i) QTest::keyClick(w, key);
  }
  // A number field held and dragged `up` pixels upwards, then let go.
  static void DragNumber(QLabel* field, int up) {
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isVisibleTo(mainWindow));
    const QPoint at = field->rect().center();
    const QPoint global = field->mapToGlobal(at);
    const auto send = [field, at](QEvent::Type type, QPoint g, Qt::MouseButton button, Qt::MouseButtons buttons) {
      QMouseEvent e(type, QPointF(at), QPointF(g), button, buttons, Qt::NoModifier);
      QCoreApplication::sendEvent(field, &e);
    };
    send(QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, global - QPoint(0, up), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, global - QPoint(0, up), Qt::LeftButton, Qt::NoButton);
  }

  // Thru: a note on the keyboard; the endpoints it reached, and whether on a virtual source.
  std::vector<LoopbackMidiSystem::SentMessage> PlayNote() {
    midi->ClearSent();
    EXPECT_TRUE(midi->InjectBytes(keys, {0x90, 60, 100}));
    return midi->Sent();
  }

  QTemporaryDir dir;
  std::string root;
  std::unique_ptr<LoopbackMidiSystem> midi;
  MidiEndpointRef keys{}, outA{}, outB{};
  test::FakeAudioHardware audio;
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped{&alerts};
  int oscPort = osctest::FreeUdpPort();
  bool running = false;
  // The keyboard and the second destination are plugged in at the next start.
  bool keysAndOutBPresent = true;
};

// The journeys that make patch lines on the first OSC input message in the windows and tell the
// lines that pass an input by the MIDI controllers they send: line l sends controller l + 1 to
// the first port when it passes.
class OscLinesJourneyTest : public ProgramJourneyTest {
 protected:
  void AddAudioInputs() override {}

  // The GUI timer's run between the user's steps.
  void Idle() {
    MainProcessCallback(++now);
    QCoreApplication::processEvents();
  }
  // The action of line `l` shown in the Actions tab (a double click on the line's text).
  void OpenLine(int l) {
    ShowTab(1);
    QLabel* text = LineText(l);
    ASSERT_NE(text, nullptr);
    QTest::mouseDClick(text, Qt::LeftButton, Qt::NoModifier, text->rect().center());
    Idle();
    ASSERT_EQ(gSelectedAction, PatchData[0][l].patchActNr);
  }
  // Line `l`, made by a drag of OSC message 1 from the Sensors drawer, its action shown and set
  // up: no filter, controller l + 1 to the first port.
  void MakeControllerLine(int l) {
    ShowTab(1);
    QTreeView* osc = test::SourceBrowser(4);
    ASSERT_NE(osc, nullptr);
    std::unique_ptr<QMimeData> data(osc->model()->mimeData({osc->model()->index(0, 0)}));
    ASSERT_TRUE(data);
    QLabel* target = LineText(l);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(test::DropOnto(target, data.get()));
    ASSERT_NO_FATAL_FAILURE(OpenLine(l));
    Keys(Fzm2<QSlider>(210), {{Qt::Key_Home, 1}});
    ChooseItem(801, 3);  // controller
    Keys(Fzm2<QSlider>(813), {{Qt::Key_Home, 1}, {Qt::Key_Right, l + 1}});
    ChooseItem(830, 1);  // the first virtual port
  }

  // The lines (0-based, of the first `lines`) that send their controller for one input on OSC
  // message 1.
  std::set<int> Passing(float in, int lines) {
    midi->ClearSent();
    const auto bytes = osctest::OscBytes().S(address).S(",f").F(in).bytes;
    bool taken = false;
    for (int attempt = 0; attempt < 20 && !taken; ++attempt) {
      const int before = OSCInputBuffer.PublishedWriteIndex();
      sender.Send(oscPort, bytes);
      QElapsedTimer waited;
      waited.start();
      while (!(taken = OSCInputBuffer.PublishedWriteIndex() != before) && waited.elapsed() < 500) QTest::qWait(1);
    }
    EXPECT_TRUE(taken) << "the datagram of " << in << " did not arrive";
    SrcProcessTask();
    std::set<int> passed;
    for (const auto& m : midi->Sent())
      if (m.bytes.size() == 3 && m.bytes[0] == 0xB0 && m.bytes[1] >= 1 && m.bytes[1] <= lines)
        passed.insert(m.bytes[1] - 1);
    return passed;
  }

  osctest::UdpSender sender;
  std::string address;  // of OSC message 1
  std::int64_t now = 3000000;
};

}  // namespace zm::test
