// The action editor's pickers: the variable, table and next-action popups and the jumps between
// actions.
#include "ui/action_editor.h"

#include <algorithm>
#include <optional>
#include <atomic>
#include <charconv>
#include <cstring>

#include "engine/connect/connect.h"
#include "engine/connect/needs.h"
#include "engine/midi_out.h"
#include "engine/source_lists.h"
#include "platform/pause.h"
#include "sources/hid/hid_kit.h"
#include "sources/hid/hid_usage_names.h"
#include "platform/alert_table.h"
#include "ui/action_editor_internal.h"
#include "ui/slider_position.h"

namespace zm {

using namespace action_editor_detail;

// ---- Popups ---------------------------------------------------------------------------------------
bool IsOutputVariablePopup(int popup) {
  return std::find(std::begin(kOutputPopups), std::end(kOutputPopups), popup) != std::end(kOutputPopups);
}

bool IsVariablePopup(int popup) {
  return IsOutputVariablePopup(popup) ||
         std::find(std::begin(kGeneralPopups), std::end(kGeneralPopups), popup) != std::end(kGeneralPopups);
}

// Points `nr` and `ptr` at the variable-number and variable-pointer fields that a popup edits.
// Popups 601 and 610 share the store fields. On false, both outputs are left untouched.
bool VariableFieldsOf(_action* a, int popup, int** nr, float*** ptr) {
  if (a == nullptr) return false;
  _ome& e = a->outEvent;
  switch (popup) {
    case 102: *nr = &a->actBehaSelVarNr; *ptr = &a->actBehaSelVar; return true;
    case 308: *nr = &a->actBehaActVarNr; *ptr = &a->actBehaActVar; return true;
    case 402: *nr = &a->actChangeVarNr; *ptr = &a->actChangeVar; return true;
    case 504: *nr = &a->actContVarNr; *ptr = &a->actContVar; return true;
    case 509: *nr = &a->actContIfVarNr; *ptr = &a->actContIfVar; return true;
    case 601:
    case 610: *nr = &a->actStoreVarNr; *ptr = &a->actStoreVar; return true;
    case 603: *nr = &a->actStoreTabIndexVarNr; *ptr = &a->actStoreTabIndexVar; return true;
    case 604: *nr = &a->actStoreVar2Nr; *ptr = &a->actStoreVar2; return true;
    case 701: *nr = &a->actGenOutVarNr; *ptr = &a->actGenOutVar; return true;
    case 706: *nr = &a->actGenOutValueVarNr; *ptr = &a->actGenOutValueVar; return true;
    case 805: *nr = &e.midiChVarNr; *ptr = &e.midiChVar; return true;
    case 815: *nr = &e.midiD1VarNr; *ptr = &e.midiD1Var; return true;
    case 824: *nr = &e.midiD2VarNr; *ptr = &e.midiD2Var; return true;
    case 854: *nr = &a->actStateVarNr; *ptr = &a->actStateVar; return true;
    case 875: *nr = &e.oscDat1VarNr; *ptr = &e.oscDat1Var; return true;
    case 884: *nr = &e.oscDat2VarNr; *ptr = &e.oscDat2Var; return true;
    default: return false;
  }
}

// Maps a variable number to its popup item, using the layout VariableItems builds with the first
// timer at item k. Variables 0–9 follow the timers and one separator. Timer numbers 10–19, 20–209
// and 210 upward map to timer n−10, n−20 and n−210. Only output popups (k = 4) have items for −3
// to −1. With k = 3 and 2 timers, variable 0 is item 6 and number 21 is item 4. A timer beyond the
// count gives 0, which is no item.
int VariablePopupItem(int n, int k, int timers) {
  if (n < 0) return k == 4 && n >= -3 ? n + 4 : 0;
  if (n <= 9) return n + k + timers + 1;
  int t = 0;
  if (n <= 19) t = n - 10;
  else if (n <= 209) t = n - 20;
  else t = n - 210;
  return t < timers ? t + k : 0;
}

// This is the inverse of VariablePopupItem. The submenu choice 1, 2 or 3 picks a base of 10, 20 or
// 210. With k = 3 and 2 timers, item 4 with choice 2 gives 21. Separators, items below k, and a
// timer without a choice return false.
bool VariableNumberOfItem(int item, int choice, int k, int timers, int* number) {
  if (k == 4 && (item == 1 || item == 2)) {
    *number = item == 1 ? -3 : -2;
    return true;
  }
  const int firstVariable = k + timers + 1;
  if (item >= firstVariable) {
    *number = item - firstVariable;
    return true;
  }
  const int t = item - k;
  if (item >= k && t < timers && choice >= 1 && choice <= 3) {
    *number = t + (choice == 1 ? 10 : choice == 2 ? 20 : 210);
    return true;
  }
  return false;
}

// All timer items are reset to plain names first, so a suffix left from an earlier number
// disappears. Only the chosen timer item then gets its kind suffix.
void AdjustVariableMenu(int popup, int n, int k) {
  const int timers = std::min(gMaxTimers, kMaxTimers);
  if (gSurface) {
    for (int t = 0; t < timers; ++t) gSurface->SetItemText(popup, k + t, TimerName(t));
  }
  const int item = VariablePopupItem(n, k, timers);
  if (n >= 10 && item != 0 && gSurface) {
    const int kind = n <= 19 ? 1 : n <= 209 ? 2 : 3;
    gSurface->SetItemText(popup, item, TimerName(item - k) + kTimerSuffix[kind]);
  }
  SetVal(popup, item);
}

std::vector<PopupEntry> MidiDestinationItems() {
  // Three fixed destinations and a separator come first, so real ports start at entry 5. Each port
  // name is read for at most 64 characters.
  std::vector<PopupEntry> items{{PopupEntry::kItem, kVirtualPortNames[0]},
                                {PopupEntry::kItem, kVirtualPortNames[1]},
                                {PopupEntry::kItem, "Software synthesizer"},
                                {PopupEntry::kSeparator, {}}};
  static_assert(kMidiFirstRealDest == 4, "the separator stands for the empty fourth entry");
  for (int i = 0; i < gMaxRealPorts && i < kMaxOfferedDestinations; ++i)
    items.push_back({PopupEntry::kItem, std::string(gRealMidiPortNames[i], strnlen(gRealMidiPortNames[i], 64))});
  return items;
}

namespace {
// The leading items put the first timer at item 3 for general popups and item 4 for output popups,
// matching k in VariablePopupItem. Empty variable slots still take an item so that positions stay
// aligned.
std::vector<PopupEntry> VariableItems(bool output) {
  std::vector<PopupEntry> items;
  if (output) {
    items.push_back({PopupEntry::kItem, "own output"});
    items.push_back({PopupEntry::kItem, "own scaled output"});
  } else {
    items.push_back({PopupEntry::kItem, "New Variable"});
  }
  items.push_back({PopupEntry::kSeparator, {}});
  for (int t = 0; t < gMaxTimers && t < kMaxTimers; ++t) items.push_back({PopupEntry::kTimer, TimerName(t)});
  items.push_back({PopupEntry::kSeparator, {}});
  for (int v = 0; v < gMaxVariables && v < kMaxVariables; ++v) {
    const Variable* var = VariableList[v];
    items.push_back({PopupEntry::kItem, var ? FieldText(var->varName, sizeof var->varName) : std::string()});
  }
  return items;
}
}  // namespace

void RebuildVariablePopups() {
  if (gSurface == nullptr) return;
  const std::vector<PopupEntry> general = VariableItems(false);
  const std::vector<PopupEntry> output = VariableItems(true);
  for (int p : kGeneralPopups) gSurface->SetPopupItems(p, general);
  for (int p : kOutputPopups) gSurface->SetPopupItems(p, output);
  // After the items are replaced, each popup is set again to the selected action's number.
  if (_action* a = ActionAt(gSelectedAction)) {
    int* nr = nullptr;
    float** ptr = nullptr;
    for (int p : kGeneralPopups)
      if (VariableFieldsOf(a, p, &nr, &ptr)) AdjustVariableMenu(p, *nr, 3);
    for (int p : kOutputPopups)
      if (VariableFieldsOf(a, p, &nr, &ptr)) AdjustVariableMenu(p, *nr, 4);
  }
}

void RebuildTablePopups() {
  if (gSurface == nullptr) return;
  // Item 1 is "New Table" and item 2 a separator, so table t is item t + 3. Both popups share the
  // list.
  std::vector<PopupEntry> items{{PopupEntry::kItem, "New Table"}, {PopupEntry::kSeparator, {}}};
  for (int t = 0; t < gMaxTables && t < kMaxTables; ++t)
    items.push_back({PopupEntry::kItem, TableList[t] ? FieldText(TableList[t]->tabName, sizeof TableList[t]->tabName)
                                                     : std::string()});
  gSurface->SetPopupItems(401, items);
  gSurface->SetPopupItems(602, items);
  if (_action* a = ActionAt(gSelectedAction)) {
    SetVal(401, a->actChangeTabNr + 3);
    SetVal(602, a->actStoreTabNr + 3);
  }
}

void RebuildNextActionPopup() {
  if (gSurface == nullptr) return;
  std::vector<PopupEntry> items{{PopupEntry::kItem, "New Action"}, {PopupEntry::kSeparator, {}}};
  for (int i = 0; i < gMaxActions && i < kMaxActions; ++i)
    items.push_back({PopupEntry::kItem, ActionList[i] ? FieldText(ActionList[i]->actName, sizeof ActionList[i]->actName)
                                                      : std::string()});
  gSurface->SetPopupItems(901, items);
  if (_action* a = ActionAt(gSelectedAction)) SetVal(901, a->actOutNextAction + 3);
}

void VariablePopupSelect(int popup, int a, int item, int choice) {
  _action* act = ActionAt(a);
  int* nr = nullptr;
  float** ptr = nullptr;
  if (!VariableFieldsOf(act, popup, &nr, &ptr)) return;
  const bool output = IsOutputVariablePopup(popup);
  const int k = output ? 4 : 3;
  const int timers = std::min(gMaxTimers, kMaxTimers);
  int number = 0;
  // "New Variable" creates a variable through the link and selects the last one, which assumes the
  // new variable is appended.
  if (!output && item == 1) {
    CallLink(L().createVariable);
    RebuildVariablePopups();
    if (gMaxVariables <= 0) return;
    number = std::min(gMaxVariables, kMaxVariables) - 1;
  } else if (!VariableNumberOfItem(item, choice, k, timers, &number)) {
    AdjustVariableMenu(popup, *nr, k);  // a separator, or a timer without its submenu: no change
    return;
  }
  // A variable number 0–9 must name an existing variable. Otherwise the menu goes back to the
  // stored number.
  if (number >= 0 && number <= 9 && (number >= gMaxVariables || VariableList[number] == nullptr)) {
    AdjustVariableMenu(popup, *nr, k);
    return;
  }
  bool corrected = false;
  int resolved = number;
  float* p = ResolveVariableNumber(act, &resolved, output, &corrected);
  // A number that ResolveVariableNumber had to correct is rejected, and the menu shows the stored
  // number again.
  if (corrected) {
    AdjustVariableMenu(popup, *nr, k);
    return;
  }
  // The tick reads the pointer only: it is written first.
  *ptr = p;
  *nr = resolved;
  AdjustVariableMenu(popup, *nr, k);
}

namespace {
// Item 1 creates a table, jumps to it and takes the last table. A separator or invalid item sets
// the popup back to the stored table. A valid pick writes the pointer before the number, and the
// popup already shows it.
void TableSelect(int a, int popup, int item, _tab** ptr, int* nr) {
  if (item == 1) {
    CallLink(L().createAndJump2Table, a);
    RebuildTablePopups();
    if (gMaxTables <= 0) return;
    const int t = std::min(gMaxTables, kMaxTables) - 1;
    *ptr = TableList[t];
    *nr = t;
    SetVal(popup, t + 3);
    return;
  }
  const int t = item - 3;
  if (item < 3 || t >= gMaxTables || t >= kMaxTables || TableList[t] == nullptr) {
    SetVal(popup, *nr + 3);
    return;
  }
  *ptr = TableList[t];
  *nr = t;
}
}  // namespace

void ChangeActionTabSelect(int a, int item) {
  if (_action* act = ActionAt(a)) TableSelect(a, 401, item, &act->actChangeTab, &act->actChangeTabNr);
}

void StoreActionTableSelect(int a, int item) {
  if (_action* act = ActionAt(a)) TableSelect(a, 602, item, &act->actStoreTab, &act->actStoreTabNr);
}

void OutActionNextActionSelect(int a, int item) {
  _action* act = ActionAt(a);
  // Item 2 is the separator.
  if (act == nullptr || item == 2 || item < 1) return;
  int target = -1;
  bool created = false;
  if (item == 1) {
    const int before = gMaxActions;
    NewAction();
    // When the list is full, NewAction adds nothing, so `created` stays false.
    created = gMaxActions > before;
    // A full list: the field takes the last action there is.
    target = gMaxActions - 1;
    // The action is looked up again from the list after NewAction rather than kept from before.
    act = ActionAt(a);
    if (act == nullptr) return;
  } else {
    target = item - 3;
    if (ActionAt(target) == nullptr) {
      SetVal(901, act->actOutNextAction + 3);
      return;
    }
  }
  // The old next action is passed before the field is overwritten, so its back reference can be
  // dropped.
  MoveNextActionReference(a, act->actOutNextAction, target);
  act->actOutNextAction = target;
  CallLink(L().refreshActionList);
  // Only a newly created action refreshes the menus and becomes the selected, shown action.
  if (created) {
    CallLink(L().updateActionMenus, target);
    CallLink(L().changeActionMenus);
    RebuildNextActionPopup();
    CallLink(L().selectActionRow, target);
    ShowSelectedAction(target);
  } else {
    SetVal(901, target + 3);
  }
}

namespace {
void JumpTo(int n) {
  // The number counts from 1, so 0 (no source) jumps nowhere.
  if (n < 1 || n > gMaxActions) return;
  CallLink(L().selectActionRow, n - 1);
  ShowSelectedAction(n - 1);
}
}  // namespace

void InputActionJumpActionSelect(int a) {
  if (_action* act = ActionAt(a)) JumpTo(act->actActionSourceNr);
}

void OutActionJumpActionSelect(int a) {
  if (ActionAt(a) == nullptr) return;
  // Item 3, which is action 0, becomes number 1.
  JumpTo(Val(901) - 2);
}

}  // namespace zm
