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
#include "ui/slider_position.h"

namespace zm {

// ---- Tables ---------------------------------------------------------------------------------------
const int actContModes[19] = {0, 0, 1, 2, 3, 10, 12, 14, 14, 5, 6, 7, 11, 13, 15, 15, 4, 8, 9};
const int actGenOutModes[9] = {0, 1, 1, 2, 3, 4, 6, 5, 7};
const int actStoreModes[9] = {0, 1, 2, 3, 4, 8, 5, 6, 7};
const int actContMenus[16] = {1, 3, 4, 5, 17, 10, 11, 12, 18, 19, 6, 13, 7, 14, 8, 15};
const int actGenOutMenus[8] = {1, 2, 4, 5, 6, 8, 7, 9};
const int actStoreMenus[9] = {1, 2, 3, 4, 5, 7, 8, 9, 6};
const int kSlideRanges[5] = {127, 9999, 255, 511, 1023};

ActionEditBuffer gActionEditBuf;

namespace {

ActionEditorSurface* gSurface = nullptr;
EditorLinks* gLinks = nullptr;

EditorLinks& L() {
  static EditorLinks none;
  return gLinks != nullptr ? *gLinks : none;
}

// What the undo record was taken against: the action record and the variable, table and timer
// records present then. A restore is refused once any of them was removed or moved, since the
// record's numbers would then name other records.
struct Snapshot {
  const _action* record = nullptr;
  const void* variables[kMaxVariables] = {};
  const void* tables[kMaxTables] = {};
  const void* timers[kMaxTimers] = {};
};
Snapshot gSnapshot;

void TakeSnapshot(int a) {
  gSnapshot.record = ActionList[a];
  for (int i = 0; i < kMaxVariables; ++i) gSnapshot.variables[i] = i < gMaxVariables ? VariableList[i] : nullptr;
  for (int i = 0; i < kMaxTables; ++i) gSnapshot.tables[i] = i < gMaxTables ? TableList[i] : nullptr;
  for (int i = 0; i < kMaxTimers; ++i) gSnapshot.timers[i] = i < gMaxTimers ? TimerList[i] : nullptr;
}

// Lists may have grown since; every record present at the snapshot must still be in its place.
bool SnapshotStillValid(int a) {
  if (ActionList[a] != gSnapshot.record) return false;
  for (int i = 0; i < kMaxVariables; ++i)
    if (gSnapshot.variables[i] != nullptr && (i >= gMaxVariables || VariableList[i] != gSnapshot.variables[i])) return false;
  for (int i = 0; i < kMaxTables; ++i)
    if (gSnapshot.tables[i] != nullptr && (i >= gMaxTables || TableList[i] != gSnapshot.tables[i])) return false;
  for (int i = 0; i < kMaxTimers; ++i)
    if (gSnapshot.timers[i] != nullptr && (i >= gMaxTimers || TimerList[i] != gSnapshot.timers[i])) return false;
  return true;
}

struct DragState {
  bool active = false;
  int field = 0;
  float range = 0;
  float* value = nullptr;
  int low = 0;
  int high = 0;
  int current = 0;
  int shown = 0;
  NumSliderShow show = nullptr;
};
DragState gDrag;

_action* ActionAt(int i) {
  if (i < 0 || i >= gMaxActions || i >= kMaxActions) return nullptr;
  return ActionList[i];
}

// Action a's next action moves from `from` to `to`: the action at `from` loses the back reference
// when it is a's, and the action at `to` gets it.
void MoveNextActionReference(int a, int from, int to) {
  if (_action* prev = ActionAt(from); prev != nullptr && prev->actActionSourceNr == a + 1)
    prev->actActionSourceNr = 0;
  if (_action* next = ActionAt(to)) next->actActionSourceNr = a + 1;
}

float Range() { return gDataRange.load(std::memory_order_relaxed); }

std::string Fixed(double v, int digits) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
  if (r.ec != std::errc()) return "0";
  std::string s(buf, r.ptr);
  if (s == "-0.00" || s == "-0.000") s.erase(0, 1);
  return s;
}
std::string F2(double v) { return Fixed(v, 2); }
std::string F3(double v) { return Fixed(v, 3); }
std::string D(int v) { return std::to_string(v); }

std::string FieldText(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

// Surface calls that do nothing without a surface.
int Val(int n) { return gSurface ? gSurface->Value(n) : 0; }
void SetVal(int n, int v) {
  if (gSurface) gSurface->SetValue(n, v);
}
void SetText(int n, const std::string& t) {
  if (gSurface) gSurface->SetText(n, t);
}
void Show(int n) {
  if (gSurface) gSurface->Show(n, true);
}
void Hide(int n) {
  if (gSurface) gSurface->Show(n, false);
}
void Hide(std::initializer_list<int> ns) {
  for (int n : ns) Hide(n);
}
void Show(std::initializer_list<int> ns) {
  for (int n : ns) Show(n);
}
void ChangeUndoMenu(int mode) {
  if (gSurface) gSurface->ChangeUndoMenu(mode);
}

// The slider position of a stored value.
int SliderPos(float v, double scale) { return TruncScaledToInt(v, scale); }
int Pos127(float v) { return SliderPos(v, 127.0); }

int ClampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool IsMidiDoubleKind(int status) { return status == kOutMidiControl || status == kOutMidiPitchBend; }

const char* const kTimerSuffix[4] = {"", " value", " step length", " sync"};

std::string TimerName(int t) {
  if (t < 0 || t >= gMaxTimers || t >= kMaxTimers || TimerList[t] == nullptr) return {};
  return FieldText(TimerList[t]->tsrcName, sizeof TimerList[t]->tsrcName);
}

constexpr int kGeneralPopups[11] = {102, 308, 402, 504, 509, 601, 603, 604, 610, 701, 706};
constexpr int kOutputPopups[6] = {805, 815, 824, 854, 875, 884};


}  // namespace

void SetActionEditorSurface(ActionEditorSurface* surface) { gSurface = surface; }
ActionEditorSurface* GetActionEditorSurface() { return gSurface; }
void SetActionEditorLinks(EditorLinks* links) { gLinks = links; }

void ResetActionEditor() {
  gActionEditBuf.mode = 0;
  gActionEditBuf.actionIndex = 0;
  gActionEditBuf.undoCopy = _action{};
  gActionEditBuf.redoCopy = _action{};
  gSnapshot = Snapshot{};
  gDrag = DragState{};
}

// ---- Undo -----------------------------------------------------------------------------------------
void StoreActionEdit(int a, int mode) {
  _action* act = ActionAt(a);
  if (act == nullptr || (mode != 1 && mode != 2)) return;
  // The copies take the whole record, whose running values the tick writes.
  EnginePause pause;
  if (gActionEditBuf.mode != 0 && gActionEditBuf.actionIndex == a) {
    (mode == 1 ? gActionEditBuf.undoCopy : gActionEditBuf.redoCopy) = *act;
    gActionEditBuf.mode = mode;
    if (mode == 1) TakeSnapshot(a);
  } else if (mode == 1) {
    gActionEditBuf.undoCopy = *act;
    gActionEditBuf.actionIndex = a;
    gActionEditBuf.mode = 1;
    TakeSnapshot(a);
  }
  ChangeUndoMenu(gActionEditBuf.mode);
}

void RecallActionUndo(int a) {
  ActionEditBuffer& b = gActionEditBuf;
  if (b.actionIndex != a || (b.mode != 1 && b.mode != 2)) return;
  _action* act = ActionAt(a);
  if (act == nullptr) return;
  if (!SnapshotStillValid(a)) {
    // The records the copies name are gone or moved: the copies are of no use any more.
    ClearActionEditBuffer();
    return;
  }
  {
    EnginePause pause;
    const int nextBefore = act->actOutNextAction;
    // The action's own back reference belongs to the action that feeds it, not to this edit.
    const int fedBy = act->actActionSourceNr;
    if (b.mode == 1) {
      StoreActionEdit(a, 2);
      *act = b.undoCopy;
    } else {
      *act = b.redoCopy;
      b.mode = 1;
      ChangeUndoMenu(1);
    }
    // The copy's pointers were those of its time: resolve them from the numbers again.
    ResolveActionPointers(act);
    act->actActionSourceNr = fedBy >= 0 && fedBy <= gMaxActions ? fedBy : 0;
    // A restored next-action choice moves the back reference as the choice itself did: the
    // target before the restore loses this action's reference, the restored target gets it.
    if (act->actOutNextAction != nextBefore)
      MoveNextActionReference(a, nextBefore, act->actOutNextAction);
  }
  CallLink(L().refreshActionList);
  CallLink(L().changeActionMenus);
  RebuildNextActionPopup();
  ShowSelectedAction(a);
}

void ClearActionEditBuffer() {
  ResetActionEditor();
  ChangeUndoMenu(0);
}

void ActionEditorActionRemoved(int removed) {
  ActionEditBuffer& b = gActionEditBuf;
  if (b.mode == 0) return;
  if (b.actionIndex == removed) {
    ClearActionEditBuffer();
    return;
  }
  if (b.actionIndex > removed) --b.actionIndex;
  for (_action* c : {&b.undoCopy, &b.redoCopy}) {
    if (c->actOutNextAction == removed) c->actOutNextAction = 0;
    else if (c->actOutNextAction > removed) --c->actOutNextAction;
    if (c->actActionSourceNr == removed + 1) c->actActionSourceNr = 0;
    else if (c->actActionSourceNr > removed + 1) --c->actActionSourceNr;
  }
  // The record moved with the list.
  gSnapshot.record = ActionAt(b.actionIndex);
}

// ---- Helpers of the setters -----------------------------------------------------------------------
float XRangeValue(int v, int range) {
  if (range <= 0) range = 127;
  const double scaled = static_cast<double>(v) / 127.0 * range;
  return static_cast<float>(TruncToInt(scaled)) / static_cast<float>(range);
}

void ShowHideControl(int n, int show) {
  if (show != 0) Show(n);
  else Hide(n);
}

void OutToggleGUISet(int n, byte fromVariable) {
  if (fromVariable == 0) {
    Show({n, n + 1});
    Hide(n + 2);
  } else {
    Hide({n, n + 1});
    Show(n + 2);
  }
}

int EditedActionIndex() {
  if (ActionAt(gSelectedAction) != nullptr) return gSelectedAction;
  return 0;
}

// ---- Mode setters ---------------------------------------------------------------------------------
void BehaActionMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 8) return;
  act->actBehaveMode = item - 1;
  BehaShowActivitySetting(act);
}

void BehaActVarMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  act->actBehaFixed = item - 1;
  if (item == 1) {
    Hide(308);
    Show({305, 306, 307});
  } else {
    AdjustVariableMenu(308, act->actBehaActVarNr, 3);
    Show(308);
    Hide({305, 306, 307});
  }
}

void ChangeActionMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 4) return;
  act->actChangeCmd = static_cast<short>(item - 1);
  switch (act->actChangeCmd) {
    case 1:
      Hide({402, 407});
      SetVal(401, act->actChangeTabNr + 3);
      Show(401);
      Hide(403);
      break;
    case 2:
    case 3:
      Hide(401);
      SetVal(407, act->actChangeFixed + 1);
      Show(407);
      if (act->actChangeFixed != 1) {
        Hide(402);
        Show(403);
        SetText(404, act->actChangeCmd == 2 ? "Incr" : "Decr");
        SetVal(405, Pos127(act->actChangeValue));
        SetText(406, F2(static_cast<double>(act->actChangeValue) * Range()));
      } else {
        Hide(403);
        AdjustVariableMenu(402, act->actChangeVarNr, 3);
        Show(402);
      }
      break;
    default:
      Hide({402, 407, 401, 403});
      break;
  }
}

void ChangeActionVarMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  act->actChangeFixed = item - 1;
  if (item == 1) {
    Hide(402);
    Show(403);
  } else {
    AdjustVariableMenu(402, act->actChangeVarNr, 3);
    Show(402);
    Hide(403);
  }
}

namespace {
void ShowContThreshold(const _action* act, bool tested) {
  SetVal(501, act->actContFixed + 1);
  Show(501);
  if (act->actContFixed == 0) {
    Show({502, 503});
  } else {
    AdjustVariableMenu(504, act->actContVarNr, 3);
    Show(504);
  }
  if (tested) {
    AdjustVariableMenu(509, act->actContIfVarNr, 3);
    Show(509);
  }
}
void ShowContBounds(const _action* act, bool tested) {
  Show({502, 503, 505, 506, 507, 508});
  if (tested) {
    AdjustVariableMenu(509, act->actContIfVarNr, 3);
    Show(509);
  }
}
}  // namespace

void ContinueActionMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 19) return;
  act->actContCmd = static_cast<short>(actContModes[item - 1]);
  for (int n = 501; n <= 509; ++n) Hide(n);
  switch (act->actContCmd) {
    case 1: case 2: case 3: case 8: case 9: case 10:
      ShowContThreshold(act, false);
      break;
    case 5: case 6: case 7: case 11:
      ShowContThreshold(act, true);
      break;
    case 12: case 14:
      ShowContBounds(act, false);
      break;
    case 13: case 15:
      ShowContBounds(act, true);
      break;
    default:
      break;
  }
}

void ContActionVarMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  act->actContFixed = static_cast<byte>(item - 1);
  if (item == 1) {
    Hide(504);
    Show({502, 503});
  } else {
    AdjustVariableMenu(504, act->actContVarNr, 3);
    Show(504);
    Hide({502, 503});
  }
}

namespace {
void ShowStoreValue(const _action* act, const char* label) {
  SetVal(606, Pos127(act->actStoreValue));
  SetText(607, F2(static_cast<double>(act->actStoreValue) * Range()));
  Show({606, 607});
  SetText(608, label);
}
}  // namespace

void StoreActionMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 9) return;
  act->actStoreCmd = static_cast<short>(actStoreModes[item - 1]);
  Hide({620, 601, 604, 605, 606, 607, 608, 616, 610});
  switch (act->actStoreCmd) {
    case 1:
    case 3:
      AdjustVariableMenu(601, act->actStoreVarNr, 3);
      Show(601);
      break;
    case 2:
    case 8:
      SetVal(602, act->actStoreTabNr + 3);
      AdjustVariableMenu(603, act->actStoreTabIndexVarNr, 3);
      Show(620);
      if (act->actStoreCmd == 8) {
        AdjustVariableMenu(610, act->actStoreVarNr, 3);
        Show(610);
      }
      break;
    case 4:
      AdjustVariableMenu(601, act->actStoreVarNr, 3);
      AdjustVariableMenu(604, act->actStoreVar2Nr, 3);
      Show({601, 604, 605});
      break;
    case 5:
      AdjustVariableMenu(604, act->actStoreVar2Nr, 3);
      Show({604, 605});
      ShowStoreValue(act, "Value");
      Show(608);
      break;
    case 6:
    case 7:
      SetVal(616, act->actStoreWrap);
      Show(616);
      AdjustVariableMenu(604, act->actStoreVar2Nr, 3);
      Show(604);
      ShowStoreValue(act, act->actStoreCmd == 6 ? "Incr" : "Decr");
      Show(608);
      break;
    default:
      break;
  }
}

void GenOutShowMode(int a) {
  _action* act = ActionAt(a);
  if (act == nullptr) return;
  Hide({708, 701, 703, 704, 705, 709, 710, 706, 711, 712});
  const auto threshold = [act] {
    SetVal(704, Pos127(act->actGenOutValue));
    SetText(705, F2(static_cast<double>(act->actGenOutValue) * Range()));
    Show({704, 705});
  };
  switch (act->actGenOutCmd) {
    case 0:
      Hide(800);
      break;
    case 1:
      Show(800);
      break;
    case 2: case 3: case 4: case 6:
      Show({800, 708});
      AdjustVariableMenu(701, act->actGenOutVarNr, 3);
      Show(701);
      SetVal(703, act->actGenOutCmdFixed + 1);
      Show(703);
      if (act->actGenOutCmdFixed == 0) {
        Hide(706);
        threshold();
      } else {
        AdjustVariableMenu(706, act->actGenOutValueVarNr, 3);
        Show(706);
        Hide({704, 705});
      }
      break;
    case 5: case 7:
      AdjustVariableMenu(701, act->actGenOutVarNr, 3);
      Show({701, 800, 708, 711, 712});
      Hide({703, 706});
      threshold();
      SetVal(709, Pos127(act->actGenOut2Value));
      SetText(710, F2(static_cast<double>(act->actGenOut2Value) * Range()));
      Show({709, 710});
      break;
    default:
      Show(800);
      break;
  }
}

void GenOutActionMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 9) return;
  act->actGenOutCmd = static_cast<short>(actGenOutModes[item - 1]);
  GenOutShowMode(a);
}

void GenOutActionVarMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  act->actGenOutCmdFixed = static_cast<byte>(item - 1);
  if (item == 1) {
    Hide(706);
    Show({704, 705});
  } else {
    AdjustVariableMenu(706, act->actGenOutValueVarNr, 3);
    Show(706);
    Hide({704, 705});
  }
}

namespace {
void ShowStateSettings(_action* act) {
  SetVal(851, act->actStateFixed + 1);
  SetVal(852, act->actStateValue);
  SetText(853, D(act->actStateValue + 1));
  OutToggleGUISet(852, static_cast<byte>(act->actStateFixed != 0));
  AdjustVariableMenu(854, act->actStateVarNr, 4);
}
// The controls of the output kind the action has now.
void ShowOutKindSettings(_action* act) {
  const int status = act->outEvent.outStatus;
  if (status <= kOutMidiPitchBend) ShowOutMIDISettings(act, &act->outEvent);
  else if (status == kOutStateChange) ShowStateSettings(act);
  else ShowOutOSCSettings(&act->outEvent);
}
}  // namespace

void OutEventActionType(int a, int item) {
  _action* act = ActionAt(a);
  // Items 7, 9, 12 and 14 are separators.
  if (act == nullptr || item < 1 || item > 15 || item == 7 || item == 9 || item == 12 || item == 14) return;
  act->outEvent.outStatus = item * 16 + 0x80;
  SetOutEventInfoText(&act->outEvent);
  ShowOutKindSettings(act);
}

void OutActionChanMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  act->outEvent.midiChanMode = static_cast<byte>(item - 1);
  OutToggleGUISet(803, static_cast<byte>(item - 1));
}
void OutActionDat1Mode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  act->outEvent.midiDat1Mode = static_cast<byte>(item - 1);
  OutToggleGUISet(813, static_cast<byte>(item - 1));
}
void OutActionDat2Mode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  act->outEvent.midiDat2Mode = static_cast<byte>(item - 1);
  OutToggleGUISet(822, static_cast<byte>(item - 1));
}
void OutActionStateChangeMode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  act->actStateFixed = item - 1;
  OutToggleGUISet(852, static_cast<byte>(item - 1));
}
void OutActionOSCD1Mode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  act->outEvent.oscDat1Mode = static_cast<byte>(item - 1);
  OutToggleGUISet(873, static_cast<byte>(item - 1));
}
void OutActionOSCD2Mode(int a, int item) {
  _action* act = ActionAt(a);
  if (act == nullptr || item < 1 || item > 2) return;
  act->outEvent.oscDat2Mode = static_cast<byte>(item - 1);
  OutToggleGUISet(882, static_cast<byte>(item - 1));
}

