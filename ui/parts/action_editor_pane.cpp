// The Actions tab ('FbMJ' 802): the action editor's controls ('Fzm2' n), built here and put into
// the tab page at Install. The editor's rules live in ui/action_editor.cpp; this file only turns
// user signals into commands of the main window and sets widgets quietly for the rules.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>
#include <map>

#include "engine/connect/connect.h"
#include "engine/connect/needs.h"
#include "engine/midi_out.h"
#include "ui/action_editor.h"
#include "platform/alert_table.h"
#include "ui/editor_links.h"
#include "ui/interface.h"
#include "ui/parts/held_text.h"
#include "ui/parts/step_slider.h"
#include "ui/shell.h"
#include "ui/startup_sequence.h"
#include "ui/window_parts.h"
#include "ui/typed_text.h"

namespace zm {

namespace {

// Builds the objectName each control of the pane carries from its control number, e.g. control 830
// becomes "Fzm2_830".
QString CtlName(int n) { return QStringLiteral("Fzm2_%1").arg(n); }

// A popup whose items may carry the "Timer data" submenu: a button with a menu rebuilt from its
// items. Its value is the 1-based item chosen (0: none).
class PopupButton : public QPushButton {
 public:
  using Chosen = std::function<void(int item, int choice)>;
  // The button owns its menu and shows it on press; the value stays 0 until SetItems and SetValue
  // pick an item.
  PopupButton(int n, Chosen chosen) : chosen_(std::move(chosen)) {
    setObjectName(CtlName(n));
    menu_ = new QMenu(this);
    setMenu(menu_);
    setMinimumWidth(100);
  }
  // The new items replace the old ones. A value past the new end falls back to 0 (value 5 with
  // three new items gives 0), then the menu is made again from scratch and the caption redrawn.
  void SetItems(const std::vector<PopupEntry>& items) {
    items_ = items;
    if (value_ > static_cast<int>(items_.size())) value_ = 0;
    Rebuild();
  }
  int Value() const { return value_; }
  void SetValue(int v) {
    // Only an existing, non-separator item can be the value; 0, negatives, numbers past the end
    // and separators all clear it. E.g. SetValue(2) on [text, separator, text] gives 0.
    value_ = v >= 1 && v <= static_cast<int>(items_.size()) && items_[v - 1].kind != PopupEntry::kSeparator ? v : 0;
    Caption();
  }
  int Count() const { return static_cast<int>(items_.size()); }
  // Renames one item in place without rebuilding the menu. Separators and unchanged text are
  // skipped, the menu action kept in entries_ takes the new text, and the caption follows when the
  // item is the current value.
  void SetItemText(int item, const std::string& text) {
    if (item < 1 || item > Count() || items_[item - 1].kind == PopupEntry::kSeparator) return;
    if (items_[item - 1].text == text) return;
    items_[item - 1].text = text;
    if (item - 1 < static_cast<int>(entries_.size()) && entries_[item - 1] != nullptr)
      entries_[item - 1]->setText(QString::fromStdString(text));
    if (item == value_) Caption();
  }
  // Chooses as a person would (tests and keyboard use): item, and the submenu choice for timers.
  void Choose(int item, int choice) {
    // Blocks the button's own Qt signals while the value changes; the chosen_ callback still runs,
    // so it is the path that reports the choice onward.
    const QSignalBlocker quiet(this);
    value_ = item;
    Caption();
    chosen_(item, choice);
  }

