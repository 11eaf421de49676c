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
#include <algorithm>
#include <bit>
#include <sstream>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include <map>
#include <set>
#include <fstream>

#include <QElapsedTimer>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QTabBar>
#include <QTabWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "config/lifecycle.h"
#include "config/nodesmith_static.h"
#include "config/prefs.h"
#include "engine/connect/needs.h"
#include "engine/model.h"
#include "engine/table.h"
#include "engine/timer.h"
#include "engine/tick.h"
#include "nodesmith/nodesmith.h"
#include "nodesmith/package.h"
#include "ui/patch_editor.h"
#include "engine/src_osc.h"
#include "platform/alerts.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "platform/tick.h"
#include "platform/work_saving.h"
#include "sources/hid/hid_sources.h"
#include "sources/osc/osc_input.h"
#include "sources/osc/osc_receiver.h"
#include "sources/osc/osc_sources.h"
#include "sources/wii/wii_bundle.h"
#include "tests/sources/hid/hid_fixtures.h"
#include "tests/sources/osc/osc_bytes.h"
#include "tests/sources/osc/osc_test_net.h"
#include "ui/activity_display.h"
#include "ui/controls.h"
#include "ui/editor_links.h"
#include "ui/interface.h"
#include "ui/parts/little_arrows.h"
#include "ui/parts/patch_pane.h"
#include "ui/startup_sequence.h"
#include "ui/table_editor.h"
#include "ui/variable_editor.h"
#include "ui/window_parts.h"
#include "tests/ui/shell_sandbox.h"
#include "tests/ui/window_hands.h"

namespace zm {
namespace {


class FirstMappingTest : public ::testing::Test {
 protected:
  // Preferences saved before the start, from the defaults as `adjust` changes them.
  template <class Adjust>
  void SavePrefsBeforeStart(Adjust adjust) {
    SetPrefsDirectory(dir.path().toStdString() + "/prefs");
    SetDefaultPrefValues();
    adjust();
    ASSERT_TRUE(SavePrefs());
    ResetPrefsState();
  }

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    SetPrefsDirectory(root + "/prefs");
    hid = std::make_unique<testing::FakeHidSystem>();
    testing::FakeDevice joy;
    joy.descriptor = testing::kJoystick;
    joy.name = "Test Stick";
    hid->Add(0, joy);
    SetWiiBundleLookupForTests(&test::NoWandLink);
    keys = midi.AddSource("Keys", "Keys Out");
    options.midi = &midi;
    options.installTick = RunningTick();
    options.oscInputPort = osctest::FreeUdpPort();
    // The pictures show the input port a user sees: the default one.
    if (const char* shots = std::getenv("ZM_SCREENSHOT_DIR"); shots != nullptr && *shots != 0)
      options.oscInputPort = 6666;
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
    ResetHidSources();
    hid.reset();
    test::LeaveShellSandbox();
    gOSCError.store(0);
    gDontRun.store(false);
  }

  // The journeys that edit while the engine runs use the real 1 ms tick thread; the others run
  // the tick themselves between steps.
  virtual bool RunningTick() const { return false; }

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
  static bool DropOnLine(int l, QMimeData* data) { return test::DropOnto(LineText(l), data); }
  // Chooses the entry `text` of a popup button's menu (and of its submenus) as a click would.
  static bool ChooseInMenu(QPushButton* button, const QString& text) {
    if (button == nullptr || button->menu() == nullptr) return false;
    for (QAction* a : button->menu()->findChildren<QAction*>()) {
      if (a->text() == text && a->menu() == nullptr && a->isEnabled()) {
        a->trigger();
        return true;
      }
    }
    return false;
  }
  // The Edit menu item with command `code` when it is enabled, as the menu bar offers it.
  static bool Edit(const char* code) {
    if (editMenu == nullptr) return false;
    zm::SetEditMenus();
    for (QAction* a : editMenu->actions()) {
      if (a->property("command").toString() == QLatin1String(code)) {
        if (!a->isEnabled()) return false;
        a->trigger();
        return true;
      }
    }
    return false;
  }
  static void ShowTab(int tab) {
    auto* tabs = Main<QTabWidget>("FbMJ", 800);
    ASSERT_NE(tabs, nullptr);
    const QRect r = tabs->tabBar()->tabRect(tab - 1);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, r.center());
    ASSERT_EQ(tabs->currentIndex(), tab - 1);
  }
  // Picks source kind `item` in the Sensors drawer's popup and returns the kind's browser.
  static QTreeView* SourceBrowser(int item) {
    auto* popup = Controls().Get<QComboBox>(sensorsWindow, "FbMJ", 9500);
    ChooseItem(popup, item);
    static const int kViews[9] = {0, 9000, 9001, 9002, 9003, 9004, 9005, 9007, 9006};
    return Controls().Get<QTreeView>(sensorsWindow, "FbMJ", kViews[item]);
  }
  // The row of messages of `kind` ("Cont. Ctrl.", "Note" ...) under `channel` of the MIDI
  // browser `view`, the channel expanded; invalid where it has none.
  static QModelIndex KindRow(QTreeView* view, const QModelIndex& channel, const QString& kind) {
    view->expand(channel);
    QAbstractItemModel* model = view->model();
    for (int k = 0; k < model->rowCount(channel); ++k)
      if (model->index(k, 0, channel).data().toString() == kind) return model->index(k, 0, channel);
    return {};
  }
  // A row of a source browser dragged onto patch line `l`.
  static bool DragRowToLine(QTreeView* view, const QModelIndex& row, int l) {
    std::unique_ptr<QMimeData> data(view->model()->mimeData({row}));
    return data && DropOnLine(l, data.get());
  }
  // Opens the action of line `l` in the Actions tab (a double click on the line's text).
  _action* OpenLinesAction(int l) {
    QTest::mouseDClick(LineText(l), Qt::LeftButton, Qt::NoModifier, LineText(l)->rect().center());
    Idle();
    const int state = gCurrentState.load();
    return PatchData[state][l + gPageOffset].patchAction;
  }
  // The first MIDI output of the program in the action editor's destination popup.
  static void SendToFirstPort(_action* action) {
    auto* port = Main<QComboBox>("Fzm2", 830);
    ASSERT_NE(port, nullptr);
    ChooseItem(port, 1);
    // A new action shows no destination; one that shows the first already gets it picked again
    // from the open list.
    if (port->currentIndex() == 0 && action->outEvent.midiPortSelect != 1) emit port->activated(0);
    ASSERT_EQ(action->outEvent.midiPortSelect, 1);
  }
  // The GUI timer's runs between the user's steps.
  void Idle(int runs = 2) {
    for (int i = 0; i < runs; ++i) MainProcessCallback(++now);
    QCoreApplication::processEvents();
  }
  // A picture of the main window with its drawers (or of `window`) for the README.
  void Shot(const char* name, QWidget* window = nullptr) {
    const char* out = std::getenv("ZM_SCREENSHOT_DIR");
    if (out == nullptr || *out == 0) return;
    Idle();
    const QString path = QString::fromUtf8(out) + "/" + QString::fromUtf8(name) + ".png";
    EXPECT_TRUE((window != nullptr ? window : mainWindow)->grab().save(path)) << path.toStdString();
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
  SendToFirstPort(action);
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
    if (m.axis == 0x80) Shot("4-running");
  }
}


