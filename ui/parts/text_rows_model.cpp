/*
 * Backs a flat Qt table view with texts pulled on demand from a callback: editor rows are 1-based
 * and view rows 0-based. SetRows resets the shape and blanks a per-column cache of drawn texts.
 * data records each text it hands to the view in that cache, so RefreshColumn can compare the
 * callback's current text against it and emit dataChanged only for cells that differ. RedrawRow
 * repaints a whole row without comparing. Dragging stays off until a kind of 0 or more is set;
 * then the selected rows encode as a source payload of sorted, unique ids plus a plain-text list
 * of their column 0 texts.
 */
#include "ui/parts/text_rows_model.h"

#include <QMimeData>
#include <algorithm>

#include "ui/source_drag.h"

namespace zm {

TextRowsModel::TextRowsModel(QStringList headers, TextOf text, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)), text_(std::move(text)) {
  // One cache vector per header column, each empty until SetRows or RefreshColumn sizes it.
  drawn_.resize(static_cast<size_t>(headers_.size()));
}

void TextRowsModel::SetRows(int count) {
  beginResetModel();
  // A negative count becomes zero. Each cache is refilled with empty strings, so the first refresh
  // after a reset counts every row whose text is non-empty as changed.
  rows_ = count < 0 ? 0 : count;
  for (auto& column : drawn_) column.assign(static_cast<size_t>(rows_), std::string());
  endResetModel();
}

void TextRowsModel::RedrawRow(int row) {
  // Row is 1-based, so row 3 repaints view row 2 across every column; row 0 or a row past the
  // count does nothing.
  if (row < 1 || row > rows_) return;
  emit dataChanged(index(row - 1, 0), index(row - 1, columnCount() - 1), {Qt::DisplayRole});
}

int TextRowsModel::RefreshColumn(int column) {
  if (column < 0 || column >= columnCount()) return 0;
  auto& drawn = drawn_[static_cast<size_t>(column)];
  // Keeps the cache as long as rows_, so indexing it below stays in range.
  drawn.resize(static_cast<size_t>(rows_));
  int changed = 0;
  for (int r = 0; r < rows_; ++r) {
    std::string now = text_(r + 1, column);
    // An unchanged text emits nothing and is not counted.
    if (now == drawn[static_cast<size_t>(r)]) continue;
    drawn[static_cast<size_t>(r)] = std::move(now);
    const QModelIndex i = index(r, column);
    emit dataChanged(i, i, {Qt::DisplayRole});
    ++changed;
  }
  return changed;
}

int TextRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TextRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant TextRowsModel::data(const QModelIndex& index, int role) const {
  // Only display text is served; any other role, or a row past the count, gets an empty variant.
  if (!index.isValid() || index.row() >= rows_ || role != Qt::DisplayRole) return {};
  std::string text = text_(index.row() + 1, index.column());
  auto& drawn = drawn_[static_cast<size_t>(index.column())];
  // drawn_ is mutable because data is const. Recording what the view was handed lets RefreshColumn
  // skip cells that already show the current text.
  if (static_cast<size_t>(index.row()) < drawn.size()) drawn[static_cast<size_t>(index.row())] = text;
  return QString::fromStdString(text);
}

QVariant TextRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers_.size())
    return {};
  return headers_[section];
}

Qt::ItemFlags TextRowsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  // With the default kind of -1, rows can be selected but not dragged.
  if (dragKind_ >= 0) f |= Qt::ItemIsDragEnabled;
  return f;
}

QStringList TextRowsModel::mimeTypes() const {
  return dragKind_ >= 0 ? QStringList{QString::fromLatin1(kSourceItemsMime)} : QStringList{};
}

QMimeData* TextRowsModel::mimeData(const QModelIndexList& indexes) const {
  if (dragKind_ < 0) return nullptr;
  SourceDragPayload payload;
  payload.kind = dragKind_;
  for (const QModelIndex& i : indexes)
    if (i.isValid() && i.row() < rows_) payload.ids.push_back(i.row() + 1);
  std::sort(payload.ids.begin(), payload.ids.end());
  payload.ids.erase(std::unique(payload.ids.begin(), payload.ids.end()), payload.ids.end());
  // A selection with no valid row starts no drag.
  if (payload.ids.empty()) return nullptr;
  QMimeData* data = EncodeSourceDrag(payload);
  // A text flavour with the names, for drops outside the program.
  QStringList names;
  // Each dragged row is named by its column 0 text.
  for (int id : payload.ids) names << QString::fromStdString(text_(id, 0));
  data->setText(names.join(QLatin1Char('\n')));
  return data;
}

Qt::DropActions TextRowsModel::supportedDragActions() const {
  return dragKind_ >= 0 ? Qt::CopyAction : Qt::IgnoreAction;
}

}  // namespace zm
