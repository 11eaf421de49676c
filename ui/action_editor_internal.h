// Shared by the files of the action editor (action_editor*.cpp): its controls surface and links,
// and the small helpers every section uses. Not for other code.
#pragma once

#include <atomic>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <string>

#include "engine/model.h"
#include "ui/action_editor.h"
#include "ui/slider_position.h"

namespace zm::action_editor_detail {

extern ActionEditorSurface* gSurface;
extern EditorLinks* gLinks;
// Bumped whenever the action the editor's controls stand for may have changed under a held
// control: another action shown, an action removed, the configuration cleared.
extern unsigned gShownEpoch;

EditorLinks& L();

inline _action* ActionAt(int i) {
  if (i < 0 || i >= gMaxActions || i >= kMaxActions) return nullptr;
  return ActionList[i];
}

// Action a's next action moves from `from` to `to`: the action at `from` loses the back reference
// when it is a's, and the action at `to` gets it.
void MoveNextActionReference(int a, int from, int to);

// Ends a drag of a number without writing it (everything back to the start).
void EndNumSliderDrag();

// The controls of a state-change output (851 to 854).
void ShowStateSettings(_action* act);

inline float Range() { return gDataRange.load(std::memory_order_relaxed); }

inline std::string Fixed(double v, int digits) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
  if (r.ec != std::errc()) return "0";
  std::string s(buf, r.ptr);
  if (s == "-0.00" || s == "-0.000") s.erase(0, 1);
  return s;
}
inline std::string F2(double v) { return Fixed(v, 2); }
inline std::string F3(double v) { return Fixed(v, 3); }
inline std::string D(int v) { return std::to_string(v); }

inline std::string FieldText(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

// Surface calls that do nothing without a surface.
inline int Val(int n) { return gSurface ? gSurface->Value(n) : 0; }
inline void SetVal(int n, int v) {
  if (gSurface) gSurface->SetValue(n, v);
}
inline void SetText(int n, const std::string& t) {
  if (gSurface) gSurface->SetText(n, t);
}
inline void Show(int n) {
  if (gSurface) gSurface->Show(n, true);
}
inline void Hide(int n) {
  if (gSurface) gSurface->Show(n, false);
}
inline void Hide(std::initializer_list<int> ns) {
  for (int n : ns) Hide(n);
}
inline void Show(std::initializer_list<int> ns) {
  for (int n : ns) Show(n);
}
inline void ChangeUndoMenu(int mode) {
  if (gSurface) gSurface->ChangeUndoMenu(mode);
}

// The slider position of a stored value.
inline int SliderPos(float v, double scale) { return TruncScaledToInt(v, scale); }
inline int Pos127(float v) { return SliderPos(v, 127.0); }
// The sliders of the values in data units: the change operand 405 and the store value 606 (their
// positions count 127ths) and the x-range bounds 502, 505, 704 and 709 (their positions quantised
// by the action's slider range). Each position stores its value as the window shows it at the
// data range, so that the engine uses what the box beside the slider says (IsValueSlider).
// The field value slider n edits (null for other controls).
float _action::*ValueSliderField(int n);
// The value each position of value slider n of action `a` stores.
SliderScale ValueSliderScale(const _action* a, int n);
// Where value slider n shows the action's value: on a position that stores it when one does, so
// that a click on its handle keeps the value and a step from it reaches the next value; else on
// the position nearest to it.
int ValueSliderPos(const _action* a, int n);

inline int ClampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The items of the slider-range popup 105: each reads the range it chooses (item 1 the data
// range), except the item in force, which reads the action's own slider range.
inline void ShowSlideRangeItems(const _action* a) {
  if (gSurface == nullptr) return;
  for (int k = 0; k < 5; ++k) {
    const int range = a != nullptr && a->actSlideRSetting == k ? a->actSliderangeValue : SliderRangeOfSetting(k);
    gSurface->SetItemText(105, k + 1, "0 - " + D(range));
  }
}

inline bool IsMidiDoubleKind(int status) { return status == kOutMidiControl || status == kOutMidiPitchBend; }

inline constexpr const char* kTimerSuffix[4] = {"", " value", " step length", " sync"};

inline std::string TimerName(int t) {
  if (t < 0 || t >= gMaxTimers || t >= kMaxTimers || TimerList[t] == nullptr) return {};
  return FieldText(TimerList[t]->tsrcName, sizeof TimerList[t]->tsrcName);
}

inline constexpr int kGeneralPopups[11] = {102, 308, 402, 504, 509, 601, 603, 604, 610, 701, 706};
inline constexpr int kOutputPopups[6] = {805, 815, 824, 854, 875, 884};

}  // namespace zm::action_editor_detail
