#include "ui/alert_presenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <cstdio>
#include <memory>

#include "platform/alert_table.h"

namespace zm {

namespace {

const char kItemProperty[] = "zmAlertItem";

AlertKey KeyOf(int key) {
  switch (key) {
    case Qt::Key_Return: return AlertKey::Return;
    case Qt::Key_Enter: return AlertKey::Enter;
    case Qt::Key_Escape: return AlertKey::Escape;
    case Qt::Key_Period: return AlertKey::Period;
    case Qt::Key_D: return AlertKey::D;
    default: return AlertKey::Other;
  }
}

QAbstractButton* ButtonOfItem(QMessageBox* box, int item) {
  for (QAbstractButton* b : box->buttons()) {
    if (b->property(kItemProperty).toInt() == item) return b;
  }
  return nullptr;
}

// Watches every key that reaches the alert or one of its buttons. The focused button would take
// Return itself, so the filter sits on the application and looks at the receiver.
class AlertKeyFilter : public QObject {
 public:
  AlertKeyFilter(QMessageBox* box, const AlertSpec& spec) : box_(box), spec_(spec) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
      return false;
    }
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || (w != box_ && !box_->isAncestorOf(w))) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool command = key->modifiers().testFlag(Qt::ControlModifier);
    const int item = AlertKeyItem(KeyOf(key->key()), command, spec_);
    if (item == 0) return false;
    if (event->type() == QEvent::ShortcutOverride) {
      // Claim the key so no shortcut takes it; the key press then comes here.
      event->accept();
      return true;
    }
    if (QAbstractButton* b = ButtonOfItem(box_, item)) b->click();
    return true;
  }

 private:
  QMessageBox* box_;
  const AlertSpec& spec_;
};

}  // namespace

QMessageBox* QtAlertPresenter::Build(const AlertSpec& spec) {
  auto* box = new QMessageBox(QApplication::activeWindow());
  box->setIcon(spec.kind == AlertKind::Note ? QMessageBox::Information : QMessageBox::Warning);
  box->setWindowTitle(QStringLiteral("zalMora"));
  box->setText(QString::fromStdString(spec.title));
  box->setInformativeText(QString::fromStdString(spec.text));
  box->setTextFormat(Qt::PlainText);
  box->setWindowModality(Qt::ApplicationModal);

  QPushButton* first = box->addButton(QString::fromStdString(spec.button1.empty() ? "OK" : spec.button1),
                                      QMessageBox::AcceptRole);
  first->setProperty(kItemProperty, 1);
  box->setDefaultButton(first);
  if (!spec.button2.empty()) {
    QPushButton* b = box->addButton(QString::fromStdString(spec.button2), QMessageBox::RejectRole);
    b->setProperty(kItemProperty, 2);
    box->setEscapeButton(b);
  }
  if (!spec.button3.empty()) {
    QPushButton* b = box->addButton(QString::fromStdString(spec.button3), QMessageBox::DestructiveRole);
    b->setProperty(kItemProperty, 3);
  }
  return box;
}

int QtAlertPresenter::ItemOf(const QMessageBox* box) {
  const QAbstractButton* b = box->clickedButton();
  return b ? b->property(kItemProperty).toInt() : 0;
}

int QtAlertPresenter::Present(const AlertSpec& spec) {
  // Widgets exist only on the GUI thread; an alert raised anywhere else is logged, not shown.
  if (!qApp || QThread::currentThread() != qApp->thread()) {
    std::fprintf(stderr, "zalMora alert off the GUI thread: %s: %s\n", spec.title.c_str(), spec.text.c_str());
    return 1;
  }
  std::unique_ptr<QMessageBox> box(Build(spec));
  AlertKeyFilter filter(box.get(), spec);
  qApp->installEventFilter(&filter);
  box->exec();
  qApp->removeEventFilter(&filter);
  // A person closes an alert with a button, a key or the window manager, which chooses its
  // cancel button (the only button of a one-button alert). Closed by the program as it ends, or
  // never shown because its loop had already ended: nobody answered.
  if (NobodyAnswers()) return kAlertNotAnswered;
  return ItemOf(box.get());
}

}  // namespace zm
