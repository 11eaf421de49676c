// The decision of the drop of dragged source rows onto a patch line, without Qt: which line the
// sources land on, in which action mode, whole items or rows one by one (from the last dragged to
// the first), the replace-mode alert, and the new state after the last. Everything the drop
// changes goes through a DropConnectLayer, so that the rules run over a fake in tests and over the
// engine and the connect operations in the program. GUI thread.
#pragma once

#include <vector>

namespace zm {

// Results of the drop (the drag manager's codes).
inline constexpr int kDropTaken = 0;
inline constexpr int kDropRefused = -128;

// Modifier keys held at the drop, as bits.
inline constexpr unsigned kDropShiftKey = 1u;
inline constexpr unsigned kDropControlKey = 2u;
inline constexpr unsigned kDropAltKey = 4u;
inline constexpr unsigned kDropMetaKey = 8u;

// The action mode of the modifiers taken as a whole: Alt alone 0 (the first action), Control
// alone -2 (replace the HID sensor), anything else 1 (a new action per line).
int DropModeForModifiers(unsigned modifiers);

struct SourceDrop {
  bool patchesTab = false;  // the main window's Patches tab is in front
  int line = -1;            // visible line of the source text under the pointer (0..24), else -1
  unsigned modifiers = 0;
  // The decoded drag; `valid` false for anything that is not this program's source drag.
  bool valid = false;
  int kind = -1;            // patchSrcType 0..7
  bool whole = false;       // whole devices, remotes, boards or objects
  std::vector<int> ids;     // item ids in the order the rows were dragged
};

// What the drop changes. Lines are visible lines of the current page (0..24).
class DropConnectLayer {
 public:
  virtual ~DropConnectLayer() = default;
  // The current state has a source on visible line `line`.
  virtual bool LineHasSource(int line) = 0;
  // Lines of the current state and its number.
  virtual int LinesInState() = 0;
  virtual int CurrentState() = 0;
  // The undo snapshot of the current state's lines.
  virtual void StoreUndo() = 0;
  // Engine pause around the connects.
  virtual void PauseEngine() = 0;
  virtual void ResumeEngine() = 0;
  // A whole item (`number` from 1) of `kind` from `line` on; one row `itemId` of `kind` on `line`.
  virtual void ConnectWhole(int kind, int line, int number, int mode) = 0;
  virtual void ConnectRow(int kind, int line, int itemId, int mode) = 0;
  virtual void RaiseAlert(int code) = 0;
  // The current state became a state of the configuration (it was the empty one after the last).
  virtual void AddState(int state) = 0;
  // Refresh of the patch pane and the action list after the drop.
  virtual void Finish() = 0;
};

// The drop: kDropTaken, or kDropRefused when the drop is not accepted (outside the Patches tab,
// not on a source text, not our drag). Alert 25 (two or more rows in replace mode) still takes
// the drop and the undo snapshot but connects nothing.
int SensorReleaseItem(const SourceDrop& drop, DropConnectLayer& layer);

// The first line a drop on `line` fills: an empty line moves up while the line above it is empty,
// so that new lines follow the last used line.
int FirstFreeDropLine(int line, DropConnectLayer& layer);

}  // namespace zm
