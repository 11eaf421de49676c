// Level and pitch of synthetic input: the autocorrelation estimate, the per-channel values of a
// frame, and the copying of interleaved and mono buffers into the channel buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "sources/audio/audio_input.h"
#include "tests/sources/audio/audio_signals.h"

namespace zm {
namespace {

using test::Interleave;
using test::Sine;
using test::Square;

class AudioDspTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAudioInputs(); }
  void TearDown() override { ResetAudioInputs(); }

  // Records for `channels` channels as InitDefaultDevice makes them.
  void MakeRecords(int channels) {
    for (int c = 0; c < 2 * channels; ++c) {
      AudioMessageList[c] = new _asrc{};
      AudioMessageList[c]->asrcID = c;
    }
    gMaxAudioMessages = channels;
  }
  float Value(int record) { return LoadAudioValue(*AudioMessageList[record]); }

  void Feed(int channel, const std::vector<float>& x) {
    std::copy(x.begin(), x.end(), InputBuffers[channel]);
  }
};

TEST_F(AudioDspTest, CorrelateSineFindsThePeriodOneLagPastThePeak) {
  // 440 Hz: the peak is at lag 100, the candidate one lag later.
  const auto x = Sine(440.0, 0.4, 512);
  EXPECT_EQ(Correlate(x.data(), 512, static_cast<short>(0.4f * 256)), 44100 / 101);
}

TEST_F(AudioDspTest, CorrelateCases) {
  struct Case {
    const char* name;
    std::vector<float> x;
    short level;
    int want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      // A square of period 50 climbs back to its peak at lag 50: candidate 51.
      {"square 882 Hz", Square(50, 0.3f, 512), 76, 44100 / 51},
      {"square 441 Hz", Square(100, 0.3f, 1024), 76, 44100 / 101},
      {"level 1 is silence", Sine(440.0, 0.4, 512), 1, 0},
      {"level 0", Sine(440.0, 0.4, 512), 0, 0},
      {"all zero samples", std::vector<float>(512, 0.0f), 100, 0},
      // Samples of 0.5 and up saturate: a constant loud signal has no period.
      {"saturating samples", std::vector<float>(256, 0.75f), 100, 44100 / 256},
      // A single sample: its own lag 1 is the only candidate.
      {"one sample", {0.2f}, 51, 44100},
      {"no samples", {}, 51, 0},
      // Values no device should send do not upset the arithmetic.
      {"NaN and infinities", {nan, inf, -inf, 0.3f, nan, 0.3f, -inf, inf}, 76, -1},
  };
  for (const auto& c : cases) {
    const int f = Correlate(c.x.data(), static_cast<int>(c.x.size()), c.level);
    if (c.want >= 0) {
      EXPECT_EQ(f, c.want) << c.name;
    } else {
      EXPECT_GE(f, 0) << c.name;
    }
  }
  // A count larger than the buffers is cut to them.
  std::vector<float> big(2 * kAudioBufferSamples, 0.1f);
  EXPECT_GE(Correlate(big.data(), static_cast<int>(big.size()), 25), 0);
}

TEST_F(AudioDspTest, LoudTonesReadThePitchOfQuietOnes) {
  // Tones that would pass the byte range are scaled into it, not clipped: clipping added
  // harmonics, so in a frame of 512 samples 1725 and 1875 Hz read an octave low and 100 Hz read
  // 105 instead of 109 when loud.
  for (const double hz : {100.0, 440.0, 1725.0, 1800.0, 1875.0}) {
    const auto quiet = Sine(hz, 0.3, 512);
    const int want = Correlate(quiet.data(), 512, static_cast<short>(0.3 * 256));
    ASSERT_GT(want, 0) << hz;
    for (const double amplitude : {0.5, 0.75, 0.9, 0.99, 4.0}) {
      const auto loud = Sine(hz, amplitude, 512);
      const int f = Correlate(loud.data(), 512, static_cast<short>(std::min(amplitude * 256, 32767.0)));
      EXPECT_EQ(f, want) << hz << " Hz at " << amplitude;
    }
  }
}

TEST_F(AudioDspTest, LevelIsThePositivePeakAndPitchIsSmoothed) {
  MakeRecords(3);
  gCurrentInFrameSize = 512;
  Feed(0, Sine(440.0, 0.4, 512));
  std::vector<float> negative(512, -0.6f);
  negative[7] = -0.1f;
  Feed(1, negative);
  Feed(2, std::vector<float>(512, 0.001f));  // below 2/256: silence for the pitch

  const float target = (436.0f - 80.0f) / 1920.0f;
  AudioMessageList[5]->asrcLastValue = 0.5f;  // channel 2's pitch
  StoreAudioValue(*AudioMessageList[5], 0.5f);
  GetAudioInputData();
  EXPECT_NEAR(Value(0), 0.4f, 1e-3);
  EXPECT_FLOAT_EQ(Value(0), AudioMessageList[0]->asrcLastValue);
  EXPECT_FLOAT_EQ(Value(1), target * 0.1f);
  EXPECT_FLOAT_EQ(Value(2), 0.0f);  // negative peaks do not count
  EXPECT_FLOAT_EQ(Value(4), 0.001f);
  EXPECT_FLOAT_EQ(Value(5), 0.5f);  // unchanged by silence
  EXPECT_FLOAT_EQ(AudioMessageList[5]->asrcLastValue, 0.5f);

  // A tenth of the way further each frame.
  const float first = Value(1);
  GetAudioInputData();
  EXPECT_FLOAT_EQ(Value(1), target * 0.1f + first * 0.9f);
  EXPECT_FLOAT_EQ(AudioMessageList[1]->asrcLastValue, Value(1));
}