void OutActionDoubleRez(int a, int value) {
  _action* act = ActionAt(a);
  if (act == nullptr) return;
  _ome& e = act->outEvent;
  if (value == 0) {
    e.midiDoubleRez = 0;
    return;
  }
  if (e.midiDat1Mode == 0) {
    if (e.outStatus == kOutMidiControl && e.midiDat1 > 31) {
      WarnAlert(kAlertDoublePrecision);
      SetVal(861, 0);
      e.midiDoubleRez = 0;
      return;
    }
    e.midiDoubleRez = 1;
  } else {
    // Data 1 from a variable: allowed, with the warning that only 0 - 31 work.
    WarnAlert(kAlertDoublePrecision);
    e.midiDoubleRez = 1;
  }
}

// ---- Dispatcher -----------------------------------------------------------------------------------
namespace {
struct ControlCommand {
  int number;
  const char* code;
};
constexpr ControlCommand kCommands[] = {
    {61, "Abck"},  {101, "Uval"}, {102, "Bsvr"}, {105, "Aslr"}, {202, "Fcal"}, {210, "Fsen"},
    {215, "Tsel"}, {300, "Bhcd"}, {302, "Benr"}, {304, "Bese"}, {305, "Bact"}, {308, "Bevr"},
    {400, "Chcd"}, {401, "Chts"}, {402, "Chvr"}, {405, "Chnr"}, {407, "Chse"}, {500, "Cocd"},
    {501, "Cose"}, {502, "Cosl"}, {504, "Covr"}, {505, "Cos2"}, {509, "C2vr"}, {600, "Stcd"},
    {601, "Stvr"}, {602, "Sttb"}, {603, "Stix"}, {604, "Stv2"}, {606, "Stnr"}, {610, "Stvt"},
    {616, "Stwp"}, {700, "Gocd"}, {701, "Govs"}, {703, "Gose"}, {704, "Gos1"}, {706, "Govr"},
    {709, "Gos2"}, {801, "Etyp"}, {802, "Ecse"}, {803, "Ecsl"}, {805, "Ecvr"}, {812, "E1se"},
    {813, "E1sl"}, {815, "E1vr"}, {821, "E2se"}, {822, "E2sl"}, {824, "E2vr"}, {830, "Eout"},
    {851, "Scse"}, {852, "Scsl"}, {854, "Scvr"}, {860, "Echg"}, {861, "Edbl"}, {862, "Emno"},
    {872, "O1se"}, {873, "O1sl"}, {875, "O1vr"}, {881, "O2se"}, {882, "O2sl"}, {884, "O2vr"},
    {890, "Oout"}, {901, "Nact"}, {902, "Jact"},
};
}  // namespace

CommandCode ActionControlCommand(int n) {
  for (const ControlCommand& c : kCommands)
    if (c.number == n) return FourCC(c.code);
  return 0;
}

int ActionControlOfCommand(CommandCode code) {
  for (const ControlCommand& c : kCommands)
    if (FourCC(c.code) == code) return c.number;
  return 0;
}

void ActionGUIHandler(int n, int submenuChoice) {
  const int a = EditedActionIndex();
  _action* act = ActionAt(a);
  if (act == nullptr) return;
  StoreActionEdit(a, 1);
  const int v = Val(n);
  _ome& e = act->outEvent;
  const int range = act->actSliderangeValue;
  // The tick reads the action's settings on every run: they change while it waits. The choices
  // that may show an alert or make a new action or table pause only where they need to, so that
  // a dialog never holds the engine.
  std::optional<EnginePause> pause;
  if (n != 401 && n != 602 && n != 812 && n != 861 && n != 901) pause.emplace();
  switch (n) {
    case 61: InputActionJumpActionSelect(a); break;
    case 101:
      act->actUseVariable = v;
      if (gSurface) gSurface->Enable(102, v != 0);
      break;
    case 105:
      if (v >= 1 && v <= 5) {
        act->actSlideRSetting = v - 1;
        act->actSliderangeValue = kSlideRanges[v - 1];
      }
      break;
    case 202: act->actCalibrate = static_cast<byte>(v); break;
    case 210: act->actFilter = static_cast<float>(v) * (1.0f / 4096.0f); break;
    case 215:
      if (v >= 1) act->actFilterTrigSelect = v - 1;
      break;
    case 300: BehaActionMode(a, v); break;
    case 302: act->actBehaValue = static_cast<float>(v) / 100.0f; break;
    case 304: BehaActVarMode(a, v); break;
    case 305:
      if (act->actBehaveMode == 6) act->actBehaDeltaTime = v * 10;
      else act->actBehaActValue = static_cast<float>(v) / 127.0f;
      break;
    case 400: ChangeActionMode(a, v); break;
    case 401: ChangeActionTabSelect(a, v); break;
    case 405: act->actChangeValue = static_cast<float>(v) / 127.0f; break;
    case 407: ChangeActionVarMode(a, v); break;
    case 500: ContinueActionMode(a, v); break;
    case 501: ContActionVarMode(a, v); break;
    case 502: act->actContValue = XRangeValue(v, range); break;
    case 503: NumSliderBegin(503, Range() * 100.0f, &act->actContValue); break;
    case 505: act->actCont2Value = XRangeValue(v, range); break;
    case 506: NumSliderBegin(506, Range() * 100.0f, &act->actCont2Value); break;
    case 600: StoreActionMode(a, v); break;
    case 602: StoreActionTableSelect(a, v); break;
    case 606:
      act->actStoreValue = static_cast<float>(v) / 127.0f;
      act->actStoreIncDec = v;
      break;
    case 607: NumSliderBegin(607, Range() * 100.0f, &act->actStoreValue); break;
    case 616: act->actStoreWrap = v; break;
    case 700: GenOutActionMode(a, v); break;
    case 703: GenOutActionVarMode(a, v); break;
    case 704: act->actGenOutValue = XRangeValue(v, range); break;
    case 705: NumSliderBegin(705, Range() * 100.0f, &act->actGenOutValue); break;
    case 709: act->actGenOut2Value = XRangeValue(v, range); break;
    case 710: NumSliderBegin(710, Range() * 100.0f, &act->actGenOut2Value); break;
    case 801: OutEventActionType(a, v); break;
    case 802: OutActionChanMode(a, v); break;
    case 803:
      e.midiChannel = ClampInt(v, 0, 15);
      SetText(804, D(e.midiChannel + 1));
      break;
    case 812: OutActionDat1Mode(a, v); break;
    case 813: {
      int d = ClampInt(v, 0, 127);
      // Double precision only reaches controllers 0 - 31: held there whatever moved the slider.
      if (IsMidiDoubleKind(e.outStatus) && e.midiDoubleRez != 0 && d > 31) {
        d = 31;
        SetVal(813, d);
      }
      e.midiDat1 = d;
      SetText(814, D(d));
      break;
    }
    case 821: OutActionDat2Mode(a, v); break;
    case 822:
      e.midiDat2 = ClampInt(v, 0, 127);
      SetText(823, D(e.midiDat2));
      break;
    case 830:
      if (v >= 1) e.midiPortSelect = v;
      break;
    case 851: OutActionStateChangeMode(a, v); break;
    case 852:
      act->actStateValue = ClampInt(v, 0, kMaxStates - 1);
      SetText(853, D(act->actStateValue + 1));
      break;
    case 860: act->actOutOnlyChanges = v; break;
    case 861: OutActionDoubleRez(a, v); break;
    case 862: act->actOutMultiNotes = v; break;
    case 872: OutActionOSCD1Mode(a, v); break;
    case 873:
      e.oscDat1 = ClampInt(v, 0, 127);
      SetText(874, D(e.oscDat1));
      break;
    case 881: OutActionOSCD2Mode(a, v); break;
    case 882:
      e.oscDat2 = static_cast<float>(v) / 127.0f;
      SetText(883, D(v));
      break;
    case 890:
      if (v >= 1 && v <= 5) e.oscAdress = v - 1;
      break;
    case 901: OutActionNextActionSelect(a, v); break;
    case 902: OutActionJumpActionSelect(a); break;
    default:
      if (IsVariablePopup(n)) VariablePopupSelect(n, a, v, submenuChoice);
      break;
  }
  gConfigChanged = 1;
}

