/*
 * Lists one display text per action for a list view, with each row's text taken from
 * ActionRowText. The texts are cached in texts_, so a view sees changes in the actions only after
 * Sync, Rebuild or RowChanged. Sync adds or removes rows with the matching signals, then checks
 * every row's text. Rebuild resets the whole model, and RowChanged updates one row.
 */
#include "ui/parts/action_list_model.h"

#include <algorithm>

#include "engine/model.h"
#include "ui/action_list.h"

namespace zm {

namespace {

// E.g. a negative gMaxActions gives 0 rows; a count above kMaxActions is capped there.
int ActionCount() { return std::clamp(gMaxActions, 0, kMaxActions); }

}  // namespace

int ActionListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the root has rows.
  return parent.isValid() ? 0 : static_cast<int>(texts_.size());
}

QVariant ActionListModel::data(const QModelIndex& index, int role) const {
  // Indexes that are invalid or have a parent give an empty value.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return {};
  if (role != Qt::DisplayRole) return {};
  return texts_[static_cast<std::size_t>(index.row())];
}

Qt::ItemFlags ActionListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Names are edited in the action editor's name field, not in the list.
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

QString ActionListModel::RowText(int action) {
  return QString::fromStdString(ActionRowText(action));
}

void ActionListModel::Sync() {
  // E.g. 5 rows and 3 actions: rows 3 and 4 are removed, then rows 0 to 2 are checked.
  const int n = ActionCount();
  const int rows = static_cast<int>(texts_.size());
  if (n > rows) {
    beginInsertRows({}, rows, n - 1);
    for (int r = rows; r < n; ++r) texts_.push_back(RowText(r));
    endInsertRows();
  } else if (n < rows) {
    beginRemoveRows({}, n, rows - 1);
    texts_.resize(static_cast<std::size_t>(n));
    endRemoveRows();
  }
  for (int r = 0; r < n; ++r) RowChanged(r);
}

void ActionListModel::Rebuild() {
  beginResetModel();
  texts_.clear();
  for (int r = 0; r < ActionCount(); ++r) texts_.push_back(RowText(r));
  endResetModel();
}

void ActionListModel::RowChanged(int action) {
  // Out-of-range actions are ignored, and unchanged text signals nothing.
  if (action < 0 || action >= static_cast<int>(texts_.size())) return;
  QString text = RowText(action);
  QString& kept = texts_[static_cast<std::size_t>(action)];
  if (text == kept) return;
  kept = std::move(text);
  const QModelIndex i = index(action, 0);
  emit dataChanged(i, i, {Qt::DisplayRole});
}

}  // namespace zm