 private:
  void Caption() {
    // Value 0 shows an empty caption, otherwise the chosen item's text.
    setText(value_ >= 1 ? QString::fromStdString(items_[value_ - 1].text) : QString());
  }
  void Rebuild() {
    // clear() deletes the actions the menu owns, but not the "Timer data" submenus: they are
    // children of the menu and would pile up with every rebuild (every load rebuilds the
    // popups). They go once the event that rebuilt the popup is done, since a choice in one of
    // them may be what set off this rebuild.
    menu_->clear();
    for (const QPointer<QMenu>& sub : submenus_)
      if (sub) sub->deleteLater();
    submenus_.clear();
    // entries_ is indexed like items_; separators keep a null entry, which SetItemText never
    // touches.
    entries_.assign(items_.size(), nullptr);
    for (int i = 0; i < Count(); ++i) {
      const PopupEntry& e = items_[i];
      // Callers count items from 1, so the lambdas capture i + 1.
      const int item = i + 1;
      if (e.kind == PopupEntry::kSeparator) {
        menu_->addSeparator();
      } else if (e.kind == PopupEntry::kTimer) {
        QMenu* sub = menu_->addMenu(QString::fromStdString(e.text));
        submenus_.push_back(sub);
        sub->setToolTip(QStringLiteral("Timer data"));
        static const char* const kChoices[3] = {"value", "step length", "sync"};
        for (int c = 0; c < 3; ++c) {
          QAction* act = sub->addAction(QString::fromLatin1(kChoices[c]));
          QObject::connect(act, &QAction::triggered, this, [this, item, c] { Choose(item, c + 1); });
        }
        // The submenu's own menu action stands for the item, so SetItemText renames the submenu's
        // title.
        entries_[i] = sub->menuAction();
      } else {
        QAction* act = menu_->addAction(QString::fromStdString(e.text));
        QObject::connect(act, &QAction::triggered, this, [this, item] { Choose(item, 0); });
        entries_[i] = act;
      }
    }
    // Rebuilding may keep or clear value_, and the caption is redrawn to match it.
    Caption();
  }

  // Called with (item, choice) on each choice made through the menu or through Choose.
  Chosen chosen_;
  QMenu* menu_ = nullptr;
  std::vector<PopupEntry> items_;
  // One action per item, null for separators, so a rename needs no rebuild.
  std::vector<QAction*> entries_;
  // Guarded pointers: a submenu already deleted is skipped at the next rebuild.
  std::vector<QPointer<QMenu>> submenus_;
  // The 1-based chosen item, 0 for none.
  int value_ = 0;
};

// A drag-a-number field: a press begins the drag, vertical moves with the button down change the
// number, the release writes it and puts the pointer back where the drag began.
class NumberField : public QLabel {
 public:
  using Pressed = std::function<void()>;
  // The press callback runs on every left press, before any drag can start.
  NumberField(int n, Pressed pressed) : pressed_(std::move(pressed)) {
    setObjectName(CtlName(n));
    setMinimumWidth(48);
    setFrameShape(QFrame::StyledPanel);
    setCursor(Qt::SizeVerCursor);
    setToolTip(QStringLiteral("Drag up or down to fine-tune"));
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // pressed_ runs first; the drag begins only if NumSliderActive() then reports true. The
    // pointer is hidden for the drag and the press position remembered for the release.
    if (event->button() != Qt::LeftButton) return;
    pressed_();
    if (!NumSliderActive()) return;
    dragging_ = true;
    origin_ = event->globalPosition().toPoint();
    lastY_ = origin_.y();
    QApplication::setOverrideCursor(Qt::BlankCursor);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // Moves without the left button held, or outside a drag, are ignored.
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    const int y = event->globalPosition().toPoint().y();
    // Each move passes the vertical step since the last move, e.g. from y 300 to y 296 passes -4.
    NumSliderMove(y - lastY_);
    lastY_ = y;
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Ends the drag with NumSliderEnd, puts the pointer back at the press position and restores
    // the cursor overridden at that press, so each drag pushes and pops the override once.
    if (!dragging_ || event->button() != Qt::LeftButton) return;
    dragging_ = false;
    NumSliderEnd();
    QCursor::setPos(origin_);
    QApplication::restoreOverrideCursor();
  }

 private:
  Pressed pressed_;
  // True only between a press that began a drag and its release.
  bool dragging_ = false;
  QPoint origin_;
  // Global y of the last handled move; the next move's step is measured from it.
  int lastY_ = 0;
};

// Builds the action editor's widgets into the Actions tab and serves as the ActionEditorSurface
// through which the editor's rules read and set controls by number. User choices go back as
// commands to the main window's dispatcher, or straight to ActionGUIHandler.
class ActionEditorPane : public WindowPart, public ActionEditorSurface {
 public:
  const char* Name() const override { return "ActionEditor"; }

