// One distribution pass of one channel: mirror, copy, Color Table, Threshold, Despeckle,
// Difference and the object extraction, on two alternating synthetic frames in which an orange
// disc moves over grey noise.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "platform/pause.h"
#include "tracker/tracker.h"

namespace {

using namespace zm;

// Fills a frame of rowWords 32-bit words per row and height rows. The words past width in each row
// stay 0. Each pixel is grey noise from 0 to 60 on all three colour bytes, with the top byte 0xFF.
// Pixels inside a disc of radius height/6, centred at (blobX, height/2), instead take the colour
// that is later added to the Color Table. At 640x480 that radius is 80.
std::vector<uint32_t> MakeFrame(int width, int height, int rowWords, int blobX, unsigned seed) {
  std::vector<uint32_t> frame(static_cast<size_t>(rowWords) * height, 0u);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> noise(0, 60);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t v = noise(rng);
      uint32_t p = 0xFF000000u | (v << 16) | (v << 8) | v;
      const int dx = x - blobX, dy = y - height / 2;
      if (dx * dx + dy * dy < (height / 6) * (height / 6)) p = 0xFFC86432u;  // orange blob
      frame[static_cast<size_t>(y) * rowWords + x] = p;
    }
  }
  return frame;
}

void BM_FullPass(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  // Eight padding words per row make the stride given below (rowWords * 4 bytes) differ from width
  // * 4. At 640 it is 2592 bytes.
  const int rowWords = width + 8;
  // Each argument pair starts from a reset tracker and pause state.
  OVResetTracker();
  ResetPauseState();
  OVAllocateChannels(&gOcuvel);
  OVSetFrameGeometry(&gOcuvel, width, height, rowWords * 4);
  OVChannel* ch = &gOcuvel.channels[0];
  OVChannelAdd(&gOcuvel, ch);
  for (int16_t t : {kOVFilterColorTable, kOVFilterThreshold, kOVFilterDespeckle, kOVFilterDifference})
    OVFilterAdd(ch, t);
  OVChannelSetVariable(ch, kOVVarThresholdLow, 5);
  OVChannelSetVariable(ch, kOVVarDifSensitivity, 10);
  OVFilterCreateColorTable(ch);
  OVColorValue orange;
  orange.colorRGB = 0xFFC86432u;
  OVFilterAddColorTableValue(ch, orange);
  OVObjectSetMinimumObjectSize(ch, 1);
  gVideoEnabled.store(1);

  // The two frames differ in seed and in disc position (width/3 and width/2). Alternating them
  // gives the Difference filter a moved object on every pass.
  const std::vector<uint32_t> frames[2] = {MakeFrame(width, height, rowWords, width / 3, 1),
                                           MakeFrame(width, height, rowWords, width / 2, 2)};
  int n = 0;
  for (auto _ : state) {
    // n & 1 alternates the two frames, and frameCounter rises by one each pass, starting at 1.
    gOcuvel.captureBase = frames[n & 1].data();
    gOcuvel.frameCounter = ++n;
    OVChannelDataDistributer(nullptr, &gOcuvel);
    // Loading the X centre keeps the work of each pass observed.
    benchmark::DoNotOptimize(ch->object.values[kOVElemXCenter].load());
  }
  state.counters["detected"] = ch->object.values[kOVElemDetected].load();
  // Items are pixels, so the reported rate is pixels per second.
  state.SetItemsProcessed(state.iterations() * width * height);
  OVResetTracker();
}

BENCHMARK(BM_FullPass)->Args({640, 480})->Args({160, 120})->Unit(benchmark::kMicrosecond);

}  // namespace
