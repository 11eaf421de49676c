// The video window ('OVBl'): the video view of the selected tracked object, its filter chain and
// object limits, the camera and the capture size. Opened from the Windows menu or by a double-click
// on an object in the Video browser; Camera Settings shows the camera's own settings dialog. The
// controls reach the tracker through OVControlsWindow and the video sources through VideoHooks; the
// capture runs on the camera's V4L2 grabber with the tracker's timers on the GUI event loop.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QWidget>
#include <algorithm>

#include "config/prefs.h"
#include "engine/connect/needs.h"
#include "sources/video/video_sources.h"
#include "tracker/capture.h"
#include "tracker/tracker.h"
#include "tracker/v4l2_capture.h"
#include "tracker/view/qt_timers.h"
#include "tracker/view/video_view.h"
#include "tracker/window_controls.h"
#include "ui/commands.h"
#include "ui/parts/camera_settings_dialog.h"
#include "ui/patch_editor.h"
#include "ui/interface.h"
#include "ui/shell_hooks.h"
#include "ui/typed_text.h"
#include "ui/window_parts.h"

namespace zm {

namespace {

constexpr int kVideoSourceItem = 7;  // the Video item of the Sensors drawer's source popup
// The seven filter sliders have consecutive ids 1101..1107. SetVideoControls maps slider k to id
// kSliderFirst + k.
constexpr int kSliderFirst = 1101;
constexpr int kSliderLast = 1107;
constexpr int kPrefCameraPopupID = 900;
constexpr int kPrefVideoBoxID = 902;

// Gives 0 for an object that has no command, and RunCommand ignores 0.
CommandCode CodeOf(QObject* o) {
  CommandCode code = 0;
  return CommandOf(o, &code) ? code : 0;
}

// Widget signals become VideoWindowEvents through RunCommand and eventFilter. The tracker and the
// video sources call back through the VideoHooks and OVControlsWindow overrides, which set
// controls with signals blocked so nothing is sent back.
class VideoWindowPane final : public QObject,
                              public WindowPart,
                              public VideoHooks,
                              public OVControlsWindow {
 public:
  const char* Name() const override { return "Video window"; }

  void Install() override {
    window_ = videoWindow;
    if (window_ == nullptr) return;
    // The camera's grabber and the tracker's timers, unless a test gave its own.
    if (OVGetCaptureFactory() == nullptr) OVSetCaptureFactory(&MakeV4L2Capture);
    // The timers are parented to the window and are passed to the tracker at once.
    timers_ = new OVQtTimerHooks(window_);
    OVSetTimerHooks(timers_);

    // The view exists only if the holder does. Its mouse presses go through eventFilter.
    if (QWidget* holder = window_->findChild<QWidget*>(QStringLiteral("videoViewHolder"))) {
      view_ = new OVVideoViewWidget(holder);
      view_->setObjectName(QStringLiteral("OVBl_100"));
      view_->setMinimumSize(320, 240);
      if (holder->layout() != nullptr) holder->layout()->addWidget(view_);
      view_->installEventFilter(this);
      Controls().Register(window_);
    }
    // The window filter forwards its Close event to the tracker.
    window_->installEventFilter(this);
    SetVideoHooks(this);
    OVUISetControlsWindow(&gOcuvel, this);
    // Commands for this window reach the tracker as kCommand events.
    Commands().SetWindowHandler(window_, [](CommandCode code) { return RunCommand(code); });

    for (int id = kSliderFirst; id <= kSliderLast; ++id) {
      if (auto* s = Get<QAbstractSlider>(id)) {
        // A new colour radius refills the whole colour table: only when the slider is let go.
        if (id == kFilterVColorRadiusID) s->setTracking(false);
        // Each value change sends the slider's own command; the tracker reads the value back
        // through GetControlValue.
        QObject::connect(s, &QAbstractSlider::valueChanged, s, [s](int) { RunCommand(CodeOf(s)); });
      }
    }
    // The object sizes and the object's name are taken by Return, the focus leaving them and the
    // window closing.
    for (int id : {kOTMinimumObjectSizeID, kOTMaximumObjectSizeID}) {
      if (auto* b = Get<QSpinBox>(id)) WatchTypedText(b, [b] { RunCommand(CodeOf(b)); });
    }
    // Each keystroke sends the name field's command. The end of an edit sends a raw key-down with
    // key 13.
    if (auto* name = Get<QLineEdit>(kChannelNameID)) {
      QObject::connect(name, &QLineEdit::textEdited, name,
                       [name](const QString&) { RunCommand(CodeOf(name)); });
      WatchTypedText(name, [] {
        VideoWindowEvent e;
        e.kind = VideoWindowEvent::kRawKeyDown;
        e.key = 13;
        videoWindowEventHandler(e);
      });
    }
    if (auto* camera = Child<QComboBox>("videoCameraPopup")) {
      QObject::connect(camera, &QComboBox::activated, camera, [](int index) {
        // index is a 0-based camera index; an index outside the camera count is ignored.
        if (index < 0 || index >= gOcuvel.cameraCount) return;
        // The package's preferences keep the camera: another one is an edit.
        if (index != gVideoInDevice) gConfigChanged = 1;
        PrefList.PrefVideoInDevice = index;
        gVideoInDevice = index;
        ChangeVideoCamera(index);
      });
    }
    if (auto* size = Child<QComboBox>("videoSizePopup")) {
      QObject::connect(size, &QComboBox::activated, size, [](int index) {
        // Sizes are 1-based: index 1 gives r = 2, and any r outside 1..3 is ignored. The
        // preferences control 901 is set to the same r.
        const int r = index + 1;
        if (r < 1 || r > 3) return;
        // The package's preferences keep the capture size: another one is an edit.
        if (r != gVideoInResolution.load()) gConfigChanged = 1;
        PrefList.PrefVideoResolution = r;
        gVideoInResolution.store(r);
        GetPrefsHooks().SetControlValue(901, r);
        ChangeVideoResolution(r);
      });
    }
  }

  bool Command(CommandCode code) override {
    if (window_ == nullptr) return false;
    if (code == FourCC("avip")) {
      ShowVideoAdjuster();
      return true;
    }
    if (code == FourCC("Wvid")) {
      ShowVideoWindow();
      gVideoShown = true;
      const int selected = gOcuvel.selectedChannel;
      // With no channel selected (a negative index), channel 0 is shown.
      ShowSelectedVideoChannel(selected >= 0 ? selected : 0);
      return true;
    }
    return false;
  }

  // The tracker's links to this window, the video hooks and the timer hooks are dropped before the
  // pointers are cleared, so no callback reaches a stale window.
  void Remove() override {
    OVUISetControlsWindow(&gOcuvel, nullptr);
    SetVideoHooks(nullptr);
    OVSetTimerHooks(nullptr);
    if (view_ != nullptr) view_->RemoveDrawHandler();
    if (window_ != nullptr) window_->removeEventFilter(this);
    window_ = nullptr;
    view_ = nullptr;
    timers_ = nullptr;
  }

  // ---- VideoHooks ----
  void EnableVideoSourceItem(bool on) override { EnableSourceKindItem(kVideoSourceItem, on); }
  void SetVideoPrefCheckBox(int value, bool enabled) override {
    GetPrefsHooks().SetControlValue(kPrefVideoBoxID, value);
    GetPrefsHooks().EnableControl(kPrefVideoBoxID, enabled);
  }
  // Fills both the preferences popup and the window's popup. An empty list gives one "No camera"
  // item, and value is 1-based.
  void SetCameraPopup(const std::vector<std::string>& names, int value) override {
    QStringList items;
    for (const std::string& n : names) items << QString::fromStdString(n);
    if (items.isEmpty()) items << QStringLiteral("No camera");
    for (QComboBox* c : {Controls().Get<QComboBox>(prefWindow, "Fprf", kPrefCameraPopupID),
                         Child<QComboBox>("videoCameraPopup")}) {
      if (c == nullptr) continue;
      const QSignalBlocker quiet(c);
      c->clear();
      c->addItems(items);
      if (value >= 1 && value <= c->count()) c->setCurrentIndex(value - 1);
    }
  }
  // A line of the current state whose object changed (renamed, made again): redrawn when it is
  // on the page shown.
  void ShowPatchLine(int line) override {
    const int visible = line - gPageOffset;
    if (visible >= 0 && visible < kVisiblePatchLines) zm::ShowPatchLine(visible);
  }
  // The handle given out is this object seen as its OVControlsWindow base.
  void* VideoWindowRef() override { return static_cast<OVControlsWindow*>(this); }
  OVVideoView* VideoViewRef() override { return view_; }
  bool VideoWindowVisible() override { return window_ != nullptr && window_->isVisible(); }
  void ShowVideoWindow() override {
    if (window_ == nullptr) return;
    ShowCameraState();
    window_->show();
    window_->raise();
  }
  void HideVideoWindow() override {
    if (window_ != nullptr) window_->hide();
  }
  // Every control is set with its signals blocked, so filling the window sends no commands. The
  // four filter boxes use consecutive ids from kFilterThresholdEnabledID. The snapshot button and
  // the auto box follow difSSUse, and the interval follows difSSAuto.
  void SetVideoControls(const VideoChannelControls& c) override {
    if (auto* name = Get<QLineEdit>(kChannelNameID)) {
      const QSignalBlocker quiet(name);
      name->setText(QString::fromStdString(c.name));
    }
    if (auto* view = Get<QComboBox>(kChannelViewID)) {
      const QSignalBlocker quiet(view);
      view->clear();
      for (const std::string& item : c.viewItems) view->addItem(QString::fromStdString(item));
      if (c.viewValue >= 1 && c.viewValue <= view->count()) view->setCurrentIndex(c.viewValue - 1);
    }
    for (int k = 0; k < 4; ++k) SetBox(kFilterThresholdEnabledID + k, c.filterBoxes[k]);
    for (int k = 0; k < kOVFilterVarCount; ++k) SetControlValue(kSliderFirst + k, c.sliders[k]);
    SetControlValue(kOTMinimumObjectSizeID, static_cast<int32_t>(c.minObjectSize));
    SetControlValue(kOTMaximumObjectSizeID, static_cast<int32_t>(c.maxObjectSize));
    SetBox(kFilterThresholdBWID, c.thresholdBW);
    SetBox(kFilterDifSSUseID, c.difSSUse);
    SetBox(kFilterDifSSAutoID, c.difSSAuto);
    SetBox(kFilterColorTableBlendID, c.colorTableBlend);
    EnableControl(kFilterTakeSnapshotBtnID, c.difSSUse);
    EnableControl(kFilterDifSSAutoID, c.difSSUse);
    EnableControl(kFilterVDifAutoIntervalID, c.difSSAuto);
  }
  std::string NameFieldText() override {
    auto* name = Get<QLineEdit>(kChannelNameID);
    return name != nullptr ? name->text().toStdString() : std::string();
  }
  void SetNameFieldText(const std::string& text) override {
    if (auto* name = Get<QLineEdit>(kChannelNameID)) {
      const QSignalBlocker quiet(name);
      name->setText(QString::fromStdString(text));
    }
  }
  void DropNameFieldFocus() override {
    if (auto* name = Get<QLineEdit>(kChannelNameID)) name->clearFocus();
  }
  void SetEditMenus() override { zm::SetEditMenus(); }
  // The dialog's parent is the video window while it is visible, else the main window. The channel
  // is fetched by the lambda rather than passed in.
  void ShowGrabberSettings() override {
    QWidget* parent = mainWindow;
    if (window_ != nullptr && window_->isVisible()) parent = window_.data();
    RunCameraSettings(parent, [] { return gOcuvel.sgChannel.get(); });
  }
  bool ColorTableBoxOn() override { return Box(kFilterColorTableEnabledID); }
  bool BlendBoxOn() override { return Box(kFilterColorTableBlendID); }
  void SetBlendBox(bool on) override { SetBox(kFilterColorTableBlendID, on); }

  // ---- OVControlsWindow ----
  int GetControlValue(int id, int32_t* value) override {
    // Buttons give 1 or 0, popups a 1-based item, and sliders and spin boxes their value; any
    // other widget gives 0. A missing control or output returns kOVUIErrControlNotFound, and
    // success returns 0.
    QWidget* w = Control(id);
    if (w == nullptr || value == nullptr) return kOVUIErrControlNotFound;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) *value = b->isChecked() ? 1 : 0;
    else if (auto* c = qobject_cast<QComboBox*>(w)) *value = c->currentIndex() + 1;
    else if (auto* s = qobject_cast<QAbstractSlider*>(w)) *value = s->value();
    else if (auto* n = qobject_cast<QSpinBox*>(w)) *value = n->value();
    else *value = 0;
    return 0;
  }
  int SetControlValue(int id, int32_t value) override {
    QWidget* w = Control(id);
    if (w == nullptr) return kOVUIErrControlNotFound;
    const QSignalBlocker quiet(w);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setChecked(value != 0);
    else if (auto* c = qobject_cast<QComboBox*>(w)) {
      // A value above the count selects the last item, and one below 1 is ignored. For example,
      // with 3 items, value 5 selects index 2.
      if (value >= 1 && value <= c->count()) c->setCurrentIndex(value - 1);
      else if (value > c->count() && c->count() > 0) c->setCurrentIndex(c->count() - 1);
    } else if (auto* s = qobject_cast<QAbstractSlider*>(w)) s->setValue(value);
    else if (auto* n = qobject_cast<QSpinBox*>(w)) n->setValue(value);
    return 0;
  }
  int GetControlMaximum(int id, int32_t* maximum) override {
    QWidget* w = Control(id);
    if (w == nullptr || maximum == nullptr) return kOVUIErrControlNotFound;
    // A popup's maximum is its item count, and any control that is not a popup, slider or spin box
    // gives 1.
    if (auto* c = qobject_cast<QComboBox*>(w)) *maximum = c->count();
    else if (auto* s = qobject_cast<QAbstractSlider*>(w)) *maximum = s->maximum();
    else if (auto* n = qobject_cast<QSpinBox*>(w)) *maximum = n->maximum();
    else *maximum = 1;
    return 0;
  }
  int SetControlMaximum(int id, int32_t maximum) override {
    QWidget* w = Control(id);
    if (w == nullptr) return kOVUIErrControlNotFound;
    // A popup's maximum is its item count, kept by the item insertions and deletions.
    if (auto* s = qobject_cast<QAbstractSlider*>(w)) s->setMaximum(maximum);
    else if (auto* n = qobject_cast<QSpinBox*>(w)) n->setMaximum(maximum);
    return 0;
  }
  int InsertMenuItem(int id, int afterItem, const char* text) override {
    auto* c = qobject_cast<QComboBox*>(Control(id));
    if (c == nullptr) return kOVUIErrControlNotFound;
    const QSignalBlocker quiet(c);
    // afterItem, clamped to 0..count, becomes the insertion index, so afterItem 2 puts the new
    // item third. With 3 items, afterItem 9 appends. A null text inserts an empty item.
    c->insertItem(std::clamp(afterItem, 0, static_cast<int>(c->count())),
                  QString::fromUtf8(text != nullptr ? text : ""));
    return 0;
  }
  int DeleteMenuItem(int id, int item) override {
    auto* c = qobject_cast<QComboBox*>(Control(id));
    if (c == nullptr) return kOVUIErrControlNotFound;
    const QSignalBlocker quiet(c);
    // item is 1-based, and an item outside 1..count is ignored.
    if (item >= 1 && item <= c->count()) c->removeItem(item - 1);
    return 0;
  }
  int EnableControl(int id, bool enabled) override {
    QWidget* w = Control(id);
    if (w == nullptr) return kOVUIErrControlNotFound;
    w->setEnabled(enabled);
    return 0;
  }
  int DrawControl(int id) override {
    QWidget* w = Control(id);
    if (w == nullptr) return kOVUIErrControlNotFound;
    w->update();
    return 0;
  }