// A UDP socket on loopback that plays an OSC client of the program.
class UdpListener {
 public:
  UdpListener() {
    timeval t{0, 2000};
    ::setsockopt(socket_.fd(), SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  }
  int port() const { return socket_.port(); }
  // The next datagram as text (NULs kept), or empty after a short wait.
  std::string Receive() const {
    char buffer[1024];
    const ssize_t n = ::recv(socket_.fd(), buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
  // Whether a datagram comes within `waitMs`.
  bool Waiting(int waitMs) const {
    pollfd p{socket_.fd(), POLLIN, 0};
    return ::poll(&p, 1, waitMs) > 0;
  }

 private:
  osctest::BoundUdpSocket socket_;
};

// OSC message sources, a generated table and a second state.
class OSCJourneyTest : public FirstMappingTest {
 protected:
  void SetUp() override {
    // Preferences saved earlier name this client as "client 1".
    SavePrefsBeforeStart([&] {
      PrefList.PrefOSClient1Port = client.port();
      PrefList.PrefMaxOSCMessages = 4;
    });
    FirstMappingTest::SetUp();
  }
  // Waits (at most 10 s) until the receiving thread has put `count` entries into the input ring
  // since its write index was `from`; false when they did not come.
  static bool WaitForEntries(int from, int count) {
    constexpr int kSlots = OSCInputRing::kLastSlot + 1;
    QElapsedTimer waited;
    waited.start();
    while ((OSCInputBuffer.PublishedWriteIndex() - from + kSlots) % kSlots < count) {
      if (waited.elapsed() > 10000) return false;
      QTest::qWait(2);
    }
    return true;
  }
  // Sends one float to the program's OSC input, waits until the receiving thread has it, then
  // ticks. The datagram goes once: the socket is bound before the receiver reports running and
  // loopback loses nothing, so a second copy sent because the receiver was slow to read the
  // first would reach the lines as a second message (a second press that switches back).
  void SendOSC(const std::string& address, float value) {
    const int before = OSCInputBuffer.PublishedWriteIndex();
    const auto bytes = osctest::OscBytes().S(address).S(",f").F(value).bytes;
    ASSERT_TRUE(sender.Send(options.oscInputPort, bytes));
    ASSERT_TRUE(WaitForEntries(before, 1)) << address;
    SrcProcessTask();
    SrcProcessTask();
  }
  static std::string AddressOf(int message) {
    return std::string(OSCMessageList[message]->osrcAdress);
  }

  UdpListener client;
  osctest::UdpSender sender;
};

TEST_F(OSCJourneyTest, NoteThroughAGeneratedTableThenAStateChangeThatSendsOSC) {
  ASSERT_TRUE(OSCInputRunning());
  ASSERT_GE(gMaxOSCMessages, 2);

  // Tables: a new table shaped by the "Exponential" generator over its whole range.
  ShowTab(3);
  const int tablesBefore = gMaxTables;
  auto* newTable = tablesWindow->findChild<QPushButton*>(QStringLiteral("tablesNewButton"));
  ASSERT_NE(newTable, nullptr);
  QTest::mouseClick(newTable, Qt::LeftButton);
  ASSERT_EQ(gMaxTables, tablesBefore + 1);
  const int table = gMaxTables - 1;
  auto* generate = mainWindow->findChild<QToolButton*>(QStringLiteral("tableGenerateButton"));
  ASSERT_NE(generate, nullptr);
  QAction* exponential = nullptr;
  for (QAction* a : generate->menu()->actions())
    if (a->text() == "Exponential") exponential = a;
  ASSERT_NE(exponential, nullptr);
  exponential->trigger();
  const float middle = TableList[table]->tabValues[kTablePoints / 2];
  EXPECT_LT(middle, 0.4f) << "an exponential curve stays low in the middle";
  Shot("5-generated-table");
  const QString tableName = QString::fromUtf8(TableList[table]->tabName);

  // Patches: OSC messages 1 and 2 on lines 1 and 2 of state 1.
  ShowTab(1);
  QTreeView* osc = SourceBrowser(4);
  ASSERT_NE(osc, nullptr);
  ASSERT_GE(osc->model()->rowCount(), 2);
  ASSERT_TRUE(DragRowToLine(osc, osc->model()->index(0, 0), 0));
  ASSERT_TRUE(DragRowToLine(osc, osc->model()->index(1, 0), 1));
  ASSERT_EQ(gMaxPatches[0], 2);

  // Line 1 plays note 60 on channel 1 with the value looked up in the table.
  _action* note = OpenLinesAction(0);
  ASSERT_NE(note, nullptr);
  ChooseItem(Main<QComboBox>("Fzm2", 801), 1);  // note
  EXPECT_EQ(note->outEvent.outStatus, 0x90);
  SendToFirstPort(note);
  SlideTo(Main<QSlider>("Fzm2", 813), 60);
  ChooseItem(Main<QComboBox>("Fzm2", 400), 2);  // table lookup
  ASSERT_TRUE(ChooseInMenu(Main<QPushButton>("Fzm2", 401), tableName.trimmed()));
  EXPECT_EQ(note->actChangeCmd, 1);
  EXPECT_EQ(note->actChangeTab, TableList[table]);

  // Line 2 switches to state 2.
  ShowTab(1);
  _action* change = OpenLinesAction(1);
  ASSERT_NE(change, nullptr);
  ASSERT_NE(change, note);
  ChooseItem(Main<QComboBox>("Fzm2", 801), 8);  // state change
  ChooseItem(Main<QComboBox>("Fzm2", 851), 1);  // fixed
  SlideTo(Main<QSlider>("Fzm2", 852), 1);
  EXPECT_EQ(change->actStateValue, 1);
  EXPECT_EQ(Main<QLabel>("Fzm2", 853)->text(), "2");

  // State 2: OSC message 1 on line 1 sends OSC control 5 to client 1.
  ShowTab(1);
  auto* states = Main<QSlider>("FbMJ", 300);
  states->setFocus();
  QTest::keyClick(states, Qt::Key_Right);
  ASSERT_EQ(gCurrentState.load(), 1);
  ASSERT_TRUE(DragRowToLine(osc, osc->model()->index(0, 0), 0));
  ASSERT_EQ(gMaxPatches[1], 1);
  _action* out = OpenLinesAction(0);
  ASSERT_NE(out, nullptr);
  ChooseItem(Main<QComboBox>("Fzm2", 801), 11);  // OSC control
  EXPECT_EQ(out->outEvent.outStatus, 0x130);
  SlideTo(Main<QSlider>("Fzm2", 873), 5);
  ChooseItem(Main<QComboBox>("Fzm2", 890), 2);  // client 1
  EXPECT_EQ(out->outEvent.oscAdress, 1);
  ShowTab(1);
  QTest::keyClick(states, Qt::Key_Left);
  ASSERT_EQ(gCurrentState.load(), 0);

  // Input: message 1 at 0.5 plays the note with the table's value.
  midi.ClearSent();
  SendOSC(AddressOf(0), 0.5f);
  const auto played = LastSent(midi);
  ASSERT_EQ(played.size(), 3u);
  EXPECT_EQ(played[0], 0x90);
  EXPECT_EQ(played[1], 60);
  EXPECT_NEAR(played[2], middle * 127.0f, 1.0f);
  EXPECT_LT(played[2], 60) << "not the straight value";

  // Message 2 switches to state 2; there message 1 goes out to the client.
  SendOSC(AddressOf(1), 1.0f);
  EXPECT_EQ(gCurrentState.load(), 1);
  SendOSC(AddressOf(0), 0.25f);
  std::string datagram;
  for (int attempt = 0; attempt < 50 && datagram.empty(); ++attempt) {
    datagram = client.Receive();
    if (datagram.empty()) SrcProcessTask();
  }
  ASSERT_FALSE(datagram.empty()) << "nothing reached client 1";
  EXPECT_NE(datagram.find("/zMcontrol/5"), std::string::npos);
  // No note in state 2.
  EXPECT_EQ(LastSent(midi), played);
  Idle();
}

// Pads that switch between two states, each press acted on once ("pass non-zero only"): the
// line that switched on a press is no longer walked for its release, yet its next press, after
// its state has become current again, is not held back by the filter as equal to the last one.
TEST_F(OSCJourneyTest, PadsSwitchingStatesToggleOnEveryPress) {
  ASSERT_TRUE(OSCInputRunning());
  ASSERT_GE(gMaxOSCMessages, 2);
  ShowTab(1);
  QTreeView* osc = SourceBrowser(4);
  ASSERT_NE(osc, nullptr);
  auto* states = Main<QSlider>("FbMJ", 300);
  // Line l of the shown state on OSC message `message`, switching to state `to` on a press.
  const auto padLine = [&](int l, int message, int to) {
    ShowTab(1);
    ASSERT_TRUE(DragRowToLine(osc, osc->model()->index(message, 0), l));
    _action* a = OpenLinesAction(l);
    ASSERT_NE(a, nullptr);
    ChooseItem(Main<QComboBox>("Fzm2", 300), 2);  // pass non-zero only
    ChooseItem(Main<QComboBox>("Fzm2", 801), 8);  // state change
    ChooseItem(Main<QComboBox>("Fzm2", 851), 1);  // fixed
    SlideTo(Main<QSlider>("Fzm2", 852), to);
    EXPECT_EQ(a->actBehaveMode, 1);
    EXPECT_EQ(a->actStateValue, to);
  };
  // State 1: pad 1 goes to state 2. State 2: pad 1 and pad 2 go back to state 1.
  padLine(0, 0, 1);
  // A second action, so that the first line of state 2 gets an action of its own.
  auto* newAction = actionsWindow->findChild<QPushButton*>(QStringLiteral("actionNewButton"));
  ASSERT_NE(newAction, nullptr);
  QTest::mouseClick(newAction, Qt::LeftButton);
  ASSERT_EQ(gMaxActions, 2);
  ShowTab(1);
  states->setFocus();
  QTest::keyClick(states, Qt::Key_Right);
  ASSERT_EQ(gCurrentState.load(), 1);
  padLine(0, 0, 0);
  padLine(1, 1, 0);
  ASSERT_NE(PatchData[0][0].patchAction, PatchData[1][0].patchAction);
  ASSERT_NE(PatchData[1][0].patchAction, PatchData[1][1].patchAction);
  ShowTab(1);
  states->setFocus();
  QTest::keyClick(states, Qt::Key_Left);
  ASSERT_EQ(gCurrentState.load(), 0);

  // The state the window shows (1-based) once its refresh has caught up with the engine.
  const auto shownState = [&] {
    QElapsedTimer waited;
    waited.start();
    while (states->value() != gCurrentState.load() && waited.elapsed() < 5000) {
      Idle();
      QTest::qWait(1);
    }
    return states->value() + 1;
  };
  const auto pending = [] {
    constexpr int kSlots = OSCInputRing::kLastSlot + 1;
    return (OSCInputBuffer.PublishedWriteIndex() - OSCInputBuffer.readIndex.load() + kSlots) %
           kSlots;
  };
  // A quick tap: press and release arrive before the next run.
  const auto tap = [&](const std::string& address) {
    const int before = OSCInputBuffer.PublishedWriteIndex();
    sender.Send(options.oscInputPort, osctest::OscBytes().S(address).S(",f").F(1.0f).bytes);
    sender.Send(options.oscInputPort, osctest::OscBytes().S(address).S(",f").F(0.0f).bytes);
    EXPECT_TRUE(WaitForEntries(before, 2));
    EXPECT_EQ(pending(), 2);
    SrcProcessTask();
  };

  // Pad 1 tapped six times: the press after each switch is taken by the line of the new state.
  std::vector<int> shown;
  for (int k = 0; k < 6; ++k) {
    tap(AddressOf(0));
    shown.push_back(shownState());
  }
  EXPECT_EQ(shown, (std::vector<int>{2, 1, 2, 1, 2, 1}));

  // Pad 1 there, pad 2 back, each press and release in its own run: pad 1's release and pad 2's
  // release reach lines of the other state only.
  shown.clear();
  for (int k = 0; k < 3; ++k) {
    SendOSC(AddressOf(0), 1.0f);
    SendOSC(AddressOf(0), 0.0f);
    shown.push_back(shownState());
    SendOSC(AddressOf(1), 1.0f);
    SendOSC(AddressOf(1), 0.0f);
    shown.push_back(shownState());
  }
  EXPECT_EQ(shown, (std::vector<int>{2, 1, 2, 1, 2, 1}));
  Idle();
}

TEST_F(OSCJourneyTest, MessageSourceLearnedFromAnIncomingMessage) {
  QAbstractButton* learn = nullptr;
  for (QAbstractButton* b : oscWindow->findChildren<QAbstractButton*>())
    if (b->property("command").toString() == "Ocln") learn = b;
  if (learn == nullptr)
    GTEST_SKIP() << "the OSC message window has no Learn button yet (its controls are still to be built)";

  // The first message in the drawer, opened in its window.
  ShowTab(1);
  QTreeView* osc = SourceBrowser(4);
  ASSERT_NE(osc, nullptr);
  const QRect first = osc->visualRect(osc->model()->index(0, 0));
  QTest::mouseClick(osc->viewport(), Qt::LeftButton, {}, first.center());
  QTest::mouseDClick(osc->viewport(), Qt::LeftButton, {}, first.center());
  Idle();
  ASSERT_TRUE(oscWindow->isVisible());

  // A controller sends its own address; the window shows it and Learn takes it.
  const std::string address = "/fader/3";
  const auto bytes = osctest::OscBytes().S(address).S(",f").F(0.75f).bytes;
  bool shown = false;
  for (int attempt = 0; attempt < 100 && !shown; ++attempt) {
    // Wait for the receiving thread to put the datagram in the ring (a loaded machine may take a
    // while), then let the tick and the GUI timer see it.
    const int before = OSCInputBuffer.PublishedWriteIndex();
    sender.Send(options.oscInputPort, bytes);
    for (int wait = 0; wait < 40 && OSCInputBuffer.PublishedWriteIndex() == before; ++wait)
      QTest::qWait(5);
    SrcProcessTask();
    Idle();
    for (QLineEdit* field : oscWindow->findChildren<QLineEdit*>())
      shown = shown || field->text().startsWith(QString::fromStdString(address));
    for (QLabel* field : oscWindow->findChildren<QLabel*>())
      shown = shown || field->text().startsWith(QString::fromStdString(address));
  }
  ASSERT_TRUE(shown) << "the received message is not shown";
  QTest::mouseClick(learn, Qt::LeftButton);
  EXPECT_EQ(AddressOf(gSelectedOSC), address);
  Shot("6-osc-learn", oscWindow);

  // The learned source drives a line.
  ASSERT_TRUE(DragRowToLine(osc, osc->model()->index(gSelectedOSC, 0), 0));
  SendOSC(address, 0.75f);
  ASSERT_NE(PatchData[0][0].patchSrc.osc, nullptr);
  EXPECT_FLOAT_EQ(PatchData[0][0].patchSrc.osc->osrcValue, 0.75f);
}


TEST_F(FirstMappingTest, TimerOnMidiClockDrivesAVariableThatASecondLineReads) {
  ShowTab(1);
  // Timer #1 opened from the drawer and synced to the MIDI clock.
  QTreeView* timers = SourceBrowser(3);
  ASSERT_NE(timers, nullptr);
  ASSERT_GE(timers->model()->rowCount(), 1);
  const QModelIndex first = timers->model()->index(0, 0);
  const QRect row = timers->visualRect(first);
  QTest::mouseClick(timers->viewport(), Qt::LeftButton, {}, row.center());
  QTest::mouseDClick(timers->viewport(), Qt::LeftButton, {}, row.center());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(timerWindow));
  auto* sync = Controls().Get<QCheckBox>(timerWindow, "Ftim", 400);
  ASSERT_NE(sync, nullptr);
  QTest::mouseClick(sync, Qt::LeftButton, {}, QPoint(6, sync->height() / 2));
  ASSERT_EQ(TimerList[0]->tsrcSyncMode, 1);
  timerWindow->close();

  // Line 1: the timer stores its value in Variable 1 and sends nothing.
  ASSERT_TRUE(DragRowToLine(timers, first, 0));
  _action* store = OpenLinesAction(0);
  ASSERT_NE(store, nullptr);
  ChooseItem(Main<QComboBox>("Fzm2", 600), 2);  // value -> variable
  ASSERT_TRUE(ChooseInMenu(Main<QPushButton>("Fzm2", 601), "Variable 1"));
  EXPECT_EQ(store->actStoreVar, &VariableList[0]->varValue);
  ChooseItem(Main<QComboBox>("Fzm2", 700), 1);  // never

  // Line 2: any controller from the keyboard sends Variable 1 as controller 20.
  ShowTab(1);
  QTreeView* midiView = SourceBrowser(2);
  ASSERT_NE(midiView, nullptr);
  ASSERT_TRUE(midi.InjectBytes(keys, {0xB0, 1, 100}));
  Idle();
  QAbstractItemModel* model = midiView->model();
  ASSERT_EQ(model->rowCount(), 1);
  const QModelIndex source = model->index(0, 0);
  midiView->expand(source);
  const QModelIndex channel = model->index(0, 0, source);
  midiView->expand(channel);
  const QModelIndex ctrl = model->index(1, 0, channel);
  ASSERT_EQ(ctrl.data().toString(), "Cont. Ctrl.");
  ASSERT_TRUE(DragRowToLine(midiView, ctrl, 1));
  ASSERT_EQ(gMaxPatches[0], 2);
  _action* reader = OpenLinesAction(1);
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(reader, store);
  auto* useVariable = Main<QCheckBox>("Fzm2", 101);
  ASSERT_NE(useVariable, nullptr);
  QTest::mouseClick(useVariable, Qt::LeftButton, {}, QPoint(6, useVariable->height() / 2));
  ASSERT_TRUE(ChooseInMenu(Main<QPushButton>("Fzm2", 102), "Variable 1"));
  EXPECT_NE(reader->actUseVariable, 0);
  ChooseItem(Main<QComboBox>("Fzm2", 801), 3);  // controller
  SendToFirstPort(reader);
  SlideTo(Main<QSlider>("Fzm2", 813), 20);

  // The clock steps the timer; its line stores the value.
  const int steps = TimerList[0]->tsrcSteps;
  ASSERT_GT(steps, 4);
  ASSERT_TRUE(midi.InjectBytes(keys, {0xFA}));  // start
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(midi.InjectBytes(keys, {0xF8}));
    SrcProcessTask();
  }
  const float expected = 3.0f / static_cast<float>(steps);
  EXPECT_NEAR(TimerList[0]->tsrcValue, expected, 1e-4f);
  SrcProcessTask();
  EXPECT_NEAR(VariableList[0]->varValue, expected, 1e-4f);

  // A controller from the keyboard: line 2 sends the variable, not the controller's value.
  midi.ClearSent();
  ASSERT_TRUE(midi.InjectBytes(keys, {0xB0, 1, 100}));
  std::vector<uint8_t> sent;
  ASSERT_TRUE(testing::WaitFor([&] {
    SrcProcessTask();
    sent = LastSent(midi);
    return !sent.empty();
  }));
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], 0xB0);
  EXPECT_EQ(sent[1], 20);
  EXPECT_NEAR(sent[2], expected * 127.0f, 1.0f);
  Idle();
}


