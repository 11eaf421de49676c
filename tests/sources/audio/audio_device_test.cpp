// Devices, formats and frame sizes, starting and stopping the input, and the loss of a device,
// on a fake audio hardware.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pause.h"
#include "platform/text.h"
#include "sources/audio/audio_input.h"
#include "tests/sources/audio/audio_signals.h"
#include "tests/sources/audio/fake_audio_hardware.h"
#include "tests/sources/audio/fake_audio_hooks.h"

namespace zm {
namespace {

using test::FakeAudioHardware;
using ::testing::ElementsAre;

AudioStreamFormat Fmt(double rate, int bits, int channels, bool pcm = true) {
  return AudioStreamFormat{rate, pcm, bits, channels};
}

std::string Name(int record) {
  return std::string(FieldText(AudioMessageList[record]->asrcName, 64));
}

// The frame-size table as InitAudioInputs fills it.
void FillFrameSizes() {
  const int sizes[kFrameSizeEntries] = {64, 128, 256, 512, 1024, 2048, 0, 0, 0, 0};
  std::copy(std::begin(sizes), std::end(sizes), FrameSizes);
}

class AudioDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPauseState();
    ResetAudioInputs();
    SetAudioHardware(&hw);
    SetAudioHooks(&hooks);
  }
  void TearDown() override {
    ResetAudioInputs();
    SetAudioHardware(nullptr);
  }

  // Two stereo inputs and an output-only device between them.
  void TwoInputs() {
    hw.Add(10, "Mic", {{2, 4096}});
    hw.Add(11, "Speakers", {});
    hw.Add(12, "Interface", {{2, 4096}, {2, 4096}});
  }

  FakeAudioHardware hw;
  test::RecordingAudioHooks hooks;
};

TEST_F(AudioDeviceTest, DeviceListKeepsTheInputDevicesInOrder) {
  TwoInputs();
  hw.Add(13, "Broken", {{2, 4096}}).configReadable = false;
  GetCADevices();
  ASSERT_EQ(gMaxAudioDevices, 2);
  EXPECT_EQ(gAudioInputs[0], 0);
  EXPECT_EQ(gAudioInputs[1], 2);
  EXPECT_EQ(devList[1].devHasInput, 0);
  EXPECT_EQ(devList[3].devHasInput, 0);
  EXPECT_EQ(devList[2].devID, 12);
  EXPECT_EQ(devList[2].devStreamFormats.size(), 2u);
  EXPECT_THAT(hooks.deviceMenu, ElementsAre("Mic", "Interface"));
  EXPECT_EQ(FieldText(devList[2].devUID, kAudioDeviceUIDSize), "uid-Interface");

  // No devices, or a list that cannot be read: nothing.
  hw.order.clear();
  GetCADevices();
  EXPECT_EQ(gMaxAudioDevices, 0);
  TwoInputs();
  hw.listReadable = false;
  GetCADevices();
  EXPECT_EQ(gMaxAudioDevices, 0);
}

TEST_F(AudioDeviceTest, FormatChoice) {
  struct Case {
    const char* name;
    std::vector<AudioStreamFormat> offered;
    int chosen;  // index into offered, -1 none
  };
  const Case cases[] = {
      {"last 24-bit stereo at 44100",
       {Fmt(44100, 24, 2), Fmt(44100, 16, 2), Fmt(44100, 24, 4), Fmt(48000, 24, 8)},
       2},
      {"16 bits when no 24",
       {Fmt(44100, 16, 2), Fmt(44100, 16, 6), Fmt(44100, 32, 2), Fmt(48000, 24, 2)},
       1},
      {"mono and non-PCM refused",
       {Fmt(44100, 24, 1), Fmt(44100, 24, 2, false), Fmt(44100, 16, 1)},
       -1},
      {"nothing offered", {}, -1},
  };
  for (const auto& c : cases) {
    hw = FakeAudioHardware{};
    hw.Add(1, "Dev", {{2, 4096}}).formats = c.offered;
    GetCADevices();
    const auto& set = hw.Dev(1).formatsSet;
    if (c.chosen < 0) {
      EXPECT_TRUE(set.empty()) << c.name;
    } else {
      ASSERT_EQ(set.size(), 1u) << c.name;
      EXPECT_EQ(set[0].mBitsPerChannel, c.offered[c.chosen].mBitsPerChannel) << c.name;
      EXPECT_EQ(set[0].mChannelsPerFrame, c.offered[c.chosen].mChannelsPerFrame) << c.name;
    }
  }
}

