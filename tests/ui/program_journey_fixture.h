// The whole program on the offscreen platform with its own wiring and fake backends, started and
// restarted on the files of a sandbox: loopback MIDI with a keyboard and two destinations, two fake
// cameras, fake audio inputs, serial boards on pseudo-terminals and OSC on loopback UDP. The tests
// of the Preferences window and of what survives a restart derive from it and act as a user does.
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
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "config/lifecycle.h"
#include "config/prefs.h"
#include "engine/midi_in.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "platform/alerts.h"
#include "platform/midi/loopback_midi.h"
#include "sources/audio/audio_input.h"
#include "sources/hid/hid_sources.h"
#include "sources/osc/osc_input.h"
#include "sources/serial/serial_discovery.h"
#include "sources/serial/serial_driver.h"
#include "sources/video/video_sources.h"
#include "tests/sources/audio/fake_audio_hardware.h"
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
  // A closed popup steps to `item` (1-based) with the arrow keys, as the keyboard does.
  static void Choose(int number, int item) {
    auto* c = Pref<QComboBox>(number);
    ASSERT_NE(c, nullptr) << number;
    c->setFocus();
    for (int guard = 0; c->currentIndex() + 1 < item && guard < 40; ++guard) QTest::keyClick(c, Qt::Key_Down);
    for (int guard = 0; c->currentIndex() + 1 > item && guard < 40; ++guard) QTest::keyClick(c, Qt::Key_Up);
    ASSERT_EQ(c->currentIndex() + 1, item) << number;
  }
  static void Type(int number, const QString& text) {
    auto* e = Pref<QLineEdit>(number);
    ASSERT_NE(e, nullptr) << number;
    QTest::mouseClick(e, Qt::LeftButton);
    e->selectAll();
    QTest::keyClicks(e, text);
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

}  // namespace zm::test
