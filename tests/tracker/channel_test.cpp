// Channels, the filter chain operations, the per-channel pipeline and the frame distribution.
#include <cstring>
#include <string>

#include "tests/tracker/tracker_fixture.h"

namespace zm::testing {
namespace {

using ChannelTest = TrackerTest;

// Two channels added to an empty tracker take the names "Object 1" and "Object 2" from their
// position, and every setting and buffer starts from the defaults checked below.
TEST_F(ChannelTest, DefaultChannelStartsWithItsDefaults) {
  Geometry(16, 8);
  OVChannel* a = AddChannel();
  OVChannel* b = AddChannel();
  EXPECT_EQ(gOcuvel.channelCount.load(), 2);
  EXPECT_STREQ(a->name, "Object 1");
  EXPECT_STREQ(b->name, "Object 2");
  EXPECT_EQ(a->viewPoint, kOVViewInput);
  // The size is in bytes: 19 words of 4 bytes per row over 8 rows, so each row of the 16-pixel
  // frame carries three words beyond its pixels.
  EXPECT_EQ(a->imageSize, static_cast<uint32_t>(19 * 4 * 8));
  EXPECT_EQ(OVGetFilterCount(a), 0);
  // Every filter variable starts at its entry in kOVDefaultFilterVars, read back through the
  // checked getter.
  for (int i = 0; i < kOVFilterVarCount; ++i) EXPECT_EQ(OVChannelGetVariable(a, i), kOVDefaultFilterVars[i]);
  EXPECT_EQ(a->minObjectSize, 20u);
  EXPECT_EQ(a->maxObjectSize, 200u);
  EXPECT_EQ(a->maxNumObjects, 1);
  EXPECT_EQ(a->matchDistance, 100);
  EXPECT_EQ(a->matchParam, 50);
  EXPECT_EQ(a->object.state, 0);
  EXPECT_FALSE(a->snapshotAllocated);
  EXPECT_FALSE(a->colorTableAllocated);
  // The six working buffers exist as soon as the channel is added, while the snapshot plane and
  // the colour table wait for their own calls.
  EXPECT_TRUE(a->workImage && a->auxImage && a->channelDisplayImage && a->prevLuminance &&
              a->curLuminance && a->labelBuffer);
  // Only the next free record can become a channel.
  EXPECT_EQ(OVChannelAdd(&gOcuvel, &gOcuvel.channels[5]), kOVErrBadArgument);
}

// The number of channels accepted is the smaller of maxChannels and the array size, and in these
// cases only a limit above the array size is reported: 16 is cut to 10, while 3, 10 and 0 are kept
// as given.
TEST_F(ChannelTest, ChannelArrayIsBoundedByItsSizeAndByMaxChannels) {
  struct Case {
    uint8_t maxChannels;
    int accepted;
    bool reported;
  };
  for (const Case& c : {Case{3, 3, false}, Case{10, 10, false}, Case{16, 10, true}, Case{0, 0, false}}) {
    SCOPED_TRACE(static_cast<int>(c.maxChannels));
    while (gOcuvel.channelCount.load() > 0) OVChannelRemove(&gOcuvel, 1);
    // Cleared before OVSetInitValues so that the check below sees only the report of this case.
    Reports().clear();
    OVInitValues v;
    v.maxChannels = c.maxChannels;
    ASSERT_EQ(OVSetInitValues(&gOcuvel, v), 0);
    EXPECT_EQ(!Reports().empty(), c.reported);
    Geometry(8, 4);
    for (int i = 0; i < c.accepted; ++i) AddChannel();
    // The count check comes before the next-record check: with 10 accepted the index wraps to 0,
    // an occupied record, and the refusal is still kOVErrChannelsFull; with 0 accepted the free
    // record 0 is refused for the same reason.
    EXPECT_EQ(OVChannelAdd(&gOcuvel, &gOcuvel.channels[c.accepted % kOVMaxChannels]), kOVErrChannelsFull);
    EXPECT_EQ(gOcuvel.channelCount.load(), c.accepted);
  }
  EXPECT_EQ(OVSetDefaultInitValues(&gOcuvel), 0);
  // The default limit of 16 is above the array, so the capacity stays at kOVMaxChannels.
  EXPECT_EQ(gOcuvel.initValues.maxChannels, 16);
  EXPECT_EQ(OVChannelCapacity(&gOcuvel), kOVMaxChannels);
}

// A channel added from stored settings takes its chain length, filter types, four flags, nine
// values and name from the arguments; values outside their ranges are corrected and reported.
TEST_F(ChannelTest, SettingsFormCopiesAndChecksStoredValues) {
  Geometry(8, 4);
  const int16_t types[4] = {1, 3, 4, 2};
  // The flags land in order in thresholdBW, difSSUse, difSSAuto and colorTableBlend.
  const bool flags[4] = {true, false, true, true};
  // The first seven values are the filter variables; the last two become the minimum and maximum
  // object size.
  const int vars[9] = {10, 220, 40, 3, 9, 2, 4, 15, 150};
  OVChannel* ch = &gOcuvel.channels[0];
  const std::string longName(40, 'x');
  ASSERT_EQ(OVChannelAdd(&gOcuvel, ch, 3, types, flags, vars, longName.c_str()), 0);
  EXPECT_EQ(OVGetFilterCount(ch), 3);
  // OVGetFilterType counts positions from 1, so position 3 is the third type given, 4, and the
  // fourth type in the array is ignored because the count is 3.
  EXPECT_EQ(OVGetFilterType(ch, 3), 4);
  EXPECT_EQ(OVGetFilterType(ch, 4), 0);  // beyond the chain
  EXPECT_EQ(ch->thresholdBW, 1);
  EXPECT_EQ(ch->difSSUse, 0);
  EXPECT_EQ(ch->difSSAuto, 1);
  EXPECT_EQ(ch->colorTableBlend, 1);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ch->filterVars[i], vars[i]);
  EXPECT_EQ(ch->minObjectSize, 15u);
  EXPECT_EQ(ch->maxObjectSize, 150u);
  // A 40-character name is stored as its first 31 characters.
  EXPECT_EQ(std::strlen(ch->name), 31u);
  EXPECT_FALSE(ch->snapshotAllocated);  // the plane comes only with OVFilterDifferenceSetSnapshot
  EXPECT_TRUE(Reports().empty());

