// The patch list's rules without Qt: the lines of the current state shown 25 at a time, the state
// slider and page buttons, the selection, the line drag, the clipboard, the one-level undo and the
// action popups of the lines.
//
// Every operation runs on the GUI thread over the engine's PatchData. Those that add, remove, move
// or restore lines do so inside EnginePause, so the tick never walks half-moved records. The
// clipboard and the undo record keep their own copies of the source records and the action
// numbers, never pointers into the live configuration: pointers are resolved again when the lines
// come back.
//
// The widgets are reached through PatchSurface; with none installed the rules still run.
#pragma once

#include <string>
#include <vector>

#include "engine/model.h"

namespace zm {

inline constexpr int kVisiblePatchLines = 25;
inline constexpr int kPatchPages = 15;
// Lines a state holds (the engine's record stride); paste and insert refuse beyond it.
inline constexpr int kPatchLimit = kLinesPerState;

struct SourceTextStyle {
  bool bold = false;   // selected line
  bool small = false;  // the source is missing
  friend bool operator==(const SourceTextStyle&, const SourceTextStyle&) = default;
};

// What the patch list writes into the pane and asks of the other windows.
class PatchSurface {
 public:
  virtual ~PatchSurface() = default;
  // Line l (0..24) of the visible page.
  virtual void SetNumberText(int l, const std::string& text) { (void)l, (void)text; }
  virtual void SetSourceText(int l, const std::string& text) { (void)l, (void)text; }
  virtual void SetSourceStyle(int l, SourceTextStyle style) { (void)l, (void)style; }
  // Popup 2000 + l shows `item` (action index + 1); hidden when `shown` is false.
  virtual void SetActionPopup(int l, int item, bool shown) { (void)l, (void)item, (void)shown; }
  virtual void SetDataText(int l, const std::string& text) { (void)l, (void)text; }
  // The item texts of the 25 action popups (one per action, in list order).
  virtual void SetActionItems(const std::vector<std::string>& names) { (void)names; }
  // State slider 300, state buttons 400 + s, page buttons 500 + p and labels 600 + p.
  virtual void SetStateSlider(int value) { (void)value; }
  virtual void EnableStateButton(int s, bool on) { (void)s, (void)on; }
  virtual void SetPageButton(int p, bool on) { (void)p, (void)on; }
  virtual void EnablePage(int p, bool on) { (void)p, (void)on; }
  // The Edit menu follows the selection, the clipboard and the undo record.
  virtual void SetEditMenus() {}
  // The Actions tab in front with action `action` selected in the list and shown in the editor.
  virtual void JumpToAction(int action) { (void)action; }
  // The action list and the next-action popup follow new actions and renames.
  virtual void ActionListChanged(int selectRow) { (void)selectRow; }
};

// Not owned; null restores the do-nothing surface.
void SetPatchSurface(PatchSurface* surface);
PatchSurface& GetPatchSurface();

// ---- Clipboard and undo record ------------------------------------------------------------------
// A line's source kept by value: only the slot of `kind` is meaningful. HID copies keep no device
// pointers; they are resolved against the device list when the line comes back.
struct PatchSourceCopy {
  _sens hid{};
  _msrc midi{};
  _tsrc timer{};
  _osrc osc{};
  _ssrc serial{};
  _wsrc wii{};
  _asrc audio{};
  _vsrc video{};
};

struct PatchEntry {
  int srcType = 0;
  bool hasSource = false;
  PatchSourceCopy source;
  int actNr = 0;
  int selected = 0;  // kept by the clipboard only
  int timerID = 0;
  int oscMessageID = 0;
  int wiiElemID = 0;
  int audioID = 0;
  int videoID = 0;
  int serialID = 0;
};

struct PatchClipboard {
  PatchEntry lines[kPatchLimit];
  int count = 0;
};

struct PatchBlock {
  PatchEntry lines[kPatchLimit];
  int count = 0;
};

struct PatchEditRecord {
  int mode = 0;   // 0 nothing, 1 undo stored, 2 redo stored
  int state = -1;
  // The edit emptied the state and it was dropped: undo puts the state back in its place.
  bool stateDropped = false;
  PatchBlock undo;
  PatchBlock redo;
};

extern PatchClipboard gPatchBuf;
extern PatchEditRecord gPatchEditBuf;
extern int gPatchLineDragged;  // -1 when no line drag is under way

// ---- Display ------------------------------------------------------------------------------------
// The source text of a line by its kind, and whether the source is missing (smaller text, "%d!").
std::string PatchSourceText(const PatchRecord& line);
bool PatchSourceMissing(const PatchRecord& line);   // the number gets "!"
bool PatchSourceUnresolved(const PatchRecord& line);  // the text is drawn small
SourceTextStyle PatchLineStyle(const PatchRecord& line);

void ShowPatchLine(int l);
void ClearPatchLine(int l);
void UpdatePatchEntries();
void UpdatePatchGUI();
void ClearPatchDataText(int action);

// ---- Pages and states ---------------------------------------------------------------------------
void SelectPage(int p);
void SetNumberOfPages();
void SetNumberOfStates();
void ShowCurrentState();
// The slider was released at `value`; returns the state chosen (at most gMaxStates).
int SelectState(int value);
// While the slider is dragged: the value it may show.
int StateSliderHandler(int value);
void InitPageOne(int makeAction);

// ---- Selection ----------------------------------------------------------------------------------
enum class ClickKind { kPlain, kCommand, kShift };
void CheckPatchLine(int l, ClickKind click);
void SelectAllStatePatches(int v);
// Double click: the line's action in the action editor.
void Jump2Action(int l);
bool AnyPatchSelected();

// ---- Line drag ----------------------------------------------------------------------------------
// A drag of visible line l starts (false when the line has no source).
bool BeginPatchLineDrag(int l);
// The dragged line dropped on visible line `target`; false when nothing moved.
bool HandlePatchLineDragged(int target);
void EndPatchLineDrag();

// ---- Clipboard ----------------------------------------------------------------------------------
void CopyPatchState();
void PastePatchState();
void InsertPatchState();
void RemoveSelectedPatchLines(int state);
void CutPatchState(int state);

// ---- Undo ---------------------------------------------------------------------------------------
void StorePatchEdit(int state, int mode);
void RecallPatchUndo(int state);
// Forgets the undo record (a configuration cleared or loaded, timers or OSC messages removed).
void ClearPatchUndo();
// Action `action` was removed: clipboard and undo lines on it go to action 0, later ones move down.
void PatchActionRemoved(int action);

// ---- Action popups ------------------------------------------------------------------------------
void AssignAction(int l, int item);
void UpdateActionMenus(int n);
void ChangeActionMenus();
void ShowActionMenu(int l, int item);

void AutoConfigure();

// The Edit menu items of the patch family.
struct PatchEditState {
  int undoMode = 0;
  bool copy = false, paste = false, insert = false, selectAll = false, selectNone = false,
       clear = false;
};
PatchEditState GetPatchEditState();

// Back to the start (tests): clipboard and undo record emptied, the drag ended, the page reset.
void ResetPatchEditor();

}  // namespace zm
