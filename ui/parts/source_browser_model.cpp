/*
 * Presents one source browser's rows as a Qt tree model, built by walking its kind's Children
 * lists from root id 0 into a map from item id to node. Each node keeps its parent, its row under
 * that parent, its place in the walk and the texts last shown. Sync is the periodic entry point:
 * if the kind's rows changed shape it resets the whole model, otherwise it compares texts and
 * signals only the rows that changed. Only the top rows and the children of containers marked open
 * through SetOpen are polled. Drags are packed as SourceDragPayload in the order of the rows on
 * screen.
 */
#include "ui/parts/source_browser_model.h"

#include <QMimeData>
#include <algorithm>
#include <string>

#include "ui/source_browsers.h"
#include "ui/source_drag.h"

namespace zm {

SourceBrowserModel::SourceBrowserModel(const SourceBrowserKind* kind, QObject* parent)
    : QAbstractItemModel(parent), kind_(kind) {
  // The tree exists from construction, so the view can query it before the first Sync.
  nodes_ = BuildTree();
}

SourceBrowserModel::Tree SourceBrowserModel::BuildTree() const {
  Tree tree;
  tree[0] = Node{};
  if (kind_ == nullptr) return tree;
  int order = 0;  // the walk's order is the order of the rows on screen (drag order)
  auto visit = [&](auto&& self, int id, int depth) -> void {
    if (depth > 4) return;  // every browser is at most three levels deep
    const std::vector<int> children = kind_->Children(id);
    for (int child : children) {
      // A repeated id keeps its first place; a later occurrence and its subtree are skipped.
      if (child <= 0 || tree.count(child)) continue;  // ids are positive and unique
      Node c;
      c.parent = id;
      // row is the index in the parent's children list, as index() looks it up.
      c.row = static_cast<int>(tree[id].children.size());
      // Pre-order numbering: root children [5,7], with 5 having [9], gives 5→1, 9→2, 7→3, which is
      // the top-to-bottom order mimeData sorts by.
      c.order = ++order;
      for (int col = 0; col < kind_->Columns(); ++col)
        c.shown << QString::fromStdString(kind_->Text(child, col));
      tree[id].children.push_back(child);
      tree[child] = std::move(c);
      // Recursing right after inserting the child numbers its descendants before its next sibling.
      self(self, child, depth + 1);
    }
  };
  visit(visit, 0, 0);
  return tree;
}

bool SourceBrowserModel::SameShape(const Tree& other) const {
  if (other.size() != nodes_.size()) return false;
  for (const auto& [id, node] : other) {
    auto it = nodes_.find(id);
    if (it == nodes_.end() || it->second.children != node.children) return false;
  }
  return true;
}

// Compares every shown column with the kind's current text and emits a single dataChanged over
// columns 0..n-1 of that row; returns whether any column differed.
bool SourceBrowserModel::RefreshNode(int id, Node& node) {
  bool changed = false;
  for (int col = 0; col < node.shown.size(); ++col) {
    QString text = QString::fromStdString(kind_->Text(id, col));
    if (text != node.shown[col]) {
      node.shown[col] = std::move(text);
      changed = true;
    }
  }
  if (changed) emit dataChanged(createIndex(node.row, 0, quintptr(id)),
                                createIndex(node.row, int(node.shown.size()) - 1, quintptr(id)));
  return changed;
}

// The shape check covers three levels: the root's children, each top row's children and their
// children's children. Any difference rebuilds the tree.
bool SourceBrowserModel::Sync(int* redrawn) {
  if (redrawn) *redrawn = 0;
  if (kind_ == nullptr) return false;
  // The shape alone first: the children of the root and of every row.
  Tree shape;
  shape[0].children = kind_->Children(0);
  bool same = shape[0].children == nodes_[0].children;
  for (size_t i = 0; same && i < shape[0].children.size(); ++i) {
    const int top = shape[0].children[i];
    std::vector<int> kids = kind_->Children(top);
    if (kids != nodes_[top].children) same = false;
    for (size_t j = 0; same && j < kids.size(); ++j)
      if (kind_->Children(kids[j]) != nodes_[kids[j]].children) same = false;
  }
  if (!same) {
    beginResetModel();
    nodes_ = BuildTree();
    // Ids that no longer exist leave the open set, so they are not polled after the rebuild.
    for (auto it = open_.begin(); it != open_.end();) {
      if (nodes_.count(*it)) ++it; else it = open_.erase(it);
    }
    endResetModel();
    // After a reset the view rereads everything, so *redrawn stays 0.
    return true;
  }
  int count = 0;
  for (int top : nodes_[0].children) {
    if (RefreshNode(top, nodes_[top])) ++count;
  }
  // Closed containers' children are not polled; SetOpen catches them up when they open.
  for (int container : open_) {
    auto it = nodes_.find(container);
    if (it == nodes_.end()) continue;
    for (int child : it->second.children)
      if (RefreshNode(child, nodes_[child])) ++count;
  }
  if (redrawn) *redrawn = count;
  return false;
}

void SourceBrowserModel::RefreshRow(int id) {
  auto it = nodes_.find(id);
  // The root and unknown ids are ignored.
  if (id != 0 && it != nodes_.end()) RefreshNode(id, it->second);
}

void SourceBrowserModel::SetOpen(int id, bool open) {
  if (open) open_.insert(id); else open_.erase(id);
  if (kind_) kind_->Opened(id, open);
  // Refreshing on open shows texts that changed while the container was closed and not polled.
  if (open) {
    // What changed while it was closed.
    auto it = nodes_.find(id);
    if (it != nodes_.end())
      for (int child : it->second.children) RefreshNode(child, nodes_[child]);
  }
}

QModelIndex SourceBrowserModel::IndexOfId(int id, int column) const {
  auto it = nodes_.find(id);
  // The root, unknown ids and out-of-range columns give an invalid index.
  if (id == 0 || it == nodes_.end() || column < 0 || column >= columnCount()) return {};
  return createIndex(it->second.row, column, quintptr(id));
}

int SourceBrowserModel::IdOf(const QModelIndex& index) const {
  // Each index carries the item id as its internal id; an invalid index stands for the root, id 0.
  return index.isValid() ? static_cast<int>(index.internalId()) : 0;
}

QModelIndex SourceBrowserModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= columnCount()) return {};
  // Only column 0 has children, so indexes in other columns have no rows under them.
  if (parent.isValid() && parent.column() != 0) return {};
  auto it = nodes_.find(IdOf(parent));
  if (it == nodes_.end() || row >= static_cast<int>(it->second.children.size())) return {};
  return createIndex(row, column, quintptr(it->second.children[static_cast<size_t>(row)]));
}

