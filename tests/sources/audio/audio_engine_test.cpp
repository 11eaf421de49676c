// The audio lines on the tick, the copies of the live records, and the audio browser's rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/connect/connect.h"
#include "sources/audio/audio_browser.h"
#include "sources/audio/audio_input.h"
#include "tests/engine/engine_fixture.h"
#include "tests/sources/audio/fake_audio_hardware.h"
#include "tests/sources/audio/fake_audio_hooks.h"

namespace zm {
namespace {

using ::testing::ElementsAre;

// Fixture on the engine harness whose fake hardware holds one stereo input, so the browser starts
// with four live records: for channel c, record 2c is its level and 2c+1 its pitch.
class AudioEngineTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ResetAudioInputs();
    SetAudioHooks(&audioHooks);
    SetAudioHardware(&hw);
    hw.Add(1, "Two channels", {{2, 4096}});
    InitAudioBrowser();  // records of 2 channels, the check installed
  }
  // Each audio line owns the copy that AudioLine allocated; it is freed here and the pointer
  // cleared through the union before the engine fixture tears down.
  void TearDown() override {
    for (int s = 0; s < kStateRows; ++s) {
      for (auto& line : PatchData[s]) {
        if (line.patchSrcType == kSrcAudio && line.patchSrc.audio != nullptr) {
          delete line.patchSrc.audio;
          line.patchSrc.any = nullptr;
        }
      }
    }
    ResetAudioInputs();
    SetAudioHardware(nullptr);
    EngineTest::TearDown();
  }

  // The tick finds the live record by the copy's asrcID, not by patchSrcAudioID, so tests can
  // point a line elsewhere by changing only asrcID.
  PatchRecord& AudioLine(int id, int action) {
    PatchRecord& line = AddLine(0, kSrcAudio, action);
    line.patchSrc.audio = new _asrc{};
    line.patchSrc.audio->asrcID = id;
    line.patchSrcAudioID = id;
    return line;
  }
  // Writes the way the capture thread does, through StoreAudioValue, so the tick's LoadAudioValue
  // reads it.
  void Live(int record, float v) { StoreAudioValue(*AudioMessageList[record], v); }

  test::FakeAudioHardware hw;
  test::RecordingAudioHooks audioHooks;
};

TEST_F(AudioEngineTest, TickReadsTheLiveValueThroughTheFilter) {
  _action* a = AddAction();
  // With filter 0.05, 0.5 to 0.52 moves 0.02 and is held back, while 0.5 to 0.7 moves 0.2 and is
  // sent; the comparison is against asrcLastValue, the last value sent.
  a->actFilter = 0.05f;
  PatchRecord& line = AudioLine(3, 0);  // pitch of channel 2
  Live(3, 0.5f);
  Ticks(1);
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_FLOAT_EQ(out.sent[0].value, 0.5f);
  EXPECT_FLOAT_EQ(line.patchSrc.audio->asrcLastValue, 0.5f);

  // Read on every tick, passed only when it moved by the filter.
  Live(3, 0.52f);
  Ticks(3);
  EXPECT_EQ(out.sent.size(), 1u);
  // The copy still takes each tick's live value even when nothing is sent.
  EXPECT_FLOAT_EQ(line.patchSrc.audio->asrcValue, 0.52f);
  Live(3, 0.7f);
  Ticks(1);
  ASSERT_EQ(out.sent.size(), 2u);
  EXPECT_FLOAT_EQ(out.sent[1].value, 0.7f);

  // A copy whose id names no record keeps its value.
  line.patchSrc.audio->asrcID = 40;
  Live(3, 0.1f);
  Ticks(1);
  EXPECT_FLOAT_EQ(line.patchSrc.audio->asrcValue, 0.7f);
}

TEST_F(AudioEngineTest, BehaviourModesOnAudioValues) {
  struct Case {
    int mode;
    std::vector<float> live;
    std::vector<float> want;
  };
  const Case cases[] = {
      {1, {0.3f, 0.0f, 0.4f}, {0.3f, 0.4f}},                    // non-zero only
      {2, {0.3f, 0.0f, 0.4f}, {0.0f}},                          // zero only
      {3, {0.3f, 0.0f, 0.4f, 0.0f, 0.6f}, {0.3f, 0.0f, 0.6f}},  // toggle
  };
  for (const auto& c : cases) {
    // Each case starts from an empty model and send list so one mode's lines and values don't
    // reach the next.
    ResetEngineModel();
    out.sent.clear();
    _action* a = AddAction();
    a->actBehaveMode = c.mode;
    PatchRecord& line = AudioLine(0, 0);
    for (float v : c.live) {
      Live(0, v);
      Ticks(1);
    }
    EXPECT_EQ(out.Values(), c.want) << "mode " << c.mode;
    // The last live value is non-zero in every case, so only mode 2 reports 0 here.
    EXPECT_EQ(CheckAUDIOBehaviour(line.patchSrc.audio, a), c.mode == 2 ? 0 : 1) << c.mode;
    // Freed per case, as the teardown only walks the lines left after the last case.
    delete line.patchSrc.audio;
    line.patchSrc.any = nullptr;
  }
}

