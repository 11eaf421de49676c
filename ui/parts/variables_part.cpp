// The Variables tab's editor and the Variables drawer's list: the widgets of the variables editor
// (ui/variable_editor.h). User signals become the editor's entry points; the editor sets the
// widgets back with their signals blocked.
#include <QAbstractSlider>
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QTreeView>
#include <QVBoxLayout>

#include "engine/model.h"
#include "ui/action_editor.h"
#include "ui/editor_links.h"
#include "ui/interface.h"
#include "ui/parts/step_slider.h"
#include "ui/parts/text_rows_model.h"
#include "ui/variable_editor.h"
#include "ui/window_parts.h"
#include "ui/typed_text.h"
#include "ui_VariablePane.h"

namespace zm {

namespace {

// Guarded pointer to the value label, set in ConnectEditor; it turns null if the label is
// destroyed, and then ShowDraggedValue writes nothing.
QPointer<QLabel> gValueText;

// Callback given to NumSliderBegin, which it calls to show the dragged value's text in the value
// label.
void ShowDraggedValue(const std::string& text) {
  if (gValueText) gValueText->setText(QString::fromStdString(text));
}

// The value text 301 is a drag-a-number field: a press begins the drag of the selected variable's
// initial value in hundredths of the data range, vertical moves with the button down change it,
// the release writes it (and the current value) and puts the pointer back where the drag began.
class ValueDragFilter final : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Returning true consumes the event, so the label never sees a press, move or release that
  // belongs to a drag; any other event type goes to the base filter.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        float* value = BeginVariableValueDrag();
        // Both calls must succeed. Otherwise the press is passed on and dragging_ stays false, so
        // the later moves and the release fall through as well.
        if (value == nullptr ||
            !NumSliderBegin(301, gDataRange.load() * 100.0f, value, &ShowDraggedValue, VariableList[gSelectedVariable]))
          return false;
        dragging_ = true;
        // The start point is kept in global coordinates so the release can put the pointer back
        // there; the pointer is hidden until then.
        origin_ = e->globalPosition().toPoint();
        lastY_ = origin_.y();
        // This override cursor is pushed once per accepted press and popped once by the matching
        // release.
        QApplication::setOverrideCursor(Qt::BlankCursor);
        return true;
      }
      case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // A move with the left button up, or one after a refused press, is left to the label.
        if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return false;
        const int y = e->globalPosition().toPoint().y();
        // Only the vertical step since the previous move is passed, and horizontal motion is
        // ignored. For example, moves at y=500 and then y=497 pass -3.
        NumSliderMove(y - lastY_);
        lastY_ = y;
        return true;
      }
      case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!dragging_ || e->button() != Qt::LeftButton) return false;
        dragging_ = false;
        // A drag of a variable removed meanwhile writes nothing.
        if (NumSliderEnd()) EndVariableValueDrag();
        // The menus are updated after every release, whether or not the value was written.
        SetEditMenus();
        QCursor::setPos(origin_);
        QApplication::restoreOverrideCursor();
        return true;
      }
      default:
        return QObject::eventFilter(watched, event);
    }
  }

 private:
  // True only between an accepted press and its left-button release.
  bool dragging_ = false;
  QPoint origin_;
  // The global y of the last move seen, so each move passes a difference and not a total.
  int lastY_ = 0;
};

// The user's signals call into the variable editor, and the editor calls back through the
// VariableEditorSurface overrides below. Those overrides set widgets with signals blocked, or
// under quiet_, so a value the program sets is not taken as a user edit.
class VariablesPane final : public WindowPart, public VariableEditorSurface {
 public:
  const char* Name() const override { return "Variables"; }

