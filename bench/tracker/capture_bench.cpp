// Converting one delivered camera frame (packed RGB) into the capture frame, at full size and
// scaled down to half and quarter size.
#include <benchmark/benchmark.h>

#include <vector>

#include "tracker/capture.h"
#include "tracker/fake_capture.h"

namespace {

using namespace zm;

// The arguments are the capture frame's width and height. The fake camera always delivers 640 ×
// 480 packed RGB with 640 × 3 bytes per row.
void BM_FrameDelivery(benchmark::State& state) {
  const long width = state.range(0), height = state.range(1);
  OVResetTracker();
  ResetFakeCapture();
  OVFakeCaptureScript& script = FakeCaptureScript();
  OVCameraInfo camera;
  camera.hasInput = true;
  camera.deviceName = "Cam";
  script.devices = {camera};
  script.description = OVImageDescription{640, 480, 640 * 3};
  OVSetCaptureFactory(&MakeFakeCapture);
  OVInitValues v;
  // The three set-up calls run in this order. If any of them does not return its expected value,
  // the benchmark is skipped.
  if (OVVideoSetupCustom(&gOcuvel, v, OVConvertResolution(width, height)) != 0 ||
      OVVideoGetCameras(&gOcuvel, 0) != 1 || OVVideoSetGWorld(&gOcuvel) != 0) {
    state.SkipWithError("set-up failed");
    return;
  }
  std::vector<uint8_t> frame = OVFakeSolidFrame(script.description, 30, 60, 90);
  // A rectangle is painted over the solid colour, so the delivered frame is not uniform.
  OVFakePaintRect(&frame, script.description, 100, 100, 200, 150, 200, 100, 50);
  int32_t time = 1;
  long offset = 0;
  for (auto _ : state) {
    // `time` goes up on every call, so each delivery carries a new time value.
    const int r = OVVideoGetDataProc(nullptr, frame.data(), frame.size(), &offset, 0, time++, 0, &gOcuvel);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(gOcuvel.captureBase[0]);
  }
  state.SetItemsProcessed(state.iterations());
  // The tracker and the fake capture are reset so that later benchmarks start from a clean set-up.
  OVResetTracker();
  ResetFakeCapture();
}
BENCHMARK(BM_FrameDelivery)->Args({640, 480})->Args({320, 240})->Args({160, 120});

}  // namespace
