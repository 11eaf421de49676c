// The table descriptor language: splitting, the curve segments, number lists, the rewrites for a
// new data range and for number lists, the upgrade of old tables, and hostile descriptors.
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/numbers.h"
#include "tests/engine/table_test_util.h"

namespace zm::test {
namespace {

using TableDescriptorTest = TableFixture;

std::string Repeat(std::string_view piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// ---- Splitting and numbers -------------------------------------------------------------------

TEST(TableSplitTest, TokensAndSeparators) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  };
  const std::string longToken(40, '7');
  const Case cases[] = {
      {"lin,127.00,0.00,127.00;", {"lin", "127.00", "0.00", "127.00"}},
      {";;,a,,;b;;", {"a", "b"}},
      {"", {}},
      {",;,;", {}},
      {" lin, 1 ;", {" lin", " 1 "}},
      {longToken + ",x", {std::string(31, '7'), "x"}},
  };
  for (const Case& c : cases) {
    DescriptorTokens t;
    SplitDescriptor(c.text, &t);
    std::vector<std::string> got(t.tokens.begin(), t.tokens.end());
    EXPECT_EQ(got, c.tokens) << c.text;
  }
  // The splitter works on its own copy.
  std::string text = "a,b;";
  DescriptorTokens t;
  SplitDescriptor(text, &t);
  text = "zzzz";
  EXPECT_EQ(t.tokens[1], "b");
}

TEST(TableSplitTest, TokenLimit) {
  const std::string text = Repeat("1,", 5000);
  DescriptorTokens t;
  SplitDescriptor(text, &t);
  EXPECT_EQ(t.tokens.size(), static_cast<size_t>(kMaxDescriptorTokens));
  EXPECT_EQ(CountDescriptorTokens(text), 5000);
  EXPECT_FALSE(DescriptorFits(text));
  EXPECT_TRUE(DescriptorFits(Repeat("1,", kMaxDescriptorTokens)));
  EXPECT_FALSE(DescriptorFits(std::string(kTableInputSize, '1')));
  EXPECT_TRUE(DescriptorFits(std::string(kTableInputSize - 1, '1')));
}

TEST(TableSplitTest, NumbersReadLikeTheStandardConversion) {
  const struct {
    const char* token;
    double value;
  } cases[] = {{" 12.5abc", 12.5}, {"abc", 0.0}, {"+3", 3.0}, {"-2e1", -20.0},
               {"1e", 1.0},        {"", 0.0},    {"  ", 0.0}, {".5", 0.5}};
  for (const auto& c : cases) EXPECT_EQ(TokenNumber(c.token), c.value) << c.token;
  EXPECT_TRUE(std::isinf(TokenNumber("inf")));
  EXPECT_TRUE(std::isnan(TokenNumber("nan")));

  EXPECT_EQ(TokenCount("3.7"), 3);
  EXPECT_EQ(TokenCount(" -2x"), -2);
  EXPECT_EQ(TokenCount("x"), 0);
  EXPECT_EQ(TokenCount(".5"), 0);
  EXPECT_EQ(TokenCount("99999999999999999999"), std::numeric_limits<int64_t>::max());
}

TEST(TableRangeTest, ClampsAndUsableRange) {
  EXPECT_EQ(CheckIRange(-1, 10), 0);
  EXPECT_EQ(CheckIRange(10, 10), 10);
  EXPECT_EQ(CheckIRange(11, 10), 10);
  EXPECT_EQ(CheckIRange(9, 10), 9);
  EXPECT_EQ(CheckFRange(-0.1f, 1.0f), 0.0f);
  EXPECT_EQ(CheckFRange(std::nanf(""), 1.0f), 0.0f);
  EXPECT_EQ(CheckFRange(INFINITY, 1.0f), 1.0f);
  EXPECT_EQ(CheckFRange(-INFINITY, 1.0f), 0.0f);
  EXPECT_EQ(CheckFRange(0.5f, 1.0f), 0.5f);

  gDataRange = 1000.0f;
  EXPECT_EQ(UsableRange(64.0f), 64.0f);
  EXPECT_EQ(UsableRange(0.0f), 1000.0f);
  EXPECT_EQ(UsableRange(-3.0f), 1000.0f);
  EXPECT_EQ(UsableRange(INFINITY), 1000.0f);
  gDataRange = std::nanf("");
  EXPECT_EQ(UsableRange(std::nanf("")), 127.0f);
  gDataRange = 127.0f;
}

// ---- Curve segments --------------------------------------------------------------------------

TEST_F(TableDescriptorTest, FullLinearSegmentCoversEveryPoint) {
  _tab* t = Regen("lin,127.00,0.00,127.00;");
  EXPECT_EQ(FirstSentinel(t), kTablePoints);
  EXPECT_EQ(t->tabValues[0], 0.0f);
  EXPECT_NEAR(t->tabValues[65535], 1.0f, 1e-6);
  for (int j : {1, 100, 32767, 50000})
    EXPECT_NEAR(t->tabValues[j], static_cast<float>(j) / 65535.0f, 1e-6) << j;
  EXPECT_EQ(t->tabPoints, kTablePoints);
}

TEST_F(TableDescriptorTest, WhereSegmentsWriteAndWhereTheyStop) {
  // {descriptor, first written point, first point left alone after it}
  const struct {
    const char* text;
    int firstWritten;
    int firstLeft;
  } cases[] = {
      // 127 x ppu is 65535.9998: the quarter point every running segment adds reaches the
      // last point of the table, which a reopened generated table would otherwise lose.
      {"rnd,127.0000,0.00,127.00;", 0, kTablePoints},
      {"log,127.0000,0.00,127.00;", 0, kTablePoints},
      {"exp,127.0000,0.00,127.00;", 0, kTablePoints},
      // The second segment would end at 103206: interpretation stops after the first.
      {"lin,100,0,127,lin,100,127,0;", 0, 51603},
      {"64;", 0, 516},
      {"10,20;", 0, 1032},
      // A negative length writes nothing and moves the position back to 2581.
      {"lin,10,0,127,lin,-5,0,0,lin,1,9,9;", 0, 5160},
      // Parameters cut off by the end of the descriptor: nothing more is read.
      {"lin,10;", kTablePoints, 0},
      {"64,lin,10;", 0, 516},
      // An end of 0 or less stops at once.
      {"lin,-1,0,0,64;", kTablePoints, 0},
      {"lin,0,0,0,64;", kTablePoints, 0},
  };
  for (const auto& c : cases) {
    _tab* t = Regen(c.text);
    EXPECT_EQ(FirstWritten(t), c.firstWritten) << c.text;
    if (c.firstWritten < kTablePoints) {
      EXPECT_EQ(FirstSentinel(t), c.firstLeft) << c.text;
      EXPECT_EQ(FirstWritten(t, c.firstLeft), kTablePoints) << c.text;
    }
  }
  _tab* t = Regen("lin,10,0,127,lin,-5,0,0,lin,1,9,9;");
  EXPECT_NEAR(t->tabValues[2580], 2580.0f / 5159.0f, 1e-6);  // still the first segment
  EXPECT_EQ(t->tabValues[2581], 9.0f / 127.0f);       // the third one starts at 2581
  EXPECT_EQ(t->tabValues[3096], 9.0f / 127.0f);
}

TEST_F(TableDescriptorTest, BareNumbersAndLevels) {
  _tab* t = Regen("10,20;");
  EXPECT_EQ(t->tabValues[0], 10.0f / 127);
  EXPECT_EQ(t->tabValues[515], 10.0f / 127);
  EXPECT_EQ(t->tabValues[516], 20.0f / 127);
  EXPECT_EQ(t->tabValues[1031], 20.0f / 127);

  // Levels are clamped to 0..range.
  t = Regen("lin,10,200,-5;");
  EXPECT_EQ(t->tabValues[0], 1.0f);
  EXPECT_NEAR(t->tabValues[5159], 0.0f, 1e-6);
  EXPECT_EQ(t->tabValues[5160], kSentinel);

  // An unknown word is a bare number 0; a bare number that does not fit is skipped, and the
  // segments after it still apply.
  t = Regen("lin,126.5,0,0,junk,99,lofs,0,1,127,127;");
  EXPECT_EQ(FirstSentinel(t), 65278);  // 126.5 x ppu + 0.25 = 65278.2; 516 more would pass 65536
  EXPECT_EQ(t->tabValues[0], 1.0f);    // the offset segment
  EXPECT_EQ(t->tabValues[515], 1.0f);
  EXPECT_EQ(t->tabValues[516], 0.0f);
}

TEST_F(TableDescriptorTest, BlanksBeforeNumbersButNotBeforeKeywords) {
  _tab* a = Regen("lin, 127, 0, 127;", 0, 127.0f, 0);
  _tab* b = Regen("lin,127,0,127;", 0, 127.0f, 1);
  EXPECT_EQ(0, std::memcmp(a->tabValues, b->tabValues, sizeof a->tabValues));

  // " lin" is no keyword: four bare numbers of 516 points at 0, 127, 0 and 127.
  _tab* t = Regen(" lin,127,0,127;");
  const float expect[] = {0.0f, 1.0f, 0.0f, 1.0f};
  for (int m = 0; m < 4; ++m) {
    EXPECT_EQ(t->tabValues[m * 516], expect[m]);
    EXPECT_EQ(t->tabValues[m * 516 + 515], expect[m]);
  }
  EXPECT_EQ(FirstSentinel(t), 4 * 516);
}

TEST_F(TableDescriptorTest, OffsetSegments) {
  // One point: 0.002 x 516.03 truncates to 1, at trunc(10 x 516.03) = 5160; the running position
  // stays at 0, so the bare number after it starts at point 0.
  _tab* t = Regen("lofs,10,0.002,40,80,64;");
  EXPECT_EQ(t->tabValues[5160], 40.0f / 127);
  EXPECT_EQ(t->tabValues[5159], kSentinel);
  EXPECT_EQ(t->tabValues[5161], kSentinel);
  EXPECT_EQ(t->tabValues[0], 64.0f / 127);

  // 63.5 x ppu falls just short of 32768.
  t = Regen("lofs,63.5,1,0,127;");
  EXPECT_EQ(FirstWritten(t), 32767);
  EXPECT_EQ(t->tabValues[32767], 0.0f);

  // Offsets reaching outside the table: only the points inside are written.
  t = Regen("lofs,-10,20,0,127;");
  EXPECT_EQ(FirstWritten(t), 0);
  EXPECT_EQ(FirstSentinel(t), 5160);
  EXPECT_NEAR(t->tabValues[0], 0.5f, 0.001f);  // the middle of the segment lands on point 0
  t = Regen("gofs,120,20,127,0;");
  EXPECT_EQ(FirstWritten(t), 61923);
  EXPECT_EQ(FirstSentinel(t, 61923), kTablePoints);
}

TEST_F(TableDescriptorTest, NofsRuns) {
  // run = 65535 div 3 = 21845; point 65535 is left alone.
  _tab* t = Regen("nofs,3,0,127,0,63.5,127;");
  EXPECT_EQ(t->tabValues[0], 0.0f);
  EXPECT_EQ(t->tabValues[21844], 0.0f);
  EXPECT_EQ(t->tabValues[21845], 0.5f);
  EXPECT_EQ(t->tabValues[43690], 1.0f);
  EXPECT_EQ(t->tabValues[65534], 1.0f);
  EXPECT_EQ(t->tabValues[65535], kSentinel);

  // A count beyond the tokens left is cut to them: one run over the whole length.
  t = Regen("nofs,10,0,127,127;");
  EXPECT_EQ(t->tabValues[65534], 1.0f);
  EXPECT_EQ(t->tabValues[65535], kSentinel);

  // A count of 0 uses four tokens; what follows is a bare number.
  t = Regen("nofs,0,0,127,5;");
  EXPECT_EQ(t->tabValues[0], 5.0f / 127);
  EXPECT_EQ(FirstSentinel(t), 516);

  // Runs of length 0 write nothing.
  t = Regen("nofs,2,0,0.001,9,9;");
  EXPECT_EQ(FirstWritten(t), kTablePoints);
}

TEST_F(TableDescriptorTest, CurveShapes) {
  _tab* t = Regen("log,127,50,50;");
  for (int j : {0, 1000, 65534}) EXPECT_FLOAT_EQ(t->tabValues[j], 50.0f / 127) << j;

  // The steep ends stop at their levels (the formula alone would pass them by 0.21 units):
  // every point stays within the data range.
  for (const char* text : {"exp,127,0,127;", "log,127,0,127;", "exp,127,127,0;", "log,127,127,0;"}) {
    t = Regen(text);
    for (int j = 0; j < kTablePoints - 1; ++j) {
      ASSERT_GE(t->tabValues[j], 0.0f) << text << " " << j;
      ASSERT_LE(t->tabValues[j], 1.0f) << text << " " << j;
    }
  }
  t = Regen("exp,127,0,127;");
  EXPECT_EQ(t->tabValues[0], 0.0f);
  EXPECT_NEAR(t->tabValues[65535], 1.0f, 1e-6);

  // Concave "log": above the straight line; convex "exp": below it.
  t = Regen("log,127,0,127;");
  EXPECT_EQ(t->tabValues[0], 0.0f);
  EXPECT_GT(t->tabValues[16384], 0.5f);
  t = Regen("exp,127,127,0;");  // falling: A > B, starts at A
  EXPECT_NEAR(t->tabValues[0], 1.0f, 1e-6);
  EXPECT_LT(t->tabValues[16384], 0.5f);

  // A band of at most one unit has no finite rising logarithm: those shapes are straight lines.
  for (const char* text : {"log,127,10,10.5;", "exp,127,10,11;", "gofs,0,127,11,10;"}) {
    t = Regen(text);
    const float A = t->tabValues[0], B = t->tabValues[65534];
    for (int j : {1, 16383, 32767, 49151}) {
      const float v = t->tabValues[j];
      ASSERT_TRUE(std::isfinite(v)) << text;
      EXPECT_NEAR(v, A + (B - A) * static_cast<float>(j) / 65534.0f, 1e-6) << text << " " << j;
    }
  }
  // One-point segments take A; a one-point "rofs" one random value between the levels.
  t = Regen("exp,0.002,40,80;");
  EXPECT_EQ(t->tabValues[0], 40.0f / 127);
  t = Regen("rofs,0,0.002,40,80;");
  EXPECT_GE(t->tabValues[0] * 127, 40.0f - 1e-4);
  EXPECT_LT(t->tabValues[0] * 127, 80.0f);
}

class FixedRandom : public TableRandom {
 public:
  explicit FixedRandom(uint32_t v) : v_(v) {}
  uint32_t Next31() override { return v_; }

