// The drop of source rows onto a patch line over the engine: the rules are in
// source_drop_logic.cpp; this file decodes the drag and carries the connects out.
#include "ui/source_drop.h"

#include <QMimeData>
#include <algorithm>
#include <optional>

#include "engine/connect/connect.h"
#include "engine/connect/needs.h"
#include "engine/model.h"
#include "platform/pause.h"
#include "platform/alert_table.h"
#include "ui/editor_links.h"
#include "ui/source_drag.h"
#include "ui/source_drop_logic.h"
#include "ui/startup_sequence.h"

namespace zm {

namespace {

// A relaxed load clamped to 0..kStateRows - 1, so it can always index PatchData and gMaxPatches.
int StateNow() {
  const int s = gCurrentState.load(std::memory_order_relaxed);
  return std::clamp(s, 0, kStateRows - 1);
}

// Carries out, over the engine's globals, the steps that SensorReleaseItem asks of a
// DropConnectLayer.
class EngineDropLayer : public DropConnectLayer {
 public:
  bool LineHasSource(int line) override {
    // line is a row of the shown page; adding gPageOffset gives the index within the state, and
    // anything outside 0..kLinesPerState - 1 counts as having no source.
    const int at = line + gPageOffset;
    if (line < 0 || at < 0 || at >= kLinesPerState) return false;
    return PatchData[StateNow()][at].patchSrc.any != nullptr;
  }
  int LinesInState() override { return gMaxPatches[StateNow()]; }
  int CurrentState() override { return StateNow(); }
  void StoreUndo() override { CallLink(Links().storePatchEdit, StateNow(), 1); }
  // The pause lasts as long as the optional holds it, until ResumeEngine resets it or the layer is
  // destroyed at the end of DropSources.
  void PauseEngine() override { pause_.emplace(); }
  void ResumeEngine() override { pause_.reset(); }
  void ConnectWhole(int kind, int line, int number, int mode) override {
    // The drag state is set before the connect call because the connect operations read it.
    SetDragState(kind, number, true);
    switch (kind) {
      case kSrcHID: ConnectDeviceToActions(line, number, mode); break;
      case kSrcWii: ConnectWiiToActions(line, number, mode); break;
      case kSrcSerial: ConnectSerialToActions(line, number, mode); break;
      case kSrcVideo: ConnectVideoToActions(line, number, mode); break;
      default: break;  // the other kinds have no whole items
    }
  }
  void ConnectRow(int kind, int line, int itemId, int mode) override {
    SetDragState(kind, itemId, false);
    ConnectSourceToAction(line, itemId, mode);
  }
  void RaiseAlert(int code) override { WarnAlert(code); }
  void AddState(int state) override {
    // Raises gMaxStates so that it includes state, capped at kMaxStates, and never lowers it.
    if (state + 1 > gMaxStates) gMaxStates = std::min(state + 1, kMaxStates);
  }
  void Finish() override {
    // After the connects, row 0 is selected, the current state is shown and then the patch entries
    // are refreshed.
    CallLink(Links().selectActionRow, 0);
    CallLink(Links().showCurrentState);
    CallLink(Links().updatePatchEntries);
  }

 private:
  // The connect operations read the drag state: it follows the dropped payload, never what a
  // drag started earlier left behind.
  static void SetDragState(int kind, int itemId, bool whole) {
    gDragType = kind;
    gItemDragged = itemId;
    // Only the dropped kind's whole flag can be 1, and only for a whole drop; every other flag is
    // cleared.
    gDeviceDragged = whole && kind == kSrcHID ? 1 : 0;
    gWiiDragged = whole && kind == kSrcWii ? 1 : 0;
    gSerialDragged = whole && kind == kSrcSerial ? 1 : 0;
    gVideoDragged = whole && kind == kSrcVideo ? 1 : 0;
  }
  std::optional<EnginePause> pause_;
};

// Turns the Qt modifiers into the drop logic's own bits, one for each key held.
unsigned DropModifiers(Qt::KeyboardModifiers modifiers) {
  unsigned bits = 0;
  if (modifiers & Qt::ShiftModifier) bits |= kDropShiftKey;
  if (modifiers & Qt::ControlModifier) bits |= kDropControlKey;
  if (modifiers & Qt::AltModifier) bits |= kDropAltKey;
  if (modifiers & Qt::MetaModifier) bits |= kDropMetaKey;
  return bits;
}

}  // namespace

bool CanDropSources(const QMimeData* data) {
  // Drops are taken only on the patches tab (gLastTabSelect 1), only from a payload that decodes,
  // and whole items only from the four kinds that have them.
  if (gLastTabSelect != 1) return false;
  SourceDragPayload payload;
  if (!DecodeSourceDrag(data, &payload)) return false;
  // Only the HID, Wii, serial and video kinds have whole items.
  if (payload.whole && payload.kind != kSrcHID && payload.kind != kSrcWii &&
      payload.kind != kSrcSerial && payload.kind != kSrcVideo)
    return false;
  return true;
}

bool DropSources(int line, Qt::KeyboardModifiers modifiers, const QMimeData* data) {
  SourceDrop drop;
  drop.patchesTab = gLastTabSelect == 1;
  drop.line = line;
  drop.modifiers = DropModifiers(modifiers);
  SourceDragPayload payload;
  // When this is false, payload keeps its defaults (kind -1, not whole, no ids), because
  // DecodeSourceDrag writes its output only on success.
  drop.valid = CanDropSources(data) && DecodeSourceDrag(data, &payload);
  drop.kind = payload.kind;
  drop.whole = payload.whole;
  drop.ids = std::move(payload.ids);
  EngineDropLayer layer;
  // True only when the drop logic reports kDropTaken.
  return SensorReleaseItem(drop, layer) == kDropTaken;
}

}  // namespace zm
