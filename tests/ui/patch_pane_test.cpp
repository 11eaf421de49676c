// The Patches pane in the started program: clicks select lines, the state slider switches the
// engine's state, a line drag moves a line, and the Edit menu copies, pastes and undoes.
// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/shell.h"
// clang-format on

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include <memory>
#include <string>
#include <vector>

#include "config/prefs.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "engine/timer.h"
#include "platform/alerts.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "sources/osc/osc_input.h"
#include "sources/wii/wii_bundle.h"
#include "ui/editor_links.h"
#include "ui/startup_sequence.h"
#include "ui/interface.h"
#include "ui/parts/patch_pane.h"
#include "ui/patch_editor.h"
#include "tests/sources/osc/osc_test_net.h"
#include "tests/ui/shell_sandbox.h"
#include "tests/ui/window_hands.h"

namespace zm {
namespace {

using test::Menu;



class PatchPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    test::EnterShellSandbox(root);
    options.midi = &midi;
    options.installTick = false;
    options.oscInputPort = osctest::FreeUdpPort();
    ASSERT_TRUE(LoadInterface());
    StartShell(options, 1000000);
    MainProcessCallback(gJustStarted);
    ASSERT_TRUE(mainWindow->isVisible());
    SwitchTabControlPart(1);
    ASSERT_NE(PatchPaneWidget(), nullptr);

    // Two states: three timer lines, then one.
    {
      EnginePause pause;
      while (gMaxActions < 2) ASSERT_EQ(CreateAction(nullptr, 2), 1);
      AddLine(0, "Alpha");
      AddLine(0, "Beta");
      AddLine(0, "Gamma");
      AddLine(1, "Delta");
      gMaxStates = 2;
    }
    Links().changeActionMenus();
    Links().showCurrentState();
    gConfigChanged = 0;
  }
  void TearDown() override {
    StopShell();
    ResetShellState();
    ReleaseInterface();
    ResetPatchEditor();
    test::LeaveShellSandbox();
    gDontRun.store(false);
    ResetEngineModel();
  }

  static void AddLine(int state, const char* name) {
    PatchRecord& line = PatchData[state][gMaxPatches[state]++];
    line.patchSrcType = kSrcTimer;
    line.patchSrc.timer = new _tsrc{};
    CopyToField(line.patchSrc.timer->tsrcName, 64, name);
    line.patchSrcTimerID = 0;
    line.patchActNr = 0;
    line.patchAction = ActionList[0];
  }
  static QLabel* Source(int l) { return Controls().Get<QLabel>(mainWindow, "FbMJ", 1000 + l); }
  static std::vector<int> Selected() {
    std::vector<int> out;
    for (int i = 0; i < gMaxPatches[0]; ++i)
      if (PatchData[0][i].patchSelected) out.push_back(i);
    return out;
  }
  static std::vector<std::string> Names(int state) {
    std::vector<std::string> out;
    for (int i = 0; i < gMaxPatches[state]; ++i) out.push_back(PatchSourceText(PatchData[state][i]));
    return out;
  }
  static void Click(int l, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QLabel* s = Source(l);
    QTest::mouseClick(s, Qt::LeftButton, m, s->rect().center());
  }

  QTemporaryDir dir;
  LoopbackMidiSystem midi;
  StartupOptions options;
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped{&alerts};
};

using Names_ = std::vector<std::string>;

TEST_F(PatchPaneTest, ThePaneShowsTheLinesOfTheCurrentState) {
  EXPECT_EQ(Source(0)->text(), "Alpha");
  EXPECT_EQ(Source(2)->text(), "Gamma");
  EXPECT_EQ(Source(3)->text().trimmed(), "");
  auto* popup = Controls().Get<QComboBox>(mainWindow, "FbMJ", 2001);
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(popup->isHidden());
  EXPECT_EQ(popup->count(), gMaxActions);
  EXPECT_TRUE(Controls().Get<QComboBox>(mainWindow, "FbMJ", 2003)->isHidden());
  EXPECT_TRUE(Controls().Find(mainWindow, "FbMJ", 401)->isEnabled());
  EXPECT_FALSE(Controls().Find(mainWindow, "FbMJ", 402)->isEnabled());
  EXPECT_FALSE(Controls().Find(mainWindow, "FbMJ", 501)->isEnabled());

  // Choosing an action in a line's popup assigns it.
  QTest::keyClick(popup, Qt::Key_Down);
  EXPECT_EQ(PatchData[0][1].patchActNr, 1);
  EXPECT_EQ(PatchData[0][1].patchAction, ActionList[1]);
  EXPECT_EQ(gConfigChanged, 1);
}

TEST_F(PatchPaneTest, ClicksWithModifiersSelectLines) {
  Click(1);
  EXPECT_EQ(Selected(), (std::vector<int>{1}));
  EXPECT_TRUE(Source(1)->font().bold());
  Click(2, Qt::ControlModifier);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 2}));
  Click(0);
  Click(2, Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(MenuItem(kEditMenuID, 4)->isEnabled());
  Click(10);  // an empty line: nothing stays selected
  EXPECT_TRUE(Selected().empty());
  EXPECT_FALSE(MenuItem(kEditMenuID, 4)->isEnabled());
}

