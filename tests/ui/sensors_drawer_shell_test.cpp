// The Sensors drawer in the whole program on the offscreen platform: a kind picked in the popup
// shows its browser with the sources found, and a row dropped onto a patch line connects it so
// that its value moves on the tick.
// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/shell.h"
// clang-format on

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QMimeData>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <memory>

#include "config/prefs.h"
#include "engine/midi_in.h"
#include "engine/model.h"
#include "engine/src_midi.h"
#include "engine/src_osc.h"
#include "engine/tick.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "sources/osc/osc_input.h"
#include "sources/osc/osc_receiver.h"
#include "sources/osc/osc_sources.h"
#include "sources/wii/wii_bundle.h"
#include "tests/sources/osc/osc_bytes.h"
#include "tests/sources/osc/osc_test_net.h"
#include "ui/activity_display.h"
#include "platform/alert_table.h"
#include "ui/controls.h"
#include "ui/interface.h"
#include "ui/shell_hooks.h"
#include "ui/source_drop.h"
#include "tests/sources/hid/hid_fixtures.h"
#include "tests/sources/serial/fake_board.h"
#include "sources/serial/serial_discovery.h"
#include "sources/serial/serial_driver.h"
#include "sources/serial/serial_port.h"
#include "sources/serial/serial_sources.h"
#include "engine/source_lists.h"
#include "sources/hid/hid_sources.h"
#include "engine/src_hid.h"
#include "tests/ui/shell_sandbox.h"

namespace zm {
namespace {


// Fixture that starts the whole shell for each test with the Patches tab showing, and drives the
// GUI timer and source processing by hand instead of through an installed tick.
class SensorsDrawerShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    SetPrefsDirectory(root + "/prefs");
    // With a joystick, a fake HID system with one joystick at index 0 stands in for devices;
    // otherwise an empty hidraw tree under the temporary directory leaves the HID browser with no
    // device.
    if (WithJoystick()) {
      hid = std::make_unique<testing::FakeHidSystem>();
      testing::FakeDevice joy;
      joy.descriptor = testing::kJoystick;
      joy.name = "Test Stick";
      hid->Add(0, joy);
    } else {
      std::filesystem::create_directories(root + "/sys/class/hidraw");
      SetHIDSysfsRoot(root + "/sys");
      SetHIDDeviceRoot(root + "/dev");
    }
    SetWiiBundleLookupForTests(&test::NoWandLink);
    // Keys is the one MIDI source the tests inject bytes into; its endpoint ref is kept for
    // InjectBytes and RemoveEndpoint.
    keys = midi.AddSource("Keys", "Keys Out");
    options.midi = &midi;
    // No tick is installed, so values move only when a test calls Timer or SrcProcessTask, which
    // keeps the checks deterministic.
    options.installTick = false;
    // A free UDP port lets the OSC receiver bind without clashing with other runs.
    options.oscInputPort = osctest::FreeUdpPort();
    ASSERT_TRUE(LoadInterface());
    StartShell(options, 1000000);
    // One GUI timer run at the start-up moment completes start-up before a test touches the
    // drawer.
    MainProcessCallback(gJustStarted);
    // Tab 1 is where drops are accepted; the OSC test shows tab 2 refusing the same drag.
    SwitchTabControlPart(1);
  }
  // The HID sources are reset before the fake HID system is destroyed, so no source is left
  // pointing into it; the shell stops before the model is cleared.
  void TearDown() override {
    StopShell();
    ResetEngineModel();
    ResetShellState();
    ReleaseInterface();
    ResetHidSources();
    hid.reset();
    test::LeaveShellSandbox();
    gOSCError.store(0);
    gDontRun.store(false);
  }

  // Read once in SetUp, so a subclass must override it rather than set anything in its own SetUp.
  virtual bool WithJoystick() const { return false; }
  // The kind popup is control 9500 of the "FbMJ" window; each browser tree is another numbered
  // control there.
  QComboBox* Popup() { return Controls().Get<QComboBox>(sensorsWindow, "FbMJ", 9500); }
  QTreeView* View(int number) { return Controls().Get<QTreeView>(sensorsWindow, "FbMJ", number); }
  // Picks popup item `item` as the user does.
  void Pick(int item) {
    QComboBox* popup = Popup();
    popup->setCurrentIndex(item - 1);
    emit popup->activated(item - 1);
  }
  // Each call passes a strictly later time, starting just after the initial 2000000.
  void Timer() { MainProcessCallback(++now); }

