// The two views of the program: the main window and the status window, which shows the last sent
// message and the current state. The window manager's maximise (zoom) of either window switches to
// the other view. Also the pinned mouse pointer (Options > Pin Mouse Pointer): while pinned, the
// pointer is put back wherever it moves over the main or the status window, and Esc releases it.
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include "ui/activity_display.h"
#include "ui/interface.h"
#include "ui/shell.h"
#include "ui/startup_sequence.h"
#include "ui/window_parts.h"

namespace zm {

namespace {

QPoint gPinnedAt;  // where the pointer stays while pinned

bool InViews(QObject* watched) {
  auto* w = qobject_cast<QWidget*>(watched);
  if (w == nullptr) return false;
  QWidget* top = w->window();
  return top != nullptr && (top == mainWindow || top == statusWindow);
}

class ViewsPane final : public QObject, public WindowPart {
 public:
  const char* Name() const override { return "Views"; }

  void Install() override {
    for (QWidget* w : {static_cast<QWidget*>(mainWindow), statusWindow}) {
      if (w != nullptr) w->installEventFilter(this);
    }
    if (qApp != nullptr) qApp->installEventFilter(this);
  }

  bool Command(CommandCode code) override {
    if (code == FourCC("Odmm")) {
      PinPointer();
      return true;
    }
    return false;
  }

  void Remove() override {
    for (QWidget* w : {static_cast<QWidget*>(mainWindow), statusWindow}) {
      if (w != nullptr) w->removeEventFilter(this);
    }
    if (qApp != nullptr) qApp->removeEventFilter(this);
    gMouseDisabled = false;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::WindowStateChange:
        if (watched == mainWindow || watched == statusWindow) Zoomed(static_cast<QWidget*>(watched));
        return false;
      case QEvent::WindowActivate:
      case QEvent::WindowDeactivate:
        if (watched == statusWindow && gStatusShown) gStatus2Update = TickCount();
        return false;
      case QEvent::MouseMove:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
        if (gMouseDisabled && InViews(watched)) {
          QCursor::setPos(gPinnedAt);
          // A click does nothing while pinned; the pointer comes back where it was.
          return event->type() != QEvent::MouseButtonRelease;
        }
        return false;
      case QEvent::KeyPress:
        if (gMouseDisabled && InViews(watched) &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
          gMouseDisabled = false;
          return true;
        }
        return false;
      default: return false;
    }
  }

 private:
  void PinPointer() {
    gPinnedAt = QCursor::pos();
    gMouseDisabled = true;
  }

  // A maximised view gives way to the other one; the window itself keeps its size.
  void Zoomed(QWidget* window) {
    if (!window->isMaximized()) return;
    QPointer<QWidget> w(window);
    QTimer::singleShot(0, window, [w] {
      if (!w) return;
      w->showNormal();
      if (w == mainWindow) ShowStatusView();
      else ShowMainView();
    });
  }

  static void ShowStatusView() {
    if (statusWindow == nullptr) return;
    if (mainWindow != nullptr) mainWindow->hide();
    statusWindow->show();
    statusWindow->raise();
    gDataShown = false;
    gStatusShown = true;
    gStatus2Update = TickCount();
  }

  static void ShowMainView() {
    ShowDataRouting();
    for (WindowPart* part : WindowParts()) part->StateChanged();
    gStatusShown = false;
  }
};

}  // namespace

WindowPart& ViewsPart() {
  static ViewsPane part;
  return part;
}

}  // namespace zm
