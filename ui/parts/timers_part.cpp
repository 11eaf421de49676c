// The timer list of the Sensors drawer ('FbMJ' 9002) and the Timer window ('Ftim'): the widgets
// of the timer editor (ui/timer_editor.h).
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTreeView>
#include <QWidget>

#include "config/prefs.h"
#include "engine/connect/needs.h"
#include "ui/editor_links.h"
#include "ui/interface.h"
#include "ui/parts/little_arrows.h"
#include "ui/parts/text_rows_model.h"
#include "ui/patch_editor.h"
#include "ui/startup_sequence.h"
#include "ui/timer_editor.h"
#include "ui/window_parts.h"
#include "ui/typed_text.h"

namespace zm {

namespace {

// The 'Ftim' control numbers treated as LittleArrows. InstallWindow gives each of them the range
// 0..9 and routes its clicks to UpDownTimerControl with its own number; a number that does not
// resolve to a LittleArrows is skipped.
constexpr int kTimerArrows[] = {201, 202, 203, 401, 402, 403, 404, 601, 602, 603, 604};

// One object plays four roles: the window part that is installed and removed, the surface the
// timer editor writes through, the hooks it calls on changes, and the event filter of the Timer
// window. It holds guarded pointers to the list view, its model and the window.
class TimersPane final : public QObject, public WindowPart, public TimerEditorSurface, public TimerHooks {
 public:
  const char* Name() const override { return "Timers"; }

  // The list and window are looked up before the pane registers as surface and hooks, so calls
  // from the editor find the widgets.
  void Install() override {
    InstallList();
    InstallWindow();
    SetTimerEditorSurface(this);
    SetTimerHooks(this);
    // Only column 1, the values, is compared; names reach the list through SetTimerRows or
    // RedrawTimerRow.
    Links().refreshTimerList = [this] {
      if (model_ != nullptr) model_->RefreshColumn(1);
    };
  }

  void InitLists() override { InitTimerBrowser(); }

  // The lines of removed timers go through the patch list (redrawn, the configuration marked);
  // its undo record would bring back lines of timers that are gone, so it is cleared.
  void RemoveSelectedPatchLines(int state) override {
    zm::RemoveSelectedPatchLines(state);
    CallLink(Links().patchSourcesRemoved);
  }

  int EditFamily() const override { return kEditTimerWindow; }

  bool EditCommand(CommandCode code) override {
    if (code == FourCC("zcop")) {
      CopyTimerData();
      return true;
    }
    if (code == FourCC("zpas")) {
      PasteTimerData();
      // After a paste the menus are set again from the new state.
      SetEditMenus();
      return true;
    }
    return false;
  }

  EditMenuState EditState() const override {
    EditMenuState s;
    s.copy = true;
    // Paste is offered only when the timer edit buffer's flag is 1.
    s.paste = gTimerEditBuf.flag == 1;
    return s;
  }

  void Refresh(int tab) override {
    (void)tab;
    // A hidden list is skipped; since RefreshColumn compares against the last drawn texts, the
    // next refresh while visible redraws what changed meanwhile.
    if (model_ != nullptr && view_ != nullptr && view_->isVisible()) {
      model_->RefreshColumn(1);
    }
  }

  void ConfigurationCleared() override {
    // Zero rows with no selection, which also blanks the model's caches.
    if (model_ != nullptr) SetTimerRows(0, 0);
  }

  void ConfigurationSetUp(int loaded) override {
    // An empty configuration gets the preferred number of timers; a load brought its own.
    if (loaded == 0) ChangeTimers();
    // Clamps the selection into range, e.g. 5 timers with timer 7 selected gives 4. The list then
    // highlights that timer's row if the window is shown, else row 1 after a load, else the last
    // row.
    if (gSelectedTimer >= gMaxTimers) gSelectedTimer = gMaxTimers > 0 ? gMaxTimers - 1 : 0;
    // The list highlights the timer the Timer window shows.
    SetTimerRows(gMaxTimers, gTimerShown ? gSelectedTimer + 1 : (loaded ? 1 : gMaxTimers));
    if (gTimerShown) ShowSelectedTimer(gSelectedTimer);
    CallLink(Links().rebuildVariablePopups);
  }