  void Install() override {
    // Installs only once, and only after the main window and its tab page exist.
    if (mainWindow == nullptr || pane_ != nullptr) return;
    QWidget* page = Controls().Find(mainWindow, "FbMJ", 802);
    if (page == nullptr) return;
    // Widgets are built before the surface and links are published, so no rule reaches a control
    // that does not exist yet.
    Build(page);
    SetActionEditorSurface(this);
    SetActionEditorLinks(&Links());
    EditorLinks& l = Links();
    // Stabilize runs first, so a pane hidden while there were no actions is shown before the
    // chosen action is displayed in it.
    l.showSelectedAction = [this](int i) {
      Stabilize();
      ShowSelectedAction(i);
    };
    l.enableActionSettings = [] { EnableActionSettings(); };
    l.rebuildVariablePopups = [] { RebuildVariablePopups(); };
    l.rebuildTablePopups = [] { RebuildTablePopups(); };
    l.rebuildNextActionPopup = [] { RebuildNextActionPopup(); };
    l.actionEditorActionRemoved = [](int i) { ActionEditorActionRemoved(i); };
    l.recallActionUndo = [] { RecallActionUndo(EditedActionIndex()); };
    l.storeActionUndo = [](int i) { StoreActionEdit(i, 1); };
    l.actionUndoMode = [] { return gActionEditBuf.mode; };
    // Registration and command connection run on the widgets Build just made, including the
    // "command" properties set by Add.
    Controls().Register(mainWindow);
    Commands().Connect(pane_, mainWindow);
    // Popups are filled and the selected action shown only after everything is wired up.
    RebuildAll();
  }

  void InitLists() override { RebuildAll(); }

  bool Command(CommandCode code) override {
    // A command maps to one of the editor's controls, or to 0 when it is not the editor's; false
    // then leaves it to other handlers. The control is handled with the last timer submenu choice.
    const int n = ActionControlOfCommand(code);
    if (n == 0 || pane_ == nullptr) return false;
    ActionGUIHandler(n, submenu_);
    return true;
  }

  void Refresh(int tab) override {
    // Only a refresh of the Actions tab concerns the pane; visibility is checked again before the
    // sensor value is redrawn.
    if (tab != kActionsTabNumber) return;
    Stabilize();
    ShowSensValue();
  }

  void ConfigurationCleared() override {
    // The edit buffer is dropped and the number slider let go if its target is gone; the widgets
    // stay and are refilled at ConfigurationSetUp.
    ClearActionEditBuffer();
    NumSliderDropIfGone();
  }

  void ConfigurationSetUp(int) override { RebuildAll(); }

  // A destination plugged in or out is offered (or no longer) at once. Only popup 830 is
  // refilled: a name being typed, a slider held and the other controls stay as they are.
  void MidiSetupChanged() override {
    if (pane_ == nullptr) return;
    RebuildDestinations();
    // The edited index is checked against both the loaded count and the array size before that
    // action's port choice is shown again in the refilled list.
    if (const int a = EditedActionIndex(); a < gMaxActions && a < kMaxActions && ActionList[a] != nullptr)
      SetValue(830, ActionList[a]->outEvent.midiPortSelect);
  }

  void Remove() override {
    // The surface and links are cleared before the widgets go, so no rule reaches a control while
    // it is deleted.
    if (GetActionEditorSurface() == this) SetActionEditorSurface(nullptr);
    SetActionEditorLinks(nullptr);
    EditorLinks& l = Links();
    l.showSelectedAction = nullptr;
    l.enableActionSettings = nullptr;
    l.rebuildVariablePopups = nullptr;
    l.rebuildTablePopups = nullptr;
    l.rebuildNextActionPopup = nullptr;
    l.actionEditorActionRemoved = nullptr;
    l.recallActionUndo = nullptr;
    l.storeActionUndo = nullptr;
    l.actionUndoMode = nullptr;
    // Deleting the scroll area deletes every control inside it; controls_ holds guarded pointers,
    // and both maps are emptied anyway.
    delete pane_;
    pane_ = nullptr;
    controls_.clear();
    popups_.clear();
  }