 private:
  uint32_t v_;
};

TEST_F(TableDescriptorTest, RandomSegmentsAreRepeatableAndInjectable) {
  std::vector<float> first(Regen("rnd,127,20,100;")->tabValues, T()->tabValues + 65535);
  for (float v : first) {
    ASSERT_GE(v, 20.0f / 127 - 1e-6);
    ASSERT_LT(v, 100.0f / 127);
  }
  ResetTableRandom();
  std::vector<float> again(Regen("rnd,127,20,100;")->tabValues, T()->tabValues + 65535);
  EXPECT_EQ(first, again);

  FixedRandom zero(0), top(0x7FFFFFFF);
  SetTableRandom(&zero);
  EXPECT_EQ(Regen("rnd,127,100,20;")->tabValues[7], 20.0f / 127);
  SetTableRandom(&top);
  EXPECT_NEAR(Regen("rnd,127,100,20;")->tabValues[7], 100.0f / 127, 1e-6);
  SetTableRandom(nullptr);
}

TEST_F(TableDescriptorTest, TokensAfterTheLimitHaveNoEffect) {
  // 4091 bare numbers (all skipped once the table is full) then a five-token offset segment:
  // it ends exactly at token 4096 and still applies.
  _tab* t = Regen(Repeat("0,", 4091) + "lofs,0,127,127,127;");
  EXPECT_EQ(t->tabValues[0], 1.0f);
  EXPECT_EQ(t->tabValues[65534], 1.0f);
  // One more number pushes its last token past the limit: the segment is cut off.
  t = Regen(Repeat("0,", 4092) + "lofs,0,127,127,127;");
  EXPECT_EQ(t->tabValues[0], 0.0f);
  EXPECT_EQ(t->tabValues[65534], kSentinel);
}

TEST_F(TableDescriptorTest, RangeOfTheDescriptor) {
  // The numbers are read in the range given; an unusable range falls back to the preference.
  _tab* t = Regen("lin,1000,0,1000;", 0, 1000.0f);
  EXPECT_EQ(FirstSentinel(t), kTablePoints);
  EXPECT_NEAR(t->tabValues[65535], 1.0f, 1e-6);
  gDataRange = 1000.0f;
  for (float bad : {0.0f, -5.0f, INFINITY, std::nanf("")}) {
    t = Regen("lin,1000,0,1000;", 0, bad);
    EXPECT_EQ(FirstSentinel(t), kTablePoints) << bad;
  }
  gDataRange = 0.0f;
  t = Regen("lin,127,0,127;", 0, -1.0f);
  EXPECT_EQ(FirstSentinel(t), kTablePoints);
  EXPECT_NEAR(t->tabValues[65535], 1.0f, 1e-6);
}

// ---- Number lists ----------------------------------------------------------------------------

TEST_F(TableDescriptorTest, NumberLists) {
  _tab* t = Regen("0,127;", 1);
  EXPECT_EQ(t->tabValues[32767], 0.0f);
  EXPECT_EQ(t->tabValues[32768], 1.0f);
  EXPECT_EQ(t->tabValues[65535], 1.0f);

  t = Regen("1,2,3;", 1);
  EXPECT_EQ(t->tabValues[21844], 1.0f / 127);
  EXPECT_EQ(t->tabValues[21845], 2.0f / 127);
  EXPECT_EQ(t->tabValues[65534], 3.0f / 127);
  EXPECT_EQ(t->tabValues[65535], 3.0f / 127);

  for (const char* empty : {"", ";", ",,;"}) {
    t = Regen(empty, 1);
    EXPECT_EQ(FirstSentinel(t), kTablePoints) << empty;
    EXPECT_EQ(t->tabValues[100], 0.0f) << empty;
  }
  t = Regen("200,-3,nan;", 1);
  EXPECT_EQ(t->tabValues[0], 1.0f);
  EXPECT_EQ(t->tabValues[30000], 0.0f);
  EXPECT_EQ(t->tabValues[65535], 0.0f);

  // Any type other than 1 reads as a curve; the number count is never touched.
  t = T();
  t->tabNumberCount = 5;
  Regen("lin,127,0,127;", 7);
  EXPECT_NEAR(t->tabValues[65535], 1.0f, 1e-6);
  EXPECT_EQ(t->tabNumberCount, 5);
}

// ---- Rewrites --------------------------------------------------------------------------------

TEST_F(TableDescriptorTest, RangeChangeRewritesEveryKind) {
  const struct {
    const char* before;
    int type;
    const char* after;
  } cases[] = {
      {"lin,127.00,0.00,127.00;", 0, "lin,1000.0000,0.00,1000.00;"},
      {"lin,127,0,200;", 0, "lin,1000.0000,0.00,1000.00;"},
      // Levels whose two decimals would give another point value get as many as keep it.
      {"rnd,63.5,1,2,exp,1,0,127;", 0, "rnd,500.0000,7.874016,15.748031,exp,7.8740,0.00,1000.00;"},
      // 63.5 units at 127 are point 32767 (63.5 x 516.0315 falls just short of 32768), and so is
      // the rewritten offset; 500.0000 would be point 32768.
      {"lofs,63.5,63.5,0,127;", 0, "lofs,499.9923,499.9923,0.00,1000.00;"},
      {"gofs,0,1,5,6,xofs,1,1,1,1,rofs,0,0,0,0;", 0,
       "gofs,0.0000,7.8740,39.37008,47.244094,xofs,7.8740,7.8740,7.874016,7.874016,rofs,0.0000,0.0000,0.00,0.00;"},
      {"nofs,2,0,127,0,127;", 0, "nofs,2,0.0000,999.9923,0.00,1000.00;"},
      {"nofs,5,0,127,127;", 0, "nofs,1,0.0000,999.9923,1000.00;"},
      {"nofs,0,0,127;", 0, "nofs,0,0.0000,999.9923;"},
      {"64;", 0, "lin,7.8740,503.937,503.937;"},
      // A bare number that no longer fits the table wrote nothing and is left out.
      {"lin,125,0,127,5,6,7;", 0, "lin,984.2520,0.00,1000.00,lin,7.8740,39.37008,39.37008;"},
      {"lin,10;", 0, ""},
      {"", 0, ""},
      {"0,64,127;", 1, "0.00,503.937,1000.00;"},
      {"200;", 1, "1574.80;"},
  };
  for (const auto& c : cases) {
    gDataRange = 127.0f;
    _tab* t = Regen(c.before, c.type);
    gDataRange = 1000.0f;
    EXPECT_TRUE(ChangeTableDescriptor2NewRange(t, 127.0f)) << c.before;
    EXPECT_EQ(Input(t), c.after) << c.before;
    EXPECT_EQ(t->tabType, c.type);
  }
  EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(TableDescriptorTest, RangeChangeKeepsTheCurve) {
  // Rebuilt in the new range, a rewritten descriptor writes the same points (bare numbers
  // included, whose rewrite must cover exactly the points of one old unit).
  const char* texts[] = {"10,20,lin,50,0,127,30;", "lin,126.5,0,0,99,lofs,0,1,127,127;",
                         "lin,31.75,0,0,lin,63.5,0,127,lin,31.75,127,127;",
                         "nofs,3,0,127,0,63.5,127;"};
  for (float newRange : {1000.0f, 100.0f, 16383.0f, 7.0f}) {
    for (const char* text : texts) {
      gDataRange = 127.0f;
      std::vector<float> before(Regen(text)->tabValues, T()->tabValues + kTablePoints);
      gDataRange = newRange;
      ASSERT_TRUE(ChangeTableDescriptor2NewRange(T(), 127.0f));
      const std::string rewritten = Input(T());
      _tab* t = Regen(rewritten, 0, newRange);
      int differ = 0;
      for (int i = 0; i < kTablePoints; ++i)
        if ((before[i] == kSentinel) != (t->tabValues[i] == kSentinel) ||
            std::fabs(before[i] - t->tabValues[i]) > 0.01f)
          ++differ;
      EXPECT_LE(differ, 2) << text << " -> " << rewritten;
    }
  }
}

// Points that are what reading the table gives are rebuilt from the rewritten descriptor as
// reading gives them; points stored into the table, or drawn at random, stay; the rebuild draws
// nothing from the random source.
TEST_F(TableDescriptorTest, RangeChangeRebuildsOnlyPointsAReadGives) {
  const auto asRead = [&](std::string_view text, int type, float range) {
    _tab* t = T();
    std::fill(t->tabValues, t->tabValues + kTablePoints, 0.0f);
    SetInput(t, text);
    t->tabType = type;
    RegenerateTable(t, range);
    return std::vector<float>(t->tabValues, t->tabValues + kTablePoints);
  };
  // The curvature of the logarithmic and exponential shapes depends on their span in data units:
  // rebuilt in other units they bend otherwise. The other shapes keep their curve.
  const struct {
    const char* text;
    int type;
    bool sameCurve;
  } cases[] = {{"lin,127,0,127;", 0, true},
               {"lin,30,5,90,lofs,10,0.002,40,80,12,nofs,3,70,20,0,63.5,127;", 0, true},
               {"log,63.5,0,127,exp,63.5,127,3;", 0, false},
               {"0,64,127;", 1, true},
               {"rnd,127,0,127;", 0, false}};
  for (const auto& c : cases) {
    for (bool stored : {false, true}) {
      SCOPED_TRACE(std::string(c.text) + (stored ? " with a stored point" : ""));
      gDataRange = 127.0f;
      std::vector<float> before = asRead(c.text, c.type, 127.0f);
      if (stored) T()->tabValues[4000] = before[4000] = 0.25f;
      ResetTableRandom();
      const double nextDraw = NextTableRandomUnit();
      ResetTableRandom();
      gDataRange = 1000.0f;
      ASSERT_TRUE(ChangeTableDescriptor2NewRange(T(), 127.0f));
      EXPECT_EQ(NextTableRandomUnit(), nextDraw);
      const std::vector<float> session(T()->tabValues, T()->tabValues + kTablePoints);
      const bool random = c.text[0] == 'r';
      if (stored || random) {
        EXPECT_TRUE(session == before);
        continue;
      }
      EXPECT_TRUE(session == asRead(Input(T()), c.type, 1000.0f));
      if (!c.sameCurve) continue;
      int differ = 0;
      for (int i = 0; i < kTablePoints; ++i)
        if (std::fabs(session[i] - before[i]) > 1e-6f) ++differ;
      EXPECT_EQ(differ, 0);
    }
  }
}

TEST_F(TableDescriptorTest, RewritesThatWouldNotFitAreRefused) {
  // 4096 numbers of a list fit as "1,", but not as 1 rescaled to 1000, neither with the decimals
  // that keep their values nor with two.
  const std::string many = Repeat("1,", kMaxDescriptorTokens);
  _tab* t = Regen(many, 1);
  const std::vector<float> before(t->tabValues, t->tabValues + kTablePoints);
  gDataRange = 1000.0f;
  EXPECT_FALSE(ChangeTableDescriptor2NewRange(t, 127.0f));
  EXPECT_EQ(Input(t), many);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), t->tabValues));
  EXPECT_TRUE(OnlyAlert(kAlertTableSettings));
  gDataRange = 127.0f;

  // 4096 bare numbers at 127: only the 127 that fit the table wrote points, and only they are
  // rewritten.
  alerts.shown.clear();
  const std::string bare = Repeat("1,", kMaxDescriptorTokens);
  t = Regen(bare);
  gDataRange = 1000.0f;
  EXPECT_TRUE(ChangeTableDescriptor2NewRange(t, 127.0f));
  EXPECT_EQ(CountDescriptorTokens(Input(t)), 4 * 127);
  EXPECT_TRUE(alerts.shown.empty());
  gDataRange = 127.0f;

  // A number list of 2048 numbers cannot become 8192 "lin" tokens either.
  alerts.shown.clear();
  const std::string list = Repeat("1,", 2047) + "1;";
  t = Regen(list, 1);
  EXPECT_FALSE(RegenerateNumberDescriptor(t));
  EXPECT_EQ(Input(t), list);
  EXPECT_EQ(t->tabType, 1);
  EXPECT_TRUE(OnlyAlert(kAlertTableSettings));
}