  // A stored file with too many filters or a radius beyond the slider.
  struct Case {
    int filterCount;
    int radius;
    int expectedCount;
    int expectedRadius;
  };
  // A count of 7 is cut to the chain limit of 4 and -2 raised to 0; a radius of 500 or -1 (the
  // fifth value) falls back to 5, while 9 is kept. Each case has exactly one correction and so
  // exactly one report.
  for (const Case& c : {Case{7, 9, 4, 9}, Case{-2, 9, 0, 9}, Case{2, 500, 2, 5}, Case{2, -1, 2, 5}}) {
    Reports().clear();
    int v[9] = {20, 200, 35, 2, c.radius, 1, 2, 20, 200};
    // Only the next free record can be added, so each case uses the record at the current count.
    OVChannel* next = &gOcuvel.channels[gOcuvel.channelCount.load()];
    ASSERT_EQ(OVChannelAdd(&gOcuvel, next, c.filterCount, types, flags, v, "n"), 0);
    EXPECT_EQ(OVGetFilterCount(next), c.expectedCount);
    EXPECT_EQ(next->filterVars[kOVVarColorRadius], c.expectedRadius);
    EXPECT_EQ(Reports().size(), 1u);
  }
}

// Removing a channel shifts the later records down by one, taking their buffers, colour tables and
// object values with them, and empties the last record.
TEST_F(ChannelTest, RemoveMovesLaterChannelsDown) {
  Geometry(8, 4);
  for (int i = 0; i < 4; ++i) AddChannel();
  // OVChannelGetRef counts from 0, so this is "Object 3", which after the removal below sits at
  // index 1.
  OVChannel* ch = OVChannelGetRef(&gOcuvel, 2);
  ASSERT_EQ(OVFilterCreateColorTable(ch), 0);
  ch->object.values[kOVElemCoverage].store(12.0f);
  const uint32_t* buffer = gOcuvel.channels[2].workImage.get();
  // The display points into the channel about to be removed, so the removal has to reset it.
  gOcuvel.displayImage = gOcuvel.channels[1].channelDisplayImage.get();
  EXPECT_EQ(OVChannelRemove(&gOcuvel, 2), 0);  // counted from 1: removes "Object 2"
  EXPECT_EQ(gOcuvel.channelCount.load(), 3);
  EXPECT_EQ(gOcuvel.displayImage, nullptr);  // it showed the removed channel
  EXPECT_STREQ(gOcuvel.channels[0].name, "Object 1");
  EXPECT_STREQ(gOcuvel.channels[1].name, "Object 3");
  EXPECT_STREQ(gOcuvel.channels[2].name, "Object 4");
  // The record keeps the very same buffer after the move rather than a new one.
  EXPECT_EQ(gOcuvel.channels[1].workImage.get(), buffer);
  EXPECT_TRUE(gOcuvel.channels[1].colorTableAllocated);
  EXPECT_EQ(gOcuvel.channels[1].object.values[kOVElemCoverage].load(), 12.0f);
  // The vacated last record no longer owns a work image.
  EXPECT_FALSE(gOcuvel.channels[3].workImage);
  // With three channels, 0, 4 and -1 lie outside 1..3: the call returns 0 but removes nothing.
  for (int16_t bad : {0, 4, -1}) {
    EXPECT_EQ(OVChannelRemove(&gOcuvel, bad), 0);
    EXPECT_EQ(gOcuvel.channelCount.load(), 3);
  }
  EXPECT_EQ(OVChannelGetRef(&gOcuvel, 3), nullptr);
  EXPECT_EQ(OVChannelGetRef(&gOcuvel, -1), nullptr);
  // The freed record can be used again, without the values of the channel it held before.
  gOcuvel.channels[3].object.values[kOVElemCoverage].store(7.0f);
  AddChannel();
  // The name follows the new count, so the reused record is "Object 4" again.
  EXPECT_STREQ(gOcuvel.channels[3].name, "Object 4");
  EXPECT_EQ(gOcuvel.channels[3].object.values[kOVElemCoverage].load(), 0.0f);
}

// Filter types 1 to 4 are accepted, and a chain holds at most four filters.
TEST_F(ChannelTest, FilterChainEditing) {
  Geometry(8, 4);
  OVChannel* ch = AddChannel();
  EXPECT_EQ(OVFilterAdd(ch, 0), kOVErrBadArgument);
  EXPECT_EQ(OVFilterAdd(ch, 5), kOVErrBadArgument);
  for (int16_t t : {2, 1, 4, 3}) EXPECT_EQ(OVFilterAdd(ch, t), 0);
  EXPECT_EQ(OVFilterAdd(ch, 1), kOVErrBadArgument);  // a fifth filter
  // OVGetFilterTypeIndex returns a 0-based position: in the chain 2 1 4 3, type 4 is at 2, and a
  // type not in the chain gives -1.
  EXPECT_EQ(OVGetFilterTypeIndex(ch, 4), 2);
  EXPECT_EQ(OVGetFilterTypeIndex(ch, 9), -1);

  // Positions from callers are checked against the chain.
  for (int16_t bad : {-1, 4, 7}) EXPECT_EQ(OVFilterRemove(ch, bad), kOVErrBadArgument) << bad;
  // OVFilterRemove also takes 0-based positions: removing 1 from 2 1 4 3 leaves 2 4 3, read back
  // below through the 1-based OVGetFilterType.
  EXPECT_EQ(OVFilterRemove(ch, 1), 0);
  EXPECT_EQ(OVGetFilterCount(ch), 3);
  EXPECT_EQ(OVGetFilterType(ch, 1), 2);
  EXPECT_EQ(OVGetFilterType(ch, 2), 4);
  EXPECT_EQ(OVGetFilterType(ch, 3), 3);
  EXPECT_EQ(OVFilterRemove(ch, 3), kOVErrBadArgument);  // at the count, below 4
  EXPECT_EQ(OVGetFilterCount(ch), 3);

  // A null channel counts as an empty chain, and position 0 is below the 1-based range.
  EXPECT_EQ(OVGetFilterCount(nullptr), 0);
  EXPECT_EQ(OVGetFilterType(ch, 0), 0);
  EXPECT_STREQ(OVFilterGetName(1), "Threshold");
  EXPECT_STREQ(OVFilterGetName(2), "Difference");
  EXPECT_STREQ(OVFilterGetName(3), "Color Table");
  EXPECT_STREQ(OVFilterGetName(4), "Despeckle");
  EXPECT_EQ(OVFilterGetName(0), nullptr);
  // OVGetFiltername uses its own table, whose first entry ends with a newline and which has no
  // entry for 5.
  EXPECT_STREQ(OVGetFiltername(1), "Threshold\n");
  EXPECT_STREQ(OVGetFiltername(2), "Difference");
  EXPECT_EQ(OVGetFiltername(5), nullptr);
}

// Variable indexes run from 0 to 6; an out-of-range index, a null channel or a radius above
// kOVMaxColorRadius is refused, and a refused set leaves the stored value unchanged.
TEST_F(ChannelTest, VariablesViewPointsAndSnapshotPreconditions) {
  Geometry(8, 4);
  OVChannel* ch = AddChannel();
  AddChannel();
  EXPECT_EQ(OVChannelSetVariable(ch, 0, 33), 0);
  EXPECT_EQ(OVChannelGetVariable(ch, 0), 33);
  EXPECT_EQ(OVChannelSetVariable(ch, 7, 1), kOVErrBadArgument);
  EXPECT_EQ(OVChannelSetVariable(ch, -1, 1), kOVErrBadArgument);
  EXPECT_EQ(OVChannelGetVariable(ch, 7), kOVErrBadArgument);
  EXPECT_EQ(OVChannelGetVariable(nullptr, 0), kOVErrBadArgument);
  EXPECT_EQ(OVChannelSetVariable(ch, kOVVarColorRadius, kOVMaxColorRadius + 1), kOVErrBadArgument);
  // The radius is still the default 5 after the refused set.
  EXPECT_EQ(OVChannelGetVariable(ch, kOVVarColorRadius), 5);

  // Setting the view point of channel 1 (counted from 0) also selects that channel; the value 99
  // is stored without a range check.
  EXPECT_EQ(OVChannelSetViewPoint(&gOcuvel, 1, 99), 0);
  EXPECT_EQ(gOcuvel.selectedChannel, 1);
  EXPECT_EQ(OVChannelGetViewPoint(&gOcuvel.channels[1]), 99);
  EXPECT_EQ(OVChannelSetViewPoint(&gOcuvel, 2, 1), kOVErrBadArgument);
  EXPECT_EQ(OVChannelGetViewPoint(nullptr), 0);
  EXPECT_EQ(OVChannelSetName(nullptr, "x"), kOVErrBadArgument);

  // Both snapshot operations need the snapshot plane switched on first.
  EXPECT_EQ(OVFilterDifferenceSetAutoSnapshot(ch, 1), kOVErrPrecondition);
  EXPECT_EQ(OVFilterDifferenceMakeSnapshot(ch), kOVErrPrecondition);
  ASSERT_EQ(OVFilterDifferenceSetSnapshot(ch, 1), 0);
  EXPECT_TRUE(ch->snapshotAllocated);
  EXPECT_EQ(OVFilterDifferenceSetAutoSnapshot(ch, 1), 0);
  EXPECT_EQ(OVFilterDifferenceMakeSnapshot(ch), 0);
  // Making a snapshot only raises takeSnapshot; the Difference filter takes the picture on its
  // next run and clears the flag.
  EXPECT_EQ(ch->takeSnapshot, 1);
  // Turning the snapshot off keeps the plane but refuses the snapshot operations.
  ASSERT_EQ(OVFilterDifferenceSetSnapshot(ch, 0), 0);
  EXPECT_TRUE(ch->snapshotAllocated);
  EXPECT_EQ(OVFilterDifferenceMakeSnapshot(ch), kOVErrPrecondition);
}

// Counts the redraw requests a channel pass makes, so a test can tell whether processing touched
// the display.
class CountingView : public OVViewHooks {
 public:
  void ViewNeedsDisplay() override { ++calls; }
  int calls = 0;
};

// Processing the selected channel runs its chain, puts the stage chosen by viewPoint into the
// channel's display buffer, points the tracker's display at it and asks the view to redraw once.
TEST_F(ChannelTest, PipelineShowsTheSelectedStage) {
  Geometry(12, 8);
  OVChannel* ch = AddChannel();
  CountingView view;
  gOcuvel.viewHooks = &view;
  // Only the 12 pixels of each row are written; the words beyond them in the row stride are left
  // as they are.
  for (int i = 0; i < 12 * 8; ++i) gOcuvel.workFrame[(i / 12) * rowWords_ + i % 12] = Grey(100);
  std::memcpy(ch->workImage.get(), gOcuvel.workFrame.get(), gOcuvel.frameSize);

  // An empty chain: no labelling, result 0, the objects view shows the input frame.
  ch->object.values[kOVElemDetected].store(2.0f);
  ch->viewPoint = kOVViewObjects;
  EXPECT_EQ(OVChannelProcess(&gOcuvel, 0), 0);
  EXPECT_EQ(ch->object.values[kOVElemDetected].load(), 2.0f);
  EXPECT_EQ(gOcuvel.displayImage, ch->channelDisplayImage.get());
  EXPECT_EQ(ch->channelDisplayImage[0], Grey(100));
  EXPECT_EQ(view.calls, 1);

  // The output of the second stage (Threshold with BW).
  OVFilterAdd(ch, kOVFilterDespeckle);
  OVFilterAdd(ch, kOVFilterThreshold);
  OVFilterThresholdSetBW(ch, 1);
  ch->viewPoint = 3;
  std::memcpy(ch->workImage.get(), gOcuvel.workFrame.get(), gOcuvel.frameSize);
  EXPECT_EQ(OVChannelProcess(&gOcuvel, 0), 0);
  EXPECT_EQ(view.calls, 2);
  // Pixel (1, 1) is checked because Despeckle blackens the outer rows and columns; the grey that
  // survives there lies within the Threshold bounds and BW turns it white.
  EXPECT_EQ(ch->channelDisplayImage[rowWords_ + 1], kOVWhite);

  // A channel that is not selected shows nothing.
  OVChannel* other = AddChannel();
  other->viewPoint = kOVViewInput;
  // Channel 1 is processed but channel 0 is still the one selected, so no redraw is asked for.
  EXPECT_EQ(OVChannelProcess(&gOcuvel, 1), 0);
  EXPECT_EQ(view.calls, 2);
  EXPECT_EQ(OVChannelProcess(&gOcuvel, 2), kOVErrBadArgument);
}

// Element values come only from a channel with filters, only for a channel index in range and an
// element below 6; every other request gives 0.
TEST_F(ChannelTest, ElementValuesAreCheckedAndNeedAFilter) {
  Geometry(8, 4);
  OVChannel* ch = AddChannel();
  ch->object.values[kOVElemXCenter].store(0.5f);
  EXPECT_EQ(OVChannelGetElementValue(&gOcuvel, 0, kOVElemXCenter), 0.0f);  // empty chain
  OVFilterAdd(ch, kOVFilterThreshold);
  EXPECT_EQ(OVChannelGetElementValue(&gOcuvel, 0, kOVElemXCenter), 0.5f);
  EXPECT_EQ(OVChannelGetElementValue(&gOcuvel, 1, 0), 0.0f);
  EXPECT_EQ(OVChannelGetElementValue(&gOcuvel, -1, 0), 0.0f);
  EXPECT_EQ(OVChannelGetElementValue(&gOcuvel, 0, 6), 0.0f);
  EXPECT_EQ(OVChannelGetElementValue(&gOcuvel, 0, -1), 0.0f);
}

// The distributer over two channels whose chains are Threshold (leaving nothing) then Difference.
class DistributerTest : public TrackerTest {
 protected:
  // Each test starts with a 6 x 4 ramp frame, level 10 x + 1 along each row, as the capture
  // source, with video enabled and frame counter 1, newer than the last passed counter, so a call
  // runs a pass.
  void SetUp() override {
    TrackerTest::SetUp();
    Geometry(6, 4, 2);
    // The frame covers rowWords_ words per row, so the words beyond the 6 pixels stay 0.
    frame_.assign(static_cast<size_t>(rowWords_) * 4, 0u);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) frame_[y * rowWords_ + x] = Grey(10 * x + 1);
    gOcuvel.captureBase = frame_.data();
    gVideoEnabled.store(1);
    gOcuvel.frameCounter = 1;
  }
  std::vector<uint32_t> frame_;
};