  std::unique_ptr<testing::FakeHidSystem> hid;
  QTemporaryDir dir;
  LoopbackMidiSystem midi;
  MidiEndpointRef keys{};
  StartupOptions options;
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped{&alerts};
  std::int64_t now = 2000000;
};

TEST_F(SensorsDrawerShellTest, PopupShowsEachKindsBrowser) {
  auto* browsers = sensorsWindow->findChild<QStackedWidget*>("sensorBrowsers");
  ASSERT_NE(browsers, nullptr);
  EXPECT_EQ(gSourceSelect, 1);
  EXPECT_EQ(browsers->currentWidget(), View(9000));
  // Index 0 is padding so items index the array directly; items 7 and 8 map to 9007 and 9006, out
  // of numeric order.
  const int controls[9] = {0, 9000, 9001, 9002, 9003, 9004, 9005, 9007, 9006};
  for (int item = 1; item <= 8; ++item) {
    Pick(item);
    EXPECT_EQ(gSourceSelect, item);
    EXPECT_EQ(browsers->currentWidget(), View(controls[item])) << item;
  }
  // The program's own choice (another source switching the drawer) shows the browser too.
  Popup()->setCurrentIndex(1);
  EXPECT_EQ(browsers->currentWidget(), View(9001));
}

TEST_F(SensorsDrawerShellTest, OSCMessageDroppedOnALineMovesOnTheTick) {
  // Two OSC messages; the receiver starts with them.
  gMaxOSCMessages = 2;
  InitOSCBrowser();
  ASSERT_TRUE(OSCInputRunning());
  Pick(4);
  QAbstractItemModel* model = View(9003)->model();
  ASSERT_NE(model, nullptr);
  ASSERT_GT(model->rowCount(), 0);
  EXPECT_EQ(model->index(0, 0).data().toString(), "OSC Message #1");

  std::unique_ptr<QMimeData> data(model->mimeData({model->index(0, 0)}));
  ASSERT_TRUE(data);
  EXPECT_TRUE(CanDropSources(data.get()));
  ASSERT_TRUE(DropSources(6, Qt::NoModifier, data.get()));  // line 7 of an empty state: line 1
  const PatchRecord& line = PatchData[0][0];
  ASSERT_EQ(line.patchSrcType, 3);
  ASSERT_NE(line.patchSrc.osc, nullptr);
  EXPECT_EQ(gMaxPatches[0], 1);
  EXPECT_FALSE(gDontRun.load());

  // A datagram for the message's address reaches the line's copy on the tick.
  osctest::UdpSender sender;
  // Address, type tag ",f" and the float 0.5 make one message aimed at OSC Message #1.
  const auto bytes = osctest::OscBytes().S("/zMcontrol/1").S(",f").F(0.5f).bytes;
  // A datagram can arrive before the receiver reads or be dropped, so it is resent every 20 ms, up
  // to 50 times, until the input buffer holds something.
  for (int attempt = 0; attempt < 50 && OSCInputBuffer.Empty(); ++attempt) {
    sender.Send(options.oscInputPort, bytes);
    QTest::qWait(20);
  }
  ASSERT_FALSE(OSCInputBuffer.Empty());
  // One processing pass moves the buffered value into the line's copy of the source.
  SrcProcessTask();
  EXPECT_FLOAT_EQ(PatchData[0][0].patchSrc.osc->osrcValue, 0.5f);

  // Outside the Patches tab the same drag is refused.
  SwitchTabControlPart(2);
  EXPECT_FALSE(CanDropSources(data.get()));
  EXPECT_FALSE(DropSources(1, Qt::NoModifier, data.get()));
  EXPECT_EQ(gMaxPatches[0], 1);
}

