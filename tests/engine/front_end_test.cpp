// The source front end (HID and timer lines) driven through the tick: behaviour modes, the
// polling divider, idle counting and the mode-5 decay.
#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "tests/engine/engine_fixture.h"

namespace zm::test {
namespace {

class FrontEndTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    AddVariables(2);
    a = AddAction();
    a->actFilter = 1.0f / 4096.0f;
  }
  // One tick per value; returns the output values.
  std::vector<float> FeedTicks(PatchRecord& line, std::initializer_list<float> values) {
    out.sent.clear();
    for (float v : values) {
      Feed(line, {v});
      SrcProcessTask();
    }
    return out.Values();
  }
  _action* a = nullptr;
};

MATCHER_P(FloatsNear, want, "") {
  if (arg.size() != want.size()) return false;
  for (size_t i = 0; i < arg.size(); ++i)
    if (std::fabs(arg[i] - want[i]) > 1e-5f) return false;
  return true;
}

TEST_F(FrontEndTest, BehaviourModesOnAnHIDLine) {
  struct Case {
    const char* what;
    int mode;
    float k;
    std::initializer_list<float> inputs;
    std::vector<float> outputs;
  } cases[] = {
      {"0 plain", 0, 0.85f, {0.2f, 0.5f}, {0.2f, 0.5f}},
      {"1 non-zero only", 1, 0.85f, {0.2f, 0.0f, 0.4f}, {0.2f, 0.4f}},
      {"2 zero only", 2, 0.85f, {0.2f, 0.0f, 0.4f}, {0.0f}},
      {"3 toggle", 3, 0.85f, {0.5f, 0.0f, 0.5f, 0.0f, 0.7f}, {0.5f, 0.0f, 0.7f}},
      // gain 2 log2(1 + 1) = 2 for a scaled maximum of 1
      {"4 relative", 4, 0.1f, {0.5f, 0.25f}, {0.1f, 0.15f}},
      {"4 clips at 1", 4, 1.0f, {0.5f, 0.9f}, {1.0f, 1.0f}},
      {"5 activity", 5, 0.85f, {0.5f, 0.1f}, {0.025f, 0.045f}},
      {"6 difference", 6, 0.85f, {0.5f, 0.7f}, {0.5f, 0.2f}},
      {"7 smoothing", 7, 0.5f, {0.4f, 0.6f}, {0.2f, 0.4f}},
      {"HID values outside 0..1 are clipped", 0, 0.85f, {-0.5f, 1.5f}, {0.0f, 1.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineModel();
    FakeHID::Install();
    AddVariables(2);
    a = AddAction();
    a->actBehaveMode = c.mode;
    a->actBehaValue = c.k;
    a->actBehaActValue = 1.0f;  // mode 5: decay far away
    PatchRecord& line = AddLine(0, kSrcHID, 0);
    EXPECT_THAT(FeedTicks(line, c.inputs), FloatsNear(c.outputs));
  }
}

TEST_F(FrontEndTest, FilterVariableOverrideAndDisplayValue) {
  a->actFilter = 0.1f;
  PatchRecord& line = AddLine(0, kSrcHID, 0);
  EXPECT_THAT(FeedTicks(line, {0.5f, 0.55f, 0.65f}), FloatsNear(std::vector<float>{0.5f, 0.65f}));
  EXPECT_FLOAT_EQ(line.patchDisplayValue, 0.65f * 127.0f);

  // The input variable replaces every value field of the source.
  a->actUseVariable = 1;
  a->actBehaSelVarNr = 1;
  ResolveActionPointers(a);
  Var(1) = 0.25f;
  EXPECT_THAT(FeedTicks(line, {0.9f}), FloatsNear(std::vector<float>{0.25f}));
  EXPECT_FLOAT_EQ(line.patchSrc.hid->hsrcValue, 0.25f);
  EXPECT_FLOAT_EQ(line.patchDisplayValue, 0.25f * 127.0f);
}

TEST_F(FrontEndTest, IdleTicksResetTheDifferenceReference) {
  a->actBehaveMode = 6;
  a->actBehaDeltaTime = 2;
  PatchRecord& line = AddLine(0, kSrcHID, 0);
  EXPECT_THAT(FeedTicks(line, {0.5f}), FloatsNear(std::vector<float>{0.5f}));
  EXPECT_EQ(a->actIdleTicks, 0);
  Ticks(3);  // no new data
  EXPECT_EQ(a->actIdleTicks, 3);
  // More idle ticks than the delta time: the reference becomes the new value.
  EXPECT_THAT(FeedTicks(line, {0.7f}), FloatsNear(std::vector<float>{0.0f}));
  EXPECT_EQ(a->actIdleTicks, 0);

  // Weeks of idle lines sharing the action: the count stops at the largest int.
  a->actIdleTicks = std::numeric_limits<int>::max() - 1;
  Ticks(3);
  EXPECT_EQ(a->actIdleTicks, std::numeric_limits<int>::max());
  EXPECT_THAT(FeedTicks(line, {0.9f}), FloatsNear(std::vector<float>{0.0f}));
  EXPECT_EQ(a->actIdleTicks, 0);
}

TEST_F(FrontEndTest, TimerLinesFollowTheirMaster) {
  AddTimers(2);
  PatchRecord& line = AddLine(0, kSrcTimer, 0);
  line.patchSrc.timer->tsrcID = 1;
  TimerList[1]->tsrcValue = 0.25f;
  TimerList[0]->tsrcValue = 0.75f;
  SrcProcessTask();
  SrcProcessTask();  // same value again: filtered
  TimerList[1]->tsrcValue = 0.5f;
  SrcProcessTask();
  EXPECT_THAT(out.Values(), FloatsNear(std::vector<float>{0.25f, 0.5f}));

  // A line whose timer is gone keeps its last value.
  line.patchSrc.timer->tsrcID = 7;
  TimerList[1]->tsrcValue = 0.9f;
  SrcProcessTask();
  EXPECT_FLOAT_EQ(line.patchSrc.timer->tsrcValue, 0.5f);
  EXPECT_EQ(out.sent.size(), 2u);
}

TEST_F(FrontEndTest, PollingDividerWithIntervalThree) {
  struct Case {
    const char* what;
    std::vector<int> kinds;     // per line
    std::vector<int> selected;  // per line, used in solo mode
    bool solo;
    std::vector<int> reads;     // HID reads per line over 9 ticks (-1: not an HID line)
  } cases[] = {
      {"HID at line 0", {kSrcHID, kSrcHID}, {1, 1}, false, {3, 3}},
      {"HID after a timer line", {kSrcTimer, kSrcHID, kSrcHID}, {1, 1, 1}, false, {-1, 3, 3}},
      {"first HID line skipped in solo", {kSrcHID, kSrcHID}, {0, 1}, true, {0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineModel();
    ResetPollingDividers();
    FakeHID::Install();
    AddVariables(1);
    AddAction();
    gMaxPollingInterval = 3;
    gSoloEnabled = c.solo ? 1 : 0;
    std::vector<PatchRecord*> lines;
    for (size_t l = 0; l < c.kinds.size(); ++l) {
      PatchRecord& line = AddLine(0, c.kinds[l], 0);
      line.patchSelected = c.selected[l];
      if (c.kinds[l] == kSrcHID) Feed(line, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f});
      lines.push_back(&line);
    }
    Ticks(9);
    for (size_t l = 0; l < lines.size(); ++l) {
      if (c.reads[l] < 0) continue;
      EXPECT_EQ(FakeHID::reads[lines[l]->patchSrc.hid], c.reads[l]) << "line " << l;
    }
  }
}

TEST_F(FrontEndTest, DecayOfActivityMode) {
  a->actBehaveMode = 5;
  a->actBehaActValue = 5.0f / 127.0f;  // ActivityTimes[5] = 6 ticks per step
  AddLine(0, kSrcHID, 0);              // a silent source
  a->actValue = 10.0f / 127.0f;
  a->actEntryValue = a->actValue;
  Ticks(5);
  EXPECT_TRUE(out.sent.empty());
  Ticks(1);
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_NEAR(out.sent[0].value, 9.0f / 127.0f, 1e-6);
  Ticks(6);
  ASSERT_EQ(out.sent.size(), 2u);
  EXPECT_NEAR(out.sent[1].value, 8.0f / 127.0f, 1e-6);

  // The period from a variable, index clamped to the table: 2.0 × 127 → entry 127 (480 ticks).
  a->actBehaFixed = 1;
  a->actBehaActVarNr = 0;
  ResolveActionPointers(a);
  Var(0) = 2.0f;
  a->actBehaActTime = 0;
  out.sent.clear();
  Ticks(479);
  EXPECT_TRUE(out.sent.empty());
  Ticks(1);
  EXPECT_EQ(out.sent.size(), 1u);

  // Nothing decays at 0.
  a->actValue = 0.0f;
  a->actBehaActTime = 0;
  out.sent.clear();
  Ticks(500);
  EXPECT_TRUE(out.sent.empty());
}

TEST_F(FrontEndTest, ActivityTimesTable) {
  InitActivityTimes();
  const std::pair<int, int> cases[] = {{0, 1},   {31, 32},  {32, 34},  {63, 96},
                                       {64, 100}, {95, 224}, {96, 232}, {127, 480}};
  for (auto [i, want] : cases) EXPECT_EQ(ActivityTimes[i], want) << i;
}

}  // namespace
}  // namespace zm::test