TEST_F(AudioDeviceTest, DefaultDeviceRecordsAndPreferences) {
  TwoInputs();
  FillFrameSizes();
  gAudioInDevice = 7;  // not a valid input: the first is taken
  gCurrentInFrameSize = 256;
  GetCADevices();
  InitDefaultDevice();
  EXPECT_EQ(gAudioInDevice, 0);
  EXPECT_EQ(gMaxAudioMessages, 2);
  EXPECT_EQ(gCurrentInFrameSize, 256);
  EXPECT_EQ(hw.Dev(10).frameSize, 256);
  EXPECT_EQ(hooks.devicePopup, 1);
  EXPECT_EQ(hooks.frameSizePopup, 3);
  EXPECT_EQ(hooks.enabledCheckbox, 0);
  const char* names[] = {"Input 1 level", "Input 1 pitch", "Input 2 level", "Input 2 pitch"};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(AudioMessageList[k]->asrcID, k);
    EXPECT_EQ(Name(k), names[k]);
  }
  EXPECT_EQ(AudioMessageList[4], nullptr);

  // The second input: two stereo buffers, four channels.
  gAudioInDevice = 1;
  InitDefaultDevice();
  EXPECT_EQ(gMaxAudioMessages, 4);
  EXPECT_EQ(Name(7), "Input 4 pitch");
}

TEST_F(AudioDeviceTest, FrameSizeFromTheDeviceAndItsRange) {
  FillFrameSizes();
  auto& d = hw.Add(1, "Dev", {{2, 2 * 4 * 300}});
  d.rangeMin = 64;
  d.rangeMax = 1024;
  d.frameSize = 1024;
  GetCADevices();
  CheckBufSize(0);
  EXPECT_EQ(gCurrentInFrameSize, 1024);
  EXPECT_EQ(hooks.frameSizePopup, 5);
  for (int item = 1; item <= 10; ++item) {
    EXPECT_EQ(hooks.frameSizeItems[item], item <= 5) << item;
  }

  // Unreadable frame size: the first buffer's bytes / (channels x 4); not in the table: item 11.
  d.frameSizeReadable = false;
  CheckBufSize(0);
  EXPECT_EQ(gCurrentInFrameSize, 300);
  EXPECT_EQ(hooks.frameSizePopup, 11);

  // A device frame larger than the buffers is used at their size.
  d.frameSizeReadable = true;
  d.frameSize = 8192;
  CheckBufSize(0);
  EXPECT_EQ(gCurrentInFrameSize, kAudioBufferSamples);

  // Sizes the device or the buffers refuse leave the frame size unchanged.
  gCurrentInFrameSize = 256;
  for (int size : {32, 2048, 0, -5, 5000}) {
    EXPECT_FALSE(SetFrameSize(0, size)) << size;
    EXPECT_EQ(gCurrentInFrameSize, 256);
  }
  EXPECT_TRUE(SetFrameSize(0, 128));
  EXPECT_EQ(gCurrentInFrameSize, 128);
  EXPECT_FALSE(SetFrameSize(3, 128));  // no such input
}

