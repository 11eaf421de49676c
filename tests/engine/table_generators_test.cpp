// The table generators: span and band from the selection, the shapes, the descriptor each keeps
// in step (checked by rebuilding the table from it), the numbers text checks, the scaled ramp,
// and the bookkeeping around them (undo snapshot, redisplay, pause flag, refusals).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/table_generators.h"
#include "tests/engine/table_test_util.h"

namespace zm::test {
namespace {

class RecordingTableHooks : public TableEditHooks {
 public:
  void StoreTableEdit(int index, int mode) override {
    calls.push_back("store " + std::to_string(index) + " " + std::to_string(mode));
    if (!gDontRun.load()) ++storesUnpaused;
  }
  void ShowSelectedTable(int index) override { calls.push_back("show " + std::to_string(index)); }
  void SetConfigChanged() override { calls.push_back("changed"); }
  void EndNumbersEdit() override { calls.push_back("end edit"); }
  std::vector<std::string> calls;
  // Undo copies taken while the tick could be storing into the table.
  int storesUnpaused = 0;
};

class TableGeneratorTest : public TableFixture {
 protected:
  void SetUp() override {
    TableFixture::SetUp();
    SetTableEditHooks(&hooks);
  }
  void TearDown() override {
    SetTableEditHooks(nullptr);
    TableFixture::TearDown();
  }

  // A view of 400 x 210 pixels: the curve area is 200 pixels high.
  static TableGeneratorView View(float x = 0, float y = 0, float w = 0, float h = 0,
                                 bool invert = false) {
    TableGeneratorView v;
    v.selectX = x;
    v.selectY = y;
    v.selectWidth = w;
    v.selectHeight = h;
    v.viewWidth = 400;
    v.viewHeight = 210;
    v.invert = invert;
    v.range = 127.0f;
    return v;
  }

  RecordingTableHooks hooks;
};

using Generator = bool (*)(int, const TableGeneratorView&);

TEST_F(TableGeneratorTest, SpanAndBand) {
  const struct {
    float x, y, w, h;
    int start, count;
    float yLow, yHigh;
  } cases[] = {
      {100, 50, 100, 100, 16384, 16384, 0.249999f, 0.749999f},
      {200, 150, -100, -100, 16384, 16384, 0.249999f, 0.749999f},  // dragged up and left
      {-50, -20, 600, 300, 0, 65536, 0.0f, 0.999999f},             // clamped to the graph
      {300, 100, 0, 50, 49152, 0, 0.249999f, 0.499999f},           // no width: no points
  };
  for (const auto& c : cases) {
    const TableSpan s = ComputeTableSpan(View(c.x, c.y, c.w, c.h));
    EXPECT_FALSE(s.whole);
    EXPECT_EQ(s.start, c.start) << c.x << "," << c.w;
    EXPECT_EQ(s.count, c.count) << c.x << "," << c.w;
    EXPECT_NEAR(s.yLow, c.yLow, 1e-6);
    EXPECT_NEAR(s.yHigh, c.yHigh, 1e-6);
  }
  const TableSpan whole = ComputeTableSpan(View());
  EXPECT_TRUE(whole.whole);
  EXPECT_EQ(whole.start, 0);
  EXPECT_EQ(whole.count, kTablePoints);
  EXPECT_EQ(whole.yLow, 0.0f);
  EXPECT_EQ(whole.yHigh, 0.999999f);

  // A view without size does not make a span outside the table.
  TableGeneratorView v = View(10, 10, 10, 10);
  v.viewWidth = 0;
  v.viewHeight = 10;
  const TableSpan s = ComputeTableSpan(v);
  EXPECT_GE(s.start, 0);
  EXPECT_LE(s.start + s.count, kTablePoints);
}

TEST_F(TableGeneratorTest, WholeTableDescriptors) {
  const struct {
    Generator gen;
    bool invert;
    const char* text;
  } cases[] = {
      {GenerateLinearTable, false, "lin,127.0000,0.00,127.00;"},
      {GenerateLinearTable, true, "lin,127.0000,127.00,0.00;"},
      {GenerateLogTable, false, "log,127.0000,0.00,127.00;"},
      {GenerateLogTable, true, "exp,127.0000,127.00,0.00;"},
      {GenerateExpTable, false, "exp,127.0000,0.00,127.00;"},
      {GenerateExpTable, true, "log,127.0000,127.00,0.00;"},
      {GenerateRandomTable, false, "rnd,127.0000,0.00,127.00;"},
      {GenerateRandomTable, true, "rnd,127.0000,0.00,127.00;"},
  };
  for (const auto& c : cases) {
    _tab* t = T(1);
    FillSentinel(t);
    t->tabType = 1;
    t->tabPoints = 4;
    hooks.calls.clear();
    ASSERT_TRUE(c.gen(1, View(0, 0, 0, 0, c.invert)));
    EXPECT_EQ(Input(t), c.text);
    EXPECT_EQ(t->tabType, 0);
    EXPECT_EQ(t->tabPoints, kTablePoints);
    EXPECT_EQ(FirstSentinel(t), kTablePoints) << c.text;
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"store 1 1", "show 1", "changed"}));
  }
}

