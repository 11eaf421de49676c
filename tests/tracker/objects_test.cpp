// Object extraction: labelling, listing, sorting, expansion, merging, the chosen object, its
// published values and its box.
#include <map>
#include <random>
#include <vector>

#include "tests/tracker/tracker_fixture.h"

namespace zm::testing {
namespace {

// Each test works on a single channel whose chain holds Threshold, on a 64 x 48 frame with pad 3
// unless it asks for another.
class ObjectTest : public TrackerTest {
 protected:
  void UseFrame(int width, int height, int pad = 3) {
    Geometry(width, height, pad);
    while (gOcuvel.channelCount.load() > 0) OVChannelRemove(&gOcuvel, 1);
    ch_ = AddChannel();
    OVFilterAdd(ch_, kOVFilterThreshold);  // the values are read only from a channel with filters
    // Starting black leaves no region until a test draws one.
    Fill(ch_, kOVBlack);
  }
  void SetUp() override {
    TrackerTest::SetUp();
    UseFrame(64, 48);
  }
  // Labelling comes first because the parameter update reads the components it leaves in the
  // channel.
  void Extract() {
    ASSERT_EQ(OVObjectLabelComponents(ch_, &gOcuvel, 0), 0);
    OVObjectUpdateParameters(ch_, &gOcuvel);
  }
  // Reads through the public getter for channel 0, the way a caller sees the values.
  float Value(int element) { return OVChannelGetElementValue(&gOcuvel, 0, element); }
  OVChannel* ch_ = nullptr;
};

// For a 10 x 8 rectangle the coverage is its 80 pixels, width and height are max minus min (9 and
// 7), the centre is max minus half the extent with integer halves, and positions and sizes are
// divided by the frame size.
TEST_F(ObjectTest, OneRectangleGivesExactValues) {
  Rect(ch_, 10, 5, 10, 8);  // columns 10..19, rows 5..12
  Extract();
  EXPECT_EQ(Value(kOVElemDetected), 2.0f);
  EXPECT_EQ(Value(kOVElemCoverage), 80.0f);
  EXPECT_EQ(Value(kOVElemXCenter), 15.0f / 64.0f);  // 19 - 9 / 2
  EXPECT_EQ(Value(kOVElemYCenter), 9.0f / 48.0f);   // 12 - 7 / 2
  EXPECT_EQ(Value(kOVElemWidth), 9.0f / 64.0f);
  EXPECT_EQ(Value(kOVElemHeight), 7.0f / 48.0f);
  EXPECT_EQ(ch_->object.boxArea, 63u);
  // componentCount is one more than the regions found: 2 here, 1 for an all-black frame.
  EXPECT_EQ(ch_->componentCount, 2);
}

// A frame with no region sets detected to 0 but keeps the last coverage, centre and size.
TEST_F(ObjectTest, AllBlackClearsDetectedAndKeepsTheRest) {
  Rect(ch_, 10, 5, 10, 8);
  Extract();
  Fill(ch_, kOVBlack);
  Extract();
  EXPECT_EQ(Value(kOVElemDetected), 0.0f);
  EXPECT_EQ(Value(kOVElemCoverage), 80.0f);
  EXPECT_EQ(Value(kOVElemXCenter), 15.0f / 64.0f);
  EXPECT_EQ(Value(kOVElemHeight), 7.0f / 48.0f);
  EXPECT_EQ(ch_->componentCount, 1);
}

// Each rectangle has 30 or 40 pixels, far above the 3-pixel minimum, so only its extent decides: 3
// columns or rows are refused, 4 pass.
TEST_F(ObjectTest, BoxesMustBeWiderAndHigherThanThreePixels) {
  OVObjectSetMinimumObjectSize(ch_, 1);  // 3 pixels on this frame
  struct Case {
    int w, h;
    bool detected;
  };
  for (const Case& c : {Case{3, 10, false}, Case{4, 10, true}, Case{10, 3, false}, Case{10, 4, true}}) {
    Fill(ch_, kOVBlack);
    Rect(ch_, 20, 20, c.w, c.h);
    Extract();
    EXPECT_EQ(Value(kOVElemDetected), c.detected ? 2.0f : 0.0f) << c.w << "x" << c.h;
  }
}

// As the cases show, the pixel count must be strictly above minT, the frame area in thousandths
// truncated and times minSize, and strictly below maxT, the area in two-hundredths times maxSize;
// for 320 x 240, 76800 / 1000 = 76 times 20 gives 1520, so 38 x 40 is refused and 39 x 40 = 1560
// accepted.
TEST_F(ObjectTest, SizeLimitsAreExclusive) {
  struct Case {
    int frameW, frameH;
    uint32_t minSize, maxSize;
    int w, h;
    bool detected;
  };
  // 100 x 50: thousandths of 5 pixels, two-hundredths of 25 pixels.
  const Case cases[] = {
      {100, 50, 4, 200, 4, 5, false},  // exactly minT = 20
      {100, 50, 4, 200, 4, 6, true},
      {100, 50, 1, 2, 5, 10, false},   // exactly maxT = 50
      {100, 50, 1, 2, 7, 7, true},
      {320, 240, 20, 200, 38, 40, false},  // defaults: minT = 1520
      {320, 240, 20, 200, 39, 40, true},
      {320, 240, 20, 200, 320, 240, false},  // the whole frame is maxT = 76800
  };
  for (const Case& c : cases) {
    UseFrame(c.frameW, c.frameH);
    OVObjectSetMinimumObjectSize(ch_, c.minSize);
    OVObjectSetMaximumObjectSize(ch_, c.maxSize);
    Rect(ch_, 0, 0, c.w, c.h);
    Extract();
    EXPECT_EQ(Value(kOVElemDetected), c.detected ? 2.0f : 0.0f) << c.frameW << " " << c.w << "x" << c.h;
  }
}

TEST_F(ObjectTest, OverlappingBoxesMerge) {
  // An L (48 pixels, box 0..15 x 0..9) and a block (40 pixels) over its corner, not touching.
  Rect(ch_, 0, 0, 2, 10);
  Rect(ch_, 2, 8, 14, 2);
  Rect(ch_, 12, 0, 8, 5);
  Extract();
  // The block's box overlaps the L's box though no pixels touch, so they form one object: 48 + 40
  // = 88 pixels, box 0..19 x 0..9, centre 19 - 19 / 2 = 10 and 9 - 9 / 2 = 5.
  EXPECT_EQ(Value(kOVElemDetected), 2.0f);
  EXPECT_EQ(Value(kOVElemCoverage), 88.0f);
  EXPECT_EQ(ch_->object.xMin, 0);
  EXPECT_EQ(ch_->object.xMax, 19);
  EXPECT_EQ(ch_->object.yMax, 9);
  EXPECT_EQ(ch_->object.centerX, 10);  // recomputed from the grown box
  EXPECT_EQ(ch_->object.centerY, 5);
  // Label 2 is the block, met second in the top row, and it is the one marked merged.
  EXPECT_EQ(ch_->components[2].merged, 1);
}

TEST_F(ObjectTest, SmallRegionsInsideALargeOneAreAbsorbed) {
  // A ring of 144 pixels (20 x 20, two thick) with a single pixel in its middle.
  Rect(ch_, 5, 5, 20, 20);
  Rect(ch_, 7, 7, 16, 16, kOVBlack);
  Extract();
  EXPECT_EQ(Value(kOVElemCoverage), 144.0f);
  // A pixel inside the ring is absorbed: coverage rises from 144 to 145 while the box 5..24 and
  // its centre 24 - 19 / 2 = 15 stay.
  Px(ch_, 15, 15) = kOVWhite;
  Extract();
  EXPECT_EQ(Value(kOVElemCoverage), 145.0f);
  EXPECT_EQ(Value(kOVElemXCenter), 15.0f / 64.0f);
}

// Labelling stops at kOVLabelLimit: a rectangle labelled before the 10890 dots (99 rows of 110) is
// found, one below them gets no label and no detection.
TEST_F(ObjectTest, LabelsRunOutAfter9998Regions) {
  struct Case {
    int rectRow;  // the rectangle comes before or after 10890 isolated dots
    bool detected;
  };
  for (const Case& c : {Case{0, true}, Case{199, false}}) {
    UseFrame(220, 210);
    OVObjectSetMinimumObjectSize(ch_, 1);
    // With the rectangle on rows 0..10 the dots start at row 13 so they never touch it; otherwise
    // they cover rows 0..196, above the rectangle at row 199.
    const int dotsFrom = c.rectRow == 0 ? 13 : 0;
    for (int y = dotsFrom; y < dotsFrom + 197; y += 2)
      for (int x = 0; x < 220; x += 2) Px(ch_, x, y) = kOVWhite;
    Rect(ch_, 50, c.rectRow, 40, 11);
    Extract();
    EXPECT_EQ(ch_->componentCount, kOVLabelLimit);
    EXPECT_EQ(Value(kOVElemDetected), c.detected ? 2.0f : 0.0f) << c.rectRow;
    if (!c.detected) {
      // (60, 205) lies inside the unlabelled rectangle, so its label stays 0.
      EXPECT_EQ(ch_->labelBuffer[static_cast<size_t>(205) * rowWords_ + 60], 0);
    }
  }
}

// Each pair has 2 pixels, under the 3-pixel minimum, so the 8 x 8 block, labelled last, is the
// only candidate and must still be found; the count is 40 pairs, the block and one more.
TEST_F(ObjectTest, TheLargestRegionIsListedAfterThirtyTwoSmallerOnes) {
  OVObjectSetMinimumObjectSize(ch_, 1);
  // 40 pairs of pixels in the top rows, then the only region big enough to be an object.
  for (int i = 0; i < 40; ++i) {
    const int x = (i % 20) * 3, y = (i / 20) * 3;
    Px(ch_, x, y) = kOVWhite;
    Px(ch_, x + 1, y) = kOVWhite;
  }
  Rect(ch_, 30, 30, 8, 8);
  Extract();
  EXPECT_EQ(ch_->componentCount, 42);
  EXPECT_EQ(Value(kOVElemDetected), 2.0f);
  EXPECT_EQ(Value(kOVElemCoverage), 64.0f);
  EXPECT_EQ(ch_->object.xMin, 30);
}

TEST_F(ObjectTest, MotionFieldsFollowTheCentre) {
  Rect(ch_, 10, 5, 10, 8);  // centre (15, 9), coming from (0, 0)
  Extract();
  const OVTrackedObject& o = ch_->object;
  EXPECT_EQ(o.smoothAbsDx, 10);  // 7 * 15 / 10
  EXPECT_EQ(o.smoothAbsDy, 6);   // 7 * 9 / 10
  EXPECT_EQ(o.smoothDx, -10);    // dx = old - new = -15
  EXPECT_EQ(o.smoothDy, 6);      // the y step is new - old
  EXPECT_EQ(o.speed, 11);        // sqrt(136), truncated
  EXPECT_EQ(o.updated, 1);
  // Unmoved: the smoothed steps decay by 3/10.
  Extract();
  EXPECT_EQ(o.smoothAbsDx, 3);
  EXPECT_EQ(o.smoothDx, -3);
  EXPECT_EQ(o.smoothAbsDdx, 10);  // (7 * |0 - 10| + 3 * 10) / 10 after the first step's 7 * 15 / 10
}

// Builds one component per count, labelled 1, 2, ... in input order, sorts pointers to them with
// quickSortComponents and returns the labels in sorted order.
std::vector<int> SortedLabels(std::vector<uint32_t> counts) {
  std::vector<OVComponent> records(counts.size());
  std::vector<OVComponent*> list;
  for (size_t i = 0; i < counts.size(); ++i) {
    records[i].label = static_cast<int32_t>(i + 1);
    records[i].pixelCount = counts[i];
    list.push_back(&records[i]);
  }
  quickSortComponents(list.data(), 0, static_cast<int>(list.size()) - 1);
  std::vector<int> labels;
  for (const OVComponent* c : list) labels.push_back(c->label);
  return labels;
}

// Counts sort from largest to smallest; equal counts are not kept in input order but come out as
// the partition leaves them, which these cases pin down.
TEST(QuickSortComponents, OrderOfEqualCountsFollowsThePartition) {
  struct Case {
    std::vector<uint32_t> counts;
    std::vector<int> labels;
  };
  const Case cases[] = {
      {{5, 5}, {2, 1}},
      {{5, 5, 5}, {3, 2, 1}},
      {{5, 5, 5, 5}, {3, 4, 1, 2}},
      {{3, 3, 1, 3}, {4, 2, 1, 3}},
      {{1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}},
      {{9, 1}, {1, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(SortedLabels(c.counts), c.labels);
}

TEST_F(ObjectTest, TiesPickTheFirstCandidateAfterBothSorts) {
  OVObjectSetMinimumObjectSize(ch_, 1);
  // Four regions of 36 pixels labelled A, B, C, D from the left; C is only 3 wide. The list sorts
  // to C D A B; without C the candidates D A B sort to B A D, so B is the object.
  Rect(ch_, 2, 5, 6, 6);
  Rect(ch_, 14, 5, 6, 6);
  Rect(ch_, 26, 5, 3, 12);
  Rect(ch_, 36, 5, 6, 6);
  Extract();
  // B is the second region from the left, columns 14..19.
  EXPECT_EQ(ch_->object.xMin, 14);
  EXPECT_EQ(ch_->object.xMax, 19);
}

// In the objects view extraction draws the box outline and the centre pixel in red over the image
// and leaves every other pixel alone.
TEST_F(ObjectTest, ObjectsViewDrawsTheBox) {
  ch_->viewPoint = kOVViewObjects;
  Rect(ch_, 10, 5, 10, 8, Rgb(0, 0, 200));
  Extract();
  for (int x = 10; x < 20; ++x) {
    EXPECT_EQ(Px(ch_, x, 5), kOVRed);
    EXPECT_EQ(Px(ch_, x, 12), kOVRed);
  }
  for (int y = 5; y < 13; ++y) {
    EXPECT_EQ(Px(ch_, 10, y), kOVRed);
    EXPECT_EQ(Px(ch_, 19, y), kOVRed);
  }
  EXPECT_EQ(Px(ch_, 15, 9), kOVRed);  // the centre
  EXPECT_EQ(Px(ch_, 14, 9), Rgb(0, 0, 200));
  EXPECT_EQ(Px(ch_, 9, 5), kOVBlack);

  // Pixels at or beyond the limit are left alone.
  Fill(ch_, kOVBlack);
  ch_->object.state = 2;
  ch_->object.xMin = 0;
  ch_->object.xMax = 5;
  ch_->object.yMin = 0;
  ch_->object.yMax = 47;
  // The last argument is a limit in words from the image start: with 10 rows of rowWords_ words,
  // row 9 is drawn while row 10 and the bottom edge at row 47 are not.
  DrawBoundingBoxesOfObjects(1, ch_, static_cast<uint32_t>(rowWords_), static_cast<uint32_t>(10 * rowWords_));
  EXPECT_EQ(Px(ch_, 0, 9), kOVRed);
  EXPECT_EQ(Px(ch_, 0, 10), kOVBlack);
  EXPECT_EQ(Px(ch_, 3, 47), kOVBlack);
  // Without detection nothing is drawn.
  Fill(ch_, kOVBlack);
  // With state 0 nothing is drawn even though the box from before is still set.
  ch_->object.state = 0;
  DrawBoundingBoxesOfObjects(1, ch_, static_cast<uint32_t>(rowWords_), 64 * 48);
  EXPECT_EQ(Px(ch_, 0, 0), kOVBlack);
}

// 8-connected regions by flood fill: region index per pixel (-1 background), sizes and boxes.
struct Regions {
  // Region index per pixel, row-major over w x h, -1 for background.
  std::vector<int> of;
  // Indexed by region: pixel count and inclusive bounding box.
  std::vector<int> size, xMin, xMax, yMin, yMax;
};

// Labels 8-connected regions with an explicit stack; starts are scanned in row-major order, so
// region indexes follow the first pixel met.
Regions FloodFill(const std::vector<bool>& on, int w, int h) {
  Regions r;
  r.of.assign(on.size(), -1);
  for (int start = 0; start < w * h; ++start) {
    if (!on[start] || r.of[start] >= 0) continue;
    const int id = static_cast<int>(r.size.size());
    r.size.push_back(0);
    r.xMin.push_back(w);
    r.xMax.push_back(-1);
    r.yMin.push_back(h);
    r.yMax.push_back(-1);
    std::vector<int> stack{start};
    // Marking a pixel when it is pushed rather than popped keeps it from being pushed twice.
    r.of[start] = id;
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      const int x = p % w, y = p / w;
      ++r.size[id];
      r.xMin[id] = std::min(r.xMin[id], x);
      r.xMax[id] = std::max(r.xMax[id], x);
      r.yMin[id] = std::min(r.yMin[id], y);
      r.yMax[id] = std::max(r.yMax[id], y);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const int q = ny * w + nx;
          if (on[q] && r.of[q] < 0) {
            r.of[q] = id;
            stack.push_back(q);
          }
        }
    }
  }
  return r;
}

// Follows joinedTo links to the last record of the chain, whose count and box the test compares
// with the flood fill.
const OVComponent* RootOf(const OVChannel* ch, int32_t label) {
  const OVComponent* c = &ch->components[label];
  while (c->joinedTo) c = c->joinedTo;
  return c;
}

// Labels shapes and noise and checks them against FloodFill: background gets label 0, each root
// stands for one region, there are as many roots as regions, and each root's count and box match.
TEST_F(ObjectTest, RegionsAgreeWithAFloodFill) {
  const int w = 64, h = 48;
  // A fixed seed makes the noise frames repeat from run to run.
  std::mt19937 rng(1234);
  struct Case {
    const char* name;
    double density;  // 0: clean shapes
  };
  for (const Case& c : {Case{"clean shapes", 0.0}, Case{"sparse noise", 0.3}, Case{"dense noise", 0.55}}) {
    SCOPED_TRACE(c.name);
    std::vector<bool> on(static_cast<size_t>(w) * h, false);
    if (c.density == 0.0) {
      // Rectangles, a diagonal bar, a ring and a U whose arms meet only at the bottom.
      auto set = [&](int x, int y) { on[static_cast<size_t>(y) * w + x] = true; };
      for (int y = 2; y < 10; ++y)
        for (int x = 2; x < 12; ++x) set(x, y);
      // The bar steps down one row every two columns, so its pixels meet only at corners and it is
      // one region only under 8-connectivity.
      for (int i = 0; i < 20; ++i) set(20 + i, 2 + i / 2);
      for (int y = 25; y < 40; ++y)
        for (int x = 5; x < 20; ++x)
          if (y < 27 || y > 37 || x < 7 || x > 17) set(x, y);
      // The arms stay apart until row 45 joins them, so labels given to each arm must be joined
      // afterwards.
      for (int y = 20; y < 45; ++y) {
        set(40, y);
        set(55, y);
      }
      for (int x = 40; x <= 55; ++x) set(x, 45);
      set(62, 0);
      set(63, 47);
    } else {
      std::bernoulli_distribution coin(c.density);
      for (size_t i = 0; i < on.size(); ++i) on[i] = coin(rng);
    }
    Fill(ch_, kOVBlack);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (on[static_cast<size_t>(y) * w + x]) Px(ch_, x, y) = Grey(128);
    OVLabelRegions(ch_, &gOcuvel);
    const Regions expected = FloodFill(on, w, h);
    std::map<const OVComponent*, int> regionOfRoot;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int32_t label = ch_->labelBuffer[static_cast<size_t>(y) * rowWords_ + x];
        const int region = expected.of[static_cast<size_t>(y) * w + x];
        ASSERT_EQ(label == 0, region < 0) << x << "," << y;
        if (label == 0) continue;
        const OVComponent* root = RootOf(ch_, label);
        // The first region seen for a root is stored; a later pixel of that root from another
        // region fails the check.
        auto [it, inserted] = regionOfRoot.emplace(root, region);
        ASSERT_EQ(it->second, region) << "two regions share a root at " << x << "," << y;
      }
    }
    // Every region has at least one root, so equal counts together with the check above mean roots
    // and regions match one to one.
    ASSERT_EQ(regionOfRoot.size(), expected.size.size());
    for (const auto& [root, region] : regionOfRoot) {
      EXPECT_EQ(root->pixelCount, static_cast<uint32_t>(expected.size[region]));
      EXPECT_EQ(root->xMin, expected.xMin[region]);
      EXPECT_EQ(root->xMax, expected.xMax[region]);
      EXPECT_EQ(root->yMin, expected.yMin[region]);
      EXPECT_EQ(root->yMax, expected.yMax[region]);
    }
  }
}

}  // namespace
}  // namespace zm::testing
