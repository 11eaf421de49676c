/*
 * Builds and runs the Tables tab: a graph of the selected table's curve with its learned input
 * band, a list of tables and the name, numbers, invert and generator controls. TablePane is a
 * window part that finds its page in the main window on Install, creates the graph and read-out
 * labels, and binds the list in the tables window. It then registers itself as the
 * TableEditorView, through which the table editor pushes display changes back to it. User actions
 * arrive as four-letter commands through Command and EditCommand and go to table editor functions.
 * The globals gSelectedTable, gTableNameEdit, gTableContentEdit and gMouseDownInTable are shared
 * with that editor.
 */
#include "ui/parts/table_pane.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/model.h"
#include "platform/text.h"
#include "ui/editor_links.h"
#include "ui/interface.h"
#include "ui/shell.h"
#include "ui/table_editor.h"
#include "ui/window_parts.h"
#include "ui/typed_text.h"
#include "ui_TablePane.h"

namespace zm {

QColor TableSelectionColour() { return QColor::fromRgbF(0.42f, 0.62f, 0.42f); }
QColor TableBarColour() { return QColor::fromRgbF(0.42f, 0.62f, 0.82f); }

// Draws into bounds, whose bottom kTableBandHeight pixels hold the input band; a null table or a
// non-positive area leaves only the white fill.
void RenderTableGraph(QPainter& painter, const QRect& bounds, const _tab* tab,
                      const float selectRect[4]) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(bounds, Qt::white);
  const int w = bounds.width();
  const int h = bounds.height() - kTableBandHeight;
  if (tab == nullptr || w <= 0 || h <= 0) {
    painter.restore();
    return;
  }
  const qreal x0 = bounds.x();
  const qreal y0 = bounds.y();

  // The selection rectangle is relative to bounds and may have a negative width or height;
  // normalized() flips it into a drawable rectangle.
  if (selectRect[2] != 0.0f || selectRect[3] != 0.0f) {
    const QRectF sel(x0 + selectRect[0], y0 + selectRect[1], selectRect[2], selectRect[3]);
    painter.fillRect(sel.normalized(), TableSelectionColour());
  }

  // The curve: one point per pixel column, drawn as one polyline.
  const std::vector<int> columns = CurveColumnPoints(w, kTablePoints);
  QPolygonF line;
  line.reserve(w);
  // The polyline starts at the bottom-left, value 0, and takes one table point for each following
  // pixel column.
  line << QPointF(x0, y0 + h);
  for (int i = 1; i < w; ++i) {
    float v = tab->tabValues[columns[static_cast<size_t>(i)]];
    if (!std::isfinite(v)) v = 0.0f;
    v = std::clamp(v, -1.0f, 2.0f);  // a wild point must not send the pen far off the view
    // Value 1 maps to the top and 0 to the bottom: with h = 100, v = 0.5 is drawn 50 pixels below
    // y0.
    line << QPointF(x0 + i, y0 + h - h * static_cast<qreal>(v));
  }
  QPen pen(Qt::black);
  pen.setWidth(0);
  painter.setPen(pen);
  painter.drawPolyline(line);

  // The learned input range and the last input below the curve area.
  // The tick writes these while the table is shown.
  const float mn = std::atomic_ref<float>(const_cast<float&>(tab->tabInputMin)).load(std::memory_order_relaxed);
  const float mx = std::atomic_ref<float>(const_cast<float&>(tab->tabInputMax)).load(std::memory_order_relaxed);
  if (mn <= mx && std::isfinite(mn) && std::isfinite(mx)) {
    // mn and mx are fractions of the width: with w = 200, mn = 0.25 and mx = 0.75 the band spans
    // x0+50 to x0+150.
    const qreal left = x0 + static_cast<qreal>(mn) * w;
    const qreal bandY = y0 + h;
    painter.fillRect(QRectF(left, bandY, static_cast<qreal>(mx - mn) * w, kTableBandHeight),
                     TableSelectionColour());
    const float seen = std::atomic_ref<float>(const_cast<float&>(tab->tabLastInput)).load(std::memory_order_relaxed);
    const float last = std::isfinite(seen) ? seen : 0.0f;
    // The last-input bar runs from the band's left edge to the last input, and is drawn only when
    // that lies to the right.
    const qreal right = x0 + std::trunc(static_cast<qreal>(last) * w);
    if (right > left)
      painter.fillRect(QRectF(left, bandY, right - left, kTableBandHeight), TableBarColour());
  }
  painter.restore();
}

