// The variables and timer windows on the offscreen platform: the real forms, parts and widgets.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <memory>

#include "config/prefs.h"
#include "engine/model.h"
#include "platform/alerts.h"
#include "platform/alert_table.h"
#include "ui/editor_links.h"
#include "ui/interface.h"
#include "ui/parts/little_arrows.h"
#include "ui/source_drag.h"
#include "ui/timer_editor.h"
#include "ui/variable_editor.h"
#include "ui/window_parts.h"

namespace zm {
namespace {

// Each test gets a fresh engine model with one variable named "Variable 1" and five timers, then
// the real interface and its window parts; TearDown undoes this in reverse order.
class VariablesTimersWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineModel();
    ResetTimerState();
    ResetTimerEditorState();
    ResetVariableEditorState();
    // The variable is made before LoadInterface and InitLists, so the lists start with one row.
    VariableList[0] = new Variable{};
    std::snprintf(VariableList[0]->varName, sizeof VariableList[0]->varName, "Variable 1");
    gMaxVariables = 1;
    // Five timers give the timer list its five rows, which the first test checks.
    gMaxTimers = 5;
    ASSERT_TRUE(LoadInterface());
    RegisterWindowParts();
    // Commands of the drawer reach the parts as the shell routes them.
    Commands().SetApplicationHandler([](CommandCode code) {
      // The first part whose Command returns true takes the code; when no part takes it, the
      // handler reports false.
      for (WindowPart* part : WindowParts())
        if (part->Command(code)) return true;
      return false;
    });
    // Counts each rebuild of the variable popups; the first test expects at least one by the time
    // the windows show.
    Links().rebuildVariablePopups = [this] { ++popupRebuilds; };
    for (WindowPart* part : WindowParts()) part->InitLists();
  }
  void TearDown() override {
    // Resetting the links drops the hook that captured this fixture, so it cannot be called after
    // the test ends.
    Links() = EditorLinks{};
    RemoveWindowParts();
    ReleaseInterface();
    ResetTimerEditorState();
    ResetVariableEditorState();
    ResetTimerState();
    ResetEngineModel();
  }

  // Found by object name under the Sensors window; it is null when that name is missing, so
  // callers check it.
  QTreeView* TimerView() const { return sensorsWindow->findChild<QTreeView*>(QStringLiteral("FbMJ_9002")); }

  FakeAlertPresenter alerts;
  // Declared after alerts, so it is destroyed first and never points at a destroyed presenter.
  ScopedAlertPresenter scoped{&alerts};
  int popupRebuilds = 0;
};

TEST_F(VariablesTimersWindowTest, DoubleClickOpensTheTimerWindowAndTheArrowsChangeTheRate) {
  mainWindow->show();
  sensorsWindow->show();
  QTreeView* view = TimerView();
  ASSERT_NE(view, nullptr);
  // The list can sit in a stacked widget; making it the current page makes it visible, so its
  // rects and clicks land on it.
  if (auto* stack = qobject_cast<QStackedWidget*>(view->parentWidget())) stack->setCurrentWidget(view);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow));
  // Fatal mode ends the test at the first inconsistency the tester finds in the model.
  QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(view->model()->rowCount(), 5);
  EXPECT_EQ(view->model()->index(1, 0).data().toString(), QStringLiteral("Timer #2"));
  EXPECT_EQ(view->model()->index(1, 1).data().toString(), QStringLiteral("0.00"));
  EXPECT_GT(popupRebuilds, 0);

  const QRect second = view->visualRect(view->model()->index(1, 0));
  // A double click as a person makes it: a click, then the second press.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second.center());
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, second.center());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(timerWindow));
  EXPECT_TRUE(gTimerShown);
  EXPECT_TRUE(TimerWindowShown());
  EXPECT_EQ(gSelectedTimer, 1);
  auto* name = Controls().Get<QLineEdit>(timerWindow, "Ftim", 100);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), QStringLiteral("Timer #2"));
  auto* hundreds = Controls().Get<LittleArrows>(timerWindow, "Ftim", 402);
  ASSERT_NE(hundreds, nullptr);
  // The arrows hold the hundreds digit of the rate: 251 / 100 = 2.
  EXPECT_EQ(hundreds->value(), 2);  // rate 251

  // One step up adds 100: 251 becomes 351, and the stored fraction is 351 / 9999.
  QTest::mouseClick(hundreds->upButton(), Qt::LeftButton);
  EXPECT_EQ(TimerList[1]->tsrcRate, 351);
  EXPECT_EQ(TimerList[1]->tsrcRateF, 351.0f / 9999.0f);
  EXPECT_EQ(Controls().Get<QLabel>(timerWindow, "Ftim", 502)->text(), QStringLiteral("3"));

  // The sync box hides the rate and shows the clock text.
  auto* sync = Controls().Get<QCheckBox>(timerWindow, "Ftim", 400);
  // Clicking 6 pixels in hits the check box's indicator rather than its label.
  QTest::mouseClick(sync, Qt::LeftButton, {}, QPoint(6, sync->height() / 2));  // on the box
  EXPECT_EQ(TimerList[1]->tsrcSyncMode, 1);
  EXPECT_FALSE(hundreds->isVisible());
  // Control 406 is the clock text that takes the rate's place.
  EXPECT_TRUE(Controls().Find(timerWindow, "Ftim", 406)->isVisible());

  // A new name with Return; the list shows it.
  name->selectAll();
  QTest::keyClicks(name, "Pulse");
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_STREQ(TimerList[1]->tsrcName, "Pulse");
  EXPECT_EQ(view->model()->index(1, 0).data().toString(), QStringLiteral("Pulse"));

  // Closing hides the window.
  timerWindow->close();
  EXPECT_FALSE(gTimerShown);
}

