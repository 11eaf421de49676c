/*
 * Holds the engine's model: the patch lines of each state, the action and variable lists, and
 * shared settings, together with the code that keeps them consistent. ResolveVariableNumber,
 * ResolveActionPointers and ResolveValuePointers turn the variable, table and action numbers
 * stored in actions and lines into pointers; they rewrite bad numbers and count each rewrite, and
 * a variable number that selects nothing still ends up pointing at a real float, never null.
 * Values are kept as fractions of the data range and rounded to the hundredths of that range that
 * the window shows. CreateAction appends an action with defaults and a name,
 * RemoveSelectedLinesOfState removes lines and states left empty, and ResetEngineModel frees
 * everything and restores the start values.
 */
#include "engine/model.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>

#include "engine/hooks.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "platform/alert_table.h"
#include "platform/hook_families.h"

namespace zm {

// Fixed rows of kStateRows states with kLinesPerState lines each. gMaxPatches gives the lines in
// use in each state, and gMaxMidiPatches the MIDI lines among them.
PatchRecord PatchData[kStateRows][kLinesPerState] = {};
int gMaxPatches[kStateRows] = {};
int gMaxMidiPatches[kStateRows] = {};
// RemoveSelectedLinesOfState drops a state only while two or more exist, so at least one state
// remains.
int gMaxStates = 1;
std::atomic<int> gCurrentState{0};
// The first gMaxActions entries are in use. They are allocated by CreateAction and deleted by
// ResetEngineModel.
_action* ActionList[kMaxActions] = {};
int gMaxActions = 0;
Variable* VariableList[kMaxVariables] = {};
int gMaxVariables = 0;
ActionResult gNextActionData = {nullptr, 0};

std::atomic<int> gSoloEnabled{0};
std::atomic<int> gMaxPollingInterval{1};
std::atomic<float> gDataRange{127.0f};
std::atomic<bool> gWiiEnabled{false};
int32_t gConfigChanged = 0;

// Filled by InitActivityTimes.
int ActivityTimes[kActivityTimesCount] = {};

namespace {

EngineHooks gDefaultHooks;
EngineHooks* gHooks = nullptr;
const HookFamilyRegistration kEngineHooksFamily{"EngineHooks", [] { return gHooks != nullptr; }};

// Where a value pointer points when the number selects nothing and no variable 0 exists either,
// so that no pointer is ever null.
float gSpareValue = 0.0f;

// Falls back to variable 0's value and, when there is no variable 0, to gSpareValue.
float* VariableZero() {
  if (gMaxVariables > 0 && VariableList[0] != nullptr) return &VariableList[0]->varValue;
  return &gSpareValue;
}

// Bounded both by the capacity and by the number in use, and likewise for TableAt; anything
// outside gives null.
_tsrc* TimerAt(int t) {
  if (t < 0 || t >= kMaxTimers || t >= gMaxTimers) return nullptr;
  return TimerList[t];
}

_tab* TableAt(int n) {
  if (n < 0 || n >= kMaxTables || n >= gMaxTables) return nullptr;
  return TableList[n];
}

// Resolves one table number; out of range becomes table 0.
int ResolveTable(int* number, _tab** table) {
  // A missing table counts as a correction, except number 0 when no tables exist: with gMaxTables
  // 0, number 0 stays 0 with a null table and no count, while number 3 becomes 0 and counts 1.
  _tab* t = TableAt(*number);
  int bad = 0;
  if (t == nullptr) {
    bad = (*number != 0 || gMaxTables > 0) ? 1 : 0;
    *number = 0;
    t = TableAt(0);
  }
  *table = t;
  return bad;
}

std::string ChannelName(const char* prefix, int number, const char* middle, int channel) {
  // Builds the prefix, then the number and middle when middle is given, then the channel: ("Note
  // ", 50, " on channel ", 2) gives "Note 50 on channel 2". A null middle leaves the number out.
  std::string s = prefix;
  if (middle != nullptr) {
    s += FormatInt(number);
    s += middle;
  }
  s += FormatInt(channel);
  return s;
}

}  // namespace

void SetEngineHooks(EngineHooks* hooks) { gHooks = hooks; }
EngineHooks& GetEngineHooks() { return gHooks != nullptr ? *gHooks : gDefaultHooks; }

void InitActivityTimes() {
  // Four ranges with growing steps: entries 0 to 31 are 1 to 32; 32 to 63 are 34 to 96 in steps of
  // 2; 64 to 95 are 100 to 224 in steps of 4; and from 96 on, 232 upward in steps of 8. Entry 40
  // is 34 + 2 * 8 = 50.
  for (int i = 0; i < kActivityTimesCount; ++i) {
    if (i < 32)
      ActivityTimes[i] = i + 1;
    else if (i < 64)
      ActivityTimes[i] = 34 + 2 * (i - 32);
    else if (i < 96)
      ActivityTimes[i] = 100 + 4 * (i - 64);
    else
      ActivityTimes[i] = 232 + 8 * (i - 96);
  }
}

// Filled when the program loads, so the tick never sees an empty table; InitActivityTimes may be
// called again at any time.
namespace {
const bool gActivityTimesFilled = (InitActivityTimes(), true);
}  // namespace

float* ResolveVariableNumber(_action* action, int* number, bool acceptsOwnOutputs,
                             bool* corrected) {
  // Number map: -3 and -2 are the action's own output value and scaled output, only when
  // acceptsOwnOutputs is set and an action is given; 0 to 9 are variables; 10 to 19 are timer
  // values (n - 10); 20 to 209 are timer rates (n - 20); 210 and up are elapsed times (n - 210).
  // For example, 23 is the rate of timer 3. Other negative numbers resolve to nothing.
  const int n = *number;
  float* p = nullptr;
  if (n == -3) {
    if (acceptsOwnOutputs && action != nullptr) p = &action->actOutValue;
  } else if (n == -2) {
    if (acceptsOwnOutputs && action != nullptr) p = &action->actOutScaled;
  } else if (n >= 0 && n < 10) {
    if (n < gMaxVariables && n < kMaxVariables && VariableList[n] != nullptr)
      p = &VariableList[n]->varValue;
  } else if (n >= 10 && n < 20) {
    if (_tsrc* t = TimerAt(n - 10)) p = &t->tsrcValue;
  } else if (n >= 20 && n < 210) {
    if (_tsrc* t = TimerAt(n - 20)) p = &t->tsrcRateF;
  } else if (n >= 210) {
    if (_tsrc* t = TimerAt(n - 210)) p = &t->tsrcElapsed;
  }
  if (p != nullptr) {
    if (corrected != nullptr) *corrected = false;
    return p;
  }
  // Nothing there: the field's default.
  if (corrected != nullptr) *corrected = true;
  if (acceptsOwnOutputs && action != nullptr) {
    *number = -3;
    return &action->actOutValue;
  }
  *number = 0;
  return VariableZero();
}

int ResolveActionPointers(_action* a) {
  if (a == nullptr) return 0;
  int bad = 0;
  // Each call adds 1 to bad for a number that had to be rewritten. Only the fields that may read
  // the action's own outputs pass true.
  const auto res = [&](float** ptr, int* nr, bool own) {
    bool c = false;
    *ptr = ResolveVariableNumber(a, nr, own, &c);
    bad += c ? 1 : 0;
  };
  res(&a->actBehaActVar, &a->actBehaActVarNr, false);
  res(&a->actBehaSelVar, &a->actBehaSelVarNr, false);
  res(&a->actChangeVar, &a->actChangeVarNr, false);
  res(&a->actContVar, &a->actContVarNr, false);
  res(&a->actContIfVar, &a->actContIfVarNr, false);
  res(&a->actStoreVar, &a->actStoreVarNr, false);
  res(&a->actStoreTabIndexVar, &a->actStoreTabIndexVarNr, false);
  res(&a->actStoreVar2, &a->actStoreVar2Nr, false);
  res(&a->actGenOutVar, &a->actGenOutVarNr, false);
  res(&a->actGenOutValueVar, &a->actGenOutValueVarNr, false);
  res(&a->actStateVar, &a->actStateVarNr, true);
  res(&a->outEvent.midiChVar, &a->outEvent.midiChVarNr, true);
  res(&a->outEvent.midiD1Var, &a->outEvent.midiD1VarNr, true);
  res(&a->outEvent.midiD2Var, &a->outEvent.midiD2VarNr, true);
  res(&a->outEvent.oscDat1Var, &a->outEvent.oscDat1VarNr, true);
  res(&a->outEvent.oscDat2Var, &a->outEvent.oscDat2VarNr, true);
  bad += ResolveTable(&a->actChangeTabNr, &a->actChangeTab);
  bad += ResolveTable(&a->actStoreTabNr, &a->actStoreTab);
  // A next-action index out of range is reset to 0 and counted. While no actions exist, that
  // covers every index.
  if (a->actOutNextAction < 0 || a->actOutNextAction >= gMaxActions) {
    a->actOutNextAction = 0;
    ++bad;
  }
  return bad;
}

int ResolveValuePointers() {
  int bad = 0;
  // Actions are resolved first. Then each line with a source gets its action pointer, with a bad
  // action number reset to 0; the pointer is null when there are no actions.
  for (int i = 0; i < gMaxActions && i < kMaxActions; ++i) bad += ResolveActionPointers(ActionList[i]);
  for (int s = 0; s < kStateRows; ++s) {
    for (int l = 0; l < kLinesPerState; ++l) {
      PatchRecord& line = PatchData[s][l];
      if (line.patchSrc.any == nullptr) continue;
      if (line.patchActNr < 0 || line.patchActNr >= gMaxActions || ActionList[line.patchActNr] == nullptr) {
        line.patchActNr = 0;
        ++bad;
      }
      line.patchAction = gMaxActions > 0 ? ActionList[line.patchActNr] : nullptr;
    }
  }
  return bad;
}

int SliderRangeOfSetting(int setting) {
  // Setting 0 follows the data range, truncated (127.0 gives 127), and settings 1 to 4 are fixed
  // ranges. Any other setting returns -1, which ApplySliderRangeSetting ignores.
  switch (setting) {
    case 0: return TruncToInt(gDataRange.load(std::memory_order_relaxed));
    case 1: return 9999;
    case 2: return 255;
    case 3: return 511;
    case 4: return 1023;
    default: return -1;
  }
}

void ApplySliderRangeSetting(_action* action) {
  if (action == nullptr) return;
  if (const int range = SliderRangeOfSetting(action->actSlideRSetting); range > 0) action->actSliderangeValue = range;
}

namespace {
// A zero, negative, infinite or NaN range falls back to 127.
float UsableDataRange(float range) { return range > 0.0f && std::isfinite(range) ? range : 127.0f; }
}  // namespace

int64_t ShownHundredths(float value, float range) {
  // The product is exact in double (a float times a range of at most 17 bits times 100), so the
  // rounding below is the one "%.2f" makes of the value times the range: to nearest, ties to even.
  const double x = static_cast<double>(value) * UsableDataRange(range) * 100.0;
  // NaN fails x == x and gives 0. The ±9e15 clamp keeps the result inside int64 and inside the
  // range where doubles hold integers exactly. For example, value 0.5 with range 127 gives 6350.
  if (!(x == x)) return 0;
  constexpr double kLimit = 9.0e15;
  if (x >= kLimit) return static_cast<int64_t>(kLimit);
  if (x <= -kLimit) return -static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(std::nearbyint(x));
}

float ValueOfHundredths(int64_t hundredths, float range) {
  // Inverse of ShownHundredths: 6350 with range 127 gives 6350 / 12700 = 0.5.
  return static_cast<float>(static_cast<double>(hundredths) / (100.0 * UsableDataRange(range)));
}

// The step of a number field for a scale given in hundredths: a scale of 12700 (range 127) gives
// 12701 / 128 = 99, and a scale of 100 gives 0.
int NumberFieldStep(float scale) { return (TruncToInt(scale) + 1) / 128; }

// With a number field, the top is raised by one step when the step is above 1: range 127 gives
// 12700 + 99 = 12799. Without a number field it is 12700.
int64_t TopHundredths(float range, bool hasNumberField) {
  const int64_t top = ShownHundredths(1.0f, range);
  if (!hasNumberField) return top;
  const int step = NumberFieldStep(static_cast<float>(UsableDataRange(range) * 100.0f));
  return step > 1 ? top + step : top;
}

// Rounds a value to the one the window shows, going through hundredths and back.
float ShownValue(float value, float range) { return ValueOfHundredths(ShownHundredths(value, range), range); }

// Rounds the action's six compare and generate values in place.
void KeepShownValues(_action* action, float range) {
  if (action == nullptr) return;
  for (float _action::*field : {&_action::actChangeValue, &_action::actContValue, &_action::actCont2Value,
                                &_action::actStoreValue, &_action::actGenOutValue, &_action::actGenOut2Value})
    action->*field = ShownValue(action->*field, range);
}

// Tells whether a value field is read under the action's current commands, judged by field and
// command number. Unknown fields give false.
bool ActionValueInUse(const _action* a, float _action::*field) {
  if (a == nullptr) return false;
  const int cont = a->actContCmd;
  const int gen = a->actGenOutCmd;
  if (field == &_action::actChangeValue)
    return (a->actChangeCmd == 2 || a->actChangeCmd == 3) && a->actChangeFixed != 1;
  // Every continue test but "always" (0) and "value changed" (4) compares with X; the bounded
  // ones (12 to 15) always with the fixed X and Y, the others with X from a variable when so set.
  if (field == &_action::actContValue)
    return cont >= 1 && cont <= 15 && cont != 4 && (cont >= 12 || a->actContFixed == 0);
  if (field == &_action::actCont2Value) return cont >= 12 && cont <= 15;
  if (field == &_action::actStoreValue) return a->actStoreCmd >= 5 && a->actStoreCmd <= 7;
  // The first generator value is read by commands 2 to 7 while the fixed flag is 0, and always by
  // 5 and 7, which also read the second value.
  if (field == &_action::actGenOutValue)
    return gen >= 2 && gen <= 7 && (gen == 5 || gen == 7 || a->actGenOutCmdFixed == 0);
  if (field == &_action::actGenOut2Value) return gen == 5 || gen == 7;
  return false;
}

void KeepShownInitValue(Variable* v, float range) {
  if (v == nullptr) return;
  // The running value moves with the init value only while it still equals the old init value, so
  // a value changed since the start is kept.
  const float shown = ShownValue(v->varInitValue, range);
  std::atomic_ref<float> current(v->varValue);
  if (current.load(std::memory_order_relaxed) == v->varInitValue) current.store(shown, std::memory_order_relaxed);
  v->varInitValue = shown;
}

void FollowDataRange(_action* action) {
  // Applies the slider range setting, then rounds the action's values to the current data range.
  ApplySliderRangeSetting(action);
  KeepShownValues(action, gDataRange.load(std::memory_order_relaxed));
}

int CreateAction(const _msrc* source, int kind) {
  // A full list raises the alert and returns 0, and a failed allocation returns 0 without an
  // alert. n is the new count, one more than the action's index.
  if (gMaxActions >= kMaxActions) {
    WarnAlert(kAlertMaxActions);
    return 0;
  }
  _action* a = new (std::nothrow) _action{};
  if (a == nullptr) return 0;
  ActionList[gMaxActions] = a;
  ++gMaxActions;
  const int n = gMaxActions;

  EngineHooks& hooks = GetEngineHooks();
  a->actCalibrate = static_cast<byte>(hooks.PrefAutoConfigure() != 0);
  a->actFilter = 1.0f / 4096.0f;
  a->actSliderangeValue = TruncToInt(gDataRange.load(std::memory_order_relaxed));
  a->actBehaValue = 0.85f;
  a->actBehaActValue = 5.0f / 127.0f;
  a->actBehaDeltaTime = 100;
  a->actChangeValue = 1.0f / 127.0f;
  a->actContValue = 64.0f / 127.0f;
  a->actCont2Value = 96.0f / 127.0f;
  a->actGenOutCmd = 1;
  a->actGenOutValue = 98.0f / 127.0f;
  a->actGenOut2Value = 112.0f / 127.0f;
  // The defaults are given in 127ths; the window shows them in hundredths of the data range.
  KeepShownValues(a, gDataRange.load(std::memory_order_relaxed));
  // -3 makes these fields read the action's own output value.
  a->actStateVarNr = -3;
  _ome& o = a->outEvent;
  o.midiChVarNr = -3;
  o.midiD1VarNr = -3;
  o.midiDat2Mode = 1;
  o.midiD2VarNr = -3;
  o.midiPortSelect = hooks.PrefDefaultOut();
  o.oscDat1VarNr = -3;
  o.oscDat2Mode = 1;
  o.oscDat2VarNr = -3;
  // Every number is a default here, so resolution only fills the pointers.
  ResolveActionPointers(a);

  // Kinds 3 to 7 use the source's channel; anything outside 0 to 15 is taken as channel 0.
  int c = source != nullptr ? source->msrcChannel : 0;
  if (c < 0 || c > 15) c = 0;
  std::string name;
  switch (kind) {
    case 1:
      o.outStatus = kOutMidiNote;
      // Kinds 1 and 2 spread actions over 48 numbers per channel. For n 50, the channel is 1
      // (shown as 2), and the note is 50 for kind 1 or the controller is 2 for kind 2.
      o.midiChannel = n / 48;
      o.midiDat1 = n % 48 + 48;
      o.oscDat1 = n % 127;
      name = ChannelName("Note ", o.midiDat1, " on channel ", o.midiChannel + 1);
      break;
    case 2:
      o.outStatus = kOutMidiControl;
      o.midiChannel = n / 48;
      o.midiDat1 = n % 48;
      o.oscDat1 = n % 127;
      name = ChannelName("Controller ", o.midiDat1, " on channel ", o.midiChannel + 1);
      break;
    case 3:
      o.outStatus = kOutMidiNote;
      o.midiChannel = c;
      o.midiDat1 = 60;
      o.oscDat1 = 1;
      name = ChannelName("Notes on channel ", 0, nullptr, c + 1);
      break;
    case 4:
      o.outStatus = kOutMidiControl;
      o.midiChannel = c;
      o.midiDat1 = n % 127;
      o.oscDat1 = n % 127;
      name = ChannelName("Cont. Ctr. on channel ", 0, nullptr, c + 1);
      break;
    case 5:
      o.outStatus = kOutMidiProgram;
      o.midiChannel = c;
      o.midiDat1 = 64;
      name = ChannelName("Prg. Change on channel ", 0, nullptr, c + 1);
      break;
    case 6:
      o.outStatus = kOutMidiPressure;
      o.midiChannel = c;
      o.midiDat1 = 64;
      name = ChannelName("Aftertouch on channel ", 0, nullptr, c + 1);
      break;
    case 7:
      o.outStatus = kOutMidiPitchBend;
      o.midiChannel = c;
      o.midiDat1 = 64;
      name = ChannelName("Pitch Bend on channel ", 0, nullptr, c + 1);
      break;
    // An unknown kind sets no output status and leaves the name empty.
    default:
      break;
  }
  CopyToField(a->actName, sizeof a->actName, name);
  hooks.NextActionItemAppended(n - 1, a->actName, gMaxActions + 2);
  return 1;
}

void SetActionPointers(int actionIndex) {
  // Only the pointers into the action itself are reset, for numbers -3 and -2; fields with any
  // other number keep their pointers.
  if (actionIndex < 0 || actionIndex >= gMaxActions || actionIndex >= kMaxActions) return;
  _action* a = ActionList[actionIndex];
  if (a == nullptr) return;
  const auto own = [a](float** ptr, int nr) {
    if (nr == -3) *ptr = &a->actOutValue;
    else if (nr == -2) *ptr = &a->actOutScaled;
  };
  own(&a->outEvent.midiChVar, a->outEvent.midiChVarNr);
  own(&a->outEvent.midiD1Var, a->outEvent.midiD1VarNr);
  own(&a->outEvent.midiD2Var, a->outEvent.midiD2VarNr);
  own(&a->actStateVar, a->actStateVarNr);
  own(&a->outEvent.oscDat1Var, a->outEvent.oscDat1VarNr);
  own(&a->outEvent.oscDat2Var, a->outEvent.oscDat2VarNr);
}

void UpdateMaxMidiPatches() {
  // Counts the MIDI lines of each state in use, within the row bounds; rows at or beyond
  // gMaxStates keep their old counts.
  const int states = gMaxStates < kStateRows ? gMaxStates : kStateRows;
  for (int s = 0; s < states; ++s) {
    int count = 0;
    const int lines = gMaxPatches[s] < kLinesPerState ? gMaxPatches[s] : kLinesPerState;
    for (int l = 0; l < lines; ++l)
      if (PatchData[s][l].patchSrcType == kSrcMIDI) ++count;
    gMaxMidiPatches[s] = count;
  }
}

bool RemoveSelectedLinesOfState(int state) {
  if (state < 0 || state >= kStateRows) return false;
  // A negative line count is taken as 0.
  const int count = gMaxPatches[state] < 0 ? 0 : std::min(gMaxPatches[state], kLinesPerState);
  PatchRecord* lines = PatchData[state];
  // Compacts the lines in order. A selected line with a source is freed and cleared. Every other
  // line, including a selected one without a source, moves down to the next kept position, and its
  // old place is cleared.
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (lines[i].patchSelected != 0 && lines[i].patchSrc.any != nullptr) {
      FreeSourceCopy(&lines[i]);
      lines[i] = PatchRecord{};
      continue;
    }
    if (kept != i) {
      lines[kept] = lines[i];
      lines[i] = PatchRecord{};
    }
    ++kept;
  }
  gMaxPatches[state] = kept;
  bool dropped = false;
  // A state that this call emptied is itself removed while at least two states exist: the later
  // states move down one row, and the last row is cleared.
  if (count > 0 && kept == 0 && gMaxStates >= 2 && state < gMaxStates && gMaxStates <= kStateRows) {
    const int last = gMaxStates - 1;
    for (int s = state; s < last; ++s) {
      for (int l = 0; l < kLinesPerState; ++l) PatchData[s][l] = PatchData[s + 1][l];
      gMaxPatches[s] = gMaxPatches[s + 1];
    }
    for (auto& line : PatchData[last]) line = PatchRecord{};
    gMaxPatches[last] = 0;
    gMaxStates -= 1;
    // The engine stays in the state it was in, now one lower.
    const int current = gCurrentState.load();
    if (current > state || current >= gMaxStates) gCurrentState.store(current > 0 ? current - 1 : 0);
    dropped = true;
  }
  // The counts are redone in every case, since lines may have moved.
  UpdateMaxMidiPatches();
  return dropped;
}