// ---- Graph view -----------------------------------------------------------------------------------
TableGraph::TableGraph(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
  // A click on the graph takes the focus, so that a pending name or numbers edit ends there.
  setFocusPolicy(Qt::ClickFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TableGraph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The index is checked against both the live table count and the array size before TableList is
  // read.
  const _tab* tab = gSelectedTable >= 0 && gSelectedTable < gMaxTables && gSelectedTable < kMaxTables
                        ? TableList[gSelectedTable]
                        : nullptr;
  RenderTableGraph(p, rect(), tab, gSelectRect);
}

void TableGraph::Mouse(int kind, QPointF at) {
  // The editor turns the pointer position into read-out texts and positions; pointerChanged then
  // makes the pane place the labels.
  lastReadouts = ShowXYDataOfMouse(kind, static_cast<float>(at.x()), static_cast<float>(at.y()),
                                   static_cast<float>(width()), static_cast<float>(height()),
                                   gDataRange.load());
  update();
  emit pointerChanged();
}

void TableGraph::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  Mouse(kTableMouseDown, event->position());
  // The flag is set after the down event is reported, so the press itself is reported as a down
  // and only later moves count as drags.
  gMouseDownInTable = true;
}

void TableGraph::mouseMoveEvent(QMouseEvent* event) {
  // The graph keeps the mouse while a button is down, so a drag may leave it.
  const bool dragging = gMouseDownInTable && (event->buttons() & Qt::LeftButton);
  Mouse(dragging ? kTableMouseDragged : kTableMouseMoved, event->position());
}

void TableGraph::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) gMouseDownInTable = false;
}

// ---- List model -----------------------------------------------------------------------------------
int TableListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

QVariant TableListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_ || index.column() != 0) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  return QString::fromStdString(TableRowText(index.row()));
}

void TableListModel::Rebuild() {
  beginResetModel();
  // The row count follows gMaxTables, held within 0..kMaxTables.
  rows_ = std::clamp(gMaxTables, 0, kMaxTables);
  endResetModel();
}

void TableListModel::RefreshRow(int row) {
  if (row < 0 || row >= rows_) return;
  const QModelIndex i = index(row, 0);
  emit dataChanged(i, i);
}

// ---- The part -------------------------------------------------------------------------------------
namespace {

// Index of the Tables tab in the tab control; Refresh and TabShown act only for it.
constexpr int kTablesTab = 3;

struct Generator {
  const char* text;
  const char* command;
};
// Menu entries of the Generate button; the last digit of each command is the generator number
// Command extracts.
constexpr Generator kGenerators[] = {
    {"Scale to Learned Range", "Tgn1"}, {"Linear", "Tgn2"}, {"Logarithmic", "Tgn3"},
    {"Exponential", "Tgn4"},            {"Random", "Tgn5"}, {"Numbers", "Tgn6"},
};

class TablePane : public WindowPart, public TableEditorView {
 public:
  const char* Name() const override { return "Tables"; }

  // Needs the main window and its page 803; without them nothing is built and every QPointer field
  // stays null.
  void Install() override {
    if (!mainWindow) return;
    QWidget* page = Controls().Find(mainWindow, "FbMJ", 803);
    if (page == nullptr) return;
    pane_ = new QWidget(page);
    ui_.setupUi(pane_);
    // An existing page layout is reused, otherwise a vertical one is created.
    auto* layout = page->layout() ? page->layout() : new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane_);

