#include "ui/shell_hooks.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "config/lifecycle.h"
#include "config/prefs.h"
#include "engine/midi_in.h"
#include "engine/midi_out.h"
#include "sources/midi/midi_source_browser.h"
#include "sources/audio/audio_input.h"
#include "sources/osc/osc_sources.h"
#include "sources/serial/serial_sources.h"
#include "sources/video/video_sources.h"
#include "sources/wii/wii_sources.h"
#include "tracker/capture.h"
#include "ui/activity_display.h"
#include "ui/core_wiring.h"
#include "ui/editor_links.h"
#include "ui/interface.h"
#include "ui/parts/osc_window_part.h"
#include "ui/parts/sensors_drawer.h"
#include "ui/patch_editor.h"
#include "ui/prefs_window.h"
#include "ui/shell.h"
#include "ui/startup_sequence.h"
#include "ui/window_parts.h"
#include "ui/typed_text.h"

namespace zm {

namespace {

constexpr int kSourcePopupID = 9500;

QComboBox* SourcePopup() {
  return Controls().Get<QComboBox>(sensorsWindow, "FbMJ", kSourcePopupID);
}

QWidget* PrefControl(int control) {
  return prefWindow ? Controls().Find(prefWindow, "Fprf", control) : nullptr;
}

QWidget* PrefWindowOf(int window) {
  if (window == kPrefMainWindow) return mainWindow;
  if (window == kPrefStatusWindow) return statusWindow;
  return nullptr;
}

int16_t Clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

PrefRect RectOf(const QRect& r) {
  return {Clamp16(r.top()), Clamp16(r.left()), Clamp16(r.top() + r.height()),
          Clamp16(r.left() + r.width())};
}

class QtShellHooks : public ShellHooks {
 public:
  void ShowAboutWindow() override { ShowAbout(); }
  bool SaveConfiguration() override { return zm::SaveConfiguration(); }
  std::string OfferKeptEdits() override { return zm::OfferKeptEdits(); }
  void OfferInterruptedSave() override { zm::OfferInterruptedSave(); }
  bool InterruptedSaveAt(const std::string& path) override { return zm::InterruptedSaveAt(path); }
  bool Ending() override { return EndAsked(); }
  bool EndingOrDialogUp() override { return EndAsked() || QApplication::activeModalWidget() != nullptr; }
  void CommitPendingEdits() override { CommitTypedText(); }
  void HideAboutWindow() override {
    if (aboutWindow) aboutWindow->hide();
  }
  void ShowMainWindowAtStart() override {
    SwitchTabControlPart(1);
    ShowDataRouting();
  }
  void ShowStatusWindowAtStart() override {
    if (statusWindow) statusWindow->show();
    gStatus2Update = TickCount();
  }
  // The menus live in the main window here: with no window shown nothing of the program would
  // be left to reach them, so the main window comes up.
  void NoViewAtStart() override {
    SwitchTabControlPart(1);
    ShowDataRouting();
  }
  void DisableOSCSourceKind() override { EnableSourceKindItem(kOSCSourcePopupItem, false); }
  void InitPageOne(int newConfiguration) override {
    for (WindowPart* part : WindowParts()) part->InitPageOne(newConfiguration);
  }
  void AutoConfigure() override {
    for (WindowPart* part : WindowParts()) part->AutoConfigure();
  }
  void InitLists() override {
    for (WindowPart* part : WindowParts()) part->InitLists();
  }
  void RefreshTabDisplays() override {
    const int tab = gLastTabSelect >= 1 && gLastTabSelect <= 4 ? gLastTabSelect : 1;
    for (WindowPart* part : WindowParts()) part->Refresh(tab);
  }
  void ShowCurrentState() override {
    for (WindowPart* part : WindowParts()) part->StateChanged();
  }
  void SetEditMenus() override { zm::SetEditMenus(); }
  void ShowLastOutData() override {
    for (WindowPart* part : WindowParts()) part->RefreshStatus();
  }
  // Source positions may have moved: the MIDI browser's last values, which belong to positions,
  // start afresh; the parts refill their destination popups.
  void MidiSetupChanged() override {
    MidiSourcesChanged();
    for (WindowPart* part : WindowParts()) part->MidiSetupChanged();
  }
  void SetAutoConfigureMark(bool on) override {
    if (QAction* item = MenuItem(kOptionsMenuID, 1)) {
      item->setCheckable(true);
      item->setChecked(on);
    }
  }
};

// The radio buttons of the group a radio belongs to, in order (value n checks the n-th).
QList<QRadioButton*> RadioGroupOf(QRadioButton* radio) {
  QWidget* parent = radio->parentWidget();
  return parent ? parent->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)
                : QList<QRadioButton*>{radio};
}

class QtPrefsHooks : public PrefsHooks {
 public:
  void SetControlValue(int control, int value) override {
    QWidget* w = PrefControl(control);
    if (auto* r = qobject_cast<QRadioButton*>(w)) {
      const QList<QRadioButton*> group = RadioGroupOf(r);
      if (value >= 1 && value <= group.size()) group[value - 1]->setChecked(true);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      b->setChecked(value != 0);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      if (value >= 1 && value <= c->count()) c->setCurrentIndex(value - 1);
    } else if (auto* s = qobject_cast<QAbstractSlider*>(w)) {
      s->setValue(value);
    } else if (auto* n = qobject_cast<QSpinBox*>(w)) {
      n->setValue(value);
    }
  }
  void SetControlText(int control, const std::string& text) override {
    QWidget* w = PrefControl(control);
    const QString t = QString::fromStdString(text);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      e->setText(t);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      l->setText(t);
    }
  }
  std::string ControlText(int control) override {
    QWidget* w = PrefControl(control);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
    return {};
  }
  int ControlValue(int control) override {
    QWidget* w = PrefControl(control);
    if (auto* r = qobject_cast<QRadioButton*>(w)) {
      const QList<QRadioButton*> group = RadioGroupOf(r);
      for (int i = 0; i < group.size(); ++i)
        if (group[i]->isChecked()) return i + 1;
      return 0;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->isChecked() ? 1 : 0;
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentIndex() + 1;
    if (auto* s = qobject_cast<QAbstractSlider*>(w)) return s->value();
    if (auto* n = qobject_cast<QSpinBox*>(w)) return n->value();
    return 0;
  }
  void EnableControl(int control, bool enabled) override {
    if (QWidget* w = PrefControl(control)) w->setEnabled(enabled);
  }
  // Item 3 of the action editor's MIDI output popup; a popup left on it moves to item 1.
  void EnableActionSynthItem(bool enabled) override {
    auto* c = Controls().Get<QComboBox>("Fzm2", 830);
    auto* model = c ? qobject_cast<QStandardItemModel*>(c->model()) : nullptr;
    if (model == nullptr || model->rowCount() < 3) return;
    if (QStandardItem* it = model->item(2)) it->setEnabled(enabled);
    if (!enabled && c->currentIndex() == 2) {
      const QSignalBlocker quiet(c);
      c->setCurrentIndex(0);
    }
  }
  // The serial boards' menu item is "Rebuild Serial Board List" (in the Options menu here).
  void EnableSerialMenuItem(bool enabled) override {
    for (QMenu* menu : {openMenu, optionsMenu}) {
      if (menu == nullptr) continue;
      for (QAction* item : menu->actions())
        if (item->property("command").toString() == QLatin1String("rese")) item->setEnabled(enabled);
    }
  }
  void EnableControlItem(int control, int item, bool enabled) override {
    auto* c = qobject_cast<QComboBox*>(PrefControl(control));
    auto* model = c ? qobject_cast<QStandardItemModel*>(c->model()) : nullptr;
    if (model == nullptr || item < 1 || item > model->rowCount()) return;
    if (QStandardItem* it = model->item(item - 1)) it->setEnabled(enabled);
  }
  // Items 1..5 of the action editor's OSC destination popup take the destinations' names.
  void SetOSCPortPopupNames(const std::array<std::string, 5>& names) override {
    auto* c = Controls().Get<QComboBox>("Fzm2", 890);
    if (c == nullptr) return;
    for (int i = 0; i < 5 && i < c->count(); ++i)
      c->setItemText(i, QString::fromStdString(names[static_cast<size_t>(i)]));
  }

  void SetDataShown(bool shown) override {
    gDataShown = shown;
    NoteTimerBrowserShown();
  }
  void SetStatusShown(bool shown) override { gStatusShown = shown; }
  bool DataShown() override { return gDataShown; }
  bool StatusShown() override { return gStatusShown; }
  bool WindowBounds(int window, PrefRect* bounds) override {
    QWidget* w = PrefWindowOf(window);
    if (w == nullptr || bounds == nullptr || !w->isVisible()) return false;
    *bounds = RectOf(w->geometry());
    return true;
  }
  void PlaceWindow(int window, const PrefRect& bounds) override {
    QWidget* w = PrefWindowOf(window);
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    if (w == nullptr || width <= 0 || height <= 0) return;
    w->setGeometry(bounds.left, bounds.top, width, height);
  }
  int DisplayCount() override { return static_cast<int>(QGuiApplication::screens().size()); }
  PrefRect UsableDesk() override {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {22, 0, 768, 1024};
    return RectOf(screen->availableGeometry());
  }
  PrefRect WholeDesk() override {
    QRect all;
    for (QScreen* screen : QGuiApplication::screens()) all = all.united(screen->availableGeometry());
    if (all.isEmpty()) return UsableDesk();
    return RectOf(all);
  }

  int InitQuickSynth() override { return zm::InitQuickSynth(); }
  bool SynthAvailable() override { return QTSynthAvailable.load() != 0; }
  void SetSynthAvailable(bool available) override { QTSynthAvailable.store(available ? 1 : 0); }
  int MidiSourceCount() override { return std::clamp(gMaxMidinPorts, 0, kMaxMidiSources); }
  std::string MidiSourceName(int index) override {
    if (index < 0 || index >= MidiSourceCount()) return {};
    return std::string(gMidiSourceStrings[index], strnlen(gMidiSourceStrings[index], 64));
  }
  int32_t MidiSourceUniqueID(int index) override {
    if (index < 0 || index >= MidiSourceCount()) return 0;
    return gMidiSourceIDs[index].load();
  }
  void SetThruPortID(int32_t uniqueID) override { gThruPortID.store(uniqueID); }
  int MidiDestinationCount() override { return gMidi ? kMidiFirstRealDest + gMaxRealPorts : 0; }
  void SetThruOutput(ThruOutput output, int destIndex) override {
    if (output == ThruOutput::kSynth) {
      QTSelected.store(1);
      gThruDest.store(0);
      gVirtual.store(0);
      return;
    }
    if (destIndex < 0 || destIndex >= kMidiDestSlots || gDests[destIndex] == 0) return;
    // A virtual source is played on as our own output, so that the programs listening to it get
    // the thru stream; a destination is sent to directly.
    if (output == ThruOutput::kVirtual) {
      gThruDest.store(0);
      gVirtual.store(gDests[destIndex]);
    } else {
      gVirtual.store(0);
      gThruDest.store(gDests[destIndex]);
    }
    QTSelected.store(0);
  }
  void ApplyAudio(const AudioPrefSettings& settings) override { ApplyAudioPreferences(settings); }
  AudioPrefSettings CurrentAudio() override { return CurrentAudioPreferences(); }
  // The preferred camera: kept for the next start and put in use (opened only while video is on).
  void ChangeVideoCamera(int camera) override {
    gVideoInDevice = camera < 0 ? 0 : camera;
    zm::ChangeVideoCamera(gVideoInDevice);
    // The video window's camera popup names the camera in use, whoever changed it.
    if (videoWindow) {
      if (auto* popup = videoWindow->findChild<QComboBox*>(QStringLiteral("videoCameraPopup"))) {
        const QSignalBlocker quiet(popup);
        if (gVideoInDevice < popup->count()) popup->setCurrentIndex(gVideoInDevice);
      }
    }
  }
  int VideoInDevice() override { return gVideoInDevice; }
  bool AudioDevicePresent(int device) override { return device >= 0 && device < gMaxAudioDevices; }
  void SetMaxWiiRemotes(int count) override {
    gMaxWiiRemotes = std::clamp(count, 0, kMaxWiiRemotes);
  }
  bool SerialEnabled() override { return PrefList.PrefSerialEnabled != 0; }
  void ReportProblem(const std::string& message) override {
    std::fprintf(stderr, "zalMora: %s\n", message.c_str());
  }
};

class QtOSCSourceHooks : public OSCSourceHooks {
 public:
  // The lines of removed OSC messages go through the patch list (redrawn, the configuration
  // marked); its undo record would bring back lines of messages that are gone, so it is cleared.
  void RemoveSelectedPatchLines(int state) override {
    zm::RemoveSelectedPatchLines(state);
    CallLink(Links().patchSourcesRemoved);
  }
  void SetOSCSourceKindEnabled(bool enabled) override {
    EnableSourceKindItem(kOSCSourcePopupItem, enabled);
  }
  // Said in the main window's status bar while it lasts: the alert is shown once per port.
  void OSCInputOff(int port, const std::string& why) override {
    if (mainWindow == nullptr) return;
    auto* label = mainWindow->statusBar()->findChild<QLabel*>(QStringLiteral("OSCInputOff"));
    if (port == 0) {
      if (label != nullptr) label->hide();
      return;
    }
    if (label == nullptr) {
      label = new QLabel;
      label->setObjectName(QStringLiteral("OSCInputOff"));
      mainWindow->statusBar()->addPermanentWidget(label);
    }
    // The reason names the port itself ("port 6666: Address already in use ...").
    label->setText(why.empty() ? QStringLiteral("OSC input is off: port %1 could not be opened").arg(port)
                               : QStringLiteral("OSC input is off: %1").arg(QString::fromStdString(why)));
    label->setToolTip(QStringLiteral("Free the port or choose another one in Preferences: OK there "
                                     "tries it again"));
    label->show();
  }
  void SelectSourceKind(int item) override {
    if (QComboBox* c = SourcePopup(); c && item >= 1 && item <= c->count())
      c->setCurrentIndex(item - 1);
  }
  bool PatchesTabCurrent() override { return gLastTabSelect == 1; }
  int PrefMaxOSCMessages() override { return PrefList.PrefMaxOSCMessages; }
  void SetPrefMaxOSCMessages(int count) override {
    PrefList.PrefMaxOSCMessages = count;
    PrefsHooks& h = GetPrefsHooks();
    h.SetControlValue(500, count);
    h.SetControlText(501, std::to_string(count) + " OSC messages");
  }
  int PrefOSCInPort() override { return PrefList.PrefOSCInPort; }
  std::string OSCFieldText(int field) override { return OSCWindowFieldText(field); }
  void SetOSCFieldText(int field, std::string_view text) override {
    SetOSCWindowFieldText(field, text);
  }
  int OSCParmPopupValue() override { return OSCWindowParmValue(); }
  void SetOSCParmPopupValue(int item) override { SetOSCWindowParmValue(item); }
  void EnableOSCParmPopupItem(int item, bool enabled) override {
    EnableOSCWindowParmItem(item, enabled);
  }
  void ShowOSCWindow() override { ShowOSCMessageWindow(); }
  void HideOSCWindow() override { HideOSCMessageWindow(); }
  void SystemBeep() override { QApplication::beep(); }
};

class QtWiiHooks : public WiiHooks {
 public:
  bool FindWiiBrowser() override { return sensorsWindow != nullptr; }
  void EnableSourcePopupItem(int item, bool on) override { EnableSourceKindItem(item, on); }
  void SelectSourcePopupItem(int item) override {
    if (QComboBox* c = SourcePopup(); c && item >= 1 && item <= c->count())
      c->setCurrentIndex(item - 1);
  }
  bool PatchTabShown() override { return gLastTabSelect == 1; }
  // The remote row the list opens (the last one) is opened in the drawer.
  void OpenWiiContainer(int id) override { OpenSourceRow(kSourceSelectWii, id); }
};

// A run of HandleSerialSettingsReplies is waiting in the GUI thread's event queue.
std::atomic<bool> gSerialRunPosted{false};

class QtSerialHooks : public SerialHooks {
 public:
  int PrefSerialEnabled() override { return PrefList.PrefSerialEnabled; }
  int PrefSerialBaudrate() override { return PrefList.PrefSerialBaudrate; }
  // The preferences' serial checkbox (803) follows what the board scan found.
  void SetSerialCheckbox(bool on) override {
    if (auto* b = qobject_cast<QAbstractButton*>(PrefControl(803))) b->setChecked(on);
  }
  // The preferences' board popup (8000): the boards found, the last one chosen.
  void SetSerialBoardMenu(const std::vector<std::string>& names) override {
    auto* c = qobject_cast<QComboBox*>(PrefControl(8000));
    if (c == nullptr) return;
    const QSignalBlocker quiet(c);
    c->clear();
    for (const std::string& name : names) c->addItem(QString::fromStdString(name));
    c->setCurrentIndex(c->count() - 1);
    c->setEnabled(!names.empty());
  }
  void EnableSourcePopupItem(int item, bool on) override { EnableSourceKindItem(item, on); }
  void SetSourcePopupItem(int item) override {
    if (QComboBox* c = SourcePopup(); c && item >= 1 && item <= c->count())
      c->setCurrentIndex(item - 1);
  }
  int LastTabSelect() override { return gLastTabSelect; }
  // A board's reader thread only posts: the replies are taken and the inputs rebuilt on the GUI
  // thread. Replies that arrive before the posted run are taken by it; one run is enough for them.
  void SerialSettingsArrived(int) override {
    if (gSerialRunPosted.exchange(true)) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
      gSerialRunPosted.store(false);
      return;
    }
    QMetaObject::invokeMethod(
        app,
        [] {
          gSerialRunPosted.store(false);
          HandleSerialSettingsReplies();
        },
        Qt::QueuedConnection);
  }
};