// A pass mirrors each row left to right into the tracker's work frame and copies that into every
// channel: pixel x receives the level of pixel 5 - x, so x = 0 gets Grey(51).
TEST_F(DistributerTest, MirrorsTheFrameIntoEveryChannel) {
  OVChannel* a = AddChannel();
  OVChannel* b = AddChannel();
  OVChannelDataDistributer(nullptr, &gOcuvel);
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(gOcuvel.workFrame[rowWords_ + x], Grey(10 * (5 - x) + 1));
    EXPECT_EQ(a->workImage[rowWords_ + x], Grey(10 * (5 - x) + 1));
    EXPECT_EQ(b->workImage[rowWords_ + x], Grey(10 * (5 - x) + 1));
  }
  EXPECT_EQ(gOcuvel.workFrame[6], 0u);  // padding untouched
  // The counter of the frame just passed is stored so the same frame is not distributed twice.
  EXPECT_EQ(gOcuvel.lastPassFrameCounter, 1);
}

// No pass runs with video off, while paused, with a frame counter that is not newer than the last
// pass, or on a disposed tracker, so the channel image stays 0; a null tracker is also tolerated.
TEST_F(DistributerTest, SkipsWhenOffPausedOrAlreadyDone) {
  OVChannel* a = AddChannel();
  struct Case {
    int enabled;
    bool paused;
    int frameCounter;
  };
  // The third case has frame counter 0, equal to the last passed counter.
  for (const Case& c : {Case{0, false, 1}, Case{1, true, 1}, Case{1, false, 0}}) {
    gVideoEnabled.store(c.enabled);
    gDontRun.store(c.paused);
    gOcuvel.frameCounter = c.frameCounter;
    OVChannelDataDistributer(nullptr, &gOcuvel);
    EXPECT_EQ(a->workImage[0], 0u);
  }
  gDontRun.store(false);
  gVideoEnabled.store(1);
  gOcuvel.frameCounter = 1;
  gOcuvel.disposed = 1;
  OVChannelDataDistributer(nullptr, &gOcuvel);
  EXPECT_EQ(a->workImage[0], 0u);
  OVChannelDataDistributer(nullptr, nullptr);
}

