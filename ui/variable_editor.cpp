#include "ui/variable_editor.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/number_fields.h"
#include "platform/pause.h"
#include "platform/tick.h"
#include "platform/text.h"
#include "platform/alert_table.h"
#include "ui/slider_position.h"

namespace zm {

int gSelectedVariable = 0;
bool gVariableNameEdit = false;
Variable gVariableBuf = {{}, 0, -1.0f, 0.0f};
VariableUndoBuffer gVariableEditBuf;

namespace {

VariableEditorSurface gDefaultSurface;
VariableEditorSurface* gSurface = &gDefaultSurface;

int ListedVariables() {
  return gMaxVariables < 0 ? 0 : (gMaxVariables > kMaxVariables ? kMaxVariables : gMaxVariables);
}

int ListedActions() {
  return gMaxActions < 0 ? 0 : (gMaxActions > kMaxActions ? kMaxActions : gMaxActions);
}

Variable* VariableAt(int v) {
  return v >= 0 && v < ListedVariables() ? VariableList[v] : nullptr;
}

std::string Format2(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  return text;
}

float CurrentValue(const Variable& v) {
  return std::atomic_ref<float>(const_cast<float&>(v.varValue)).load(std::memory_order_relaxed);
}

void SetCurrentValue(Variable* v, float value) {
  std::atomic_ref<float>(v->varValue).store(value, std::memory_order_relaxed);
  // A timer line may take its value from the variable.
  ResumeTickForChange();
}

// True when some variable-number field of some action holds v.
bool AnyFieldHolds(int v) {
  for (int i = 0; i < ListedActions(); ++i) {
    _action* a = ActionList[i];
    if (a == nullptr) continue;
    NumberField fields[kNumberFields];
    NumberFieldsOf(a, fields);
    for (const NumberField& f : fields)
      if (*f.number == v) return true;
  }
  return false;
}

void StoreName(char (&field)[32], const Variable& v) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, v.varName, sizeof v.varName);
  field[sizeof v.varName - 1] = '\0';
}

void RestoreName(Variable* v, const char (&field)[32]) {
  CopyToField(v->varName, sizeof v->varName, FieldText(field, sizeof field));
}

// Appends a new variable; its index or -1.
int AppendVariable() {
  const int n = ListedVariables();
  if (n >= kMaxNewVariables) return -1;
  gConfigChanged = 1;
  auto* v = new (std::nothrow) Variable{};
  if (v == nullptr) return -1;
  char name[32];
  std::snprintf(name, sizeof name, "Variable %d", n + 1);
  CopyToField(v->varName, sizeof v->varName, name);
  {
    EnginePause pause;
    VariableList[n] = v;
    gMaxVariables = n + 1;
  }
  gSelectedVariable = n;
  ChangeVariableMenus(n, kVarMenuAppend);
  gSurface->SetRows(n + 1, n + 1);
  gVariableNameEdit = false;
  return n;
}

}  // namespace

void SetVariableEditorSurface(VariableEditorSurface* surface) {
  gSurface = surface != nullptr ? surface : &gDefaultSurface;
}
VariableEditorSurface& GetVariableEditorSurface() { return *gSurface; }

// ---- List ---------------------------------------------------------------------------------------

std::string VariableNameColumn(int row) {
  const Variable* v = VariableAt(row - 1);
  if (v == nullptr) return {};
  const std::string name(FieldText(v->varName, sizeof v->varName));
  return (CheckVariableInUse(row - 1) ? "\u2022 " : "  ") + name;
}

std::string VariableValueColumn(int row) {
  const Variable* v = VariableAt(row - 1);
  if (v == nullptr) return {};
  return Format2(CurrentValue(*v) * gDataRange.load());
}

void SelectVariableRow(int row) {
  if (VariableAt(row - 1) == nullptr) return;
  gSelectedVariable = row - 1;
  ShowSelectedVariable(row - 1);
}

void InitVariableBrowser() {
  // The first variable always exists.
  if (ListedVariables() == 0 && VariableList[0] == nullptr) {
    if (auto* v = new (std::nothrow) Variable{}) {
      CopyToField(v->varName, sizeof v->varName, "Variable 1");
      EnginePause pause;
      VariableList[0] = v;
      gMaxVariables = 1;
    }
  }
  const int n = ListedVariables();
  gSurface->SetRows(n, n);
  if (n > 0) gSelectedVariable = n - 1;
  gVariableBuf = Variable{{}, 0, -1.0f, 0.0f};
}

// ---- Editor -------------------------------------------------------------------------------------

void ShowSelectedVariable(int v) {
  const Variable* var = VariableAt(v);
  if (var == nullptr) return;
  gSelectedVariable = v;
  gSurface->SetNameField(std::string(FieldText(var->varName, sizeof var->varName)));
  gSurface->SetSlider(VariableSliderScale().PositionOf(var->varInitValue));
  gSurface->SetValueText(Format2(var->varInitValue * gDataRange.load()));
  gSurface->SetModePopup(var->varMode + 1);
}