class QtMidiUiHooks : public MidiUiHooks {
 public:
  // Told once, in the main window's status bar, where the user sees it without a terminal.
  void MidiUnavailable(const char* reason) override {
    if (told_ || !mainWindow) return;
    told_ = true;
    QString text = QStringLiteral("MIDI is unavailable: the ALSA sequencer could not be opened");
    QString why = QString::fromUtf8(reason != nullptr ? reason : "");
    // The reason's own lead-in ("cannot open the ALSA sequencer: ") says the same again.
    if (const qsizetype colon = why.lastIndexOf(QStringLiteral(": ")); colon >= 0) why = why.mid(colon + 2);
    if (!why.isEmpty()) text += QStringLiteral(" (%1)").arg(why);
    // A permanent label: menu help texts passing through the status bar do not wipe it.
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("MidiUnavailable"));
    mainWindow->statusBar()->addWidget(label, 1);
  }

 private:
  bool told_ = false;
};

// The tracker's grabber and distributer timers run on the GUI thread's event loop.
class QtTrackerTimers : public OVTimerHooks {
 public:
  void* InstallTimer(double firstDelay, double interval, OVTimerProc proc, OVDataHolder* holder,
                     int* result) override {
    if (proc == nullptr || interval <= 0) {
      if (result) *result = -1;
      return nullptr;
    }
    auto* timer = new QTimer;
    const int every = std::max(1, static_cast<int>(interval * 1000.0 + 0.5));
    timer->setInterval(std::max(0, static_cast<int>(firstDelay * 1000.0 + 0.5)));
    QObject::connect(timer, &QTimer::timeout, timer, [timer, proc, holder, every] {
      if (timer->interval() != every) timer->setInterval(every);
      proc(timer, holder);
    });
    timer->start();
    if (result) *result = 0;
    return timer;
  }
  void RemoveTimer(void* timer) override {
    if (auto* t = static_cast<QTimer*>(timer)) t->deleteLater();
  }
};

