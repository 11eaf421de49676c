// A user's first mappings in the whole program on the offscreen platform: the start-up sequence
// with the real windows, the loopback MIDI system, OSC on loopback UDP and a fake HID tree. The
// tests touch only the widgets (keys and clicks on the real controls, drops through the patch
// list's drop handling) and check what leaves the program.
//
// With ZM_SCREENSHOT_DIR set, the first journey also saves pictures of the windows at its steps
// (scripts/screenshots uses this for the README).
// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/shell.h"
// clang-format on

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "config/prefs.h"
#include "engine/connect/needs.h"
#include "engine/model.h"
#include "engine/tick.h"
#include "platform/alerts.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "sources/hid/hid_sources.h"
#include "sources/osc/osc_input.h"
#include "sources/wii/wii_bundle.h"
#include "tests/sources/hid/hid_fixtures.h"
#include "tests/sources/osc/osc_bytes.h"
#include "tests/sources/osc/osc_test_net.h"
#include "ui/activity_display.h"
#include "ui/controls.h"
#include "ui/editor_links.h"
#include "ui/interface.h"
#include "ui/parts/patch_pane.h"
#include "ui/startup_sequence.h"

namespace zm {
namespace {

void* NoWandLink(std::string_view) { return nullptr; }

class FirstMappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    SetPrefsDirectory(root + "/prefs");
    hid = std::make_unique<testing::FakeHidSystem>();
    testing::FakeDevice joy;
    joy.descriptor = testing::kJoystick;
    joy.name = "Test Stick";
    hid->Add(0, joy);
    SetWiiBundleLookupForTests(&NoWandLink);
    keys = midi.AddSource("Keys", "Keys Out");
    options.midi = &midi;
    options.installTick = false;
    options.oscInputPort = osctest::FreeUdpPort();
    ASSERT_TRUE(LoadInterface());
    StartShell(options, 1000000);
    MainProcessCallback(gJustStarted);
    ASSERT_TRUE(mainWindow->isVisible());
    mainWindow->resize(1180, 860);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow));
  }
  void TearDown() override {
    StopShell();
    ResetEngineModel();
    ResetShellState();
    ReleaseInterface();
    ResetWiiBundle();
    SetWiiBundleLookupForTests(nullptr);
    ResetHidSources();
    hid.reset();
    SetHIDSysfsRoot("/sys");
    SetHIDDeviceRoot("/dev");
    SetPrefsDirectory("");
    ResetPrefsState();
    gOSCError.store(0);
    gDontRun.store(false);
  }

  // ---- The user's hands ----
  template <typename W>
  static W* Main(const char* signature, int number) {
    return Controls().Get<W>(mainWindow, signature, number);
  }
  static QLabel* LineText(int l) { return Main<QLabel>("FbMJ", 1000 + l); }
  // A closed popup steps to `item` (1-based) with the arrow keys, as the keyboard does.
  static void ChooseItem(QComboBox* popup, int item) {
    ASSERT_NE(popup, nullptr);
    popup->setFocus();
    while (popup->currentIndex() + 1 < item) QTest::keyClick(popup, Qt::Key_Down);
    while (popup->currentIndex() + 1 > item) QTest::keyClick(popup, Qt::Key_Up);
  }
  static void SlideTo(QSlider* slider, int value) {
    ASSERT_NE(slider, nullptr);
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Home);
    while (slider->value() < value) QTest::keyClick(slider, Qt::Key_Right);
  }
  // A drag of `data` that ends on patch line `l` of the pane.
  static bool DropOnLine(int l, QMimeData* data) {
    QLabel* target = LineText(l);
    if (target == nullptr) return false;
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
  }
  // The GUI timer's runs between the user's steps.
  void Idle(int runs = 2) {
    for (int i = 0; i < runs; ++i) MainProcessCallback(++now);
    QCoreApplication::processEvents();
  }
  // A picture of the main window with its drawers for the README.
  void Shot(const char* name) {
    const char* out = std::getenv("ZM_SCREENSHOT_DIR");
    if (out == nullptr || *out == 0) return;
    Idle();
    const QString path = QString::fromUtf8(out) + "/" + QString::fromUtf8(name) + ".png";
    EXPECT_TRUE(mainWindow->grab().save(path)) << path.toStdString();
  }

  std::unique_ptr<testing::FakeHidSystem> hid;
  QTemporaryDir dir;
  LoopbackMidiSystem midi;
  MidiEndpointRef keys{};
  StartupOptions options;
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped{&alerts};
  std::int64_t now = 2000000;
};

