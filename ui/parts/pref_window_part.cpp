// The preferences window ('Fprf'): opens on the Preferences command, turns its controls' user
// signals into the window's commands (ui/prefs_window.h), keeps the slider texts live and commits
// an OSC field when Tab leaves it or another field is entered.
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QWidget>
#include <cstring>
#include <vector>

#include "config/prefs.h"
#include "engine/midi_in.h"
#include "engine/midi_out.h"
#include "sources/audio/audio_input.h"
#include "sources/serial/serial_sources.h"
#include "tracker/tracker.h"
#include "ui/action_editor.h"
#include "ui/commands.h"
#include "ui/editor_links.h"
#include "ui/interface.h"
#include "ui/prefs_window.h"
#include "ui/table_editor.h"
#include "ui/variable_editor.h"
#include "ui/window_parts.h"
#include "ui/typed_text.h"

namespace zm {

namespace {

constexpr int kSerialBoardPopup = 8000;
constexpr int kSliders[] = {kPrefTimerSlider, kPrefPollingSlider, kPrefOSCMessagesSlider,
                            kPrefVideoSlider};
// The OSC text fields whose entry starts a pending edit.
constexpr int kOSCFields[] = {400, 401, 402, 403, 404, 411, 412, 413, 414,
                              420, 421, 422, 423, 424, kPrefOSCInPortField};

QString Text64(const char* text) { return QString::fromUtf8(text, static_cast<int>(strnlen(text, 64))); }

class ProgramPrefWindowActions : public PrefWindowActions {
 public:
  // After a new data range the action, table and variable editors show their values again.
  void UpdateGUIRange() override {
    PrefWindowActions::UpdateGUIRange();
    CallLink(Links().showSelectedTable, gSelectedTable);
    CallLink(Links().showSelectedVariable, gSelectedVariable);
  }
  void SetBusyCursor(bool busy) override {
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
  }
};

class PrefWindowPane final : public QObject, public WindowPart {
 public:
  const char* Name() const override { return "Preferences"; }

  void Install() override {
    window_ = prefWindow;
    if (window_ == nullptr) return;
    SetPrefWindowActions(&actions_);
    Commands().SetWindowHandler(window_, [this](CommandCode code) { return WindowCommand(code); });
    for (int id : kSliders) {
      if (auto* s = Get<QAbstractSlider>(id)) {
        QObject::connect(s, &QAbstractSlider::valueChanged, s,
                         [id](int value) { PrefSliderMoved(id, value); });
      }
    }
    for (int id : kOSCFields) {
      auto* e = Get<QLineEdit>(id);
      if (e == nullptr) continue;
      e->installEventFilter(this);
      // Typing into a field that is not the one being edited starts its edit too (the field may
      // have kept the focus from an earlier showing).
      QObject::connect(e, &QLineEdit::textEdited, e, [e, id](const QString&) {
        const int field = id - 399;
        if (gOSCNameEdit == field || gOSCAdressEdit == field || gOSCPortEdit == field) return;
        CommandCode code = 0;
        if (CommandOf(e, &code)) PrefWindowCommand(code);
      });
      // Return, the focus leaving the field and the window closing take it, as Tab does.
      WatchTypedText(e, [] { CommitPendingOSCEdit(); });
    }
    // The serial board popup: the board whose pin settings the preferences edit.
    if (auto* boards = Get<QComboBox>(kSerialBoardPopup)) {
      QObject::connect(boards, &QComboBox::activated, boards,
                       [](int index) { SelectSerialPrefBoard(index + 1); });
    }
    FillPopups();
  }

  bool Command(CommandCode code) override {
    if (code != FourCC("pref") || window_ == nullptr) return false;
    Show();
    return true;
  }

  // A package opened while the window is shown (it is not modal: File > Open, a hand-over) has
  // replaced the preferences beneath it. The window now edits the loaded ones: its controls show
  // them, Cancel goes back to them and OK without a change keeps them.
  void ConfigurationSetUp(int loaded) override {
    if (loaded == 0 || window_ == nullptr || !window_->isVisible()) return;
    gOSCNameEdit = gOSCAdressEdit = gOSCPortEdit = 0;
    FillPopups();
    TakeOldPrefs();
    ShowPrefControls();
  }

  void Remove() override {
    SetPrefWindowActions(nullptr);
    if (window_ != nullptr) {
      for (int id : kOSCFields)
        if (auto* e = Get<QLineEdit>(id)) e->removeEventFilter(this);
    }
    window_ = nullptr;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field == nullptr) return false;
    if (event->type() == QEvent::FocusIn) {
      // Entering a field commits the one left and starts an edit of this one.
      CommandCode code = 0;
      if (CommandOf(field, &code)) PrefWindowCommand(code);
    } else if (event->type() == QEvent::KeyPress &&
               (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab ||
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backtab)) {
      PrefWindowTab();  // and the focus still moves on
    }
    return false;
  }

