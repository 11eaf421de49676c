// What a user's hands do in the program's windows, for the tests that drive the real shell: press
// the button that carries a command, pick an item of the Edit menu, select a row of a list.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QLatin1String>
#include <QMimeData>
#include <QModelIndexList>
#include <QTest>
#include <QTreeView>
#include <QWidget>

#include "platform/command_code.h"
#include "ui/commands.h"
#include "ui/controls.h"
#include "ui/interface.h"

namespace zm::test {

// Runs the event loop (and only it) until `done` holds or `ms` have passed; false when time ran out.
inline bool EventsUntil(int ms, const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qSleep(2);
  }
  return true;
}

// The button of `window` that carries `command`, clicked as a person clicks it.
inline void Press(QWidget* window, const char* command) {
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
    if (b->property("command").toString() == QLatin1String(command)) {
      b->click();
      return;
    }
  }
  ADD_FAILURE() << "no button for " << command;
}
// The menu item of `window` that carries `command`, chosen as a user chooses it.
inline void MenuCommand(QWidget* window, const char* command) {
  for (QAction* a : window->findChildren<QAction*>()) {
    CommandCode code = 0;
    if (CommandOf(a, &code) && code == FourCC(command)) {
      a->trigger();
      return;
    }
  }
  ADD_FAILURE() << "no menu item " << command;
}
// Item `item` of the Edit menu, when it is there and enabled; false otherwise.
inline bool Menu(int item) {
  QAction* a = MenuItem(kEditMenuID, item);
  if (a == nullptr || !a->isEnabled()) return false;
  a->trigger();
  return true;
}
// Picks source kind `item` in the Sensors drawer's popup with the keyboard; returns its browser.
inline QTreeView* SourceBrowser(int item) {
  auto* popup = Controls().Get<QComboBox>(sensorsWindow, "FbMJ", 9500);
  if (popup == nullptr) return nullptr;
  popup->setFocus();
  while (popup->currentIndex() + 1 < item) QTest::keyClick(popup, Qt::Key_Down);
  while (popup->currentIndex() + 1 > item) QTest::keyClick(popup, Qt::Key_Up);
  static const int kViews[9] = {0, 9000, 9001, 9002, 9003, 9004, 9005, 9007, 9006};
  return popup->currentIndex() + 1 == item
             ? Controls().Get<QTreeView>(sensorsWindow, "FbMJ", kViews[item])
             : nullptr;
}
// A drag of `data` (a copy) that ends on the middle of `target`: true when the target takes it
// both as the drag enters and at the drop.
inline bool DropOnto(QWidget* target, QMimeData* data) {
  if (target == nullptr || data == nullptr) return false;
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}
inline void SelectRow(QTreeView* view, int row) {
  view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
// The one selected row of `view`, or -1 when none or several are.
inline int SelectedRow(QTreeView* view) {
  const QModelIndexList rows = view->selectionModel()->selectedRows();
  return rows.size() == 1 ? rows.first().row() : -1;
}

}  // namespace zm::test
