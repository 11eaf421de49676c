// The rows of the action list 'Fzm2' 1000: one per action of ActionList, in index order, each its
// in-use mark and name. The model keeps its own row count and texts, brought up to date by Sync
// (rows added or removed at the end, changed texts) or Rebuild (every row again), so that the
// view never sees a count change without being told. GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <vector>

namespace zm {

class ActionListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Rows to the number of actions, then the texts that changed.
  void Sync();
  // Every row again (after a removal the rows after it all change).
  void Rebuild();
  // The text of one action's row again.
  void RowChanged(int action);

 private:
  static QString RowText(int action);
  std::vector<QString> texts_;
};

}  // namespace zm