 private:
  template <typename T>
  T* Get(int id) const {
    return window_ ? Controls().Get<T>(window_, "Fprf", id) : nullptr;
  }

  bool WindowCommand(CommandCode code) {
    if (!PrefWindowCommand(code)) return false;
    if (code == FourCC("ok  ") || code == FourCC("not!")) {
      QApplication::restoreOverrideCursor();
      // A refused OK leaves the window open on the value in force.
      if (window_ != nullptr && (code != FourCC("ok  ") || PrefOkTaken())) window_->hide();
    }
    return true;
  }

  void Show() {
    FillPopups();
    // Every control from the record and the settings in force: the MIDI popups got their items
    // after the preferences were applied, the camera may have been chosen in the video window,
    // and nothing a user left in a control at an earlier Cancel may stay.
    TakeOldPrefs();
    ShowPrefControls();
    window_->show();
    window_->raise();
    window_->activateWindow();
  }

  // Sets the items of a popup, keeping its item and the enabled state of the items kept.
  static void SetItems(QComboBox* c, const QStringList& items) {
    if (c == nullptr) return;
    const QSignalBlocker quiet(c);
    const int current = c->currentIndex();
    QStringList now;
    for (int i = 0; i < c->count(); ++i) now << c->itemText(i);
    if (now == items) return;
    c->clear();
    c->addItems(items);
    if (current >= 0 && current < c->count()) c->setCurrentIndex(current);
  }

  // Sets the items of a popup with separators, keeping its item and the enabled state of the
  // items when they are the same.
  static void SetEntries(QComboBox* c, const std::vector<PopupEntry>& items) {
    if (c == nullptr) return;
    const QSignalBlocker quiet(c);
    bool same = c->count() == static_cast<int>(items.size());
    for (int i = 0; same && i < c->count(); ++i) {
      const bool separator = c->itemData(i, Qt::AccessibleDescriptionRole).toString() ==
                             QLatin1String("separator");
      same = separator == (items[i].kind == PopupEntry::kSeparator) &&
             (separator || c->itemText(i) == QString::fromStdString(items[i].text));
    }
    if (same) return;
    const int current = c->currentIndex();
    c->clear();
    for (const PopupEntry& e : items) {
      if (e.kind == PopupEntry::kSeparator) c->insertSeparator(c->count());
      else c->addItem(QString::fromStdString(e.text));
    }
    if (current >= 0 && current < c->count()) c->setCurrentIndex(current);
  }

  // The popups whose items come from the devices present.
  void FillPopups() {
    QStringList sources{QStringLiteral("None")};
    for (int i = 0; i < gMaxMidinPorts && i < kMaxMidiSources; ++i)
      sources << Text64(gMidiSourceStrings[i]);
    SetItems(Get<QComboBox>(kPrefThruInPopup), sources);

    // Numbered like the action editor's destination popup: item n is destination entry n - 1.
    const std::vector<PopupEntry> outputs = MidiDestinationItems();
    const bool synth = QTSynthAvailable.load() != 0;
    for (int id : {kPrefThruOutPopup, kPrefDefaultOutPopup}) {
      SetEntries(Get<QComboBox>(id), outputs);
      GetPrefsHooks().EnableControlItem(id, kPrefSynthItem, synth);
    }

    QStringList devices;
    for (int i = 0; i < gMaxAudioDevices && i < kMaxAudioDevices; ++i) {
      const int d = gAudioInputs[i];
      if (d >= 0 && d < kMaxAudioDevices)
        devices << QString::fromUtf8(devList[d].devUID,
                                     static_cast<int>(strnlen(devList[d].devUID, kAudioDeviceUIDSize)));
    }
    if (devices.isEmpty()) devices << QStringLiteral("No audio input");
    SetItems(Get<QComboBox>(kPrefAudioDevicePopup), devices);
    if (auto* c = Get<QComboBox>(kPrefAudioDevicePopup)) {
      const QSignalBlocker quiet(c);
      if (gAudioInDevice >= 0 && gAudioInDevice < c->count()) c->setCurrentIndex(gAudioInDevice);
    }

    QStringList cameras;
    for (const OVCameraEntry& camera : gOcuvel.cameraTable)
      cameras << QString::fromStdString(camera.name.empty() ? camera.deviceName : camera.name);
    if (cameras.isEmpty()) cameras << QStringLiteral("No camera");
    SetItems(Get<QComboBox>(kPrefCameraPopup), cameras);
  }

  QPointer<QWidget> window_;
  ProgramPrefWindowActions actions_;
};

}  // namespace

WindowPart& PrefWindowPart() {
  static PrefWindowPane part;
  return part;
}

}  // namespace zm