TEST_F(SensorsDrawerShellTest, MidiEventRowShowsLiveValuesAndConnects) {
  Pick(2);
  QTreeView* view = View(9001);
  QAbstractItemModel* model = view->model();
  ASSERT_EQ(model->rowCount(), 1);
  // The tree runs source, then channel, then event rows; row 1 under the channel is the controller
  // row.
  const QModelIndex source = model->index(0, 0);
  view->expand(source);
  const QModelIndex channel = model->index(0, 0, source);
  view->expand(channel);
  const QModelIndex ctrl = model->index(1, 0, channel);
  EXPECT_EQ(ctrl.data().toString(), "Cont. Ctrl.");

  // Controller 7 with value 100 on channel 1; the two timer runs let the browser show the
  // controller number and value in columns 1 and 2.
  ASSERT_TRUE(midi.InjectBytes(keys, {0xB0, 7, 100}));
  Timer();
  Timer();
  EXPECT_EQ(model->index(1, 1, channel).data().toString(), "7");
  EXPECT_EQ(model->index(1, 2, channel).data().toString(), "100");

  std::unique_ptr<QMimeData> data(model->mimeData({ctrl}));
  ASSERT_TRUE(DropSources(0, Qt::NoModifier, data.get()));
  ASSERT_EQ(PatchData[0][0].patchSrcType, 1);
  ASSERT_NE(PatchData[0][0].patchSrc.midi, nullptr);
  ASSERT_TRUE(midi.InjectBytes(keys, {0xB0, 7, 64}));
  // Several passes give the injected bytes time to reach the connected source, whose second value
  // is normalised: 64 becomes 64/127.
  for (int i = 0; i < 4; ++i) SrcProcessTask();
  EXPECT_FLOAT_EQ(PatchData[0][0].patchSrc.midi->msrcValue2, 64.0f / 127.0f);
}

TEST_F(SensorsDrawerShellTest, UnpluggedSourceLeavesNoValuesOnTheNextOnesRow) {
  // A second source is announced and picked up on a timer run, so the browser lists two rows
  // before Keys is removed.
  const MidiEndpointRef pads = midi.AddSource("Pads", "Pads Out");
  midi.Announce();
  Timer();
  Pick(2);
  QTreeView* view = View(9001);
  QAbstractItemModel* model = view->model();
  ASSERT_EQ(model->rowCount(), 2);
  // Keys (the first source) sends a controller: its row shows it.
  const QModelIndex keysRow = model->index(0, 0);
  view->expand(keysRow);
  view->expand(model->index(0, 0, keysRow));
  ASSERT_TRUE(midi.InjectBytes(keys, {0xB0, 7, 100}));
  Timer();
  Timer();
  ASSERT_EQ(model->index(1, 2, model->index(0, 0, keysRow)).data().toString(), "100");
  // Keys goes away: Pads moves to the first position and shows nothing it did not send.
  midi.RemoveEndpoint(keys);
  Timer();
  Timer();
  ASSERT_EQ(model->rowCount(), 1);
  const QModelIndex padsRow = model->index(0, 0);
  view->expand(padsRow);
  const QModelIndex channel = model->index(0, 0, padsRow);
  view->expand(channel);
  // After Keys goes, Pads takes row 0; its controller cell must not still show the 100 that Keys
  // sent from that position.
  EXPECT_NE(model->index(1, 2, channel).data().toString(), "100");
  ASSERT_TRUE(midi.InjectBytes(pads, {0xB0, 7, 50}));
  Timer();
  Timer();
  EXPECT_EQ(model->index(1, 2, channel).data().toString(), "50");
}

// Same fixture, but SetUp installs the fake joystick instead of the empty device tree.
class HidDrawerShellTest : public SensorsDrawerShellTest {
 protected:
  bool WithJoystick() const override { return true; }
};