// The messages of one packet list leave the program in the order they came, across lines, one
// message a run or merged: a pad's note on channel 2 before the knob's controller on channel 1,
// and a release, a controller and a press in that order.
TEST_F(FirstMappingTest, MessagesOfOnePacketListLeaveInTheOrderTheyCame) {
  // The browser lists the channels of Keys once it has been heard.
  ShowTab(1);
  QTreeView* midiView = SourceBrowser(2);
  ASSERT_NE(midiView, nullptr);
  ASSERT_TRUE(midi.InjectBytes(keys, {0xB0, 7, 1}));
  Idle();
  QAbstractItemModel* model = midiView->model();
  ASSERT_EQ(model->rowCount(), 1);
  const QModelIndex source = model->index(0, 0);
  midiView->expand(source);
  // Line 1: the controllers of channel 1; line 2: the notes of channel 2; each reacting to its
  // data 2 (the controller's value, the velocity) and sending to the first port.
  const struct {
    int channel;
    const char* kind;
  } lines[] = {{0, "Cont. Ctrl."}, {1, "Note"}};
  for (int l = 0; l < 2; ++l) {
    ShowTab(1);
    const QModelIndex row = KindRow(midiView, model->index(lines[l].channel, 0, source), lines[l].kind);
    ASSERT_TRUE(row.isValid()) << lines[l].kind;
    ASSERT_TRUE(DragRowToLine(midiView, row, l));
    _action* a = OpenLinesAction(l);
    ASSERT_NE(a, nullptr);
    ChooseItem(Main<QComboBox>("Fzm2", 215), 2);  // data 2
    ASSERT_EQ(a->actFilterTrigSelect, 1);
    SendToFirstPort(a);
  }
  ASSERT_EQ(gMaxPatches[0], 2);
  SrcProcessTask();

  // The status and data 2 of each message one packet list made the program send.
  using Sent = std::vector<std::pair<int, int>>;
  auto sentFor = [&](std::initializer_list<std::vector<uint8_t>> messages) {
    MidiPacketList list;
    for (const auto& m : messages) list.Add(m.data(), int(m.size()));
    midi.ClearSent();
    EXPECT_TRUE(midi.Inject(keys, list));
    SrcProcessTask();
    Sent sent;
    for (const auto& s : midi.Sent())
      if (s.bytes.size() == 3) sent.push_back({s.bytes[0], s.bytes[2]});
    return sent;
  };
  for (bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "one message a run" : "merged");
    SetEnginePlainMode(plain);
    EXPECT_EQ(sentFor({{0x91, 62, 100}, {0xB0, 7, 20}}), (Sent{{0x91, 100}, {0xB0, 20}}));
    EXPECT_EQ(sentFor({{0x81, 62, 64}, {0xB0, 7, 21}, {0x91, 64, 90}}),
              (Sent{{0x91, 0}, {0xB0, 21}, {0x91, 90}}));
  }
  SetEnginePlainMode(false);
  Idle();
}

// Edits in every family while the 1 ms tick runs on its own thread.
class RunningEngineEditTest : public FirstMappingTest {
 protected:
  bool RunningTick() const override { return true; }
  static void ClickRow(QTreeView* view, int row) {
    ASSERT_NE(view, nullptr);
    ASSERT_LT(row, view->model()->rowCount());
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
  }
  static void TypeName(QLineEdit* field, const char* text) {
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
  }
};

TEST_F(RunningEngineEditTest, EditUndoRedoCopyAndPasteInEveryFamily) {
  ASSERT_FALSE(gDontRun.load());
  // Two timer lines; the timers run on the tick.
  ShowTab(1);
  QTreeView* timers = SourceBrowser(3);
  ASSERT_NE(timers, nullptr);
  ASSERT_GE(timers->model()->rowCount(), 2);
  ASSERT_TRUE(DragRowToLine(timers, timers->model()->index(0, 0), 0));
  ASSERT_TRUE(DragRowToLine(timers, timers->model()->index(1, 0), 1));
  ASSERT_EQ(gMaxPatches[0], 2);

  // ---- Patches: copy line 1, paste it, undo, redo ----
  QTest::mouseClick(LineText(0), Qt::LeftButton, {}, LineText(0)->rect().center());
  ASSERT_TRUE(Edit("zcop"));
  ASSERT_TRUE(Edit("zpas"));
  ASSERT_EQ(gMaxPatches[0], 3);
  EXPECT_EQ(LineText(2)->text(), LineText(0)->text());
  ASSERT_TRUE(Edit("zund"));
  EXPECT_EQ(gMaxPatches[0], 2);
  ASSERT_TRUE(Edit("zund"));  // redo
  EXPECT_EQ(gMaxPatches[0], 3);

  // ---- Actions: a channel edit undone and redone, then copied over another action ----
  _action* first = OpenLinesAction(0);
  ASSERT_NE(first, nullptr);
  const int firstIndex = gSelectedAction;
  auto* channel = Main<QSlider>("Fzm2", 803);
  ASSERT_NE(channel, nullptr);
  channel->setFocus();
  QTest::keyClick(channel, Qt::Key_End);
  EXPECT_EQ(first->outEvent.midiChannel, 15);
  ASSERT_TRUE(Edit("zund"));
  EXPECT_EQ(first->outEvent.midiChannel, 0);
  EXPECT_EQ(channel->value(), 0);
  ASSERT_TRUE(Edit("zund"));
  EXPECT_EQ(first->outEvent.midiChannel, 15);
  ASSERT_TRUE(Edit("zcop"));
  auto* actionRows = Controls().Get<QTreeView>(actionsWindow, "Fzm2", 1000);
  ShowTab(1);
  _action* second = OpenLinesAction(1);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first);
  ASSERT_NE(gSelectedAction, firstIndex);
  EXPECT_EQ(second->outEvent.midiChannel, 0);
  ASSERT_TRUE(Edit("zpas"));
  EXPECT_EQ(second->outEvent.midiChannel, 15);
  ClickRow(actionRows, firstIndex);
  EXPECT_EQ(gSelectedAction, firstIndex);

  // ---- Tables: a generated shape undone and redone, then pasted over the first table ----
  ShowTab(3);
  QTest::mouseClick(tablesWindow->findChild<QPushButton*>(QStringLiteral("tablesNewButton")), Qt::LeftButton);
  const int table = gMaxTables - 1;
  ASSERT_GE(table, 1);
  auto* generate = mainWindow->findChild<QToolButton*>(QStringLiteral("tableGenerateButton"));
  ASSERT_NE(generate, nullptr);
  const float before = TableList[table]->tabValues[kTablePoints / 2];
  for (QAction* a : generate->menu()->actions())
    if (a->text() == "Exponential") a->trigger();
  const float shaped = TableList[table]->tabValues[kTablePoints / 2];
  ASSERT_NE(shaped, before);
  ASSERT_TRUE(Edit("zund"));
  EXPECT_EQ(TableList[table]->tabValues[kTablePoints / 2], before);
  ASSERT_TRUE(Edit("zund"));
  EXPECT_EQ(TableList[table]->tabValues[kTablePoints / 2], shaped);
  ASSERT_TRUE(Edit("zcop"));
  ClickRow(Controls().Get<QTreeView>(tablesWindow, "Ftab", 1000), 0);
  ASSERT_EQ(gSelectedTable, 0);
  ASSERT_TRUE(Edit("zpas"));
  EXPECT_EQ(TableList[0]->tabValues[kTablePoints / 2], shaped);

  // ---- Variables: a new one renamed, the name undone and redone, pasted over the first ----
  ShowTab(4);
  QTest::mouseClick(Controls().Get<QPushButton>(variablesWindow, "Fvar", 1001), Qt::LeftButton);
  ASSERT_EQ(gMaxVariables, 2);
  ASSERT_EQ(gSelectedVariable, 1);
  auto* name = Controls().Get<QLineEdit>(mainWindow, "Fvar", 201);
  TypeName(name, "Tempo");
  EXPECT_STREQ(VariableList[1]->varName, "Tempo");
  ASSERT_TRUE(Edit("zund"));
  EXPECT_STREQ(VariableList[1]->varName, "Variable 2");
  ASSERT_TRUE(Edit("zund"));
  EXPECT_STREQ(VariableList[1]->varName, "Tempo");
  ASSERT_TRUE(Edit("zcop"));
  ClickRow(Controls().Get<QTreeView>(variablesWindow, "Fvar", 1000), 0);
  ASSERT_EQ(gSelectedVariable, 0);
  ASSERT_TRUE(Edit("zpas"));
  EXPECT_STREQ(VariableList[0]->varName, "Tempo");

  // ---- Timers: the rate of timer 1 copied to timer 2 in the Timer window ----
  ShowTab(1);
  timers = SourceBrowser(3);
  const auto openTimer = [&](int row) {
    const QRect r = timers->visualRect(timers->model()->index(row, 0));
    QTest::mouseClick(timers->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(timers->viewport(), Qt::LeftButton, {}, r.center());
  };
  openTimer(0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(timerWindow));
  ASSERT_EQ(gSelectedTimer, 0);
  auto* hundreds = Controls().Get<QWidget>(timerWindow, "Ftim", 402);
  ASSERT_NE(hundreds, nullptr);
  const int rate = TimerList[0]->tsrcRate;
  auto* arrows = static_cast<LittleArrows*>(hundreds);
  QTest::mouseClick(arrows->upButton(), Qt::LeftButton);
  ASSERT_EQ(TimerList[0]->tsrcRate, rate + 100);
  ASSERT_TRUE(Edit("zcop"));
  openTimer(1);
  ASSERT_EQ(gSelectedTimer, 1);
  ASSERT_TRUE(Edit("zpas"));
  EXPECT_EQ(TimerList[1]->tsrcRate, rate + 100);
  timerWindow->close();

  // The engine kept running through it all: the timers still step on the tick.
  ASSERT_FALSE(gDontRun.load());
  // Read as the windows read it: the tick writes it on its own thread.
  auto value = [] { return std::atomic_ref<float>(TimerList[1]->tsrcValue).load(std::memory_order_relaxed); };
  const float now = value();
  EXPECT_TRUE(testing::WaitFor([&] { return value() != now; }));
}