  // ---- ActionEditorSurface ----
  int Value(int n) const override {
    // Reads a control as the rules' number: popups and combos count from 1 (combo index -1 gives
    // 0), check boxes give 0 or 1, sliders give their position. Unknown numbers and other kinds
    // give 0.
    QWidget* w = Control(n);
    // PopupButton has no Q_OBJECT, so it is found with dynamic_cast.
    if (auto* p = dynamic_cast<PopupButton*>(w)) return p->Value();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentIndex() + 1;
    if (auto* b = qobject_cast<QCheckBox*>(w)) return b->isChecked() ? 1 : 0;
    if (auto* s = qobject_cast<QSlider*>(w)) return s->value();
    return 0;
  }
  void SetValue(int n, int v) override {
    QWidget* w = Control(n);
    if (w == nullptr) return;
    // Signals are blocked, so a value set by the rules never comes back as a user edit.
    const QSignalBlocker quiet(w);
    if (auto* p = dynamic_cast<PopupButton*>(w)) {
      p->SetValue(v);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      // Combos take 1-based values; anything out of range clears the choice, e.g. 0 gives index
      // -1.
      c->setCurrentIndex(v >= 1 && v <= c->count() ? v - 1 : -1);
    } else if (auto* b = qobject_cast<QCheckBox*>(w)) {
      b->setChecked(v != 0);
    } else if (auto* s = qobject_cast<QSlider*>(w)) {
      s->setValue(v);
    }
  }
  std::string Text(int n) const override {
    QWidget* w = Control(n);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
    // Buttons give their caption, popups included, since PopupButton is a QPushButton.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
    return {};
  }
  void SetText(int n, const std::string& text) override {
    QWidget* w = Control(n);
    if (w == nullptr) return;
    const QSignalBlocker quiet(w);
    const QString t = QString::fromStdString(text);
    // Line edits, labels and group boxes take the text quietly; for any other kind the call does
    // nothing.
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(t);
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(t);
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(t);
  }
  void Show(int n, bool on) override {
    if (QWidget* w = Control(n)) w->setVisible(on);
  }
  void Enable(int n, bool on) override {
    if (QWidget* w = Control(n)) w->setEnabled(on);
  }
  void SetPopupItems(int n, const std::vector<PopupEntry>& items) override {
    // Refills a popup and keeps the choice when it still fits. A popup keeps its value if that
    // item is still a non-separator; a combo keeps its index if it is below the new count, e.g.
    // index 4 with three new items becomes -1. Signals stay blocked, so a refill never reads as a
    // choice.
    QWidget* w = Control(n);
    if (auto* p = dynamic_cast<PopupButton*>(w)) {
      const QSignalBlocker quiet(p);
      const int keep = p->Value();
      p->SetItems(items);
      p->SetValue(keep);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      const QSignalBlocker quiet(c);
      const int keep = c->currentIndex();
      c->clear();
      for (const PopupEntry& e : items) {
        if (e.kind == PopupEntry::kSeparator) c->insertSeparator(c->count());
        else c->addItem(QString::fromStdString(e.text));
      }
      c->setCurrentIndex(keep < c->count() ? keep : -1);
    }
  }
  int ItemCount(int n) const override {
    QWidget* w = Control(n);
    if (auto* p = dynamic_cast<PopupButton*>(w)) return p->Count();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->count();
    return 0;
  }
  void SetItemText(int n, int item, const std::string& text) override {
    QWidget* w = Control(n);
    if (auto* p = dynamic_cast<PopupButton*>(w)) p->SetItemText(item, text);
    else if (auto* c = qobject_cast<QComboBox*>(w); c && item >= 1 && item <= c->count())
      c->setItemText(item - 1, QString::fromStdString(text));
  }
  void ChangeUndoMenu(int mode) override {
    // The Edit menu names the tab in front: only the Actions tab's undo is ours to show.
    if (gLastTabSelect == kActionsTabNumber) zm::ChangeUndoMenu(mode);
  }
  // A gesture is only visible while that slider's command is being dispatched from its StepSlider
  // callback; any other time, or any other control, gets a default gesture.
  SliderGesture GestureOf(int n) const override { return n == gestureSlider_ ? gesture_ : SliderGesture{}; }

 private:
  static constexpr int kActionsTabNumber = 2;

  QWidget* Control(int n) const {
    // An unknown number, or a widget already deleted, gives null, and every surface call on it
    // does nothing.
    auto it = controls_.find(n);
    return it != controls_.end() ? it->second.data() : nullptr;
  }

  // Sends the control's command to the main window, as a control with a command property would.
  void Dispatch(int n) {
    // A control with a nonzero command code goes through the main window's dispatcher, the same
    // path as menu items; other controls go straight to ActionGUIHandler with the last submenu
    // choice.
    const CommandCode code = ActionControlCommand(n);
    if (code != 0) Commands().Dispatch(code, mainWindow);
    else ActionGUIHandler(n, submenu_);
  }