  void Remove() override {
    // Detaches from the editor and the link before clearing the pointers, so no later call reaches
    // a cleared widget.
    SetTimerEditorSurface(nullptr);
    SetTimerHooks(nullptr);
    Links().refreshTimerList = nullptr;
    if (window_ != nullptr) window_->removeEventFilter(this);
    window_ = nullptr;
    view_ = nullptr;
    model_ = nullptr;
    TimerWindowClosed();
  }

  // ---- TimerEditorSurface ----
  void SetText(int control, const std::string& text) override {
    // Control is null once the window is gone; the casts then fail and the text is dropped.
    QWidget* w = Control(control);
    const QString s = QString::fromStdString(text);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      const QSignalBlocker quiet(e);
      e->setText(s);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      l->setText(s);
    }
  }
  std::string Text(int control) override {
    if (auto* e = qobject_cast<QLineEdit*>(Control(control))) return e->text().toStdString();
    return {};
  }
  // Arrows are set without blocking; checkboxes are set quietly. A control of any other type is
  // left alone.
  void SetValue(int control, int value) override {
    QWidget* w = Control(control);
    if (auto* a = qobject_cast<LittleArrows*>(w)) {
      a->setValue(value);
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
      const QSignalBlocker quiet(c);
      c->setChecked(value != 0);
    }
  }
  int Value(int control) override {
    QWidget* w = Control(control);
    if (auto* a = qobject_cast<LittleArrows*>(w)) return a->value();
    if (auto* c = qobject_cast<QCheckBox*>(w)) return c->isChecked() ? 1 : 0;
    // A missing control or one of another type reads as 0.
    return 0;
  }
  void SetShown(int control, bool shown) override {
    if (QWidget* w = Control(control)) w->setVisible(shown);
  }
  void ClearNameFocus() override {
    if (QWidget* w = Control(kTimerNameField)) w->clearFocus();
  }
  void Beep() override { QApplication::beep(); }
  void ShowTimerWindow() override {
    if (window_ == nullptr) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
  }
  void EditMenusChanged() override { SetEditMenus(); }
  void SetTimerRows(int count, int selectRow) override {
    if (model_ == nullptr) return;
    // quiet_ keeps the selection handler from turning this selection into SelectTimerRow.
    // selectRow is 1-based; with 4 rows, 5 selects nothing.
    quiet_ = true;
    model_->SetRows(count);
    if (selectRow >= 1 && selectRow <= count)
      view_->selectionModel()->setCurrentIndex(model_->index(selectRow - 1, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    quiet_ = false;
  }
  void RedrawTimerRow(int row) override {
    if (model_ != nullptr) model_->RedrawRow(row);
  }
  void TimerMenusChanged(int t, int mode) override {
    (void)t, (void)mode;
    CallLink(Links().rebuildVariablePopups);
  }
  void PatchLinesChanged() override { CallLink(Links().showCurrentState); }
  void TimerLinesRenamed(int t) override {
    (void)t;
    CallLink(Links().updatePatchEntries);
  }
  void PrefTimersKept(int count) override {
    if (prefWindow == nullptr) return;
    // The preferences slider 300 is set with signals blocked, so the kept count is not taken as a
    // user move; label 301 shows it.
    if (auto* s = qobject_cast<QAbstractSlider*>(Controls().Find(prefWindow, "Fprf", 300))) {
      const QSignalBlocker quiet(s);
      s->setValue(count);
    }
    if (auto* l = qobject_cast<QLabel*>(Controls().Find(prefWindow, "Fprf", 301)))
      l->setText(QStringLiteral("%1 Timers").arg(count));
  }
  void TimerCountChanged() override {
    // Only when the last selected tab is 2 is the selected action shown again.
    if (gLastTabSelect == 2) CallLink(Links().showSelectedAction, gSelectedAction);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Hide) {
      // A name still being typed is taken before the window forgets its edit.
      TakeTypedTextIn(window_);
      // Always returns false below, so the hide still reaches the window.
      TimerWindowClosed();
      SetEditMenus();
    }
    return false;
  }

 private:
  QWidget* Control(int number) const {
    // Looked up on each call by form "Ftim" and number.
    return window_ != nullptr ? Controls().Find(window_, "Ftim", number) : nullptr;
  }

  void InstallList() {
    // Without the drawer, model_ stays null, and each use of the model checks for that.
    if (sensorsWindow == nullptr) return;
    view_ = sensorsWindow->findChild<QTreeView*>(QStringLiteral("FbMJ_9002"));
    if (view_ == nullptr) {
      // A drawer without the timer browser: it gets one of its own.
      view_ = new QTreeView;
      view_->setObjectName(QStringLiteral("FbMJ_9002"));
      if (auto* stack = sensorsWindow->findChild<QStackedWidget*>()) {
        stack->addWidget(view_);
      } else if (QWidget* contents = sensorsWindow->widget(); contents && contents->layout()) {
        contents->layout()->addWidget(view_);
      } else {
        view_->setParent(sensorsWindow);
      }
      // Registering makes the new view findable through Controls.
      Controls().Register(sensorsWindow);
    }
    // Parented to the view, so the model goes with it and model_ turns null.
    model_ = new TextRowsModel({QStringLiteral("Timer"), QStringLiteral("Value")},
                               [](int row, int column) {
                                 // Row is the 1-based timer row: column 0 gives its name, any
                                 // other column its value.
                                 return column == 0 ? TimerNameColumn(row) : TimerValueColumn(row);
                               },
                               view_);
    // Rows drag as sources of kind 2, their ids the 1-based rows.
    model_->SetDragKind(2);
    view_->setModel(model_);
    view_->setRootIsDecorated(false);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setDragEnabled(true);
    view_->setDragDropMode(QAbstractItemView::DragOnly);
    view_->header()->setStretchLastSection(true);
    QObject::connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, view_, [this] {
      if (quiet_) return;
      const QModelIndexList rows = view_->selectionModel()->selectedRows();
      // The first selected row is passed 1-based.
      if (!rows.isEmpty()) SelectTimerRow(rows.first().row() + 1);
    });
    // Item 3 of the drawer's source popup shows the timers.
    if (auto* popup = qobject_cast<QComboBox*>(Controls().Find(sensorsWindow, "FbMJ", 9500))) {
      QObject::connect(popup, &QComboBox::activated, view_, [this](int index) {
        // The switch happens only when the view sits in a stacked widget, not when it was added to
        // a layout or parented directly.
        if (index != 2 || view_ == nullptr) return;
        if (auto* stack = qobject_cast<QStackedWidget*>(view_->parentWidget())) stack->setCurrentWidget(view_);
      });
    }
    QObject::connect(view_, &QAbstractItemView::doubleClicked, view_,
                     [](const QModelIndex& index) { OpenTimerRow(index.row() + 1); });
  }