TEST_F(AudioEngineTest, ConnectionsCopyTheLiveRecords) {
  AddAction();
  PatchRecord& good = AudioLine(2, 0);
  PatchRecord& outOfRange = AudioLine(4, 0);
  Live(2, 0.25f);
  AudioMessageList[2]->asrcLastValue = 0.2f;
  // Only id 2 names a record; with two channels the ids run 0 to 3, so the id-4 copy keeps an
  // empty name.
  MakeAUDIOConnections();
  EXPECT_STREQ(good.patchSrc.audio->asrcName, "Input 2 level");
  EXPECT_FLOAT_EQ(good.patchSrc.audio->asrcValue, 0.25f);
  EXPECT_FLOAT_EQ(good.patchSrc.audio->asrcLastValue, 0.2f);
  EXPECT_STREQ(outOfRange.patchSrc.audio->asrcName, "");
}

TEST_F(AudioEngineTest, BrowserRowsAndItemData) {
  EXPECT_EQ(audioHooks.callbacksInstalled, 1);
  EXPECT_THAT(audioHooks.rowSets, ElementsAre(4));

  std::string text;
  // Rows are numbered from 1: row n shows record n-1, so row 4 is record 3 and rows 0, 5 and -1
  // give empty text but still succeed.
  EXPECT_EQ(AudioGetSetItemData(4, kAudioNameColumn, false, &text), kAudioItemDataOK);
  EXPECT_EQ(text, "Input 2 pitch");
  EXPECT_EQ(AudioGetSetItemData(1, kAudioNameColumn, true, &text),
            kErrDataBrowserPropertyNotSupported);
  for (int id : {0, 5, -1}) {
    text.clear();
    EXPECT_EQ(AudioGetSetItemData(id, kAudioNameColumn, false, &text), kAudioItemDataOK);
    EXPECT_EQ(text, "") << id;
  }

  // Shown values follow the live values times the data range; only changed rows are redrawn.
  Live(0, 0.5f);
  Live(3, 1.0f);
  UpdateAudioList();
  EXPECT_THAT(audioHooks.redrawn, ElementsAre(ElementsAre(1, 4)));
  EXPECT_EQ(AudioGetSetItemData(1, kAudioValueColumn, false, &text), kAudioItemDataOK);
  EXPECT_EQ(text, "63.50");
  AudioGetSetItemData(2, kAudioValueColumn, false, &text);
  EXPECT_EQ(text, "0.00");
  UpdateAudioList();
  EXPECT_EQ(audioHooks.redrawn.size(), 1u);
  EXPECT_EQ(FormatAudioValue(0.5f), "0.50");
  EXPECT_EQ(FormatAudioValue(127.0f), "127.00");
}

TEST_F(AudioEngineTest, DraggingARowConnectsItsSource) {
  gDeviceDragged = gWiiDragged = gSerialDragged = gVideoDragged = 1;
  std::string text;
  // Rows with no record are refused and leave the other sources' drag flags set.
  EXPECT_FALSE(AudioAddDragItem(0, &text));
  EXPECT_FALSE(AudioAddDragItem(5, &text));
  EXPECT_EQ(gDeviceDragged, 1);

  ASSERT_TRUE(AudioAddDragItem(4, &text));
  EXPECT_EQ(text, "Input 2 pitch");
  EXPECT_EQ(gItemDragged, 4);
  EXPECT_EQ(gDragType, kSrcAudio);
  EXPECT_EQ(gDeviceDragged + gWiiDragged + gSerialDragged + gVideoDragged, 0);

  AddAction();
  // The dragged row 4 is connected as record 3, one below the row number.
  ASSERT_EQ(ConnectAudio2Action(0, gItemDragged, kModeFirstAction), kConnectDone);
  const PatchRecord& line = PatchData[0][0];
  ASSERT_EQ(line.patchSrcType, kSrcAudio);
  EXPECT_EQ(line.patchSrcAudioID, 3);
  EXPECT_STREQ(line.patchSrc.audio->asrcName, "Input 2 pitch");
}

}  // namespace
}  // namespace zm