  // Names and records the control. Combos and buttons with a command also get it as a "command"
  // property, in FourCCText form. PopupButton is left out, since its choices dispatch through its
  // own callback.
  template <typename W>
  W* Add(int n, W* w) {
    w->setObjectName(CtlName(n));
    controls_[n] = w;
    if (const CommandCode code = ActionControlCommand(n);
        code != 0 && (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractButton*>(w)) &&
        dynamic_cast<PopupButton*>(static_cast<QWidget*>(w)) == nullptr)
      w->setProperty("command", QString::fromStdString(FourCCText(code)));
    return w;
  }
  QLabel* Label(int n, const QString& text = {}) {
    auto* l = new QLabel(text);
    // Number 0 makes a plain label that is not recorded, so surface calls cannot reach it.
    if (n != 0) Add(n, l);
    return l;
  }
  QComboBox* Combo(int n, const QStringList& items, const std::vector<int>& separators = {}) {
    auto* c = Add(n, new QComboBox);
    for (const QString& s : items) c->addItem(s);
    // Separators go in one by one before index item - 1, so the numbers are positions in the
    // finished list. For combo 500 with {2, 9, 16}, positions 2, 9 and 16 are separators and
    // "value < X" is item 3. The combo starts with no choice (value 0).
    for (int item : separators) c->insertSeparator(item - 1);
    c->setCurrentIndex(-1);
    return c;
  }
  QComboBox* FixedOrVariable(int n) { return Combo(n, {QStringLiteral("fixed"), QStringLiteral("variable")}); }
  QCheckBox* Check(int n, const QString& text) { return Add(n, new QCheckBox(text)); }
  QSlider* Slider(int n, int max) {
    QSlider* made = nullptr;
    // Value sliders are StepSliders: each gesture dispatches at once while GestureOf reports it;
    // other sliders are plain QSliders.
    if (IsValueSlider(n)) {
      made = new StepSlider([this, n](SliderGesture g) {
        gestureSlider_ = n;
        gesture_ = g;
        Dispatch(n);
        gestureSlider_ = 0;
        gesture_ = {};
      });
    } else {
      made = new QSlider(Qt::Horizontal);
    }
    auto* s = Add(n, made);
    s->setRange(0, max);
    s->setMinimumWidth(100);
    // The editor epoch at press tells the release whether the slider still belongs to the action
    // it was taken for; live text is shown only while it does.
    QObject::connect(s, &QSlider::sliderPressed, s, [this] { heldEpoch_ = ActionEditorEpoch(); });
    QObject::connect(s, &QSlider::sliderMoved, s, [this, n](int v) {
      if (heldEpoch_ == ActionEditorEpoch()) ActionSliderLiveText(n, v);
    });
    QObject::connect(s, &QSlider::sliderReleased, s, [this, n] {
      // The action the slider was taken for was removed or another one is shown: the position
      // belongs to no action there is, and the slider shows the edited action's value again.
      if (heldEpoch_ != ActionEditorEpoch()) {
        // With no actions left there is nothing to show.
        if (gMaxActions > 0) ShowSelectedAction(EditedActionIndex());
        return;
      }
      Dispatch(n);
    });
    // Keyboard and wheel moves (the slider is not held) are edits at once.
    QObject::connect(s, &QSlider::valueChanged, s, [this, n, s](int) {
      // While the slider is held, moves only update the text and the edit comes once at release.
      if (!s->isSliderDown()) Dispatch(n);
    });
    return s;
  }
  PopupButton* Popup(int n) {
    auto* p = new PopupButton(n, [this, n](int, int choice) {
      // A timer submenu choice (1 to 3) is kept for this and later dispatches; a plain item leaves
      // the previous choice in place.
      submenu_ = choice != 0 ? choice : submenu_;
      Dispatch(n);
    });
    // Recorded directly, not through Add: the constructor already names it, and it takes no
    // "command" property.
    controls_[n] = p;
    popups_.push_back(n);
    return p;
  }
  NumberField* Number(int n) {
    // A press sends the control to the handler with submenu 0; recorded without Add, so it gets no
    // "command" property.
    auto* f = new NumberField(n, [n] { ActionGUIHandler(n, 0); });
    controls_[n] = f;
    return f;
  }
  QWidget* Group(int n, QLayout* layout) {
    auto* w = new QWidget;
    w->setLayout(layout);
    layout->setContentsMargins(0, 0, 0, 0);
    // A numbered group lets the rules show, hide or enable a whole row at once.
    if (n != 0) Add(n, w);
    return w;
  }
  static QHBoxLayout* Row(std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout;
    for (QWidget* w : widgets) row->addWidget(w);
    // The trailing stretch keeps a row's controls to the left.
    row->addStretch(1);
    return row;
  }
  static QGroupBox* Section(const QString& title) {
    auto* box = new QGroupBox(title);
    box->setLayout(new QVBoxLayout);
    return box;
  }
  static void AddRow(QGroupBox* box, QLayout* row) { static_cast<QVBoxLayout*>(box->layout())->addLayout(row); }
  static void AddWidget(QGroupBox* box, QWidget* w) { box->layout()->addWidget(w); }

