// The Qt model of one source browser of the Sensors drawer, over the rows of its kind
// (ui/source_browsers.h). Rows are identified by the browser's item ids; the model keeps the texts
// it last showed, so that a refresh redraws only the rows whose texts changed, and rebuilds itself
// when rows came or went. Drags carry the private source MIME type (ui/source_drag.h). GUI thread.
#pragma once

#include <QAbstractItemModel>
#include <QStringList>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zm {

class SourceBrowserKind;

class SourceBrowserModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit SourceBrowserModel(const SourceBrowserKind* kind, QObject* parent = nullptr);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override;

  const SourceBrowserKind* Kind() const { return kind_; }
  // Rebuilds the rows when the kind's rows changed (true), else redraws the rows shown (top level
  // and open containers) whose texts changed. Returns the number of rows redrawn in *redrawn.
  bool Sync(int* redrawn = nullptr);
  // Redraws one row when its texts changed.
  void RefreshRow(int id);
  // A container row was opened or closed in the view (only open containers refresh).
  void SetOpen(int id, bool open);
  QModelIndex IndexOfId(int id, int column = 0) const;
  int IdOf(const QModelIndex& index) const;

 private:
  struct Node {
    int parent = 0;
    int row = 0;
    int order = 0;  // position in a walk of the whole tree
    std::vector<int> children;
    QStringList shown;
  };
  using Tree = std::unordered_map<int, Node>;
  Tree BuildTree() const;
  bool SameShape(const Tree& other) const;
  bool RefreshNode(int id, Node& node);

  const SourceBrowserKind* kind_;
  Tree nodes_;  // id 0 is the root
  std::unordered_set<int> open_;
};

}  // namespace zm
