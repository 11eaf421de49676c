/*
 * Builds the patch list pane inside page 801 of the main window from the PatchPane form, and
 * installs the adapters that engine and editor code use to reach it: QtPatchSurface writes line
 * texts, popups, the state slider and page buttons; ProgramConnectHooks and ProgramActivityHooks
 * forward to the action editor, the status window and the source browsers, mostly through
 * EditorLinks. A SourceTextFilter on each source label turns presses, drags, releases,
 * double-clicks and drops into patch-line checks, moves and source drops. gPane is the shared
 * state: once it is gone every numbered lookup returns null, so the adapters write nothing. Remove
 * unhooks only what still points at this part, then deletes the pane.
 */
#include "ui/parts/patch_pane.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "engine/connect/connect.h"
#include "engine/connect/needs.h"
#include "platform/tick.h"
#include "ui/activity_display.h"
#include "ui/editor_links.h"
#include "ui/interface.h"
#include "ui/parts/held_text.h"
#include "ui/patch_editor.h"
#include "ui/shell.h"
#include "ui/source_drop.h"
#include "ui/startup_sequence.h"
#include "ui/window_parts.h"
#include "ui_PatchPane.h"

namespace zm {

namespace {

// Being a QPointer, it turns null when the pane widget is deleted, and Control then stops finding
// widgets.
QPointer<QWidget> gPane;

// Numbers used below: 900+l number text, 1000+l source text, 2000+l action popup, 3000+l data
// text, 300 state slider, 400+s state buttons, 500+p and 600+p page controls, 3100 solo box.
QWidget* Control(int number) {
  if (!gPane) return nullptr;
  return Controls().Find(mainWindow, "FbMJ", number);
}

template <typename T>
T* ControlAs(int number) {
  return qobject_cast<T*>(Control(number));
}

// An edit field's signals are blocked so text set by the program is not taken as the user's edit;
// widgets other than labels and edit fields are left as they are.
void SetWidgetText(QWidget* w, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    const QSignalBlocker quiet(edit);
    edit->setText(text);
  }
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The data texts change with every message a line sends: they are held out of the list's grid.
void HoldDataTexts(QWidget* pane) {
  // The object names use the same numbers as control 3000+l; each label is given room for 12
  // digits.
  for (int l = 0; l < kVisiblePatchLines; ++l)
    HoldTextOutOfLayout(pane->findChild<QLabel*>(QStringLiteral("FbMJ_%1").arg(3000 + l)), 12);
}

// ---- The pane's widgets -------------------------------------------------------------------------

class QtPatchSurface : public PatchSurface {
 public:
  void SetNumberText(int l, const std::string& text) override {
    if (auto* w = ControlAs<QLabel>(900 + l)) w->setText(Q(text));
  }
  void SetSourceText(int l, const std::string& text) override {
    if (auto* w = ControlAs<QLabel>(1000 + l)) w->setText(Q(text));
  }
  void SetSourceStyle(int l, SourceTextStyle style) override {
    auto* w = ControlAs<QLabel>(1000 + l);
    if (w == nullptr) return;
    QFont f = w->font();
    // pointSize() is not positive when the application font is sized in pixels, and 10 is used
    // then. A small style is two points less but at least 6: base 10 gives 8, base 7 gives 6.
    const int base = QApplication::font().pointSize() > 0 ? QApplication::font().pointSize() : 10;
    f.setPointSize(style.small ? std::max(base - 2, 6) : base);
    f.setBold(style.bold);
    w->setFont(f);
    // The property mirrors the bold flag, so style sheets can pick out the selected line.
    w->setProperty("selectedLine", style.bold);
  }
  void SetActionPopup(int l, int item, bool shown) override {
    auto* w = ControlAs<QComboBox>(2000 + l);
    if (w == nullptr) return;
    const QSignalBlocker quiet(w);
    // item is 1-based. An out-of-range item leaves the current choice, but visibility is still
    // set.
    if (item >= 1 && item <= w->count()) w->setCurrentIndex(item - 1);
    w->setVisible(shown);
  }
  void SetDataText(int l, const std::string& text) override {
    if (auto* w = ControlAs<QLabel>(3000 + l)) w->setText(Q(text));
  }
  void SetActionItems(const std::vector<std::string>& names) override {
    for (int l = 0; l < kVisiblePatchLines; ++l) {
      auto* w = ControlAs<QComboBox>(2000 + l);
      if (w == nullptr) continue;
      const QSignalBlocker quiet(w);
      // The chosen index is put back only if the refilled list still has that many items.
      const int current = w->currentIndex();
      w->clear();
      for (const std::string& n : names) w->addItem(Q(n));
      if (current >= 0 && current < w->count()) w->setCurrentIndex(current);
      // The layout may not squeeze the popup below its longest name.
      w->setMinimumWidth(w->sizeHint().width());
    }
  }
  void SetStateSlider(int value) override {
    if (auto* w = ControlAs<QSlider>(300)) {
      // Blocked so that placing the slider from the program does not reach StateChosen.
      const QSignalBlocker quiet(w);
      w->setValue(value);
    }
    // The state drawn last: the GUI timer redraws when the current state differs from it, also
    // when an action switches back to the state shown before the user moved the slider.
    gNewState = value;
  }
  void EnableStateButton(int s, bool on) override {
    if (QWidget* w = Control(400 + s)) w->setEnabled(on);
  }
  void SetPageButton(int p, bool on) override {
    if (auto* w = ControlAs<QToolButton>(500 + p)) {
      const QSignalBlocker quiet(w);
      w->setChecked(on);
    }
  }
  void EnablePage(int p, bool on) override {
    // A page's two controls are enabled and disabled together.
    if (QWidget* w = Control(500 + p)) w->setEnabled(on);
    if (QWidget* w = Control(600 + p)) w->setEnabled(on);
  }
  void SetEditMenus() override { zm::SetEditMenus(); }
  // The tab is switched first, then the row is selected. SelectRow in the action list selects
  // quietly and shows no action, so the editor is told separately.
  void JumpToAction(int action) override {
    SwitchTabControlPart(kActionsTab);
    CallLink(Links().selectActionRow, action);
    CallLink(Links().showSelectedAction, action);
  }
  void ActionListChanged(int selectRow) override {
    // The rows are synced before selecting: SelectRow ignores rows at or past the model's row
    // count.
    CallLink(Links().refreshActionList);
    CallLink(Links().selectActionRow, selectRow);
    CallLink(Links().rebuildNextActionPopup);
  }
};

// ---- The connect operations' view of the windows ------------------------------------------------

class ProgramConnectHooks : public ConnectHooks {
 public:
  void SetEditMenus() override { zm::SetEditMenus(); }
  void EnableActionSettings() override { CallLink(Links().enableActionSettings); }
  void UpdateActionMenus(int action) override { zm::UpdateActionMenus(action); }
  void ShowActionMenu(int line, int item) override { zm::ShowActionMenu(line, item); }
  void ShowPatchLine(int line) override { zm::ShowPatchLine(line); }
  void UpdateActionRow(int action) override {
    (void)action;
    // The action number goes unused; the whole list is synced.
    CallLink(Links().refreshActionList);
  }
  void ChangeActionMenus(int action) override {
    (void)action;
    zm::ChangeActionMenus();
    CallLink(Links().rebuildNextActionPopup);
  }
  void ShowSelectedAction(int action) override { CallLink(Links().showSelectedAction, action); }
  std::string ActionNameFieldText() override {
    // 'Fzm2' 201 is the action name field; an empty string when it does not exist.
    if (auto* e = Controls().Get<QLineEdit>("Fzm2", 201)) return e->text().toStdString();
    return {};
  }
  void SetActionNameFieldText(const std::string& text) override {
    SetWidgetText(Controls().Find("Fzm2", 201), Q(text));
  }
  void EndActionNameFieldEdit() override {
    if (QWidget* e = Controls().Find("Fzm2", 201)) e->clearFocus();
    // Clearing focus ends the edit in the field; this also pops one override cursor.
    QApplication::restoreOverrideCursor();
  }
  // The lines of a whole board, remote or object show their texts from their own source copies.
  void SetSerialElementNames(int firstLine, int board) override {
    (void)firstLine, (void)board;
    UpdatePatchEntries();
  }
  void SetWiiElementNames(int firstLine, int remote) override {
    (void)firstLine, (void)remote;
    UpdatePatchEntries();
  }
  void SetVideoElementName(int line, int object, int element) override {
    (void)object, (void)element;
    zm::ShowPatchLine(line);
  }
};

// ---- What the activity display writes -----------------------------------------------------------

class ProgramActivityHooks : public ActivityHooks {
 public:
  bool LineVisible(int line) override {
    return line >= gPageOffset && line < gPageOffset + kVisiblePatchLines;
  }
  _action* SelectedAction() override {
    // Null when the selection names no action of the current configuration.
    if (gSelectedAction < 0 || gSelectedAction >= gMaxActions) return nullptr;
    return ActionList[gSelectedAction];
  }
  void SetLineDataText(int row, const std::string& text) override {
    // row is the visible row; anything outside the pane is dropped.
    if (row >= 0 && row < kVisiblePatchLines) GetPatchSurface().SetDataText(row, text);
  }
  void SetActionMidiReadout(const std::string& text) override {
    SetWidgetText(Controls().Find("Fzm2", 831), Q(text));
  }
  void SetActionOSCReadout(const std::string& text) override {
    SetWidgetText(Controls().Find("Fzm2", 891), Q(text));
  }
  void DrawStatusOutput(const std::string& text, StatusColour colour) override {
    QWidget* w = statusWindow ? Controls().Find(statusWindow, "Fzms", 200) : nullptr;
    if (w == nullptr) return;
    // A new style sheet polishes the widget again: set only when the colour changes.
    const QString style = colour == StatusColour::kRed ? QStringLiteral("color: #c00000;")
                                                       : QStringLiteral("color: #008000;");
    if (w->styleSheet() != style) w->setStyleSheet(style);
    SetWidgetText(w, Q(text));
  }
  void DrawStatusState(const std::string& text) override {
    QWidget* w = statusWindow ? Controls().Find(statusWindow, "Fzms", 300) : nullptr;
    if (w == nullptr) return;
    // The state text is always red; the style sheet is only replaced when it differs.
    const QString style = QStringLiteral("color: #c00000;");
    if (w->styleSheet() != style) w->setStyleSheet(style);
    SetWidgetText(w, Q(text));
  }
  void RefreshSourceRow(int sourceSelect, int container, int rowId) override {
    CallLink(Links().refreshSourceRow, sourceSelect, container, rowId);
  }
  void RefreshSourceBrowser(int sourceSelect) override {
    CallLink(Links().refreshSourceBrowser, sourceSelect);
  }
};

// ---- Mouse and drops on the source texts --------------------------------------------------------

ClickKind ClickOf(Qt::KeyboardModifiers m) {
  // Only these four modifiers count. Control alone gives a command click and Shift alone a shift
  // click; any combination, such as Ctrl+Shift, gives a plain click.
  m &= Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
  if (m == Qt::ControlModifier) return ClickKind::kCommand;
  if (m == Qt::ShiftModifier) return ClickKind::kShift;
  return ClickKind::kPlain;
}

// A source drop can add lines, pages and states, so the lines are redrawn and the page and state
// counts are taken again.
void AfterDrop() {
  UpdatePatchEntries();
  SetNumberOfPages();
  SetNumberOfStates();
  zm::SetEditMenus();
}

class SourceTextFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* label = qobject_cast<QLabel*>(watched);
    if (label == nullptr) return false;
    // patchLine is the visible row set at Install; the patch data index is this row plus
    // gPageOffset.
    const int l = label->property("patchLine").toInt();
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        pressLine_ = l;
        pressPos_ = e->position().toPoint();
        pressModifiers_ = e->modifiers();
        // A press on a line with no source clears every selection and is not tracked, so its
        // release checks nothing. The press is consumed either way.
        if (PatchData[std::clamp(gCurrentState.load(), 0, kStateRows - 1)][l + gPageOffset]
                .patchSrc.any == nullptr) {
          pressLine_ = -1;
          SelectAllStatePatches(0);
        }
        return true;
      }
      case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // A move without a matching left press passes on. Short moves are swallowed, and past the
        // drag distance the press turns into a line drag, so the release does not also check the
        // line.
        if (pressLine_ != l || !(e->buttons() & Qt::LeftButton)) return false;
        if ((e->position().toPoint() - pressPos_).manhattanLength() <
            QApplication::startDragDistance())
          return true;
        pressLine_ = -1;
        StartLineDrag(label, l);
        return true;
      }
      case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        // The release uses the modifiers saved at the press, not those held now.
        if (e->button() != Qt::LeftButton || pressLine_ != l) return false;
        pressLine_ = -1;
        CheckPatchLine(l, ClickOf(pressModifiers_));
        return true;
      }
      case QEvent::MouseButtonDblClick: {
        pressLine_ = -1;
        Jump2Action(l);
        return true;
      }
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        const QMimeData* data = e->mimeData();
        // A line drag from this process is accepted only over a line that exists in the current
        // state (row plus offset below the state's line count). Other data is accepted when it
        // carries sources that can be dropped.
        if (DecodePatchLineDrag(data) >= 0) {
          const int count = gMaxPatches[std::clamp(gCurrentState.load(), 0, kStateRows - 1)];
          if (l + gPageOffset < count) {
            Highlight(label, l);
            e->acceptProposedAction();
          } else {
            e->ignore();
          }
          return true;
        }
        if (CanDropSources(data)) {
          e->acceptProposedAction();
        } else {
          e->ignore();
        }
        return true;
      }
      case QEvent::DragLeave:
        // Returns false so the label also gets the leave.
        Unhighlight();
        return false;
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        const QMimeData* data = e->mimeData();
        Unhighlight();
        if (DecodePatchLineDrag(data) >= 0) {
          // The dragged line is moved to this row, and the edit menus follow the new undo state.
          HandlePatchLineDragged(l);
          e->acceptProposedAction();
          zm::SetEditMenus();
          return true;
        }
        if (DropSources(l, e->modifiers(), data)) {
          // Only a drop that took sources marks the configuration as changed.
          gConfigChanged = 1;
          e->acceptProposedAction();
          AfterDrop();
        } else {
          e->ignore();
        }
        return true;
      }
      default:
        return false;
    }
  }

  void StartLineDrag(QLabel* label, int l) {
    // BeginPatchLineDrag may refuse the line. exec blocks until the drag ends, and a drop on
    // another source label is handled by the Drop case during it. The cleanup after it runs
    // whatever the outcome.
    if (!BeginPatchLineDrag(l)) return;
    auto* drag = new QDrag(label);
    drag->setMimeData(EncodePatchLineDrag(gPatchLineDragged));
    drag->setPixmap(label->grab());
    drag->exec(Qt::MoveAction);
    // Dropped elsewhere (or cancelled): the line keeps its place and its style.
    EndPatchLineDrag();
    Unhighlight();
    UpdatePatchEntries();
  }

 private:
  void Highlight(QLabel* label, int l) {
    // Only one label is shrunk at a time (oldRef_). The dragged line itself is never shrunk; its
    // font goes two points down, to no less than 6.
    if (oldRef_ == label) return;
    Unhighlight();
    if (l + gPageOffset == gPatchLineDragged) return;
    QFont f = label->font();
    f.setPointSize(std::max(f.pointSize() - 2, 6));
    label->setFont(f);
    oldRef_ = label;
  }
  void Unhighlight() {
    if (!oldRef_) return;
    const int l = oldRef_->property("patchLine").toInt();
    oldRef_ = nullptr;
    const int i = l + gPageOffset;
    const int state = std::clamp(gCurrentState.load(), 0, kStateRows - 1);
    // The style comes back from the patch data. Rows past kLinesPerState get the default style.
    GetPatchSurface().SetSourceStyle(l, i < kLinesPerState ? PatchLineStyle(PatchData[state][i])
                                                           : SourceTextStyle{});
  }

  int pressLine_ = -1;
  QPoint pressPos_;
  Qt::KeyboardModifiers pressModifiers_;
  QPointer<QLabel> oldRef_;
};

