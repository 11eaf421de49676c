// The capture path on ALSA without a sound card: a "file" PCM over a "null" PCM, defined in a
// configuration of our own, plays a prepared raw file into the capture thread.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sources/audio/alsa_audio.h"
#include "sources/audio/audio_browser.h"
#include "sources/audio/audio_input.h"
#include "tests/sources/audio/audio_signals.h"

namespace zm {
namespace {

namespace fs = std::filesystem;

// Interleaved frames as signed 24-bit samples in 32-bit little-endian words.
void WriteS24(const fs::path& path, const std::vector<float>& interleaved) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (float v : interleaved) {
    const int32_t s = static_cast<int32_t>(std::lround(v * 8388607.0));
    const uint8_t bytes[4] = {static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8),
                              static_cast<uint8_t>(s >> 16), static_cast<uint8_t>(s >> 24)};
    std::fwrite(bytes, 1, 4, f);
  }
  std::fclose(f);
}

std::string Config(const fs::path& infile) {
  return "pcm.null { type null }\n"
         "pcm.zmtest { type file slave.pcm \"null\" file \"/dev/null\" infile \"" +
         infile.string() + "\" format \"raw\" }\n";
}

class AlsaCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAudioInputs();
    dir = fs::temp_directory_path() / ("zm_audio_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    ResetAudioInputs();
    SetAudioHardware(nullptr);
    fs::remove_all(dir);
  }
  fs::path dir;
};

TEST_F(AlsaCaptureTest, FilePcmFeedsLevelAndPitch) {
  const int frames = 4 * 512;
  const auto input =
      test::Interleave({test::Sine(440.0, 0.4, frames), std::vector<float>(frames, -0.5f)});
  WriteS24(dir / "in.raw", input);
  AlsaAudioHardware alsa({"zmtest"}, Config(dir / "in.raw"));
  SetAudioHardware(&alsa);
  gAudinEnabled = 1;
  gCurrentInFrameSize = 512;
  InitAudioInputs();
  ASSERT_EQ(gMaxAudioDevices, 1);
  ASSERT_EQ(gMaxAudioMessages, 2);
  ASSERT_EQ(devList[0].devRunning, 1);
  EXPECT_EQ(std::string(devList[0].devUID), "zmtest");

  // The pitch only moves on frames with a tone in range: wait (bounded) until it has, reading as
  // the tick (a patch copy by id) and the browser's refresh do while the capture thread writes.
  float pitch = 0.0f;
  _asrc copy{};
  copy.asrcID = 1;
  for (int i = 0; i < 500 && pitch == 0.0f; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    GetAudioData(&copy);
    UpdateAudioList();
    pitch = copy.asrcValue;
  }
  StopAudioInputs();
  EXPECT_EQ(devList[0].devRunning, 0);
  const float target = (436.0f - 80.0f) / 1920.0f;
  EXPECT_GT(pitch, 0.0f);
  EXPECT_LE(pitch, target * 1.01f);
  EXPECT_NEAR(LoadAudioValue(*AudioMessageList[0]), 0.4f, 0.01f);
  EXPECT_FLOAT_EQ(LoadAudioValue(*AudioMessageList[2]), 0.0f);  // all negative

  // Stopped: the values no longer change.
  const float level = LoadAudioValue(*AudioMessageList[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(LoadAudioValue(*AudioMessageList[0]), level);
}

TEST_F(AlsaCaptureTest, DeviceOffersAndFrameSizes) {
  WriteS24(dir / "in.raw", std::vector<float>(64, 0.0f));
  AlsaAudioHardware alsa({"zmtest", "nosuchpcm"}, Config(dir / "in.raw"));
  std::vector<int> ids;
  ASSERT_TRUE(alsa.GetDeviceList(ids));
  ASSERT_EQ(ids.size(), 2u);

  // A PCM without a channel limit is offered as mono and stereo.
  std::vector<AudioStreamFormat> formats;
  ASSERT_TRUE(alsa.GetPhysicalFormats(0, formats));
  int maxChannels = 0;
  for (const auto& f : formats) maxChannels = std::max(maxChannels, f.mChannelsPerFrame);
  EXPECT_EQ(maxChannels, kAlsaUnboundedChannels);
  std::vector<AudioBufferConfig> config;
  ASSERT_TRUE(alsa.GetInputStreamConfiguration(0, config));
  ASSERT_EQ(config.size(), 1u);
  EXPECT_EQ(config[0].mNumberChannels, 2);

  EXPECT_TRUE(alsa.SetBufferFrameSize(0, 256));
  int size = 0;
  EXPECT_TRUE(alsa.GetBufferFrameSize(0, size));
  EXPECT_EQ(size, 256);
  EXPECT_FALSE(alsa.SetPhysicalFormat(0, AudioStreamFormat{44100.0, true, 24, 99}));
  EXPECT_FALSE(alsa.SetPhysicalFormat(0, AudioStreamFormat{44100.0, true, 20, 2}));

  // A PCM that cannot be opened has no input and does not start.
  EXPECT_FALSE(alsa.GetInputStreamConfiguration(1, config));
  EXPECT_FALSE(alsa.AddIOProc(5, &AudioInputHandler, nullptr));
  EXPECT_TRUE(alsa.AddIOProc(1, &AudioInputHandler, nullptr));
  EXPECT_FALSE(alsa.StartDevice(1));

  SetAudioHardware(&alsa);
  GetCADevices();
  EXPECT_EQ(gMaxAudioDevices, 1);
}

}  // namespace
}  // namespace zm

