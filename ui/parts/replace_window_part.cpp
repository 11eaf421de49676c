// The replace window ('Frep'): Edit > Replace MIDI Input Port moves every MIDI patch line from a
// port in use to a connected source (sources/midi/midi_replace.h holds the rules).
#include <QComboBox>
#include <QFont>
#include <QPointer>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QWidget>

#include "engine/midi_in.h"
#include "platform/alert_table.h"
#include "sources/midi/midi_replace.h"
#include "ui/commands.h"
#include "ui/interface.h"
#include "ui/window_parts.h"

namespace zm {

namespace {

// Serves both as the window part and as the hooks the replace rules call back into. Install
// registers it as those hooks and Remove unregisters it, so the hooks are live only while the
// window exists.
class ReplaceWindowPane final : public WindowPart, public ReplaceWindowHooks {
 public:
  const char* Name() const override { return "Replace"; }

  void Install() override {
    window_ = repWindow;
    if (window_ == nullptr) return;
    SetReplaceWindowHooks(this);
    // Every command goes to the replace event handler. The handler claims only these four codes;
    // for any other code it returns false, so the code stays unclaimed.
    Commands().SetWindowHandler(window_, [](CommandCode code) {
      ReplaceWindowEvent event;
      event.kind = ReplaceWindowEventKind::kCommand;
      event.command = code;
      replaceWindowEventHandler(event);
      return code == FourCC("Cmpf") || code == FourCC("Cmpa") || code == FourCC("ok  ") ||
             code == FourCC("not!");
    });
  }

  // With no port in use, or nothing to move the lines to, the window would only show empty
  // popups: the user is told instead.
  bool Command(CommandCode code) override {
    if (code != FourCC("zrep") || window_ == nullptr) return false;
    // The list is rebuilt before gAssignedMidiPorts is read.
    BuildUsedPortsList();
    if (gAssignedMidiPorts <= 0) {
      MyAlert("Replace MIDI Input Port",
              "No patch line reads a MIDI input port: there is nothing to replace.");
      return true;
    }
    if (gMaxMidinPorts <= 0) {
      MyAlert("Replace MIDI Input Port",
              "No MIDI source is connected: there is no port to move the patch lines to. Plug in "
              "a MIDI device (or start a program that offers a MIDI source) and try again.");
      return true;
    }
    ShowReplace();
    return true;
  }

  void Remove() override {
    SetReplaceWindowHooks(nullptr);
    window_ = nullptr;
  }

  // ---- ReplaceWindowHooks ----
  void SetReplacePopup(int popup, const std::vector<ReplacePopupItem>& items, int value) override {
    auto* c = Popup(popup);
    if (c == nullptr) return;
    // Blocking signals keeps the clear and the refill from reporting index changes while items are
    // added.
    const QSignalBlocker quiet(c);
    c->clear();
    // If the popup's model is not a QStandardItemModel, the items are added but italic is skipped.
    auto* model = qobject_cast<QStandardItemModel*>(c->model());
    for (const ReplacePopupItem& item : items) {
      c->addItem(QString::fromStdString(item.name));
      if (item.italic && model != nullptr) {
        QFont font = c->font();
        font.setItalic(true);
        // count() - 1 is the row of the item just added.
        model->item(c->count() - 1)->setFont(font);
      }
    }
    // Values are 1-based: a value of 3 selects index 2. An out-of-range value such as 0 leaves the
    // first item current, which Qt picks when the first item is added to an empty popup.
    if (value >= 1 && value <= c->count()) c->setCurrentIndex(value - 1);
  }
  int ReplacePopupValue(int popup) override {
    auto* c = Popup(popup);
    // Returns 1-based: index 2 gives 3. A missing or empty popup gives 0.
    return c != nullptr && c->count() > 0 ? c->currentIndex() + 1 : 0;
  }
  void ShowReplaceWindow() override {
    if (window_ == nullptr) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
  }
  void HideReplaceWindow() override {
    if (window_ != nullptr) window_->hide();
  }

 private:
  QComboBox* Popup(int id) const {
    return window_ ? Controls().Get<QComboBox>(window_, "Frep", id) : nullptr;
  }

  // QPointer turns null when the window is deleted, so the null checks also cover a destroyed
  // window.
  QPointer<QWidget> window_;
};

}  // namespace

WindowPart& ReplaceWindowPart() {
  // One pane is built on the first call and returned on every later one.
  static ReplaceWindowPane part;
  return part;
}

}  // namespace zm