// ---- The part -----------------------------------------------------------------------------------

class PatchPane : public WindowPart {
 public:
  const char* Name() const override { return "Patch list"; }

  void Install() override {
    // Runs at most once while the pane exists, and needs page 801. A layout is created when the
    // page has none.
    if (!mainWindow || gPane) return;
    QWidget* page = Controls().Find(mainWindow, "FbMJ", 801);
    if (page == nullptr) return;
    auto* pane = new QWidget(page);
    ui_ = std::make_unique<Ui::PatchPane>();
    ui_->setupUi(pane);
    HoldDataTexts(pane);
    auto* layout = page->layout() ? page->layout() : new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane);
    gPane = pane;
    // Runs after setupUi and the insertion into the page, once the pane's widgets are inside the
    // main window.
    Controls().Register(mainWindow);
    Commands().Connect(pane, mainWindow);

    // One filter serves every source label and is owned by the part.
    filter_ = std::make_unique<SourceTextFilter>();
    for (int l = 0; l < kVisiblePatchLines; ++l) {
      if (auto* source = ControlAs<QLabel>(1000 + l)) {
        source->setProperty("patchLine", l);
        source->setAcceptDrops(true);
        source->installEventFilter(filter_.get());
      }
      if (auto* popup = ControlAs<QComboBox>(2000 + l)) {
        // The items change with every open, undo and clear: the width follows the longest
        // name rather than the names of the first show.
        popup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        popup->setVisible(false);
      }
    }
    if (auto* slider = ControlAs<QSlider>(300)) {
      // Tracking is off, so valueChanged, and with it StateChosen, comes only on release. During a
      // drag the handler may hold the slider back, and the corrected position is set with signals
      // blocked.
      slider->setRange(0, kMaxStates - 1);
      slider->setTracking(false);
      // While dragged the slider stays within the states that exist (and the new one after them).
      QObject::connect(slider, &QSlider::sliderMoved, slider, [slider](int v) {
        const int held = StateSliderHandler(v);
        if (held != v) {
          const QSignalBlocker quiet(slider);
          slider->setSliderPosition(held);
        }
      });
      QObject::connect(slider, &QSlider::valueChanged, slider, [](int v) { StateChosen(v); });
    }

