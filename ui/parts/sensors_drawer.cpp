/*
 * Runs the sensors window's source browsers: a popup picks a source kind, and a stacked widget
 * shows that kind's tree view, each backed by a SourceBrowserModel. Install wires the views, keeps
 * rows open across model resets and sets the editor links that other code uses to refresh a
 * browser, refresh a row or select a kind. InitLists starts the browsers and shows item 1.
 * Refresh, called on each GUI timer run, syncs only the browser shown and rechecks which kinds are
 * available every kAvailabilityPeriod runs. The free functions all go through the one drawer
 * instance, and SetInputBrowser records the choice in gSourceSelect.
 */
#include "ui/parts/sensors_drawer.h"

#include <QComboBox>
#include <QDockWidget>
#include <QGuiApplication>
#include <QToolTip>
#include <QHeaderView>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>
#include <array>

#include "engine/source_lists.h"
#include "sources/audio/audio_browser.h"
#include "sources/midi/midi_source_browser.h"
#include "sources/video/video_sources.h"
#include "tracker/tracker.h"
#include "ui/activity_display.h"
#include "ui/controls.h"
#include "ui/editor_links.h"
#include "ui/interface.h"
#include "ui/parts/source_browser_model.h"
#include "ui/source_browsers.h"
#include "ui/window_parts.h"

namespace zm {

namespace {

constexpr int kSourcePopupControl = 9500;
constexpr CommandCode kSelectSourceCommand = FourCC("Isel");
// The popup items' availability is checked every this many GUI timer runs.
constexpr int kAvailabilityPeriod = 25;

QComboBox* Popup() {
  return sensorsWindow ? Controls().Get<QComboBox>(sensorsWindow, "FbMJ", kSourcePopupControl)
                       : nullptr;
}

// Null when the window is absent or SourceBrowserControl gives 0 for the item.
QTreeView* BrowserView(int item) {
  const int control = SourceBrowserControl(item);
  return sensorsWindow && control ? Controls().Get<QTreeView>(sensorsWindow, "FbMJ", control)
                                  : nullptr;
}

QStackedWidget* Browsers() {
  return sensorsWindow ? sensorsWindow->findChild<QStackedWidget*>(QStringLiteral("sensorBrowsers"))
                       : nullptr;
}

// Popup items are 1-based, so item 4 is model row 3. Only an item whose state differs is touched.
void SetItemEnabled(int item, bool on) {
  QComboBox* popup = Popup();
  auto* model = popup ? qobject_cast<QStandardItemModel*>(popup->model()) : nullptr;
  if (model == nullptr || item < 1 || item > model->rowCount()) return;
  if (QStandardItem* it = model->item(item - 1); it && it->isEnabled() != on) it->setEnabled(on);
}

// A missing popup or an out-of-range item counts as disabled.
bool ItemEnabled(int item) {
  QComboBox* popup = Popup();
  auto* model = popup ? qobject_cast<QStandardItemModel*>(popup->model()) : nullptr;
  if (model == nullptr || item < 1 || item > model->rowCount()) return false;
  const QStandardItem* it = model->item(item - 1);
  return it && it->isEnabled();
}

// The tip shows the row's ToolTipRole text at the centre of the row's last column. An invalid
// index or an empty tag shows nothing.
void ShowRowTag(QTreeView* view, const QModelIndex& index) {
  if (!index.isValid()) return;
  const QString tag = index.data(Qt::ToolTipRole).toString();
  if (tag.isEmpty()) return;
  const QRect cell = view->visualRect(index.siblingAtColumn(index.model()->columnCount() - 1));
  QToolTip::showText(view->viewport()->mapToGlobal(cell.center()), tag, view);
}

class SensorsDrawer : public WindowPart {
 public:
  const char* Name() const override { return "Sensors drawer"; }

