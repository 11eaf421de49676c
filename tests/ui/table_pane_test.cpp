// The Tables tab and drawer on the offscreen platform: the graph drawn pixel by pixel, a range
// selected with the mouse and shaped from the Generate menu, the list and the Edit menu across a
// New.
#include "ui/parts/table_pane.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <limits>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <memory>
#include <string>

#include "config/lifecycle.h"
#include "engine/model.h"
#include "platform/alerts.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "ui/editor_links.h"
#include "ui/interface.h"
#include "ui/shell.h"
#include "ui/table_editor.h"
#include "ui/window_parts.h"

namespace zm {
namespace {

std::string Input(int i) { return std::string(FieldText(TableList[i]->tabInput, 64)); }

TEST(TableGraphRender, ExactPixelsOfGroundSelectionCurveBandAndBar) {
  _tab* t = AllocateTable();
  ASSERT_NE(t, nullptr);
  InitNewTable(t, 1, 127.0f);  // the rising line
  t->tabInputMin = 0.25f;
  t->tabInputMax = 0.75f;
  t->tabLastInput = 0.5f;
  QImage image(200, 110, QImage::Format_RGB32);
  image.fill(Qt::red);
  const float sel[4] = {60, 30, -40, -20};  // dragged up and to the left
  {
    QPainter p(&image);
    RenderTableGraph(p, image.rect(), t, sel);
  }
  const QRgb white = qRgb(255, 255, 255);
  const QRgb green = TableSelectionColour().rgb();
  const QRgb blue = TableBarColour().rgb();
  EXPECT_EQ(green, qRgb(107, 158, 107));
  EXPECT_EQ(blue, qRgb(107, 158, 209));
  EXPECT_EQ(image.pixel(5, 5), white);
  EXPECT_EQ(image.pixel(30, 20), green);   // inside the selection
  EXPECT_EQ(image.pixel(100, 50), qRgb(0, 0, 0));  // point 32768 = 0.5 at half the curve area
  EXPECT_EQ(image.pixel(100, 40), white);
  EXPECT_EQ(image.pixel(25, 105), white);  // band: learned 50..150, last input up to 100
  EXPECT_EQ(image.pixel(75, 105), blue);
  EXPECT_EQ(image.pixel(125, 105), green);
  EXPECT_EQ(image.pixel(175, 105), white);

  // Nothing learned: no band; a wild point stays drawable.
  ResetLearnedRange(t);
  t->tabValues[32768] = std::numeric_limits<float>::quiet_NaN();
  {
    QPainter p(&image);
    RenderTableGraph(p, image.rect(), t, sel);
  }
  EXPECT_EQ(image.pixel(75, 105), white);
  delete t;
}

// Forwards the configuration's clearing to the parts, as the shell does.
class PartsLifecycleHooks : public LifecycleHooks {
 public:
  void ClearInterfaceLists() override {
    for (WindowPart* part : WindowParts()) part->ConfigurationCleared();
  }
  void ConfigureGUIAgain(int loaded) override {
    for (WindowPart* part : WindowParts()) part->ConfigurationSetUp(loaded);
  }
};

class TablePaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTables();
    gDataRange.store(127.0f);
    ASSERT_TRUE(LoadInterface());
    AddWindowPart(&TablePanePart());
    TablePanePart().Install();
    TablePanePart().InitLists();
    SetLifecycleHooks(&lifecycle);
    // As the shell routes them: the main window's commands and the drawer's go to the parts.
    Commands().SetWindowHandler(mainWindow, DataRoutingEventHandler);
    Commands().SetApplicationHandler(zalmoraEventHandler);
    mainWindow->resize(900, 700);
    mainWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow));
    SwitchTabControlPart(3);
    graph = mainWindow->findChild<TableGraph*>(QStringLiteral("Ftab_500"));
    ASSERT_NE(graph, nullptr);
    list = Controls().Get<QTreeView>(tablesWindow, "Ftab", 1000);
    ASSERT_NE(list, nullptr);
    tester = std::make_unique<QAbstractItemModelTester>(
        list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  }
  void TearDown() override {
    tester.reset();
    SetLifecycleHooks(nullptr);
    RemoveWindowParts();
    ReleaseInterface();
    ResetTables();
    gLastTabSelect = 0;
    ResetPauseState();
  }
  QString Row(int i) const { return list->model()->index(i, 0).data().toString(); }

  PartsLifecycleHooks lifecycle;
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped{&alerts};
  TableGraph* graph = nullptr;
  QTreeView* list = nullptr;
  std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(TablePaneTest, MouseSelectsARangeAndTheGenerateMenuShapesIt) {
  ASSERT_EQ(gMaxTables, 1);  // the first table, "Invert"
  EXPECT_EQ(Row(0), QStringLiteral("  Invert"));
  auto* name = Controls().Get<QLineEdit>(mainWindow, "Ftab", 201);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), QStringLiteral("Invert"));

  const int w = graph->width();
  const int h = graph->height() - kTableBandHeight;
  ASSERT_GT(w, 100);
  const QPoint from(w / 2, h / 4);
  const QPoint to(w / 4, h / 2);  // right to left
  QTest::mousePress(graph, Qt::LeftButton, {}, from);
  QMouseEvent drag(QEvent::MouseMove, to, graph->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(graph, &drag);
  QTest::mouseRelease(graph, Qt::LeftButton, {}, to);
  EXPECT_LT(gSelectRect[2], 0.0f);
  EXPECT_FALSE(gMouseDownInTable);
  auto* farX = mainWindow->findChild<QLabel*>(QStringLiteral("Ftab_311"));
  ASSERT_NE(farX, nullptr);
  EXPECT_FALSE(farX->text().isEmpty());

  const float before[3] = {TableList[0]->tabValues[100], TableList[0]->tabValues[kTablePoints / 3],
                           TableList[0]->tabValues[60000]};
  auto* generate = mainWindow->findChild<QToolButton*>(QStringLiteral("tableGenerateButton"));
  ASSERT_NE(generate, nullptr);
  QMenu* menu = generate->menu();
  ASSERT_NE(menu, nullptr);
  menu->popup(generate->mapToGlobal(QPoint(0, generate->height())));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Down);  // "Linear"
  QTest::keyClick(menu, Qt::Key_Return);

  EXPECT_EQ(TableList[0]->tabValues[100], before[0]);
  EXPECT_NE(TableList[0]->tabValues[kTablePoints / 3], before[1]);
  EXPECT_EQ(TableList[0]->tabValues[60000], before[2]);
  EXPECT_NE(Input(0).find(",lofs,"), std::string::npos) << Input(0);
  EXPECT_EQ(gTableEditBuf.mode, 1);

  // A click without moving selects the whole table.
  QTest::mouseClick(graph, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(gSelectRect[2], 0.0f);
  EXPECT_EQ(gSelectRect[3], 0.0f);
}