    // The adapters and links are set only after the widgets exist, because their calls look the
    // widgets up.
    SetPatchSurface(&surface_);
    SetConnectHooks(&connectHooks_);
    SetActivityHooks(&activityHooks_);
    EditorLinks& links = Links();
    links.updatePatchEntries = [] { UpdatePatchEntries(); };
    links.showCurrentState = [] {
      ShowCurrentState();
      SetNumberOfStates();
    };
    links.updateActionMenus = [](int n) { UpdateActionMenus(n); };
    links.changeActionMenus = [] { ChangeActionMenus(); };
    links.patchActionRemoved = [](int a) { PatchActionRemoved(a); };
    links.patchSourcesRemoved = [] { ClearPatchUndo(); };
    links.storePatchEdit = [](int state, int mode) { StorePatchEdit(state, mode); };

    // The first draw: action popups, the current state's lines, and the state count.
    ChangeActionMenus();
    ShowCurrentState();
    SetNumberOfStates();
  }

  // The engine's solo flag follows the checkbox; the tick then runs only the selected lines.
  static void ToggleSoloSetting() {
    // The box's state is stored as 1 or 0, and the tick is resumed so the change takes effect.
    if (auto* box = ControlAs<QCheckBox>(3100)) gSoloEnabled.store(box->isChecked() ? 1 : 0);
    ResumeTickForChange();
  }

  static void StateChosen(int v) {
    SelectState(v);
    // The GUI timer redraws the new state; redraw at once too so the slider and lines agree.
    ShowCurrentState();
    zm::SetEditMenus();
  }

  bool Command(CommandCode code) override {
    const std::string c = FourCCText(code);
    // Commands "Ac" followed by two digits name a row: "Ac07" is row 7. The popup index plus 1 is
    // the 1-based action item. A row past the visible rows returns false.
    if (c.size() == 4 && c[0] == 'A' && c[1] == 'c' && std::isdigit(static_cast<unsigned char>(c[2])) &&
        std::isdigit(static_cast<unsigned char>(c[3]))) {
      const int l = (c[2] - '0') * 10 + (c[3] - '0');
      if (l >= kVisiblePatchLines) return false;
      if (auto* popup = ControlAs<QComboBox>(2000 + l)) AssignAction(l, popup->currentIndex() + 1);
      zm::SetEditMenus();
      return true;
    }
    if (c.size() == 4 && c[0] == 'P' && c[1] == 's' && std::isdigit(static_cast<unsigned char>(c[2])) &&
        std::isdigit(static_cast<unsigned char>(c[3]))) {
      // "Ps" followed by two digits names a 1-based page: "Ps03" selects page index 2. Pages
      // outside 1..kPatchPages are refused.
      const int p = (c[2] - '0') * 10 + (c[3] - '0');
      if (p < 1 || p > kPatchPages) return false;
      SelectPage(p - 1);
      return true;
    }
    if (code == FourCC("Solo")) {
      ToggleSoloSetting();
      return true;
    }
    if (code == FourCC("Stsl")) {
      if (auto* slider = ControlAs<QSlider>(300)) StateChosen(slider->value());
      return true;
    }
    return false;
  }

  int EditFamily() const override { return kEditPatches; }

  bool EditCommand(CommandCode code) override {
    // Every edit works on the current state clamped to the state rows, and the menus are refreshed
    // after each one handled.
    const int state = std::clamp(gCurrentState.load(), 0, kStateRows - 1);
    switch (code) {
      case FourCC("zund"): RecallPatchUndo(state); break;
      case FourCC("zcop"): CopyPatchState(); break;
      case FourCC("zpas"): PastePatchState(); break;
      case FourCC("zins"): InsertPatchState(); break;
      case FourCC("zclr"): RemoveSelectedPatchLines(state); break;
      case FourCC("zall"): SelectAllStatePatches(1); break;
      case FourCC("znon"): SelectAllStatePatches(0); break;
      case FourCC("cut "): CutPatchState(state); break;
      default: return false;
    }
    zm::SetEditMenus();
    return true;
  }

  EditMenuState EditState() const override {
    // Copies the patch editor's menu state field by field; items it does not set keep
    // EditMenuState's defaults.
    const PatchEditState p = GetPatchEditState();
    EditMenuState s;
    s.undoMode = p.undoMode;
    s.copy = p.copy;
    s.paste = p.paste;
    s.insert = p.insert;
    s.selectAll = p.selectAll;
    s.selectNone = p.selectNone;
    s.clear = p.clear;
    return s;
  }

  void StateChanged() override {
    ShowCurrentState();
    SetNumberOfStates();
  }

  void TabShown(int tab) override {
    if (tab == kPatchesTab) UpdatePatchEntries();
  }

  void ConfigurationCleared() override {
    // The undo and any drag in progress belong to the old configuration; the view goes back to the
    // first page.
    ClearPatchUndo();
    EndPatchLineDrag();
    gPageOffset = 0;
    ChangeActionMenus();
  }

  void ConfigurationSetUp(int loaded) override {
    (void)loaded;
    ClearPatchUndo();
    gPageOffset = 0;
    ChangeActionMenus();
    ShowCurrentState();
    SetNumberOfStates();
  }

  void InitPageOne(int newConfiguration) override {
    zm::InitPageOne(newConfiguration);
    ChangeActionMenus();
    ShowCurrentState();
  }

  void AutoConfigure() override {
    zm::AutoConfigure();
    ShowCurrentState();
    SetNumberOfStates();
  }

  void Remove() override {
    EditorLinks& links = Links();
    links.updatePatchEntries = nullptr;
    links.showCurrentState = nullptr;
    links.updateActionMenus = nullptr;
    links.changeActionMenus = nullptr;
    links.patchActionRemoved = nullptr;
    links.patchSourcesRemoved = nullptr;
    links.storePatchEdit = nullptr;
    // Each hook is reset only while it still points at this part, so one installed by someone else
    // stays in place.
    if (&GetConnectHooks() == &connectHooks_) SetConnectHooks(nullptr);
    if (&GetActivityHooks() == &activityHooks_) SetActivityHooks(nullptr);
    if (&GetPatchSurface() == &surface_) SetPatchSurface(nullptr);
    // The drag is ended before the pane and its labels are deleted.
    EndPatchLineDrag();
    delete gPane.data();
    gPane = nullptr;
    filter_.reset();
    ui_.reset();
  }

 private:
  std::unique_ptr<Ui::PatchPane> ui_;
  std::unique_ptr<SourceTextFilter> filter_;
  QtPatchSurface surface_;
  ProgramConnectHooks connectHooks_;
  ProgramActivityHooks activityHooks_;
};

}  // namespace

WindowPart& PatchPanePart() {
  static PatchPane part;
  return part;
}

// Null while the pane is not installed.
QWidget* PatchPaneWidget() { return gPane.data(); }

QMimeData* EncodePatchLineDrag(int line) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  // The payload is this process's id followed by the line number.
  out << qint64(QCoreApplication::applicationPid()) << qint32(line);
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kPatchLineMime), bytes);
  return data;
}

int DecodePatchLineDrag(const QMimeData* data) {
  if (data == nullptr || !data->hasFormat(QString::fromLatin1(kPatchLineMime))) return -1;
  QByteArray bytes = data->data(QString::fromLatin1(kPatchLineMime));
  QDataStream in(&bytes, QIODevice::ReadOnly);
  qint64 pid = 0;
  qint32 line = -1;
  in >> pid >> line;
  // Returns -1 when the format is missing, the stream is short, the data comes from another
  // process, or the line is out of range or is not the line being dragged now.
  if (in.status() != QDataStream::Ok || pid != QCoreApplication::applicationPid()) return -1;
  if (line < 0 || line >= kLinesPerState || line != gPatchLineDragged) return -1;
  return line;
}

}  // namespace zm