struct ProgramHooks {
  QtShellHooks shell;
  QtPrefsHooks prefs;
  QtOSCSourceHooks osc;
  QtWiiHooks wii;
  QtSerialHooks serial;
  QtMidiUiHooks midi;
  QtTrackerTimers trackerTimers;
};

std::unique_ptr<ProgramHooks> gProgramHooks;

}  // namespace

void InstallProgramHooks() {
  RemoveProgramHooks();
  gProgramHooks = std::make_unique<ProgramHooks>();
  SetShellHooks(&gProgramHooks->shell);
  SetPrefsHooks(&gProgramHooks->prefs);
  SetOSCSourceHooks(&gProgramHooks->osc);
  SetWiiHooks(&gProgramHooks->wii);
  SetSerialHooks(&gProgramHooks->serial);
  SetMidiUiHooks(&gProgramHooks->midi);
  OVSetTimerHooks(&gProgramHooks->trackerTimers);
}

void RemoveProgramHooks() {
  if (!gProgramHooks) return;
  SetShellHooks(nullptr);
  SetPrefsHooks(nullptr);
  SetOSCSourceHooks(nullptr);
  SetWiiHooks(nullptr);
  SetSerialHooks(nullptr);
  SetMidiUiHooks(nullptr);
  OVSetTimerHooks(nullptr);
  gProgramHooks.reset();
}

