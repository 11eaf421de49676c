// The two views of the program: the main window and the status window, which shows the last sent
// message and the current state. Windows > Status Window (Ctrl+T) switches to the status view;
// Ctrl+R, Ctrl+T or its Data Routing button switch back. The window manager's maximise button
// maximises, as everywhere else on the desktop. Also the pinned mouse pointer (Options > Pin
// Mouse Pointer): while pinned, the pointer is put back wherever it moves over the main or the status window, a notice beside it
// says that Esc releases it, and Esc does.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QShortcut>
#include <QWidget>
#include <vector>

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
    // The status window has no menu bar: its own keys lead back to the main window.
    if (statusWindow != nullptr && shortcuts_.empty()) {
      for (const char* key : {"Ctrl+R", "Ctrl+T"}) {
        auto* s = new QShortcut(QKeySequence(QString::fromLatin1(key)), statusWindow);
        QObject::connect(s, &QShortcut::activated, s, [] { ShowMainView(); });
        shortcuts_.push_back(s);
      }
    }
  }

  bool Command(CommandCode code) override {
    if (code == FourCC("Odmm")) {
      PinPointer();
      return true;
    }
    if (code == FourCC("Wsta")) {
      ShowStatusView();
      return true;
    }
    return false;
  }

  void Remove() override {
    for (QWidget* w : {static_cast<QWidget*>(mainWindow), statusWindow}) {
      if (w != nullptr) w->removeEventFilter(this);
    }
    if (qApp != nullptr) qApp->removeEventFilter(this);
    for (QShortcut* s : shortcuts_) delete s;
    shortcuts_.clear();
    delete notice_;
    notice_ = nullptr;
    gMouseDisabled = false;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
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
      case QEvent::ToolTip:
        // A widget's tip would cover the notice of the pinned pointer.
        return gMouseDisabled && InViews(watched);
      case QEvent::KeyPress:
        if (gMouseDisabled && InViews(watched) &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
          ReleasePointer();
          return true;
        }
        return false;
      default: return false;
    }
  }

 private:
  // While pinned, a notice beside the pointer says how to get it back.
  void PinPointer() {
    gPinnedAt = QCursor::pos();
    gMouseDisabled = true;
    if (notice_ == nullptr) {
      notice_ = new QLabel(QStringLiteral("Mouse pointer pinned: press Esc to release it"));
      notice_->setObjectName(QStringLiteral("pinnedPointerNotice"));
      notice_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
      notice_->setAttribute(Qt::WA_ShowWithoutActivating);
      notice_->setMargin(6);
      notice_->setStyleSheet(QStringLiteral("background: #ffffe0; color: black; border: 1px solid #808080;"));
    }
    notice_->adjustSize();
    notice_->move(gPinnedAt + QPoint(16, 16));
    notice_->show();
  }

  void ReleasePointer() {
    gMouseDisabled = false;
    if (notice_ != nullptr) notice_->hide();
  }

  static void ShowStatusView() {
    if (statusWindow == nullptr) return;
    if (mainWindow != nullptr) mainWindow->hide();
    if (QAction* item = MenuItem(kWindowsMenuID, 4)) item->setChecked(false);
    statusWindow->show();
    statusWindow->raise();
    gDataShown = false;
    gStatusShown = true;
    NoteTimerBrowserShown();
    gStatus2Update = TickCount();
  }

  static void ShowMainView() {
    ShowDataRouting();
    for (WindowPart* part : WindowParts()) part->StateChanged();
    gStatusShown = false;
  }

  std::vector<QShortcut*> shortcuts_;
  QLabel* notice_ = nullptr;
};

}  // namespace

WindowPart& ViewsPart() {
  static ViewsPane part;
  return part;
}

}  // namespace zm
