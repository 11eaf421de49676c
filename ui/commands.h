// One dispatcher for the four-character commands of menu items, buttons and popups.
//
// A command first goes to the handler of the window it came from, then, when that handler does
// not take it, to the application handler. Handlers return true when they handled the command.
#pragma once

#include <QObject>
#include <functional>
#include <map>

#include "platform/command_code.h"

class QWidget;

namespace zm {

using CommandHandler = std::function<bool(CommandCode)>;

class CommandDispatcher {
 public:
  void SetWindowHandler(const QObject* window, CommandHandler handler);
  void SetApplicationHandler(CommandHandler handler);
  void Clear();

  // Returns true when a handler took the command.
  bool Dispatch(CommandCode code, const QObject* window = nullptr) const;

  // Connects every menu item, button and popup below `root` that carries a "command" property
  // (four characters) so that it dispatches with `window` as its window. Returns how many
  // were connected; a malformed property is skipped.
  int Connect(QObject* root, const QObject* window);

 private:
  std::map<const QObject*, CommandHandler> windows_;
  CommandHandler application_;
};

// The command a menu item or control carries in its "command" property, or false.
bool CommandOf(const QObject* object, CommandCode* out);

}  // namespace zm