// MIDI clock from an outside source (a drum machine on "Clock") with the real 1 ms tick thread:
// Timer #1 follows the clock and line 1 sends its value as controller 20 on channel 1. The tests
// send clock bytes through the loopback MIDI system and read the controllers that leave the
// program.
class MidiClockJourneyTest : public FirstMappingTest {
 protected:
  using Packets = std::vector<std::vector<uint8_t>>;
  // A row of a clock table: the packets of one packet list from "Clock" and the controller value
  // line 1 then sends, or kStill when nothing may leave the program.
  static constexpr int kStill = -1;
  struct ClockRow {
    const char* what;
    Packets packets;  // empty: no input at all, only time passing
    int expect;
  };

  void SetUp() override {
    // Preferences saved earlier offer OSC messages.
    SavePrefsBeforeStart([] { PrefList.PrefMaxOSCMessages = 2; });
    clock = midi.AddSource("Clock", "Clock Out");
    FirstMappingTest::SetUp();
  }
  bool RunningTick() const override { return true; }

  // Arrow clicks on one digit of the Timer window until it shows `digit`.
  static void SetDigit(int control, int digit) {
    auto* arrows = Controls().Get<LittleArrows>(timerWindow, "Ftim", control);
    ASSERT_NE(arrows, nullptr) << control;
    for (int guard = 0; arrows->value() < digit && guard < 10; ++guard)
      QTest::mouseClick(arrows->upButton(), Qt::LeftButton);
    for (int guard = 0; arrows->value() > digit && guard < 10; ++guard)
      QTest::mouseClick(arrows->downButton(), Qt::LeftButton);
    ASSERT_EQ(arrows->value(), digit) << control;
  }
  static void SetDigits(int first, int digits, int value) {
    int weight = 1;
    for (int i = 1; i < digits; ++i) weight *= 10;
    for (int i = 0; i < digits; ++i, weight /= 10) SetDigit(first + i, value / weight % 10);
  }
  // Timer #1 in the Timer window: synced to the MIDI clock, `steps` steps a cycle, endless
  // (repeats -1) or `repeats` cycles.
  void SetUpTimer(int steps, int repeats) {
    ShowTab(1);
    QTreeView* timers = SourceBrowser(3);
    ASSERT_NE(timers, nullptr);
    const QRect row = timers->visualRect(timers->model()->index(0, 0));
    QTest::mouseClick(timers->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(timers->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(timerWindow));
    const auto tick = [](QCheckBox* box, bool on) {
      ASSERT_NE(box, nullptr);
      if (box->isChecked() != on) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
      ASSERT_EQ(box->isChecked(), on);
    };
    tick(Controls().Get<QCheckBox>(timerWindow, "Ftim", 400), true);  // synced
    SetDigits(601, 4, steps);
    tick(Controls().Get<QCheckBox>(timerWindow, "Ftim", 200), repeats < 0);  // endless
    if (repeats >= 0) SetDigits(201, 3, repeats);
    timerWindow->close();
    // Start, before any line takes the timer: every line starts from 0.
    ASSERT_TRUE(midi.InjectBytes(clock, {0xFA}));
  }
  // Timer #1 dragged onto line 1, whose action sends the value as controller 20 on channel 1.
  void TimerLineSendsController20() {
    ShowTab(1);
    QTreeView* timers = SourceBrowser(3);
    ASSERT_NE(timers, nullptr);
    ASSERT_TRUE(DragRowToLine(timers, timers->model()->index(0, 0), 0));
    _action* out = OpenLinesAction(0);
    ASSERT_NE(out, nullptr);
    ChooseItem(Main<QComboBox>("Fzm2", 801), 3);  // controller
    SendToFirstPort(out);
    SlideTo(Main<QSlider>("Fzm2", 803), 0);
    SlideTo(Main<QSlider>("Fzm2", 813), 20);
    ShowTab(1);
  }
  // The entry `text` of submenu `sub` of a popup button's menu, chosen as a click would.
  static bool ChooseInSubmenu(QPushButton* button, const QString& sub, const QString& text) {
    if (button == nullptr || button->menu() == nullptr) return false;
    for (QAction* s : button->menu()->actions()) {
      if (s->menu() == nullptr || !s->text().startsWith(sub)) continue;
      for (QAction* a : s->menu()->actions()) {
        if (a->text() != text || !a->isEnabled()) continue;
        a->trigger();
        return true;
      }
    }
    return false;
  }
  // Line `l` from `row` of a source browser: each value it gets takes 1/127 from Timer #1's
  // value ("variable − decr"), and it sends nothing.
  void TakingLine(QTreeView* view, const QModelIndex& row, int l) {
    ASSERT_TRUE(DragRowToLine(view, row, l));
    _action* a = OpenLinesAction(l);
    ASSERT_NE(a, nullptr);
    ChooseItem(Main<QComboBox>("Fzm2", 600), 9);  // variable - decr
    ASSERT_TRUE(ChooseInSubmenu(Main<QPushButton>("Fzm2", 604), "Timer #1", "value"));
    SlideTo(Main<QSlider>("Fzm2", 606), 1);
    ChooseItem(Main<QComboBox>("Fzm2", 700), 1);  // never sends
    ShowTab(1);
  }

  // Line `l` from `row` of a source browser: its action reads Timer #1's value as its input,
  // subtracts 1/127 and stores the result back into the value ("value -> variable"), and sends
  // nothing. The whole run lies between the read and the store.
  void ReadSubtractStoreLine(QTreeView* view, const QModelIndex& row, int l) {
    ASSERT_TRUE(DragRowToLine(view, row, l));
    _action* a = OpenLinesAction(l);
    ASSERT_NE(a, nullptr);
    auto* useVariable = Main<QCheckBox>("Fzm2", 101);
    ASSERT_NE(useVariable, nullptr);
    QTest::mouseClick(useVariable, Qt::LeftButton, {}, QPoint(6, useVariable->height() / 2));
    ASSERT_TRUE(useVariable->isChecked());
    ASSERT_TRUE(ChooseInSubmenu(Main<QPushButton>("Fzm2", 102), "Timer #1", "value"));
    SlideTo(Main<QSlider>("Fzm2", 210), 0);  // no input filter: the same value again counts
    ChooseItem(Main<QComboBox>("Fzm2", 400), 4);  // subtract
    SlideTo(Main<QSlider>("Fzm2", 405), 1);
    ChooseItem(Main<QComboBox>("Fzm2", 600), 2);  // value -> variable
    ASSERT_TRUE(ChooseInSubmenu(Main<QPushButton>("Fzm2", 601), "Timer #1", "value"));
    ChooseItem(Main<QComboBox>("Fzm2", 700), 1);  // never sends
    ShowTab(1);
  }

  bool Send(MidiEndpointRef from, const Packets& packets) {
    MidiPacketList list;
    for (const auto& p : packets) list.Add(p.data(), static_cast<int>(p.size()));
    return midi.Inject(from, list);
  }
  // The values of controller 20 on channel 1 that left the program, in order.
  std::vector<int> Controller20() const {
    std::vector<int> values;
    for (const auto& m : midi.Sent())
      if (m.bytes.size() == 3 && m.bytes[0] == 0xB0 && m.bytes[1] == 20) values.push_back(m.bytes[2]);
    return values;
  }
  static std::string Tail(const std::vector<int>& values) {
    std::string s;
    for (size_t i = values.size() > 12 ? values.size() - 12 : 0; i < values.size(); ++i)
      s += " " + std::to_string(values[i]);
    return s;
  }
  // Plays one row and checks that it sent exactly the one expected value, or nothing.
  void Play(const ClockRow& row) {
    const size_t before = Controller20().size();
    if (!row.packets.empty()) {
      ASSERT_TRUE(Send(clock, row.packets)) << row.what;
    }
    if (row.expect != kStill) {
      EXPECT_TRUE(testing::WaitFor([&] { return Controller20().size() > before; }))
          << row.what << ": nothing sent";
    }
    // Time for a wrong step to reach the line, or for a second message to follow.
    std::this_thread::sleep_for(std::chrono::milliseconds(row.packets.empty() ? 300 : 60));
    const std::vector<int> all = Controller20();
    const std::vector<int> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    const std::vector<int> expected =
        row.expect == kStill ? std::vector<int>{} : std::vector<int>{row.expect};
    EXPECT_EQ(sent, expected) << row.what;
  }

  MidiEndpointRef clock{};
  osctest::UdpSender sender;
};

// Timing Clock bytes as single-byte packets step the synced timer once each (4 steps: 0, 0.25,
// 0.5, 0.75 and round again, never 1); clock or start bytes inside longer packets, Continue and
// Stop move nothing; Start returns it to 0; the tick leaves it alone however long no clock comes.
TEST_F(MidiClockJourneyTest, ClockBytesStepASyncedTimerOnItsLine) {
  SetUpTimer(4, -1);
  TimerLineSendsController20();
  const ClockRow rows[] = {
      {"clock", {{0xF8}}, 32},
      {"clock", {{0xF8}}, 64},
      {"clock", {{0xF8}}, 95},
      {"clock at the end of the cycle", {{0xF8}}, 0},
      {"clock", {{0xF8}}, 32},
      {"two clocks in one packet", {{0xF8, 0xF8}}, kStill},
      {"start and clock in one packet", {{0xFA, 0xF8}}, kStill},
      {"clock inside a note packet", {{0x95, 60, 100, 0xF8}}, kStill},
      {"clock inside a controller packet", {{0xB5, 0xF8, 7, 100}}, kStill},
      {"continue", {{0xFB}}, kStill},
      {"stop", {{0xFC}}, kStill},
      {"no clock for a while", {}, kStill},
      {"two single-byte clocks in one list", {{0xF8}, {0xF8}}, 95},
      {"start", {{0xFA}}, 0},
      {"clock, start, clock in one list", {{0xF8}, {0xFA}, {0xF8}}, 32},
      {"clocks around a note in one list", {{0xF8}, {0x95, 60, 100}, {0xF8}}, 95},
      {"clock after a pause", {{0xF8}}, 0},
      {"a clock, then two clocks in one packet", {{0xF8}, {0xF8, 0xF8}}, 32},
      {"a clock, then start and clock in one packet", {{0xF8}, {0xFA, 0xF8}}, 64},
  };
  for (const ClockRow& row : rows) Play(row);
}

// A timer of one cycle holds 1.0 once the cycle is done and further clocks leave it there; Start
// zeroes its count as well, so it runs the cycle again.
TEST_F(MidiClockJourneyTest, StartRunsAFinishedSyncedTimerAgain) {
  SetUpTimer(4, 1);
  TimerLineSendsController20();
  const ClockRow rows[] = {
      {"clock", {{0xF8}}, 32},
      {"clock", {{0xF8}}, 64},
      {"clock", {{0xF8}}, 95},
      {"the last clock of the cycle", {{0xF8}}, 127},
      {"clock after the end", {{0xF8}}, kStill},
      {"clocks after the end", {{0xF8}, {0xF8}, {0xF8}}, kStill},
      {"start", {{0xFA}}, 0},
      {"clock of the new run", {{0xF8}}, 32},
  };
  for (const ClockRow& row : rows) Play(row);
}

// While clocks step Timer #1 up, other input takes from the same timer's value on the engine's
// runs (on the MIDI thread between the clocks, on the OSC receiver's thread, on the tick thread).
// Each clock and each taking is 1/127, so every round ends 10 above where it began, the value
// line 1 sends last. A step that fell between a run's read of the value and its store would be
// lost. Such an overlap is rare in any one run; under ThreadSanitizer a clock step that is not
// ordered with the runs is reported whenever both touch the value.
TEST_F(MidiClockJourneyTest, TakingsFromASyncedTimerDuringAClockRunAreNeverLost) {
  SetUpTimer(127, -1);
  TimerLineSendsController20();
  // Line 2: any controller from the keyboard, and line 3: OSC message 1, read the value, take
  // from it and store it back; line 4: OSC message 2 takes with "variable - decr".
  ShowTab(1);
  QTreeView* midiView = SourceBrowser(2);
  ASSERT_NE(midiView, nullptr);
  ASSERT_TRUE(midi.InjectBytes(keys, {0xB0, 1, 100}));
  QModelIndex ctrl;
  ASSERT_TRUE(testing::WaitFor([&] {
    Idle();
    QAbstractItemModel* model = midiView->model();
    for (int r = 0; r < model->rowCount(); ++r) {
      const QModelIndex source = model->index(r, 0);
      if (!source.data().toString().startsWith("Keys")) continue;
      midiView->expand(source);
      if (const QModelIndex row = KindRow(midiView, model->index(0, 0, source), "Cont. Ctrl."); row.isValid()) ctrl = row;
    }
    return ctrl.isValid();
  }));
  ReadSubtractStoreLine(midiView, ctrl, 1);
  ASSERT_TRUE(OSCInputRunning());
  QTreeView* osc = SourceBrowser(4);
  ASSERT_NE(osc, nullptr);
  ASSERT_GE(osc->model()->rowCount(), 2);
  ReadSubtractStoreLine(osc, osc->model()->index(0, 0), 2);
  TakingLine(osc, osc->model()->index(1, 0), 3);
  ASSERT_EQ(gMaxPatches[0], 4);

  // Each round starts halfway up: Start, then 63 clocks in one list.
  constexpr int kMiddle = 63;
  constexpr int kRise = 10;
  const auto sentLast = [&](int value) {
    return testing::WaitFor([&] { auto v = Controller20(); return !v.empty() && v.back() == value; });
  };
  // From 0, one clock: 1.
  ASSERT_TRUE(midi.InjectBytes(clock, {0xF8}));
  ASSERT_TRUE(sentLast(1)) << Tail(Controller20());

  struct Burst {
    const char* what;
    int clocks;       // clock packet lists
    int perList;      // single-byte clock packets in each
    // At most 32 of each, the entries one run takes for a line: a late run may find them all.
    int controllers;  // controllers from the keyboard, between the clocks on the MIDI thread
    int messages;     // OSC messages, from another thread at the same time
    const char* address;
  };
  const Burst bursts[] = {
      {"controllers between the clocks", 40, 1, 30, 0, ""},
      {"OSC messages during the clocks", 40, 1, 0, 30, "/zMcontrol/1"},
      {"OSC messages during lists of four clocks", 10, 4, 0, 30, "/zMcontrol/1"},
      {"controllers and OSC messages during the clocks", 40, 1, 15, 15, "/zMcontrol/1"},
      {"OSC messages taking with variable - decr during the clocks", 40, 1, 0, 30, "/zMcontrol/2"},
  };
  // A few microseconds between events, waited out on the processor: the two threads' events
  // interleave closely all through the burst.
  const auto pause = [] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(5);
    while (std::chrono::steady_clock::now() < until) {
    }
  };
  // Each controller and each message differs from the one before, also across rounds: the
  // same value again would be filtered out.
  int controllersSent = 0;
  int messagesSent = 0;
  for (const Burst& b : bursts) {
    ASSERT_EQ(b.clocks * b.perList, b.controllers + b.messages + kRise) << b.what;
    for (int round = 0; round < 20; ++round) {
      ASSERT_TRUE(midi.InjectBytes(clock, {0xFA}));
      ASSERT_TRUE(sentLast(0)) << b.what << " round " << round << ": sent" << Tail(Controller20());
      ASSERT_TRUE(Send(clock, Packets(kMiddle, std::vector<uint8_t>{0xF8})));
      ASSERT_TRUE(sentLast(kMiddle)) << b.what << " round " << round << ": sent" << Tail(Controller20());
      std::atomic<bool> go{false};
      // The MIDI input thread: clocks, and controllers between them.
      std::thread midiThread([&] {
        while (!go.load()) std::this_thread::yield();
        const Packets clocks(static_cast<size_t>(b.perList), std::vector<uint8_t>{0xF8});
        for (int i = 0; i < b.clocks || i < b.controllers; ++i) {
          if (i < b.clocks) Send(clock, clocks);
          if (i < b.controllers) {
            const uint8_t v = controllersSent++ % 2 == 0 ? 10 : 90;  // number and value alike
            midi.InjectBytes(keys, {0xB0, v, v});
          }
          pause();
        }
      });
      std::thread oscThread([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < b.messages; ++i) {
          const float v = messagesSent++ % 2 == 0 ? 0.25f : 0.75f;
          sender.Send(options.oscInputPort, osctest::OscBytes().S(b.address).S(",f").F(v).bytes);
          pause();
        }
      });
      go.store(true);
      midiThread.join();
      oscThread.join();
      // Whatever the line sent on the way, it ends on the value of the whole round, once what
      // is still on its way (OSC datagrams, runs left to the tick) has come in.
      const bool reached = sentLast(kMiddle + kRise);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_TRUE(reached && Controller20().back() == kMiddle + kRise)
          << b.what << " round " << round << ": sent" << Tail(Controller20());
    }
  }
}

