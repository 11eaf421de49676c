/*
 * Reads a four-character command from each menu item, button or popup and routes it. Connect walks
 * a root and all its descendants and hooks each command-bearing action, button or combo box to
 * Dispatch with a fixed window. Dispatch offers the code first to that window's handler, then to
 * the application handler. Handlers are kept by the dispatcher, which must outlive every object it
 * has connected.
 */
#include "ui/commands.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QVariant>

namespace zm {

bool CommandOf(const QObject* object, CommandCode* out) {
  const QVariant v = object->property("command");
  if (!v.isValid()) return false;
  // Non-Latin-1 characters do not survive this conversion, and the four-character check is left to
  // ParseFourCC.
  const QByteArray text = v.toString().toLatin1();
  return ParseFourCC(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), out);
}

void CommandDispatcher::SetWindowHandler(const QObject* window, CommandHandler handler) {
  // An empty handler removes the window's entry, so later commands from that window go straight to
  // the application handler.
  if (handler) {
    windows_[window] = std::move(handler);
  } else {
    windows_.erase(window);
  }
}

void CommandDispatcher::SetApplicationHandler(CommandHandler handler) {
  application_ = std::move(handler);
}

void CommandDispatcher::Clear() {
  windows_.clear();
  application_ = nullptr;
}

bool CommandDispatcher::Dispatch(CommandCode code, const QObject* window) const {
  if (window) {
    auto it = windows_.find(window);
    // A window handler that returns false lets the command fall through to the application
    // handler.
    if (it != windows_.end() && it->second(code)) return true;
  }
  return application_ && application_(code);
}

int CommandDispatcher::Connect(QObject* root, const QObject* window) {
  int count = 0;
  // findChildren searches recursively but leaves out `root` itself, so root is prepended to be
  // wired as well.
  QList<QObject*> objects = root->findChildren<QObject*>();
  objects.prepend(root);
  for (QObject* o : objects) {
    CommandCode code = 0;
    if (!CommandOf(o, &code)) continue;
    // The connection's context is the sender, so it ends when the sender is deleted; Dispatch's
    // result is dropped here.
    auto send = [this, code, window] { Dispatch(code, window); };
    if (auto* action = qobject_cast<QAction*>(o)) {
      QObject::connect(action, &QAction::triggered, action, send);
    } else if (auto* button = qobject_cast<QAbstractButton*>(o)) {
      QObject::connect(button, &QAbstractButton::clicked, button, send);
    } else if (auto* popup = qobject_cast<QComboBox*>(o)) {
      QObject::connect(popup, &QComboBox::activated, popup, send);
    } else {
      // An object with a valid command but of any other kind is neither connected nor counted.
      continue;
    }
    ++count;
  }
  return count;
}

}  // namespace zm