// When Difference in a channel reports no change the pass stops there: later channels are not fed,
// the stopping channel's object values stay, and the frame counter is not recorded, so the same
// frame is passed again on the next call.
TEST_F(DistributerTest, NoChangeEndsThePassAndRepeatsTheFrame) {
  OVChannel* a = AddChannel();
  OVChannel* b = AddChannel();
  // Threshold removes everything, so Difference sees only black pixels: no change.
  OVFilterAdd(a, kOVFilterThreshold);
  OVFilterAdd(a, kOVFilterDifference);
  // A low bound of 255 lies above every level of the ramp (1 to 51), so Threshold leaves an
  // all-black image.
  OVChannelSetVariable(a, kOVVarThresholdLow, 255);
  a->object.values[kOVElemXCenter].store(0.25f);
  a->object.values[kOVElemDetected].store(2.0f);
  OVChannelDataDistributer(nullptr, &gOcuvel);
  EXPECT_EQ(b->workImage[0], 0u);  // the second channel was not reached
  EXPECT_EQ(gOcuvel.lastPassFrameCounter, 0);
  EXPECT_EQ(a->object.values[kOVElemDetected].load(), 2.0f);
  EXPECT_EQ(a->object.values[kOVElemXCenter].load(), 0.25f);

  // The same frame again, now the first channel passes: both run.
  OVChannelSetVariable(a, kOVVarThresholdLow, 0);
  OVChannelDataDistributer(nullptr, &gOcuvel);
  // Channel b now holds the mirrored frame: its first pixel takes the level of column 5, 10 * 5 +
  // 1.
  EXPECT_EQ(b->workImage[0], Grey(51));
  EXPECT_EQ(gOcuvel.lastPassFrameCounter, 1);

  // Two identical frames in previous-frame mode: the second pass stops at the first channel.
  OVChannelSetVariable(a, kOVVarThresholdLow, 0);
  b->workImage[0] = 0;
  // Frame 2 has the same content, and in previous-frame mode the Difference of channel a compares
  // it with frame 1 and finds no change.
  gOcuvel.frameCounter = 2;
  OVChannelDataDistributer(nullptr, &gOcuvel);
  EXPECT_EQ(b->workImage[0], 0u);
  EXPECT_EQ(gOcuvel.lastPassFrameCounter, 1);
}

