// The video view and the Qt timers (offscreen platform): the view paints the display image scaled
// to fill it, and the capture runs on QTimers from the set-up sequence to a shown frame.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <vector>

#include "platform/pause.h"
#include "tracker/capture.h"
#include "tracker/fake_capture.h"
#include "tracker/view/qt_timers.h"
#include "tracker/view/video_view.h"

namespace zm {
namespace {

class CaptureViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OVResetTracker();
    ResetPauseState();
    ResetFakeCapture();
    OVSetReportHook([](const char*) {});
    OVSetCaptureFactory(&MakeFakeCapture);
    OVSetTimerHooks(&timers_);
    view_.resize(80, 60);
    ASSERT_EQ(OVSetVideoWindow(&gOcuvel, &view_), 0);
    ASSERT_EQ(OVSetVideoControl(&gOcuvel, &view_), 0);
  }
  void TearDown() override {
    OVResetTracker();
    ResetFakeCapture();
  }

  // Runs the event loop until `done` holds, for at most a few seconds.
  template <typename Pred>
  bool RunUntil(Pred done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }

  OVQtTimerHooks timers_;
  OVVideoViewWidget view_;
};

TEST_F(CaptureViewTest, TimerIntervals) {
  EXPECT_EQ(OVQtTimerHooks::IntervalMillis(kOVIdleInterval), 16);
  EXPECT_EQ(OVQtTimerHooks::IntervalMillis(kOVDistributerInterval), 20);
  EXPECT_EQ(OVQtTimerHooks::IntervalMillis(0.0), 1);
  EXPECT_EQ(OVQtTimerHooks::IntervalMillis(-1.0), 1);
}

TEST_F(CaptureViewTest, ViewPaintsTheImageScaledToFillIt) {
  struct Case {
    int resolution;
    long width, height;
  };
  for (const Case& c : {Case{1, 80, 60}, Case{2, 40, 30}, Case{3, 20, 15}}) {
    SCOPED_TRACE(c.resolution);
    OVInitValues v;
    ASSERT_EQ(OVVideoSetupCustom(&gOcuvel, v, 0), 0);
    ASSERT_EQ(OVAllocateChannels(&gOcuvel), 0);
    ASSERT_EQ(OVVideoInit(&gOcuvel), 0);
    gVideoInResolution.store(c.resolution);
    ASSERT_EQ(OVSetResolution(&gOcuvel, c.width, c.height), 0);
    if (gOcuvel.channelCount.load() == 0) {
      ASSERT_EQ(OVChannelAdd(&gOcuvel, &gOcuvel.channels[0]), 0);
    }
    // Red frame with a green top-left pixel and a blue bottom-right pixel.
    std::vector<uint32_t> frame(static_cast<size_t>(c.width * c.height), 0xFFFF0000u);
    frame.front() = 0xFF00FF00u;
    frame.back() = 0xFF0000FFu;
    OVSetImage(&gOcuvel, frame.data(), gOcuvel.channels[0].channelDisplayImage.get());
    const QImage shot = view_.grab().toImage();
    ASSERT_EQ(shot.width(), 80);
    EXPECT_EQ(shot.pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(shot.pixel(40, 30), 0xFFFF0000u);
    EXPECT_EQ(shot.pixel(79, 59), 0xFF0000FFu);
  }
  // Without an image, or disposed, the view is black.
  gOcuvel.displayImage = nullptr;
  EXPECT_EQ(view_.grab().toImage().pixel(40, 30), 0xFF000000u);
}

TEST_F(CaptureViewTest, CaptureRunsOnTheEventLoopTimers) {
  OVFakeCaptureScript& script = FakeCaptureScript();
  OVCameraInfo camera;
  camera.hasInput = true;
  camera.deviceName = "Cam A";
  camera.inputName = "In A";
  script.devices = {camera};
  script.description = OVImageDescription{40, 30, 120};
  for (int i = 1; i <= 3; ++i) {
    std::vector<uint8_t> frame = OVFakeSolidFrame(script.description, 0, 0, 255);
    OVFakePaintRect(&frame, script.description, 0, 0, 20, 30, 255, 0, 0);  // left half red
    script.frames.push_back(OVFakeFrame{i * 33, frame});
  }
  OVInitValues v;
  ASSERT_EQ(OVVideoSetupCustom(&gOcuvel, v, 0), 0);
  ASSERT_EQ(OVAllocateChannels(&gOcuvel), 0);
  ASSERT_EQ(OVVideoGetCameras(&gOcuvel, 0), 1);
  ASSERT_EQ(OVVideoInit(&gOcuvel), 0);
  ASSERT_EQ(OVChannelAdd(&gOcuvel, &gOcuvel.channels[0]), 0);
  EXPECT_EQ(timers_.TimerCount(), 2);
  gVideoEnabled.store(1);

  ASSERT_TRUE(RunUntil([] { return gOcuvel.lastPassFrameCounter == 3; }));
  ASSERT_EQ(gOcuvel.displayImage, gOcuvel.channels[0].channelDisplayImage.get());
  // Mirrored: the red half of the camera image is on the right of the view.
  const QImage shot = view_.grab().toImage();
  EXPECT_EQ(shot.pixel(10, 30), 0xFF0000FFu);
  EXPECT_EQ(shot.pixel(70, 30), 0xFFFF0000u);

  ASSERT_EQ(OVDispose(&gOcuvel), 0);
  EXPECT_EQ(timers_.TimerCount(), 0);
  EXPECT_EQ(script.liveGrabbers, 0);
  // Removed timers are gone once the event loop has run.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace zm