int ActionSliderLiveText(int n, int v) {
  const double range = Range();
  switch (n) {
    case 210:
      SetText(211, D(v));
      return v;
    case 803:
    case 852:
      SetText(n + 1, D(v + 1));
      return v;
    case 813: {
      _action* act = ActionAt(gSelectedAction);
      if (act != nullptr && IsMidiDoubleKind(act->outEvent.outStatus) && act->outEvent.midiDoubleRez != 0 &&
          v > 31) {
        v = 31;
        SetVal(813, 31);
      }
      SetText(814, D(v));
      return v;
    }
    case 305: {
      _action* act = ActionAt(gSelectedAction);
      const int mode = act != nullptr ? act->actBehaveMode : 0;
      double seconds;
      if (mode == 6 || mode == 7) seconds = v * 10 / 1000.0;
      else seconds = ActivityTimes[ClampInt(v, 0, kActivityTimesCount - 1)] / 1000.0;
      SetText(306, F3(seconds));
      return v;
    }
    default:
      SetText(n + 1, F2(v / 127.0 * range));
      return v;
  }
}

// ---- Drag-a-number fields -------------------------------------------------------------------------
NumSliderSpan NumSliderSpanOf(float range, float value) {
  NumSliderSpan s;
  s.step = (TruncToInt(range) + 1) / 128;
  // A value stored as a float (by a slider or an earlier drag) times the range may land a few
  // float steps below the hundredth it stands for: that counts as the hundredth itself.
  s.start = TruncScaledToInt(value, range);
  s.low = std::max(s.start, 0);
  s.high = s.low + s.step;
  return s;
}

bool NumSliderBegin(int field, float range, float* value, NumSliderShow show) {
  gDrag = DragState{};
  if (value == nullptr || !(range > 0)) return false;
  const NumSliderSpan s = NumSliderSpanOf(range, *value);
  if (s.step == 1) return false;
  gDrag.active = true;
  gDrag.field = field;
  gDrag.range = range;
  gDrag.value = value;
  gDrag.low = s.low;
  gDrag.high = s.high;
  gDrag.current = s.low;
  gDrag.shown = s.start;
  gDrag.show = show;
  return true;
}

void NumSliderMove(int dy) {
  if (!gDrag.active) return;
  gDrag.current = ClampInt(gDrag.current - dy, gDrag.low, gDrag.high);
  if (gDrag.current != gDrag.shown) {
    gDrag.shown = gDrag.current;
    if (gDrag.show != nullptr) gDrag.show(F2(gDrag.current / 100.0));
    else SetText(gDrag.field, F2(gDrag.current / 100.0));
  }
}

void NumSliderEnd() {
  if (!gDrag.active) return;
  *gDrag.value = static_cast<float>(gDrag.current) / gDrag.range;
  gDrag = DragState{};
}

bool NumSliderActive() { return gDrag.active; }

// ---- Display --------------------------------------------------------------------------------------
void EnableActionSettings() { Show({400, 300, 500, 600, 700, 800, 707}); }

void EnableDoubleRez() { Show(861); }
void DisableDoubleRez() {
  Hide(861);
  if (_action* act = ActionAt(gSelectedAction)) act->outEvent.midiDoubleRez = 0;
}
void EnableMultiNotes() { Show(862); }
void DisableMultiNotes() { Hide(862); }

