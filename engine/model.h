// The configuration the engine runs: patch lines per state, actions, variables, the next-action
// record, the engine settings, and the value pointers through which actions read and write.
//
// Structural changes (adding, removing or moving lines, actions, variables, tables or timers)
// happen on the GUI thread inside EnginePause; single fields of an action may be edited while the
// tick runs and take effect on its next run.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/capacities.h"
#include "engine/src_audio.h"
#include "engine/src_hid.h"
#include "engine/src_midi.h"
#include "engine/src_osc.h"
#include "engine/src_serial.h"
#include "engine/src_video.h"
#include "engine/src_wii.h"
#include "engine/table.h"
#include "engine/timer.h"

namespace zm {

using byte = unsigned char;

// A patch line's reference to its own copy of its source record, by kind.
union sourcetype {
  void* any;
  _sens* hid;
  _msrc* midi;
  _tsrc* timer;
  _osrc* osc;
  _wsrc* wii;
  _asrc* audio;
  _ssrc* serial;
  _vsrc* video;
};

// The output event of an action.
struct _ome {
  int outStatus;  // 0x80..0xE0 MIDI, 0x100 state change, 0x120/0x130 OSC, 0x150 next action
  byte midiChanMode;
  int midiChannel;
  float* midiChVar;
  int midiChVarNr;
  byte midiDat1Mode;
  int midiDat1;
  float* midiD1Var;
  int midiD1VarNr;
  byte midiDat2Mode;
  int midiDat2;
  float* midiD2Var;
  int midiD2VarNr;
  int midiLastDat1;
  int midiLastDat2;
  int midiLastChannel;  // channel + 1 of the last note sent (0: none yet); its note-off goes there
  int midiPortSelect;
  int midiDoubleRez;
  int oscType;
  int oscAdress;
  byte oscDat1Mode;
  int oscDat1;
  float* oscDat1Var;
  int oscDat1VarNr;
  byte oscDat2Mode;
  float oscDat2;
  float* oscDat2Var;
  int oscDat2VarNr;
};

inline constexpr int kOutMidiNoteOff = 0x80;
inline constexpr int kOutMidiNote = 0x90;
inline constexpr int kOutMidiControl = 0xB0;
inline constexpr int kOutMidiProgram = 0xC0;
inline constexpr int kOutMidiPressure = 0xD0;
inline constexpr int kOutMidiPitchBend = 0xE0;
inline constexpr int kOutStateChange = 0x100;
inline constexpr int kOutOSCSwitch = 0x120;
inline constexpr int kOutOSCControl = 0x130;
inline constexpr int kOutNextAction = 0x150;
// Item 15 of the output popup: an action that sends nothing.
inline constexpr int kOutOther = 0x170;

struct _action {
  // General
  char actName[32];
  int actUseVariable;
  byte actCalibrate;
  float actFilter;
  int actFilterTrigSelect;
  int actSlideRSetting;
  int actSliderangeValue;
  int actActionSourceNr;
  // Behaviour
  int actBehaveMode;
  float actValue;
  float actBehaValue;
  byte actBehaToggleState;
  int actBehaFixed;
  float* actBehaActVar;
  int actBehaActVarNr;
  float actBehaActValue;
  int actBehaActTime;
  int actBehaActStarted;
  float* actBehaSelVar;
  int actBehaSelVarNr;
  float actEntryValue;
  int actIdleTicks;
  int actBehaDeltaTime;
  float actSmoothState;
  float actLastValue;
  // Change
  short actChangeCmd;
  _tab* actChangeTab;
  int actChangeTabNr;
  float* actChangeVar;
  int actChangeVarNr;
  float actChangeValue;
  float actChangeResult;
  int actChangeWrap;
  int actChangeFixed;
  // Continue
  short actContCmd;
  byte actContFixed;
  float actContValue;
  float* actContVar;
  int actContVarNr;
  float* actContIfVar;
  int actContIfVarNr;
  float actContResult;
  float actContScaled;
  float actPrevValue;
  float actCont2Value;
  // Store
  short actStoreCmd;
  float* actStoreVar;
  int actStoreVarNr;
  _tab* actStoreTab;
  int actStoreTabNr;
  float* actStoreTabIndexVar;
  int actStoreTabIndexVarNr;
  float* actStoreVar2;
  int actStoreVar2Nr;
  float actStoreValue;
  int actStoreWrap;
  int actStoreIncDec;
  int actStoreIntValue;
  // Generate output
  short actGenOutCmd;
  byte actGenOutCmdFixed;
  float* actGenOutVar;
  int actGenOutVarNr;
  float actGenOutValue;
  float* actGenOutValueVar;
  int actGenOutValueVarNr;
  float actOutValue;
  float actOutScaled;
  float actGenOut2Value;
  // State
  int actStateFixed;
  int actStateValue;
  float* actStateVar;
  int actStateVarNr;
  // Output event
  int actOutOnlyChanges;
  int actOutMultiNotes;
  int actOutNextAction;
  _ome outEvent;
};

// What a next-action output hands back to the tick: the next action (its actValue already set)
// and the index of the patch line that started the chain, carried by value.
struct ActionResult {
  _action* nextAction;
  int patchIndex;
};

struct Variable {
  char varName[28];
  int varMode;
  float varInitValue;
  float varValue;
};

struct PatchRecord {
  int patchSrcType;
  sourcetype patchSrc;  // null marks an empty line
  _action* patchAction;
  int patchActNr;
  int patchSelected;
  int patchSrcTimerID;
  int patchSrcOSCMessageID;
  int patchSrcWiiElemID;
  int patchSrcAudioID;
  int patchSrcVideoID;
  int patchSrcSerialID;
  float patchDisplayValue;
};

// ---- The configuration arrays ---------------------------------------------------------------
extern PatchRecord PatchData[kStateRows][kLinesPerState];
extern int gMaxPatches[kStateRows];
extern int gMaxMidiPatches[kStateRows];
extern int gMaxStates;
extern std::atomic<int> gCurrentState;  // written by the tick (state changes) and the patch list
extern _action* ActionList[kMaxActions];
extern int gMaxActions;
extern Variable* VariableList[kMaxVariables];
extern int gMaxVariables;
extern ActionResult gNextActionData;  // written by the tick only

// ---- Engine settings (set from the preferences and the patch list) --------------------------
extern std::atomic<int> gSoloEnabled;
extern std::atomic<int> gMaxPollingInterval;  // ticks, at least 1
extern std::atomic<float> gDataRange;         // 127 by default
extern std::atomic<bool> gWiiEnabled;
// 1: the configuration was edited since the last load, save or New (every editor sets it; GUI
// thread only).
extern int32_t gConfigChanged;

// ActivityTimes[i]: the decay period of behaviour mode 5 in ticks per step of 1/127.
extern int ActivityTimes[kActivityTimesCount];
void InitActivityTimes();

// ---- Actions ---------------------------------------------------------------------------------
// Appends a new action with its defaults; kind 1..7 sets its output event and name (kinds 3..7
// take the channel of `source`, a MIDI source, or 0 when it is null). Returns 1 when appended,
// 0 when the list is full (alert 39) or memory is short.
int CreateAction(const _msrc* source, int kind);
// Re-points the own-output value pointers (-3, -2) of an action after a paste over it.
void SetActionPointers(int actionIndex);
// Recounts gMaxMidiPatches for every state.
void UpdateMaxMidiPatches();
// Removes the selected lines that have a source from `state` (their source copies freed, the
// others moved up). A state left without lines is dropped while another remains: the states after
// it move down and the engine's current state with them. The caller holds the engine paused.
// Returns true when the state was dropped.
bool RemoveSelectedLinesOfState(int state);
int ReturnNearest2PoweredNumber(int n);

// ---- Value pointers --------------------------------------------------------------------------
// Variable numbers: 0..9 a variable, 10+t timer t's value, 20+t its step length, 210+t the time
// elapsed in its step; -3 and -2 the action's own output and scaled output (only where
// `acceptsOwnOutputs`). A number that selects nothing that exists is replaced by the field's
// default (-3 where own outputs are accepted, else 0) and `corrected` is set. Never null.
float* ResolveVariableNumber(_action* action, int* number, bool acceptsOwnOutputs,
                             bool* corrected = nullptr);
// Resolves all sixteen value pointers of an action, its two table pointers and checks its
// next-action number; returns how many numbers were out of range and replaced by defaults.
int ResolveActionPointers(_action* action);
// The slider range a slider-range setting stands for: setting 0 is the data range in force (as an
// integer), 1 to 4 the fixed ranges 9999, 255, 511 and 1023; another setting gives -1.
int SliderRangeOfSetting(int setting);
// Gives the action the slider range of its setting (an unknown setting keeps the range it has).
// Only the quantisation of later slider moves changes: no stored value moves.
void ApplySliderRangeSetting(_action* action);

// ---- Values in the units of the data range ---------------------------------------------------
// A value the user sets in the units of the data range (the change operand, the continue and
// generate-output bounds, the store value) is held as the number the window shows for it: a
// whole number h of hundredths of a data unit, the value being h / (100 x range) rounded once to
// a float. The engine compares with exactly that value, the window shows h / 100 ("%.2f" of the
// value times the range) and a package keeps h, so the three agree at every data range. A range
// that is not positive and finite counts as 127.
int64_t ShownHundredths(float value, float range);
float ValueOfHundredths(int64_t hundredths, float range);
// The value as the window shows it at `range`: the nearest whole number of hundredths.
float ShownValue(float value, float range);
// The most hundredths a value in data units can be set to at `range`: the top of its slider (the
// data range itself), and for the values that also have a drag-a-number field (the continue and
// generate-output bounds, the store value) one drag of that field above it. The least is 0.
int64_t TopHundredths(float range, bool hasNumberField);
// The steps of one drag of a drag-a-number field whose numbers count 1/`scale` (scale: 100 x the
// data range); 0 and 1 leave the field as it is.
int NumberFieldStep(float scale);
// The action's six values in the units of the data range, each as shown at `range`.
void KeepShownValues(_action* action, float range);
// The action follows the data range in force: the slider range of its setting, and its values
// in data units as the window shows them at that range (a load, a data-range change, an Undo or
// a Paste of a record made at another range).
void FollowDataRange(_action* action);
// Whether the engine reads `field` (one of the six values above) under the action's settings:
// the operand of add and subtract, the bounds of the continue and generate-output tests that
// compare with a fixed value, the value of the stores that write one.
bool ActionValueInUse(const _action* action, float _action::*field);
// A variable's initial value is held the same way, as the Variables window shows it at `range`.
// Its current value goes with it when it held the initial value; a value an action stored since
// stays as it is.
void KeepShownInitValue(Variable* variable, float range);
// Resolves every action and every patch line's action pointer; returns the replaced numbers.
int ResolveValuePointers();

// Frees a line's source copy by its kind and clears the reference.
void FreeSourceCopy(PatchRecord* line);

// Frees every action, variable, table, timer and source copy and resets the engine's globals and
// settings to their start values (tests; a new configuration builds on it).
void ResetEngineModel();

// ---- Helpers shared by the engine ------------------------------------------------------------
// Truncation toward zero that is defined for every float (NaN gives 0, large values saturate).
inline int TruncToInt(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(x);
}
// A value at 14-bit resolution: the integer part of the value times 16384.
inline int To14Bit(float v) { return TruncToInt(static_cast<double>(v * 16384.0f)); }
// Counts one tick without a new value for the action. Every idle line of an action counts, so
// the count stops at the largest int rather than overflow after days of idling.
inline void CountIdleTick(_action* action) {
  if (action->actIdleTicks < std::numeric_limits<int>::max()) ++action->actIdleTicks;
}

}  // namespace zm
