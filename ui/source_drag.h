// The drag of sources from the Sensors drawer's browsers (and the timer list) onto patch lines.
// Drags between our own widgets carry this private MIME type with the source kind, whether whole
// items (device, remote, board, object) were dragged, and the item ids in the browser's own
// numbering; drops of anything else are refused. GUI thread.
#pragma once

#include <QByteArray>
#include <vector>

class QMimeData;

namespace zm {

inline constexpr char kSourceItemsMime[] = "application/x-zalmora-items";

struct SourceDragPayload {
  int kind = -1;        // patchSrcType: 0 HID .. 7 Video
  bool whole = false;   // whole devices / remotes / boards / objects
  std::vector<int> ids; // browser item ids, in the order of the rows
};

// A new QMimeData carrying the payload (owned by the caller, e.g. QDrag).
QMimeData* EncodeSourceDrag(const SourceDragPayload& payload);
// False for anything that is not our type from this process, or malformed (kind outside 0..7,
// no ids, more than 4096 ids).
bool DecodeSourceDrag(const QMimeData* data, SourceDragPayload* out);

}  // namespace zm
