// The editors in the started program, through their real widgets offscreen: sliders come back where
// they were set, selections and editors stay in step, undo restores what was there, and the
// controls do what they show (Solo, the variable value drag, the patch line popups).
// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/shell.h"
// clang-format on

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <cstring>
#include <string>

#include "config/prefs.h"
#include "engine/connect/needs.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "engine/table.h"
#include "platform/alerts.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "ui/action_editor.h"
#include "ui/editor_links.h"
#include "ui/interface.h"
#include "ui/patch_editor.h"
#include "ui/startup_sequence.h"
#include "ui/table_editor.h"
#include "ui/variable_editor.h"
#include "tests/ui/editor_shell_fixture.h"
#include "tests/ui/shell_sandbox.h"
#include "tests/ui/window_hands.h"

namespace zm {
namespace {

using test::Press;
using test::Menu;
using test::SelectRow;
using test::SelectedRow;

class EditorsInStepTest : public test::EditorShellTest {
 protected:
  void TearDown() override {
    EditorShellTest::TearDown();
    gSoloEnabled.store(0);
  }


  // A timer line named `name` at the end of `state`, using action 0.
  static void AddLine(int state, const char* name) {
    EnginePause pause;
    PatchRecord& line = PatchData[state][gMaxPatches[state]++];
    line.patchSrcType = kSrcTimer;
    line.patchSrc.timer = new _tsrc{};
    CopyToField(line.patchSrc.timer->tsrcName, sizeof line.patchSrc.timer->tsrcName, name);
    line.patchActNr = 0;
    line.patchAction = ActionList[0];
    if (state + 1 > gMaxStates) gMaxStates = state + 1;
  }
  template <typename W>
  static W* Fzm2(int n) {
    return Controls().Get<W>(mainWindow, "Fzm2", n);
  }
  static QTreeView* List(QDockWidget* drawer, const char* name) {
    return drawer->findChild<QTreeView*>(QLatin1String(name));
  }
  static QLineEdit* VariableName() { return mainWindow->findChild<QLineEdit*>(QStringLiteral("Fvar_201")); }
  static QSlider* VariableSlider() { return mainWindow->findChild<QSlider*>(QStringLiteral("Fvar_300")); }

};

TEST_F(EditorsInStepTest, SlidersComeBackAtThePositionTheyWereSetTo) {
  Press(actionsWindow, "Anew");
  ASSERT_EQ(gMaxActions, 2);
  SwitchTabControlPart(2);
  QTreeView* actions = List(actionsWindow, "Fzm2_1000");
  ASSERT_NE(actions, nullptr);
  SelectRow(actions, 0);
  ASSERT_EQ(gSelectedAction, 0);
  // Every position of the 0-127 store slider and of the x100 slider survives another action.
  for (int pos = 0; pos <= 127; ++pos) {
    SelectRow(actions, 0);
    Fzm2<QSlider>(606)->setValue(pos);
    if (pos <= 100) Fzm2<QSlider>(302)->setValue(pos);
    SelectRow(actions, 1);
    SelectRow(actions, 0);
    ASSERT_EQ(Fzm2<QSlider>(606)->value(), pos);
    if (pos <= 100) {
      ASSERT_EQ(Fzm2<QSlider>(302)->value(), pos);
    }
  }

  // The variable editor's slider likewise.
  SwitchTabControlPart(4);
  Press(variablesWindow, "Vnew");
  QTreeView* variables = List(variablesWindow, "Fvar_1000");
  ASSERT_NE(variables, nullptr);
  for (int pos : {29, 64, 127}) {
    SelectRow(variables, 0);
    VariableSlider()->setValue(pos);
    SelectRow(variables, 1);
    SelectRow(variables, 0);
    EXPECT_EQ(VariableSlider()->value(), pos);
  }
}

TEST_F(EditorsInStepTest, TheSoloCheckboxSwitchesTheEnginesSoloMode) {
  SwitchTabControlPart(1);
  auto* solo = Controls().Get<QCheckBox>(mainWindow, "FbMJ", 3100);
  ASSERT_NE(solo, nullptr);
  EXPECT_EQ(solo->text(), QStringLiteral("Solo"));
  QTest::mouseClick(solo, Qt::LeftButton);
  EXPECT_TRUE(solo->isChecked());
  EXPECT_EQ(gSoloEnabled.load(), 1);
  QTest::mouseClick(solo, Qt::LeftButton);
  EXPECT_EQ(gSoloEnabled.load(), 0);
}

TEST_F(EditorsInStepTest, TheVariableEditorShowsTheVariableTheListSelects) {
  SwitchTabControlPart(2);
  QTreeView* variables = List(variablesWindow, "Fvar_1000");
  ASSERT_NE(variables, nullptr);
  // "New Variable" in an action editor popup: the list and the editor both show the new one.
  auto* popup = Fzm2<QPushButton>(601);
  ASSERT_NE(popup, nullptr);
  ASSERT_NE(popup->menu(), nullptr);
  QAction* make = nullptr;
  for (QAction* a : popup->menu()->actions())
    if (a->text() == QStringLiteral("New Variable")) make = a;
  ASSERT_NE(make, nullptr);
  make->trigger();
  ASSERT_EQ(gMaxVariables, 2);
  EXPECT_EQ(SelectedRow(variables), 1);
  EXPECT_EQ(gSelectedVariable, 1);
  EXPECT_EQ(VariableName()->text(), QStringLiteral("Variable 2"));
  // A rename on the Variables tab renames the variable on screen.
  SwitchTabControlPart(4);
  VariableName()->selectAll();
  QTest::keyClicks(VariableName(), QStringLiteral("Mine"));
  QTest::keyClick(VariableName(), Qt::Key_Return);
  EXPECT_EQ(std::string(FieldText(VariableList[1]->varName, sizeof VariableList[1]->varName)), "Mine");
  EXPECT_EQ(std::string(FieldText(VariableList[0]->varName, sizeof VariableList[0]->varName)), "Variable 1");

  // Removing the first variable: the new first is selected and shown.
  SelectRow(variables, 0);
  Press(variablesWindow, "Vdel");
  ASSERT_EQ(gMaxVariables, 1);
  EXPECT_EQ(SelectedRow(variables), 0);
  EXPECT_EQ(gSelectedVariable, 0);
  EXPECT_EQ(VariableName()->text(), QStringLiteral("Mine"));
}

TEST_F(EditorsInStepTest, DraggingTheValueTextFineTunesTheInitialValue) {
  SwitchTabControlPart(4);
  auto* value = mainWindow->findChild<QLabel*>(QStringLiteral("Fvar_301"));
  ASSERT_NE(value, nullptr);
  Variable* v = VariableList[gSelectedVariable];
  ASSERT_NE(v, nullptr);
  VariableSlider()->setValue(1);
  VariableSlider()->setValue(0);
  ASSERT_EQ(v->varInitValue, 0.0f);
  gConfigChanged = 0;
  const QPointF at = value->rect().center();
  auto send = [value](QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, local, value->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(value, &e);
  };
  send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  // Up by 25 pixels: a quarter of a data unit more; the text follows while dragging.
  send(QEvent::MouseMove, at - QPointF(0, 25), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(value->text(), QStringLiteral("0.25"));
  send(QEvent::MouseButtonRelease, at - QPointF(0, 25), Qt::LeftButton, Qt::NoButton);
  EXPECT_FLOAT_EQ(v->varInitValue * 127.0f, 0.25f);
  EXPECT_EQ(v->varValue, v->varInitValue);
  EXPECT_EQ(gConfigChanged, 1);
  EXPECT_EQ(value->text(), QStringLiteral("0.25"));
  // The drag is an edit of the initial value: Undo puts it back.
  ASSERT_TRUE(Menu(1));
  EXPECT_EQ(v->varInitValue, 0.0f);
}

TEST_F(EditorsInStepTest, DuplicateWithAFullTableListLeavesTheSelectionAlone) {
  SwitchTabControlPart(3);
  QTreeView* tables = List(tablesWindow, "Ftab_1000");
  ASSERT_NE(tables, nullptr);
  while (gMaxTables < kMaxTables) Press(tablesWindow, "Tnew");
  ASSERT_EQ(gMaxTables, kMaxTables);
  SelectRow(tables, 2);
  ASSERT_EQ(gSelectedTable, 2);
  const std::string name(FieldText(TableList[2]->tabName, sizeof TableList[2]->tabName));
  Press(tablesWindow, "Tdup");
  EXPECT_EQ(gMaxTables, kMaxTables);
  EXPECT_EQ(SelectedRow(tables), 2);
  EXPECT_EQ(gSelectedTable, 2);
  // Delete removes the table that is highlighted and shown.
  alerts.defaultAnswer = 1;
  Press(tablesWindow, "Tdel");
  ASSERT_EQ(gMaxTables, kMaxTables - 1);
  for (int i = 0; i < gMaxTables; ++i)
    EXPECT_NE(std::string(FieldText(TableList[i]->tabName, sizeof TableList[i]->tabName)), name) << i;

  // With room left, the copy is the new last table and it is the one selected.
  Press(tablesWindow, "Tdup");
  EXPECT_EQ(gMaxTables, kMaxTables);
  EXPECT_EQ(SelectedRow(tables), kMaxTables - 1);
  EXPECT_EQ(gSelectedTable, kMaxTables - 1);
}

TEST_F(EditorsInStepTest, UndoBringsBackTheLastStateWhenAllItsLinesWereDeleted) {
  AddLine(0, "First");
  AddLine(1, "Second");
  SwitchTabControlPart(1);
  auto* slider = Controls().Get<QSlider>(mainWindow, "FbMJ", 300);
  slider->setValue(1);
  ASSERT_EQ(gCurrentState.load(), 1);
  auto* source = Controls().Get<QLabel>(mainWindow, "FbMJ", 1000);
  QTest::mouseClick(source, Qt::LeftButton, {}, source->rect().center());
  ASSERT_TRUE(Menu(10));  // Clear: the last state goes
  ASSERT_EQ(gMaxStates, 1);
  ASSERT_EQ(gCurrentState.load(), 0);
  EXPECT_EQ(MenuItem(kEditMenuID, 1)->text(), QStringLiteral("Undo Patch edit"));
  ASSERT_TRUE(Menu(1));
  EXPECT_EQ(gMaxStates, 2);
  EXPECT_EQ(gCurrentState.load(), 1);
  ASSERT_EQ(gMaxPatches[1], 1);
  EXPECT_STREQ(PatchData[1][0].patchSrc.timer->tsrcName, "Second");
  EXPECT_EQ(source->text(), QStringLiteral("Second"));
  EXPECT_EQ(slider->value(), 1);
  // Redo removes it again.
  ASSERT_TRUE(Menu(1));
  EXPECT_EQ(gMaxStates, 1);
  EXPECT_EQ(gMaxPatches[0], 1);
}

TEST_F(EditorsInStepTest, TheLastMessageReadOutBelongsToTheActionShown) {
  AddLine(0, "Pulse");
  Press(actionsWindow, "Anew");
  SwitchTabControlPart(2);
  QTreeView* actions = List(actionsWindow, "Fzm2_1000");
  SelectRow(actions, 0);
  MidiDisplayEntry& sent = MidiDisplayBuffer[0];
  sent.dispAction.store(ActionList[0]);
  sent.dispStatus.store(0xB0);
  sent.dispData1.store(7);
  sent.dispData2.store(100);
  sent.dispFresh.store(1);
  MainProcessCallback(gJustStarted + 1);
  auto* readout = Fzm2<QLabel>(831);
  ASSERT_NE(readout, nullptr);
  ASSERT_FALSE(readout->text().trimmed().isEmpty());
  SelectRow(actions, 1);
  EXPECT_TRUE(readout->text().isEmpty()) << readout->text().toStdString();
  // The OSC read-out as well.
  EXPECT_TRUE(Fzm2<QLabel>(891)->text().isEmpty());
}

TEST_F(EditorsInStepTest, ARenameIsWrittenBackCutToItsLength) {
  SwitchTabControlPart(2);
  auto* name = Fzm2<QLineEdit>(201);
  ASSERT_NE(name, nullptr);
  name->setFocus();
  name->selectAll();
  const std::string typed(40, 'n');
  QTest::keyClicks(name, QString::fromStdString(typed));
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_EQ(std::string(FieldText(ActionList[0]->actName, sizeof ActionList[0]->actName)), typed.substr(0, 31));
  EXPECT_EQ(name->text().toStdString(), typed.substr(0, 31));
  // The patch lines' action popups take the new name whole.
  SwitchTabControlPart(1);
  auto* popup = Controls().Get<QComboBox>(mainWindow, "FbMJ", 2000);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->itemText(0).toStdString(), typed.substr(0, 31));
  // Undo in the action editor brings the old name back.
  SwitchTabControlPart(2);
  ASSERT_TRUE(Menu(1));
  EXPECT_NE(std::string(FieldText(ActionList[0]->actName, sizeof ActionList[0]->actName)), typed.substr(0, 31));
}

TEST_F(EditorsInStepTest, PatchLinePopupsAreWideEnoughForTheLongestActionName) {
  AddLine(0, "Pulse");
  SwitchTabControlPart(1);
  auto* popup = Controls().Get<QComboBox>(mainWindow, "FbMJ", 2000);
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->isVisible());
  // A longer name arrives after the first show (as after an open, undo or clear).
  const QString longName = QStringLiteral("Controller 1 on channel 16 wide");
  SwitchTabControlPart(2);
  auto* name = Fzm2<QLineEdit>(201);
  name->selectAll();
  QTest::keyClicks(name, longName);
  QTest::keyClick(name, Qt::Key_Return);
  SwitchTabControlPart(1);
  ASSERT_EQ(popup->itemText(0), longName);
  const int needed = std::max(popup->fontMetrics().horizontalAdvance(longName), popup->sizeHint().width() - 1);
  for (int i = 0; i < 500 && popup->width() <= needed; ++i) QTest::qWait(10);
  EXPECT_GT(popup->width(), needed);
}

}  // namespace
}  // namespace zm