TEST_F(AudioDeviceTest, StartAndStopFollowTheOnSwitch) {
  TwoInputs();
  GetCADevices();
  InitDefaultDevice();

  // Off: the Audio item of the source popup is disabled and a shown audio browser is left.
  hooks.sourceItem = 6;
  StartAudioInputs();
  EXPECT_EQ(hooks.audioItemEnabled, 0);
  EXPECT_EQ(hooks.sourceItem, 1);
  EXPECT_FALSE(hw.Dev(10).running);

  gAudinEnabled = 1;
  StartAudioInputs();
  EXPECT_EQ(hooks.audioItemEnabled, 1);
  EXPECT_TRUE(hw.Dev(10).running);
  EXPECT_EQ(devList[0].devRunning, 1);
  StartAudioInputs();  // already running: not started twice
  EXPECT_EQ(hw.Dev(10).starts, 1);

  StopAudioInputs();
  EXPECT_FALSE(hw.Dev(10).running);
  EXPECT_EQ(hw.Dev(10).proc, nullptr);
  EXPECT_EQ(devList[0].devRunning, 0);

  // A device that cannot start stays off; its records remain.
  hw.Dev(10).startFails = true;
  StartAudioInputs();
  EXPECT_EQ(devList[0].devRunning, 0);
  EXPECT_EQ(hw.Dev(10).proc, nullptr);
  EXPECT_EQ(gMaxAudioMessages, 2);
}

TEST_F(AudioDeviceTest, RunningInputFeedsTheRecords) {
  hw.Add(1, "Dev", {{2, 4096}});
  gAudinEnabled = 1;
  InitAudioInputs();
  ASSERT_TRUE(hw.Dev(1).running);
  const auto frame =
      test::Interleave({test::Sine(440.0, 0.4, 512), std::vector<float>(512, -0.5f)});
  const AudioInputBuffer b{2, static_cast<int>(frame.size() * 4), frame.data()};
  hw.Deliver(1, AudioInputBufferList{1, &b});
  EXPECT_NEAR(LoadAudioValue(*AudioMessageList[0]), 0.4f, 1e-3);
  EXPECT_FLOAT_EQ(LoadAudioValue(*AudioMessageList[1]), (436.0f - 80.0f) / 1920.0f * 0.1f);
  EXPECT_FLOAT_EQ(LoadAudioValue(*AudioMessageList[2]), 0.0f);
}

TEST_F(AudioDeviceTest, PitchOfALoudToneAtTheDevicesRate) {
  // A device running at 48 kHz; channel 0 plays 100 Hz loud, channel 1 the same tone quietly.
  hw.Add(1, "Dev", {{2, 4096}}).rate = 48000.0;
  gCurrentInFrameSize = 2048;
  gAudinEnabled = 1;
  InitAudioInputs();
  ASSERT_TRUE(hw.Dev(1).running);
  ASSERT_EQ(gCurrentInFrameSize, 2048);
  EXPECT_EQ(AudioInputSampleRate(), 48000);
  const auto frame = test::Interleave(
      {test::Sine(100.0, 0.9, 2048, 48000.0), test::Sine(100.0, 0.3, 2048, 48000.0)});
  const AudioInputBuffer b{2, static_cast<int>(frame.size() * 4), frame.data()};
  hw.Deliver(1, AudioInputBufferList{1, &b});
  // The period of 480 samples at the device's rate: 100 Hz, loud or quiet.
  const float expected = (48000.0f / 480 - 80.0f) / 1920.0f * 0.1f;
  EXPECT_FLOAT_EQ(LoadAudioValue(*AudioMessageList[1]), expected);
  EXPECT_FLOAT_EQ(LoadAudioValue(*AudioMessageList[3]), expected);
}

