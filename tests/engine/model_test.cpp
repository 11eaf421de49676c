// The data model: creating actions, value-pointer resolution, re-pointing after a paste and the
// MIDI line count.
#include <cstring>
#include <string>

#include "tests/engine/engine_fixture.h"

namespace zm::test {
namespace {

class ModelTest : public EngineTest {};

// With one variable, one table, autoConfigure on and default output 3, a kind 2 action gets these
// defaults.
TEST_F(ModelTest, CreateActionDefaults) {
  AddVariables(1);
  AddTable();
  hooks.autoConfigure = 1;
  hooks.defaultOut = 3;
  // The slider range below follows this data range: 1023.
  gDataRange = 1023.0f;
  ASSERT_EQ(CreateAction(nullptr, 2), 1);
  const _action* a = ActionList[0];
  EXPECT_EQ(a->actCalibrate, 1);
  EXPECT_FLOAT_EQ(a->actFilter, 1.0f / 4096);
  EXPECT_EQ(a->actSliderangeValue, 1023);
  EXPECT_FLOAT_EQ(a->actBehaValue, 0.85f);
  EXPECT_FLOAT_EQ(a->actBehaActValue, 5.0f / 127);
  EXPECT_EQ(a->actBehaDeltaTime, 100);
  // The values in data units are 1, 64, 96, 98 and 112 127ths, each as the number the window
  // shows at the data range 1023: 8.06, 515.53, 773.29, 789.40 and 902.17.
  EXPECT_EQ(a->actChangeValue, 806.0f / 102300.0f);
  EXPECT_EQ(a->actContValue, 51553.0f / 102300.0f);
  EXPECT_EQ(a->actCont2Value, 77329.0f / 102300.0f);
  EXPECT_EQ(a->actGenOutCmd, 1);
  EXPECT_EQ(a->actGenOutValue, 78940.0f / 102300.0f);
  EXPECT_EQ(a->actGenOut2Value, 90217.0f / 102300.0f);
  EXPECT_EQ(a->actChangeTab, TableList[0]);
  EXPECT_EQ(a->actStoreTab, TableList[0]);
  float* var0 = &VariableList[0]->varValue;
  // With a single variable, each variable pointer of the new action falls back to variable 0.
  for (float* p : {a->actBehaActVar, a->actBehaSelVar, a->actChangeVar, a->actContVar,
                   a->actContIfVar, a->actStoreVar, a->actStoreTabIndexVar, a->actStoreVar2,
                   a->actGenOutVar, a->actGenOutValueVar})
    EXPECT_EQ(p, var0);
  const _ome& o = a->outEvent;
  // Own-output pointers aim at the action's actOutValue, and their numbers hold -3, the number
  // that stands for that field.
  for (float* p : {a->actStateVar, o.midiChVar, o.midiD1Var, o.midiD2Var, o.oscDat1Var, o.oscDat2Var})
    EXPECT_EQ(p, &a->actOutValue);
  for (int n : {a->actStateVarNr, o.midiChVarNr, o.midiD1VarNr, o.midiD2VarNr, o.oscDat1VarNr,
                o.oscDat2VarNr})
    EXPECT_EQ(n, -3);
  EXPECT_EQ(o.midiDat2Mode, 1);
  EXPECT_EQ(o.oscDat2Mode, 1);
  EXPECT_EQ(o.midiPortSelect, 3);
  // Creating the action appends exactly one hook entry, at index 0, with the action's name.
  ASSERT_EQ(hooks.appended.size(), 1u);
  EXPECT_EQ(hooks.appended[0].index, 0);
  EXPECT_EQ(hooks.appended[0].name, a->actName);
  EXPECT_EQ(hooks.appended[0].maximum, 3);
}

TEST_F(ModelTest, CreateActionKindsAndNames) {
  AddVariables(1);
  _msrc tenth{};
  // A source channel of 9 shows as "channel 10" in the names, so channels are zero-based inside
  // and one-based in names.
  tenth.msrcChannel = 9;
  struct Case {
    int kind;
    const _msrc* source;
    int status, channel, data1, osc;
    const char* name;
  } cases[] = {
      // n is the count after the append: 1 for the first action
      {1, nullptr, 0x90, 0, 49, 1, "Note 49 on channel 1"},
      {2, nullptr, 0xB0, 0, 2, 2, "Controller 2 on channel 1"},
      {3, &tenth, 0x90, 9, 60, 1, "Notes on channel 10"},
      {4, &tenth, 0xB0, 9, 4, 4, "Cont. Ctr. on channel 10"},
      {5, &tenth, 0xC0, 9, 64, 0, "Prg. Change on channel 10"},
      {6, nullptr, 0xD0, 0, 64, 0, "Aftertouch on channel 1"},
      {7, &tenth, 0xE0, 9, 64, 0, "Pitch Bend on channel 10"},
      {0, nullptr, 0, 0, 0, 0, ""},
      {9, &tenth, 0, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(CreateAction(c.source, c.kind), 1);
    // Each case appends one action, so the newest one sits at gMaxActions - 1.
    const _action* a = ActionList[gMaxActions - 1];
    EXPECT_EQ(a->outEvent.outStatus, c.status);
    EXPECT_EQ(a->outEvent.midiChannel, c.channel);
    EXPECT_EQ(a->outEvent.midiDat1, c.data1);
    EXPECT_EQ(a->outEvent.oscDat1, c.osc);
    EXPECT_STREQ(a->actName, c.name);
  }
}

// For kind 1, the note number is 48 plus n, the count after the append: the first action gives
// Note 49, and after 24 kind 0 actions the 25th gives 48 + 25 = 73.
TEST_F(ModelTest, KindOneAndTwoCountFromTheListSize) {
  AddVariables(1);
  for (int i = 0; i < 24; ++i) ASSERT_EQ(CreateAction(nullptr, 0), 1);
  ASSERT_EQ(CreateAction(nullptr, 1), 1);  // n = 25
  EXPECT_STREQ(ActionList[24]->actName, "Note 73 on channel 1");
}

// Once the list is full, one more CreateAction returns 0, leaves the count and every list pointer
// unchanged, shows one alert and appends no hook entry.
TEST_F(ModelTest, TwentySixthActionRaisesAlert39) {
  AddVariables(1);
  for (int i = 0; i < kMaxActions; ++i) ASSERT_EQ(CreateAction(nullptr, 2), 1);
  _action* before[kMaxActions];
  std::memcpy(before, ActionList, sizeof before);
  EXPECT_EQ(CreateAction(nullptr, 2), 0);
  EXPECT_EQ(gMaxActions, kMaxActions);
  EXPECT_EQ(std::memcmp(before, ActionList, sizeof before), 0);
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "Maximum amount of Actions reached!");
  EXPECT_EQ(hooks.appended.size(), static_cast<size_t>(kMaxActions));
}

// Numbers -3 and -2 resolve to the action's own outputs only when own is true. Numbers 0 to 9
// resolve to variables, 10 plus k to timer k's value, 20 plus k to its rate and 210 plus k to its
// elapsed time. Any other number falls back to variable 0, or to -3 when own outputs are accepted.
TEST_F(ModelTest, VariableNumberResolution) {
  AddVariables(kMaxVariables);
  AddTimers(kMaxTimers);
  AddAction();
  _action* a = ActionList[0];
  struct Case {
    int number;
    bool own;
    float* want;
    int wantNumber;
  } cases[] = {
      {-3, true, &a->actOutValue, -3},
      {-2, true, &a->actOutScaled, -2},
      {-3, false, &VariableList[0]->varValue, 0},  // own outputs only where accepted
      {-2, false, &VariableList[0]->varValue, 0},
      {-7, true, &a->actOutValue, -3},
      {-1, false, &VariableList[0]->varValue, 0},
      {0, false, &VariableList[0]->varValue, 0},
      {9, true, &VariableList[9]->varValue, 9},
      {10, false, &TimerList[0]->tsrcValue, 10},
      {15, false, &TimerList[5]->tsrcValue, 15},
      {25, false, &TimerList[5]->tsrcRateF, 25},
      {29, false, &TimerList[9]->tsrcRateF, 29},
      {30, false, &VariableList[0]->varValue, 0},  // timer 10 does not exist
      {209, false, &VariableList[0]->varValue, 0},
      {210, false, &TimerList[0]->tsrcElapsed, 210},
      {215, false, &TimerList[5]->tsrcElapsed, 215},
      {220, false, &VariableList[0]->varValue, 0},
      {1 << 30, true, &a->actOutValue, -3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    int n = c.number;
    bool corrected = false;
    EXPECT_EQ(ResolveVariableNumber(a, &n, c.own, &corrected), c.want);
    EXPECT_EQ(n, c.wantNumber);
    // The corrected flag is set exactly when the number had to be changed.
    EXPECT_EQ(corrected, c.wantNumber != c.number);
  }
}

// Six fields hold numbers that point nowhere: actContVarNr, actStoreVarNr, midiD1VarNr,
// actChangeTabNr, actStoreTabNr and actOutNextAction. ResolveActionPointers returns that count and
// resets each one to its default.
TEST_F(ModelTest, NumbersOfMissingItemsFallBackToTheirDefaults) {
  AddVariables(2);
  AddTimers(2);
  AddTable();
  AddTable();
  AddAction();
  AddAction();
  _action* a = ActionList[0];
  a->actContVarNr = 5;           // only 2 variables
  // 13 would be timer 3's value (10 + 3), but only timers 0 and 1 exist.
  a->actStoreVarNr = 13;         // only 2 timers
  a->outEvent.midiD1VarNr = 7;   // own-output field: default -3
  a->actChangeTabNr = 3;         // only 2 tables
  a->actStoreTabNr = -1;
  a->actOutNextAction = 40;
  // 11 is 10 + 1, the value of timer 1, which exists, so it is neither counted nor changed.
  a->actBehaSelVarNr = 11;       // fine: timer 1's value
  EXPECT_EQ(ResolveActionPointers(a), 6);
  EXPECT_EQ(a->actContVarNr, 0);
  EXPECT_EQ(a->actContVar, &VariableList[0]->varValue);
  EXPECT_EQ(a->actStoreVar, &VariableList[0]->varValue);
  EXPECT_EQ(a->outEvent.midiD1VarNr, -3);
  EXPECT_EQ(a->outEvent.midiD1Var, &a->actOutValue);
  EXPECT_EQ(a->actChangeTabNr, 0);
  EXPECT_EQ(a->actChangeTab, TableList[0]);
  EXPECT_EQ(a->actStoreTab, TableList[0]);
  EXPECT_EQ(a->actOutNextAction, 0);
  EXPECT_EQ(a->actBehaSelVar, &TimerList[1]->tsrcValue);

  // Patch lines with a stray action number take action 0.
  PatchRecord& line = AddLine(0, kSrcTimer, 1);
  line.patchActNr = 12;
  line.patchAction = nullptr;
  // The single correction is the stray action number of this line.
  EXPECT_EQ(ResolveValuePointers(), 1);
  EXPECT_EQ(line.patchActNr, 0);
  EXPECT_EQ(line.patchAction, ActionList[0]);

  // Without any variable the pointers still point somewhere.
  ResetEngineModel();
  AddAction();
  EXPECT_NE(ActionList[0]->actContVar, nullptr);
  // With no table at all, the table pointer is null, while the variable pointer still gets a
  // fallback target.
  EXPECT_EQ(ActionList[0]->actChangeTab, nullptr);
}

// A pasted action still points into the source. SetActionPointers re-aims each field by its number
// at the target's own fields: -2 at actOutScaled and -3 at actOutValue. A real variable number
// keeps its variable.
TEST_F(ModelTest, SetActionPointersAfterAPaste) {
  AddVariables(2);
  AddAction();
  AddAction();
  _action* target = ActionList[1];
  const _action* source = ActionList[0];
  _action pasted = *source;  // what a paste copies: pointers still aim at the source
  pasted.outEvent.midiD1VarNr = -2;
  pasted.outEvent.midiChVarNr = -3;
  pasted.outEvent.oscDat2VarNr = 1;
  pasted.outEvent.oscDat2Var = &VariableList[1]->varValue;
  *target = pasted;
  SetActionPointers(1);
  EXPECT_EQ(target->outEvent.midiD1Var, &target->actOutScaled);
  EXPECT_EQ(target->outEvent.midiChVar, &target->actOutValue);
  EXPECT_EQ(target->actStateVar, &target->actOutValue);
  EXPECT_EQ(target->outEvent.oscDat2Var, &VariableList[1]->varValue);
  // An index beyond the action count is ignored; the call only has to return without touching
  // anything.
  SetActionPointers(7);  // no such action: nothing happens
}

// Only MIDI lines count. State 0 has two of its three lines, state 1 has none and state 2 has one.
TEST_F(ModelTest, MidiLineCountPerState) {
  AddVariables(1);
  AddAction();
  AddLine(0, kSrcMIDI, 0);
  AddLine(0, kSrcTimer, 0);
  AddLine(0, kSrcMIDI, 0);
  AddLine(2, kSrcMIDI, 0);
  UpdateMaxMidiPatches();
  EXPECT_EQ(gMaxMidiPatches[0], 2);
  EXPECT_EQ(gMaxMidiPatches[1], 0);
  EXPECT_EQ(gMaxMidiPatches[2], 1);
}

TEST_F(ModelTest, NearestPowerOfTwo) {
  // The result is the next power of two strictly above n, and at least 2: 2 gives 4, 4 gives 8 and
  // 1000 gives 1024.
  const std::pair<int, int> cases[] = {{0, 2}, {1, 2}, {2, 4}, {3, 4}, {4, 8}, {1000, 1024}};
  for (auto [n, want] : cases) EXPECT_EQ(ReturnNearest2PoweredNumber(n), want) << n;
}

}  // namespace
}  // namespace zm::test
