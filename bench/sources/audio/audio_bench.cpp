// Pitch detection per buffer: the autocorrelation of one channel's frame at every frame size, and
// one whole callback (copy, level and pitch) for a stereo device.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "sources/audio/audio_input.h"

namespace zm {
namespace {

// A sine of amplitude 0.4 at the given frequency, sampled at 44,100 Hz.
std::vector<float> Tone(int n, double hz) {
  std::vector<float> x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    x[static_cast<size_t>(i)] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * hz * i / 44100.0));
  return x;
}

void BM_Correlate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto x = Tone(n, 440.0);
  for (auto _ : state) benchmark::DoNotOptimize(Correlate(x.data(), n, 102));
  state.SetItemsProcessed(state.iterations() * n);
}
// Frame sizes 64, 128, 256, 512, 1024 and 2048.
BENCHMARK(BM_Correlate)->RangeMultiplier(2)->Range(64, 2048);

void BM_StereoCallback(benchmark::State& state) {
  ResetAudioInputs();
  const int n = static_cast<int>(state.range(0));
  // Four source records are allocated, but gMaxAudioMessages limits the handler to the first two.
  for (int c = 0; c < 4; ++c) {
    AudioMessageList[c] = new _asrc{};
    AudioMessageList[c]->asrcID = c;
  }
  gMaxAudioMessages = 2;
  gCurrentInFrameSize = n;
  const auto left = Tone(n, 440.0);
  const auto right = Tone(n, 220.0);
  // Left and right samples are interleaved, left first, as one stereo buffer.
  std::vector<float> frame(2 * static_cast<size_t>(n));
  for (int s = 0; s < n; ++s) {
    frame[2 * static_cast<size_t>(s)] = left[static_cast<size_t>(s)];
    frame[2 * static_cast<size_t>(s) + 1] = right[static_cast<size_t>(s)];
  }
  // Two channels, with the size in bytes: n = 512 gives 1,024 floats, 4,096 bytes.
  const AudioInputBuffer buffer{2, static_cast<int>(frame.size() * sizeof(float)), frame.data()};
  const AudioInputBufferList list{1, &buffer};
  for (auto _ : state) AudioInputHandler(&list, nullptr);
  // Frees the source records again so later runs start empty.
  ResetAudioInputs();
}
BENCHMARK(BM_StereoCallback)->Arg(512)->Arg(2048);

}  // namespace
}  // namespace zm
