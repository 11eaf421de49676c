// The four filters and the colour list.
#include <bit>
#include <cstring>

#include "tests/tracker/tracker_fixture.h"

namespace zm::testing {
namespace {

class FilterTest : public TrackerTest {
 protected:
  void SetUp() override {
    TrackerTest::SetUp();
    Geometry(7, 5, 1);
    ch_ = AddChannel();
  }
  size_t Words() const { return ch_->imageSize / 4; }
  OVChannel* ch_ = nullptr;
};

TEST_F(FilterTest, ThresholdKeepsTheBoundsAndSkipsBlack) {
  struct Case {
    uint32_t level;
    bool kept;
  };
  const Case cases[] = {{19, false}, {20, true}, {100, true}, {200, true}, {201, false}, {255, false}};
  for (bool bw : {false, true}) {
    SCOPED_TRACE(bw);
    OVFilterThresholdSetBW(ch_, bw ? 1 : 0);
    for (size_t i = 0; i < std::size(cases); ++i) Px(ch_, static_cast<int>(i), 0) = Grey(cases[i].level);
    Px(ch_, 6, 0) = kOVBlack;
    ch_->curLuminance[6] = 77;
    OVFilterThreshold(ch_);
    for (size_t i = 0; i < std::size(cases); ++i) {
      const uint32_t expected = !cases[i].kept ? kOVBlack : (bw ? kOVWhite : Grey(cases[i].level));
      EXPECT_EQ(Px(ch_, static_cast<int>(i), 0), expected) << cases[i].level;
      EXPECT_EQ(ch_->curLuminance[i], cases[i].level);
    }
    EXPECT_EQ(Px(ch_, 6, 0), kOVBlack);
    EXPECT_EQ(ch_->curLuminance[6], 77);  // black input leaves its luminance alone
  }
  // Luminance weights: (3R + 6G + B) / 10, truncated.
  Px(ch_, 0, 1) = Rgb(255, 0, 0);  // 76
  Px(ch_, 1, 1) = Rgb(0, 255, 0);  // 153
  Px(ch_, 2, 1) = Rgb(0, 0, 255);  // 25
  OVFilterThreshold(ch_);
  EXPECT_EQ(ch_->curLuminance[rowWords_ + 0], 76);
  EXPECT_EQ(ch_->curLuminance[rowWords_ + 1], 153);
  EXPECT_EQ(ch_->curLuminance[rowWords_ + 2], 25);
}

TEST_F(FilterTest, DifferenceAgainstThePreviousFrame) {
  auto frame = [&](uint32_t a, uint32_t b) {
    Fill(ch_, Grey(100));
    Px(ch_, 0, 0) = Grey(a);
    Px(ch_, 1, 0) = Grey(b);
    Px(ch_, 2, 0) = kOVBlack;
  };
  frame(100, 100);
  EXPECT_FALSE(OVFilterDifference(ch_));  // everything differs from the empty reference
  frame(100, 100);
  EXPECT_TRUE(OVFilterDifference(ch_));  // nothing changed: no new image
  for (size_t i = 0; i < Words(); ++i) ASSERT_EQ(ch_->workImage[i], kOVBlack);
  // Sensitivity 35: a change of 35 is not enough, 36 is.
  frame(135, 136);
  EXPECT_FALSE(OVFilterDifference(ch_));
  EXPECT_EQ(Px(ch_, 0, 0), kOVBlack);
  EXPECT_EQ(Px(ch_, 1, 0), kOVWhite);
  EXPECT_EQ(Px(ch_, 2, 0), kOVBlack);
  EXPECT_EQ(ch_->prevLuminance[1], 136);
  EXPECT_EQ(Px(ch_, 3, 0), kOVBlack);
}

TEST_F(FilterTest, DifferenceAgainstASnapshot) {
  ASSERT_EQ(OVFilterDifferenceSetSnapshot(ch_, 1), 0);
  Fill(ch_, Grey(50));
  ASSERT_EQ(OVFilterDifferenceMakeSnapshot(ch_), 0);
  EXPECT_FALSE(OVFilterDifference(ch_));  // compared with the empty plane, then taken
  EXPECT_EQ(ch_->takeSnapshot, 0);
  EXPECT_EQ(ch_->snapshotLuminance[0], 50);
  // The same frame again: in snapshot mode only black input counts as unchanged.
  Fill(ch_, Grey(50));
  Px(ch_, 4, 2) = Grey(120);
  EXPECT_FALSE(OVFilterDifference(ch_));
  EXPECT_EQ(Px(ch_, 0, 0), kOVBlack);
  EXPECT_EQ(Px(ch_, 4, 2), kOVWhite);
  EXPECT_EQ(ch_->snapshotLuminance[2 * rowWords_ + 4], 50);  // no new snapshot
  // An all-black input is "no change" in either mode.
  std::fill(ch_->workImage.get(), ch_->workImage.get() + Words(), kOVBlack);
  EXPECT_TRUE(OVFilterDifference(ch_));
}

TEST_F(FilterTest, AutomaticSnapshotEveryIntervalPlusTwoFrames) {
  ASSERT_EQ(OVFilterDifferenceSetSnapshot(ch_, 1), 0);
  struct Case {
    int16_t interval;
    std::vector<int> snapshotFrames;
  };
  for (const Case& c : {Case{0, {2, 4, 6, 8}}, Case{2, {4, 8}}}) {
    SCOPED_TRACE(c.interval);
    OVChannelSetVariable(ch_, kOVVarAutoSnapshotInterval, c.interval);
    ASSERT_EQ(OVFilterDifferenceSetAutoSnapshot(ch_, 1), 0);
    std::vector<int> taken;
    for (int f = 1; f <= 8; ++f) {
      Fill(ch_, Grey(static_cast<uint32_t>(10 * f + c.interval)));
      const uint8_t before = ch_->snapshotLuminance[0];
      OVFilterDifference(ch_);
      if (ch_->snapshotLuminance[0] != before) {
        EXPECT_EQ(ch_->snapshotLuminance[0], 10 * f + c.interval);
        taken.push_back(f);
      }
    }
    EXPECT_EQ(taken, c.snapshotFrames);
  }
}

int BitsSet(const OVChannel* ch) {
  int n = 0;
  for (int i = 0; i < kOVColorTableBytes; ++i) n += std::popcount(ch->colorTable[i]);
  return n;
}

OVColorValue Color(uint32_t rgb) {
  OVColorValue c;
  c.colorRGB = rgb;
  return c;
}

TEST_F(FilterTest, ColorTableFillByRadius) {
  ASSERT_EQ(OVFilterCreateColorTable(ch_), 0);
  struct Case {
    int16_t radius;
    int bits;
  };
  // Indexes hold 16 blue levels each: radius 1 marks the colour's own index only; radius 2 marks
  // the 3 x 3 red-green square around it (blue 99..101 shares one index).
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 9}}) {
    SCOPED_TRACE(c.radius);
    OVFilterClearColorTable(ch_);
    OVChannelSetVariable(ch_, kOVVarColorRadius, c.radius);
    ASSERT_EQ(OVFilterAddColorTableValue(ch_, Color(Rgb(100, 100, 100))), 0);
    EXPECT_EQ(BitsSet(ch_), c.bits);
    EXPECT_EQ(OVColorTableHas(ch_, Rgb(100, 100, 100)), c.radius > 0);
  }
  // Distinct colours have distinct indexes (plain sums would let these two share one).
  OVFilterClearColorTable(ch_);
  OVChannelSetVariable(ch_, kOVVarColorRadius, 1);
  OVFilterAddColorTableValue(ch_, Color(Rgb(1, 0, 0)));
  EXPECT_TRUE(OVColorTableHas(ch_, Rgb(1, 0, 0)));
  EXPECT_FALSE(OVColorTableHas(ch_, Rgb(0, 64, 0)));
  // The sphere: distance 4 is inside radius 5, distance 5 is not.
  OVFilterClearColorTable(ch_);
  OVChannelSetVariable(ch_, kOVVarColorRadius, 5);
  OVFilterAddColorTableValue(ch_, Color(Rgb(100, 100, 100)));
  EXPECT_TRUE(OVColorTableHas(ch_, Rgb(104, 100, 100)));
  EXPECT_TRUE(OVColorTableHas(ch_, Rgb(100, 96, 100)));
  EXPECT_FALSE(OVColorTableHas(ch_, Rgb(105, 100, 100)));
  EXPECT_FALSE(OVColorTableHas(ch_, Rgb(100, 100, 100 + 16)));
  // Near the ends of the range nothing wraps.
  OVFilterAddColorTableValue(ch_, Color(Rgb(0, 255, 0)));
  EXPECT_TRUE(OVColorTableHas(ch_, Rgb(3, 252, 0)));
  EXPECT_FALSE(OVColorTableHas(ch_, Rgb(255, 255, 0)));
}

