// The action pipeline: change, continue conditions, stores and generate-output conditions.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace zm::test {
namespace {

// Each test starts with three variables and one action, a, on which the pipeline runs.
class PipelineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    AddVariables(3);
    a = AddAction();
  }
  // Runs the pipeline on v; true when the action generated output.
  bool Run(float v) {
    // Output counts as generated when out.sent grew during this single run.
    const size_t before = out.sent.size();
    a->actValue = v;
    ContinuePatchActivity(a, 0);
    return out.sent.size() > before;
  }
  _action* a = nullptr;
};

// G is the incoming value, X and Y are actContValue and actCont2Value, V is variable 0, P is the
// previous passed value, and scaled is the expected actContScaled.
struct ContinueCase {
  const char* what;
  short cmd;
  float G, X, Y, V, P;
  bool pass;
  float scaled;
};

TEST_F(PipelineTest, ContinueConditions) {
  const ContinueCase cases[] = {
      {"0 always", 0, 0.3f, 0.5f, 0.8f, 0, 0, true, 0.3f},
      {"1 below", 1, 0.25f, 0.5f, 0.8f, 0, 0, true, 0.5f},
      {"1 equal blocks", 1, 0.5f, 0.5f, 0.8f, 0, 0, false, 0},
      {"2 above", 2, 0.75f, 0.5f, 0.8f, 0, 0, true, 0.5f},
      {"2 below blocks", 2, 0.25f, 0.5f, 0.8f, 0, 0, false, 0},
      {"3 equal at 14 bit", 3, 0.50001f, 0.5f, 0.8f, 0, 0, true, 0.50001f},
      {"3 one step apart", 3, 0.5001f, 0.5f, 0.8f, 0, 0, false, 0},
      {"4 unchanged blocks", 4, 0.3f, 0.5f, 0.8f, 0, 0.3f, false, 0},
      {"4 changed", 4, 0.3f, 0.5f, 0.8f, 0, 0.2f, true, 0.3f},
      {"5 V below", 5, 0.4f, 0.5f, 0.8f, 0.2f, 0, true, 0.8f},
      {"5 V above blocks", 5, 0.4f, 0.5f, 0.8f, 0.6f, 0, false, 0},
      {"6 V above", 6, 0.75f, 0.5f, 0.8f, 0.9f, 0, true, 0.5f},
      {"7 V equal at 14 bit", 7, 0.4f, 0.5f, 0.8f, 0.50003f, 0, true, 0.4f},
      {"7 V unequal blocks", 7, 0.4f, 0.5f, 0.8f, 0.6f, 0, false, 0},
      {"8 big change", 8, 0.9f, 0.5f, 0.8f, 0, 0.1f, true, 0.8f},
      {"8 small change blocks", 8, 0.9f, 0.5f, 0.8f, 0, 0.8f, false, 0},
      {"9 small change", 9, 0.3f, 0.5f, 0.8f, 0, 0.25f, true, 0.6f},
      {"10 equal at 14 bit blocks", 10, 0.50001f, 0.5f, 0.8f, 0, 0, false, 0},
      {"10 unequal", 10, 0.6f, 0.5f, 0.8f, 0, 0, true, 0.6f},
      {"11 V unequal", 11, 0.6f, 0.5f, 0.8f, 0.7f, 0, true, 0.6f},
      {"11 V equal blocks", 11, 0.6f, 0.5f, 0.8f, 0.50001f, 0, false, 0},
      {"12 lower bound inclusive", 12, 0.25f, 0.25f, 0.5f, 0, 0, true, 0.0f},
      {"12 inside", 12, 0.4f, 0.25f, 0.5f, 0, 0, true, 0.6f},
      {"12 upper bound exclusive", 12, 0.5f, 0.25f, 0.5f, 0, 0, false, 0},
      {"13 V at upper bound", 13, 0.4f, 0.25f, 0.5f, 0.5f, 0, true, 0.4f},
      {"13 V outside blocks", 13, 0.4f, 0.25f, 0.5f, 0.6f, 0, false, 0},
      {"14 at upper bound", 14, 0.5f, 0.25f, 0.5f, 0, 0, true, 1.0f},
      {"14 below", 14, 0.1f, 0.25f, 0.5f, 0, 0, true, -0.6f},
      {"14 inside blocks", 14, 0.3f, 0.25f, 0.5f, 0, 0, false, 0},
      {"14 X equal Y: no division by zero", 14, 0.7f, 0.5f, 0.5f, 0, 0, true, 0.7f},
      {"15 V above", 15, 0.4f, 0.25f, 0.5f, 0.51f, 0, true, 0.4f},
      {"15 V at upper bound blocks", 15, 0.4f, 0.25f, 0.5f, 0.5f, 0, false, 0},
      {"16 blocks", 16, 0.4f, 0.25f, 0.5f, 0, 0, false, 0},
      {"-1 blocks", -1, 0.4f, 0.25f, 0.5f, 0, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    a->actContCmd = c.cmd;
    a->actContValue = c.X;
    a->actCont2Value = c.Y;
    Var(0) = c.V;
    a->actPrevValue = c.P;
    EXPECT_EQ(Run(c.G), c.pass);
    if (c.pass) {
      // A passing run sets the result to G, writes the same scaled value to both scaled fields and
      // makes G the new P.
      EXPECT_FLOAT_EQ(a->actContResult, c.G);
      EXPECT_NEAR(a->actContScaled, c.scaled, 1e-5);
      EXPECT_NEAR(a->actOutScaled, c.scaled, 1e-5);
      EXPECT_FLOAT_EQ(a->actPrevValue, c.G);
    } else {
      // A blocked run marks the result with -1.
      EXPECT_EQ(a->actContResult, -1.0f);
      EXPECT_FLOAT_EQ(a->actPrevValue, c.P);  // a blocked run keeps P
    }
  }
}

TEST_F(PipelineTest, ThresholdFromAVariableAndZeroDivisors) {
  // X from variable 1; conditions 12..15 ignore it and use the fixed X.
  a->actContFixed = 1;
  a->actContVarNr = 1;
  ResolveActionPointers(a);
  a->actContValue = 0.9f;

  Var(1) = 0.5f;
  a->actContCmd = 2;
  EXPECT_TRUE(Run(0.75f));
  EXPECT_NEAR(a->actContScaled, 0.5f, 1e-6);

  // X = 1 from the variable: condition 6 divides by 1 - X.
  Var(1) = 1.0f;
  Var(0) = 1.5f;  // V
  a->actContCmd = 6;
  EXPECT_TRUE(Run(0.75f));
  // X = 1 would divide by 1 - X = 0; instead the scaled value falls back to G, 0.75, and stays
  // finite.
  EXPECT_FLOAT_EQ(a->actContScaled, 0.75f);
  EXPECT_TRUE(std::isfinite(a->actOutScaled));

  // X = 0 from the variable: condition 5 divides by X.
  Var(1) = 0.0f;
  Var(0) = -0.1f;
  a->actContCmd = 5;
  EXPECT_TRUE(Run(0.3f));
  // Likewise X = 0 for condition 5 falls back to G, 0.3.
  EXPECT_FLOAT_EQ(a->actContScaled, 0.3f);

  // Condition 12 uses the fixed X (0.9), not the variable.
  a->actContCmd = 12;
  a->actCont2Value = 0.95f;
  // The range is the fixed 0.9 up to 0.95, so 0.5 blocks and 0.92 passes, even though variable 1
  // holds 0.
  EXPECT_FALSE(Run(0.5f));
  EXPECT_TRUE(Run(0.92f));
}

// Condition 4 compares G with the last value that passed, and a blocked run writes no store.
TEST_F(PipelineTest, BlockedRunStoresNothingAndChangedComparesWithLastPassed) {
  a->actContCmd = 4;
  a->actStoreCmd = 1;
  a->actStoreVarNr = 1;
  ResolveActionPointers(a);
  EXPECT_TRUE(Run(0.3f));
  EXPECT_FLOAT_EQ(Var(1), 0.3f);
  EXPECT_FALSE(Run(0.3f));  // unchanged
  EXPECT_FLOAT_EQ(Var(1), 0.3f);
  EXPECT_FLOAT_EQ(a->actPrevValue, 0.3f);

  a->actContCmd = 1;  // G < X with X = 64/127: 0.9 blocks, P stays 0.3
  EXPECT_FALSE(Run(0.9f));
  EXPECT_FLOAT_EQ(a->actPrevValue, 0.3f);
  a->actContCmd = 4;
  EXPECT_TRUE(Run(0.9f));  // compares with 0.3, the last value that passed
}

TEST_F(PipelineTest, ChangeSection) {
  _tab* t = AddTable();
  for (int i = 0; i < kTablePoints; ++i) t->tabValues[i] = static_cast<float>(i) / kTablePoints;
  // The bounds start inverted, so the first lookup input widens them; afterwards they hold -0.5
  // and 1.5, the extremes looked up.
  t->tabInputMin = 0.999999f;
  t->tabInputMax = 0.0f;
  ResolveActionPointers(a);
  // The single table is the default for the change section.
  ASSERT_EQ(a->actChangeTab, t);

  struct Case {
    const char* what;
    short cmd;
    int fixed;
    float operand;
    float v;
    float G;
  } cases[] = {
      {"none", 0, 0, 0, 0.4f, 0.4f},
      {"lookup", 1, 0, 0, 0.5f, 0.5f},
      {"lookup of 1 takes the last point", 1, 0, 0, 1.0f, 65535.0f / 65536.0f},
      {"lookup above 1 takes the last point", 1, 0, 0, 1.5f, 65535.0f / 65536.0f},
      {"lookup below 0 takes point 0", 1, 0, 0, -0.5f, 0.0f},
      {"add", 2, 0, 0.25f, 0.5f, 0.75f},
      {"add saturates", 2, 0, 0.75f, 0.5f, 1.0f},
      {"subtract", 3, 0, 0.25f, 0.5f, 0.25f},
      {"subtract saturates", 3, 0, 0.75f, 0.5f, 0.0f},
      {"add the variable", 2, 1, 0.1f, 0.5f, 0.6f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    a->actChangeCmd = c.cmd;
    a->actChangeFixed = c.fixed;
    // In the fixed case, actChangeValue is 0.9 but variable 0 holds 0.1; the expected 0.5 + 0.1 =
    // 0.6 shows the variable is used.
    a->actChangeValue = c.fixed ? 0.9f : c.operand;
    Var(0) = c.operand;
    Run(c.v);
    EXPECT_NEAR(a->actChangeResult, c.G, 1e-6);
  }
  // The lookups learned their inputs.
  EXPECT_FLOAT_EQ(t->tabInputMin, -0.5f);
  EXPECT_FLOAT_EQ(t->tabInputMax, 1.5f);

  a->actChangeCmd = 1;
  // A NaN lookup input reads point 0, whose value is 0.
  Run(std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(a->actChangeResult, 0.0f);
}

struct StoreCase {
  const char* what;
  short cmd;
  int wrap;
  float R;        // the value that passes (G)
  float P;        // the previous change result
  float var1;     // store target
  float var2;     // second store target
  float constant; // actStoreValue
  float want1;
  float want2;
};

// Command 1 stores R in variable 1, and command 3 stores |R - P|, so 0.9 - 0.4 = 0.5. Command 4
// copies variable 1 into variable 2, and command 5 writes the constant into variable 2. Command 6
// adds the constant to variable 2 (0.5 + 0.1 = 0.6), and command 7 subtracts it. Both clip at 0
// and 1 unless wrap is set. Commands 0 and 9 leave both variables unchanged.
TEST_F(PipelineTest, StoresIntoVariables) {
  a->actStoreVarNr = 1;
  a->actStoreVar2Nr = 2;
  ResolveActionPointers(a);
  const StoreCase cases[] = {
      {"1 value", 1, 0, 0.4f, 0, 0, 0, 0, 0.4f, 0},
      {"3 difference", 3, 0, 0.4f, 0.9f, 0, 0, 0, 0.5f, 0},
      {"4 copy", 4, 0, 0.4f, 0, 0.7f, 0, 0, 0.7f, 0.7f},
      {"5 constant", 5, 0, 0.4f, 0, 0, 0.1f, 0.3f, 0, 0.3f},
      {"6 step", 6, 0, 0.4f, 0, 0, 0.5f, 0.1f, 0, 0.6f},
      {"6 clips at 1", 6, 0, 0.4f, 0, 0, 0.95f, 0.1f, 0, 1.0f},
      {"6 wraps", 6, 1, 0.4f, 0, 0, 0.95f, 0.1f, 0, 0.04213f},
      {"6 wrap never goes below 0", 6, 1, 0.4f, 0, 0, 0.9999f, 0.0003f, 0, 0.0f},
      {"7 step", 7, 0, 0.4f, 0, 0, 0.5f, 0.1f, 0, 0.4f},
      {"7 clips at 0", 7, 0, 0.4f, 0, 0, 0.05f, 0.1f, 0, 0.0f},
      {"7 wraps", 7, 1, 0.4f, 0, 0, 0.05f, 0.1f, 0, 0.95787f},
      {"7 wrap never goes above 1", 7, 1, 0.4f, 0, 0, 0.0001f, 0.0003f, 0, 1.0f},
      {"0 stores nothing", 0, 0, 0.4f, 0, 0.2f, 0.3f, 0.1f, 0.2f, 0.3f},
      {"9 stores nothing", 9, 0, 0.4f, 0, 0.2f, 0.3f, 0.1f, 0.2f, 0.3f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    a->actStoreCmd = c.cmd;
    a->actStoreWrap = c.wrap;
    a->actStoreValue = c.constant;
    a->actPrevValue = c.P;
    Var(1) = c.var1;
    Var(2) = c.var2;
    EXPECT_TRUE(Run(c.R));
    EXPECT_NEAR(Var(1), c.want1, 1e-5);
    EXPECT_NEAR(Var(2), c.want2, 1e-5);
  }
}

TEST_F(PipelineTest, StoresIntoTables) {
  _tab* t = AddTable();
  a->actStoreTabIndexVarNr = 1;
  a->actStoreVarNr = 2;
  ResolveActionPointers(a);
  struct Case {
    const char* what;
    short cmd;
    int type;
    int numbers;
    float position;
    int first;  // first point written, -1 none
    int count;
  } cases[] = {
      {"curve: 512 points", 2, 0, 0, 0.5f, 63 * 512, 512},
      {"curve at 1: the last block", 2, 0, 0, 1.0f, 127 * 512, 512},
      {"number list of 3 at 0.5", 2, 1, 3, 0.5f, 32768, 21845},
      {"number list of 1 cut at the end", 2, 1, 1, 0.5f, 32768, 32768},
      {"number list at 1: nothing remains", 2, 1, 3, 1.0f, -1, 0},
      {"number list without a count writes blocks", 2, 1, 0, 0.5f, 63 * 512, 512},
      {"position above 1 is clamped", 2, 1, 3, 7.0f, -1, 0},
      {"negative position is clamped", 2, 0, 0, -3.0f, 0, 512},
      {"NaN position is point 0", 2, 0, 0, std::numeric_limits<float>::quiet_NaN(), 0, 512},
      {"8 stores the variable", 8, 1, 3, 0.5f, 32768, 21845},
      {"count beyond the points writes nothing", 2, 1, 70000, 0.5f, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every point is set to the -1 sentinel, so the points a store wrote can be counted.
    for (float& p : t->tabValues) p = -1.0f;
    // Curve tables store 512-point blocks at int(p * 127) * 512, so 0.5 starts at 63 * 512. Number
    // lists write 65536 / count points from int(p * 65536), so a count of 3 at 0.5 gives 21845
    // points from 32768, cut at the table end. Positions are clamped to 0..1, and NaN becomes 0.
    t->tabType = c.type;
    t->tabNumberCount = c.numbers;
    a->actStoreCmd = c.cmd;
    Var(1) = c.position;
    Var(2) = 0.25f;
    EXPECT_TRUE(Run(0.75f));
    // Command 8 stores variable 2 (0.25) instead of the passing value.
    const float want = c.cmd == 8 ? 0.25f : 0.75f;
    int written = 0;
    int first = -1;
    for (int i = 0; i < kTablePoints; ++i) {
      if (t->tabValues[i] != -1.0f) {
        EXPECT_EQ(t->tabValues[i], want);
        if (first < 0) first = i;
        ++written;
      }
    }
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(written, c.count);
  }
}

// Inside a run (a tick or an input run) stores into tables are kept pending and written out at
// its end. A sequence of stores and lookups in one run must read and leave exactly what stores
// that write every point at once read and leave.
TEST_F(PipelineTest, StoresOfARunReadAndLeaveWhatImmediateStoresDo) {
  // Stores inside a TableStoreRun scope are checked against a reference table that is updated at
  // once, both by lookups during the run and point by point after it ends.
  _tab* t = AddTable();
  a->actStoreCmd = 2;
  a->actStoreTabNr = 0;
  a->actStoreTabIndexVarNr = 1;
  ResolveActionPointers(a);
  _action* look = AddAction();
  look->actChangeCmd = 1;
  look->actChangeTabNr = 0;
  ResolveActionPointers(look);

  struct Op {
    bool store;
    float at;     // store position, or lookup input
    float value;  // stored value
  };
  // The points a store writes, as the store has always computed them.
  const auto range = [&](float p, int* first, int* end) {
    // Writing !(p > 0) sends NaN as well as negative positions to 0, as the store does.
    p = !(p > 0.0f) ? 0.0f : (p > 1.0f ? 1.0f : p);
    int count = 512;
    *first = static_cast<int>(p * 127.0f) * 512;
    if (t->tabType == 1 && t->tabNumberCount > 0) {
      // A count larger than the table gives 0 points per number, so such a store writes nothing.
      count = kTablePoints / t->tabNumberCount;
      *first = static_cast<int>(p * 65536.0f);
    }
    *end = *first + count > kTablePoints ? kTablePoints : *first + count;
  };
  const auto check = [&](const char* what, int type, int numbers, const std::vector<Op>& ops) {
    SCOPED_TRACE(what);
    t->tabType = type;
    t->tabNumberCount = numbers;
    std::vector<float> ref(kTablePoints);
    // The table and the reference start identical, so any difference comes from the stores.
    for (int i = 0; i < kTablePoints; ++i) ref[i] = t->tabValues[i] = float(i) / kTablePoints;
    {
      TableStoreRun run;
      for (size_t k = 0; k < ops.size(); ++k) {
        const Op& op = ops[k];
        if (op.store) {
          Var(1) = op.at;
          a->actValue = op.value;
          ContinuePatchActivity(a, 0);
          int first, end;
          range(op.at, &first, &end);
          for (int i = first; i < end; ++i) ref[i] = op.value;
        } else {
          look->actValue = op.at;
          ContinuePatchActivity(look, 0);
          // A lookup reads point int(at * kTablePoints), clamped to the last point, and must equal
          // the reference at that moment.
          int i = static_cast<int>(op.at * kTablePoints);
          if (i > kTablePoints - 1) i = kTablePoints - 1;
          ASSERT_EQ(look->actChangeResult, ref[i]) << "lookup " << k << " at point " << i;
        }
      }
    }
    // Once run is destroyed, every point must match the reference.
    for (int i = 0; i < kTablePoints; ++i)
      ASSERT_EQ(t->tabValues[i], ref[i]) << "point " << i;
  };

  // in at 0.30 and out at 0.10 fall inside or outside the 0.25 store, and end at 0.999 reads near
  // the last point.
  const Op in{false, 0.30f, 0}, out{false, 0.10f, 0}, end{false, 0.999f, 0};
  check("one store, lookups inside and outside it", 1, 1,
        {in, {true, 0.25f, 0.5f}, in, out, end});
  check("the same range twice", 1, 1, {{true, 0.25f, 0.5f}, {true, 0.25f, 0.75f}, in, end});
  check("a larger store covers the pending one", 1, 1,
        {{true, 0.5f, 0.5f}, {true, 0.25f, 0.75f}, in, end});
  check("a store inside the pending one splits it", 1, 4,
        {{true, 0.25f, 0.5f}, {true, 0.3f, 0.75f}, in, {false, 0.26f, 0}, {false, 0.49f, 0}});
  check("partial overlaps on both sides", 1, 4,
        {{true, 0.2f, 0.1f}, {true, 0.4f, 0.2f}, {true, 0.3f, 0.3f}, in, {false, 0.45f, 0},
         {false, 0.21f, 0}, {false, 0.62f, 0}});
  check("disjoint stores then one across them", 1, 8,
        {{true, 0.1f, 0.1f}, {true, 0.5f, 0.2f}, {true, 0.8f, 0.3f}, {false, 0.55f, 0},
         {true, 0.0f, 0.4f}, {false, 0.05f, 0}, {false, 0.12f, 0}, {false, 0.55f, 0}});
  check("curve tables store 512-point blocks", 0, 0,
        {{true, 0.3f, 0.1f}, {true, 0.3f, 0.2f}, {true, 0.31f, 0.3f}, in, {false, 0.306f, 0}});
  check("stores that write nothing", 1, 70000, {{true, 0.5f, 0.1f}, {false, 0.5f, 0}});
  check("a store at the end of a number list", 1, 3, {{true, 1.0f, 0.1f}, end});

  // More fills than a table keeps: the older ones are written out on the way.
  std::vector<Op> many;
  // 400 stores spaced 1/512 apart, with a lookup after every 50th, exceed what one run keeps
  // pending.
  for (int k = 0; k < 400; ++k) {
    many.push_back({true, float(k) / 512.0f, float(k % 7) / 8.0f});
    if (k % 50 == 0) many.push_back({false, float(k) / 512.0f + 0.0001f, 0});
  }
  many.push_back({true, 0.5f, 0.9f});
  many.push_back({false, 0.6f, 0});
  many.push_back({false, 0.3f, 0});
  check("more fills than a table keeps", 1, 1024, many);

  // Random sequences over both kinds of table.
  std::mt19937 rng(4040);
  for (int round = 0; round < 30; ++round) {
    std::vector<Op> ops;
    for (int k = 0; k < 60; ++k)
      ops.push_back({rng() % 3 != 0, float(rng() % 1000) / 999.0f, float(rng() % 100) / 100.0f});
    const int numbers[] = {1, 2, 3, 16, 100};
    check("random", round % 4 == 0 ? 0 : 1, numbers[rng() % 5], ops);
  }
}

TEST_F(PipelineTest, GenerateOutputConditions) {
  // G' is variable 1. X' is variable 2 when fixed is set, and actGenOutValue otherwise.
  a->actGenOutVarNr = 1;       // G'
  a->actGenOutValueVarNr = 2;  // X' when fixed is set
  ResolveActionPointers(a);
  struct Case {
    const char* what;
    short cmd;
    byte fixed;
    float Gp, Xp, Yp, varX;
    bool pass;
    float scaled;
  } cases[] = {
      {"0 never", 0, 0, 0.5f, 0.5f, 0.8f, 0, false, 0},
      {"1 always", 1, 0, 0.5f, 0.5f, 0.8f, 0, true, 0.6f},
      {"2 below", 2, 0, 0.2f, 0.5f, 0.8f, 0, true, 1.2f},
      {"2 not below", 2, 0, 0.5f, 0.5f, 0.8f, 0, false, 0},
      {"2 X' 0 from a variable", 2, 1, -0.2f, 0.5f, 0.8f, 0.0f, true, 0.6f},
      {"3 above", 3, 0, 0.7f, 0.5f, 0.8f, 0, true, 0.2f},
      {"3 X' from a variable", 3, 1, 0.7f, 0.9f, 0.8f, 0.6f, true, 0.0f},
      {"3 X' 1 from a variable", 3, 1, 1.5f, 0.5f, 0.8f, 1.0f, true, 0.6f},
      {"4 equal at 14 bit", 4, 0, 0.50001f, 0.5f, 0.8f, 0, true, 0.6f},
      {"4 unequal", 4, 0, 0.6f, 0.5f, 0.8f, 0, false, 0},
      {"5 inside inclusive", 5, 0, 0.8f, 0.5f, 0.8f, 0, true, 0.6f},
      {"5 ignores the variable X'", 5, 1, 0.6f, 0.5f, 0.8f, 0.7f, true, 0.6f},
      {"5 outside", 5, 0, 0.9f, 0.5f, 0.8f, 0, false, 0},
      {"6 unequal", 6, 0, 0.6f, 0.5f, 0.8f, 0, true, 0.6f},
      {"6 equal at 14 bit", 6, 0, 0.50001f, 0.5f, 0.8f, 0, false, 0},
      {"7 outside below", 7, 0, 0.4f, 0.5f, 0.8f, 0, true, 0.6f},
      {"7 outside above", 7, 0, 0.9f, 0.5f, 0.8f, 0, true, 0.6f},
      {"7 inside", 7, 0, 0.6f, 0.5f, 0.8f, 0, false, 0},
      {"8 never", 8, 0, 0.6f, 0.5f, 0.8f, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    a->actGenOutCmd = c.cmd;
    a->actGenOutCmdFixed = c.fixed;
    a->actGenOutValue = c.Xp;
    a->actGenOut2Value = c.Yp;
    Var(1) = c.Gp;
    Var(2) = c.varX;
    // The -7 sentinel shows that a run with no output leaves the output values untouched.
    a->actOutValue = a->actOutScaled = -7.0f;
    EXPECT_EQ(Run(0.6f), c.pass);
    if (c.pass) {
      EXPECT_FLOAT_EQ(a->actOutValue, 0.6f);
      EXPECT_NEAR(a->actOutScaled, c.scaled, 1e-5);
    } else {
      EXPECT_EQ(a->actOutValue, -7.0f);
    }
  }
}

// With X 0.8 and X' 0.3, the combinations give 0.5 (0.8 - 0.3), its negative -0.5, 0 for condition
// 2 with generate condition 3, and 1 for generate condition 1.
TEST_F(PipelineTest, ScaledRange) {
  a->actContValue = 0.8f;
  a->actGenOutValue = 0.3f;
  a->actContCmd = 1;
  a->actGenOutCmd = 3;
  EXPECT_NEAR(CalcScaledRange(a), 0.5f, 1e-6);
  a->actContCmd = 2;
  a->actGenOutCmd = 2;
  EXPECT_NEAR(CalcScaledRange(a), -0.5f, 1e-6);
  a->actGenOutCmd = 3;
  EXPECT_EQ(CalcScaledRange(a), 0.0f);
  a->actGenOutCmd = 1;
  EXPECT_EQ(CalcScaledRange(a), 1.0f);
}

}  // namespace
}  // namespace zm::test
