// A flat list whose texts come from a Qt-free editor: row r (1-based in the editor) shows
// text(r, column). The model keeps only the row count; a refresh redraws the rows whose texts
// changed since they were last drawn. Rows may be dragged as sources of one kind (ui/source_drag.h).
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

namespace zm {

class TextRowsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using TextOf = std::function<std::string(int row, int column)>;

  TextRowsModel(QStringList headers, TextOf text, QObject* parent = nullptr);

  // Rows 1..count (a reset of the view's rows).
  void SetRows(int count);
  int Rows() const { return rows_; }
  // Row (1-based) drawn again.
  void RedrawRow(int row);
  // Redraws the rows of `column` whose text changed; returns how many.
  int RefreshColumn(int column);
  // Rows can be dragged as sources of this kind (patchSrcType), their ids the 1-based rows.
  void SetDragKind(int kind) { dragKind_ = kind; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override;

 private:
  QStringList headers_;
  TextOf text_;
  int rows_ = 0;
  int dragKind_ = -1;
  mutable std::vector<std::vector<std::string>> drawn_;  // per column, the texts last drawn
};

}  // namespace zm
