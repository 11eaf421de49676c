/*
 * Parses and builds control names such as "FbMJ_9500", and indexes the named widgets of each
 * registered window. Two maps of guarded pointers are kept: one keyed by id and window, and one
 * holding the first widget seen for each id. A deleted widget leaves a null slot, which a later
 * Register fills again.
 */
#include "ui/controls.h"

namespace zm {

bool ParseControlName(const QString& name, ControlId* out) {
  // Six to ten characters means four signature characters, '_' and one to five digits, so the
  // number stays at or below 99999 and cannot overflow an int.
  if (name.size() < 6 || name.size() > 10 || name[4] != QLatin1Char('_')) return false;
  const QByteArray bytes = name.toLatin1();
  CommandCode sig = 0;
  if (!ParseFourCC(std::string_view(bytes.constData(), 4), &sig)) return false;
  int number = 0;
  for (int i = 5; i < bytes.size(); ++i) {
    const char ch = bytes[i];
    // A sign, a space or any other non-digit rejects the whole name.
    if (ch < '0' || ch > '9') return false;
    number = number * 10 + (ch - '0');
  }
  out->signature = sig;
  out->number = number;
  return true;
}

QString ControlName(ControlId id) {
  return QString::fromLatin1(FourCCText(id.signature).c_str()) + QLatin1Char('_') +
         QString::number(id.number);
}

void ControlRegistry::Register(QWidget* window) {
  if (!window) return;
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  for (QWidget* w : widgets) {
    ControlId id;
    if (!ParseControlName(w->objectName(), &id)) continue;
    // A control deleted since an earlier registration gives way to its successor.
    QPointer<QWidget>& slot = byWindow_[{id, window}];
    if (!slot) slot = w;
    // Kept across windows in registration order, so the window registered first wins.
    QPointer<QWidget>& first = first_[id];
    if (!first) first = w;
  }
}

void ControlRegistry::Clear() {
  byWindow_.clear();
  first_.clear();
}

QWidget* ControlRegistry::Find(QWidget* window, ControlId id) const {
  auto it = byWindow_.find({id, window});
  // data() is null once the registered widget has been deleted.
  return it == byWindow_.end() ? nullptr : it->second.data();
}

QWidget* ControlRegistry::Find(ControlId id) const {
  auto it = first_.find(id);
  return it == first_.end() ? nullptr : it->second.data();
}

}  // namespace zm