namespace zm {
namespace {

TEST(AlsaDevices, PlugInsOfferStereoAndHardwareItsOwnChannels) {
  struct Case {
    bool hardware;
    unsigned min, max;
    bool ok;
    int lo, hi;
  };
  const Case cases[] = {
      {false, 1, 32, true, 1, 2},      // the sound server's plug-in: not 32 channels of silence
      {false, 1, 10000, true, 1, 2},   // no limit at all
      {false, 4, 32, true, 4, 4},      // a plug-in that needs more than stereo keeps its least
      {true, 2, 2, true, 2, 2},        // a stereo card
      {true, 1, 18, true, 1, 18},      // an interface with 18 inputs
      {true, 1, 64, false, 0, 0},      // more than the sources can hold
      {true, 0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    int lo = 0, hi = 0;
    EXPECT_EQ(AlsaOfferedChannels(c.hardware, c.min, c.max, &lo, &hi), c.ok) << c.min << ".." << c.max;
    if (c.ok) {
      EXPECT_EQ(lo, c.lo);
      EXPECT_EQ(hi, c.hi);
    }
  }
}

TEST(AlsaDevices, SoundServerInputComesFirstWhenAServerRuns) {
  namespace fs = std::filesystem;
  const fs::path run = fs::temp_directory_path() / ("zm_run_" + std::to_string(::getpid()));
  fs::create_directories(run);
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);

  auto firstName = [] {
    AlsaAudioHardware alsa;
    std::vector<int> ids;
    std::string name;
    if (!alsa.GetDeviceList(ids) || ids.empty() || !alsa.GetDeviceName(ids[0], name)) return std::string();
    std::string uid;
    alsa.GetDeviceUID(ids[0], uid);
    return uid + " " + name;
  };
  EXPECT_FALSE(AlsaSoundServerRunning());
  EXPECT_EQ(firstName(), "default Default input");

  // A PipeWire socket: the same PCM (stored choices still match), named as the server's.
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (run / "pipewire-0").string();
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_TRUE(AlsaSoundServerRunning());
  EXPECT_EQ(firstName(), "default Sound server input");

  ::close(s);
  if (old != nullptr) {
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  fs::remove_all(run);
}

}  // namespace
}  // namespace zm