int ReturnNearest2PoweredNumber(int n) {
  // Gives the smallest power of two above n, and at least 2: 0 gives 2, 5 gives 8 and 8 gives 16.
  // Growth stops at 2^30.
  int p = 2;
  while (p <= n && p < (1 << 30)) p <<= 1;
  return p;
}

void FreeSourceCopy(PatchRecord* line) {
  if (line == nullptr || line->patchSrc.any == nullptr) return;
  // Each kind is deleted through its own union member, so the destructor of its own type runs. The
  // pointer is cleared in every case, including the unknown kind.
  switch (line->patchSrcType) {
    case kSrcHID: delete line->patchSrc.hid; break;
    case kSrcMIDI: delete line->patchSrc.midi; break;
    case kSrcTimer: delete line->patchSrc.timer; break;
    case kSrcOSC: delete line->patchSrc.osc; break;
    case kSrcWii: delete line->patchSrc.wii; break;
    case kSrcAudio: delete line->patchSrc.audio; break;
    case kSrcSerial: delete line->patchSrc.serial; break;
    case kSrcVideo: delete line->patchSrc.video; break;
    default:
      // A kind this program does not know cannot have been allocated by it; leave it.
      std::fprintf(stderr, "zalMora: patch line with unknown source kind %d\n", line->patchSrcType);
      break;
  }
  line->patchSrc.any = nullptr;
}

void ResetEngineModel() {
  // Frees every source copy, action and variable, then restores each setting and the activity
  // times.
  for (auto& state : PatchData) {
    for (auto& line : state) {
      FreeSourceCopy(&line);
      line = PatchRecord{};
    }
  }
  for (int& n : gMaxPatches) n = 0;
  for (int& n : gMaxMidiPatches) n = 0;
  gMaxStates = 1;
  gCurrentState.store(0);
  for (auto*& a : ActionList) {
    delete a;
    a = nullptr;
  }
  gMaxActions = 0;
  for (auto*& v : VariableList) {
    delete v;
    v = nullptr;
  }
  gMaxVariables = 0;
  ResetTables();
  ResetTimers();
  gNextActionData = {nullptr, 0};
  gSoloEnabled.store(0);
  gMaxPollingInterval.store(1);
  gDataRange.store(127.0f);
  gWiiEnabled.store(false);
  gConfigChanged = 0;
  gSpareValue = 0.0f;
  InitActivityTimes();
}

}  // namespace zm