  void Build(QWidget* page) {
    // The pane is a scroll area put into the tab page, which gets a layout if it has none. Seven
    // sections go into a two-column grid, the output section spanning both columns.
    pane_ = new QScrollArea;
    pane_->setObjectName(QStringLiteral("ActionEditorPane"));
    pane_->setWidgetResizable(true);
    pane_->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    pane_->setWidget(content);
    if (page->layout() == nullptr) new QVBoxLayout(page);
    page->layout()->setContentsMargins(0, 0, 0, 0);
    page->layout()->addWidget(pane_);

    // Input
    QGroupBox* input = Section(QStringLiteral("Input"));
    auto* name = Add(201, new QLineEdit);
    // An action name holds at most 31 characters.
    name->setMaxLength(31);
    name->setMinimumWidth(220);
    AddRow(input, Row({new QLabel(QStringLiteral("Name")), name}));
    auto* source = Add(100, new QLineEdit);
    // The source field only displays; it cannot be typed into.
    source->setReadOnly(true);
    source->setEnabled(false);
    source->setMinimumWidth(200);
    auto* back = Add(61, new QPushButton(QStringLiteral("\u25C0")));
    back->setToolTip(QStringLiteral("Show the action that feeds this one"));
    back->setMaximumWidth(32);
    AddRow(input, Row({back, source, Label(103, QStringLiteral(" ----- "))}));
    AddRow(input, Row({Check(101, QStringLiteral("use variable")), Popup(102)}));
    AddRow(input, Row({new QLabel(QStringLiteral("range")),
                       Combo(105, {QStringLiteral("0 - 127"), QStringLiteral("0 - 9999"), QStringLiteral("0 - 255"),
                                   QStringLiteral("0 - 511"), QStringLiteral("0 - 1023")}),
                       Check(202, QStringLiteral("calibrated"))}));
    AddRow(input, Row({new QLabel(QStringLiteral("filter")), Slider(210, 127), Label(211)}));
    AddWidget(input, Group(220, Row({new QLabel(QStringLiteral("trigger on")),
                                     Combo(215, {QStringLiteral("data 1"), QStringLiteral("data 2")})})));

    // Behaviour
    QGroupBox* beha = Section(QStringLiteral("Behaviour"));
    AddRow(beha, Row({Combo(300, {QStringLiteral("normal"), QStringLiteral("only non-zero"),
                                  QStringLiteral("only zero"), QStringLiteral("toggle"), QStringLiteral("relative"),
                                  QStringLiteral("activity"), QStringLiteral("difference"),
                                  QStringLiteral("smoothing")})}));
    AddWidget(beha, Group(301, Row({Label(310), Slider(302, 100)})));
    AddWidget(beha, Group(303, Row({Label(309, QStringLiteral("delta time")), FixedOrVariable(304), Slider(305, 127),
                                    Label(306), Label(307, QStringLiteral("s")), Popup(308)})));

    // Change
    QGroupBox* change = Section(QStringLiteral("Change"));
    AddRow(change, Row({Combo(400, {QStringLiteral("none"), QStringLiteral("table lookup"), QStringLiteral("add"),
                                    QStringLiteral("subtract")}),
                        Popup(401), FixedOrVariable(407)}));
    AddWidget(change, Group(403, Row({Label(404), Slider(405, 127), Label(406)})));
    AddRow(change, Row({Popup(402)}));

    // Continue
    QGroupBox* cont = Section(QStringLiteral("Continue"));
    AddRow(cont, Row({Combo(500,
                            {QStringLiteral("always"), QStringLiteral("value < X"), QStringLiteral("value > X"),
                             QStringLiteral("value = X"), QStringLiteral("value \u2260 X"),
                             QStringLiteral("X \u2264 value < Y"), QStringLiteral("value < X or \u2265 Y"),
                             QStringLiteral("variable < X"), QStringLiteral("variable > X"),
                             QStringLiteral("variable = X"), QStringLiteral("variable \u2260 X"),
                             QStringLiteral("X \u2264 variable \u2264 Y"), QStringLiteral("variable < X or > Y"),
                             QStringLiteral("value changed"), QStringLiteral("change > X"),
                             QStringLiteral("change < X")},
                            {2, 9, 16}),
                      FixedOrVariable(501), Popup(509)}));
    AddRow(cont, Row({Label(507, QStringLiteral("X")), Slider(502, 127), Number(503), Popup(504)}));
    AddRow(cont, Row({Label(508, QStringLiteral("Y")), Slider(505, 127), Number(506)}));

    // Store
    QGroupBox* store = Section(QStringLiteral("Store"));
    AddRow(store, Row({Combo(600, {QStringLiteral("none"), QStringLiteral("value \u2192 variable"),
                                   QStringLiteral("value \u2192 table"), QStringLiteral("change \u2192 variable"),
                                   QStringLiteral("variable \u2192 variable"), QStringLiteral("variable \u2192 table"),
                                   QStringLiteral("fixed \u2192 variable"), QStringLiteral("variable + incr"),
                                   QStringLiteral("variable \u2212 decr")}),
                       Popup(601), Popup(610)}));
    AddWidget(store, Group(620, Row({new QLabel(QStringLiteral("table")), Popup(602),
                                     new QLabel(QStringLiteral("at")), Popup(603)})));
    AddRow(store, Row({Label(605, QStringLiteral("\u2192")), Popup(604), Check(616, QStringLiteral("wrap"))}));
    AddRow(store, Row({Label(608), Slider(606, 127), Number(607)}));

    // Generate output
    QGroupBox* gen = Section(QString());
    AddRow(gen, Row({Label(707, QStringLiteral("Generate output")),
                     Combo(700, {QStringLiteral("never"), QStringLiteral("always"), QStringLiteral("variable < X"),
                                 QStringLiteral("variable > X"), QStringLiteral("variable = X"),
                                 QStringLiteral("variable \u2260 X"), QStringLiteral("X \u2264 variable \u2264 Y"),
                                 QStringLiteral("variable outside X - Y")},
                           {3})}));
    AddRow(gen, Row({Label(708, QStringLiteral("test")), Popup(701), FixedOrVariable(703), Popup(706)}));
    AddRow(gen, Row({Label(711, QStringLiteral("X")), Slider(704, 127), Number(705)}));
    AddRow(gen, Row({Label(712, QStringLiteral("Y")), Slider(709, 127), Number(710)}));

    // Output event
    auto* out = Add(800, Section(QStringLiteral("Output event")));
    // The Output event box is recorded as control 800, so SetText can change its title through the
    // group box case.
    AddRow(out, Row({Combo(801,
                           {QStringLiteral("note"), QStringLiteral("poly pressure"), QStringLiteral("controller"),
                            QStringLiteral("program change"), QStringLiteral("channel pressure"),
                            QStringLiteral("pitch bend"), QStringLiteral("state change"),
                            QStringLiteral("OSC switch"), QStringLiteral("OSC control"),
                            QStringLiteral("next action"), QStringLiteral("other")},
                           {7, 9, 12, 14})}));
    auto* midi = new QVBoxLayout;
    midi->addLayout(Row({Label(806, QStringLiteral("channel")), FixedOrVariable(802), Slider(803, 15), Label(804),
                         Popup(805)}));
    midi->addWidget(Group(810, Row({Label(811), FixedOrVariable(812), Slider(813, 127), Label(814), Popup(815)})));
    midi->addLayout(Row({Label(820), FixedOrVariable(821), Slider(822, 127), Label(823), Popup(824)}));
    // 831: the last MIDI message the action sent (the activity display writes it).
    midi->addLayout(Row({new QLabel(QStringLiteral("to")), Combo(830, {}), Label(831)}));
    midi->addLayout(Row({Check(860, QStringLiteral("send only changes")), Check(861, QStringLiteral("14 bit")),
                         Check(862, QStringLiteral("multiple notes"))}));
    AddWidget(out, Group(840, midi));
    AddWidget(out, Group(850, Row({new QLabel(QStringLiteral("state")), FixedOrVariable(851),
                                   Slider(852, kMaxStates - 1), Label(853), Popup(854)})));
    auto* osc = new QVBoxLayout;
    osc->addLayout(Row({Label(871), FixedOrVariable(872), Slider(873, 127), Label(874), Popup(875)}));
    osc->addLayout(Row({Label(880), FixedOrVariable(881), Slider(882, 127), Label(883), Popup(884)}));
    osc->addLayout(Row({new QLabel(QStringLiteral("to")),
                        Combo(890, {QStringLiteral("local"), QStringLiteral("client 1"), QStringLiteral("client 2"),
                                    QStringLiteral("client 3"), QStringLiteral("client 4")}),
                        Label(891)}));  // 891: the last OSC message the action sent
    AddWidget(out, Group(870, osc));
    auto* jump = Add(902, new QPushButton(QStringLiteral("\u25B6")));
    jump->setToolTip(QStringLiteral("Show the next action"));
    jump->setMaximumWidth(32);
    AddWidget(out, Group(900, Row({new QLabel(QStringLiteral("next action")), Popup(901), jump})));
    AddWidget(out, Group(910, Row({new QLabel(QStringLiteral("This output kind sends nothing."))})));

    // A zero spacer closes each of the six upper sections; the output section gets none.
    for (QGroupBox* box : {input, beha, change, cont, store, gen}) box->layout()->addItem(new QSpacerItem(0, 0));
    grid->addWidget(input, 0, 0);
    grid->addWidget(beha, 1, 0);
    grid->addWidget(change, 2, 0);
    grid->addWidget(cont, 0, 1);
    grid->addWidget(store, 1, 1);
    grid->addWidget(gen, 2, 1);
    grid->addWidget(out, 3, 0, 1, 2);
    // Row 4 takes the spare height, so the sections stay at the top.
    grid->setRowStretch(4, 1);
    // The last messages the shown action sent change with every message.
    for (int n : {831, 891}) HoldTextOutOfLayout(qobject_cast<QLabel*>(Control(n)), 24);
    // Hidden until Stabilize finds at least one action.
    pane_->setVisible(false);

    // Typed changes of the name are handled as they happen.
    WatchTypedText(name, [this] { NameEdited(); });
  }

