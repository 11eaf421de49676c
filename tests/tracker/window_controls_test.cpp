// The video window's control handlers against a fake window.
#include "tracker/window_controls.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/tracker/tracker_fixture.h"

namespace zm::testing {
namespace {

// Packs the first four characters of a command name into one word, the first character in the top
// byte, so "ChCV" gives 'C' in bits 24 to 31 and 'V' in bits 0 to 7; the string must have at least
// four characters.
constexpr uint32_t Cmd(const char* c) {
  return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
         (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}

// Controls by id; the view popup keeps its item texts. Ids in `missing` are not in the window.
class FakeControls : public OVControlsWindow {
 public:
  // State of one fake control; only the view popup uses `items`, and a new control starts enabled
  // with value and maximum 0.
  struct Control {
    int32_t value = 0, maximum = 0;
    bool enabled = true;
    std::vector<std::string> items;
  };
  // Each override indexes this map with operator[], so a control the test never set reads as value
  // 0 and maximum 0 instead of failing.
  std::map<int, Control> controls;
  // Every override checks this set first and returns kOVUIErrControlNotFound without touching
  // `controls`, which is how tests simulate a window lacking a control.
  std::set<int> missing;
  int draws = 0;

  int GetControlValue(int id, int32_t* value) override {
    if (missing.count(id)) return kOVUIErrControlNotFound;
    *value = controls[id].value;
    return 0;
  }
  int SetControlValue(int id, int32_t value) override {
    if (missing.count(id)) return kOVUIErrControlNotFound;
    controls[id].value = value;
    return 0;
  }
  int GetControlMaximum(int id, int32_t* maximum) override {
    if (missing.count(id)) return kOVUIErrControlNotFound;
    *maximum = controls[id].maximum;
    return 0;
  }
  int SetControlMaximum(int id, int32_t maximum) override {
    if (missing.count(id)) return kOVUIErrControlNotFound;
    controls[id].maximum = maximum;
    return 0;
  }
  // `afterItem` is a 0-based insertion index: with items {"Input", "Objects"}, afterItem 1 gives
  // {"Input", X, "Objects"}; values outside 0..size fail the test.
  int InsertMenuItem(int id, int afterItem, const char* text) override {
    if (missing.count(id)) return kOVUIErrControlNotFound;
    auto& items = controls[id].items;
    EXPECT_GE(afterItem, 0);
    EXPECT_LE(afterItem, static_cast<int>(items.size()));
    items.insert(items.begin() + afterItem, text);
    return 0;
  }
  // Items are 1-based here like the popup value, so item 2 erases items[1]; 0 or anything past the
  // end fails the test.
  int DeleteMenuItem(int id, int item) override {
    if (missing.count(id)) return kOVUIErrControlNotFound;
    auto& items = controls[id].items;
    EXPECT_GE(item, 1);
    EXPECT_LE(item, static_cast<int>(items.size()));
    items.erase(items.begin() + (item - 1));
    return 0;
  }
  int EnableControl(int id, bool enabled) override {
    if (missing.count(id)) return kOVUIErrControlNotFound;
    controls[id].enabled = enabled;
    return 0;
  }
  int DrawControl(int id) override {
    if (missing.count(id)) return kOVUIErrControlNotFound;
    ++draws;
    return 0;
  }

  // Gives the channel view popup, creating it on first use.
  Control& View() { return controls[kChannelViewID]; }
};

using Items = std::vector<std::string>;

// Every test starts with an 8x6 frame (11 words per row), one channel viewing its input, and a
// popup {"Input", "Objects"} with value 1 and maximum 2.
class WindowControlsTest : public TrackerTest {
 protected:
  void SetUp() override {
    TrackerTest::SetUp();
    Geometry(8, 6);
    ch_ = AddChannel();
    ASSERT_EQ(OVChannelSetViewPoint(&gOcuvel, 0, kOVViewInput), 0);
    // Value 1 selects "Input"; maximum 2 matches the two items.
    win_.View() = {1, 2, true, {"Input", "Objects"}};
    // Seeds every filter value control with its default, so a command that reads them all changes
    // only the ones a test sets.
    for (int i = 0; i < kOVFilterVarCount; ++i) win_.controls[kFilterVThresholdLowID + i].value = kOVDefaultFilterVars[i];
    // The window is attached only after it is filled, so the first handler reads consistent
    // values.
    OVUISetControlsWindow(&gOcuvel, &win_);
  }

  // Sets a control's value and runs the command it sends.
  int Run(const char* command, int id, int32_t value) {
    // The value is written before the command runs, as when a user changes a control and the
    // window sends its command; the handler reads it back through GetControlValue.
    win_.controls[id].value = value;
    return OVUIRunCommand(&gOcuvel, Cmd(command));
  }
  int SelectView(int32_t item) { return Run("ChCV", kChannelViewID, item); }

  // The popup lists exactly `items`, its maximum is their count and `value` is selected.
  void ExpectPopup(const Items& items, int32_t value) {
    EXPECT_EQ(win_.View().items, items);
    EXPECT_EQ(win_.View().maximum, static_cast<int32_t>(items.size()));
    EXPECT_EQ(win_.View().value, value);
  }

  // The third argument is 1 to remove the colour under (x, y) and 0 to add it.
  int Pick(int x, int y, bool remove = false) {
    return OVUISetColorTable(&gOcuvel, static_cast<int16_t>(x), static_cast<int16_t>(y), remove ? 1 : 0);
  }

  FakeControls win_;
  OVChannel* ch_ = nullptr;
};

TEST_F(WindowControlsTest, AddingFiltersExtendsThePopupAndShowsTheNewStage) {
  win_.controls[kFilterVThresholdLowID].value = 42;  // the window's value reaches the new filter
  // With the threshold stage the popup grows to three items and both the popup value and viewPoint
  // become 2, the new stage.
  ASSERT_EQ(Run("EnTh", kFilterThresholdEnabledID, 1), 0);
  ExpectPopup({"Input", "Threshold", "Objects"}, 2);
  EXPECT_EQ(ch_->viewPoint, 2);
  EXPECT_EQ(ch_->filterVars[kOVVarThresholdLow], 42);

  // The second stage lands between Threshold and Objects; popup item 3 and viewPoint 3 match it,
  // while OVGetFilterType addresses it as 2.
  ASSERT_EQ(Run("EnCt", kFilterColorTableEnabledID, 1), 0);
  ExpectPopup({"Input", "Threshold", "Color Table", "Objects"}, 3);
  EXPECT_EQ(ch_->viewPoint, 3);
  ASSERT_EQ(OVGetFilterCount(ch_), 2);
  EXPECT_EQ(OVGetFilterType(ch_, 2), kOVFilterColorTable);

  // The check box of a type already in the chain does not add it twice.
  ASSERT_EQ(Run("EnTh", kFilterThresholdEnabledID, 1), 0);
  EXPECT_EQ(OVGetFilterCount(ch_), 2);
  // The direct add call with type 0 also succeeds without adding a stage.
  EXPECT_EQ(OVUIAddFilter(&gOcuvel, 0), 0);
  EXPECT_EQ(OVGetFilterCount(ch_), 2);
}

TEST_F(WindowControlsTest, ClickAddsColourOnlyOnAColorTableStage) {
  ASSERT_EQ(Run("EnTh", kFilterThresholdEnabledID, 1), 0);
  ASSERT_EQ(Run("EnCt", kFilterColorTableEnabledID, 1), 0);
  const uint32_t red = Rgb(200, 10, 10), blue = Rgb(10, 10, 200);
  // With 11 words per row, (2, 1) is word 13 and (5, 3) is word 38 of the work frame.
  gOcuvel.workFrame[1 * rowWords_ + 2] = red;
  gOcuvel.workFrame[3 * rowWords_ + 5] = blue;

  // The view is still on the Color Table stage (3) from the last command, so the click stores red
  // with colorAdd 1.
  ASSERT_EQ(Pick(2, 1), 0);
  ASSERT_EQ(ch_->colorValueCount, 1u);
  EXPECT_EQ(ch_->colorValues[0].colorRGB, red);  // the whole ARGB word
  EXPECT_EQ(ch_->colorValues[0].colorAdd, 1);
  EXPECT_TRUE(OVColorTableHas(ch_, red));

  // Outside the frame nothing is picked.
  EXPECT_EQ(Pick(8, 0), 0);
  // A negative coordinate is ignored the same way and still returns 0.
  EXPECT_EQ(Pick(-1, 2), 0);
  EXPECT_EQ(ch_->colorValueCount, 1u);

  // The Threshold stage, the input and the objects do not take colours.
  for (int32_t item : {2, 1, 4}) {
    // In {"Input", "Threshold", "Color Table", "Objects"}, items 2, 1 and 4 are the threshold
    // stage, the input and the objects.
    SCOPED_TRACE(item);
    ASSERT_EQ(SelectView(item), 0);
    EXPECT_EQ(Pick(5, 3), 0);
    EXPECT_EQ(ch_->colorValueCount, 1u);
    EXPECT_FALSE(OVColorTableHas(ch_, blue));
  }

  // Item 3 is the Color Table stage again, where a click with remove set deletes red.
  ASSERT_EQ(SelectView(3), 0);
  ASSERT_EQ(Pick(2, 1, /*remove=*/true), 0);
  EXPECT_FALSE(OVColorTableHas(ch_, red));

  // Clearing reads no control, so the id is 0.
  ASSERT_EQ(Run("CtCl", 0, 0), 0);
  EXPECT_EQ(ch_->colorValueCount, 0u);
}

TEST_F(WindowControlsTest, ColourTableOperationsWithoutATable) {
  // With no colour table, clearing is refused as a precondition failure.
  EXPECT_EQ(Run("CtCl", 0, 0), kOVErrPrecondition);
  // A Color Table stage whose table cannot exist yet gets one with the first click.
  ASSERT_EQ(OVUIAddFilter(&gOcuvel, kOVFilterColorTable), 0);
  // Adding the stage does not allocate the table; the first click below does, then adds the
  // colour.
  EXPECT_EQ(ch_->colorTableAllocated, 0);
  gOcuvel.workFrame[0] = Rgb(1, 2, 3);
  ASSERT_EQ(Pick(0, 0), 0);
  EXPECT_EQ(ch_->colorTableAllocated, 1);
  EXPECT_EQ(ch_->colorValueCount, 1u);
}

TEST_F(WindowControlsTest, RemovingAFilterShowsTheStageBeforeIt) {
  // Each case unchecks one box and gives the popup and view expected afterwards.
  struct Case {
    const char* command;
    int box;
    Items items;
    int view;
  };
  // Both cases start from Threshold then Difference with the view on Difference (3); removing
  // Threshold moves the view to Input (1), removing Difference moves it to Threshold (2).
  const Case cases[] = {
      {"EnTh", kFilterThresholdEnabledID, {"Input", "Difference", "Objects"}, 1},
      {"EnDi", kFilterDifferenceEnabledID, {"Input", "Threshold", "Objects"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    while (OVGetFilterCount(ch_) > 0) OVFilterRemove(ch_, 0);
    ASSERT_EQ(OVUIUpdateFilterViews(&gOcuvel, ch_), 0);
    ASSERT_EQ(Run("EnTh", kFilterThresholdEnabledID, 1), 0);
    ASSERT_EQ(Run("EnDi", kFilterDifferenceEnabledID, 1), 0);
    ASSERT_EQ(Run(c.command, c.box, 0), 0);
    ExpectPopup(c.items, c.view);
    EXPECT_EQ(ch_->viewPoint, c.view);
    EXPECT_EQ(OVGetFilterCount(ch_), 1);
  }
  // Positions outside the chain do nothing.
  for (int16_t position : {-1, 1, 4, 99}) {
    // One stage is left after the loop, and position 1 already counts as outside the chain.
    EXPECT_EQ(OVUIRemoveFilter(&gOcuvel, position), 0);
    EXPECT_EQ(OVGetFilterCount(ch_), 1);
  }
  ExpectPopup({"Input", "Threshold", "Objects"}, 2);
}

TEST_F(WindowControlsTest, ChangingTheView) {
  ASSERT_EQ(Run("EnTh", kFilterThresholdEnabledID, 1), 0);
  struct Case {
    int32_t item;
    int result;
    int viewPoint;
  };
  // Cases run in order on the popup {"Input", "Threshold", "Objects"}: item 0 falls back to the
  // input, and the refused item 4 leaves the viewPoint from the case before.
  const Case cases[] = {
      {3, 0, kOVViewObjects},  // the last item: the objects
      {1, 0, kOVViewInput},
      {2, 0, 2},
      {0, 0, kOVViewInput},
      {4, kOVErrBadArgument, kOVViewInput},  // above the maximum: refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(SelectView(c.item), c.result);
    EXPECT_EQ(ch_->viewPoint, c.viewPoint);
  }
  // A popup out of step with the chain cannot point the view at a stage that does not exist.
  win_.View().maximum = 6;
  EXPECT_EQ(SelectView(4), kOVErrBadArgument);
  EXPECT_EQ(ch_->viewPoint, kOVViewInput);
  EXPECT_FALSE(Reports().empty());
}

TEST_F(WindowControlsTest, PopupIsRebuiltFromTheChain) {
  // A stale popup with three invented stages, value 2 and maximum 5, which the rebuild must
  // replace.
  win_.View() = {2, 5, true, {"Input", "a", "b", "c", "Objects"}};
  OVFilterAdd(ch_, kOVFilterDespeckle);
  OVFilterAdd(ch_, kOVFilterDifference);
  // Viewing the objects makes the rebuilt popup select its last item, 4 of 4.
  ch_->viewPoint = kOVViewObjects;
  ASSERT_EQ(OVUIUpdateFilterViews(&gOcuvel, ch_), 0);
  ExpectPopup({"Input", "Despeckle", "Difference", "Objects"}, 4);
  EXPECT_GT(win_.draws, 0);
  // A stage the chain no longer has (e.g. from a stored file) shows as the input.
  ch_->viewPoint = 7;
  ASSERT_EQ(OVUIUpdateFilterViews(&gOcuvel, ch_), 0);
  // A viewPoint past the chain selects item 1, the input.
  EXPECT_EQ(win_.View().value, 1);
}

TEST_F(WindowControlsTest, OnlyANewColourRadiusRefillsTheTable) {
  ASSERT_EQ(OVFilterCreateColorTable(ch_), 0);
  // Fields are the colour, colorAdd 1, and empty remaining members.
  ASSERT_EQ(OVFilterAddColorTableValue(ch_, OVColorValue{Rgb(200, 200, 200), 1, {}}), 0);
  const uint32_t near = Rgb(200, 208, 200);
  // The green channel differs by 8.
  ASSERT_FALSE(OVColorTableHas(ch_, near));  // radius 5
  ch_->colorTable[0] = 0x01;                    // a mark only a refill clears

  // Changing an unrelated filter value leaves the table untouched, so the mark stays.
  ASSERT_EQ(Run("FtSV", kFilterVThresholdLowID, 77), 0);
  EXPECT_EQ(ch_->filterVars[kOVVarThresholdLow], 77);
  EXPECT_EQ(ch_->colorTable[0], 0x01);

  // A new radius refills the table: the mark is cleared and the colour 8 away is now inside radius
  // 12.
  ASSERT_EQ(Run("FtSV", kFilterVColorRadiusID, 12), 0);
  EXPECT_EQ(ch_->filterVars[kOVVarColorRadius], 12);
  EXPECT_EQ(ch_->colorTable[0], 0x00);
  EXPECT_TRUE(OVColorTableHas(ch_, near));
}

TEST_F(WindowControlsTest, OutOfRangeControlValuesAreRefused) {
  // Expected defaults indexed by the kOVVar constants.
  const int16_t before[kOVFilterVarCount] = {20, 200, 35, 2, 5, 1, 2};
  win_.controls[kFilterVColorRadiusID].value = kOVMaxColorRadius + 1;
  win_.controls[kFilterVDespeckleDepthID].value = -3;
  win_.controls[kFilterVThresholdHighID].value = 70000;
  win_.controls[kFilterVThresholdLowID].value = 9;
  // One "FtSV" command reads every filter value control; each is checked separately, so the valid
  // low threshold applies while three bad values are dropped.
  ASSERT_EQ(OVUIRunCommand(&gOcuvel, Cmd("FtSV")), 0);
  EXPECT_EQ(ch_->filterVars[kOVVarThresholdLow], 9);  // the good ones still apply
  EXPECT_EQ(ch_->filterVars[kOVVarThresholdHigh], before[kOVVarThresholdHigh]);
  EXPECT_EQ(ch_->filterVars[kOVVarColorRadius], before[kOVVarColorRadius]);
  EXPECT_EQ(ch_->filterVars[kOVVarDespeckleDepth], before[kOVVarDespeckleDepth]);
  // At least one report for each refused value.
  EXPECT_GE(Reports().size(), 3u);

  struct Case {
    const char* command;
    int id;
    int32_t value;
    // A member pointer lets one table check both minObjectSize and maxObjectSize.
    uint32_t OVChannel::*field;
    uint32_t expected;
  };
  // Cases run in order; a refused negative value leaves the field at the previous case's value.
  const Case cases[] = {
      {"OTOS", kOTMinimumObjectSizeID, 35, &OVChannel::minObjectSize, 35},
      {"OTOB", kOTMaximumObjectSizeID, 150, &OVChannel::maxObjectSize, 150},
      {"OTOS", kOTMinimumObjectSizeID, -1, &OVChannel::minObjectSize, 35},
      {"OTOB", kOTMaximumObjectSizeID, -200, &OVChannel::maxObjectSize, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Run(c.command, c.id, c.value), c.value < 0 ? kOVErrBadArgument : 0);
    EXPECT_EQ(ch_->*c.field, c.expected);
  }

  // Unknown filter types and a full chain leave chain and popup alone.
  EXPECT_EQ(OVUIAddFilter(&gOcuvel, 9), kOVErrBadArgument);
  // Types 1 to 4 fill the chain; a fifth add is refused and leaves the popup as it was.
  for (int16_t t = 1; t <= 4; ++t) ASSERT_EQ(OVUIAddFilter(&gOcuvel, t), 0);
  const Items full = win_.View().items;
  EXPECT_EQ(OVUIAddFilter(&gOcuvel, 1), kOVErrBadArgument);
  EXPECT_EQ(win_.View().items, full);
  EXPECT_EQ(OVGetFilterCount(ch_), 4);
}

TEST_F(WindowControlsTest, SnapshotControls) {
  // Manual and automatic snapshots are refused while the snapshot is not in use.
  ASSERT_EQ(Run("DfMS", 0, 0), kOVErrPrecondition);  // snapshot not in use
  EXPECT_EQ(ch_->takeSnapshot, 0);
  EXPECT_EQ(Run("DfAS", kFilterDifSSAutoID, 1), kOVErrPrecondition);
  EXPECT_EQ(ch_->difSSAuto, 0);

  // Turning the snapshot on enables the snapshot button and the automatic check box.
  ASSERT_EQ(Run("DfUS", kFilterDifSSUseID, 1), 0);
  EXPECT_EQ(ch_->difSSUse, 1);
  EXPECT_TRUE(win_.controls[kFilterTakeSnapshotBtnID].enabled);
  EXPECT_TRUE(win_.controls[kFilterDifSSAutoID].enabled);
  ASSERT_EQ(Run("DfMS", 0, 0), 0);
  EXPECT_EQ(ch_->takeSnapshot, 1);

  // The interval control follows the automatic check box.
  ASSERT_EQ(Run("DfAS", kFilterDifSSAutoID, 0), 0);
  EXPECT_FALSE(win_.controls[kFilterVDifAutoIntervalID].enabled);
  ASSERT_EQ(Run("DfAS", kFilterDifSSAutoID, 1), 0);
  EXPECT_EQ(ch_->difSSAuto, 1);
  EXPECT_TRUE(win_.controls[kFilterVDifAutoIntervalID].enabled);

  // Turning the snapshot off disables its controls but keeps the allocated luminance plane.
  ASSERT_EQ(Run("DfUS", kFilterDifSSUseID, 0), 0);
  EXPECT_EQ(ch_->difSSUse, 0);
  EXPECT_FALSE(win_.controls[kFilterTakeSnapshotBtnID].enabled);
  EXPECT_FALSE(win_.controls[kFilterDifSSAutoID].enabled);
  EXPECT_EQ(ch_->snapshotAllocated, 1);  // the plane stays
  EXPECT_NE(ch_->snapshotLuminance, nullptr);
}

TEST_F(WindowControlsTest, CheckBoxes) {
  ASSERT_EQ(Run("ThBW", kFilterThresholdBWID, 1), 0);
  EXPECT_EQ(ch_->thresholdBW, 1);
  ASSERT_EQ(Run("CtBl", kFilterColorTableBlendID, 1), 0);
  EXPECT_EQ(ch_->colorTableBlend, 1);
  ASSERT_EQ(Run("ThBW", kFilterThresholdBWID, 0), 0);
  EXPECT_EQ(ch_->thresholdBW, 0);
  // An unknown command code returns 0 and changes nothing.
  EXPECT_EQ(OVUIRunCommand(&gOcuvel, Cmd("zzzz")), 0);
}

TEST_F(WindowControlsTest, MissingControlsLeaveTheChannelUnchanged) {
  struct Case {
    const char* command;
    int missing;
    int box;  // a control set on before the command, 0 none
  };
  // Each case hides one control the command needs; the command fails with kOVUIErrControlNotFound
  // before changing anything, even where another control was set to 99 first.
  const Case cases[] = {
      {"FtSV", kFilterVDespeckleDepthID, kFilterVThresholdLowID},
      {"EnTh", kChannelViewID, kFilterThresholdEnabledID},
      {"EnDi", kFilterDifferenceEnabledID, 0},
      {"OTOS", kOTMinimumObjectSizeID, 0},
      {"ThBW", kFilterThresholdBWID, 0},
      {"DfUS", kFilterDifSSUseID, 0},
      {"ChCV", kChannelViewID, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Only one id is missing per case, but values set to 99 stay for the later cases.
    win_.missing = {c.missing};
    if (c.box != 0) win_.controls[c.box].value = 99;
    EXPECT_EQ(OVUIRunCommand(&gOcuvel, Cmd(c.command)), kOVUIErrControlNotFound);
    EXPECT_EQ(OVGetFilterCount(ch_), 0);
    EXPECT_EQ(ch_->filterVars[kOVVarThresholdLow], kOVDefaultFilterVars[kOVVarThresholdLow]);
    EXPECT_EQ(ch_->minObjectSize, kOVDefaultMinObjectSize);
    EXPECT_EQ(ch_->thresholdBW, 0);
    EXPECT_EQ(ch_->difSSUse, 0);
    EXPECT_EQ(ch_->viewPoint, kOVViewInput);
  }
  // Without a window nothing changes either.
  win_.missing.clear();
  // With no window attached the handler cannot read the check box and fails the same way.
  OVUISetControlsWindow(&gOcuvel, nullptr);
  win_.controls[kFilterThresholdEnabledID].value = 1;
  EXPECT_EQ(OVUIRunCommand(&gOcuvel, Cmd("EnTh")), kOVUIErrControlNotFound);
  EXPECT_EQ(OVGetFilterCount(ch_), 0);
}

TEST_F(WindowControlsTest, HandlersWithoutChannels) {
  // After the reset there are no channels: the add, pick and value handlers refuse with
  // kOVErrBadArgument, while changing the view returns 0, and the popup is left alone.
  OVResetTracker();
  ASSERT_EQ(OVAllocateChannels(&gOcuvel), 0);
  OVUISetControlsWindow(&gOcuvel, &win_);
  win_.View().value = 2;
  EXPECT_EQ(OVUIChangeChannelView(&gOcuvel), 0);
  EXPECT_EQ(OVUIAddFilter(&gOcuvel, 1), kOVErrBadArgument);
  EXPECT_EQ(OVUISetColorTable(&gOcuvel, 0, 0, 0), kOVErrBadArgument);
  EXPECT_EQ(OVUIRunCommand(&gOcuvel, Cmd("FtSV")), kOVErrBadArgument);
  EXPECT_EQ(win_.View().items, (Items{"Input", "Objects"}));
}

}  // namespace
}  // namespace zm::testing