void BehaShowActivitySetting(_action* a) {
  if (a == nullptr) return;
  switch (a->actBehaveMode) {
    case 4:
    case 7:
      Show(301);
      Hide(303);
      SetVal(302, SliderPos(a->actBehaValue, 100.0));
      SetText(310, a->actBehaveMode == 4 ? "sens." : " lag");
      break;
    case 6:
      Show(303);
      Hide({301, 304, 308});
      SetVal(305, a->actBehaDeltaTime / 10);
      Show(305);
      SetText(306, F3(a->actBehaDeltaTime / 1000.0));
      Show({306, 307, 309});
      break;
    case 5:
      Show(303);
      Hide({301, 309});
      SetVal(304, a->actBehaFixed + 1);
      Show(304);
      if (a->actBehaFixed == 0) {
        SetVal(305, Pos127(a->actBehaActValue));
        Show(305);
        const int j = ClampInt(TruncToInt(static_cast<double>(a->actBehaActValue) * 127.0 + 0.5), 0,
                               kActivityTimesCount - 1);
        SetText(306, F3(ActivityTimes[j] / 1000.0));
        Show({306, 307});
        Hide(308);
      } else {
        Hide({305, 306, 307});
        AdjustVariableMenu(308, a->actBehaActVarNr, 3);
        Show(308);
      }
      break;
    default:
      Hide({301, 303});
      break;
  }
}

void SetOutEventInfoText(_ome* e) {
  if (e == nullptr) return;
  const int status = e->outStatus;
  if (status == 0x170) {
    Hide({850, 840, 860, 861, 862, 870, 900});
    Show(910);
  } else if (status == kOutNextAction) {
    Hide({850, 840, 860, 861, 862, 870, 910});
    Show(900);
  } else if (status == kOutStateChange) {
    Show(850);
    Hide({840, 860, 861, 862, 870, 910, 900});
  } else if (status >= kOutOSCSwitch) {
    Hide({850, 900, 840, 860, 861, 862, 804, 910});
    Show(870);
    SetText(871, status == kOutOSCSwitch ? "switch nr" : "contrl nr");
    SetText(880, "value");
    ShowOutOSCSettings(e);
  } else if (status < kOutStateChange) {
    Hide({850, 870, 900, 910});
    Show({840, 860, 804, 802, 806});
    OutToggleGUISet(803, e->midiChanMode);
    if (status == kOutMidiNote || status == 0xA0) SetText(811, "note nr");
    else if (status == kOutMidiControl) SetText(811, "ctrl nr");
    else if (status == kOutMidiPitchBend) SetText(811, "LSB");
    DisableMultiNotes();
    switch (status) {
      case kOutMidiNote:
        SetText(820, "velocity");
        EnableMultiNotes();
        DisableDoubleRez();
        break;
      case 0xA0:
        SetText(820, "pressure");
        DisableDoubleRez();
        break;
      case kOutMidiControl:
        SetText(820, "value");
        EnableDoubleRez();
        break;
      case kOutMidiProgram:
        SetText(820, "preset");
        DisableDoubleRez();
        break;
      case kOutMidiPressure:
        SetText(820, "press.");
        DisableDoubleRez();
        break;
      case kOutMidiPitchBend:
        SetText(820, "MSB");
        EnableDoubleRez();
        break;
      default:
        break;
    }
    if (status == kOutMidiProgram || status == kOutMidiPressure) Hide(810);
    else Show(810);
  }
}

void ShowOutMIDISettings(_action* a, _ome* e) {
  if (a == nullptr || e == nullptr) return;
  SetVal(802, e->midiChanMode + 1);
  SetVal(803, e->midiChannel);
  SetText(804, D(e->midiChannel + 1));
  OutToggleGUISet(803, e->midiChanMode);
  AdjustVariableMenu(805, e->midiChVarNr, 4);
  SetVal(812, e->midiDat1Mode + 1);
  SetVal(813, e->midiDat1);
  SetText(814, D(e->midiDat1));
  OutToggleGUISet(813, e->midiDat1Mode);
  AdjustVariableMenu(815, e->midiD1VarNr, 4);
  SetVal(821, e->midiDat2Mode + 1);
  SetVal(822, e->midiDat2);
  SetText(823, D(e->midiDat2));
  OutToggleGUISet(822, e->midiDat2Mode);
  AdjustVariableMenu(824, e->midiD2VarNr, 4);
  SetVal(860, a->actOutOnlyChanges);
  SetVal(861, e->midiDoubleRez);
  SetVal(862, a->actOutMultiNotes);
  SetVal(830, e->midiPortSelect);
}

void ShowOutOSCSettings(_ome* e) {
  if (e == nullptr) return;
  SetVal(872, e->oscDat1Mode + 1);
  SetVal(873, e->oscDat1);
  SetText(874, D(e->oscDat1));
  OutToggleGUISet(873, e->oscDat1Mode);
  AdjustVariableMenu(875, e->oscDat1VarNr, 4);
  SetVal(881, e->oscDat2Mode + 1);
  const int pos = Pos127(e->oscDat2);
  SetVal(882, pos);
  SetText(883, D(pos));
  OutToggleGUISet(882, e->oscDat2Mode);
  AdjustVariableMenu(884, e->oscDat2VarNr, 4);
  SetVal(890, e->oscAdress + 1);
}

std::string HidSourceText(int state, const _sens& s) {
  if (s.hsrcDevice == nullptr || s.hsrcElement == nullptr) return "HIDSource not connected";
  const std::string product = FieldText(s.hsrcDevice->product, sizeof s.hsrcDevice->product);
  std::string prefix = s.hsrcIdentical != 0
                           ? D(state + 1) + "-" + D(s.hsrcListID) + ":" + product
                           : D(state + 1) + "-" + product;
  if (prefix.size() > 8) prefix = prefix.substr(0, 8) + ":";
  char usage[256] = {};
  NewHIDGetUsageName(s.hsrcElement->usagePage, s.hsrcElement->usage, usage, sizeof usage);
  std::string name = FieldText(usage, sizeof usage);
  if (name.empty()) name = "No name";
  if (std::size_t at = name.find("Usage"); at != std::string::npos)
    name.erase(at, std::min<std::size_t>(6, name.size() - at));
  if (name.size() > 22) name = "..." + name.substr(name.size() - 20);
  return prefix + " " + name;
}

