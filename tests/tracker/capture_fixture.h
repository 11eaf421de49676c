// Shared set-up of the capture tests: a clean holder, the scripted fake grabber, a fake view and
// fake timers whose procedures the tests call directly.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "tests/tracker/tracker_fixture.h"
#include "tracker/capture.h"
#include "tracker/fake_capture.h"

namespace zm::testing {

// Stands in for the video view: it keeps the holder given to InstallDrawHandler and counts redraw
// requests, and a test can set installResult to make installation fail or change the 320 by 240
// size.
class FakeVideoView : public OVVideoView {
 public:
  int ViewWidth() const override { return width; }
  int ViewHeight() const override { return height; }
  int InstallDrawHandler(OVDataHolder* holder) override {
    drawHolder = holder;
    return installResult;
  }
  void ViewNeedsDisplay() override { ++needsDisplay; }

  int width = 320, height = 240;
  int installResult = 0;
  OVDataHolder* drawHolder = nullptr;
  int needsDisplay = 0;
};

// Keeps every installed timer with its delays, procedure and holder so a test can call the
// procedure itself; a nonzero failWith makes InstallTimer store that code in result and return
// null.
class FakeTimerHooks : public OVTimerHooks {
 public:
  struct Timer {
    double firstDelay, interval;
    OVTimerProc proc;
    OVDataHolder* holder;
    bool removed = false;
  };
  void* InstallTimer(double firstDelay, double interval, OVTimerProc proc, OVDataHolder* holder,
                     int* result) override {
    if (failWith != 0) {
      *result = failWith;
      return nullptr;
    }
    timers.push_back(Timer{firstDelay, interval, proc, holder});
    // Because the reference is the position plus one, the first timer gets 1 and no reference is
    // null; the second InstallTimer returns 2, and RemoveTimer(2) marks timers[1].
    return reinterpret_cast<void*>(timers.size());  // 1-based index as the reference
  }
  void RemoveTimer(void* timer) override {
    const size_t i = reinterpret_cast<size_t>(timer);
    ASSERT_GE(i, 1u);
    ASSERT_LE(i, timers.size());
    // Timers are only marked, never erased, so every earlier reference stays valid and removing
    // one twice fails the test.
    EXPECT_FALSE(timers[i - 1].removed);
    timers[i - 1].removed = true;
  }
  int Live() const {
    int n = 0;
    for (const Timer& t : timers) n += t.removed ? 0 : 1;
    return n;
  }
  std::vector<Timer> timers;
  int failWith = 0;
};

inline OVCameraInfo Camera(const char* device, const char* input, bool hasInput = true) {
  OVCameraInfo c;
  c.hasInput = hasInput;
  c.deviceName = device;
  c.inputName = input;
  return c;
}

class CaptureTest : public ::testing::Test {
 protected:
  // Globals are reset first, then the script gets a single camera, and the hooks and factory are
  // set before the window and view are handed to the tracker.
  void SetUp() override {
    OVResetTracker();
    ResetPauseState();
    ResetFakeCapture();
    Script().devices = {Camera("Cam A", "Camera 1")};
    Reports().clear();
    OVSetReportHook(&CaptureReport);
    OVSetCaptureFactory(&MakeFakeCapture);
    OVSetTimerHooks(&timers_);
    ASSERT_EQ(OVSetVideoWindow(&gOcuvel, &window_), 0);
    ASSERT_EQ(OVSetVideoControl(&gOcuvel, &view_), 0);
  }
  void TearDown() override {
    OVResetTracker();
    ResetFakeCapture();
    ResetPauseState();
  }

  // The application's start sequence up to the channels: set-up at `packed`, cameras, start.
  void Start(long packed = 0) {
    OVInitValues v;
    ASSERT_EQ(OVVideoSetupCustom(&gOcuvel, v, packed), 0);
    ASSERT_EQ(OVAllocateChannels(&gOcuvel), 0);
    // The script lists one device, so exactly one camera is expected.
    ASSERT_EQ(OVVideoGetCameras(&gOcuvel, 0), 1);
    ASSERT_EQ(OVVideoInit(&gOcuvel), 0);
    ASSERT_EQ(OVSetVideoReflection(&gOcuvel, 1), 0);
  }

  static OVFakeCaptureScript& Script() { return FakeCaptureScript(); }

  void QueueFrame(int32_t time, const std::vector<uint8_t>& data) {
    Script().frames.push_back(OVFakeFrame{time, data});
  }

  static void Idle() { OVSGIdleLoop(nullptr, &gOcuvel); }
  static void Distribute() { OVChannelDataDistributer(nullptr, &gOcuvel); }

  uint32_t CapturePx(int x, int y) const {
    // captureRowBytes / 4 is the row stride in 32-bit pixels; with 1280 row bytes, pixel (2, 1) is
    // read at index 322.
    return gOcuvel.captureBase[static_cast<size_t>(y) * (gOcuvel.captureRowBytes / 4) + x];
  }

  int window_ = 0;
  FakeVideoView view_;
  FakeTimerHooks timers_;
};

}  // namespace zm::testing
