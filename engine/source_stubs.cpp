// Checks whose source side is not built yet; the MIDI input replaces this body with the ring match.
#include "engine/sources.h"

namespace zm {

ActionResult* CheckMIDIActivity(_msrc* source, _action* action, int patchIndex, int ringIndex,
                                int isLast) {
  (void)source;
  (void)action;
  (void)patchIndex;
  (void)ringIndex;
  (void)isLast;
  return nullptr;
}

}  // namespace zm