int ShowSensInfo(int s, int n, int l) {
  std::string text;
  int code = 0;
  const bool valid = s >= 0 && s < kStateRows && l >= 0 && l < kLinesPerState;
  const PatchRecord* line = valid ? &PatchData[s][l] : nullptr;
  if (n == 0 || line == nullptr || (n == 1 && line->patchSrc.any == nullptr)) {
    text = "No sensor yet";
  } else if (n >= 2) {
    text = "Multiple sensors";
    code = line->patchSrcType == kSrcMIDI ? 2 : 0;
  } else {
    const sourcetype src = line->patchSrc;
    switch (line->patchSrcType) {
      case kSrcHID:
        code = 1;
        text = HidSourceText(s, *src.hid);
        break;
      case kSrcMIDI: {
        code = 2;
        const _msrc& m = *src.midi;
        if (m.msrcNotFound != 0) {
          text = "MIDI Port not connected";
          break;
        }
        std::string port;
        for (int i = 0; i < gMaxMidinPorts && i < kMaxMidiSources; ++i) {
          if (gMidiSourceIDs[i].load(std::memory_order_relaxed) == m.msrcPortID) {
            port = FieldText(gMidiSourceStrings[i], sizeof gMidiSourceStrings[i]);
            break;
          }
        }
        const char* kind = nullptr;
        switch (m.msrcStatus) {
          case 0x90: kind = "-Note"; break;
          case 0xB0: kind = "-Cont. Ctr"; break;
          case 0xC0: kind = "-Prg. Change"; break;
          case 0xD0: kind = "-Aftertouch"; break;
          case 0xE0: kind = "-Pitch Bend"; break;
          default: break;
        }
        text = kind ? D(s + 1) + ": " + port + " " + D(m.msrcChannel + 1) + kind : "Nothing";
        break;
      }
      case kSrcTimer:
        code = 3;
        text = FieldText(src.timer->tsrcName, sizeof src.timer->tsrcName);
        break;
      case kSrcOSC:
        code = 4;
        text = FieldText(src.osc->osrcName, sizeof src.osc->osrcName);
        break;
      case kSrcAudio:
        code = 6;
        text = FieldText(src.audio->asrcName, sizeof src.audio->asrcName);
        break;
      case kSrcWii: {
        code = 5;
        const _wsrc& w = *src.wii;
        const std::string remote = D(w.wsrcInfo.wiiIndex + 1);
        if (w.wsrcNotFound == 0)
          text = "Wii " + remote + " - " + FieldText(w.wsrcName, sizeof w.wsrcName);
        else if (w.wsrcInfo.wiiState == 2)
          text = "Wii " + remote + " Nunc not connected";
        else
          text = "Wii " + remote + " not connected";
        break;
      }
      case kSrcSerial: {
        code = 5;
        const _ssrc& sr = *src.serial;
        const std::string board =
            sr.ssrcPref ? FieldText(sr.ssrcPref->serPrefName, sizeof sr.ssrcPref->serPrefName) : std::string();
        text = sr.ssrcNotFound != 0 ? board + " not connected" : board;
        break;
      }
      case kSrcVideo: {
        code = 8;
        const _vsrc& v = *src.video;
        std::string object;
        if (v.vsrcObjectIndex >= 0 && v.vsrcObjectIndex < gMaxVideoObjects &&
            v.vsrcObjectIndex < kMaxVideoObjects && VideoObjectList[v.vsrcObjectIndex] != nullptr)
          object = FieldText(VideoObjectList[v.vsrcObjectIndex]->voName, sizeof VideoObjectList[0]->voName);
        text = object + ": " + FieldText(v.vsrcName, sizeof v.vsrcName);
        break;
      }
      default:
        text = "Nothing";
        break;
    }
  }
  SetText(100, text);
  if (gSurface) gSurface->Enable(100, false);
  return code;
}

namespace {
// The lines using action `a`: their count, and the state and line of the last one.
int CountLinesOf(const _action* a, int states, int* lastState, int* lastLine) {
  int count = 0;
  for (int s = 0; s < states && s < kStateRows; ++s) {
    const int lines = std::min(gMaxPatches[s], kLinesPerState);
    for (int l = 0; l < lines; ++l) {
      if (PatchData[s][l].patchSrc.any != nullptr && PatchData[s][l].patchAction == a) {
        ++count;
        if (lastState) *lastState = s;
        if (lastLine) *lastLine = l;
      }
    }
  }
  return count;
}
}  // namespace

void ShowSelectedAction(int i) {
  _action* a = ActionAt(i);
  if (a == nullptr) return;
  // Showing sets the settings again through their setters, which the tick reads.
  EnginePause pause;
  // Numbers read from files are checked where they are shown.
  if (a->actActionSourceNr < 0 || a->actActionSourceNr > gMaxActions) a->actActionSourceNr = 0;
  if (a->actOutNextAction < 0 || a->actOutNextAction >= gMaxActions) a->actOutNextAction = 0;

  int state = 0, line = 0;
  const int count = CountLinesOf(a, std::min(gMaxStates + 1, kStateRows), &state, &line);
  const int code = ShowSensInfo(state, count, line);
  if (code == 2) {
    Show(220);
    SetVal(215, a->actFilterTrigSelect + 1);
  } else {
    Hide(220);
    if (code == 0 && count == 0 && a->actActionSourceNr != 0) {
      if (_action* feeder = ActionAt(a->actActionSourceNr - 1))
        SetText(100, FieldText(feeder->actName, sizeof feeder->actName));
    }
  }
  gSelectedAction = i;
  // The read-outs of the last MIDI and OSC message sent belong to the action shown: another
  // action starts with them empty until it sends.
  static const _action* readOutOf = nullptr;
  static int readOutIndex = -1;
  if (a != readOutOf || i != readOutIndex) {
    SetText(831, "");
    SetText(891, "");
    readOutOf = a;
    readOutIndex = i;
  }

  SetText(201, FieldText(a->actName, sizeof a->actName));
  SetVal(105, a->actSlideRSetting + 1);
  const int filter = TruncToInt(static_cast<double>(a->actFilter) * 4097.0);
  SetVal(210, filter);
  SetText(211, D(filter));
  SetVal(101, a->actUseVariable);
  AdjustVariableMenu(102, a->actBehaSelVarNr, 3);
  if (gSurface) gSurface->Enable(102, a->actUseVariable != 0);
  SetVal(202, a->actCalibrate);

  SetVal(300, ClampInt(a->actBehaveMode, 0, 7) + 1);
  Show(300);
  BehaShowActivitySetting(a);

  if (a->actChangeCmd >= 0 && a->actChangeCmd <= 3) {
    SetVal(400, a->actChangeCmd + 1);
    ChangeActionMode(i, a->actChangeCmd + 1);
  } else {
    SetVal(400, 0);
    Hide({401, 402, 403, 407});
  }
  Show(400);

  if (a->actContCmd >= 0 && a->actContCmd < 16) {
    const int item = actContMenus[a->actContCmd];
    SetVal(500, item);
    ContinueActionMode(i, item);
  } else {
    SetVal(500, 0);
    for (int n = 501; n <= 509; ++n) Hide(n);
  }
  Show(500);
  SetVal(502, Pos127(a->actContValue));
  SetVal(505, Pos127(a->actCont2Value));
  SetText(503, F2(static_cast<double>(a->actContValue) * Range()));
  SetText(506, F2(static_cast<double>(a->actCont2Value) * Range()));
  AdjustVariableMenu(504, a->actContVarNr, 3);
  AdjustVariableMenu(509, a->actContIfVarNr, 3);

  if (a->actStoreCmd >= 0 && a->actStoreCmd < 9) {
    const int item = actStoreMenus[a->actStoreCmd];
    SetVal(600, item);
    StoreActionMode(i, item);
  } else {
    SetVal(600, 0);
    Hide({620, 601, 604, 605, 606, 607, 608, 616, 610});
  }
  Show(600);

  SetVal(700, a->actGenOutCmd >= 0 && a->actGenOutCmd < 8 ? actGenOutMenus[a->actGenOutCmd] : 0);
  GenOutShowMode(i);

  SetOutEventInfoText(&a->outEvent);
  SetVal(801, (a->outEvent.outStatus - 0x80) / 16);
  SetVal(901, a->actOutNextAction + 3);

  if (a->outEvent.outStatus <= kOutMidiPitchBend) ShowOutMIDISettings(a, &a->outEvent);
  else if (a->outEvent.outStatus == kOutStateChange) ShowStateSettings(a);
  else ShowOutOSCSettings(&a->outEvent);
}