  // Install may run with either window missing. The pane_ and model_ checks keep a repeated
  // Install from building the form or the model twice, while the surface and the links are set
  // again on each call.
  void Install() override {
    if (mainWindow == nullptr || variablesWindow == nullptr) return;
    QWidget* page = mainWindow->findChild<QWidget*>(QStringLiteral("FbMJ_804"));
    if (page != nullptr && pane_ == nullptr) {
      pane_ = new QWidget(page);
      form_.setupUi(pane_);
      // The page gets a vertical layout only if it has none, so the pane is always added to a
      // layout.
      if (page->layout() == nullptr) new QVBoxLayout(page);
      page->layout()->addWidget(pane_);
      Controls().Register(mainWindow);
      ConnectEditor();
    }
    list_ = variablesWindow->findChild<QTreeView*>(QStringLiteral("Fvar_1000"));
    if (list_ != nullptr && model_ == nullptr) {
      // The model holds no text: each cell is asked for through this lambda with a 0-based row,
      // column 0 giving the name and any other column the value.
      model_ = new TextRowsModel({QStringLiteral("Variable"), QStringLiteral("Value")},
                                 [](int row, int column) {
                                   return column == 0 ? VariableNameColumn(row) : VariableValueColumn(row);
                                 },
                                 list_);
      list_->setModel(model_);
      list_->setSelectionMode(QAbstractItemView::SingleSelection);
      list_->header()->setStretchLastSection(true);
      // List rows are 0-based and editor rows 1-based, so selecting the top row calls
      // SelectVariableRow(1). Selections made by the program set quiet_ and are ignored here.
      QObject::connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, list_, [this] {
        if (quiet_) return;
        const QModelIndexList rows = list_->selectionModel()->selectedRows();
        if (!rows.isEmpty()) SelectVariableRow(rows.first().row() + 1);
        SetEditMenus();
      });
    }
    SetVariableEditorSurface(this);
    EditorLinks& links = Links();
    links.createVariable = [] { return CreateVariable(); };
    // v is a 0-based variable index, shown in list row v + 1.
    links.showSelectedVariable = [this](int v) {
      ShowSelectedVariable(v);
      SelectRow(v + 1);
    };
    // Rebuilds the rows to gMaxVariables and reselects the selected variable's row, with quiet_
    // set so the selection handler does not run.
    links.refreshVariableList = [this] {
      if (model_ != nullptr) {
        quiet_ = true;
        const int row = gSelectedVariable + 1;
        model_->SetRows(gMaxVariables);
        SelectRow(row);
        quiet_ = false;
      }
    };
  }

  void InitLists() override {
    InitVariableBrowser();
    ShowSelectedVariable(gSelectedVariable);
  }

  // Each handled code updates the edit menus afterwards. Vrnm only raises the edit flag, so the
  // next end of typing in the name field renames the variable even if nothing was typed.
  bool Command(CommandCode code) override {
    switch (code) {
      case FourCC("Vnew"):
        NewVariable();
        break;
      case FourCC("Vdel"):
        DeleteVariable();
        break;
      case FourCC("Vdup"):
        DuplicateVariable();
        break;
      case FourCC("Vini"):
        SetInitVariable();
        break;
      case FourCC("Vrnm"):
        gVariableNameEdit = true;
        break;
      default:
        return false;
    }
    SetEditMenus();
    return true;
  }

  int EditFamily() const override { return kEditVariables; }

  bool EditCommand(CommandCode code) override {
    switch (code) {
      case FourCC("zcop"):
        CopyVariable();
        return true;
      case FourCC("zpas"):
        PasteVariable();
        return true;
      case FourCC("zund"):
        RecallVariableUndo(gSelectedVariable);
        return true;
      default:
        return false;
    }
  }

  EditMenuState EditState() const override {
    EditMenuState s;
    // Undo is offered only when the edit buffer belongs to the selected variable; otherwise the
    // mode is 0.
    s.undoMode = gVariableEditBuf.index == gSelectedVariable ? gVariableEditBuf.mode : 0;
    s.copy = gMaxVariables > 0;
    s.paste = VariableClipboardFull();
    return s;
  }

  void Refresh(int tab) override {
    if (model_ == nullptr) return;
    // Only the value column is refreshed, and only while tab 4 is shown or the drawer is visible.
    if (tab == 4 || (variablesWindow != nullptr && variablesWindow->isVisible())) model_->RefreshColumn(1);
  }

  void ConfigurationCleared() override {
    ClearVariableUndo();
    if (model_ != nullptr) SetRows(0, 0);
  }

  void ConfigurationSetUp(int loaded) override {
    (void)loaded;
    gSelectedVariable = 0;
    // The first row is selected when there are variables; with none, row 0 clears the selection.
    SetRows(gMaxVariables, gMaxVariables > 0 ? 1 : 0);
    ShowSelectedVariable(0);
    CallLink(Links().rebuildVariablePopups);
  }

  void SelectFirstRows() override {
    SelectRow(1);
    ShowSelectedVariable(0);
  }

  // The links are cleared so nothing reaches this part after removal. The guarded pointers are
  // nulled, which makes every surface method a no-op.
  void Remove() override {
    SetVariableEditorSurface(nullptr);
    EditorLinks& links = Links();
    links.createVariable = nullptr;
    links.showSelectedVariable = nullptr;
    links.refreshVariableList = nullptr;
    pane_ = nullptr;
    list_ = nullptr;
    model_ = nullptr;
  }

  // ---- VariableEditorSurface ----
  void SetNameField(const std::string& text) override {
    // The surface setters check pane_ because form_'s widget pointers stay unset until setupUi has
    // run in Install.
    if (auto* e = form_.Fvar_201; pane_ != nullptr && e != nullptr) {
      const QSignalBlocker quiet(e);
      e->setText(QString::fromStdString(text));
    }
  }
  std::string NameFieldText() override {
    // Returns an empty name while the pane is not built.
    return pane_ != nullptr ? form_.Fvar_201->text().toStdString() : std::string();
  }
  void SetSlider(int value) override {
    if (pane_ == nullptr) return;
    const QSignalBlocker quiet(form_.Fvar_300);
    form_.Fvar_300->setValue(value);
  }
  int SliderValue() override { return pane_ != nullptr ? form_.Fvar_300->value() : 0; }
  void SetValueText(const std::string& text) override {
    if (pane_ != nullptr) form_.Fvar_301->setText(QString::fromStdString(text));
  }
  void SetModePopup(int item) override {
    // item is 1-based, and an item outside 1..count is ignored. For example, item 3 selects combo
    // index 2.
    if (pane_ == nullptr || item < 1 || item > form_.Fvar_400->count()) return;
    const QSignalBlocker quiet(form_.Fvar_400);
    form_.Fvar_400->setCurrentIndex(item - 1);
  }
  // A selectRow of 0 or one past the row count clears the selection.
  void SetRows(int count, int selectRow) override {
    if (model_ == nullptr) return;
    quiet_ = true;
    model_->SetRows(count);
    SelectRow(selectRow);
    quiet_ = false;
  }
  void RedrawRow(int row) override {
    if (model_ != nullptr) model_->RedrawRow(row);
  }
  void ScrollToRow(int row) override {
    // row is 1-based, and a row outside 1..Rows() does not scroll.
    if (model_ != nullptr && row >= 1 && row <= model_->Rows()) list_->scrollTo(model_->index(row - 1, 0));
  }
  void FocusList() override {
    if (list_ != nullptr) list_->setFocus();
  }
  void ClearNameFocus() override {
    if (pane_ != nullptr) form_.Fvar_201->clearFocus();
  }
  void UndoMenuChanged(int mode) override {
    (void)mode;
    SetEditMenus();
  }
  void EditMenusChanged() override { SetEditMenus(); }
  // Only a delete needs the drag check; every change rebuilds the variable popups.
  void VariableMenusChanged(int v, int mode) override {
    (void)v;
    // A removed variable's value text may be held: its drag ends here.
    if (mode == kVarMenuDelete) NumSliderDropIfGone();
    CallLink(Links().rebuildVariablePopups);
  }

 private:
  void ConnectEditor() {
    QLineEdit* name = form_.Fvar_201;
    // textEdited is emitted only for typing, not for setText, so the program's own updates never
    // mark a name edit.
    QObject::connect(name, &QLineEdit::textEdited, name, [](const QString&) { gVariableNameEdit = true; });
    // Return, Enter, the focus leaving the name or the window closing ends the edit.
    WatchTypedText(name, [this] {
      // committing_ stops a second commit from starting while ChangeVariableName is still running.
      if (!gVariableNameEdit || committing_) return;
      committing_ = true;
      ChangeVariableName();
      committing_ = false;
    });
    StepSlider* slider = form_.Fvar_300;
    // Keys, the wheel and clicks in the groove step from the initial value stored.
    slider->SetStepped([](SliderGesture g) {
      VariableSliderStepped(g);
      SetEditMenus();
    });
    // The program sets the slider with its signals blocked: a change here is the user's.
    // A slider held while its variable is removed (or another one is shown) belongs to none.
    QObject::connect(slider, &QAbstractSlider::sliderPressed, slider, [this] { heldVariable_ = SelectedRecord(); });
    QObject::connect(slider, &QAbstractSlider::valueChanged, slider, [this, slider](int value) {
      // While held, changes are dropped once the selected record differs from the one pressed.
      if (slider->isSliderDown() && heldVariable_ != SelectedRecord()) return;
      VariableSliderHandler(value);
      if (!slider->isSliderDown()) SetInitVariable();  // a click on the track or a key
    });
    QObject::connect(slider, &QAbstractSlider::sliderReleased, slider, [this] {
      // Nothing is written for a stale hold; the current variable is shown again so the slider
      // returns to its stored value.
      if (heldVariable_ != SelectedRecord()) {
        if (SelectedRecord() != nullptr) ShowSelectedVariable(gSelectedVariable);
        return;
      }
      SetInitVariable();
      SetEditMenus();
    });
    QLabel* value = form_.Fvar_301;
    gValueText = value;
    value->setCursor(Qt::SizeVerCursor);
    value->setToolTip(QStringLiteral("Drag up or down to fine-tune the initial value"));
    // The filter is parented to the label, so it is destroyed with it.
    value->installEventFilter(new ValueDragFilter(value));
    QComboBox* mode = form_.Fvar_400;
    QObject::connect(mode, &QComboBox::activated, mode, [](int index) {
      // activated is emitted only for a user choice. An index outside the live variables, or an
      // empty slot, changes nothing; otherwise the 0-based index is stored and the configuration
      // is marked changed.
      if (gSelectedVariable < 0 || gSelectedVariable >= gMaxVariables) return;
      if (Variable* v = VariableList[gSelectedVariable]) {
        v->varMode = index;
        gConfigChanged = 1;
      }
    });
  }

  // row is 1-based, and any other row clears the selection. quiet_ is saved and restored rather
  // than reset, so a call made inside SetRows or the refresh link leaves their quiet state in
  // place.
  void SelectRow(int row) {
    if (list_ == nullptr || model_ == nullptr) return;
    const bool wasQuiet = quiet_;
    quiet_ = true;
    if (row >= 1 && row <= model_->Rows()) {
      const QModelIndex i = model_->index(row - 1, 0);
      list_->selectionModel()->setCurrentIndex(
          i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
      list_->selectionModel()->clearSelection();
    }
    quiet_ = wasQuiet;
  }

  Ui::VariablePane form_{};
  // The windows may be released before the part is removed.
  QPointer<QWidget> pane_;
  QPointer<QTreeView> list_;
  QPointer<TextRowsModel> model_;
  // Null when the selected index lies outside both the live count and the array bound.
  static const Variable* SelectedRecord() {
    return gSelectedVariable >= 0 && gSelectedVariable < gMaxVariables && gSelectedVariable < kMaxVariables
               ? VariableList[gSelectedVariable]
               : nullptr;
  }

  // Set while the program changes the list's rows or selection, so the selection handler ignores
  // those changes.
  bool quiet_ = false;
  bool committing_ = false;
  const Variable* heldVariable_ = nullptr;  // the variable whose slider 300 the mouse holds
};

}  // namespace

// A function-local static: one pane, built on the first call and kept for the rest of the program.
WindowPart& VariablesPart() {
  static VariablesPane part;
  return part;
}

}  // namespace zm