TEST_F(TableGeneratorTest, WholeTableShapes) {
  _tab* t = T();
  // The points are those the descriptor gives on a reload: full input gives exactly the full level.
  ASSERT_TRUE(GenerateLinearTable(0, View()));
  for (int j : {0, 1, 32768, 65535})
    EXPECT_NEAR(t->tabValues[j], static_cast<float>(j) / 65535, 1e-6) << j;
  EXPECT_EQ(t->tabValues[65535], 1.0f);
  ASSERT_TRUE(GenerateLinearTable(0, View(0, 0, 0, 0, true)));
  EXPECT_EQ(t->tabValues[0], 1.0f);
  EXPECT_EQ(t->tabValues[65535], 0.0f);

  // Logarithmic: above the rising straight line; inverted, below the falling one.
  ASSERT_TRUE(GenerateLogTable(0, View()));
  EXPECT_EQ(t->tabValues[0], 0.0f);
  EXPECT_GT(t->tabValues[16384], 0.5f);
  ASSERT_TRUE(GenerateLogTable(0, View(0, 0, 0, 0, true)));
  EXPECT_EQ(t->tabValues[0], 1.0f);
  EXPECT_LT(t->tabValues[49152], 0.25f);
  // Exponential: below the rising straight line; inverted, above the falling one.
  ASSERT_TRUE(GenerateExpTable(0, View()));
  EXPECT_EQ(t->tabValues[65535], 1.0f);
  EXPECT_LT(t->tabValues[49152], 0.5f);
  ASSERT_TRUE(GenerateExpTable(0, View(0, 0, 0, 0, true)));
  EXPECT_FLOAT_EQ(t->tabValues[65535], 0.0f);
  EXPECT_GT(t->tabValues[16384], 0.75f);
  // Their steep ends stop at the band: every point within the data range.
  for (Generator gen : {GenerateLogTable, GenerateExpTable}) {
    for (bool inverted : {false, true}) {
      ASSERT_TRUE(gen(0, View(0, 0, 0, 0, inverted)));
      for (float v : t->tabValues) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
      }
    }
  }

  // Random ignores the invert checkbox: values inside the band.
  ASSERT_TRUE(GenerateRandomTable(0, View(0, 0, 0, 0, true)));
  for (float v : t->tabValues) {
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
  }
}