  void Install() override {
    if (sensorsWindow == nullptr) return;
    // Item numbers match popup rows (item minus one) and index models_ directly, so slot 0 stays
    // unused.
    for (int item = 1; item <= kSourcePopupItems; ++item) {
      QTreeView* view = BrowserView(item);
      const SourceBrowserKind* kind = BrowserKindForItem(item);
      if (view == nullptr) continue;
      view->setDragEnabled(true);
      view->setDragDropMode(QAbstractItemView::DragOnly);
      view->setSelectionMode(QAbstractItemView::ExtendedSelection);
      view->setSelectionBehavior(QAbstractItemView::SelectRows);
      // The drag and selection settings come before this check, so a view without a kind still
      // gets them.
      if (kind == nullptr) continue;  // the timer list belongs to the timers' part
      // The model's Qt parent is the view.
      auto* model = new SourceBrowserModel(kind, view);
      models_[static_cast<size_t>(item)] = model;
      view->setModel(model);
      // Flat lists (OSC messages, audio inputs) need no room for the branch marks.
      view->setRootIsDecorated(item != 4 && item != 6);
      view->header()->setStretchLastSection(false);
      view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
      // Column 0 takes the spare width; every other column is fixed at 64 pixels.
      for (int column = 1; column < model->columnCount(); ++column) {
        view->header()->setSectionResizeMode(column, QHeaderView::Fixed);
        view->header()->resizeSection(column, 64);
      }
      // Open state is kept in the model by row id, so it does not depend on indexes that a reset
      // invalidates.
      QObject::connect(view, &QTreeView::expanded, model, [model](const QModelIndex& i) {
        model->SetOpen(model->IdOf(i), true);
      });
      QObject::connect(view, &QTreeView::collapsed, model, [model](const QModelIndex& i) {
        model->SetOpen(model->IdOf(i), false);
      });
      // A double click also emits clicked first, so Activated runs with false and then with true.
      QObject::connect(view, &QTreeView::clicked, model, [model](const QModelIndex& i) {
        model->Kind()->Activated(model->IdOf(i), false);
      });
      QObject::connect(view, &QTreeView::doubleClicked, model, [model](const QModelIndex& i) {
        model->Kind()->Activated(model->IdOf(i), true);
      });
      // The secondary button, or a click with Control alone, shows a row's tag (the range of
      // an HID element) at once.
      view->setContextMenuPolicy(Qt::CustomContextMenu);
      QObject::connect(view, &QWidget::customContextMenuRequested, view,
                       [view](const QPoint& at) { ShowRowTag(view, view->indexAt(at)); });
      // The modifiers must equal Control exactly: Control with Shift shows no tag.
      QObject::connect(view, &QTreeView::clicked, view, [view](const QModelIndex& i) {
        if (QGuiApplication::keyboardModifiers() == Qt::ControlModifier) ShowRowTag(view, i);
      });
      // A rebuild closes every row: the rows that were open open again.
      QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, view, [this, item, view] {
        openBefore_[static_cast<size_t>(item)].clear();
        auto* m = models_[static_cast<size_t>(item)];
        for (int id : ExpandedIds(view, m)) openBefore_[static_cast<size_t>(item)].push_back(id);
      });
      // Ids no longer present give invalid indexes and are skipped. Each expand call emits
      // expanded, which marks the row open again.
      QObject::connect(model, &QAbstractItemModel::modelReset, view, [this, item, view, model] {
        for (int id : openBefore_[static_cast<size_t>(item)]) {
          const QModelIndex i = model->IndexOfId(id);
          if (i.isValid()) view->expand(i);
        }
      });
    }
    if (QComboBox* popup = Popup()) {
      // The user's choice arrives as the popup's command too; programmatic choices only as this.
      QObject::connect(popup, &QComboBox::currentIndexChanged, popup,
                       [](int index) { SetInputBrowser(index + 1); });
    }
    Links().refreshSourceBrowser = [](int select) {
      if (SourceBrowserModel* m = SourceBrowserModelForItem(select)) m->Sync();
    };
    Links().refreshSourceRow = [](int select, int container, int rowId) {
      (void)container;
      if (SourceBrowserModel* m = SourceBrowserModelForItem(select)) m->RefreshRow(rowId);
    };
    // When the item is already current, setCurrentIndex would emit nothing, so SetInputBrowser is
    // called directly to still show and sync it.
    Links().selectSourceKind = [](int item) {
      QComboBox* popup = Popup();
      if (popup == nullptr || item < 1 || item > popup->count()) return;
      if (popup->currentIndex() != item - 1) popup->setCurrentIndex(item - 1);
      else SetInputBrowser(item);
    };
  }

  void InitLists() override {
    // The browsers the start-up sequence does not start itself.
    InitMidiBrowser();
    InitAudioBrowser();
    InitVideoBrowser();
    SyncAll();
    EnableSourceKinds();
    // Starts on the first kind.
    SetInputBrowser(1);
  }

  bool Command(CommandCode code) override {
    if (code != kSelectSourceCommand) return false;
    // An empty popup gives index -1, which becomes 0 and is rejected by SetInputBrowser.
    if (QComboBox* popup = Popup()) SetInputBrowser(popup->currentIndex() + 1);
    return true;
  }