int CheckVariableInUse(int v) { return AnyFieldHolds(v) ? 1 : 0; }

void ChangeVariableMenus(int v, int mode) { gSurface->VariableMenusChanged(v, mode); }

void NewVariable() {
  const int v = AppendVariable();
  if (v >= 0) ShowSelectedVariable(v);
}

int CreateVariable() {
  // The new variable is the selected one: the editor (on its own tab) shows it too, so that a
  // rename or a slider move there edits the variable the list shows selected.
  const int v = AppendVariable();
  if (v >= 0) ShowSelectedVariable(v);
  return v;
}

void DuplicateVariable() {
  if (VariableAt(gSelectedVariable) == nullptr || ListedVariables() >= kMaxNewVariables) return;
  CopyVariable();
  NewVariable();
  PasteVariable();
  const int n = ListedVariables();
  if (n > 30) gSurface->ScrollToRow(n);
  gSurface->SetRows(n, n);
}

void CopyVariable() {
  const Variable* v = VariableAt(gSelectedVariable);
  if (v == nullptr) return;
  {
    // The tick writes the current value of a variable in use.
    EnginePause pause;
    gVariableBuf = *v;
  }
  gSurface->EditMenusChanged();
  gSurface->FocusList();
}

void PasteVariable() {
  Variable* v = VariableAt(gSelectedVariable);
  if (v == nullptr || !VariableClipboardFull()) return;
  // The variable pasted over can be had back with Undo.
  StoreVariableEdit(gSelectedVariable, 1);
  {
    EnginePause pause;
    *v = gVariableBuf;
    // Copied at another data range: the number the editor shows at this one.
    KeepShownInitValue(v, gDataRange.load());
  }
  ShowSelectedVariable(gSelectedVariable);
  ChangeVariableMenus(gSelectedVariable, kVarMenuRename);
  gSurface->RedrawRow(gSelectedVariable + 1);
  gConfigChanged = 1;
}

bool VariableClipboardFull() { return gVariableBuf.varInitValue != -1.0f; }

void DeleteVariable() {
  if (RemoveSelectedVariable()) gConfigChanged = 1;
}

bool RemoveSelectedVariable() {
  const int n = ListedVariables();
  const int s = gSelectedVariable;
  if (n <= 1) {
    WarnAlert(kAlertLastVariable);
    return false;
  }
  if (VariableAt(s) == nullptr) return false;
  if (AnyFieldHolds(s) && Question(kQuestionVariableInUse)) return false;  // "No"
  Variable* removed = VariableList[s];
  {
    EnginePause pause;
    for (int i = s; i + 1 < n; ++i) VariableList[i] = VariableList[i + 1];
    VariableList[n - 1] = nullptr;
    for (int i = 0; i < ListedActions(); ++i) {
      _action* a = ActionList[i];
      if (a == nullptr) continue;
      NumberField fields[kNumberFields];
      NumberFieldsOf(a, fields);
      for (const NumberField& f : fields) {
        if (*f.number == s) {
          *f.pointer = &VariableList[0]->varValue;
          *f.number = 0;
        } else if (*f.number > s && *f.number <= 9) {
          // The pointer follows the record, which moved with the number.
          *f.number -= 1;
        }
      }
    }
    gMaxVariables = n - 1;
    delete removed;
  }
  // The undo record names variables by index: the removed one's record goes, later ones move down.
  if (gVariableEditBuf.index == s) {
    gVariableEditBuf = VariableUndoBuffer{};
    gSurface->UndoMenuChanged(0);
  } else if (gVariableEditBuf.index > s) {
    gVariableEditBuf.index -= 1;
  }
  ChangeVariableMenus(s, kVarMenuDelete);
  // The variable before the removed one is selected and shown; after the first, the new first,
  // so that the editor never shows a removed variable.
  const int shown = s > 0 ? s - 1 : 0;
  gSurface->SetRows(n - 1, shown + 1);
  ShowSelectedVariable(shown);
  return true;
}

void ChangeVariableName() {
  Variable* v = VariableAt(gSelectedVariable);
  if (v == nullptr) return;
  StoreVariableEdit(gSelectedVariable, 1);
  const std::string typed = gSurface->NameFieldText();
  const std::string_view name = CutUtf8Chars(typed, kVariableNameChars);
  if (name.find('|') != std::string_view::npos) {
    WarnAlert(kAlertPipeCharacter);
    return;
  }
  CopyToField(v->varName, sizeof v->varName, name);
  gSurface->SetNameField(std::string(FieldText(v->varName, sizeof v->varName)));
  gSurface->ClearNameFocus();
  gSurface->RedrawRow(gSelectedVariable + 1);
  gVariableNameEdit = false;
  ChangeVariableMenus(gSelectedVariable, kVarMenuRename);
  gConfigChanged = 1;
}

SliderScale VariableSliderScale() {
  const float range = gDataRange.load();
  return SliderScale(kVariableSliderMax, [range](int p) {
    return ShownValue(static_cast<float>(p) / static_cast<float>(kVariableSliderMax), range);
  });
}