TEST_F(TableGeneratorTest, SelectionAppendsAnOffsetSegment) {
  // From x = 0 to the middle of the graph, band 31.75 .. 95.25 units.
  const TableGeneratorView sel = View(0, 50, 200, 100);
  const struct {
    Generator gen;
    bool invert;
    const char* segment;
  } cases[] = {
      {GenerateExpTable, false, "xofs,0.0000,63.5000,31.75,95.25;"},
      {GenerateExpTable, true, "gofs,0.0000,63.5000,95.25,31.75;"},
      {GenerateLogTable, false, "gofs,0.0000,63.5000,31.75,95.25;"},
      {GenerateLogTable, true, "xofs,0.0000,63.5000,95.25,31.75;"},
      {GenerateLinearTable, false, "lofs,0.0000,63.5000,31.75,95.25;"},
      {GenerateLinearTable, true, "lofs,0.0000,63.5000,95.25,31.75;"},
      {GenerateRandomTable, true, "rofs,0.0000,63.5000,31.75,95.25;"},
  };
  for (const auto& c : cases) {
    TableGeneratorView v = sel;
    v.invert = c.invert;
    _tab* t = T();
    FillSentinel(t);
    SetInput(t, "lin,127.00,0.00,127.00;");
    t->tabType = 0;
    ASSERT_TRUE(c.gen(0, v));
    EXPECT_EQ(Input(t), std::string("lin,127.00,0.00,127.00,") + c.segment);
    // 63.5 units read back as 32767 points: the segment's own points, as on a reload.
    EXPECT_EQ(FirstSentinel(t), 32767);
    EXPECT_EQ(FirstWritten(t, 32767), kTablePoints);
    for (int i = 0; i < 32767; ++i) {
      ASSERT_GE(t->tabValues[i] * 127, 31.75f - 0.5f) << c.segment;
      ASSERT_LE(t->tabValues[i] * 127, 95.25f + 0.5f) << c.segment;
    }
  }

  // On a number list the list first becomes "lin" segments and the table a curve table.
  _tab* t = T();
  SetInput(t, "0,127;");
  t->tabType = 1;
  t->tabNumberCount = 2;
  ASSERT_TRUE(GenerateExpTable(0, sel));
  EXPECT_EQ(Input(t),
            "lin,63.5000,0.00,0.00,lin,63.5000,127.00,127.00,xofs,0.0000,63.5000,31.75,95.25;");
  EXPECT_EQ(t->tabType, 0);
  EXPECT_EQ(t->tabNumberCount, 2);

  // A descriptor without ";" is still separated from the new segment.
  SetInput(t, "64");
  ASSERT_TRUE(GenerateLinearTable(0, View(200, 0, 200, 200)));
  EXPECT_EQ(Input(t), "64,lofs,63.5000,63.5000,0.00,127.00;");
}

TEST_F(TableGeneratorTest, SmallSpansAndBands) {
  _tab* t = T();
  // One point wide: its segment's length, written with four decimals, reads back as no point,
  // so the points stay as a reload leaves them.
  const float onePoint = 400.0f / 65536;  // one point wide
  for (Generator gen : {GenerateLogTable, GenerateExpTable}) {
    for (bool inv : {false, true}) {
      FillSentinel(t);
      ASSERT_TRUE(gen(0, View(0, 50, onePoint * 1.5f, 100, inv)));
      EXPECT_EQ(FirstWritten(t), kTablePoints);
      EXPECT_NE(Input(t).find("ofs,0.0000,0.0019,"), std::string::npos) << Input(t);
    }
  }
  // A band under one unit has no finite logarithm: a straight line within the band (the full
  // width reads back as 65535 points).
  for (Generator gen : {GenerateLogTable, GenerateExpTable}) {
    FillSentinel(t);
    ASSERT_TRUE(gen(0, View(0, 100, 400, 1.0f)));  // 0.635 units high, written as 0.64
    const float a = t->tabValues[0], b = t->tabValues[65534];
    EXPECT_NEAR(std::fabs(b - a) * 127, 0.64f, 0.01f);
    for (int j : {16383, 32767, 49151}) {
      ASSERT_TRUE(std::isfinite(t->tabValues[j]));
      EXPECT_NEAR(t->tabValues[j], a + (b - a) * j / 65534.0f, 1e-6);
    }
  }
  // No width: no points, but the segment with length 0 is written.
  FillSentinel(t);
  SetInput(t, "lin,127.00,0.00,127.00;");
  ASSERT_TRUE(GenerateLinearTable(0, View(200, 0, 0, 100)));
  EXPECT_EQ(FirstWritten(t), kTablePoints);
  EXPECT_EQ(Input(t), "lin,127.00,0.00,127.00,lofs,63.5000,0.0000,63.50,127.00;");
}

