// The Actions tab on the offscreen platform: the real widgets edit the selected action, and the
// next tick sends the edited MIDI message.
// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/shell.h"
// clang-format on

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "config/prefs.h"
#include "engine/connect/needs.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "engine/tick.h"
#include "platform/alerts.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "sources/osc/osc_receiver.h"
#include "sources/wii/wii_bundle.h"
#include "ui/action_editor.h"
#include "ui/editor_links.h"
#include "ui/interface.h"
#include "tests/ui/shell_sandbox.h"

namespace zm {
namespace {


// Each test runs a started shell in a temporary sandbox with loopback MIDI and a fake alert
// presenter, ticking by hand.
class ActionEditorPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    test::EnterShellSandbox(root);
    options.midi = &midi;
    // No tick is installed, so the test drives it through MainProcessCallback and SrcProcessTask.
    options.installTick = false;
    options.oscInputPort = 0;
    ASSERT_TRUE(LoadInterface());
    StartShell(options, 1000000);
    // Three ticks from gJustStarted let start-up work finish before the test.
    for (std::int64_t t = gJustStarted; t < gJustStarted + 3; ++t) MainProcessCallback(t);
  }
  void TearDown() override {
    StopShell();
    ResetShellState();
    ReleaseInterface();
    test::LeaveShellSandbox();
    gDontRun.store(false);
  }
  // Looks up widget number n of type W in the "Fzm2" controls of the main window; tests check for
  // null before use.
  template <typename W>
  W* Get(int n) {
    return Controls().Get<W>(mainWindow, "Fzm2", n);
  }

  QTemporaryDir dir;
  LoopbackMidiSystem midi;
  StartupOptions options;
  FakeAlertPresenter alerts;
  // Routes alerts to `alerts` for the fixture's lifetime; declared after it, so it is destroyed
  // first.
  ScopedAlertPresenter scoped{&alerts};
};

TEST_F(ActionEditorPaneTest, WidgetsEditTheActionAndTheNextTickSendsIt) {
  // A note action fed by a timer line of the current state.
  {
    // The engine is paused while the action and timer 0 are created.
    EnginePause pause;
    ASSERT_EQ(CreateAction(nullptr, 1), 1);
    if (gMaxTimers == 0 || TimerList[0] == nullptr) {
      if (TimerList[0] == nullptr) TimerList[0] = new _tsrc{};
      if (gMaxTimers == 0) gMaxTimers = 1;
    }
  }
  const int index = gMaxActions - 1;
  _action* a = ActionList[index];
  a->outEvent.midiPortSelect = 1;  // the first virtual source
  const int state = gCurrentState.load();
  // The patch is written at index gMaxPatches[state] and counted only after it is filled.
  const int line = gMaxPatches[state];
  PatchRecord& p = PatchData[state][line];
  p = PatchRecord{};
  p.patchSrcType = kSrcTimer;
  // tsrcID 0 pairs the patch's timer with TimerList[0], whose value the test changes later.
  p.patchSrc.timer = new _tsrc{};
  p.patchSrc.timer->tsrcID = 0;
  std::strcpy(p.patchSrc.timer->tsrcName, "Pulse");
  p.patchActNr = index;
  p.patchAction = a;
  ++gMaxPatches[state];

  SwitchTabControlPart(2);
  mainWindow->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow));
  // Cleared so the check below shows that showing the action made no edit.
  gConfigChanged = 0;
  CallLink(Links().showSelectedAction, index);
  // Showing sets the widgets quietly: no edit, nothing to undo.
  EXPECT_EQ(gConfigChanged, 0);
  EXPECT_EQ(gActionEditBuf.mode, 0);
  EXPECT_EQ(gSelectedAction, index);
  ASSERT_NE(Get<QLineEdit>(100), nullptr);
  EXPECT_EQ(Get<QLineEdit>(100)->text(), QStringLiteral("Pulse"));

  auto* kind = Get<QComboBox>(801);
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->currentIndex(), 0);
  EXPECT_FALSE(Get<QCheckBox>(861)->isVisibleTo(mainWindow));
  kind->setFocus();
  // Two steps down from index 0 reach the controller type, status 0xB0, which also shows the 861
  // check box.
  QTest::keyClick(kind, Qt::Key_Down);  // poly pressure
  QTest::keyClick(kind, Qt::Key_Down);  // controller
  EXPECT_EQ(a->outEvent.outStatus, 0xB0);
  EXPECT_TRUE(Get<QCheckBox>(861)->isVisibleTo(mainWindow));
  EXPECT_EQ(gConfigChanged, 1);

  auto* channel = Get<QSlider>(803);
  channel->setFocus();
  // Two steps right set channel 2, 0-based, which the label shows as 3.
  QTest::keyClick(channel, Qt::Key_Right);
  QTest::keyClick(channel, Qt::Key_Right);
  EXPECT_EQ(a->outEvent.midiChannel, 2);
  EXPECT_EQ(Get<QLabel>(804)->text(), QStringLiteral("3"));

  auto* controller = Get<QSlider>(813);
  controller->setFocus();
  QTest::keyClick(controller, Qt::Key_Home);
  // Home goes to 0, then seven steps right give controller 7.
  for (int i = 0; i < 7; ++i) QTest::keyClick(controller, Qt::Key_Right);
  EXPECT_EQ(a->outEvent.midiDat1, 7);
  EXPECT_EQ(Get<QLabel>(814)->text(), QStringLiteral("7"));

  // The next tick sends the controller on channel 3.
  midi.ClearSent();
  // Last value 0 and current 0.5 make the timer look changed, so the tick sends 0xB0 | 2 = 0xB2
  // with controller 7.
  p.patchSrc.timer->tsrcLastValue = 0.0f;
  TimerList[0]->tsrcValue = 0.5f;
  SrcProcessTask();
  const auto sent = midi.Sent();
  ASSERT_FALSE(sent.empty());
  ASSERT_GE(sent.back().bytes.size(), 3u);
  EXPECT_EQ(sent.back().bytes[0], 0xB2);
  EXPECT_EQ(sent.back().bytes[1], 7);

  // The Edit menu's undo goes back one edit.
  CallLink(Links().recallActionUndo);
  EXPECT_EQ(a->outEvent.midiDat1, 6);
  EXPECT_EQ(controller->value(), 6);
}

TEST_F(ActionEditorPaneTest, ADestinationPluggedInLaterIsOfferedAtOnce) {
  auto* port = Get<QComboBox>(830);
  ASSERT_NE(port, nullptr);
  const int before = port->count();
  midi.AddDestination("Late Synth", "Late In");
  // Announcing plus one tick is enough for the port combo to list the new destination.
  midi.Announce();
  MainProcessCallback(gJustStarted + 10);
  ASSERT_EQ(port->count(), before + 1);
  EXPECT_NE(port->itemText(port->count() - 1).indexOf(QStringLiteral("Late")), -1);
}

}  // namespace
}  // namespace zm