TEST_F(AudioDspTest, PitchOutsideTheRangeKeepsTheRecord) {
  MakeRecords(1);
  gCurrentInFrameSize = 512;
  StoreAudioValue(*AudioMessageList[1], 0.25f);
  AudioMessageList[1]->asrcLastValue = 0.25f;
  // 60 Hz has no full period in the frame; 4410 Hz (period 10) gives 44100 / 11.
  for (double hz : {60.0, 4410.0}) {
    Feed(0, Sine(hz, 0.4, 512));
    GetAudioInputData();
    EXPECT_FLOAT_EQ(Value(1), 0.25f) << hz;
    EXPECT_GT(Value(0), 0.3f) << hz;
  }
}

TEST_F(AudioDspTest, InterleavedBuffersAreSplitIntoEveryChannel) {
  MakeRecords(kMaxAudioChannels);
  gCurrentInFrameSize = 4;
  // Buffer 0: two channels; buffer 1: three channels, its odd last one a channel like the others;
  // buffer 2: one channel after them.
  const std::vector<float> two = Interleave({{1, 2, 3, 4}, {-1, -2, -3, -4}});
  const std::vector<float> three =
      Interleave({{10, 11, 12, 13}, {20, 21, 22, 23}, {30, 31, 32, 33}});
  const std::vector<float> one = {40, 41, 42, 43};
  const AudioInputBuffer buffers[] = {
      {2, static_cast<int>(two.size() * 4), two.data()},
      {3, static_cast<int>(three.size() * 4), three.data()},
      {1, static_cast<int>(one.size() * 4), one.data()},
  };
  const AudioInputBufferList list{3, buffers};
  InputBuffers[6][0] = 99.0f;
  AudioInputHandler(&list, nullptr);
  const std::vector<std::vector<float>> want = {{1, 2, 3, 4},     {-1, -2, -3, -4}, {10, 11, 12, 13},
                                                {20, 21, 22, 23}, {30, 31, 32, 33}, {40, 41, 42, 43}};
  for (size_t c = 0; c < want.size(); ++c) {
    for (size_t s = 0; s < 4; ++s) EXPECT_EQ(InputBuffers[c][s], want[c][s]) << c << "," << s;
  }
  EXPECT_EQ(InputBuffers[6][0], 99.0f);  // no seventh channel
  EXPECT_FLOAT_EQ(Value(0), 4.0f);       // level computed after the copy
  EXPECT_FLOAT_EQ(Value(6), 23.0f);
  EXPECT_FLOAT_EQ(Value(8), 33.0f);      // the odd last channel's level record reads it
  EXPECT_FLOAT_EQ(Value(10), 43.0f);
}

TEST_F(AudioDspTest, MonoBuffersAndShortOrOversizedInput) {
  MakeRecords(kMaxAudioChannels);
  gCurrentInFrameSize = 8;
  // Mono buffers go one per channel; a buffer shorter than the frame copies what it holds.
  const std::vector<float> a = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<float> b = {9, 10};
  InputBuffers[1][2] = 42.0f;
  const AudioInputBuffer mono[] = {{1, 32, a.data()}, {1, 8, b.data()}, {1, 0, nullptr}};
  const AudioInputBufferList monoList{3, mono};
  AudioInputHandler(&monoList, nullptr);
  EXPECT_EQ(InputBuffers[0][7], 8.0f);
  EXPECT_EQ(InputBuffers[1][1], 10.0f);
  EXPECT_EQ(InputBuffers[1][2], 42.0f);

  // 30 stereo buffers offer 60 channels: only the first 50 are taken.
  std::vector<std::vector<float>> frames(30);
  std::vector<AudioInputBuffer> many;
  for (int k = 0; k < 30; ++k) {
    frames[k] = Interleave({std::vector<float>(8, static_cast<float>(2 * k)),
                            std::vector<float>(8, static_cast<float>(2 * k + 1))});
    many.push_back({2, 64, frames[k].data()});
  }
  const AudioInputBufferList manyList{30, many.data()};
  AudioInputHandler(&manyList, nullptr);
  EXPECT_EQ(InputBuffers[49][0], 49.0f);
  EXPECT_FLOAT_EQ(Value(2 * 49), 49.0f);

  // No list, no buffers: nothing happens.
  AudioInputHandler(nullptr, nullptr);
  const AudioInputBufferList empty{0, nullptr};
  AudioInputHandler(&empty, nullptr);
}

}  // namespace
}  // namespace zm