TEST_F(TableGeneratorTest, NumbersGenerator) {
  _tab* t = T();
  ASSERT_TRUE(GenerateScriptTable(0, View(), "0,64,127;"));
  EXPECT_EQ(t->tabValues[0], 0.0f);
  EXPECT_EQ(t->tabValues[21845], 64.0f / 127);
  EXPECT_EQ(t->tabValues[65534], 1.0f);
  EXPECT_EQ(t->tabValues[65535], 1.0f) << "the last number reaches the end of the table";
  EXPECT_EQ(Input(t), "0,64,127;");
  EXPECT_EQ(t->tabType, 1);
  EXPECT_EQ(t->tabNumberCount, 3);
  EXPECT_EQ(hooks.calls,
            (std::vector<std::string>{"end edit", "store 0 1", "show 0", "changed"}));

  // On a selection: an "nofs" segment with the text as typed; the type stays a curve.
  FillSentinel(t);
  SetInput(t, "lin,127.00,0.00,127.00;");
  t->tabType = 0;
  ASSERT_TRUE(GenerateScriptTable(0, View(200, 0, 200, 200), "10,200;"));
  EXPECT_EQ(Input(t), "lin,127.00,0.00,127.00,nofs,2,63.5000,63.5000,10,200;");
  EXPECT_EQ(t->tabType, 0);
  EXPECT_EQ(t->tabNumberCount, 2);
  // 63.5 units read back as point 32767 on, as on a reload.
  EXPECT_EQ(FirstWritten(t), 32767);
  EXPECT_EQ(t->tabValues[32768], 10.0f / 127);
  EXPECT_EQ(t->tabValues[65532], 1.0f);  // clamped; run = 32767 div 2

  // Only separators: an empty number list, all points 0 as on a reload; the text and a count of
  // 0 are stored.
  FillSentinel(t);
  ASSERT_TRUE(GenerateScriptTable(0, View(), ";"));
  EXPECT_EQ(*std::min_element(std::begin(t->tabValues), std::end(t->tabValues)), 0.0f);
  EXPECT_EQ(*std::max_element(std::begin(t->tabValues), std::end(t->tabValues)), 0.0f);
  EXPECT_EQ(t->tabNumberCount, 0);
  EXPECT_EQ(Input(t), ";");
}

TEST_F(TableGeneratorTest, NumbersTextRefusals) {
  const struct {
    std::string text;
    int alert;
  } cases[] = {
      {"", kAlertNoNumbers},
      {"1,2,3", kAlertNumberFormat},
      {"1|2;", kAlertPipeCharacter},
      {"1,2;|", kAlertPipeCharacter},
  };
  for (const auto& c : cases) {
    _tab* t = T();
    FillSentinel(t);
    SetInput(t, "keep;");
    t->tabNumberCount = 9;
    alerts.shown.clear();
    hooks.calls.clear();
    EXPECT_FALSE(GenerateScriptTable(0, View(), c.text)) << c.text;
    EXPECT_TRUE(OnlyAlert(c.alert)) << c.text;
    EXPECT_EQ(Input(t), "keep;");
    EXPECT_EQ(t->tabNumberCount, 9);
    EXPECT_EQ(FirstWritten(t), kTablePoints);
    // A refused text changes nothing and leaves the undo record alone.
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"end edit"}));
  }
  // The text is read up to 4095 bytes: a ";" after that is not seen.
  alerts.shown.clear();
  EXPECT_FALSE(GenerateScriptTable(0, View(), std::string(4095, '1') + ";"));
  EXPECT_TRUE(OnlyAlert(kAlertNumberFormat));
}