// Row 2 is Timer #3: the payload's id is the row index plus one, kind 2 marks a timer, and whole
// is false for a single row.
TEST_F(VariablesTimersWindowTest, ATimerRowDragsAsATimerSource) {
  QAbstractItemModel* model = TimerView()->model();
  std::unique_ptr<QMimeData> data(model->mimeData({model->index(2, 0)}));
  ASSERT_NE(data, nullptr);
  SourceDragPayload payload;
  ASSERT_TRUE(DecodeSourceDrag(data.get(), &payload));
  EXPECT_EQ(payload.kind, 2);
  EXPECT_FALSE(payload.whole);
  EXPECT_EQ(payload.ids, std::vector<int>{3});
  EXPECT_EQ(data->text(), QStringLiteral("Timer #3"));
  EXPECT_TRUE(model->flags(model->index(2, 0)) & Qt::ItemIsDragEnabled);
}

TEST_F(VariablesTimersWindowTest, VariablesAreMadeNamedAndSetInTheirWindows) {
  mainWindow->show();
  variablesWindow->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow));
  auto* list = variablesWindow->findChild<QTreeView*>(QStringLiteral("Fvar_1000"));
  ASSERT_NE(list, nullptr);
  QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(list->model()->rowCount(), 1);

  // Button 1001 adds a variable: the count goes from 1 to 2, and the new row 1 becomes the
  // selected one.
  QTest::mouseClick(Controls().Get<QPushButton>(variablesWindow, "Fvar", 1001), Qt::LeftButton);
  ASSERT_EQ(gMaxVariables, 2);
  ASSERT_EQ(list->model()->rowCount(), 2);
  // Rows in this list show the name after two leading spaces; the editor field shows it without
  // them.
  EXPECT_EQ(list->model()->index(1, 0).data().toString(), QStringLiteral("  Variable 2"));
  EXPECT_EQ(gSelectedVariable, 1);

  // The name field belongs to the main window, not to the variables window.
  auto* name = Controls().Get<QLineEdit>(mainWindow, "Fvar", 201);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), QStringLiteral("Variable 2"));
  name->setFocus();
  name->selectAll();
  QTest::keyClicks(name, "Lead");
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_STREQ(VariableList[1]->varName, "Lead");
  EXPECT_EQ(list->model()->index(1, 0).data().toString(), QStringLiteral("  Lead"));

  // Keys move the slider: the current and the initial value follow.
  auto* slider = Controls().Get<QSlider>(mainWindow, "Fvar", 300);
  slider->setFocus();
  // One key step moves the slider by 1/127, and both the value and the initial value take it.
  QTest::keyClick(slider, Qt::Key_Right);
  EXPECT_EQ(VariableList[1]->varValue, 1.0f / 127.0f);
  EXPECT_EQ(VariableList[1]->varInitValue, 1.0f / 127.0f);
  EXPECT_EQ(Controls().Get<QLabel>(mainWindow, "Fvar", 301)->text(), QStringLiteral("1.00"));

  // Selecting the first row shows it in the editor.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
  EXPECT_EQ(gSelectedVariable, 0);
  EXPECT_EQ(name->text(), QStringLiteral("Variable 1"));

  // Delete asks nothing for an unused variable... the first is used by no action here.
  QTest::mouseClick(Controls().Get<QPushButton>(variablesWindow, "Fvar", 1003), Qt::LeftButton);
  EXPECT_EQ(gMaxVariables, 1);
  EXPECT_EQ(list->model()->rowCount(), 1);
  EXPECT_STREQ(VariableList[0]->varName, "Lead");
}

}  // namespace
}  // namespace zm
