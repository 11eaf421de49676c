// The OSC message window ('Fosc'): shows one OSC message source (double-click in the OSC browser)
// and takes its name, address, range and argument edits (sources/osc/osc_sources.h holds the
// rules). An edit starts with the first key typed into a field and is taken by Return, Enter, the
// focus leaving the field or closing the window. The range's minimum and maximum are one pair,
// checked when the user is done with it: moving between them takes nothing.
#include "ui/parts/osc_window_part.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QWidget>

#include "sources/osc/osc_sources.h"
#include "ui/commands.h"
#include "ui/interface.h"
#include "ui/typed_text.h"
#include "ui/window_parts.h"

namespace zm {

namespace {

constexpr int kEditFields[] = {kOSCFieldName, kOSCFieldAddress, kOSCFieldMin, kOSCFieldMax};
constexpr int kRangeGroup = 1;  // the minimum and the maximum

QWidget* Field(int id) { return oscWindow ? Controls().Find(oscWindow, "Fosc", id) : nullptr; }

void Dispatch(OSCWindowEventKind kind, int key = 0, CommandCode command = 0) {
  OSCWindowEvent event;
  event.kind = kind;
  event.key = key;
  event.command = command;
  oscWindowEventHandler(event);
}

class OSCWindowPane final : public QObject, public WindowPart {
 public:
  const char* Name() const override { return "OSC window"; }

  void Install() override {
    window_ = oscWindow;
    if (window_ == nullptr) return;
    window_->installEventFilter(this);
    Commands().SetWindowHandler(window_, [](CommandCode code) {
      Dispatch(OSCWindowEventKind::kCommand, 0, code);
      return code == FourCC("Ocln") || code == FourCC("Osel");
    });
    for (int id : kEditFields) {
      auto* e = qobject_cast<QLineEdit*>(Field(id));
      if (e == nullptr) continue;
      // The first change of a field starts the pending edit.
      QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString&) {
        CommandCode code = 0;
        if (CommandOf(e, &code)) Dispatch(OSCWindowEventKind::kCommand, 0, code);
      });
      // Taken as Return takes it.
      const bool range = id == kOSCFieldMin || id == kOSCFieldMax;
      WatchTypedText(e, [] { Dispatch(OSCWindowEventKind::kKeyDown, 13); }, range ? kRangeGroup : 0);
    }
  }

  void Remove() override {
    if (window_ != nullptr) window_->removeEventFilter(this);
    window_ = nullptr;
  }

 protected:
  // Tab, a click elsewhere and closing take a pending edit through the focus leaving its field
  // (WatchTypedText); a click that moves no focus (a label, the window's background) takes
  // nothing, and the range pair stays pending while the user moves between its two fields.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close && watched == window_) Dispatch(OSCWindowEventKind::kClose);
    return false;
  }

 private:
  QPointer<QWidget> window_;
};

}  // namespace

std::string OSCWindowFieldText(int field) {
  if (auto* e = qobject_cast<QLineEdit*>(Field(field))) return e->text().toStdString();
  return {};
}

void SetOSCWindowFieldText(int field, std::string_view text) {
  if (auto* e = qobject_cast<QLineEdit*>(Field(field))) {
    const QSignalBlocker quiet(e);
    e->setText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  }
}

int OSCWindowParmValue() {
  auto* c = qobject_cast<QComboBox*>(Field(kOSCParmPopup));
  return c != nullptr ? c->currentIndex() + 1 : 1;
}

void SetOSCWindowParmValue(int item) {
  auto* c = qobject_cast<QComboBox*>(Field(kOSCParmPopup));
  if (c == nullptr || item < 1 || item > c->count()) return;
  const QSignalBlocker quiet(c);
  c->setCurrentIndex(item - 1);
}

void EnableOSCWindowParmItem(int item, bool enabled) {
  auto* c = qobject_cast<QComboBox*>(Field(kOSCParmPopup));
  auto* model = c ? qobject_cast<QStandardItemModel*>(c->model()) : nullptr;
  if (model == nullptr || item < 1 || item > model->rowCount()) return;
  if (QStandardItem* it = model->item(item - 1)) it->setEnabled(enabled);
}

void ShowOSCMessageWindow() {
  if (oscWindow == nullptr) return;
  oscWindow->show();
  oscWindow->raise();
}

void HideOSCMessageWindow() {
  if (oscWindow != nullptr) oscWindow->hide();
}

WindowPart& OSCWindowPart() {
  static OSCWindowPane part;
  return part;
}

}  // namespace zm