TEST_F(TableGeneratorTest, ScaledGenerator) {
  _tab* t = T();
  // Nothing learned since the reset: nothing changes.
  ResetLearnedRange(t);
  SetInput(t, "keep;");
  EXPECT_FALSE(GenerateScaledTable(0, View()));
  EXPECT_EQ(FirstWritten(t), kTablePoints);
  EXPECT_EQ(Input(t), "keep;");
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"store 0 1"}));

  const struct {
    float min, max;
    bool invert;
    const char* text;
  } cases[] = {
      {0.25f, 0.75f, false, "lin,31.7500,0,0,lin,63.5000,0,127.00,lin,31.7500,127.00,127.00;"},
      {0.25f, 0.75f, true, "lin,31.7500,127.00,127.00,lin,63.5000,127.00,0,lin,31.7500,0,0;"},
      {0.0f, 0.5f, false, "lin,63.5000,0,127.00,lin,63.5000,127.00,127.00;"},
      {0.0f, 0.5f, true, "lin,63.5000,127.00,0,lin,63.5000,0,0;"},
  };
  for (const auto& c : cases) {
    FillSentinel(t);
    t->tabInputMin = c.min;
    t->tabInputMax = c.max;
    t->tabType = 1;
    ASSERT_TRUE(GenerateScaledTable(0, View(0, 0, 10, 10, c.invert)));
    EXPECT_EQ(Input(t), c.text);
    EXPECT_EQ(t->tabType, 0);
    EXPECT_EQ(FirstSentinel(t), kTablePoints);
    EXPECT_EQ(t->tabInputMin, c.min);  // the learned range stays
  }
  // 0.25 .. 0.75, not inverted: 0 up to 16383, a ramp over 16384 .. 49151, then full, as the
  // descriptor gives it on a reload.
  t->tabInputMin = 0.25f;
  t->tabInputMax = 0.75f;
  ASSERT_TRUE(GenerateScaledTable(0, View()));
  EXPECT_EQ(t->tabValues[16383], 0.0f);
  EXPECT_EQ(t->tabValues[16384], 0.0f);
  EXPECT_NEAR(t->tabValues[32768], 0.5f, 1e-4);
  EXPECT_EQ(t->tabValues[49151], 1.0f);
  EXPECT_EQ(t->tabValues[49152], 1.0f);
  EXPECT_EQ(t->tabValues[65535], 1.0f);

  // A learned range beyond 0..1 (values handed on by other actions) stays inside the table.
  t->tabInputMin = -0.5f;
  t->tabInputMax = 1.5f;
  ASSERT_TRUE(GenerateScaledTable(0, View()));
  for (float v : t->tabValues) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
  t->tabInputMin = std::nanf("");
  EXPECT_FALSE(GenerateScaledTable(0, View()));
}

TEST_F(TableGeneratorTest, DescriptorThatWouldNotFitIsRefused) {
  _tab* t = T();
  std::string full;
  for (int i = 0; i < kMaxDescriptorTokens - 2; ++i) full += "0,";
  SetInput(t, full);
  FillSentinel(t);
  hooks.calls.clear();
  EXPECT_FALSE(GenerateLinearTable(0, View(0, 0, 100, 100)));
  EXPECT_TRUE(OnlyAlert(kAlertTableSettings));
  EXPECT_EQ(Input(t), full);
  EXPECT_EQ(FirstWritten(t), kTablePoints);
  EXPECT_TRUE(hooks.calls.empty());
  // The whole table replaces the descriptor, so it always fits.
  EXPECT_TRUE(GenerateLinearTable(0, View()));
}

TEST_F(TableGeneratorTest, PauseFlagIsGivenBackAndBadIndexesAreIgnored) {
  for (bool before : {false, true}) {
    gDontRun = before;
    EXPECT_TRUE(GenerateRandomTable(0, View()));
    EXPECT_TRUE(GenerateScriptTable(0, View(), "1;"));
    EXPECT_TRUE(GenerateLogTable(0, View()));
    T()->tabInputMin = 0.25f;
    T()->tabInputMax = 0.75f;
    EXPECT_TRUE(GenerateScaledTable(0, View()));
    EXPECT_EQ(gDontRun.load(), before);
  }
  // Every undo copy was taken inside the pause that wrote the points.
  EXPECT_EQ(hooks.storesUnpaused, 0);
  gDontRun = false;
  hooks.calls.clear();
  for (int index : {-1, 3, kMaxTables}) {
    EXPECT_FALSE(GenerateLinearTable(index, View()));
    EXPECT_FALSE(GenerateScaledTable(index, View()));
    EXPECT_FALSE(GenerateScriptTable(index, View(), "1;"));
  }
  EXPECT_TRUE(hooks.calls.empty());
}

// ---- Round trip: what a generator writes, its descriptor rebuilds ---------------------------