// The last controller message sent on one of our virtual sources, or {} when none.
std::vector<uint8_t> LastSent(const LoopbackMidiSystem& midi) {
  const auto sent = midi.Sent();
  return sent.empty() ? std::vector<uint8_t>{} : sent.back().bytes;
}

TEST_F(FirstMappingTest, JoystickAxisSendsController7) {
  // The Sensors drawer: HID in the source popup, the joystick's device opened.
  SwitchTabControlPart(1);
  auto* popup = Controls().Get<QComboBox>(sensorsWindow, "FbMJ", 9500);
  ChooseItem(popup, 2);
  ChooseItem(popup, 1);
  EXPECT_EQ(gSourceSelect, 1);
  auto* view = Controls().Get<QTreeView>(sensorsWindow, "FbMJ", 9000);
  ASSERT_NE(view, nullptr);
  QAbstractItemModel* model = view->model();
  ASSERT_EQ(model->rowCount(), 1);
  const QModelIndex device = model->index(0, 0);
  view->expand(device);
  const QModelIndex x = model->index(0, 0, device);
  ASSERT_EQ(x.data().toString(), "X-Axis");
  Shot("1-sensors-drawer");

  // The X axis dragged onto line 1.
  std::unique_ptr<QMimeData> data(model->mimeData({x}));
  ASSERT_TRUE(DropOnLine(0, data.get()));
  ASSERT_EQ(gMaxPatches[0], 1);
  EXPECT_FALSE(LineText(0)->text().trimmed().isEmpty());
  EXPECT_EQ(gConfigChanged, 1);
  Shot("2-patch-line");

  // A double click on the line's text shows its action; its output becomes controller 7 on
  // channel 1.
  QTest::mouseDClick(LineText(0), Qt::LeftButton, Qt::NoModifier, LineText(0)->rect().center());
  Idle();
  _action* action = PatchData[0][0].patchAction;
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(gSelectedAction, PatchData[0][0].patchActNr);
  ChooseItem(Main<QComboBox>("Fzm2", 801), 3);  // controller
  EXPECT_EQ(action->outEvent.outStatus, 0xB0);
  // The first of our MIDI outputs.
  auto* port = Main<QComboBox>("Fzm2", 830);
  ASSERT_NE(port, nullptr);
  ASSERT_GE(port->count(), 1);
  ChooseItem(port, 1);
  if (port->currentIndex() == 0) emit port->activated(0);  // already shown: chosen again
  EXPECT_EQ(action->outEvent.midiPortSelect, 1);
  SlideTo(Main<QSlider>("Fzm2", 803), 0);
  SlideTo(Main<QSlider>("Fzm2", 813), 7);
  EXPECT_EQ(action->outEvent.midiChannel, 0);
  EXPECT_EQ(action->outEvent.midiDat1, 7);
  EXPECT_EQ(Main<QLabel>("Fzm2", 814)->text(), "7");
  Shot("3-action-editor");

  // The stick moves: controller 7 arrives with the axis value scaled to 0..127.
  struct Move {
    uint8_t axis;
    int low, high;
  };
  for (const Move& m : {Move{0x80, 63, 64}, Move{0xFF, 127, 127}, Move{0x00, 0, 0}}) {
    ASSERT_TRUE(hid->Send(0, {m.axis, 0x00, 0x00, 0x00}));
    std::vector<uint8_t> bytes;
    const bool arrived = testing::WaitFor([&] {
      SrcProcessTask();
      bytes = LastSent(midi);
      return bytes.size() == 3 && bytes[2] >= m.low && bytes[2] <= m.high;
    });
    ASSERT_TRUE(arrived) << "axis " << int(m.axis) << " sent " << midi.Sent().size() << " value "
                         << action->actValue << " port " << action->outEvent.midiPortSelect
                         << " status " << int(action->outEvent.outStatus) << " run " << gDontRun.load();
    EXPECT_EQ(bytes[0], 0xB0);
    EXPECT_EQ(bytes[1], 7);
  }
  Shot("4-running");
}

}  // namespace
}  // namespace zm