TEST_F(AudioDeviceTest, ChangingTheInputReplacesRecordsAndRows) {
  TwoInputs();
  gAudinEnabled = 1;
  InitAudioInputs();
  ASSERT_TRUE(hw.Dev(10).running);
  StopAudioInputs();
  InputBuffers[3][0] = 0.9f;
  ChangeAudioInput(1, 1024);
  EXPECT_EQ(InputBuffers[3][0], 0.0f);
  EXPECT_EQ(gAudioInDevice, 1);
  EXPECT_EQ(gCurrentInFrameSize, 1024);
  EXPECT_EQ(gMaxAudioMessages, 4);
  EXPECT_THAT(hooks.rowSets, ElementsAre(8));
  EXPECT_FALSE(gDontRun.load());  // the pause is given back

  // An input that does not exist changes nothing.
  ChangeAudioInput(2, 512);
  ChangeAudioInput(-1, 512);
  EXPECT_EQ(gAudioInDevice, 1);
  EXPECT_EQ(gMaxAudioMessages, 4);

  // The preferences' choices: a running input is stopped, switched and started again.
  StartAudioInputs();
  ApplyAudioSettings(0, 256, 1);
  EXPECT_FALSE(hw.Dev(12).running);
  EXPECT_TRUE(hw.Dev(10).running);
  EXPECT_EQ(gMaxAudioMessages, 2);
  EXPECT_EQ(gCurrentInFrameSize, 256);
  ApplyAudioSettings(0, 256, 0);
  EXPECT_FALSE(hw.Dev(10).running);
  EXPECT_EQ(hooks.enabledCheckbox, 0);
}

TEST_F(AudioDeviceTest, LostDeviceMovesToTheOtherInput) {
  TwoInputs();
  gAudinEnabled = 1;
  InitAudioInputs();
  hw.Lose(10);
  EXPECT_EQ(hooks.lossPosts.load(), 1);
  HandleAudioDeviceLoss();
  EXPECT_EQ(gAudioInDevice, 1);
  EXPECT_TRUE(hw.Dev(12).running);
  EXPECT_FALSE(hw.Dev(10).running);
  EXPECT_EQ(gMaxAudioMessages, 4);
  // Nothing pending: nothing happens.
  HandleAudioDeviceLoss();
  EXPECT_EQ(gAudioInDevice, 1);
  // Losing input 1 goes back to input 0 (which is gone: it stays off).
  hw.Lose(12);
  HandleAudioDeviceLoss();
  EXPECT_EQ(gAudioInDevice, 0);
  EXPECT_EQ(devList[0].devRunning, 0);
}

TEST_F(AudioDeviceTest, LostOnlyDeviceStopsTheInput) {
  hw.Add(1, "Dev", {{2, 4096}});
  gAudinEnabled = 1;
  InitAudioInputs();
  hw.Lose(1);
  testing::internal::CaptureStdout();
  HandleAudioDeviceLoss();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Input is gone\n");
  EXPECT_FALSE(hw.Dev(1).running);
  EXPECT_EQ(devList[0].devRunning, 0);
  EXPECT_EQ(gMaxAudioMessages, 2);  // the records stay

  // A notification for a device that is still alive is ignored.
  hw.Dev(1).alive = 1;
  StartAudioInputs();
  deviceListenerProc(1, nullptr);
  HandleAudioDeviceLoss();
  EXPECT_TRUE(hw.Dev(1).running);
}

TEST_F(AudioDeviceTest, InitialisingAgainStopsTheRunningInputFirst) {
  TwoInputs();
  gAudinEnabled = 1;
  InitAudioInputs();
  ASSERT_TRUE(hw.Dev(10).running);
  hw.Dev(10).startFails = true;
  InitAudioInputs();
  EXPECT_FALSE(hw.Dev(10).running);
  EXPECT_EQ(hw.Dev(10).proc, nullptr);
  EXPECT_EQ(gMaxAudioMessages, 2);
}

TEST_F(AudioDeviceTest, TooManyChannelsAreCut) {
  hw.Add(1, "Big", {{32, 4096}, {32, 4096}});
  GetCADevices();
  InitDefaultDevice();
  EXPECT_EQ(gMaxAudioMessages, kMaxAudioChannels);
  EXPECT_NE(AudioMessageList[kMaxAudioMessages - 1], nullptr);
}

TEST_F(AudioDeviceTest, NoHardwareNoRecords) {
  SetAudioHardware(nullptr);
  gAudinEnabled = 1;
  InitAudioInputs();
  EXPECT_EQ(gMaxAudioDevices, 0);
  EXPECT_EQ(gMaxAudioMessages, 0);
  EXPECT_EQ(AudioMessageList[0], nullptr);
  StopAudioInputs();
  HandleAudioDeviceLoss();
}

}  // namespace
}  // namespace zm