// The table read again from the generated descriptor (into a zeroed table, as the tables reader
// makes it) has exactly the generated points. Random segments draw anew: the points of the last
// segment, when it is random, are only checked to lie within its levels.
void ExpectRebuildsTheSame(const _tab* generated, _tab* scratch, const std::string& what,
                           const TableSpan* randomSpan = nullptr) {
  std::memset(scratch->tabValues, 0, sizeof scratch->tabValues);
  std::memcpy(scratch->tabInput, generated->tabInput, sizeof scratch->tabInput);
  scratch->tabType = generated->tabType;
  RegenerateTable(scratch, 127.0f);
  int bad = 0;
  for (int i = 0; i < kTablePoints; ++i) {
    const float g = generated->tabValues[i];
    const float r = scratch->tabValues[i];
    const bool random = randomSpan != nullptr && i >= randomSpan->start - 1 &&
                        i <= randomSpan->start + randomSpan->count;
    const bool same = random ? (g >= randomSpan->yLow - 0.0001f && g <= randomSpan->yHigh + 0.0001f) : g == r;
    if (!same && ++bad <= 3)
      ADD_FAILURE() << what << ": point " << i << " rebuilt " << r << ", generated " << g << " ("
                    << Input(generated) << ")";
  }
  EXPECT_EQ(bad, 0) << what;
}

// A new table as a reload gives it: the points of its descriptor.
void Reloaded(_tab* t) {
  InitNewTable(t, 1, 127.0f);
  RegenerateTable(t, 127.0f);
}

TEST_F(TableGeneratorTest, RoundTripGeneratorDescriptorTable) {
  const struct {
    const char* name;
    Generator gen;
  } generators[] = {{"linear", GenerateLinearTable},
                    {"log", GenerateLogTable},
                    {"exp", GenerateExpTable},
                    {"random", GenerateRandomTable}};
  const TableGeneratorView views[] = {View(), View(0, 50, 200, 100), View(333, 190, -217, -170),
                                      View(400, 0, -400, 200)};
  for (const auto& g : generators) {
    for (const TableGeneratorView& base : views) {
      for (bool inv : {false, true}) {
        TableGeneratorView v = base;
        v.invert = inv;
        Reloaded(T());
        ASSERT_TRUE(g.gen(0, v));
        const TableSpan sp = ComputeTableSpan(v);
        ExpectRebuildsTheSame(T(), T(2),
                              std::string(g.name) + (inv ? " inverted" : "") + " at x " +
                                  std::to_string(base.selectX),
                              g.gen == GenerateRandomTable ? &sp : nullptr);
      }
    }
  }
  for (const TableGeneratorView& v : {View(), View(100, 0, 150, 10)}) {
    Reloaded(T());
    ASSERT_TRUE(GenerateScriptTable(0, v, "0,64,127,5,99;"));
    ExpectRebuildsTheSame(T(), T(2), "numbers");
    // Over a random curve: no point of the curve replaced stays.
    Reloaded(T());
    ASSERT_TRUE(GenerateRandomTable(0, View()));
    ASSERT_TRUE(GenerateScriptTable(0, View(), "0,100,127;"));
    ExpectRebuildsTheSame(T(), T(2), "numbers over random");
    EXPECT_EQ(T()->tabValues[kTablePoints - 1], 1.0f);
  }
  for (bool inv : {false, true}) {
    for (float mn : {0.0f, 0.1f, 0.3f}) {
      Reloaded(T());
      T()->tabInputMin = mn;
      T()->tabInputMax = 0.8f;
      ASSERT_TRUE(GenerateScaledTable(0, View(0, 0, 0, 0, inv)));
      ExpectRebuildsTheSame(T(), T(2), "scaled");
    }
  }
  // Several selections after each other, on a number list to start with.
  Reloaded(T());
  ASSERT_TRUE(GenerateScriptTable(0, View(), "0,127,30;"));
  ASSERT_TRUE(GenerateLogTable(0, View(40, 20, 100, 100)));
  ASSERT_TRUE(GenerateExpTable(0, View(200, 20, 100, 100, true)));
  ASSERT_TRUE(GenerateLinearTable(0, View(390, 0, -50, 200)));
  ExpectRebuildsTheSame(T(), T(2), "layered");
}