TEST_F(FilterTest, RemoveEntriesUseHalfTheRadius) {
  ASSERT_EQ(OVFilterCreateColorTable(ch_), 0);
  OVChannelSetVariable(ch_, kOVVarColorRadius, 8);
  OVFilterAddColorTableValue(ch_, Color(Rgb(100, 100, 100)));
  EXPECT_EQ(OVFilterRemoveColorTableValue(ch_, Color(Rgb(104, 100, 100))), 0);
  ASSERT_EQ(ch_->colorValueCount, 2u);
  EXPECT_EQ(ch_->colorValues[1].colorAdd, 0);
  EXPECT_FALSE(OVColorTableHas(ch_, Rgb(104, 100, 100)));
  EXPECT_FALSE(OVColorTableHas(ch_, Rgb(101, 100, 100)));  // 3 from the remove entry
  EXPECT_TRUE(OVColorTableHas(ch_, Rgb(100, 100, 100)));   // exactly 4 (= 8 / 2): kept
  EXPECT_TRUE(OVColorTableHas(ch_, Rgb(97, 100, 100)));
  // Radius changes take effect with the next refill.
  OVChannelSetVariable(ch_, kOVVarColorRadius, 2);
  OVFilterFillColorTable(ch_);
  EXPECT_FALSE(OVColorTableHas(ch_, Rgb(97, 100, 100)));
}