TEST_F(TableDescriptorTest, WorstCaseRewritesOfOldSizedTablesFit) {
  // What fitted the old limits (256 tokens, 4095 characters) always fits after a rewrite now.
  // 256 bare numbers at the range 65535 each write one point; as "lin" segments with the
  // decimals that keep their points and values they still fit, at ranges above and below.
  std::string bare;
  for (int k = 0; k < 256; ++k) bare += FormatFixed(65535.0 * k / 255.0 + 0.123456789, 9) + ",";
  ASSERT_LE(bare.size(), 4095u);
  for (float to : {100000.0f, 1.0f, 7.0f, 127.0f}) {
    _tab* t = Regen(bare, 0, 65535.0f);
    gDataRange = to;
    EXPECT_TRUE(ChangeTableDescriptor2NewRange(t, 65535.0f)) << to;
    EXPECT_EQ(CountDescriptorTokens(Input(t)), 1024) << to;
  }
  gDataRange = 127.0f;
  _tab* t = Regen(Repeat("127.000000000,", 255) + "127.00000000;");
  gDataRange = 100000.0f;
  EXPECT_TRUE(ChangeTableDescriptor2NewRange(t, 127.0f));
  gDataRange = 127.0f;
  t = Regen(Repeat("127,", 255) + "127;", 1);
  EXPECT_TRUE(RegenerateNumberDescriptor(t, 100000.0f));
  EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(TableDescriptorTest, NumberListToCurve) {
  _tab* t = Regen("0,127;", 1);
  t->tabNumberCount = 2;
  std::vector<float> before(t->tabValues, t->tabValues + kTablePoints);
  EXPECT_TRUE(RegenerateNumberDescriptor(t));
  EXPECT_EQ(Input(t), "lin,63.5000,0.00,0.00,lin,63.5000,127.00,127.00;");
  EXPECT_EQ(t->tabType, 0);
  EXPECT_EQ(t->tabNumberCount, 2);
  EXPECT_EQ(0, std::memcmp(before.data(), t->tabValues, sizeof t->tabValues));

  t = Regen("200,-1;", 1);  // not clamped
  EXPECT_TRUE(RegenerateNumberDescriptor(t));
  EXPECT_EQ(Input(t), "lin,63.5000,200.00,200.00,lin,63.5000,-1.00,-1.00;");
  t = Regen(";", 1);
  EXPECT_TRUE(RegenerateNumberDescriptor(t));
  EXPECT_EQ(Input(t), "");
  EXPECT_EQ(t->tabType, 0);
  // A curve descriptor is left as it is.
  t = Regen("1,2;", 0);
  EXPECT_TRUE(RegenerateNumberDescriptor(t));
  EXPECT_EQ(Input(t), "1,2;");
}

TEST_F(TableDescriptorTest, NumberListAsCurveRebuildsTheSamePoints) {
  // Every list length, in several data ranges: the curve read back (as a reload does, from
  // points that start elsewhere) gives the list's points, and a segment appended afterwards by
  // a selection edit is still followed.
  for (const float range : {127.0f, 100.0f, 1000.0f, 16383.0f, 1.0f}) {
    for (int c = 1; c <= 70; ++c) {
      SCOPED_TRACE(testing::Message() << "range " << range << ", " << c << " numbers");
      std::string list;
      for (int m = 0; m < c; ++m)
        list += FormatFixed(range * static_cast<float>((m * 37) % 11) / 10.0f, 3) + ",";
      list += "0.333;";  // a level that two decimals do not keep
      gDataRange = range;
      _tab* t = Regen(list, 1, range);
      const std::vector<float> listPoints(t->tabValues, t->tabValues + kTablePoints);
      ASSERT_TRUE(RegenerateNumberDescriptor(t, range));
      const std::string eighth = FormatFixed(range / 8, 4);
      SetInput(t, AppendDescriptorSegment(Input(t), "lofs,0," + eighth + ",0,0;"));
      FillSentinel(t);
      RegenerateTable(t, range);
      const int appended = static_cast<int>(
          std::trunc(TokenNumber(eighth) * static_cast<double>(static_cast<float>(kTablePoints) / range)));
      for (int i = 0; i < kTablePoints; ++i) {
        const float want = i < appended ? 0.0f : listPoints[static_cast<size_t>(i)];
        ASSERT_EQ(t->tabValues[i], want) << "point " << i << " of " << Input(t);
      }
    }
  }
}

TEST(TableAppendTest, SegmentsAreAppended) {
  EXPECT_EQ(AppendDescriptorSegment("lin,127,0,127;", "lofs,0,1,2,3;"),
            "lin,127,0,127,lofs,0,1,2,3;");
  EXPECT_EQ(AppendDescriptorSegment("a;b;", "x;"), "a,b;x;");
  EXPECT_EQ(AppendDescriptorSegment("lin,127,0,127", "x;"), "lin,127,0,127,x;");
  EXPECT_EQ(AppendDescriptorSegment("", "x;"), "x;");
}

// ---- Upgrade of old tables -------------------------------------------------------------------

TEST_F(TableDescriptorTest, UpgradeOfCurveTables) {
  _tab* t = T();
  FillSentinel(t);
  t->tabPoints = 128;
  SetInput(t, "lin,128,0,127;");
  ASSERT_TRUE(UpdateTableToVersion3(t, 127.0f));
  EXPECT_EQ(t->tabPoints, kTablePoints);
  EXPECT_EQ(FirstSentinel(t), kTablePoints);
  EXPECT_EQ(t->tabValues[0], 0.0f);
  EXPECT_NEAR(t->tabValues[65535], 1.0f, 1e-6);
  EXPECT_EQ(Input(t), "lin,127.0000,0.00,127.00;");

  // One-point segments and bare numbers fill 65536 / P points; lengths count L x scale points.
  FillSentinel(t);
  t->tabPoints = 256;
  SetInput(t, "lin,1,64,0,10,log,10,0,127,200;");
  gDataRange = 1000.0f;
  ASSERT_TRUE(UpdateTableToVersion3(t, 127.0f));
  EXPECT_EQ(t->tabValues[0], 64.0f / 127);
  EXPECT_EQ(t->tabValues[255], 64.0f / 127);
  EXPECT_EQ(t->tabValues[256], 10.0f / 127);
  EXPECT_EQ(t->tabValues[511], 10.0f / 127);
  EXPECT_EQ(t->tabValues[512], 0.0f);                 // log from 0 ...
  EXPECT_NEAR(t->tabValues[512 + 2559], 1.0f, 0.01f);  // ... to 127 over 2560 points
  EXPECT_EQ(t->tabValues[3072], 1.0f);                // 200 clamped
  EXPECT_EQ(FirstSentinel(t), 3072 + 256);
  EXPECT_EQ(Input(t),
            "lin,3.9062,503.94,0.00,lin,3.9062,78.74,78.74,log,39.0625,0.00,1000.00,"
            "lin,3.9062,1000.00,1000.00;");

  // The end check adds the old lengths: 200 + 100 > 256 stops.
  FillSentinel(t);
  t->tabPoints = 256;
  SetInput(t, "lin,200,0,0,lin,100,127,127;");
  ASSERT_TRUE(UpdateTableToVersion3(t, 127.0f));
  EXPECT_EQ(FirstSentinel(t), 200 * 256);
}

TEST_F(TableDescriptorTest, UpgradeOfNumberListsAndRefusals) {
  _tab* t = T();
  FillSentinel(t);
  t->tabType = 1;
  t->tabPoints = 3;
  t->tabValues[0] = 0.0f;
  t->tabValues[1] = 0.5f;
  t->tabValues[2] = 1.0f;
  SetInput(t, "0,64,127;");
  gDataRange = 1000.0f;
  ASSERT_TRUE(UpdateTableToVersion3(t, 127.0f));
  // scale 21845.33: old point i from trunc(i x scale) on, 21846 times.
  EXPECT_EQ(t->tabValues[21845], 0.5f);
  EXPECT_EQ(t->tabValues[21844], 0.0f);
  EXPECT_EQ(t->tabValues[43690], 1.0f);
  EXPECT_EQ(t->tabValues[65535], 1.0f);
  EXPECT_EQ(Input(t), "0.00,503.94,1000.00;");
  EXPECT_EQ(t->tabType, 1);

  for (int P : {0, -1, 4097, kTablePoints}) {
    FillSentinel(t);
    t->tabPoints = P;
    SetInput(t, "lin,1,0,0;");
    EXPECT_FALSE(UpdateTableToVersion3(t, 127.0f)) << P;
    EXPECT_EQ(t->tabPoints, P);
    EXPECT_EQ(Input(t), "lin,1,0,0;");
    EXPECT_EQ(FirstWritten(t), kTablePoints);
  }
  EXPECT_FALSE(UpdateTableDescriptor(t, 0, 127.0f));
}

// ---- Initial values --------------------------------------------------------------------------

TEST_F(TableDescriptorTest, InitialValuesPerCreator) {
  _tab* t = T();
  InitNewTable(t, 3, 1000.0f);
  EXPECT_STREQ(t->tabName, "Table 3");
  EXPECT_EQ(Input(t), "lin,1000.00,0.00,1000.00;");
  // The points of the descriptor: 0 to 1 over the whole table.
  EXPECT_EQ(t->tabValues[0], 0.0f);
  EXPECT_FLOAT_EQ(t->tabValues[32768], 32768.0f / 65535.0f);
  EXPECT_EQ(t->tabValues[65535], 1.0f);
  EXPECT_EQ(t->tabInputMin, 1.0f);
  EXPECT_EQ(t->tabInputMax, 0.0f);
  EXPECT_EQ(t->tabPoints, kTablePoints);
  EXPECT_EQ(t->tabType, 0);

  InitFirstTable(t, 127.0f);
  EXPECT_STREQ(t->tabName, "Invert");
  EXPECT_EQ(Input(t), "lin,127.00,127.00,0.00;");
  EXPECT_EQ(t->tabValues[0], 1.0f);
  EXPECT_FLOAT_EQ(t->tabValues[1], 1.0f - 1.0f / 65535);
  EXPECT_FLOAT_EQ(t->tabValues[65534], 1.0f - 65534.0f / 65535);
  EXPECT_EQ(t->tabValues[65535], 0.0f);
  EXPECT_EQ(t->tabInputMin, 1.0f);

  // A table being read starts with a reset learned range, so nothing counts as learned.
  FillSentinel(t);
  t->tabInputMin = 0.5f;
  InitReadTable(t, 4);
  EXPECT_STREQ(t->tabName, "Default Table 5");
  EXPECT_EQ(Input(t), "lin,127.00,0.00,127.00;");
  EXPECT_EQ(t->tabInputMin, kResetInputMin);
  EXPECT_EQ(t->tabInputMax, kResetInputMax);
  EXPECT_GT(t->tabInputMin, t->tabInputMax);
  EXPECT_EQ(t->tabValues[9], 0.0f);
  EXPECT_EQ(t->tabPoints, kTablePoints);
}

TEST_F(TableDescriptorTest, ScaledTablesByKind) {
  const struct {
    int kind;
    const char* name;
  } cases[] = {{kSrcHID, "HIs 3 scale tab"},   {kSrcMIDI, "MIs 3 scale tab"},
               {kSrcOSC, "OIs 3 scale tab"},   {kSrcWii, "WIs 3 scale tab"},
               {kSrcAudio, "AIs 3 scale tab"}, {kSrcVideo, "AIs 3 scale tab"},
               {kSrcSerial, "SIs 3 scale tab"}};
  _tab* t = T();
  for (const auto& c : cases) {
    ASSERT_TRUE(InitScaledTable(t, c.kind, 2, 127.0f));
    EXPECT_STREQ(t->tabName, c.name);
    EXPECT_EQ(Input(t), "lin,127.00,0.00,127.00;");
    EXPECT_FLOAT_EQ(t->tabValues[32768], 32768.0f / 65535.0f);
    EXPECT_GT(t->tabInputMin, t->tabInputMax);
  }
  SetInput(t, "keep");
  EXPECT_FALSE(InitScaledTable(t, 8, 0, 127.0f));
  EXPECT_FALSE(InitScaledTable(t, -1, 0, 127.0f));
  EXPECT_EQ(Input(t), "keep");

  // A timer line's table rises like the others: full input reads 1.
  ASSERT_TRUE(InitScaledTable(t, kSrcTimer, 0, 127.0f));
  EXPECT_STREQ(t->tabName, "TIs 1 scale tab");
  EXPECT_EQ(t->tabValues[0], 0.0f);
  EXPECT_EQ(t->tabValues[65535], 1.0f);
}

// ---- Hostile descriptors ---------------------------------------------------------------------

TEST_F(TableDescriptorTest, HostileDescriptorsStayInsideTheTable) {
  const std::string hostile[] = {
      "lin,inf,0,127;",
      "lin,nan,0,127;",
      "lin,1e300,0,127;",
      "lin,-1e300,0,127;",
      "lin,127,nan,inf;",
      "lin,127,-inf,1e300;",
      "lofs,1e300,5,1,1;",
      "lofs,-1e300,1e300,1,1;",
      "xofs,nan,nan,nan,nan;",
      "gofs,-2147483649,2147483649,0,127;",
      "rofs,0,1e20,0,127;",
      "nofs,99999999999999999999,0,127,1,2;",
      "nofs,-99999999999999999999,0,127,1,2;",
      "nofs,2,-1e300,1e300,1,2;",
      "nofs,3,127,127,1,2,3;",
      "nofs,3,-127,127,1,2,3;",
      std::string(5000, ','),
      std::string(20000, 'x'),
      "lin,127,0,127" + std::string(3, '\0') + "lin,5,1,2;",
      Repeat("lin,0.5,0,127,", 2000),
      Repeat("nofs,4096,", 2000),
  };
  for (const std::string& text : hostile) {
    for (int type : {0, 1}) {
      for (float range : {127.0f, 1e-30f, 3e38f, 0.5f}) {
        _tab* t = Regen(text, type, range);
        for (int i = 0; i < kTablePoints; ++i)
          ASSERT_TRUE(std::isfinite(t->tabValues[i])) << text.substr(0, 40) << " at " << i;
        t->tabPoints = 100;
        gDataRange = range;
        UpdateTableToVersion3(t, range);
        ChangeTableDescriptor2NewRange(t, 127.0f);
        RegenerateNumberDescriptor(t);
        gDataRange = 127.0f;
        EXPECT_LT(Input(t).size(), static_cast<size_t>(kTableInputSize));
      }
    }
  }
}

}  // namespace
}  // namespace zm::test
