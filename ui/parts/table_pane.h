// The Tables tab (the table editor: name, graph, read-outs, generators) and the Tables drawer (the
// table list). The rules live in ui/table_editor.h; this side draws, turns user signals into
// those entry points and shows what they change.
#pragma once

#include <QAbstractListModel>
#include <QWidget>

#include "engine/table.h"
#include "ui/table_editor.h"

class QPainter;

namespace zm {

class WindowPart;

// The colours of the graph.
QColor TableSelectionColour();  // (0.42, 0.62, 0.42)
QColor TableBarColour();        // (0.42, 0.62, 0.82)

// Draws the graph of `tab` into `bounds` (the view's own rectangle): white ground, the selection
// rectangle, the curve one point per pixel column, the learned range and the last input in the
// bottom band. A null table draws the ground only.
void RenderTableGraph(QPainter& painter, const QRect& bounds, const _tab* tab,
                      const float selectRect[4]);

// The graph view 'Ftab' 500: draws the selected table and selects a range with the mouse.
class TableGraph : public QWidget {
  Q_OBJECT
 public:
  explicit TableGraph(QWidget* parent = nullptr);
  // The read-outs of the last mouse event.
  TableReadouts lastReadouts;

 signals:
  // The read-outs or the rectangle changed (after every mouse event the graph handles).
  void pointerChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Mouse(int kind, QPointF at);
};

// The rows of the table list 'Ftab' 1000: one per table, "• name" when an action uses it.
class TableListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The rows follow gMaxTables again.
  void Rebuild();
  void RefreshRow(int row);

 private:
  int rows_ = 0;
};

WindowPart& TablePanePart();

}  // namespace zm