TEST_F(HidDrawerShellTest, JoystickAxisShowsItsValueAndConnects) {
  Pick(1);
  QTreeView* view = View(9000);
  QAbstractItemModel* model = view->model();
  ASSERT_EQ(model->rowCount(), 1);
  const QModelIndex device = model->index(0, 0);
  // The device row shows its number, spaces, then the name given in SetUp.
  EXPECT_EQ(device.data().toString(), "1    Test Stick");
  view->expand(device);
  ASSERT_GE(model->rowCount(device), 2);
  const QModelIndex x = model->index(0, 0, device);
  EXPECT_EQ(x.data().toString(), "X-Axis");

  ASSERT_TRUE(hid->Send(0, {0xFF, 0x00, 0x00, 0x00}));
  // The report is read asynchronously, so the timer is run until the X cell leaves its initial
  // "0.00".
  ASSERT_TRUE(testing::WaitFor([&] {
    Timer();
    return model->index(0, 1, device).data().toString() != "0.00";
  }));

  std::unique_ptr<QMimeData> data(model->mimeData({x}));
  ASSERT_TRUE(DropSources(3, Qt::NoModifier, data.get()));
  ASSERT_EQ(PatchData[0][0].patchSrcType, 0);
  ASSERT_NE(PatchData[0][0].patchSrc.hid, nullptr);
  ASSERT_TRUE(hid->Send(0, {0x40, 0x00, 0x00, 0x00}));
  // The window 0.2 to 0.3 brackets the value a 0x40 X report maps to on the line's action, rather
  // than naming it exactly.
  ASSERT_TRUE(testing::WaitFor([&] {
    SrcProcessTask();
    return PatchData[0][0].patchAction != nullptr &&
           PatchData[0][0].patchAction->actValue > 0.2f &&
           PatchData[0][0].patchAction->actValue < 0.3f;
  }));

  // A whole device fills one line per element after the used line.
  std::unique_ptr<QMimeData> whole(model->mimeData({device}));
  ASSERT_TRUE(DropSources(10, Qt::NoModifier, whole.get()));
  EXPECT_EQ(gMaxPatches[0], 1 + model->rowCount(device));
  EXPECT_EQ(PatchData[0][1].patchSrcType, 0);
}

TEST_F(SensorsDrawerShellTest, SerialBoardOnAPtyIsListedAndConnectsWhole) {
  test::FakeBoard board(test::FakeBoard::Id::kValid);
  ASSERT_TRUE(board.ok());
  board.setRawValues({512});
  ListSerialDeviceFinder finder({{board.slavePath(), "usb-board"}});
  SetSerialDeviceFinder(&finder);
  // The destructor restores serial state even when an ASSERT ends the test early.
  struct Release {
    ~Release() {
      ReleaseSerialDevices();
      SetSerialDeviceFinder(nullptr);
      PrefList.PrefSerialEnabled = 0;
    }
  } release;
  // A 5 ms read cycle lets the board's replies arrive within WaitFor's polling.
  gSerialReadCycleMillis.store(5);
  PrefList.PrefSerialEnabled = 1;
  // "Rebuild Serial Board List" finds the board; its settings reply comes back through the
  // program's own hand-over to the GUI thread.
  ASSERT_TRUE(zalmoraEventHandler(FourCC("rese")));
  ASSERT_EQ(gMaxSerialDevices, 1);
  // Events are processed so the settings reply handed to the GUI thread is applied; the board then
  // reports 20 elements.
  ASSERT_TRUE(testing::WaitFor([] {
    QCoreApplication::processEvents();
    return SerialDeviceList[0] != nullptr && SerialDeviceList[0]->serDevNumElements == 20 &&
           gDontGetRawSerialData.load() == 0;
  }));

  Pick(8);
  EXPECT_EQ(gSourceSelect, 8);
  QTreeView* view = View(9006);
  QAbstractItemModel* model = view->model();
  ASSERT_EQ(model->rowCount(), 1);
  const QModelIndex row = model->index(0, 0);
  EXPECT_EQ(model->rowCount(row), 20);
  EXPECT_EQ(model->index(0, 0, row).data().toString(), "Analog Pin 0");

  std::unique_ptr<QMimeData> data(model->mimeData({row}));
  // Dropping the board row connects every element, filling 20 lines; type 6 is the serial kind
  // these asserts expect.
  ASSERT_TRUE(DropSources(0, Qt::NoModifier, data.get()));
  EXPECT_EQ(gMaxPatches[0], 20);
  ASSERT_EQ(PatchData[0][0].patchSrcType, 6);
  ASSERT_TRUE(testing::WaitFor([] {
    SrcProcessTask();
    // The raw value 512 set on the board is expected to read back as exactly 0.5 once processed.
    return PatchData[0][0].patchSrc.serial->ssrcValue == 0.5f;
  }));
}

TEST_F(SensorsDrawerShellTest, ForeignDragsAreRefused) {
  const int before = gMaxPatches[0];
  // Text that matches a row's label is still not a source drag, so both checks refuse it and the
  // line count stays put.
  QMimeData text;
  text.setText("OSC Message #1");
  EXPECT_FALSE(CanDropSources(&text));
  EXPECT_FALSE(DropSources(0, Qt::NoModifier, &text));
  EXPECT_EQ(gMaxPatches[0], before);
}

}  // namespace
}  // namespace zm
