// The program's side of the HID, MIDI-browser and audio hooks: what those source kinds ask of the
// windows (the patch lines' texts, the Sensors drawer's browsers, the preferences' audio controls,
// the source popup), and the hand-over of an audio device loss from the capture thread to the GUI
// thread. The browsers rebuild their rows from the kinds' own data, so row changes become one
// refresh of the browser in front.

// The HID headers come first: a field of theirs is named like Qt's "slots" keyword macro.
#include "sources/hid/hid_sources.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMetaObject>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStatusBar>

#include "config/prefs.h"
#include "engine/model.h"
#include "sources/audio/audio_input.h"
#include "sources/midi/midi_source_browser.h"
#include "ui/activity_display.h"
#include "ui/editor_links.h"
#include "ui/interface.h"
#include "ui/parts/sensors_drawer.h"
#include "ui/shell_hooks.h"
#include "ui/window_parts.h"

namespace zm {

namespace {

QComboBox* PrefPopup(int control) {
  return prefWindow ? Controls().Get<QComboBox>(prefWindow, "Fprf", control) : nullptr;
}

class ProgramHidHooks : public HidHooks {
 public:
  void UpdatePatchEntries() override { CallLink(Links().updatePatchEntries); }
  void SetPatchSourceText(int line, const std::string& text) override {
    if (line < 0 || line >= kLinesPerState || mainWindow == nullptr) return;
    if (auto* label = Controls().Get<QLabel>(mainWindow, "FbMJ", 1000 + line))
      label->setText(QString::fromStdString(text));
  }
  void HidBrowserItemRemoved(int) override { Refresh(); }
  void HidBrowserAddDeviceRows(int) override { Refresh(); }
  void HidBrowserOpenContainer(int id) override { OpenSourceRow(kSourceSelectHID, id); }
  void AfterHidPoll() override {}  // the drawer and the patch pane refresh on the same timer run
  void UseAllHidDevices() override {
    PrefList.PrefAllDevices = 1;
    if (prefWindow)
      if (auto* box = Controls().Get<QAbstractButton>(prefWindow, "Fprf", 200)) {
        const QSignalBlocker quiet(box);
        box->setChecked(true);
      }
  }
  float DataRange() override { return gDataRange.load(std::memory_order_relaxed); }
  // Told in the main window's status bar, where it stays until a scan opens them all.
  void HidDevicesNotOpened(int count) override {
    if (mainWindow == nullptr) return;
    auto* label = mainWindow->statusBar()->findChild<QLabel*>(QStringLiteral("HidNotOpened"));
    if (count <= 0) {
      if (label != nullptr) label->hide();
      return;
    }
    if (label == nullptr) {
      label = new QLabel;
      label->setObjectName(QStringLiteral("HidNotOpened"));
      mainWindow->statusBar()->addPermanentWidget(label);
    }
    label->setText(QStringLiteral("%1 HID device%2 could not be opened (no permission): install the "
                                  "udev rule 70-zalmora-hid.rules, then Rebuild HID Device List")
                       .arg(count)
                       .arg(count == 1 ? QString() : QStringLiteral("s")));
    label->show();
  }

 private:
  static void Refresh() { CallLink(Links().refreshSourceBrowser, kSourceSelectHID); }
};

class ProgramMidiBrowserHooks : public MidiBrowserHooks {
 public:
  bool FindMidiBrowser() override { return sensorsWindow != nullptr; }
  void AddMidiRows(int, const std::vector<int>&) override { Refresh(); }
  void RemoveAllMidiRows() override { Refresh(); }
  void UpdateMidiRows(int, const std::vector<int>&) override { Refresh(); }

 private:
  static void Refresh() { CallLink(Links().refreshSourceBrowser, kSourceSelectMidi); }
};

class ProgramAudioHooks : public AudioHooks {
 public:
  void SetAudioDeviceMenu(const std::vector<std::string>& names) override {
    QComboBox* c = PrefPopup(700);
    if (c == nullptr) return;
    const QSignalBlocker quiet(c);
    c->clear();
    for (const std::string& name : names) c->addItem(QString::fromStdString(name));
  }
  void SetAudioDevicePopup(int value) override { SetPopup(700, value); }
  void SetAudioEnabledCheckbox(int value) override {
    if (!prefWindow) return;
    if (auto* box = Controls().Get<QAbstractButton>(prefWindow, "Fprf", 702)) {
      const QSignalBlocker quiet(box);
      box->setChecked(value != 0);
    }
  }
  void SetFrameSizePopup(int value) override { SetPopup(701, value); }
  void SetFrameSizeItemEnabled(int item, bool enabled) override {
    QComboBox* c = PrefPopup(701);
    auto* model = c ? qobject_cast<QStandardItemModel*>(c->model()) : nullptr;
    if (model == nullptr || item < 1 || item > model->rowCount()) return;
    if (QStandardItem* it = model->item(item - 1)) it->setEnabled(enabled);
  }
  void SetAudioSourceItemEnabled(bool enabled) override {
    EnableSourceKindItem(kSourceSelectAudio, enabled);
  }
  int SourcePopupItem() override { return gSourceSelect; }
  void ShowSourceBrowser(int item) override { CallLink(Links().selectSourceKind, item); }
  bool FindAudioBrowser() override { return sensorsWindow != nullptr; }
  void SetAudioBrowserRows(int) override { Refresh(); }
  void UpdateAudioBrowserRows(const std::vector<int>&) override { Refresh(); }
  // The capture thread only posts; the loss is handled on the GUI thread.
  void AudioDeviceLossPending() override {
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [] { HandleAudioDeviceLoss(); }, Qt::QueuedConnection);
  }

 private:
  static void SetPopup(int control, int value) {
    QComboBox* c = PrefPopup(control);
    if (c == nullptr || value < 1 || value > c->count()) return;
    const QSignalBlocker quiet(c);
    c->setCurrentIndex(value - 1);
  }
  static void Refresh() { CallLink(Links().refreshSourceBrowser, kSourceSelectAudio); }
};

class SourceKindHooksPart : public WindowPart {
 public:
  const char* Name() const override { return "SourceKindHooks"; }
  void Install() override {
    SetHidHooks(&hid_);
    SetMidiBrowserHooks(&midi_);
    SetAudioHooks(&audio_);
  }
  void Remove() override {
    SetHidHooks(nullptr);
    SetMidiBrowserHooks(nullptr);
    SetAudioHooks(nullptr);
  }

 private:
  ProgramHidHooks hid_;
  ProgramMidiBrowserHooks midi_;
  ProgramAudioHooks audio_;
};

}  // namespace

WindowPart& SourceKindHooksPart() {
  static class SourceKindHooksPart part;
  return part;
}

}  // namespace zm