void VariableSliderHandler(int sliderValue) {
  Variable* v = VariableAt(gSelectedVariable);
  if (v == nullptr) return;
  const float value = VariableSliderScale().ValueAt(sliderValue);
  gSurface->SetValueText(Format2(value * gDataRange.load()));
  SetCurrentValue(v, value);
  gSurface->RedrawRow(gSelectedVariable + 1);
  gConfigChanged = 1;
}

void SetInitVariable() {
  Variable* v = VariableAt(gSelectedVariable);
  if (v == nullptr) return;
  const int pos = gSurface->SliderValue();
  const SliderScale scale = VariableSliderScale();
  // Let go where the stored value shows (a click on the handle): a value fine-tuned between two
  // positions by the value text stays as it is.
  if (pos == scale.PositionOf(v->varInitValue)) {
    ShowSelectedVariable(gSelectedVariable);
    return;
  }
  StoreVariableEdit(gSelectedVariable, 1);
  v->varInitValue = scale.ValueAt(pos);
  gConfigChanged = 1;
}

void VariableSliderStepped(SliderGesture gesture) {
  Variable* v = VariableAt(gSelectedVariable);
  if (v == nullptr) return;
  const SliderScale scale = VariableSliderScale();
  const float old = v->varInitValue;
  const float moved = scale.Moved(old, scale.PositionOf(old), 0, gesture);
  if (moved != old) {
    StoreVariableEdit(gSelectedVariable, 1);
    v->varInitValue = moved;
    SetCurrentValue(v, moved);
    gSurface->RedrawRow(gSelectedVariable + 1);
    gConfigChanged = 1;
  }
  // However the slider moved, or when nothing lay beyond the value that way, it and the value
  // text show the value as stored.
  ShowSelectedVariable(gSelectedVariable);
}

namespace {
// The variable whose value text is dragged (its address only: it may be removed meanwhile).
const Variable* gDraggedVariable = nullptr;
}  // namespace

float* BeginVariableValueDrag() {
  Variable* v = VariableAt(gSelectedVariable);
  gDraggedVariable = v;
  if (v == nullptr) return nullptr;
  StoreVariableEdit(gSelectedVariable, 1);
  return &v->varInitValue;
}

void EndVariableValueDrag() {
  // The dragged variable, wherever it is listed now; none when it was removed.
  int index = -1;
  for (int i = 0; i < ListedVariables(); ++i)
    if (VariableList[i] == gDraggedVariable) index = i;
  gDraggedVariable = nullptr;
  Variable* v = VariableAt(index);
  if (v == nullptr) return;
  SetCurrentValue(v, v->varInitValue);
  if (index == gSelectedVariable) ShowSelectedVariable(gSelectedVariable);
  gSurface->RedrawRow(index + 1);
  gConfigChanged = 1;
}

void StoreVariableEdit(int v, int mode) {
  const Variable* var = VariableAt(v);
  if (var == nullptr) return;
  VariableUndoBuffer& b = gVariableEditBuf;
  if (b.index == v) {
    if (mode == 1) {
      StoreName(b.undoName, *var);
      b.undoInitValue = var->varInitValue;
      b.mode = 1;
    } else if (mode == 2) {
      StoreName(b.redoName, *var);
      b.redoInitValue = var->varInitValue;
      b.mode = 2;
    }
  } else if (mode == 1) {
    StoreName(b.undoName, *var);
    b.undoInitValue = var->varInitValue;
    b.index = v;
    b.mode = 1;
  }
  gSurface->UndoMenuChanged(b.mode);
}

void RecallVariableUndo(int v) {
  Variable* var = VariableAt(v);
  VariableUndoBuffer& b = gVariableEditBuf;
  if (var == nullptr || b.index != v || b.mode == 0) return;
  if (b.mode == 1) {
    StoreVariableEdit(v, 2);
    RestoreName(var, b.undoName);
    var->varInitValue = b.undoInitValue;
  } else {
    RestoreName(var, b.redoName);
    var->varInitValue = b.redoInitValue;
    b.mode = 1;
    gSurface->UndoMenuChanged(1);
  }
  // Stored at another data range: the number the editor shows at this one (the current value is
  // not part of undo).
  var->varInitValue = ShownValue(var->varInitValue, gDataRange.load());
  ShowSelectedVariable(v);
  gSurface->RedrawRow(v + 1);
  ChangeVariableMenus(v, kVarMenuRename);
  gConfigChanged = 1;
}

void ClearVariableUndo() { gVariableEditBuf = VariableUndoBuffer{}; }

void ResetVariableEditorState() {
  gSelectedVariable = 0;
  gVariableNameEdit = false;
  gVariableBuf = Variable{{}, 0, -1.0f, 0.0f};
  gVariableEditBuf = VariableUndoBuffer{};
  gSurface = &gDefaultSurface;
}

}  // namespace zm