  // The name field: the shown action takes the text, cut to its field and written back to the
  // field as stored ("|" refused).
  void NameEdited() {
    auto* field = qobject_cast<QLineEdit*>(Control(201));
    // Only typed changes count; the modified flag is cleared so a later write-back does not look
    // like a new edit.
    if (field == nullptr || !field->isModified()) return;
    field->setModified(false);
    const int a = gSelectedAction;
    if (a < 0 || a >= gMaxActions || a >= kMaxActions || ActionList[a] == nullptr) return;
    // A name with "|" is not stored, yet ChangeActionNames still runs.
    if (!field->text().contains(QLatin1Char('|'))) StoreActionEdit(a, 1);
    ChangeActionNames();
  }

  void RebuildDestinations() { SetPopupItems(830, MidiDestinationItems()); }

  // The editor's controls are offered only while there is an action to edit.
  void Stabilize() {
    // A change is needed only when visibility and "any action" disagree. Hidden with 3 actions:
    // the pane is shown and the edited action filled in. Shown with 0: hidden. If nothing changed,
    // nothing is redrawn.
    if (pane_ == nullptr) return;
    const bool any = gMaxActions > 0;
    if (pane_->isHidden() == any) {
      pane_->setVisible(any);
      if (any) ShowSelectedAction(EditedActionIndex());
    }
  }

  void RebuildAll() {
    if (pane_ == nullptr) return;
    // The popups are refilled after Stabilize, so the action is shown again afterwards with its
    // values set into the new lists.
    Stabilize();
    RebuildDestinations();
    RebuildVariablePopups();
    RebuildTablePopups();
    RebuildNextActionPopup();
    if (gMaxActions > 0) ShowSelectedAction(EditedActionIndex());
  }

  QScrollArea* pane_ = nullptr;
  // Control number to widget; guarded, so deleted widgets read as null.
  std::map<int, QPointer<QWidget>> controls_;
  // Popup control numbers in build order.
  std::vector<int> popups_;
  // The last timer submenu choice (1 to 3), kept until another timer choice replaces it.
  int submenu_ = 0;
  // Compared at release and during moves against the current epoch.
  unsigned heldEpoch_ = 0;  // ActionEditorEpoch() when a slider was taken with the mouse
  // The step of a value slider being dispatched (slider 0: none).
  int gestureSlider_ = 0;
  SliderGesture gesture_;
};

}  // namespace

WindowPart& ActionEditorPart() {
  // One pane for the whole program, made on first use.
  static ActionEditorPane part;
  return part;
}

}  // namespace zm
