// The action editor: the Actions pane of the main window. One group of controls per section of an
// action ('Fzm2' n); the dispatcher turns a control's command into one edit of the selected action,
// the display fills every control from an action, and the variable, table and next-action popups
// pick what a field refers to.
//
// Qt-free: the editor talks to its controls through ActionEditorSurface (the Qt pane implements it,
// tests use a fake) and to the other editors through EditorLinks. GUI thread only. Setting a
// control from here never dispatches an edit: the surface sets its widgets quietly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/model.h"
#include "platform/command_code.h"
#include "ui/editor_links.h"
#include "ui/slider_position.h"

namespace zm {

// ---- The controls ---------------------------------------------------------------------------------
struct PopupEntry {
  enum Kind { kItem = 0, kSeparator = 1, kTimer = 2 };
  int kind = kItem;
  std::string text;
};

// The items of every MIDI destination popup (the action editor's 830, the preferences' thru
// output 203 and default output 204): item n is entry n - 1 of the destination table, so the two
// virtual sources, the synthesizer, a separator in place of the empty fourth entry, then the
// system's destinations.
std::vector<PopupEntry> MidiDestinationItems();

class ActionEditorSurface {
 public:
  virtual ~ActionEditorSurface() = default;
  // Checkbox 0/1, popup 1-based item (0: none), slider position.
  virtual int Value(int n) const = 0;
  virtual void SetValue(int n, int value) = 0;
  virtual std::string Text(int n) const = 0;
  virtual void SetText(int n, const std::string& text) = 0;
  virtual void Show(int n, bool on) = 0;
  virtual void Enable(int n, bool on) = 0;
  // A popup's items, replaced whole; the popup keeps its value when it still exists.
  virtual void SetPopupItems(int n, const std::vector<PopupEntry>& items) = 0;
  virtual int ItemCount(int n) const = 0;
  virtual void SetItemText(int n, int item, const std::string& text) = 0;
  // Edit menu item 1 for the action family (0 disabled, 1 "Undo", 2 "Redo").
  virtual void ChangeUndoMenu(int mode) = 0;
  // How the user moved slider n in the edit being dispatched: a key, the wheel or a click in the
  // groove step from the value stored, a drag ends on the position let go at (the default).
  virtual SliderGesture GestureOf(int /*n*/) const { return {}; }
};

// Not owned; null: the editor does nothing to controls (its rules still run).
void SetActionEditorSurface(ActionEditorSurface* surface);
ActionEditorSurface* GetActionEditorSurface();
// The links to the other editors (not owned); null: none of them is called.
void SetActionEditorLinks(EditorLinks* links);

// ---- Mode tables ----------------------------------------------------------------------------------
// Popup item - 1 -> command; and command -> popup item.
extern const int actContModes[19];
extern const int actGenOutModes[9];
extern const int actStoreModes[9];
extern const int actContMenus[16];
extern const int actGenOutMenus[8];
extern const int actStoreMenus[9];

// Slider-range popup 105: the x-range of each item.
extern const int kSlideRanges[5];

// ---- Undo -----------------------------------------------------------------------------------------
// One level of undo and redo of one action. The copies are whole records; a restore resolves their
// value and table pointers again from their numbers.
struct ActionEditBuffer {
  int mode = 0;         // 0 nothing, 1 undo stored, 2 redo stored
  int actionIndex = 0;  // the action the copies belong to
  _action undoCopy{};
  _action redoCopy{};
};
extern ActionEditBuffer gActionEditBuf;

void StoreActionEdit(int actionIndex, int mode);
void RecallActionUndo(int actionIndex);
// Action `removed` left the list: a record of it is dropped, one of a later action re-indexed.
void ActionEditorActionRemoved(int removed);
// Empties the undo record (a configuration cleared).
void ClearActionEditBuffer();

// ---- The dispatcher and the setters ---------------------------------------------------------------
// The action an edit goes to: the selected one, or 0.
int EditedActionIndex();
// One edit by control number; submenuChoice is the last "Timer data" choice (1 value, 2 step
// length, 3 sync, 0 none).
void ActionGUIHandler(int controlNumber, int submenuChoice);
// The command code of a control number (0 when it has none), and the reverse (0 when none).
CommandCode ActionControlCommand(int controlNumber);
int ActionControlOfCommand(CommandCode code);

// x-range: trunc(v / 127 * R) / R.
float XRangeValue(int v, int range);
// The sliders of the values in data units (405, 502, 505, 606, 704, 709): a key, the wheel or a
// click in the groove moves such a value from where it is stored (SliderGesture), also at the
// slider's ends, where the position cannot move.
inline bool IsValueSlider(int n) { return n == 405 || n == 502 || n == 505 || n == 606 || n == 704 || n == 709; }

void ShowHideControl(int controlNumber, int show);
void OutToggleGUISet(int sliderNumber, byte fromVariable);
void GenOutShowMode(int actionIndex);

void BehaActionMode(int a, int item);
void BehaActVarMode(int a, int item);
void ChangeActionMode(int a, int item);
void ChangeActionVarMode(int a, int item);
void ContinueActionMode(int a, int item);
void ContActionVarMode(int a, int item);
void StoreActionMode(int a, int item);
void GenOutActionMode(int a, int item);
void GenOutActionVarMode(int a, int item);
void OutEventActionType(int a, int item);
void OutActionChanMode(int a, int item);
void OutActionDat1Mode(int a, int item);
void OutActionDat2Mode(int a, int item);
void OutActionStateChangeMode(int a, int item);
void OutActionOSCD1Mode(int a, int item);
void OutActionOSCD2Mode(int a, int item);
void OutActionDoubleRez(int a, int value);

// Live text of a slider while it is dragged (never writes a field). Returns the position the
// slider should have (data 1 is held at 31 under double precision).
int ActionSliderLiveText(int sliderNumber, int v);

// ---- Drag-a-number fields (503, 506, 607, 705, 710) -------------------------------------------------
struct NumSliderSpan {
  int step = 0;
  int start = 0;
  int low = 0;
  int high = 0;
};
NumSliderSpan NumSliderSpanOf(float range, float value);
// Shows the number of a dragged field outside the action editor (the variable editor's value).
using NumSliderShow = void (*)(const std::string& text);
// A mouse-down in field `field` begins a drag of *value (step 1: nothing happens, false). The
// number is shown by `show`, or in the action editor's field `field` when it is null.
// `owner` is the action or variable record holding *value (null: none to check).
// The drag stops at `top` (in the field's counts).
bool NumSliderBegin(int field, float range, float* value, NumSliderShow show = nullptr,
                    const void* owner = nullptr, int64_t top = INT64_MAX);
// The pointer moved by dy pixels (downwards positive) while the button is down.
void NumSliderMove(int dy);
// The button went up: the value is written; false (nothing written) when there was no drag or
// its record was removed meanwhile.
bool NumSliderEnd();
bool NumSliderActive();
// A removal ends the drag of a record it took out of the action or variable list.
void NumSliderDropIfGone();

// ---- Display --------------------------------------------------------------------------------------
void ShowSelectedAction(int actionIndex);
void EnableActionSettings();
void EnableDoubleRez();
void DisableDoubleRez();
void EnableMultiNotes();
void DisableMultiNotes();
void BehaShowActivitySetting(_action* a);
void SetOutEventInfoText(_ome* e);
void ShowOutMIDISettings(_action* a, _ome* e);
void ShowOutOSCSettings(_ome* e);
// Text 100 for `lineCount` lines using the action, the last at `line` of state `state`; returns
// the kind code (0 none/other, 1 HID, 2 MIDI, 3 timer, 4 OSC, 5 Wii or serial, 6 audio, 8 video).
int ShowSensInfo(int state, int lineCount, int line);
// The HID description of one line (without the disabled text).
std::string HidSourceText(int state, const _sens& s);
void ShowSensValue();
void UpdateGUIRange();

// ---- Popups ---------------------------------------------------------------------------------------
// The item of a stored number: k = 3 general, 4 output popup; 0 when it shows nothing.
int VariablePopupItem(int number, int firstTimerItem, int timers);
// The number an item chooses (choice: 1 value, 2 step length, 3 sync); false for separators and
// the "new" item.
bool VariableNumberOfItem(int item, int choice, int firstTimerItem, int timers, int* number);
void AdjustVariableMenu(int popup, int number, int firstTimerItem);
void RebuildVariablePopups();
void RebuildTablePopups();
void RebuildNextActionPopup();
bool IsOutputVariablePopup(int popup);
bool IsVariablePopup(int popup);

void VariablePopupSelect(int popup, int actionIndex, int item, int submenuChoice);
void ChangeActionTabSelect(int a, int item);
void StoreActionTableSelect(int a, int item);
void OutActionNextActionSelect(int a, int item);
void InputActionJumpActionSelect(int a);
void OutActionJumpActionSelect(int a);

// The number and pointer fields a variable popup writes.
bool VariableFieldsOf(_action* a, int popup, int** number, float*** pointer);

// Everything back to the start (tests): buffer empty, no drag, surface and links kept.
void ResetActionEditor();
// Changes whenever the action behind the editor's controls may have changed (another action
// shown, an action removed, the configuration cleared): a control held across a change must not
// write its value into whatever action is edited when it is let go.
unsigned ActionEditorEpoch();

}  // namespace zm