  void InstallWindow() {
    window_ = timerWindow;
    // With no Timer window there is no filter, arrow wiring or command handler, and Control
    // returns null.
    if (window_ == nullptr) return;
    window_->installEventFilter(this);
    for (int id : kTimerArrows) {
      auto* arrows = qobject_cast<LittleArrows*>(Control(id));
      if (arrows == nullptr) continue;
      arrows->setRange(0, 9);
      QObject::connect(arrows, &LittleArrows::partClicked, arrows, [id](int part) { UpDownTimerControl(id, part); });
    }
    if (auto* name = qobject_cast<QLineEdit*>(Control(kTimerNameField))) {
      // textEdited fires for user edits only, so the flag marks a typed name and the watcher below
      // applies names only then.
      QObject::connect(name, &QLineEdit::textEdited, name, [](const QString&) { gTimerNameEdit = true; });
      // Return, Enter, the focus leaving the name and the window closing take it.
      WatchTypedText(name, [] {
        if (gTimerNameEdit) ChangeTimerNames();
      });
    }
    Commands().SetWindowHandler(window_, [](CommandCode code) {
      // Returning false leaves any other command to other handlers.
      switch (code) {
        case FourCC("Tmnm"):
          gTimerNameEdit = true;
          return true;
        case FourCC("Tsyn"):
          ToggleExternalSync();
          return true;
        case FourCC("Tmal"):
          SeTimeRepeats();
          return true;
        default:
          return false;
      }
    });
  }

  // The windows may be released before the part is removed.
  QPointer<QWidget> window_;
  QPointer<QTreeView> view_;
  QPointer<TextRowsModel> model_;
  // Set only while SetTimerRows resets and selects rows.
  bool quiet_ = false;
};

}  // namespace

WindowPart& TimersPart() {
  // A function-local static: the single pane is built on the first call and lives until exit.
  static TimersPane part;
  return part;
}

}  // namespace zm