// With showFps set, each pass blends the rate timeScale / (newestFrameTime - lastFrameTime) into
// smoothedFps with weight 1/10 and formats it into fpsText.
TEST_F(DistributerTest, FrameRateSkipsAZeroTimeStep) {
  AddChannel();
  gOcuvel.showFps = 1;
  gOcuvel.timeScale = 600;
  gOcuvel.newestFrameTime = 20;
  gOcuvel.lastFrameTime = 0;
  OVChannelDataDistributer(nullptr, &gOcuvel);
  EXPECT_FLOAT_EQ(gOcuvel.smoothedFps, 3.0f);  // (0 * 9 + 600 / 20) / 10
  EXPECT_STREQ(gOcuvel.fpsText, "fps: 3.00");
  // The frame time moves forward so the next step is measured from here.
  EXPECT_EQ(gOcuvel.lastFrameTime, 20);

  // A time step of 0 is skipped, leaving the rate as it was, while the pass itself still runs.
  gOcuvel.frameCounter = 2;  // a new frame without a newer frame time
  OVChannelDataDistributer(nullptr, &gOcuvel);
  EXPECT_FLOAT_EQ(gOcuvel.smoothedFps, 3.0f);
  EXPECT_EQ(gOcuvel.lastPassFrameCounter, 2);
}

// A new geometry resizes every channel buffer (20 x 10 with no padding gives 800 bytes) but keeps
// the snapshot setting and the same colour table.
TEST_F(ChannelTest, GeometryChangeRebuildsChannelBuffers) {
  Geometry(8, 4);
  OVChannel* ch = AddChannel();
  ASSERT_EQ(OVFilterDifferenceSetSnapshot(ch, 1), 0);
  ASSERT_EQ(OVFilterCreateColorTable(ch), 0);
  const uint8_t* table = ch->colorTable.get();
  Geometry(20, 10, 0);
  EXPECT_EQ(ch->imageSize, static_cast<uint32_t>(20 * 10 * 4));
  EXPECT_TRUE(ch->snapshotAllocated);
  EXPECT_EQ(ch->colorTable.get(), table);
  // Geometries the call refuses: a third argument of 39 with width 10, and a width of 0.
  EXPECT_EQ(OVSetFrameGeometry(&gOcuvel, 10, 10, 39), kOVErrBadArgument);
  EXPECT_EQ(OVSetFrameGeometry(&gOcuvel, 0, 10, 40), kOVErrBadArgument);
}

}  // namespace
}  // namespace zm::testing