TEST_F(FilterTest, ColorListEditing) {
  EXPECT_EQ(OVFilterAddColorTableValue(ch_, Color(Rgb(1, 2, 3))), kOVErrPrecondition);
  EXPECT_EQ(OVFilterFillColorTable(ch_), kOVErrPrecondition);
  EXPECT_EQ(OVFilterClearColorTable(ch_), kOVErrPrecondition);
  ASSERT_EQ(OVFilterCreateColorTable(ch_), 0);
  const uint32_t a = Rgb(200, 10, 10), b = Rgb(10, 200, 10);
  OVFilterAddColorTableValue(ch_, Color(a));
  OVFilterAddColorTableValue(ch_, Color(a));  // the same colour twice: nothing
  EXPECT_EQ(ch_->colorValueCount, 1u);
  OVFilterRemoveColorTableValue(ch_, Color(b));  // not a member: nothing
  EXPECT_EQ(ch_->colorValueCount, 1u);
  OVFilterAddColorTableValue(ch_, Color(b));
  OVFilterRemoveColorTableValue(ch_, Color(a));  // the add entry of a goes, a remove entry comes
  ASSERT_EQ(ch_->colorValueCount, 2u);
  EXPECT_EQ(ch_->colorValues[0].colorRGB, b);
  EXPECT_EQ(ch_->colorValues[1].colorRGB, a);
  EXPECT_EQ(ch_->colorValues[1].colorAdd, 0);
  EXPECT_FALSE(OVColorTableHas(ch_, a));
  OVFilterAddColorTableValue(ch_, Color(a));  // the remove entry disappears, add appended
  ASSERT_EQ(ch_->colorValueCount, 2u);
  EXPECT_EQ(ch_->colorValues[1].colorRGB, a);
  EXPECT_EQ(ch_->colorValues[1].colorAdd, 1);
  EXPECT_TRUE(OVColorTableHas(ch_, a));
  // A second create keeps the table and the list.
  EXPECT_EQ(OVFilterCreateColorTable(ch_), 0);
  EXPECT_EQ(ch_->colorValueCount, 2u);

  // A full list takes neither add nor remove entries.
  for (uint32_t i = 2; i < kOVMaxColorValues; ++i) OVFilterAddColorTableValue(ch_, Color(Rgb(i, 0, 0)));
  ASSERT_EQ(ch_->colorValueCount, 128u);
  OVFilterAddColorTableValue(ch_, Color(Rgb(0, 0, 255)));
  OVFilterRemoveColorTableValue(ch_, Color(a));
  EXPECT_EQ(ch_->colorValueCount, 128u);
  EXPECT_FALSE(OVColorTableHas(ch_, Rgb(0, 0, 255)));

  EXPECT_EQ(OVFilterClearColorTable(ch_), 0);
  EXPECT_EQ(ch_->colorValueCount, 0u);
  EXPECT_EQ(BitsSet(ch_), 0);
}