 protected:
  // Forwards the window's Close event and presses in the view to the tracker, then lets every
  // event go on.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Close) {
      VideoWindowEvent e;
      e.kind = VideoWindowEvent::kClose;
      videoWindowEventHandler(e);
      return false;
    }
    if (watched == view_ && event->type() == QEvent::MouseButtonPress) {
      auto* m = static_cast<QMouseEvent*>(event);
      VideoWindowEvent e;
      e.kind = VideoWindowEvent::kMouseDown;
      e.control = kVideoViewID;
      // The coordinates are in the view's own pixels, truncated to int.
      e.x = static_cast<int>(m->position().x());
      e.y = static_cast<int>(m->position().y());
      e.secondaryButton = m->button() == Qt::RightButton;
      // True only when Ctrl is the only modifier held.
      e.controlKeyAlone = m->modifiers() == Qt::ControlModifier;
      videoWindowEventHandler(e);
      return false;
    }
    return false;
  }

 private:
  static bool RunCommand(CommandCode code) {
    if (code == 0) return false;
    VideoWindowEvent e;
    e.kind = VideoWindowEvent::kCommand;
    e.command = code;
    videoWindowEventHandler(e);
    return true;
  }

  // Controls are found by the window code "OVBl" and their id. The result is null once the window
  // is gone.
  QWidget* Control(int id) const {
    return window_ ? Controls().Find(window_, "OVBl", id) : nullptr;
  }
  template <typename T>
  T* Get(int id) const {
    return qobject_cast<T*>(Control(id));
  }
  template <typename T>
  T* Child(const char* name) const {
    return window_ ? window_->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  }
  // A missing control reads as unchecked.
  bool Box(int id) const {
    auto* b = Get<QAbstractButton>(id);
    return b != nullptr && b->isChecked();
  }
  void SetBox(int id, bool on) {
    if (auto* b = Get<QAbstractButton>(id)) {
      const QSignalBlocker quiet(b);
      b->setChecked(on);
    }
  }

  // Without a camera the window says so and keeps its settings usable.
  void ShowCameraState() {
    const bool none = gOcuvel.cameraCount <= 0;
    if (auto* label = Child<QLabel>("videoNoCamera")) label->setVisible(none);
    if (auto* camera = Child<QComboBox>("videoCameraPopup")) {
      camera->setEnabled(!none);
      // The "No camera" item is added only to an empty popup, so repeated calls do not stack it.
      if (none && camera->count() == 0) camera->addItem(QStringLiteral("No camera"));
    }
    if (auto* size = Child<QComboBox>("videoSizePopup")) {
      const QSignalBlocker quiet(size);
      const int r = gVideoInResolution.load();
      // The size popup shows the stored 1-based size, and a stored size outside the popup's items
      // leaves it as it is.
      if (r >= 1 && r <= size->count()) size->setCurrentIndex(r - 1);
    }
  }

  // window_ is a guarded pointer, so the filter and lookups see null if the window is destroyed.
  QPointer<QWidget> window_;
  OVVideoViewWidget* view_ = nullptr;
  OVQtTimerHooks* timers_ = nullptr;
};

}  // namespace

// A function-local static: one pane for the program's lifetime.
WindowPart& VideoWindowPart() {
  static VideoWindowPane part;
  return part;
}

}  // namespace zm
