// Placeholder until the Sensors drawer's drop is built: every drop is refused.
#include "ui/source_drop.h"

namespace zm {

bool CanDropSources(const QMimeData* data) {
  (void)data;
  return false;
}

bool DropSources(int line, Qt::KeyboardModifiers modifiers, const QMimeData* data) {
  (void)line;
  (void)modifiers;
  (void)data;
  return false;
}

}  // namespace zm