    BuildGraphArea();
    auto* menu = new QMenu(ui_.tableGenerateButton);
    for (const Generator& g : kGenerators) {
      QAction* a = menu->addAction(QString::fromLatin1(g.text));
      // Each action carries its command code, one of Tgn1..Tgn6 handled by Command.
      a->setProperty("command", QString::fromLatin1(g.command));
    }
    ui_.tableGenerateButton->setMenu(menu);

    Controls().Register(mainWindow);
    Commands().Connect(pane_, mainWindow);

    nameField_ = ui_.Ftab_201;
    numbersField_ = ui_.Ftab_400;
    invertBox_ = ui_.Ftab_301;
    scaleButton_ = ui_.Ftab_300;
    // Typing marks a pending name edit; CommitName acts only while that mark is set.
    QObject::connect(nameField_, &QLineEdit::textEdited, nameField_,
                     [this](const QString&) { Command(FourCC("Tbnm")); });
    // Return, Enter, the focus leaving a field or the window closing ends its edit.
    WatchTypedText(nameField_, [this] { CommitName(); });
    QObject::connect(numbersField_, &QLineEdit::textEdited, numbersField_,
                     [this](const QString&) { Command(FourCC("Tedi")); });
    // Ending the numbers edit clears its flag and refreshes the Edit menu, so Copy and Paste stop
    // going to the field.
    WatchTypedText(numbersField_, [] {
      if (!gTableContentEdit) return;
      gTableContentEdit = false;
      SetEditMenus();
    });

    if (tablesWindow) {
      list_ = Controls().Get<QTreeView>(tablesWindow, "Ftab", 1000);
      if (list_) {
        model_ = new TableListModel(list_);
        list_->setModel(model_);
        // quietList_ suppresses this during Rebuild and SelectListRow, so only the user's choice
        // shows a table.
        QObject::connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, list_,
                         [this](const QModelIndex& now, const QModelIndex&) {
                           if (quietList_ || !now.isValid()) return;
                           RowChosen(now.row());
                         });
      }
    }