void ShowSensValue() {
  _action* a = ActionAt(gSelectedAction);
  if (a == nullptr) return;
  const int s = gCurrentState.load(std::memory_order_relaxed);
  if (s < 0 || s >= kStateRows) return;
  int count = 0, line = 0;
  const int lines = std::min(gMaxPatches[s], kLinesPerState);
  for (int l = 0; l < lines; ++l) {
    if (PatchData[s][l].patchSrc.any != nullptr && PatchData[s][l].patchAction == a) {
      ++count;
      line = l;
    }
  }
  const double range = Range();
  const std::string none = " ----- ";
  if (count >= 2) return;
  if (count == 0) {
    _action* feeder = a->actActionSourceNr > 0 ? ActionAt(a->actActionSourceNr - 1) : nullptr;
    SetText(103, feeder ? F2(std::atomic_ref<float>(feeder->actOutValue).load(std::memory_order_relaxed) * range)
                        : none);
    return;
  }
  const PatchRecord& p = PatchData[s][line];
  const auto value = [range](float& f) { return F2(std::atomic_ref<float>(f).load(std::memory_order_relaxed) * range); };
  std::string text;
  switch (p.patchSrcType) {
    case kSrcHID:
      text = p.patchSrc.hid->hsrcDevice && p.patchSrc.hid->hsrcElement
                 ? F2(std::atomic_ref<float>(const_cast<float&>(p.patchDisplayValue)).load(std::memory_order_relaxed))
                 : none;
      break;
    case kSrcMIDI:
      text = p.patchSrc.midi->msrcNotFound ? none
             : a->actFilterTrigSelect == 0 ? value(p.patchSrc.midi->msrcValue1)
                                           : value(p.patchSrc.midi->msrcValue2);
      break;
    case kSrcTimer: text = value(p.patchSrc.timer->tsrcValue); break;
    case kSrcOSC: text = value(p.patchSrc.osc->osrcValue); break;
    case kSrcAudio: text = value(p.patchSrc.audio->asrcValue); break;
    case kSrcSerial: text = value(p.patchSrc.serial->ssrcValue); break;
    case kSrcVideo: text = value(p.patchSrc.video->vsrcValue); break;
    case kSrcWii: text = p.patchSrc.wii->wsrcNotFound ? none : value(p.patchSrc.wii->wsrcValue); break;
    default: return;
  }
  SetText(103, text);
}

void UpdateGUIRange() {
  ShowSelectedAction(gSelectedAction);
}

// ---- Popups ---------------------------------------------------------------------------------------
bool IsOutputVariablePopup(int popup) {
  return std::find(std::begin(kOutputPopups), std::end(kOutputPopups), popup) != std::end(kOutputPopups);
}

bool IsVariablePopup(int popup) {
  return IsOutputVariablePopup(popup) ||
         std::find(std::begin(kGeneralPopups), std::end(kGeneralPopups), popup) != std::end(kGeneralPopups);
}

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

int VariablePopupItem(int n, int k, int timers) {
  if (n < 0) return k == 4 && n >= -3 ? n + 4 : 0;
  if (n <= 9) return n + k + timers + 1;
  int t = 0;
  if (n <= 19) t = n - 10;
  else if (n <= 209) t = n - 20;
  else t = n - 210;
  return t < timers ? t + k : 0;
}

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
  if (!output && item == 1) {
    CallLink(L().createVariable);
    RebuildVariablePopups();
    if (gMaxVariables <= 0) return;
    number = std::min(gMaxVariables, kMaxVariables) - 1;
  } else if (!VariableNumberOfItem(item, choice, k, timers, &number)) {
    AdjustVariableMenu(popup, *nr, k);  // a separator, or a timer without its submenu: no change
    return;
  }
  if (number >= 0 && number <= 9 && (number >= gMaxVariables || VariableList[number] == nullptr)) {
    AdjustVariableMenu(popup, *nr, k);
    return;
  }
  bool corrected = false;
  int resolved = number;
  float* p = ResolveVariableNumber(act, &resolved, output, &corrected);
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
  if (act == nullptr || item == 2 || item < 1) return;
  int target = -1;
  bool created = false;
  if (item == 1) {
    const int before = gMaxActions;
    NewAction();
    created = gMaxActions > before;
    // A full list: the field takes the last action there is.
    target = gMaxActions - 1;
    act = ActionAt(a);
    if (act == nullptr) return;
  } else {
    target = item - 3;
    if (ActionAt(target) == nullptr) {
      SetVal(901, act->actOutNextAction + 3);
      return;
    }
  }
  MoveNextActionReference(a, act->actOutNextAction, target);
  act->actOutNextAction = target;
  CallLink(L().refreshActionList);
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
  JumpTo(Val(901) - 2);
}

}  // namespace zm