ShellHooks* ProgramShellHooks() { return gProgramHooks ? &gProgramHooks->shell : nullptr; }
PrefsHooks* ProgramPrefsHooks() { return gProgramHooks ? &gProgramHooks->prefs : nullptr; }

void CommitTypedText() {
  // Every field of every window: the program may be in the background (a signal sent from a
  // terminal) while a name typed into one of its windows waits for Return.
  TakeTypedText();
  // An OSC port's name, address or number being edited in the Preferences window is taken as
  // leaving its field takes it.
  CommitPendingOSCEdit();
}

void EnableSourceKindItem(int item, bool on) {
  QComboBox* c = SourcePopup();
  auto* model = c ? qobject_cast<QStandardItemModel*>(c->model()) : nullptr;
  if (model == nullptr || item < 1 || item > model->rowCount()) return;
  if (QStandardItem* it = model->item(item - 1)) it->setEnabled(on);
}

bool SourceKindItemEnabled(int item) {
  QComboBox* c = SourcePopup();
  auto* model = c ? qobject_cast<QStandardItemModel*>(c->model()) : nullptr;
  if (model == nullptr || item < 1 || item > model->rowCount()) return false;
  const QStandardItem* it = model->item(item - 1);
  return it != nullptr && it->isEnabled();
}

}  // namespace zm