    Links().showSelectedTable = [](int i) { ShowSelectedTable(i); };
    Links().createAndJump2Table = [](int action) { return CreateAndJump2Table(action); };
    Links().refreshTableList = [this] { RefreshAllRows(); };
    SetTableEditorView(this);
    InstallTableGeneratorHooks();
  }

  void Remove() override {
    RemoveTableGeneratorHooks();
    // The view is cleared only if it is still this pane.
    if (&GetTableEditorView() == this) SetTableEditorView(nullptr);
    Links().showSelectedTable = nullptr;
    Links().createAndJump2Table = nullptr;
    Links().refreshTableList = nullptr;
    // Pointers are nulled by hand because the part outlives the widgets; later calls then find
    // nothing and return.
    pane_ = nullptr;
    graph_ = nullptr;
    list_ = nullptr;
    model_ = nullptr;
    nameField_ = numbersField_ = nullptr;
    invertBox_ = nullptr;
    scaleButton_ = nullptr;
    for (auto& l : readouts_) l = nullptr;
    for (auto& l : rangeLabels_) l = nullptr;
    ResetTableEditorState();
  }

  // With no tables one is made first; otherwise the list and the table popups are rebuilt from the
  // loaded tables.
  void InitLists() override {
    if (gMaxTables == 0) {
      MakeFirstTable();
    } else {
      ListChanged();
      TablePopupsChanged();
    }
    // The list starts on its last table.
    gSelectedTable = gMaxTables > 0 ? gMaxTables - 1 : 0;
    SelectListRow(gSelectedTable);
    ShowSelectedTable(gSelectedTable);
  }

  bool Command(CommandCode code) override {
    switch (code) {
      case FourCC("Tnew"): NewTable(); break;
      case FourCC("Tdel"): DeleteTable(); break;
      case FourCC("Tdup"): DuplicateTable(); break;
      case FourCC("Tbnm"): gTableNameEdit = true; break;
      case FourCC("Tedi"):
        gTableContentEdit = true;
        SetEditMenus();
        break;
      case FourCC("Tinv"):
        if (invertBox_) gInvertTable = invertBox_->isChecked();
        break;
      case FourCC("Rsca"): ResetTableScale(); break;
      case FourCC("Tgn1"):
      case FourCC("Tgn2"):
      case FourCC("Tgn3"):
      case FourCC("Tgn4"):
      case FourCC("Tgn5"):
      case FourCC("Tgn6"): {
        // The generator number is the low byte minus '0': a low byte of '3' gives 3, matching the
        // order of kGenerators.
        const int n = static_cast<int>(code & 0xFF) - '0';
        const std::string numbers =
            numbersField_ ? numbersField_->text().left(kMaxNumbersText).toStdString() : std::string();
        // Without a graph the generator receives a 0×0 area.
        const float w = graph_ ? static_cast<float>(graph_->width()) : 0.0f;
        const float h = graph_ ? static_cast<float>(graph_->height()) : 0.0f;
        RunTableGenerator(n, w, h, gDataRange.load(), numbers);
        break;
      }
      default:
        return false;
    }
    return true;
  }

  int EditFamily() const override { return kEditTables; }

  bool EditCommand(CommandCode code) override {
    switch (code) {
      // Undo restores the selected table from its undo buffer.
      case FourCC("zund"): RecallTableUndo(gSelectedTable); return true;
      case FourCC("zcop"):
        // While the numbers field is being edited, Copy and Paste act on its text; otherwise on
        // the whole table.
        if (gTableContentEdit && numbersField_) {
          numbersField_->copy();
        } else {
          CopyTable();
        }
        return true;
      case FourCC("zpas"):
        if (gTableContentEdit && numbersField_) {
          numbersField_->paste();
        } else {
          PasteTable();
        }
        return true;
      case FourCC("zclr"): DeleteTable(); return true;
      default: return false;
    }
  }

  EditMenuState EditState() const override {
    EditMenuState s;
    s.undoMode = gTableEditBuf.mode;
    s.copy = true;
    // Paste is offered while editing numbers, since the field takes text, or when the table
    // clipboard holds a table.
    s.paste = gTableContentEdit || TableClipboardFull();
    s.clear = true;
    return s;
  }

  void Refresh(int tab) override {
    // Only the Tables tab with a visible graph repaints; other tabs' refreshes cost nothing here.
    if (tab != kTablesTab || !graph_ || !graph_->isVisible()) return;
    graph_->update();
    UpdateRangeLabels();
  }

  void TabShown(int tab) override {
    if (tab == kTablesTab) Refresh(tab);
  }

  void ConfigurationCleared() override {
    // The tables of the old configuration are gone: no undo may reach the new ones. The clipboard
    // holds a whole copy and stays.
    ClearTableUndo();
    gTableNameEdit = false;
    gTableContentEdit = false;
    gMouseDownInTable = false;
    // Row 0 is selected before the list is rebuilt, so nothing refers to a table index that is
    // gone.
    gSelectedTable = 0;
    for (auto& l : readouts_)
      if (l) l->clear();
    ListChanged();
  }

  void ConfigurationSetUp(int) override {
    // A new configuration always has at least one table before the list shows it.
    if (gMaxTables == 0) MakeFirstTable();
    gSelectedTable = 0;
    ListChanged();
    TablePopupsChanged();
    SelectListRow(0);
    ShowSelectedTable(0);
  }

  void SelectFirstRows() override {
    gSelectedTable = 0;
    SelectListRow(0);
    ShowSelectedTable(0);
  }

  // ---- TableEditorView ----
  void ShowTable(int index) override {
    const _tab* t = index >= 0 && index < gMaxTables ? TableList[index] : nullptr;
    if (t == nullptr) return;
    ShowTableName(index);
    if (numbersField_) {
      const QSignalBlocker quiet(numbersField_);
      // The numbers field shows the table's input text only for tabType 1 and is emptied for other
      // types; signals are blocked during the set.
      numbersField_->setText(t->tabType == 1 ? QString::fromStdString(std::string(
                                                   FieldText(t->tabInput, sizeof t->tabInput)))
                                             : QString());
    }
    if (graph_) graph_->update();
    UpdateRangeLabels();
  }
  void ShowTableName(int index) override {
    const _tab* t = index >= 0 && index < gMaxTables ? TableList[index] : nullptr;
    if (t == nullptr || !nameField_) return;
    const QSignalBlocker quiet(nameField_);
    nameField_->setText(QString::fromStdString(std::string(FieldText(t->tabName, sizeof t->tabName))));
  }
  void ListChanged() override {
    if (!model_) return;
    // The flag keeps the model reset from reporting a row change as a user choice.
    quietList_ = true;
    model_->Rebuild();
    quietList_ = false;
  }
  void RefreshListRow(int index) override {
    if (model_) model_->RefreshRow(index);
  }
  void SelectListRow(int index) override {
    if (!list_ || !model_ || index < 0 || index >= model_->rowCount()) return;
    quietList_ = true;
    list_->selectionModel()->setCurrentIndex(model_->index(index, 0),
                                             QItemSelectionModel::ClearAndSelect);
    quietList_ = false;
  }
  void TablePopupsChanged() override { CallLink(Links().rebuildTablePopups); }
  void SwitchToTablesTab() override { SwitchTabControlPart(kTablesTab); }
  void FocusList() override {
    if (list_) list_->setFocus();
  }
  void EndNameEdit() override {
    if (nameField_) nameField_->clearFocus();
  }
  void EndNumbersEdit() override {
    gTableContentEdit = false;
    if (numbersField_) numbersField_->clearFocus();
  }
  void EditMenusChanged() override { SetEditMenus(); }

 private:
  void BuildGraphArea() {
    QWidget* area = ui_.tableGraphArea;
    graph_ = new TableGraph(area);
    graph_->setObjectName(QStringLiteral("Ftab_500"));
    // Read-out ids in order: x, y, far-corner x, far-corner y.
    const int ids[4] = {310, 320, 311, 321};
    for (int i = 0; i < 4; ++i) {
      readouts_[i] = new QLabel(area);
      readouts_[i]->setObjectName(QStringLiteral("Ftab_%1").arg(ids[i]));
      readouts_[i]->setMinimumWidth(kLabelWidth);
      // X read-outs (even indexes) are centred over their point; y read-outs are right-aligned
      // against the graph's left side.
      readouts_[i]->setAlignment(i % 2 == 0 ? Qt::AlignHCenter : Qt::AlignRight);
    }
    const int rangeIds[3] = {600, 601, 602};
    for (int i = 0; i < 3; ++i) {
      rangeLabels_[i] = new QLabel(area);
      rangeLabels_[i]->setObjectName(QStringLiteral("Ftab_%1").arg(rangeIds[i]));
      rangeLabels_[i]->setMinimumWidth(kLabelWidth);
    }
    // The area has no layout for the graph, so each resize of the area runs LayOutArea through
    // this filter.
    area->installEventFilter(&areaFilter_);
    areaFilter_.pane = this;
    QObject::connect(graph_, &TableGraph::pointerChanged, graph_, [this] { PlaceReadouts(); });
    LayOutArea();
  }

  // The graph sits inside its area with room for the read-outs: x above, y to the left, the
  // learned-range labels below.
  void LayOutArea() {
    if (!pane_ || !graph_) return;
    QWidget* area = ui_.tableGraphArea;
    // With an area of 400×300 and kLabelWidth 56 the graph is at (64, 22) and 328×256; the sizes
    // never drop below 10 wide and 10 plus the band high.
    const QRect r(kLabelWidth + 8, 22, std::max(10, area->width() - kLabelWidth - 16),
                  std::max(10 + kTableBandHeight, area->height() - 22 - 22));
    graph_->setGeometry(r);
    UpdateRangeLabels();
  }

  void PlaceReadouts() {
    if (!graph_ || !readouts_[3]) return;
    const TableReadouts& r = graph_->lastReadouts;
    const QPoint g = graph_->pos();
    const int lh = readouts_[0]->sizeHint().height();
    auto placeX = [&](QLabel* l, const std::string& text, float at) {
      l->setText(QString::fromStdString(text));
      // Centres the label on the pointer's x, just above the graph.
      l->move(g.x() + static_cast<int>(at) - kLabelWidth / 2, g.y() - lh - 2);
    };
    auto placeY = [&](QLabel* l, const std::string& text, float at) {
      l->setText(QString::fromStdString(text));
      // Places the label left of the graph, centred on the pointer's y.
      l->move(g.x() - kLabelWidth - 4, g.y() + static_cast<int>(at) - lh / 2);
    };
    if (r.pointer) {
      placeX(readouts_[0], r.x, r.xAt);
      placeY(readouts_[1], r.y, r.yAt);
    }
    // Starting a new selection clears the far-corner read-outs before any new corner is shown.
    if (r.started) {
      readouts_[2]->clear();
      readouts_[3]->clear();
    }
    if (r.farCorner) {
      placeX(readouts_[2], r.farX, r.farXAt);
      placeY(readouts_[3], r.farY, r.farYAt);
    }
  }

  void UpdateRangeLabels() {
    if (!graph_ || !rangeLabels_[2]) return;
    const _tab* t = gSelectedTable >= 0 && gSelectedTable < gMaxTables ? TableList[gSelectedTable]
                                                                       : nullptr;
    if (t == nullptr) return;
    const TableRangeLabels l = LearnedRangeLabels(*t, graph_->width(), gDataRange.load());
    const QPoint g = graph_->pos();
    const int y = g.y() + graph_->height() + 2;
    const std::string* texts[3] = {&l.min, &l.max, &l.last};
    const float at[3] = {l.minAt, l.maxAt, l.lastAt};
    // Labels sit just below the graph, each at its value's x kept within the graph's width; text
    // is set only when it changes.
    for (int i = 0; i < 3; ++i) {
      QLabel* label = rangeLabels_[i].data();
      const QString text = QString::fromStdString(*texts[i]);
      if (label->text() != text) label->setText(text);
      const int x = g.x() + std::clamp(static_cast<int>(at[i]), 0, graph_->width());
      label->move(x, y);
    }
    // The scale button is enabled exactly while gAutoScale is set.
    if (scaleButton_ && scaleButton_->isEnabled() != gAutoScale) scaleButton_->setEnabled(gAutoScale);
  }

  void CommitName() {
    if (!gTableNameEdit || committing_) return;
    // committing_ keeps a second commit from starting while ChangeTableName runs.
    committing_ = true;
    if (nameField_) ChangeTableName(nameField_->text().toStdString());
    committing_ = false;
  }

  void RowChosen(int row) {
    // Rows beyond the current table count or without a table are ignored.
    if (row < 0 || row >= gMaxTables || TableList[row] == nullptr) return;
    ShowSelectedTable(row);
  }

  void RefreshAllRows() {
    if (!model_) return;
    for (int i = 0; i < model_->rowCount(); ++i) model_->RefreshRow(i);
  }

  class AreaFilter : public QObject {
   public:
    TablePane* pane = nullptr;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Resize && pane) pane->LayOutArea();
      // Returning false lets the area handle the resize as well.
      return false;
    }
  };

  static constexpr int kLabelWidth = 56;
  Ui::TablePane ui_;
  // Guarded: the widgets go with the interface, which may be released before the part.
  QPointer<QWidget> pane_;
  QPointer<TableGraph> graph_;
  QPointer<QTreeView> list_;
  QPointer<TableListModel> model_;
  QPointer<QLineEdit> nameField_;
  QPointer<QLineEdit> numbersField_;
  QPointer<QCheckBox> invertBox_;
  QPointer<QPushButton> scaleButton_;
  QPointer<QLabel> readouts_[4];
  QPointer<QLabel> rangeLabels_[3];
  AreaFilter areaFilter_;
  bool quietList_ = false;
  bool committing_ = false;
};

}  // namespace

WindowPart& TablePanePart() {
  // One pane for the program, created on first use.
  static TablePane part;
  return part;
}

}  // namespace zm
