#include "ui/source_drop_logic.h"

#include "platform/alert_table.h"

namespace zm {

namespace {
constexpr int kVisibleLines = 25;
constexpr int kSourceKindCount = 8;
}  // namespace

int DropModeForModifiers(unsigned modifiers) {
  if (modifiers == kDropAltKey) return 0;
  if (modifiers == kDropControlKey) return -2;
  return 1;
}

int FirstFreeDropLine(int line, DropConnectLayer& layer) {
  if (layer.LineHasSource(line)) return line;
  while (line > 0 && !layer.LineHasSource(line - 1)) --line;
  return line;
}

int SensorReleaseItem(const SourceDrop& drop, DropConnectLayer& layer) {
  if (!drop.patchesTab || !drop.valid) return kDropRefused;
  if (drop.kind < 0 || drop.kind >= kSourceKindCount || drop.ids.empty()) return kDropRefused;
  if (drop.line < 0 || drop.line >= kVisibleLines) return kDropRefused;

  const int mode = DropModeForModifiers(drop.modifiers);
  layer.StoreUndo();
  const int state = layer.CurrentState();
  const bool stateWasEmpty = layer.LinesInState() == 0;
  int line = FirstFreeDropLine(drop.line, layer);

  if (drop.whole) {
    // One whole item fills consecutive lines; the row the drag started from is the last id.
    layer.PauseEngine();
    layer.ConnectWhole(drop.kind, line, drop.ids.back(), mode);
    layer.ResumeEngine();
  } else if (drop.ids.size() >= 2 && mode == -2) {
    layer.RaiseAlert(kAlertReplaceOneSensor);
  } else {
    layer.PauseEngine();
    for (auto it = drop.ids.rbegin(); it != drop.ids.rend() && line < kVisibleLines; ++it) {
      layer.ConnectRow(drop.kind, line, *it, mode);
      // A row that did not connect (its source went away, an alert was raised) leaves no gap.
      if (layer.LineHasSource(line)) ++line;
    }
    layer.ResumeEngine();
  }

  // The empty state after the last becomes a state once it holds a line.
  if (stateWasEmpty && state != 0 && layer.LinesInState() > 0) layer.AddState(state);
  layer.Finish();
  return kDropTaken;
}

}  // namespace zm
