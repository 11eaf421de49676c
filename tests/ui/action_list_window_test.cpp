// The Actions drawer on the offscreen platform: the real list, its buttons and the Edit menu.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <string>
#include <vector>

#include "engine/connect/needs.h"
#include "engine/model.h"
#include "platform/alerts.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "ui/action_list.h"
#include "ui/editor_links.h"
#include "ui/interface.h"
#include "ui/shell.h"
#include "ui/startup_sequence.h"
#include "ui/window_parts.h"

namespace zm {
namespace {

class ActionListWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPauseState();
    ResetEngineModel();
    ResetActionListState();
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(CreateAction(nullptr, 2), 1);
      CopyToField(ActionList[k]->actName, sizeof ActionList[k]->actName, "A" + std::to_string(k));
    }
    gSelectedAction = 0;
    ASSERT_TRUE(LoadInterface());
    RegisterWindowParts();
    Commands().SetApplicationHandler(zalmoraEventHandler);
    Links().showSelectedAction = [this](int a) { shown.push_back(a); };
    for (WindowPart* p : WindowParts()) p->InitLists();
    SwitchTabControlPart(2);
    mainWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow));
    view = Controls().Get<QTreeView>(actionsWindow, "Fzm2", 1000);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible());
  }
  void TearDown() override {
    Links().showSelectedAction = nullptr;
    RemoveWindowParts();
    ReleaseInterface();
    gLastTabSelect = 0;
    ResetActionListState();
    ResetEngineModel();
  }

  QString Row(int r) const { return view->model()->index(r, 0).data().toString(); }
  void ClickRow(int r) {
    const QRect rect = view->visualRect(view->model()->index(r, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
  }
  QPushButton* Button(const char* name) const {
    return actionsWindow->findChild<QPushButton*>(QString::fromLatin1(name));
  }
  std::vector<int> SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& i : view->selectionModel()->selectedRows()) rows.push_back(i.row());
    return rows;
  }

  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped{&alerts};
  QTreeView* view = nullptr;
  std::vector<int> shown;
};

TEST_F(ActionListWindowTest, SelectDuplicateAndRemoveWithTheRealListAndMenu) {
  QAbstractItemModelTester tester(view->model(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(view->model()->rowCount(), 3);
  EXPECT_FALSE(MenuItem(kEditMenuID, 5)->isEnabled());  // nothing copied yet
  EXPECT_EQ(Row(0), QStringLiteral("  A0"));

  ClickRow(1);
  EXPECT_EQ(gSelectedAction, 1);
  EXPECT_EQ(shown, std::vector<int>{1});

  QTest::mouseClick(Button("actionDuplicateButton"), Qt::LeftButton);
  ASSERT_EQ(view->model()->rowCount(), 4);
  EXPECT_EQ(Row(3), QStringLiteral("  A1"));
  EXPECT_EQ(gSelectedAction, 3);
  EXPECT_EQ(SelectedRows(), std::vector<int>{3});

  // Edit > Clear removes the selected action; the row above is selected and shown.
  QAction* clear = MenuItem(kEditMenuID, 10);
  ASSERT_NE(clear, nullptr);
  EXPECT_TRUE(clear->isEnabled());
  clear->trigger();
  ASSERT_EQ(view->model()->rowCount(), 3);
  EXPECT_EQ(gMaxActions, 3);
  EXPECT_EQ(gSelectedAction, 2);
  EXPECT_EQ(SelectedRows(), std::vector<int>{2});
  EXPECT_EQ(shown.back(), 2);

  // Copy row 0 and paste it over row 2 through the menu (Duplicate filled the clipboard first).
  QAction* paste = MenuItem(kEditMenuID, 5);
  ASSERT_NE(paste, nullptr);
  EXPECT_TRUE(paste->isEnabled());
  ClickRow(0);
  MenuItem(kEditMenuID, 4)->trigger();
  ClickRow(2);
  paste->trigger();
  EXPECT_EQ(Row(2), QStringLiteral("  A0"));

  // The Delete button, then the last action's alert.
  QTest::mouseClick(Button("actionDeleteButton"), Qt::LeftButton);
  QTest::mouseClick(Button("actionDeleteButton"), Qt::LeftButton);
  EXPECT_EQ(view->model()->rowCount(), 1);
  EXPECT_TRUE(alerts.shown.empty());
  QTest::mouseClick(Button("actionDeleteButton"), Qt::LeftButton);
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "Removing not allowed!");
  EXPECT_EQ(view->model()->rowCount(), 1);
}

// Paste through the Edit menu over an action that feeds another: the fed action loses its back
// reference and its mark; an action fed by one that was not pasted over keeps both.
TEST_F(ActionListWindowTest, PasteOverAFeedingActionTakesTheFedMarkAway) {
  ASSERT_EQ(CreateAction(nullptr, 2), 1);
  CopyToField(ActionList[3]->actName, sizeof ActionList[3]->actName, "A3");
  // As a configuration holds them: A1 runs A2 next, A2 runs A3 next.
  ActionList[1]->actOutNextAction = 2;
  ActionList[2]->actActionSourceNr = 2;
  ActionList[2]->actOutNextAction = 3;
  ActionList[3]->actActionSourceNr = 3;
  CallLink(Links().refreshActionList);
  ASSERT_EQ(view->model()->rowCount(), 4);
  EXPECT_EQ(Row(2), QString::fromUtf8("\u00BA A2"));
  EXPECT_EQ(Row(3), QString::fromUtf8("\u00BA A3"));

  ClickRow(0);
  MenuItem(kEditMenuID, 4)->trigger();  // Copy
  ClickRow(1);
  MenuItem(kEditMenuID, 5)->trigger();  // Paste over A1
  EXPECT_EQ(Row(1), QStringLiteral("  A0"));
  EXPECT_EQ(Row(2), QStringLiteral("  A2"));
  EXPECT_EQ(ActionList[2]->actActionSourceNr, 0);
  EXPECT_EQ(Row(3), QString::fromUtf8("\u00BA A3"));
  EXPECT_EQ(ActionList[3]->actActionSourceNr, 3);

  // Pasting over the fed action keeps its own mark: its feeder still names it.
  ClickRow(3);
  MenuItem(kEditMenuID, 5)->trigger();
  EXPECT_EQ(Row(3), QString::fromUtf8("\u00BA A0"));
}

TEST_F(ActionListWindowTest, RowsFollowActionsAddedElsewhereAndTheMarks) {
  QAbstractItemModelTester tester(view->model(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy inserted(view->model(), &QAbstractItemModel::rowsAboutToBeInserted);
  ASSERT_EQ(CreateAction(nullptr, 2), 1);
  ActionList[1]->actActionSourceNr = 1;
  CallLink(Links().refreshActionList);
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 3);
  EXPECT_EQ(inserted[0][2].toInt(), 3);
  EXPECT_EQ(view->model()->rowCount(), 4);
  EXPECT_EQ(Row(1), QString::fromUtf8("\u00BA A1"));

  // The New button appends, selects and shows the new action.
  QTest::mouseClick(Button("actionNewButton"), Qt::LeftButton);
  EXPECT_EQ(view->model()->rowCount(), 5);
  EXPECT_EQ(SelectedRows(), std::vector<int>{4});
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), 4);

  // The program selects a row quietly: the editor is not asked to show it again.
  const size_t shownBefore = shown.size();
  CallLink(Links().selectActionRow, 2);
  EXPECT_EQ(SelectedRows(), std::vector<int>{2});
  EXPECT_EQ(shown.size(), shownBefore);
}

}  // namespace
}  // namespace zm