// The statically linked XML core as the bound plug-in, with file panels that answer as the user.

class ChosenPath : public FilePanelService {
 public:
  std::optional<std::string> RunOpenPanel(const std::vector<std::string>&) override { return path; }
  std::optional<std::string> RunSavePanel(const std::string&, const std::string&) override { return path; }
  std::optional<std::string> path;
};

// What a user sees of a configuration, to compare after a round trip.
struct Configuration {
  std::vector<std::string> lines;
  std::vector<std::string> actions;
  std::vector<long> tables;  // a point of each, in thousandths: the file keeps what an output can tell apart
  std::vector<std::string> variables;
  std::vector<int> timers;
  std::vector<std::string> oscMessages;
  bool operator==(const Configuration&) const = default;
};

void PrintTo(const Configuration& c, std::ostream* os) {
  *os << c.lines.size() << " lines, " << c.actions.size() << " actions, " << c.tables.size() << " tables, "
      << c.variables.size() << " variables, " << c.timers.size() << " timers, " << c.oscMessages.size()
      << " OSC messages";
  for (const auto& l : c.lines) *os << "\n  line " << l;
  for (const auto& a : c.actions) *os << "\n  action " << a;
  for (long t : c.tables) *os << "\n  table " << t;
  for (const auto& v : c.variables) *os << "\n  variable " << v;
  for (int t : c.timers) *os << "\n  timer " << t;
  for (const auto& m : c.oscMessages) *os << "\n  OSC " << m;
}

class SaveNewOpenTest : public FirstMappingTest {
 protected:
  void SetUp() override {
    FirstMappingTest::SetUp();
    SetNodesmithBinder(&BindStaticNodesmith);
    SetFilePanelService(&panels);
  }
  void TearDown() override {
    SetFilePanelService(nullptr);
    SetNodesmithBinder(nullptr);
    ResetLifecycleState();
    FirstMappingTest::TearDown();
  }
  // A File menu item by its command.
  static bool File(const char* code) {
    for (QAction* a : mainWindow->findChildren<QAction*>()) {
      if (a->property("command").toString() == QLatin1String(code) && a->isEnabled()) {
        a->trigger();
        return true;
      }
    }
    return false;
  }
  static Configuration Snapshot() {
    Configuration c;
    for (int state = 0; state < gMaxStates && state < kStateRows; ++state) {
      for (int i = 0; i < gMaxPatches[state]; ++i) {
        const PatchRecord& p = PatchData[state][i];
        c.lines.push_back(std::to_string(state) + ":" + PatchSourceText(p) + " -> " +
                          std::to_string(p.patchActNr));
      }
    }
    for (int a = 0; a < gMaxActions; ++a) {
      const _action* x = ActionList[a];
      c.actions.push_back(std::string(x->actName) + " " + std::to_string(x->outEvent.outStatus) + "/" +
                          std::to_string(x->outEvent.midiChannel) + "/" + std::to_string(x->outEvent.midiDat1) +
                          " port " + std::to_string(x->outEvent.midiPortSelect) + " table " +
                          std::to_string(x->actChangeCmd) + ":" + std::to_string(x->actChangeTabNr));
    }
    for (int t = 0; t < gMaxTables; ++t) c.tables.push_back(std::lround(TableList[t]->tabValues[kTablePoints / 3] * 1000.0f));
    for (int v = 0; v < gMaxVariables; ++v) c.variables.push_back(VariableList[v]->varName);
    for (int t = 0; t < gMaxTimers; ++t) c.timers.push_back(TimerList[t]->tsrcRate * 2 + TimerList[t]->tsrcSyncMode);
    for (int m = 0; m < gMaxOSCMessages; ++m) c.oscMessages.push_back(OSCMessageList[m]->osrcAdress);
    return c;
  }
  // The joystick at `axis`: the controller value that arrives.
  int ControllerFor(uint8_t axis) {
    midi.ClearSent();
    if (!hid->Send(0, {axis, 0x00, 0x00, 0x00})) return -1;
    std::vector<uint8_t> bytes;
    testing::WaitFor([&] {
      SrcProcessTask();
      bytes = LastSent(midi);
      return bytes.size() == 3;
    });
    return bytes.size() == 3 && bytes[0] == 0xB0 && bytes[1] == 7 ? bytes[2] : -1;
  }

  ChosenPath panels;
};

