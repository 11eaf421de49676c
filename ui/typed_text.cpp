#include "ui/typed_text.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

namespace zm {

namespace {

struct Field {
  QPointer<QWidget> widget;
  std::function<void()> take;
  int group = 0;
  bool typed = false;  // typed into (or stepped) since the last take
  std::vector<QMetaObject::Connection> connections;
};

class TypedTextWatch final : public QObject {
 public:
  void Watch(QWidget* widget, std::function<void()> take, int group) {
    if (widget == nullptr) return;
    Field* f = Find(widget);
    if (f == nullptr) {
      fields_.push_back(std::make_unique<Field>());
      f = fields_.back().get();
      f->widget = widget;
      widget->installEventFilter(this);
      // A number box types into a line edit of its own, and its arrows and wheel step it.
      auto* edit = qobject_cast<QLineEdit*>(widget);
      if (edit == nullptr) edit = widget->findChild<QLineEdit*>();
      if (edit != nullptr)
        f->connections.push_back(connect(edit, &QLineEdit::textEdited, this, [this, widget] { Mark(widget); }));
      if (auto* box = qobject_cast<QSpinBox*>(widget))
        f->connections.push_back(connect(box, &QSpinBox::valueChanged, this, [this, widget] { Mark(widget); }));
    }
    f->take = std::move(take);
    f->group = group;
    f->typed = false;
    QWidget* window = widget->window();
    for (const QPointer<QWidget>& w : windows_)
      if (w == window) return;
    windows_.emplace_back(window);
    window->installEventFilter(this);
  }

  void TakeAll(const QWidget* window) {
    std::vector<QPointer<QWidget>> typed;
    for (const auto& f : fields_)
      if (f->widget && f->typed && (window == nullptr || f->widget->window() == window))
        typed.push_back(f->widget);
    for (const QPointer<QWidget>& w : typed)
      if (Field* f = Find(w)) Take(*f);
  }

  void Clear() {
    for (const auto& f : fields_) {
      for (const QMetaObject::Connection& c : f->connections) disconnect(c);
      if (f->widget) f->widget->removeEventFilter(this);
    }
    fields_.clear();
    for (const QPointer<QWidget>& w : windows_)
      if (w) w->removeEventFilter(this);
    windows_.clear();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress: {
        Field* f = Find(watched);
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (f == nullptr || (key != Qt::Key_Return && key != Qt::Key_Enter)) return false;
        Take(*f);
        return true;  // the field's Return: nothing else acts on it
      }
      case QEvent::FocusOut: {
        Field* f = Find(watched);
        if (f == nullptr) return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A menu or a popup over the field: the user comes back to it.
        if (reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason) return false;
        // Within its group the field is not left.
        if (f->group != 0) {
          const Field* next = Find(QApplication::focusWidget());
          if (next != nullptr && next->group == f->group && next->widget->window() == f->widget->window())
            return false;
        }
        if (reason == Qt::ActiveWindowFocusReason) {
          // Another window was activated: taken once the activation is over. An alert raised
          // meanwhile is no move of the user's, who comes back to the field after it.
          QPointer<QWidget> widget = f->widget;
          QTimer::singleShot(0, this, [this, widget] {
            if (QApplication::activeModalWidget() != nullptr) return;
            if (Field* g = Find(widget)) Take(*g);
          });
          return false;
        }
        Take(*f);
        return false;
      }
      case QEvent::Close:
      case QEvent::Hide:
        // The window goes: what its fields hold is taken before it does.
        if (auto* w = qobject_cast<QWidget*>(watched); w != nullptr && w->isWindow()) TakeAll(w);
        return false;
      default:
        return false;
    }
  }

 private:
  Field* Find(const QObject* widget) {
    if (widget == nullptr) return nullptr;
    for (const auto& f : fields_)
      if (f->widget == widget) return f.get();
    return nullptr;
  }

  void Mark(const QWidget* widget) {
    if (Field* f = Find(widget)) f->typed = true;
  }

  // Takes the field, with the rest of its group, when any of them was typed into.
  void Take(Field& field) {
    if (taking_ || !field.widget) return;
    std::vector<Field*> members;
    for (const auto& f : fields_) {
      if (!f->widget) continue;
      if (f.get() == &field || (field.group != 0 && f->group == field.group &&
                                f->widget->window() == field.widget->window()))
        members.push_back(f.get());
    }
    bool typed = false;
    for (Field* m : members) typed = typed || m->typed;
    if (!typed) return;
    taking_ = true;
    // A number box's digits become its value first.
    for (Field* m : members)
      if (auto* box = qobject_cast<QAbstractSpinBox*>(m->widget.data())) box->interpretText();
    for (Field* m : members) m->typed = false;
    const std::function<void()> take = field.take;
    if (take) take();
    taking_ = false;
  }

  std::vector<std::unique_ptr<Field>> fields_;
  std::vector<QPointer<QWidget>> windows_;
  bool taking_ = false;
};

TypedTextWatch* gWatch = nullptr;

TypedTextWatch& Watch() {
  if (gWatch == nullptr) gWatch = new TypedTextWatch;
  return *gWatch;
}

}  // namespace

void WatchTypedText(QWidget* field, std::function<void()> take, int group) {
  Watch().Watch(field, std::move(take), group);
}

void TakeTypedText() {
  if (gWatch != nullptr) gWatch->TakeAll(nullptr);
}

void TakeTypedTextIn(const QWidget* window) {
  if (gWatch != nullptr && window != nullptr) gWatch->TakeAll(window);
}

void UnwatchTypedText() {
  if (gWatch != nullptr) gWatch->Clear();
}

}  // namespace zm
