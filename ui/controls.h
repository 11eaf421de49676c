// Finding controls by their control id {four-character signature, number}.
//
// A control's objectName is its signature and number joined by '_', e.g. "FbMJ_9500". The registry
// walks the windows once they are built and keeps every control whose name has that form.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <string_view>
#include <utility>

#include "platform/command_code.h"

namespace zm {

struct ControlId {
  CommandCode signature = 0;
  int number = 0;
  friend auto operator<=>(const ControlId&, const ControlId&) = default;
};

// "FbMJ_9500" -> {'FbMJ', 9500}; false for any other form (numbers 0..99999, no sign).
bool ParseControlName(const QString& name, ControlId* out);
QString ControlName(ControlId id);

class ControlRegistry {
 public:
  // Adds every control below (and including) `window`; call again after adding controls in code.
  // A control id met again in the same window keeps the first control that still exists; the
  // same id in another window is kept per window.
  void Register(QWidget* window);
  void Clear();

  // The control in `window` (searched among the registered windows), or null.
  QWidget* Find(QWidget* window, ControlId id) const;
  QWidget* Find(QWidget* window, std::string_view signature, int number) const {
    return Find(window, ControlId{FourCC(signature), number});
  }
  // The first registered control with this id in any window, or null.
  QWidget* Find(ControlId id) const;
  QWidget* Find(std::string_view signature, int number) const {
    return Find(ControlId{FourCC(signature), number});
  }

  template <typename T>
  T* Get(std::string_view signature, int number) const {
    return qobject_cast<T*>(Find(signature, number));
  }
  template <typename T>
  T* Get(QWidget* window, std::string_view signature, int number) const {
    return qobject_cast<T*>(Find(window, signature, number));
  }

  std::size_t size() const { return byWindow_.size(); }

 private:
  std::map<std::pair<ControlId, const QWidget*>, QPointer<QWidget>> byWindow_;
  std::map<ControlId, QPointer<QWidget>> first_;
};

}  // namespace zm