// The points a table's descriptor gives read at `range` into zeroed points, as a package is read
// (the random source from its start).
std::vector<float> ReadAt(const _tab* t, _tab* scratch, float range) {
  std::memset(scratch->tabValues, 0, sizeof scratch->tabValues);
  std::memcpy(scratch->tabInput, t->tabInput, sizeof scratch->tabInput);
  scratch->tabType = t->tabType;
  ResetTableRandom();
  RegenerateTable(scratch, range);
  return std::vector<float>(scratch->tabValues, scratch->tabValues + kTablePoints);
}

// Which tables a change of the data range reshapes, over every generator on the whole table and
// on a selection (with a band and flat), inverted and not, across changes up and down the field:
// the logarithmic and exponential ones with a band wider than a data unit at one of the two
// ranges, and only those. The verdict is held against what the change does: the table read from
// its descriptor at the old range, against its rewrite for the new range read at that range, as a
// package saved after the change reads.
TEST_F(TableGeneratorTest, ADataRangeChangeReshapesTheLogarithmicAndExponentialBandsOnly) {
  const struct {
    const char* what;
    Generator gen;  // null: the numbers generator
    bool curved;
  } generators[] = {{"scaled", GenerateScaledTable, false},   {"linear", GenerateLinearTable, false},
                    {"logarithmic", GenerateLogTable, true}, {"exponential", GenerateExpTable, true},
                    {"random", GenerateRandomTable, false},   {"numbers", nullptr, false}};
  const struct {
    const char* what;
    float x, y, w, h;
  } spans[] = {{"whole table", 0, 0, 0, 0}, {"selection", 100, 50, 150, 100}, {"flat selection", 100, 80, 150, 0}};
  const std::pair<float, float> changes[] = {{127, 100}, {100, 7},     {7, 100}, {127, 1000}, {1000, 65535},
                                             {65535, 1}, {1, 127},     {127, 128}, {2, 1},    {100, 100}};
  for (const auto& [from, to] : changes) {
    for (const auto& g : generators) {
      for (const auto& sp : spans) {
        for (bool inv : {false, true}) {
          SCOPED_TRACE(testing::Message() << g.what << ", " << sp.what << (inv ? ", inverted" : "") << ", from "
                                          << from << " to " << to);
          gDataRange = from;
          _tab* t = T();
          InitNewTable(t, 1, from);
          RegenerateTable(t, from);
          TableGeneratorView v = View(sp.x, sp.y, sp.w, sp.h, inv);
          v.range = from;
          if (g.gen == GenerateScaledTable) {
            t->tabInputMin = 0.25f;
            t->tabInputMax = 0.75f;
          }
          ASSERT_TRUE(g.gen != nullptr ? g.gen(0, v) : GenerateScriptTable(0, v, "0,2,1,3;"));
          // The band in data units; the curves read as straight lines where it is a unit or less.
          const TableSpan band = ComputeTableSpan(v);
          const double width = static_cast<double>(band.yHigh) - band.yLow;
          const bool wide = g.gen == GenerateScaledTable || width * from > 1.0 || width * to > 1.0;
          const bool want = g.curved && width > 0 && wide && from != to && !(band.count == 0);

          const std::vector<float> before = ReadAt(t, T(2), from);
          _tab* changed = T(1);
          std::memcpy(changed->tabInput, t->tabInput, sizeof changed->tabInput);
          changed->tabType = t->tabType;
          gDataRange = to;
          ASSERT_TRUE(ChangeTableDescriptor2NewRange(changed, from));
          const std::vector<float> after = ReadAt(changed, T(2), to);
          double moved = 0;
          for (int i = 0; i < kTablePoints; ++i)
            moved = std::max(moved, std::fabs(static_cast<double>(after[i]) - before[i]));
          EXPECT_EQ(moved > kTableShapeTolerance, want) << "points moved up to " << moved;
          EXPECT_EQ(RangeChangeReshapes(t, from, to), want) << "points moved up to " << moved;
          if (HasFailure()) return;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zm::test