TEST_F(PatchPaneTest, TheStateSliderSwitchesTheEnginesState) {
  auto* slider = Controls().Get<QSlider>(mainWindow, "FbMJ", 300);
  ASSERT_NE(slider, nullptr);
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Right);
  EXPECT_EQ(gCurrentState.load(), 1);
  EXPECT_EQ(Source(0)->text(), "Delta");
  // One step beyond the last state is the new empty state, and no further.
  QTest::keyClick(slider, Qt::Key_Right);
  QTest::keyClick(slider, Qt::Key_Right);
  EXPECT_EQ(gCurrentState.load(), 2);
  EXPECT_EQ(slider->value(), 2);
  EXPECT_EQ(Source(0)->text().trimmed(), "");
}

TEST_F(PatchPaneTest, ALineDragMovesALine) {
  ASSERT_TRUE(BeginPatchLineDrag(0));
  std::unique_ptr<QMimeData> data(EncodePatchLineDrag(0));
  QLabel* target = Source(2);
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  EXPECT_EQ(Names(0), (Names_{"Beta", "Gamma", "Alpha"}));
  EXPECT_EQ(Source(2)->text(), "Alpha");
  EXPECT_EQ(gConfigChanged, 1);

  // Foreign data is refused.
  QMimeData text;
  text.setText("Alpha");
  QDragEnterEvent foreign(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &foreign);
  EXPECT_FALSE(foreign.isAccepted());
}

TEST_F(PatchPaneTest, CopyPasteAndUndoThroughTheEditMenu) {
  EXPECT_FALSE(Menu(5)) << "paste is off with an empty clipboard";
  Click(0);
  Click(1, Qt::ShiftModifier);
  ASSERT_TRUE(Menu(4));  // Copy
  ASSERT_TRUE(Menu(5));  // Paste
  EXPECT_EQ(Names(0), (Names_{"Alpha", "Beta", "Gamma", "Alpha", "Beta"}));
  EXPECT_EQ(Source(4)->text(), "Beta");
  EXPECT_EQ(gConfigChanged, 1);
  EXPECT_EQ(MenuItem(kEditMenuID, 1)->text(), "Undo Patch edit");
  ASSERT_TRUE(Menu(1));  // Undo
  EXPECT_EQ(Names(0), (Names_{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(MenuItem(kEditMenuID, 1)->text(), "Redo Patch edit");
  ASSERT_TRUE(Menu(1));  // Redo
  EXPECT_EQ(gMaxPatches[0], 5);

  // The keyboard reaches the same items.
  mainWindow->activateWindow();
  if (QTest::qWaitForWindowActive(mainWindow)) {
    QTest::keyClick(mainWindow, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(gMaxPatches[0], 3);
  }
}

// What the tick records when line `line` of the current state sent controller `number` with
// `value` to the synthesizer.
void LineSent(int line, int number, int value) {
  MidiPacket packet{};
  packet.length = 3;
  packet.data[0] = 0xB0;
  packet.data[1] = static_cast<uint8_t>(number);
  packet.data[2] = static_cast<uint8_t>(value);
  StoreMidiData(PatchData[gCurrentState.load()][line].patchAction, line, 0, &packet);
}

TEST_F(PatchPaneTest, DataTextsShowWhatTheLinesSentAndADoubleClickJumpsToTheAction) {
  MidiDisplayEntry& sent = MidiDisplayBuffer[1];
  LineSent(1, 7, 100);
  MainProcessCallback(gJustStarted + 1);
  auto* data = Controls().Get<QLabel>(mainWindow, "FbMJ", 3001);
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->text().startsWith("QT/")) << data->text().toStdString();
  EXPECT_TRUE(data->text().endsWith("  7 100")) << data->text().toStdString();
  EXPECT_EQ(sent.dispFresh.load(), 0);

  int shown = -1;
  Links().showSelectedAction = [&shown](int a) { shown = a; };
  PatchData[0][2].patchActNr = 1;
  PatchData[0][2].patchAction = ActionList[1];
  QTest::mouseDClick(Source(2), Qt::LeftButton);
  EXPECT_EQ(gLastTabSelect, 2);
  EXPECT_EQ(shown, 1);
  Links().showSelectedAction = nullptr;
}

// A line's data text changes with every message it sends: the change repaints the text alone and
// never lays the window out again (which repainted the whole window 25 times a second).
TEST_F(PatchPaneTest, ChangingDataTextsLayNothingOut) {
  struct CountLayouts : QObject {
    int requests = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::LayoutRequest) ++requests;
      return false;
    }
  } counter;
  auto* data = Controls().Get<QLabel>(mainWindow, "FbMJ", 3000);
  ASSERT_NE(data, nullptr);
  auto show = [&](int v) {
    LineSent(0, v, v);
    MainProcessCallback(gJustStarted + 1);
    // A layout request climbs one level of the window per pass of the event loop.
    for (int pass = 0; pass < 12; ++pass) QApplication::processEvents();
    EXPECT_TRUE(data->text().endsWith(QString::number(v))) << data->text().toStdString();
  };
  // The first runs of the display finish what start-up left.
  show(1);
  show(100);
  // New action names adjust the popups' size 20 ms later, once (a timer of the combo box): that
  // layout is the action menus' change, not the data texts'.
  QTest::qWait(100);
  const int widthBefore = data->width();
  ASSERT_GT(widthBefore, 0);
  mainWindow->installEventFilter(&counter);
  PatchPaneWidget()->installEventFilter(&counter);
  for (int v : {7, 127, 20, 5, 64}) show(v);
  EXPECT_EQ(counter.requests, 0);
  EXPECT_EQ(data->width(), widthBefore);
  EXPECT_TRUE(data->isVisible());
}
}  // namespace
}  // namespace zm