TEST_F(TablePaneTest, ListEditsAndUndoAcrossANew) {
  ASSERT_TRUE(TablePanePart().Command(FourCC("Tnew")));
  ASSERT_TRUE(TablePanePart().Command(FourCC("Tnew")));
  ASSERT_EQ(list->model()->rowCount(), 3);
  EXPECT_EQ(Row(2), QStringLiteral("  Table 3"));
  EXPECT_EQ(list->currentIndex().row(), 2);

  // Choosing a row shows that table.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualRect(list->model()->index(0, 0)).center());
  EXPECT_EQ(gSelectedTable, 0);
  auto* name = Controls().Get<QLineEdit>(mainWindow, "Ftab", 201);
  EXPECT_EQ(name->text(), QStringLiteral("Invert"));

  // Rename by typing and Return.
  name->setFocus();
  name->selectAll();
  QTest::keyClicks(name, "Ramp");
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_EQ(Row(0), QStringLiteral("  Ramp"));
  EXPECT_FALSE(gTableNameEdit);

  // Copy, paste over table 2, delete table 1: the undo record follows table 2 down.
  ASSERT_TRUE(TablePanePart().EditCommand(FourCC("zcop")));
  EXPECT_TRUE(TablePanePart().EditState().paste);
  gSelectedTable = 2;
  ASSERT_TRUE(TablePanePart().EditCommand(FourCC("zpas")));
  EXPECT_EQ(Row(2), QStringLiteral("  Ramp"));
  gSelectedTable = 1;
  ASSERT_TRUE(TablePanePart().Command(FourCC("Tdel")));
  ASSERT_EQ(list->model()->rowCount(), 2);
  EXPECT_EQ(gTableEditBuf.index, 1);
  EXPECT_EQ(TablePanePart().EditState().undoMode, 1);

  // New: the old configuration's undo record must not reach the new tables.
  ClearOldConfiguration();
  lifecycle.ConfigureGUIAgain(0);
  ASSERT_EQ(gMaxTables, 1);
  ASSERT_TRUE(TablePanePart().Command(FourCC("Tnew")));
  EXPECT_EQ(TablePanePart().EditState().undoMode, 0);
  ASSERT_TRUE(TablePanePart().EditCommand(FourCC("zund")));
  EXPECT_EQ(std::string(FieldText(TableList[1]->tabName, 32)), "Table 2");
  EXPECT_EQ(list->model()->rowCount(), 2);
  // The clipboard keeps its table across New.
  ASSERT_TRUE(TablePanePart().EditCommand(FourCC("zpas")));
  EXPECT_EQ(std::string(FieldText(TableList[1]->tabName, 32)), "Ramp");
  EXPECT_FALSE(gDontRun.load());
}

}  // namespace
}  // namespace zm
