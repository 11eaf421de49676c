// The Actions drawer: the action list 'Fzm2' 1000 with its New, Duplicate and Delete buttons, and
// the Edit menu of the Actions tab (copy, paste and clear here; undo goes to the action editor).
#include <QAbstractItemView>
#include <QDockWidget>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTreeView>

#include "engine/connect/needs.h"
#include "ui/action_list.h"
#include "ui/editor_links.h"
#include "ui/interface.h"
#include "ui/parts/action_list_model.h"
#include "ui/window_parts.h"

namespace zm {

namespace {

class ActionListWindowPart : public WindowPart, public ActionListHooks {
 public:
  const char* Name() const override { return "ActionList"; }

  void Install() override {
    view_ = actionsWindow ? Controls().Get<QTreeView>(actionsWindow, "Fzm2", 1000) : nullptr;
    if (!view_) return;
    model_ = new ActionListModel(view_);
    view_->setModel(model_);
    // One action at a time: every command of the list and the editor works on one action.
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    QObject::connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, view_,
                     [this](const QItemSelection& selected, const QItemSelection&) {
                       UserSelected(selected);
                     });
    SetActionListHooks(this);
    Links().refreshActionList = [this] {
      if (model_) model_->Sync();
    };
    Links().selectActionRow = [this](int action) { SelectRow(action); };
  }

  void InitLists() override {
    InitActionBrowser();
    if (model_) model_->Sync();
  }

  bool Command(CommandCode code) override {
    switch (code) {
      case FourCC("Anew"):
        NewActionFromList();
        return true;
      case FourCC("Adel"):
        DeleteAction();
        return true;
      case FourCC("Adup"):
        DuplicateAction();
        return true;
      default:
        return false;
    }
  }

  int EditFamily() const override { return kEditActions; }

  void StoreActionUndo(int action) override {
    if (Links().storeActionUndo) Links().storeActionUndo(action);
  }

  bool EditCommand(CommandCode code) override {
    switch (code) {
      case FourCC("zund"):
        CallLink(Links().recallActionUndo);
        SetEditMenus();
        return true;
      case FourCC("zcop"):
        CopyAction();
        return true;
      case FourCC("zpas"):
        PasteAction();
        return true;
      case FourCC("zclr"):
        DeleteAction();
        return true;
      default:
        return false;
    }
  }

  EditMenuState EditState() const override {
    EditMenuState s;
    s.undoMode = CallLink(Links().actionUndoMode);
    s.copy = true;
    s.paste = gActionBufFilled;
    s.clear = true;
    return s;
  }

  void Refresh(int tab) override {
    // The marks follow the patch lines and the next actions, which other editors change.
    if (tab == kEditActions && model_) model_->Sync();
  }

  void TabShown(int tab) override {
    if (tab == kEditActions && model_) model_->Sync();
  }

  void ConfigurationCleared() override {
    if (model_) model_->Rebuild();
  }

  void ConfigurationSetUp(int) override {
    if (!model_) return;
    model_->Rebuild();
    // A selection kept from the configuration before may name no action of this one.
    if (gSelectedAction < 0 || gSelectedAction >= gMaxActions) gSelectedAction = 0;
    SelectRow(gSelectedAction);
  }

  void SelectFirstRows() override {
    if (gMaxActions <= 0) return;
    if (model_) model_->Sync();
    SelectRow(0);
    ShowSelectedAction(0);
  }

  void Remove() override {
    SetActionListHooks(nullptr);
    Links().refreshActionList = nullptr;
    Links().selectActionRow = nullptr;
    if (view_) view_->setModel(nullptr);
    delete model_.data();
    view_ = nullptr;
  }

  // ---- ActionListHooks ----
  void RowsChanged() override {
    if (model_) model_->Rebuild();
  }
  void RowChanged(int action) override {
    if (model_) model_->RowChanged(action);
  }
  void SelectRow(int action) override {
    if (!view_ || !model_) return;
    if (action < 0 || action >= model_->rowCount()) return;
    const QModelIndex i = model_->index(action, 0);
    quiet_ = true;
    view_->selectionModel()->setCurrentIndex(
        i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    quiet_ = false;
    view_->scrollTo(i);
  }
  void ShowSelectedAction(int action) override {
    gSelectedAction = action;
    CallLink(Links().showSelectedAction, action);
  }
  void ActionRemoved(int action) override {
    CallLink(Links().patchActionRemoved, action);
    CallLink(Links().actionEditorActionRemoved, action);
    SetEditMenus();
  }
  void ActionMenusChanged() override {
    CallLink(Links().changeActionMenus);
    CallLink(Links().rebuildNextActionPopup);
  }
  void EditMenusChanged() override { SetEditMenus(); }

 private:
  // A selection made by the user: the row that became current, else the last row selected, is
  // the action the editor shows.
  void UserSelected(const QItemSelection& selected) {
    if (quiet_ || !view_) return;
    const QItemSelectionModel* sm = view_->selectionModel();
    int row = -1;
    const QModelIndex current = sm->currentIndex();
    if (current.isValid() && sm->isSelected(current)) {
      row = current.row();
    } else {
      const QModelIndexList rows = selected.indexes();
      if (!rows.isEmpty()) row = rows.last().row();
    }
    if (row < 0 || row >= gMaxActions || row >= kMaxActions) return;
    ShowSelectedAction(row);
  }

  QPointer<QTreeView> view_;
  QPointer<ActionListModel> model_;
  bool quiet_ = false;
};

}  // namespace

WindowPart& ActionListPart() {
  static ActionListWindowPart part;
  return part;
}

}  // namespace zm