TEST_F(FilterTest, StoredColorListsAreCut) {
  std::vector<OVColorValue> stored(200);
  for (size_t i = 0; i < stored.size(); ++i) {
    stored[i].colorRGB = Rgb(static_cast<uint32_t>(i), 50, 50);
    stored[i].colorAdd = 1;
  }
  EXPECT_EQ(OVFilterSetColorValues(ch_, stored.data(), 200), 0);
  EXPECT_EQ(ch_->colorValueCount, 128u);
  EXPECT_EQ(Reports().size(), 1u);
  EXPECT_TRUE(OVColorTableHas(ch_, Rgb(127, 50, 50)));
  EXPECT_FALSE(OVColorTableHas(ch_, Rgb(140, 50, 50)));
  // A count set directly beyond the list is cut when the table is filled.
  ch_->colorValueCount = 1000;
  EXPECT_EQ(OVFilterFillColorTable(ch_), 0);
  EXPECT_EQ(ch_->colorValueCount, 128u);
}

TEST_F(FilterTest, ColorTableFilterAndBlend) {
  Fill(ch_, Rgb(200, 100, 50));
  Px(ch_, 1, 1) = Rgb(10, 20, 30);
  std::vector<uint32_t> before(ch_->workImage.get(), ch_->workImage.get() + Words());
  OVFilterColorTable(ch_);  // no table: everything passes
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ch_->workImage.get()));

  ASSERT_EQ(OVFilterCreateColorTable(ch_), 0);
  OVFilterAddColorTableValue(ch_, Color(Rgb(200, 100, 50)));
  OVFilterSetColorTableBlend(ch_, 1);
  OVFilterColorTable(ch_);
  EXPECT_EQ(Px(ch_, 0, 0), Rgb(200, 100, 50));
  EXPECT_EQ(Px(ch_, 1, 1), kOVBlack);
  // The input at half opacity over the result.
  EXPECT_EQ(ch_->auxImage[0], Rgb(200, 100, 50));
  EXPECT_EQ(ch_->auxImage[rowWords_ + 1], Rgb(10 * 127 / 255, 20 * 127 / 255, 30 * 127 / 255));
}

