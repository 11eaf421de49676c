// The variables editor: the list of the Variables drawer, the editor of the Variables tab, creating,
// duplicating, copying, pasting, renaming and removing variables, the initial value and the one-level
// undo of a variable edit. Qt-free: the widgets sit behind VariableEditorSurface, which the window
// part implements and tests fake.
//
// GUI thread only. Removing a variable re-points actions and frees a record: it runs inside
// EnginePause. The slider writes the selected variable's current value (one 32-bit store) while
// the tick reads it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/model.h"
#include "ui/slider_position.h"

namespace zm {

// The editor and the creators stop at this many variables (a package may bring kMaxVariables).
inline constexpr int kMaxNewVariables = 9;
// Characters of a variable name (the field holds one more byte, its terminator).
inline constexpr int kVariableNameChars = 27;
// Range of the initial-value slider.
inline constexpr int kVariableSliderMax = 127;

inline constexpr int kQuestionVariableInUse = 5;

// One level of undo: mode 0 nothing stored, 1 an undo state is stored, 2 a redo state.
struct VariableUndoBuffer {
  int32_t mode = 0;
  int32_t index = -1;  // the variable it belongs to; -1 none
  char undoName[32] = {};
  float undoInitValue = 0.0f;
  char redoName[32] = {};
  float redoInitValue = 0.0f;
};

extern int gSelectedVariable;
extern bool gVariableNameEdit;
// The clipboard: varInitValue -1 marks it empty.
extern Variable gVariableBuf;
extern VariableUndoBuffer gVariableEditBuf;

// ChangeVariableMenus modes.
inline constexpr int kVarMenuDeleteAllButFirst = -2;
inline constexpr int kVarMenuDelete = -1;
inline constexpr int kVarMenuRename = 0;
inline constexpr int kVarMenuAppend = 1;

// The editor's controls ('Fvar' 201 name, 300 slider, 301 value text, 400 popup), the list
// ('Fvar' 1000) and what the editor tells the rest of the program.
class VariableEditorSurface {
 public:
  virtual ~VariableEditorSurface() = default;
  virtual void SetNameField(const std::string& text) { (void)text; }
  virtual std::string NameFieldText() { return {}; }
  virtual void SetSlider(int value) { (void)value; }
  virtual int SliderValue() { return 0; }
  virtual void SetValueText(const std::string& text) { (void)text; }
  virtual void SetModePopup(int item) { (void)item; }
  // The list: rows 1..count; `selectRow` selected (0: none).
  virtual void SetRows(int count, int selectRow) { (void)count, (void)selectRow; }
  virtual void RedrawRow(int row) { (void)row; }
  virtual void ScrollToRow(int row) { (void)row; }
  virtual void FocusList() {}
  // A name edit ended: keyboard focus cleared, normal cursor.
  virtual void ClearNameFocus() {}
  // The Edit menu: item 1 for the undo mode, and the whole menu.
  virtual void UndoMenuChanged(int mode) { (void)mode; }
  virtual void EditMenusChanged() {}
  // The variable items of the seventeen variable popups must follow the list.
  virtual void VariableMenusChanged(int v, int mode) { (void)v, (void)mode; }
};
// Not owned; null restores the do-nothing surface.
void SetVariableEditorSurface(VariableEditorSurface* surface);
VariableEditorSurface& GetVariableEditorSurface();

// ---- List ---------------------------------------------------------------------------------------
// Column 'vnam' of row r (1-based): "• name" when the variable is in use, else "  name".
std::string VariableNameColumn(int row);
// Column 'vval': the current value in data-range units, "%.2f".
std::string VariableValueColumn(int row);
// A row was selected.
void SelectVariableRow(int row);
// Start-up: rows 1..gMaxVariables, the last selected; the clipboard empty. Without any variable
// the first ("Variable 1") is made.
void InitVariableBrowser();

// ---- Editor -------------------------------------------------------------------------------------
void ShowSelectedVariable(int v);
// 1 when one of the sixteen variable-number fields of an action holds v.
int CheckVariableInUse(int v);
void ChangeVariableMenus(int v, int mode);

// 'Vnew': appends a variable (fewer than kMaxNewVariables exist) and shows it.
void NewVariable();
// As NewVariable without showing the editor; the new index, or -1.
int CreateVariable();
// 'Vdup'
void DuplicateVariable();
void CopyVariable();
void PasteVariable();
bool VariableClipboardFull();
// 'Vdel': RemoveSelectedVariable and the configuration marked changed.
void DeleteVariable();
// Removes gSelectedVariable; false when nothing was removed (the last variable, or "No").
bool RemoveSelectedVariable();
// Commit of a name edit (field 201).
void ChangeVariableName();
// The initial value is held as the number the editor shows, a whole number of hundredths of a
// data unit (as the action editor's values in data units are): position p of slider 300 stores
// p / 127 as shown at the data range, the value text 301 drags it a hundredth at a time, and a
// paste, an undo or a change of the data range keeps it so. The engine uses exactly that number.
SliderScale VariableSliderScale();
// Slider 300 while it moves.
void VariableSliderHandler(int sliderValue);
// 'Vini': the slider was released.
void SetInitVariable();
// A key, the wheel or a click in the groove of slider 300: a step from the initial value stored,
// which may lie between two positions (a dragged number, a change of the data range); the
// current value takes it too.
void VariableSliderStepped(SliderGesture gesture);
// The value text 301 is dragged: the initial value to drag (its undo state stored first), or null.
float* BeginVariableValueDrag();
// The drag wrote the initial value: the current value takes it and the editor shows it.
void EndVariableValueDrag();

void StoreVariableEdit(int v, int mode);
void RecallVariableUndo(int v);

// A configuration was cleared: the undo record goes (its index would name another variable).
void ClearVariableUndo();
// Start values of everything here (tests).
void ResetVariableEditorState();

}  // namespace zm