TEST_F(SaveNewOpenTest, TheSameConfigurationComesBackAndAnswersTheSame) {
  // A joystick axis sending controller 7 through a generated table.
  ShowTab(3);
  QTest::mouseClick(tablesWindow->findChild<QPushButton*>(QStringLiteral("tablesNewButton")), Qt::LeftButton);
  const int table = gMaxTables - 1;
  for (QAction* a : mainWindow->findChild<QToolButton*>(QStringLiteral("tableGenerateButton"))->menu()->actions())
    if (a->text() == "Logarithmic") a->trigger();
  const QString tableName = QString::fromUtf8(TableList[table]->tabName).trimmed();
  ShowTab(1);
  QTreeView* hidView = SourceBrowser(1);
  const QModelIndex device = hidView->model()->index(0, 0);
  hidView->expand(device);
  ASSERT_TRUE(DragRowToLine(hidView, hidView->model()->index(0, 0, device), 0));
  QTreeView* timers = SourceBrowser(3);
  ASSERT_TRUE(DragRowToLine(timers, timers->model()->index(1, 0), 1));
  _action* action = OpenLinesAction(0);
  ASSERT_NE(action, nullptr);
  ChooseItem(Main<QComboBox>("Fzm2", 801), 3);
  SendToFirstPort(action);
  SlideTo(Main<QSlider>("Fzm2", 813), 7);
  ChooseItem(Main<QComboBox>("Fzm2", 400), 2);
  ASSERT_TRUE(ChooseInMenu(Main<QPushButton>("Fzm2", 401), tableName));
  // A second variable with a name of its own.
  ShowTab(4);
  QTest::mouseClick(Controls().Get<QPushButton>(variablesWindow, "Fvar", 1001), Qt::LeftButton);
  auto* name = Controls().Get<QLineEdit>(mainWindow, "Fvar", 201);
  name->setFocus();
  name->selectAll();
  QTest::keyClicks(name, "Tempo");
  QTest::keyClick(name, Qt::Key_Return);
  ShowTab(1);

  const int high = ControllerFor(0xC0);
  const int low = ControllerFor(0x30);
  ASSERT_GE(high, 0);
  ASSERT_GE(low, 0);
  const Configuration made = Snapshot();
  ASSERT_EQ(made.variables.back(), "Tempo");

  // Save As.
  const std::string path = dir.path().toStdString() + "/first.zxml";
  panels.path = path;
  ASSERT_TRUE(File("svas"));
  ASSERT_TRUE(std::filesystem::exists(path)) << "Save As wrote no package";
  EXPECT_EQ(gConfigChanged, 0);

  // New: an empty configuration, with no question after the save.
  const size_t asked = alerts.shown.size();
  ASSERT_TRUE(File("new "));
  Idle();
  EXPECT_EQ(alerts.shown.size(), asked) << alerts.shown.back().title;
  const Configuration empty = Snapshot();
  EXPECT_NE(empty, made);
  EXPECT_EQ(gMaxTables, 1);
  EXPECT_EQ(gMaxVariables, 1);

  // Open: everything comes back, and the same moves give the same controller values.
  ASSERT_TRUE(File("open"));
  Idle();
  const Configuration opened = Snapshot();
  EXPECT_EQ(opened, made);
  EXPECT_EQ(LineText(0)->text().isEmpty(), false);
  EXPECT_EQ(ControllerFor(0xC0), high);
  EXPECT_EQ(ControllerFor(0x30), low);
  EXPECT_FALSE(gDontRun.load());
}

// The files of a package by name, with their bytes.
std::map<std::string, std::string> PackageBytes(const std::string& package) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(package)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[entry.path().filename().string()] = bytes.str();
  }
  return files;
}

TEST_F(SaveNewOpenTest, AGeneratedExponentialTableAnswersTheSameAfterAReopen) {
  // A joystick axis sending controller 7 through a generated exponential table.
  ShowTab(3);
  QTest::mouseClick(tablesWindow->findChild<QPushButton*>(QStringLiteral("tablesNewButton")), Qt::LeftButton);
  const int table = gMaxTables - 1;
  for (QAction* a : mainWindow->findChild<QToolButton*>(QStringLiteral("tableGenerateButton"))->menu()->actions())
    if (a->text() == "Exponential") a->trigger();
  ASSERT_STREQ(TableList[table]->tabInput, "exp,127.0000,0.00,127.00;");
  const QString tableName = QString::fromUtf8(TableList[table]->tabName).trimmed();
  ShowTab(1);
  QTreeView* hidView = SourceBrowser(1);
  const QModelIndex device = hidView->model()->index(0, 0);
  hidView->expand(device);
  ASSERT_TRUE(DragRowToLine(hidView, hidView->model()->index(0, 0, device), 0));
  _action* action = OpenLinesAction(0);
  ASSERT_NE(action, nullptr);
  ChooseItem(Main<QComboBox>("Fzm2", 801), 3);
  SendToFirstPort(action);
  SlideTo(Main<QSlider>("Fzm2", 813), 7);
  ChooseItem(Main<QComboBox>("Fzm2", 400), 2);
  ASSERT_TRUE(ChooseInMenu(Main<QPushButton>("Fzm2", 401), tableName));
  ShowTab(1);

  // The axis at its top, near it and in the middle.
  const uint8_t moves[] = {0xFF, 0xFE, 0xC0, 0x80};
  const auto answers = [&] {
    std::vector<int> values;
    for (uint8_t m : moves) values.push_back(ControllerFor(m));
    return values;
  };
  const std::vector<int> generated = answers();
  ASSERT_GE(generated[0], 126);  // the fader at the top gives the top

  // An edit left unsaved: Open asks first, and Cancel keeps it.
  const std::string first = dir.path().toStdString() + "/first.zxml";
  panels.path = first;
  ASSERT_TRUE(File("svas"));
  gConfigChanged = 1;
  const size_t asked = alerts.shown.size();
  alerts.answers = {2};  // Cancel
  ASSERT_TRUE(File("open"));
  ASSERT_EQ(alerts.shown.size(), asked + 1);
  EXPECT_EQ(alerts.shown.back().title, "Open Configuration...");
  EXPECT_EQ(gConfigChanged, 1);

  // Open -> Save As -> New -> Open -> Save: the same files, the same answers.
  alerts.answers = {3};  // Don't save
  ASSERT_TRUE(File("open"));
  Idle();
  // Rebuilt from the descriptor, the table answers as generated: the top point is not lost.
  const std::vector<int> made = answers();
  EXPECT_GE(made[0], 126);
  for (size_t i = 1; i < made.size(); ++i) EXPECT_NEAR(made[i], generated[i], 1) << i;
  const std::string second = dir.path().toStdString() + "/second.zxml";
  panels.path = second;
  ASSERT_TRUE(File("svas"));
  const auto savedAs = PackageBytes(second);
  ASSERT_TRUE(File("new "));
  Idle();
  ASSERT_TRUE(File("open"));
  Idle();
  EXPECT_EQ(answers(), made);
  gConfigChanged = 1;
  ASSERT_TRUE(File("save"));
  EXPECT_EQ(gConfigChanged, 0);
  const auto saved = PackageBytes(second);
  ASSERT_EQ(saved.size(), savedAs.size());
  for (const auto& [name, bytes] : savedAs) EXPECT_EQ(saved.at(name), bytes) << name;
  const auto firstFiles = PackageBytes(first);
  for (const auto& [name, bytes] : firstFiles) EXPECT_EQ(saved.at(name), bytes) << name;
}

}  // namespace
}  // namespace zm