TEST_F(FilterTest, PickingAColourFromTheMirroredFrame) {
  gOcuvel.workFrame[2 * rowWords_ + 3] = Rgb(9, 8, 7);
  OVColorValue c;
  struct Case {
    int resolution;
    int16_t x, y;
    uint32_t expected;
  };
  const Case cases[] = {{1, 3, 2, Rgb(9, 8, 7)}, {2, 7, 5, Rgb(9, 8, 7)}, {3, 12, 8, Rgb(9, 8, 7)},
                        {1, 7, 2, 0},           {1, 3, 5, 0},           {1, -1, 2, 0},
                        {1, 3, -4, 0},          {2, -1, 2, 0}};
  for (const Case& k : cases) {
    gVideoInResolution.store(k.resolution);
    c.colorRGB = 1;
    EXPECT_EQ(OVFilterGetColor(&c, &gOcuvel, k.x, k.y), 0);
    EXPECT_EQ(c.colorRGB, k.expected) << k.resolution << " " << k.x << "," << k.y;
  }
}

// Despeckle on a 7 x 5 grey ramp (level 10 (x + 1) + 20 y) with one padding word per row.
// The expected rows 1..3, columns 1..5; everything else must come out black.
struct DespeckleCase {
  const char* name;
  int16_t sensitivity;
  bool darkPixel;  // black at (3, 2)
  int expected[3][5];
};

const DespeckleCase kDespeckleCases[] = {
    {"ramp", 1, false, {{16, 36, 60, 70, 80}, {23, 50, 80, 90, 100}, {30, 63, 100, 110, 120}}},
    {"dark pixel, one dark allowed", 2, true, {{16, 31, 57, 68, 80}, {23, 46, 80, 91, 100}, {30, 61, 102, 113, 120}}},
    {"dark pixel, none allowed", 1, true, {{16, -1, -1, -1, 80}, {23, -1, -1, -1, 100}, {30, -1, -1, -1, 120}}},
};

TEST_F(FilterTest, DespeckleGoldenImages) {
  for (const DespeckleCase& c : kDespeckleCases) {
    SCOPED_TRACE(c.name);
    std::fill(ch_->workImage.get(), ch_->workImage.get() + Words(), 0u);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) Px(ch_, x, y) = Grey(static_cast<uint32_t>(10 * (x + 1) + 20 * y));
    if (c.darkPixel) Px(ch_, 3, 2) = kOVBlack;
    OVChannelSetVariable(ch_, kOVVarDespeckleSensitivity, c.sensitivity);
    OVFilterDespeckle(&gOcuvel, ch_);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < rowWords_; ++x) {
        uint32_t expected = kOVBlack;
        if (y >= 1 && y <= 3 && x >= 1 && x <= 5 && c.expected[y - 1][x - 1] >= 0)
          expected = Grey(static_cast<uint32_t>(c.expected[y - 1][x - 1]));
        EXPECT_EQ(Px(ch_, x, y), expected) << x << "," << y;
      }
    }
  }
}

TEST_F(FilterTest, DespeckleRemovesAnIsolatedSpeckWithDefaults) {
  Fill(ch_, kOVBlack);
  Px(ch_, 3, 2) = kOVWhite;
  OVFilterDespeckle(&gOcuvel, ch_);
  for (size_t i = 0; i < Words(); ++i) EXPECT_EQ(ch_->workImage[i], kOVBlack) << i;
}

TEST_F(FilterTest, DespeckleOnFramesTooSmallForTheWindow) {
  struct Case {
    int w, h, pad;
  };
  for (const Case& c : {Case{1, 1, 0}, Case{2, 2, 0}, Case{3, 1, 0}, Case{1, 3, 1}, Case{3, 3, 0}}) {
    Geometry(c.w, c.h, c.pad);
    OVChannel* ch = &gOcuvel.channels[0];
    Fill(ch, kOVWhite);
    OVFilterDespeckle(&gOcuvel, ch);
    const size_t words = ch->imageSize / 4;
    for (size_t i = 0; i < words; ++i) {
      // Only the centre of a 3 x 3 frame is computed; as the first centre of its row it sees only
      // the right-hand column: 3 * 255 / 9.
      const bool centre = c.w == 3 && c.h == 3 && i == 4;
      EXPECT_EQ(ch->workImage[i], centre ? Grey(85) : kOVBlack) << c.w << "x" << c.h << " " << i;
    }
  }
}

}  // namespace
}  // namespace zm::testing