QModelIndex SourceBrowserModel::parent(const QModelIndex& child) const {
  auto it = nodes_.find(IdOf(child));
  // Top rows have parent 0 and report the invalid root index as their parent.
  if (!child.isValid() || it == nodes_.end() || it->second.parent == 0) return {};
  return IndexOfId(it->second.parent);
}

int SourceBrowserModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  auto it = nodes_.find(IdOf(parent));
  return it == nodes_.end() ? 0 : static_cast<int>(it->second.children.size());
}

int SourceBrowserModel::columnCount(const QModelIndex& parent) const {
  (void)parent;
  // Without a kind there is one empty column.
  return kind_ ? kind_->Columns() : 1;
}

QVariant SourceBrowserModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  auto it = nodes_.find(IdOf(index));
  if (it == nodes_.end()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return index.column() < it->second.shown.size() ? it->second.shown[index.column()]
                                                       : QString();
    case Qt::ToolTipRole: {
      const std::string tip = kind_ ? kind_->ToolTip(it->first) : std::string();
      if (tip.empty()) return {};
      return QString::fromStdString(tip);
    }
    case Qt::TextAlignmentRole:
      // Value columns are right-aligned; column 0 keeps the default alignment.
      if (index.column() > 0) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default:
      return {};
  }
}

QVariant SourceBrowserModel::headerData(int section, Qt::Orientation orientation,
                                        int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || kind_ == nullptr) return {};
  if (section < 0 || section >= columnCount()) return {};
  return QString::fromStdString(kind_->Header(section));
}

Qt::ItemFlags SourceBrowserModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (kind_ && kind_->CanDrag(IdOf(index))) f |= Qt::ItemIsDragEnabled;
  return f;
}

QStringList SourceBrowserModel::mimeTypes() const { return {QString::fromLatin1(kSourceItemsMime)}; }

Qt::DropActions SourceBrowserModel::supportedDragActions() const { return Qt::CopyAction; }

QMimeData* SourceBrowserModel::mimeData(const QModelIndexList& indexes) const {
  if (kind_ == nullptr) return nullptr;
  // One entry per row, in the order the rows stand in the browser.
  std::vector<std::pair<int, int>> rows;  // (order, id)
  // A selected row yields one index per column, so ids are de-duplicated before sorting.
  for (const QModelIndex& i : indexes) {
    const int id = IdOf(i);
    auto it = nodes_.find(id);
    if (id == 0 || it == nodes_.end()) continue;
    if (std::find_if(rows.begin(), rows.end(), [&](auto& r) { return r.second == id; }) ==
        rows.end())
      rows.emplace_back(it->second.order, id);
  }
  std::sort(rows.begin(), rows.end());
  SourceDragPayload payload;
  payload.kind = kind_->DragType();
  QStringList texts;
  int wholeId = 0;
  QString wholeText;
  for (const auto& [order, id] : rows) {
    (void)order;
    if (!kind_->CanDrag(id)) continue;
    std::string text;
    bool whole = false;
    if (!kind_->Drag(id, &text, &whole)) continue;
    // When several whole rows are selected, the last in screen order wins.
    if (whole) {
      wholeId = id;
      wholeText = QString::fromStdString(text);
    } else {
      payload.ids.push_back(id);
      texts << QString::fromStdString(text);
    }
  }
  if (wholeId != 0) {
    // A whole device (remote, board, object) fills lines of its own: it goes alone.
    payload.whole = true;
    payload.ids = {wholeId};
    texts = QStringList{wholeText};
    std::string ignored;
    bool whole = false;
    kind_->Drag(wholeId, &ignored, &whole);  // the drag state names the row that goes
  }
  // Nothing draggable gives no drag at all.
  if (payload.ids.empty()) return nullptr;
  QMimeData* data = EncodeSourceDrag(payload);
  data->setText(texts.join(QLatin1Char('\n')));
  return data;
}

}  // namespace zm