  void Refresh(int tab) override {
    (void)tab;
    if (SourceBrowserModel* m = SourceBrowserModelForItem(gSourceSelect)) m->Sync();
    // With a period of 25, availability is rechecked on the 25th, 50th, and every later multiple
    // of 25 run.
    if (++runs_ >= kAvailabilityPeriod) {
      runs_ = 0;
      EnableSourceKinds();
    }
  }

  void ConfigurationSetUp(int loaded) override {
    (void)loaded;
    // A loaded package's preferences may turn audio or video on: start what never started
    // (restarting a running one would drop the channels the package just set up).
    InitMidiBrowser();
    // A count of 0 is taken to mean the audio browser never started.
    if (gMaxAudioMessages == 0) InitAudioBrowser();
    // Video is started only when it is enabled and has no channels yet.
    if (gVideoEnabled.load() != 0 && gOcuvel.channels == nullptr) InitVideoBrowser();
    UpdateVideoObjectList();
    SyncAll();
    EnableSourceKinds();
  }

  void Remove() override {
    Links().refreshSourceBrowser = nullptr;
    Links().refreshSourceRow = nullptr;
    Links().selectSourceKind = nullptr;
    // Each view drops its model before the model is deleted, so no view is left pointing at a
    // deleted model.
    for (size_t item = 1; item < models_.size(); ++item) {
      if (QTreeView* view = BrowserView(static_cast<int>(item)); view && models_[item])
        view->setModel(nullptr);
      delete models_[item];
      models_[item] = nullptr;
    }
  }

  SourceBrowserModel* Model(int item) const {
    // Returns null once the window is gone, even while models_ still holds pointers.
    if (item < 1 || item > kSourcePopupItems || sensorsWindow == nullptr) return nullptr;
    return models_[static_cast<size_t>(item)];
  }

 private:
  // Only top-level rows and their direct children are recorded; deeper open rows are not restored.
  static std::vector<int> ExpandedIds(QTreeView* view, SourceBrowserModel* model) {
    std::vector<int> ids;
    if (model == nullptr) return ids;
    for (int r = 0; r < model->rowCount(); ++r) {
      const QModelIndex top = model->index(r, 0);
      if (!view->isExpanded(top)) continue;
      ids.push_back(model->IdOf(top));
      for (int c = 0; c < model->rowCount(top); ++c) {
        const QModelIndex child = model->index(c, 0, top);
        if (view->isExpanded(child)) ids.push_back(model->IdOf(child));
      }
    }
    return ids;
  }
  void SyncAll() {
    for (auto* m : models_)
      if (m) m->Sync();
  }

  // Null for items without a kind and for slot 0.
  std::array<SourceBrowserModel*, kSourcePopupItems + 1> models_{};
  std::array<std::vector<int>, kSourcePopupItems + 1> openBefore_{};
  int runs_ = 0;
};

SensorsDrawer& Drawer() {
  static SensorsDrawer part;
  return part;
}

}  // namespace

WindowPart& SensorsDrawerPart() { return Drawer(); }

SourceBrowserModel* SourceBrowserModelForItem(int item) { return Drawer().Model(item); }

// gSourceSelect is set before the page switches. The popup is then corrected with signals blocked
// so that its index-change connection does not run this function again.
void SetInputBrowser(int item) {
  if (item < 1 || item > kSourcePopupItems) return;
  gSourceSelect = item;
  NoteTimerBrowserShown();
  QStackedWidget* browsers = Browsers();
  QTreeView* view = BrowserView(item);
  if (browsers && view) browsers->setCurrentWidget(view);
  if (QComboBox* popup = Popup(); popup && popup->currentIndex() != item - 1) {
    const QSignalBlocker quiet(popup);
    popup->setCurrentIndex(item - 1);
  }
  if (SourceBrowserModel* m = SourceBrowserModelForItem(item)) m->Sync();
}

void EnableSourceKinds() {
  // Only items 4, 6, 7 and 8 are toggled. If the shown kind became disabled, the view falls back
  // to item 1; without a popup every item reads as disabled, so the fallback is skipped.
  for (int item : {4, 6, 7, 8}) SetItemEnabled(item, SourceKindAvailable(item));
  if (gSourceSelect >= 1 && !ItemEnabled(gSourceSelect) && Popup() != nullptr) SetInputBrowser(1);
}

void OpenSourceRow(int item, int id) {
  SourceBrowserModel* model = SourceBrowserModelForItem(item);
  QTreeView* view = BrowserView(item);
  if (model == nullptr || view == nullptr) return;
  // The sync runs first so that a row for the id exists before it is looked up.
  model->Sync();
  // The view's expanded signal marks the row open through its kind, as a click would.
  if (const QModelIndex row = model->IndexOfId(id); row.isValid()) view->expand(row);
}

}  // namespace zm