namespace zm {
namespace {

// OSC pouring in while the engine runs on its own thread, the OSC message window shows what
// arrives and the user saves: what the window shows is one whole message, and the package keeps
// a message type the input really had. (Under ThreadSanitizer the run shows that the window's
// copy and Save's read race with no write of the receiver or the tick.)
class OSCFloodTest : public SaveNewOpenTest {
 protected:
  void SetUp() override {
    // Preferences saved earlier ask for two OSC messages.
    SavePrefsBeforeStart([] { PrefList.PrefMaxOSCMessages = 2; });
    SaveNewOpenTest::SetUp();
  }
  bool RunningTick() const override { return true; }
};

TEST_F(OSCFloodTest, TheWindowAndSaveWhileMessagesPourIn) {
  ShowTab(1);
  QTreeView* osc = SourceBrowser(4);
  ASSERT_NE(osc, nullptr);
  ASSERT_GE(osc->model()->rowCount(), 1);
  const QRect first = osc->visualRect(osc->model()->index(0, 0));
  // A slow machine (a sanitizer build) may take a double click as two clicks: clicked again.
  for (int attempt = 0; attempt < 5 && !oscWindow->isVisible(); ++attempt) {
    QTest::mouseClick(osc->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseDClick(osc->viewport(), Qt::LeftButton, {}, first.center());
    Idle();
  }
  ASSERT_TRUE(oscWindow->isVisible());
  const std::string address(OSCMessageList[0]->osrcAdress);

  std::atomic<bool> sending{true};
  std::thread flood([&] {
    osctest::UdpSender sender;
    for (int n = 1; sending.load() && n <= 20000; ++n) {
      // Int and float by turns: the message type changes with every message.
      const auto bytes = n % 2 == 0 ? osctest::OscBytes().S(address).S(",ii").I(n).I(n).bytes
                                    : osctest::OscBytes().S(address).S(",ff").F(static_cast<float>(n)).F(static_cast<float>(n)).bytes;
      sender.Send(options.oscInputPort, bytes);
      if (n % 32 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  const std::string path = dir.path().toStdString() + "/flood.zxml";
  panels.path = path;
  int torn = 0, shown = 0;
  for (int round = 0; round < 40; ++round) {
    Idle();
    QTest::qWait(5);
    for (QLineEdit* field : oscWindow->findChildren<QLineEdit*>()) {
      const QStringList words = field->text().split(' ');
      if (words.size() != 3 || words[0] != QString::fromStdString(address)) continue;
      ++shown;
      // Both arguments of one message are the same number.
      if (words[1].toDouble() != words[2].toDouble()) ++torn;
    }
    if (round % 10 == 9) ASSERT_TRUE(File("svas"));
  }
  sending = false;
  flood.join();
  EXPECT_GT(shown, 0);
  EXPECT_EQ(torn, 0);
  std::ifstream saved(path + "/zalMOSCMessages.xml");
  std::stringstream text;
  text << saved.rdbuf();
  const std::string xml = text.str();
  const size_t at = xml.find("<OSCMessage1>");
  ASSERT_NE(at, std::string::npos);
  // a7, the type, is the seventh value.
  std::string value;
  {
    std::stringstream item(xml.substr(at + 13, xml.find("</OSCMessage1>") - at - 13));
    for (int i = 0; i < 7 && std::getline(item, value, '|'); ++i) {
    }
  }
  const int type = std::stoi(value);
  EXPECT_TRUE(type == kOSCTypeInt || type == kOSCTypeFloat) << value;
}


// The sleeping tick against the plain one that never sleeps (the parameter: plain), through the
// windows with the real tick thread and the loopback MIDI system: a timer line that reads another
// timer through a variable number, Timer window edits made while the tick sleeps, and Save. Both
// modes must send and save the same.
class SleepingTickJourneyTest : public MidiClockJourneyTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SetEnginePlainMode(GetParam());
    // Two timers: with the Timer window open, a running timer keeps the tick awake, so the
    // journeys that edit while it sleeps first let both finish.
    SavePrefsBeforeStart([] {
      PrefList.PrefMaxOSCMessages = 2;
      PrefList.PrefMaxTimers = 2;
    });
    clock = midi.AddSource("Clock", "Clock Out");
    FirstMappingTest::SetUp();
    ASSERT_EQ(gMaxTimers, 2);
    SetNodesmithBinder(&BindStaticNodesmith);
    SetFilePanelService(&panels);
  }
  void TearDown() override {
    SetFilePanelService(nullptr);
    SetNodesmithBinder(nullptr);
    ResetLifecycleState();
    MidiClockJourneyTest::TearDown();
    SetEnginePlainMode(false);
  }

  // Timer `row` (0-based) shown in the Timer window from the Sensors drawer's timer list.
  void OpenTimer(int row) {
    ShowTab(1);
    QTreeView* timers = SourceBrowser(3);
    ASSERT_NE(timers, nullptr);
    const QRect r = timers->visualRect(timers->model()->index(row, 0));
    QTest::mouseClick(timers->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(timers->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(timerWindow));
    ASSERT_EQ(gSelectedTimer, row);
  }
  static void TickBox(int control, bool on) {
    auto* box = Controls().Get<QCheckBox>(timerWindow, "Ftim", control);
    ASSERT_NE(box, nullptr) << control;
    if (box->isChecked() != on) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    ASSERT_EQ(box->isChecked(), on) << control;
  }
  static void ArrowUp(int control) {
    auto* arrows = Controls().Get<LittleArrows>(timerWindow, "Ftim", control);
    ASSERT_NE(arrows, nullptr) << control;
    QTest::mouseClick(arrows->upButton(), Qt::LeftButton);
  }
  // Timer #1, endless from the start, runs no cycles.
  void StopTimer1() {
    OpenTimer(0);
    TickBox(200, false);
    SetDigits(201, 3, 0);
    ASSERT_EQ(TimerList[0]->tsrcRepeats, 0);
  }
  // Timer `row` dragged onto line `l`, whose action sends the timer's value (or, with `reads`,
  // the value of the timer named `reads`, taken through the input's variable) as controller 20
  // on channel 1.
  void TimerLine(int row, int l, const QString& reads = {}) {
    ShowTab(1);
    QTreeView* timers = SourceBrowser(3);
    ASSERT_NE(timers, nullptr);
    ASSERT_TRUE(DragRowToLine(timers, timers->model()->index(row, 0), l));
    _action* out = OpenLinesAction(l);
    ASSERT_NE(out, nullptr);
    if (!reads.isEmpty()) {
      auto* useVariable = Main<QCheckBox>("Fzm2", 101);
      ASSERT_NE(useVariable, nullptr);
      QTest::mouseClick(useVariable, Qt::LeftButton, {}, QPoint(6, useVariable->height() / 2));
      ASSERT_TRUE(useVariable->isChecked());
      ASSERT_TRUE(ChooseInSubmenu(Main<QPushButton>("Fzm2", 102), reads, "value"));
    }
    ChooseItem(Main<QComboBox>("Fzm2", 801), 3);  // controller
    SendToFirstPort(out);
    SlideTo(Main<QSlider>("Fzm2", 803), 0);
    SlideTo(Main<QSlider>("Fzm2", 813), 20);
    ShowTab(1);
  }
  // Nothing shows the timers' values: the Timer window closed, the drawer on the MIDI sources.
  void TimersOffScreen() {
    if (timerWindow->isVisible()) timerWindow->close();
    ShowTab(1);
    ASSERT_NE(SourceBrowser(2), nullptr);
    Idle();
  }
  // The sleeping tick falls asleep (nothing needs it) and sleeps a while; the plain one runs on
  // for the same time.
  void LetTheTickSleep() {
    if (!GetParam()) {
      ASSERT_TRUE(testing::WaitFor([] { return !InputWakeTargetAwake(); })) << "the tick never slept";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // Waits until controller 20 has sent `expected` (from the last ClearSent), then a little
  // longer for anything sent too many. An edit gives the timer's line a fresh copy, which sends
  // the timer's value again on the next run, unless the timer steps on that very run: then the
  // line's first value is the step's, and it sends from the one after (`skipped` values fewer).
  void ExpectController20(const std::vector<int>& expected, size_t skipped) {
    const std::vector<int> later(expected.begin() + static_cast<std::ptrdiff_t>(skipped), expected.end());
    EXPECT_TRUE(testing::WaitFor([&] { return Controller20().size() >= later.size() && Controller20().back() == expected.back(); }))
        << Tail(Controller20());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const std::vector<int> sent = Controller20();
    if (sent != later) EXPECT_EQ(sent, expected);
  }
  // The count that the saved package's timers file holds for timer `row`.
  static int SavedCount(const std::string& package, int row) {
    std::ifstream file(package + "/zalMTimers.xml");
    std::stringstream text;
    text << file.rdbuf();
    const std::string xml = text.str();
    const std::string open = "<Timer" + std::to_string(row + 1) + ">";
    const size_t at = xml.find(open);
    if (at == std::string::npos) return -1;
    const size_t end = xml.find("</Timer", at);
    std::stringstream item(xml.substr(at + open.size(), end - at - open.size()));
    std::string value;
    // name | id | rate | repeats | steps | count | sync
    for (int i = 0; i < 6 && std::getline(item, value, '|'); ++i) {
    }
    return std::stoi(value);
  }
  std::string SaveAs(const char* name) {
    const std::string path = dir.path().toStdString() + "/" + name;
    panels.path = path;
    EXPECT_TRUE(File("svas"));
    return path;
  }
  static bool File(const char* code) {
    for (QAction* a : mainWindow->findChildren<QAction*>()) {
      if (a->property("command").toString() == QLatin1String(code) && a->isEnabled()) {
        a->trigger();
        return true;
      }
    }
    return false;
  }

  ChosenPath panels;
};

// Line 1 takes Timer #2, which has finished, and reads Timer #1's value through its input's
// variable: it sends every step of Timer #1 (0, 32, 64, 95 and round again), also once nothing
// else needs the tick.
TEST_P(SleepingTickJourneyTest, ATimerLineReadingAnotherTimerThroughAVariableSendsEveryStep) {
  OpenTimer(0);  // Timer #1: endless, a step every 10 ms, 4 steps
  SetDigits(401, 4, 9);
  SetDigits(601, 4, 4);
  OpenTimer(1);  // Timer #2: no cycles to run
  SetDigits(201, 3, 0);
  timerWindow->close();
  TimerLine(1, 0, "Timer #1");
  TimersOffScreen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  midi.ClearSent();
  ASSERT_TRUE(testing::WaitFor([&] { return Controller20().size() >= 40; })) << Tail(Controller20());
  const std::vector<int> sent = Controller20();
  const int cycle[4] = {0, 32, 64, 95};
  auto place = [&](int v) { return static_cast<int>(std::find(cycle, cycle + 4, v) - cycle); };
  for (size_t i = 1; i < sent.size(); ++i) {
    ASSERT_LT(place(sent[i]), 4) << sent[i];
    EXPECT_EQ(place(sent[i]), (place(sent[i - 1]) + 1) % 4) << "a step left out at " << i << ":" << Tail(sent);
  }
}

// Timer #2 ran its one cycle and holds 1.0 while the tick sleeps with the Timer window open; its
// repeats raised from 1 to 11 then run ten more cycles from there, one step at a time, as the
// tick that never slept runs them, and Save writes the count they end on. (The edit gives the
// line a whole new copy of the timer: it sends the held value again first.)
TEST_P(SleepingTickJourneyTest, RepeatsRaisedWhileTheTickSleepsRunTheNewCyclesFromThere) {
  StopTimer1();
  // The line first: each edit of the timer gives it a fresh copy, so it sends the value the
  // timer ends on whenever that comes.
  TimerLine(1, 0);
  OpenTimer(1);
  SetDigits(401, 4, 9);
  SetDigits(601, 4, 4);
  SetDigits(201, 3, 1);
  timerWindow->close();
  TimersOffScreen();
  ASSERT_TRUE(testing::WaitFor([&] { return !Controller20().empty() && Controller20().back() == 127; }))
      << Tail(Controller20()) << " value " << TimerList[1]->tsrcValue << " count " << TimerList[1]->tsrcCount;
  OpenTimer(1);
  LetTheTickSleep();
  midi.ClearSent();
  ArrowUp(202);  // the tens of the repeats: 11
  ASSERT_EQ(TimerList[1]->tsrcRepeats, 11);
  std::vector<int> expected = {127};
  for (int c = 0; c < 9; ++c) expected.insert(expected.end(), {0, 32, 64, 95});
  expected.push_back(127);
  ExpectController20(expected, 2);
  EXPECT_EQ(SavedCount(SaveAs("repeats.zxml"), 1), 11);
}

// Timer #2 follows the MIDI clock: two clocks after Start leave it at 0.5. The tick sleeps with
// the Timer window open; unticking the sync lets the tick step it on from 0.5 to its end (95,
// then 127 held), not replay the sleep as if it had been stepped by the tick all along. (The
// edit gives the line a whole new copy of the timer: it sends 64 again first.)
TEST_P(SleepingTickJourneyTest, SyncUntickedWhileTheTickSleepsStepsOnFromWhereTheClockLeftIt) {
  StopTimer1();
  TimerLine(1, 0);
  OpenTimer(1);
  SetDigits(401, 4, 9);
  SetDigits(601, 4, 4);
  SetDigits(201, 3, 1);
  TickBox(400, true);
  ASSERT_TRUE(midi.InjectBytes(clock, {0xFA}));
  ASSERT_TRUE(midi.InjectBytes(clock, {0xF8}));
  ASSERT_TRUE(midi.InjectBytes(clock, {0xF8}));
  ASSERT_TRUE(testing::WaitFor([&] { return !Controller20().empty() && Controller20().back() == 64; }))
      << Tail(Controller20());
  LetTheTickSleep();
  midi.ClearSent();
  TickBox(400, false);
  ExpectController20({64, 95, 127}, 1);
}

// Timer #2 runs two cycles of 4 steps of 100 ms while nothing reads it: Save after its end writes
// the count every tick would have given it (2), the sleeping tick's ticks accounted first.
TEST_P(SleepingTickJourneyTest, SaveWritesTheCountEveryTickWouldHaveGiven) {
  OpenTimer(1);
  SetDigits(601, 4, 4);
  SetDigits(201, 3, 2);
  SetDigits(401, 4, 99);
  TimersOffScreen();
  // A save on the way settles too (its count depends on how long the edits took); the ticks
  // after it are left out again until the next one.
  const int early = SavedCount(SaveAs("early.zxml"), 1);
  EXPECT_TRUE(early >= 0 && early <= 2) << early;
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(SavedCount(SaveAs("late.zxml"), 1), 2);
  // Copied and pasted over Timer #1: the settled count comes along.
  OpenTimer(1);
  ASSERT_TRUE(Edit("zcop"));
  OpenTimer(0);
  ASSERT_TRUE(Edit("zpas"));
  timerWindow->close();
  EXPECT_EQ(SavedCount(SaveAs("pasted.zxml"), 0), 2);
}

// Timer #2 runs two cycles of 4 steps of 100 ms while the drawer shows the MIDI sources and
// nothing reads it: the timer list, shown again after its end, shows it finished.
TEST_P(SleepingTickJourneyTest, TheTimerListShowsTheTimersWhereEveryTickWouldHaveLeftThem) {
  OpenTimer(1);
  SetDigits(601, 4, 4);
  SetDigits(201, 3, 2);
  SetDigits(401, 4, 99);
  TimersOffScreen();
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  QTreeView* timers = SourceBrowser(3);
  ASSERT_NE(timers, nullptr);
  EXPECT_EQ(timers->model()->index(1, 1).data().toString(), "127.00");
}

INSTANTIATE_TEST_SUITE_P(PlainAndSleeping, SleepingTickJourneyTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Plain" : "Sleeping");
                         });

// ---- The program's own output heard again -------------------------------------------------------

// A fader moved up and quickly back sends, on the way back, the very values that a thru line has
// just sent on (a controller delivers several messages in one millisecond); then it jumps away.
// Every value acts in the order it came, whatever it looks like, so the destination gets the
// values as they were played and ends on the jump: over OSC (a line forwards "/zMcontrol/1" as
// OSC control 1 to a client on another port; the receiver's thread, a datagram each) and over
// MIDI (a thru line, controller 7 of channel 1 in and out; the loopback system, a packet list
// each), with the real tick thread. The same with the fader wiggled at the top (70, 69, 70, 69,
// 70): a value heard the third time within milliseconds is what a loop does (the program's
// output for a message that was its output coming back), which the program paces; what comes
// after it waits and still acts in order. A table over the way the fader moves and the spacing
// of the messages, many trials each.
class ReturnsJourneyTest : public FirstMappingTest {
 protected:
  using Clock = std::chrono::steady_clock;

  void SetUp() override {
    SavePrefsBeforeStart([&] {
      PrefList.PrefOSClient1Port = client.port();
      PrefList.PrefMaxOSCMessages = 1;
    });
    FirstMappingTest::SetUp();
  }
  bool RunningTick() const override { return true; }

  // The value of OSC control 1 in the next datagram the client gets within `waitMs` (hundredths),
  // -1 when none comes, -2 for anything else.
  int NextControlValue(int waitMs) const {
    if (!client.Waiting(waitMs)) return -1;
    const std::string d = client.Receive();
    // A bundle of one message: "/zMcontrol/1", ",f", the value.
    const size_t at = d.find(std::string(",f\0\0", 4));
    if (d.find("/zMcontrol/1") == std::string::npos || at == std::string::npos || at + 8 > d.size())
      return -2;
    const auto* b = reinterpret_cast<const unsigned char*>(d.data() + at + 4);
    const float v = std::bit_cast<float>(uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 |
                                         uint32_t{b[2]} << 8 | uint32_t{b[3]});
    return static_cast<int>(std::lround(v * 100.0f));
  }

  // 60, 61 ... 70 (with `wiggles` times 69, 70 after it), 69 ... 66, then the jump to 20.
  static std::vector<int> SweepAndJump(int wiggles) {
    std::vector<int> values;
    for (int v = 60; v <= 70; ++v) values.push_back(v);
    for (int k = 0; k < wiggles; ++k) values.insert(values.end(), {69, 70});
    for (int v = 69; v >= 66; --v) values.push_back(v);
    values.push_back(20);
    return values;
  }
  // Plays the values `spacingUs` apart (busy-waiting: a sleep would round the spacing up).
  template <class Play>
  static void PlaySpaced(const std::vector<int>& values, int spacingUs, Play play) {
    auto next = Clock::now();
    for (const int v : values) {
      while (Clock::now() < next) {
      }
      play(v);
      next += std::chrono::microseconds(spacingUs);
    }
  }
  // Waits (at most 10 s) for the jump's output, then until nothing more has come for 40 ms: a
  // value held back would come within about a millisecond of its turn. `collect` adds what has
  // come to `got` and returns whether anything did. A table waits at most 10 s beyond its 40 ms
  // a trial: its trials stop at the first jump that does not come.
  template <class Collect>
  static bool CollectUntilQuiet(std::vector<int>& got, int jump, Collect collect) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (std::find(got.begin(), got.end(), jump) == got.end()) {
      if (Clock::now() > until) return false;
      collect(got, 5);
    }
    for (auto quiet = Clock::now(); Clock::now() - quiet < std::chrono::milliseconds(40);) {
      if (Clock::now() > until) return false;
      if (collect(got, 5)) quiet = Clock::now();
    }
    return true;
  }
  // The trials of one spacing: each plays the values and collects what the line sent; returns how
  // many ended on another value (-1: a jump's output never came, and the trials stopped there),
  // and keeps the first wrong stream.
  template <class PlayOne, class Collect>
  static int Trials(const std::vector<int>& values, int spacingUs, int trials, PlayOne play,
                    Collect collect, std::vector<int>* wrong) {
    int wrongLast = 0;
    for (int t = 0; t < trials; ++t) {
      std::vector<int> got;
      PlaySpaced(values, spacingUs, play);
      if (!CollectUntilQuiet(got, values.back(), collect)) {
        *wrong = got;
        return -1;
      }
      if (got.back() != values.back()) ++wrongLast;
      if (got != values && wrong->empty()) *wrong = got;
    }
    return wrongLast;
  }
  // The whole table: every way the fader moves at every spacing. Returns it as text.
  template <class PlayOne, class Collect>
  static std::string Table(const char* destination, PlayOne play, Collect collect) {
    std::string table;
    for (const int wiggles : {0, 2}) {
      const std::vector<int> values = SweepAndJump(wiggles);
      for (const int spacing : {0, 100, 300, 700, 1500}) {
        std::vector<int> wrong;
        const int wrongLast = Trials(values, spacing, kTrials, play, collect, &wrong);
        if (wrongLast < 0) {
          ADD_FAILURE() << "the jump's output never came (" << spacing << " us apart), "
                        << destination << " got " << Joined(wrong);
          return table;
        }
        const std::string row = (wiggles == 0 ? "up and back, " : "wiggled at the top, ") +
                                std::to_string(spacing) + " us apart";
        table += "\n  " + row + ": the last output was not the jump in " +
                 std::to_string(wrongLast) + " of " + std::to_string(kTrials) + " trials";
        EXPECT_EQ(wrongLast, 0) << row;
        EXPECT_TRUE(wrong.empty()) << row << ", " << destination << " got " << Joined(wrong)
                                   << "\n for " << Joined(values);
      }
    }
    return table;
  }

  static std::string Joined(const std::vector<int>& values) {
    std::string s;
    for (const int v : values) s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
  }

  static constexpr int kTrials = 20;

  UdpListener client;  // the client the OSC line sends to
};

TEST_F(ReturnsJourneyTest, OverOSCTheClientEndsOnTheJumpAtEverySpacing) {
  ASSERT_TRUE(OSCInputRunning());
  ASSERT_EQ(std::string(OSCMessageList[0]->osrcAdress), "/zMcontrol/1");
  // Line 1: message 1 (0..1) as OSC control 1 to client 1.
  ShowTab(1);
  QTreeView* osc = SourceBrowser(4);
  ASSERT_NE(osc, nullptr);
  ASSERT_TRUE(DragRowToLine(osc, osc->model()->index(0, 0), 0));
  _action* a = OpenLinesAction(0);
  ASSERT_NE(a, nullptr);
  ChooseItem(Main<QComboBox>("Fzm2", 801), 11);  // OSC control
  SlideTo(Main<QSlider>("Fzm2", 873), 1);
  ChooseItem(Main<QComboBox>("Fzm2", 890), 2);  // client 1
  ASSERT_EQ(a->outEvent.oscAdress, 1);
  Idle();

  osctest::UdpSender sender;
  auto play = [&](int v) {
    const float value = static_cast<float>(v) / 100.0f;
    sender.Send(options.oscInputPort, osctest::OscBytes().S("/zMcontrol/1").S(",f").F(value).bytes);
  };
  auto collect = [&](std::vector<int>& got, int waitMs) {
    const int v = NextControlValue(waitMs);
    if (v == -1) return false;
    got.push_back(v);
    return true;
  };
  std::printf("OSC sweep and jump:%s\n", Table("the client", play, collect).c_str());
  Idle();
}

TEST_F(ReturnsJourneyTest, OverMidiAThruLineEndsOnTheJumpAtEverySpacing) {
  // Line 1: the controllers of channel 1 of Keys, their value as controller 7 of channel 1.
  ShowTab(1);
  QTreeView* midiView = SourceBrowser(2);
  ASSERT_NE(midiView, nullptr);
  ASSERT_TRUE(midi.InjectBytes(keys, {0xB0, 7, 1}));  // the browser lists Keys once it is heard
  Idle();
  QAbstractItemModel* model = midiView->model();
  ASSERT_EQ(model->rowCount(), 1);
  const QModelIndex source = model->index(0, 0);
  midiView->expand(source);
  const QModelIndex row = KindRow(midiView, model->index(0, 0, source), "Cont. Ctrl.");
  ASSERT_TRUE(row.isValid());
  ASSERT_TRUE(DragRowToLine(midiView, row, 0));
  _action* a = OpenLinesAction(0);
  ASSERT_NE(a, nullptr);
  ChooseItem(Main<QComboBox>("Fzm2", 215), 2);  // data 2: the controller's value
  ChooseItem(Main<QComboBox>("Fzm2", 801), 3);  // controller
  SendToFirstPort(a);
  SlideTo(Main<QSlider>("Fzm2", 803), 0);
  SlideTo(Main<QSlider>("Fzm2", 813), 7);
  ASSERT_EQ(a->outEvent.midiChannel, 0);
  ASSERT_EQ(a->outEvent.midiDat1, 7);
  Idle();

  auto play = [&](int v) { midi.InjectBytes(keys, {0xB0, 7, static_cast<uint8_t>(v)}); };
  size_t seen = 0;
  auto collect = [&](std::vector<int>& got, int waitMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(waitMs);
    bool any = false;
    do {
      const auto sent = midi.Sent();
      for (; seen < sent.size(); ++seen) {
        const auto& b = sent[seen].bytes;
        if (b.size() == 3 && b[0] == 0xB0 && b[1] == 7) {
          got.push_back(b[2]);
          any = true;
        }
      }
      if (!any) std::this_thread::sleep_for(std::chrono::microseconds(200));
    } while (!any && Clock::now() < until);
    return any;
  };
  std::printf("MIDI sweep and jump:%s\n", Table("the destination", play, collect).c_str());
  Idle();
}

// The Actions tab up on the action of an OSC line while messages pour in at about 5,000 a second:
// the editor shows the line's value while the receiver's runs write it (under ThreadSanitizer,
// any plain write of it shows), and what it shows is a value that came.
TEST_F(OSCFloodTest, TheActionsTabShowsTheLinesValueWhileMessagesPourIn) {
  ShowTab(1);
  QTreeView* osc = SourceBrowser(4);
  ASSERT_NE(osc, nullptr);
  ASSERT_GE(osc->model()->rowCount(), 1);
  ASSERT_TRUE(DragRowToLine(osc, osc->model()->index(0, 0), 0));
  ASSERT_NE(OpenLinesAction(0), nullptr);
  QWidget* shown = Main<QWidget>("Fzm2", 103);
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(shown->isVisible());
  const std::string address(OSCMessageList[0]->osrcAdress);

  std::atomic<bool> sending{true};
  std::thread flood([&] {
    osctest::UdpSender sender;
    for (int n = 1; sending.load() && n <= 20000; ++n) {
      // The values 0.01 .. 0.99 by turns (the message's range is 0 .. 1).
      sender.Send(options.oscInputPort,
                  osctest::OscBytes().S(address).S(",f").F(static_cast<float>(n % 99 + 1) / 100.0f).bytes);
      if (n % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::set<QString> texts;
  bool inRange = true;
  for (int round = 0; round < 60; ++round) {
    Idle();
    QTest::qWait(5);
    const QString text = shown->property("text").toString().trimmed();
    bool number = false;
    const double v = text.toDouble(&number);
    if (!number) continue;
    texts.insert(text);
    if (v < 0.0 || v > 127.0) inRange = false;
  }
  sending = false;
  flood.join();
  EXPECT_TRUE(inRange);
  EXPECT_GE(texts.size(), 2u) << "the shown value did not follow the messages";
}

}  // namespace
}  // namespace zm
