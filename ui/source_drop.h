// The drop of dragged sources onto a patch line (the Sensors drawer's drop). The patch pane's
// source texts ('FbMJ' 1000-1024) call these from their drag and drop events. GUI thread.
#pragma once

#include <Qt>

class QMimeData;

namespace zm {

// True when `data` is a source drag this program accepts now (our type and process, a known
// kind, ids the kind still accepts, the Patches tab in front).
bool CanDropSources(const QMimeData* data);
// Connects the dragged sources at visible line `line` (0..24) of the current state; the modifier
// keys choose the mode (Alt: action 0, Ctrl: replace, none: new actions). True when it was taken.
bool DropSources(int line, Qt::KeyboardModifiers modifiers, const QMimeData* data);

}  // namespace zm
