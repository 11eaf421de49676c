// Capture over the scripted grabber: set-up, cameras, the capture channel, frame delivery and
// conversion, the idle procedure, size changes, drawing and disposal.
#include <cstring>
#include <string>

#include "tests/tracker/capture_fixture.h"

namespace zm::testing {
namespace {

TEST_F(CaptureTest, PackedResolutionKeepsTwelveBitsPerSide) {
  EXPECT_EQ(OVConvertResolution(640, 480), (640L << 12) + 480);
  EXPECT_EQ(OVGetResolutionWidth(OVConvertResolution(640, 480)), 640);
  EXPECT_EQ(OVGetResolutionHeight(OVConvertResolution(640, 480)), 480);
  EXPECT_EQ(OVGetResolutionWidth(OVConvertResolution(0x1280, 0x1005)), 0x280);
  EXPECT_EQ(OVGetResolutionHeight(OVConvertResolution(0x1280, 0x1005)), 5);
}

TEST_F(CaptureTest, SetupTakesTheViewSizeOrThePackedSize) {
  struct Case {
    long packed;
    OVRect capture, view;
  };
  const Case cases[] = {
      {0, {0, 0, 240, 320}, {0, 0, 240, 320}},
      {OVConvertResolution(160, 120), {0, 0, 120, 160}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packed);
    gOcuvel.viewRect = OVRect{};
    gOcuvel.frameCounter = 7;
    gOcuvel.reflection = 1;
    gOcuvel.disposed = 1;
    OVInitValues v;
    v.maxChannels = 10;
    ASSERT_EQ(OVVideoSetupCustom(&gOcuvel, v, c.packed), 0);
    EXPECT_EQ(gOcuvel.captureRect.bottom, c.capture.bottom);
    EXPECT_EQ(gOcuvel.captureRect.right, c.capture.right);
    EXPECT_EQ(gOcuvel.viewRect.bottom, c.view.bottom);
    EXPECT_EQ(gOcuvel.viewRect.right, c.view.right);
    EXPECT_EQ(gOcuvel.setUp, 1);
    EXPECT_EQ(gOcuvel.showFps, 1);
    EXPECT_EQ(gOcuvel.redrawBounds, 1);
    EXPECT_EQ(gOcuvel.disposed, 0);
    EXPECT_EQ(gOcuvel.frameCounter, 0);
    EXPECT_EQ(gOcuvel.reflection, 0);
    EXPECT_STREQ(gOcuvel.fpsText, " ");
    EXPECT_EQ(gOcuvel.initValues.maxChannels, 10);
    EXPECT_TRUE(gOcuvel.sequenceGrabber);
    EXPECT_FALSE(gOcuvel.sgChannel);
  }
  // Only one grabber is alive however often the holder is set up.
  EXPECT_EQ(Script().liveGrabbers, 1);
}

TEST_F(CaptureTest, SetupFailures) {
  OVInitValues v;
  // No grabber at all.
  OVSetCaptureFactory(nullptr);
  EXPECT_EQ(OVVideoSetupCustom(&gOcuvel, v, 0), kOVErrNoGrabber);
  OVSetCaptureFactory(&MakeFakeCapture);
  Script().available = false;
  EXPECT_EQ(OVVideoSetupCustom(&gOcuvel, v, 0), kOVErrNoGrabber);
  Script().available = true;
  // The grabber fails to initialise: its error, and it is closed again.
  Script().initializeResult = -EIO;
  EXPECT_EQ(OVVideoSetupCustom(&gOcuvel, v, 0), -EIO);
  EXPECT_FALSE(gOcuvel.sequenceGrabber);
  EXPECT_EQ(Script().liveGrabbers, 0);
  Script().initializeResult = 0;
  // The view size is needed without a packed size.
  gOcuvel.videoView = nullptr;
  EXPECT_EQ(OVVideoSetupCustom(&gOcuvel, v, 0), kOVErrPrecondition);
  EXPECT_EQ(OVVideoSetupCustom(&gOcuvel, v, OVConvertResolution(64, 48)), 0);
  // Null arguments of the setters.
  EXPECT_EQ(OVSetVideoWindow(&gOcuvel, nullptr), kOVErrBadArgument);
  EXPECT_EQ(OVSetVideoControl(&gOcuvel, nullptr), kOVErrBadArgument);
  EXPECT_EQ(OVSetVideoReflection(nullptr, 1), kOVErrBadArgument);
  EXPECT_EQ(OVSetVideoReflection(&gOcuvel, 7), 0);
  EXPECT_EQ(OVGetVideoReflection(&gOcuvel), 3);
  EXPECT_EQ(OVGetVideoWindow(&gOcuvel), &window_);
}

TEST_F(CaptureTest, CamerasFillTheTableAndOpenThePreferredOne) {
  struct Case {
    int preferred;
    const char* opened;
  };
  // The device without an input is not a camera; the others keep their list index.
  const std::vector<OVCameraInfo> devices = {Camera("Cam A", "In A"), Camera("Tuner", "", false),
                                             Camera("Cam C", "In C")};
  for (const Case& c : {Case{1, "Cam C"}, Case{0, "Cam A"}, Case{2, "Cam A"}, Case{-1, "Cam A"}}) {
    SCOPED_TRACE(c.preferred);
    OVInitValues v;
    ASSERT_EQ(OVVideoSetupCustom(&gOcuvel, v, 0), 0);
    Script().devices = devices;
    EXPECT_EQ(OVVideoGetCameras(&gOcuvel, c.preferred), 1);
    ASSERT_EQ(gOcuvel.cameraCount, 2);
    ASSERT_EQ(gOcuvel.cameraTable.size(), 2u);
    EXPECT_EQ(gOcuvel.cameraTable[0].name, "In A");
    EXPECT_EQ(gOcuvel.cameraTable[0].deviceIndex, 0);
    EXPECT_EQ(gOcuvel.cameraTable[1].deviceName, "Cam C");
    EXPECT_EQ(gOcuvel.cameraTable[1].deviceIndex, 2);
    EXPECT_TRUE(gOcuvel.sgChannel);
    EXPECT_EQ(Script().openedDevice, c.opened);
    EXPECT_EQ(Script().bounds.right, 320);
    EXPECT_EQ(Script().bounds.bottom, 240);
    // With a channel open the cameras are listed again, not added twice, and nothing is opened.
    EXPECT_EQ(OVVideoGetCameras(&gOcuvel, 0), 0);
    EXPECT_EQ(gOcuvel.cameraCount, 2);
    EXPECT_EQ(gOcuvel.cameraTable.size(), 2u);
    EXPECT_EQ(Script().openedDevice, c.opened);
    EXPECT_EQ(Script().liveChannels, 1);
  }
}

TEST_F(CaptureTest, CameraListingEdges) {
  OVInitValues v;
  ASSERT_EQ(OVVideoSetupCustom(&gOcuvel, v, 0), 0);
  // No camera: nothing opened.
  Script().devices.clear();
  EXPECT_EQ(OVVideoGetCameras(&gOcuvel, 0), 0);
  EXPECT_EQ(gOcuvel.cameraCount, 0);
  EXPECT_FALSE(gOcuvel.sgChannel);
  // The listing fails.
  Script().devices = {Camera("Cam A", "In A")};
  Script().listResult = -EIO;
  EXPECT_EQ(OVVideoGetCameras(&gOcuvel, 0), 0);
  Script().listResult = 0;
  // Long names are cut at a character boundary within 63 bytes.
  std::string longName(62, 'x');
  longName += "\xC3\xA9tail";  // a two-byte character across the limit
  Script().devices = {Camera(longName.c_str(), longName.c_str())};
  // Opening the channel fails: still 1 (cameras found, none was open), but no channel stays.
  Script().newChannelResult = -ENOMEM;
  EXPECT_EQ(OVVideoGetCameras(&gOcuvel, 0), 1);
  EXPECT_FALSE(gOcuvel.sgChannel);
  EXPECT_EQ(gOcuvel.cameraTable[0].name, std::string(62, 'x'));
  EXPECT_EQ(gOcuvel.cameraTable[0].deviceName.size(), 62u);
  // A channel whose bounds or device cannot be set is not kept.
  Script().newChannelResult = 0;
  Script().devices = {Camera("Cam A", "In A")};
  Script().setBoundsResult = -EINVAL;
  EXPECT_EQ(OVVideoSetSGChannel(&gOcuvel, "Cam A"), -EINVAL);
  Script().setBoundsResult = 0;
  EXPECT_EQ(OVVideoSetSGChannel(&gOcuvel, "no such camera"), -ENODEV);
  EXPECT_FALSE(gOcuvel.sgChannel);
  EXPECT_EQ(Script().liveChannels, 0);
  EXPECT_EQ(OVVideoSetSGChannel(&gOcuvel, "Cam A"), 0);
  EXPECT_TRUE(gOcuvel.sgChannel);
  // Without a grabber there is nothing to list.
  OVResetTracker();
  EXPECT_EQ(OVVideoGetCameras(&gOcuvel, 0), 0);
}

TEST_F(CaptureTest, StartBuildsBuffersTimersAndDrawHandler) {
  Start(OVConvertResolution(32, 24));
  EXPECT_EQ(gOcuvel.width, 32);
  EXPECT_EQ(gOcuvel.height, 24);
  EXPECT_EQ(gOcuvel.captureRowBytes, 128);
  EXPECT_EQ(gOcuvel.frameSize, 128 * 24);
  ASSERT_TRUE(gOcuvel.captureGWorld && gOcuvel.workFrame && gOcuvel.displayFrame);
  EXPECT_EQ(gOcuvel.captureBase, gOcuvel.captureGWorld.get());
  EXPECT_EQ(CapturePx(31, 23), kOVBlack);
  ASSERT_EQ(timers_.timers.size(), 2u);
  EXPECT_EQ(timers_.timers[0].proc, &OVSGIdleLoop);
  EXPECT_DOUBLE_EQ(timers_.timers[0].interval, 1.0 / 60.0);
  EXPECT_EQ(timers_.timers[1].proc, &OVChannelDataDistributer);
  EXPECT_DOUBLE_EQ(timers_.timers[1].interval, 0.02);
  for (const auto& t : timers_.timers) {
    EXPECT_EQ(t.firstDelay, 0.0);
    EXPECT_EQ(t.holder, &gOcuvel);
  }
  EXPECT_EQ(gOcuvel.distributerTimer, reinterpret_cast<void*>(2));
  EXPECT_EQ(view_.drawHolder, &gOcuvel);
  EXPECT_EQ(gOcuvel.viewHooks, &view_);
  // Starting again replaces the timers instead of adding more.
  ASSERT_EQ(OVVideoInit(&gOcuvel), 0);
  EXPECT_EQ(timers_.Live(), 2);
}

TEST_F(CaptureTest, StartFailures) {
  OVInitValues v;
  // No timers available.
  ASSERT_EQ(OVVideoSetupCustom(&gOcuvel, v, 0), 0);
  OVSetTimerHooks(nullptr);
  EXPECT_EQ(OVVideoInit(&gOcuvel), kOVErrPrecondition);
  OVSetTimerHooks(&timers_);
  timers_.failWith = -ENOMEM;
  EXPECT_EQ(OVVideoInit(&gOcuvel), -ENOMEM);
  timers_.failWith = 0;
  // A draw handler that cannot be installed.
  view_.installResult = -5;
  EXPECT_EQ(OVVideoInit(&gOcuvel), -5);
  view_.installResult = 0;
  // An impossible capture size leaves no buffers behind.
  ASSERT_EQ(OVVideoSetupCustom(&gOcuvel, v, OVConvertResolution(64, 0)), 0);
  EXPECT_EQ(OVVideoSetGWorld(&gOcuvel), kOVErrBadArgument);
  EXPECT_FALSE(gOcuvel.captureGWorld);
  EXPECT_EQ(gOcuvel.captureBase, nullptr);
  // Without a grabber there is nothing to start.
  OVResetTracker();
  EXPECT_EQ(OVVideoInit(&gOcuvel), kOVErrPrecondition);
}

TEST_F(CaptureTest, FramesAreConvertedScaledMirroredAndShown) {
  Start(OVConvertResolution(32, 24));
  OVChannel* ch = &gOcuvel.channels[0];
  ASSERT_EQ(OVChannelAdd(&gOcuvel, ch), 0);
  gVideoEnabled.store(1);
  // Description 64 x 48 (rows padded) onto a 32 x 24 capture: every other pixel and row.
  Script().description = OVImageDescription{64, 48, 64 * 3 + 8};
  const OVImageDescription d = Script().description;
  std::vector<uint8_t> frame = OVFakeSolidFrame(d, 10, 20, 30);
  OVFakePaintRect(&frame, d, 0, 0, 2, 2, 200, 100, 50);    // top-left corner
  OVFakePaintRect(&frame, d, 62, 46, 2, 2, 1, 2, 3);       // bottom-right corner
  QueueFrame(40, frame);

  Idle();  // not recording yet: the grabber is stopped and started
  EXPECT_EQ(Script().starts, 1);
  EXPECT_TRUE(Script().recording);
  EXPECT_EQ(gOcuvel.idleVideoFlag, 1);
  EXPECT_EQ(gOcuvel.frameCounter, 0);
  Idle();  // the frame is delivered
  EXPECT_EQ(Script().delivered, 1);
  EXPECT_EQ(Script().lastProcResult, 0);
  EXPECT_EQ(gOcuvel.frameCounter, 1);
  EXPECT_EQ(gOcuvel.newestFrameTime, 40);
  EXPECT_EQ(gOcuvel.preflightDone, 1);
  EXPECT_EQ(gOcuvel.timeScale, 1000);
  EXPECT_EQ(gOcuvel.frameDuration, 1000 / 30);
  EXPECT_EQ(CapturePx(0, 0), Rgb(200, 100, 50));
  EXPECT_EQ(CapturePx(1, 1), Rgb(10, 20, 30));
  EXPECT_EQ(CapturePx(31, 23), Rgb(1, 2, 3));

  // The distributer mirrors the frame for the channel, which shows it.
  const int shown = view_.needsDisplay;
  Distribute();
  EXPECT_EQ(gOcuvel.lastPassFrameCounter, 1);
  EXPECT_EQ(gOcuvel.workFrame[31], Rgb(200, 100, 50));
  EXPECT_EQ(gOcuvel.displayImage, ch->channelDisplayImage.get());
  EXPECT_EQ(gOcuvel.displayImage[31], Rgb(200, 100, 50));
  EXPECT_GT(view_.needsDisplay, shown);
}

TEST_F(CaptureTest, SampleTimesCountFramesAndDetectRestarts) {
  Start(OVConvertResolution(16, 12));
  const std::vector<uint8_t> frame = OVFakeSolidFrame(Script().description, 1, 1, 1);
  struct Step {
    int32_t time;
    int32_t counter;
  };
  // Times are compared with the newest time the frame rate has seen (lastFrameTime, 0 here): a
  // later time counts, the same time changes nothing.
  gOcuvel.lastFrameTime = 0;
  const Step steps[] = {{10, 1}, {20, 2}, {20, 3}, {0, 3}, {30, 4}};
  for (const Step& s : steps) {
    long offset = 0;
    EXPECT_EQ(OVVideoGetDataProc(nullptr, frame.data(), frame.size(), &offset, 0, s.time, 0, &gOcuvel), 0);
    EXPECT_EQ(gOcuvel.frameCounter, s.counter) << s.time;
    EXPECT_EQ(gOcuvel.newestFrameTime, s.time);
  }
  // The distributer's frame rate moves lastFrameTime on; a later, smaller time resets the count.
  gOcuvel.lastFrameTime = 30;
  long offset = 0;
  EXPECT_EQ(OVVideoGetDataProc(nullptr, frame.data(), frame.size(), &offset, 0, 5, 0, &gOcuvel), 0);
  EXPECT_EQ(gOcuvel.frameCounter, 0);
  EXPECT_EQ(gOcuvel.lastFrameTime, 0);
  EXPECT_EQ(OVVideoGetDataProc(nullptr, frame.data(), frame.size(), &offset, 0, 6, 0, &gOcuvel), 0);
  EXPECT_EQ(gOcuvel.frameCounter, 1);
  // The distributer still runs when the new count differs from the one it remembers.
  gVideoEnabled.store(1);
  gOcuvel.lastPassFrameCounter = 3;
  Distribute();
  EXPECT_EQ(gOcuvel.lastPassFrameCounter, 1);
}

TEST_F(CaptureTest, FramesThatDoNotMatchTheirDescriptionAreNotRead) {
  Start(OVConvertResolution(16, 12));
  OVImageDescription d = Script().description;
  std::vector<uint8_t> frame = OVFakeSolidFrame(d, 9, 9, 9);
  long offset = 0;
  ASSERT_EQ(OVVideoGetDataProc(nullptr, frame.data(), frame.size(), &offset, 0, 10, 0, &gOcuvel), 0);
  // One byte short: refused, counted, the capture frame and the newest time stay.
  std::vector<uint8_t> shortFrame = OVFakeSolidFrame(d, 50, 50, 50);
  shortFrame.pop_back();
  EXPECT_EQ(OVVideoGetDataProc(nullptr, shortFrame.data(), shortFrame.size(), &offset, 0, 20, 0, &gOcuvel),
            kOVErrBadArgument);
  EXPECT_EQ(OVVideoGetDataProc(nullptr, nullptr, 0, &offset, 0, 25, 0, &gOcuvel), kOVErrBadArgument);
  EXPECT_EQ(gOcuvel.frameCounter, 3);
  EXPECT_EQ(gOcuvel.newestFrameTime, 10);
  EXPECT_EQ(CapturePx(0, 0), Rgb(9, 9, 9));

  // Impossible descriptions from the device: the preflight fails and no frame is read.
  struct Case {
    OVImageDescription description;
  };
  for (const Case& c : {Case{{0, 48, 0}}, Case{{64, 48, 100}}, Case{{-4, 48, 192}}, Case{{9000, 2, 27000}},
                        Case{{64, 48, 64 * 3 + 100000}}}) {
    SCOPED_TRACE(c.description.width);
    Script().description = c.description;
    gOcuvel.preflightDone = 0;
    Reports().clear();
    EXPECT_EQ(OVVideoPreflight(&gOcuvel), kOVErrBadArgument);
    EXPECT_FALSE(Reports().empty());
    EXPECT_FALSE(gOcuvel.decompressSequence.active);
    EXPECT_EQ(OVVideoGetDataProc(nullptr, frame.data(), frame.size(), &offset, 0, 30, 0, &gOcuvel),
              kOVErrPrecondition);
  }
  Script().description = d;
  Script().descriptionResult = -EIO;
  EXPECT_EQ(OVVideoPreflight(&gOcuvel), -EIO);
}

TEST_F(CaptureTest, FrameDurationFromTheDeviceRate) {
  Start(OVConvertResolution(16, 12));
  struct Case {
    double fps;
    int32_t duration;
  };
  for (const Case& c : {Case{30.0, 33}, Case{29.97, 34}, Case{0.0, 0}, Case{0.5, 0}, Case{-3.0, 0}}) {
    SCOPED_TRACE(c.fps);
    Script().framesPerSecond = c.fps;
    EXPECT_EQ(OVVideoPreflight(&gOcuvel), 0);
    EXPECT_EQ(gOcuvel.frameDuration, c.duration);
  }
}

TEST_F(CaptureTest, IdleFollowsTheVideoSwitchAndThePause) {
  Start(OVConvertResolution(16, 12));
  gVideoEnabled.store(1);
  Idle();
  ASSERT_TRUE(Script().recording);
  const int idles = Script().idles;

  // Video off: the grabber stops once, and gets no idle time afterwards.
  gVideoEnabled.store(0);
  Idle();
  Idle();
  EXPECT_EQ(Script().stops, 2);  // one from the first start, one for switching off
  EXPECT_FALSE(Script().recording);
  EXPECT_EQ(Script().idles, idles);
  gOcuvel.frameCounter = 5;
  Distribute();
  EXPECT_EQ(gOcuvel.lastPassFrameCounter, 0);

  // Video on again: the failing idle starts recording again.
  gVideoEnabled.store(1);
  Idle();
  EXPECT_TRUE(Script().recording);
  EXPECT_EQ(Script().starts, 2);

  // A paused engine leaves the grabber running without idle time.
  gDontRun.store(true);
  Idle();
  EXPECT_EQ(Script().idles, idles + 1);
  EXPECT_TRUE(Script().recording);
  gDontRun.store(false);

  // A device error while recording: stop and start again.
  Script().idleFailures = 1;
  Idle();
  EXPECT_EQ(Script().starts, 3);
  EXPECT_TRUE(Script().recording);

  // The remembered flag is taken at the first call: video off from the start never stops.
  OVInitValues v;
  ASSERT_EQ(OVVideoSetupCustom(&gOcuvel, v, OVConvertResolution(16, 12)), 0);
  const int stops = Script().stops;
  gVideoEnabled.store(0);
  Idle();
  Idle();
  EXPECT_EQ(Script().stops, stops);
}

TEST_F(CaptureTest, UnpluggedCameraIsClosedToldOnceAndPickedUpAgain) {
  Start(OVConvertResolution(16, 12));
  gVideoEnabled.store(1);
  Idle();
  ASSERT_TRUE(Script().recording);
  ASSERT_EQ(Script().openedDevice, "Cam A");
  Reports().clear();

  // Unplugged: the channel is closed at once and the user is told once.
  Script().devices.clear();
  Idle();
  EXPECT_FALSE(gOcuvel.sgChannel);
  EXPECT_EQ(Script().liveChannels, 0);
  EXPECT_FALSE(Script().recording);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_NE(Reports()[0].find("\"Cam A\" is gone"), std::string::npos);

  // While it is away the dead device gets no idle calls and no restarts; it is looked for
  // about once a second.
  const int idles = Script().idles, starts = Script().starts;
  for (int i = 0; i < 3 * kOVReopenIdles; ++i) Idle();
  EXPECT_EQ(Script().idles, idles);
  EXPECT_EQ(Script().starts, starts);
  EXPECT_EQ(Reports().size(), 1u);

  // Plugged in again: within a second it records again and frames arrive.
  Script().devices = {Camera("Cam A", "Camera 1")};
  for (int i = 0; i < kOVReopenIdles; ++i) Idle();
  EXPECT_TRUE(gOcuvel.sgChannel);
  EXPECT_TRUE(Script().recording);
  EXPECT_EQ(Script().openedDevice, "Cam A");
  EXPECT_EQ(Reports().size(), 2u);
  QueueFrame(10, OVFakeSolidFrame(Script().description, 1, 2, 3));
  Idle();
  EXPECT_EQ(Script().delivered, 1);
  EXPECT_EQ(gOcuvel.preflightDone, 1);

  // A camera that is gone when recording starts again is closed too.
  Script().idleFailures = 1;
  Script().devices = {Camera("Cam B", "Other")};
  Idle();
  EXPECT_FALSE(gOcuvel.sgChannel);
  EXPECT_EQ(gOcuvel.lostCamera, "Cam A");
}

// A camera busy with another program: told once, with the reason, opened again about once a
// second (never at every idle call, never started without a channel), and picked up once free.
TEST_F(CaptureTest, ABusyCameraIsToldOnceAndTriedAgainAboutOnceASecond) {
  Script().busyDevices = {"Cam A"};
  Start(OVConvertResolution(16, 12));
  ASSERT_FALSE(gOcuvel.sgChannel);
  gVideoEnabled.store(1);
  Reports().clear();
  const int attempts = Script().openAttempts, starts = Script().starts;
  for (int i = 0; i < 3 * kOVReopenIdles; ++i) Idle();
  EXPECT_GE(Script().openAttempts - attempts, 2);
  EXPECT_LE(Script().openAttempts - attempts, 4);
  EXPECT_EQ(Script().starts, starts);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_NE(Reports()[0].find("\"Cam A\" does not record: it is busy"), std::string::npos) << Reports()[0];

  Script().busyDevices.clear();
  for (int i = 0; i < kOVReopenIdles; ++i) Idle();
  EXPECT_TRUE(gOcuvel.sgChannel);
  EXPECT_TRUE(Script().recording);
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_NE(Reports()[1].find("records"), std::string::npos);
  QueueFrame(10, OVFakeSolidFrame(Script().description, 1, 2, 3));
  Idle();
  EXPECT_EQ(Script().delivered, 1);
}

TEST_F(CaptureTest, SizeChangeRebuildsEveryBufferAndPreparesAgain) {
  Start(OVConvertResolution(32, 24));
  OVChannel* ch = &gOcuvel.channels[0];
  ASSERT_EQ(OVChannelAdd(&gOcuvel, ch), 0);
  ASSERT_EQ(OVFilterAdd(ch, kOVFilterDifference), 0);
  ASSERT_EQ(OVFilterDifferenceSetSnapshot(ch, 1), 0);
  ASSERT_EQ(OVFilterCreateColorTable(ch), 0);
  OVColorValue red;
  red.colorRGB = Rgb(255, 0, 0);
  ASSERT_EQ(OVFilterAddColorTableValue(ch, red), 0);
  const std::vector<uint8_t> frame = OVFakeSolidFrame(Script().description, 7, 7, 7);
  long offset = 0;
  ASSERT_EQ(OVVideoGetDataProc(nullptr, frame.data(), frame.size(), &offset, 0, 10, 0, &gOcuvel), 0);
  gOcuvel.redrawBounds = 0;

  // Quarter of the 320 x 240 view.
  ASSERT_EQ(OVSetResolution(&gOcuvel, 80, 60), 0);
  EXPECT_EQ(gOcuvel.captureRect.right, 80);
  EXPECT_EQ(gOcuvel.captureRect.bottom, 60);
  EXPECT_EQ(gOcuvel.frameSize, 80 * 4 * 60);
  EXPECT_EQ(ch->imageSize, static_cast<uint32_t>(gOcuvel.frameSize));
  EXPECT_TRUE(ch->workImage && ch->labelBuffer && ch->curLuminance);
  EXPECT_TRUE(ch->snapshotAllocated);
  EXPECT_EQ(ch->colorValueCount, 1u);
  EXPECT_EQ(gOcuvel.redrawBounds, 1);
  EXPECT_EQ(gOcuvel.preflightDone, 0);
  EXPECT_DOUBLE_EQ(gOcuvel.aspect, 4.0 / 3.0);
  // The next frame prepares a conversion for the new size.
  ASSERT_EQ(OVVideoGetDataProc(nullptr, frame.data(), frame.size(), &offset, 0, 20, 0, &gOcuvel), 0);
  EXPECT_EQ(gOcuvel.decompressSequence.width, 80);
  EXPECT_EQ(CapturePx(79, 59), Rgb(7, 7, 7));

  // Impossible sizes keep the capture as it was.
  for (auto [w, h] : {std::pair{0L, 60L}, std::pair{80L, -1L}, std::pair{5000L, 60L}}) {
    EXPECT_EQ(OVSetResolution(&gOcuvel, w, h), kOVErrBadArgument);
    EXPECT_EQ(gOcuvel.width, 80);
    EXPECT_EQ(gOcuvel.frameSize, 80 * 4 * 60);
    EXPECT_TRUE(gOcuvel.captureGWorld);
  }
}

class RecordingContext : public OVDrawContext {
 public:
  void DrawImage(const uint32_t* pixels, int width, int height, int rowBytes, double scale,
                 const OVRectF& bounds) override {
    ++calls;
    last = {pixels, width, height, rowBytes, scale, bounds};
  }
  struct Call {
    const uint32_t* pixels;
    int width, height, rowBytes;
    double scale;
    OVRectF bounds;
  };
  int calls = 0;
  Call last{};
};

TEST_F(CaptureTest, DrawingScalesByTheCaptureResolution) {
  struct Case {
    int resolution;
    long width, height;
    double scale;
  };
  for (const Case& c : {Case{1, 320, 240, 1.0}, Case{2, 160, 120, 2.0}, Case{3, 80, 60, 4.0}}) {
    SCOPED_TRACE(c.resolution);
    OVResetTracker();
    OVSetCaptureFactory(&MakeFakeCapture);
    OVSetTimerHooks(&timers_);
    ASSERT_EQ(OVSetVideoControl(&gOcuvel, &view_), 0);
    Start(0);
    gVideoInResolution.store(c.resolution);
    ASSERT_EQ(OVSetResolution(&gOcuvel, c.width, c.height), 0);
    RecordingContext ctx;
    // Nothing to show yet.
    EXPECT_EQ(OVViewDrawEventHandler(nullptr, &ctx, &gOcuvel), 0);
    EXPECT_EQ(ctx.calls, 0);
    ASSERT_EQ(OVChannelAdd(&gOcuvel, &gOcuvel.channels[0]), 0);
    OVSetImage(&gOcuvel, gOcuvel.workFrame.get(), gOcuvel.channels[0].channelDisplayImage.get());
    EXPECT_EQ(OVViewDrawEventHandler(nullptr, &ctx, &gOcuvel), 0);
    ASSERT_EQ(ctx.calls, 1);
    EXPECT_EQ(ctx.last.pixels, gOcuvel.channels[0].channelDisplayImage.get());
    EXPECT_EQ(ctx.last.width, c.width);
    EXPECT_EQ(ctx.last.height, c.height);
    EXPECT_EQ(ctx.last.rowBytes, c.width * 4);
    EXPECT_EQ(ctx.last.scale, c.scale);
    EXPECT_EQ(ctx.last.bounds.x, 0.0);
    EXPECT_EQ(ctx.last.bounds.y, 0.0);
    EXPECT_EQ(ctx.last.bounds.width, static_cast<double>(c.width));
    // Scaled, the frame fills the view.
    EXPECT_EQ(ctx.last.bounds.width * c.scale, 320.0);
    EXPECT_EQ(ctx.last.bounds.height * c.scale, 240.0);
    EXPECT_EQ(gOcuvel.redrawBounds, 0);
  }
  RecordingContext ctx;
  EXPECT_EQ(OVViewDrawEventHandler(nullptr, nullptr, &gOcuvel), kOVErrBadArgument);
  gOcuvel.disposed = 1;
  EXPECT_EQ(OVViewDrawEventHandler(nullptr, &ctx, &gOcuvel), kOVErrPrecondition);
  EXPECT_EQ(OVViewDrawEventHandler(nullptr, &ctx, nullptr), kOVErrPrecondition);
}

TEST_F(CaptureTest, BoundsAsDrawingRectangle) {
  const OVRect r{10, 20, 70, 100};  // 80 x 60 at (20, 10)
  const OVRectF view{0, 0, 320, 240};
  const OVRectF plain = OVConvertBoundsToCGRect(r, view, 0);
  EXPECT_EQ(plain.x, 20.0);
  EXPECT_EQ(plain.y, 10.0);
  EXPECT_EQ(plain.width, 80.0);
  EXPECT_EQ(plain.height, 60.0);
  const OVRectF centred = OVConvertBoundsToCGRect(r, view, 1);
  EXPECT_EQ(centred.x, 120.0);
  EXPECT_EQ(centred.y, 90.0);
  EXPECT_EQ(centred.width, 80.0);
}

TEST_F(CaptureTest, DisposeClosesEverythingOnce) {
  Start(OVConvertResolution(16, 12));
  ASSERT_EQ(OVChannelAdd(&gOcuvel, &gOcuvel.channels[0]), 0);
  gVideoEnabled.store(1);
  Idle();
  ASSERT_EQ(timers_.Live(), 2);

  EXPECT_EQ(OVDispose(&gOcuvel), 0);
  EXPECT_EQ(gOcuvel.disposed, 1);
  EXPECT_EQ(timers_.Live(), 0);
  EXPECT_EQ(gOcuvel.distributerTimer, nullptr);
  EXPECT_FALSE(gOcuvel.sequenceGrabber);
  EXPECT_FALSE(gOcuvel.sgChannel);
  EXPECT_EQ(Script().liveGrabbers, 0);
  EXPECT_EQ(Script().liveChannels, 0);
  EXPECT_FALSE(gOcuvel.workFrame);
  EXPECT_FALSE(gOcuvel.displayFrame);
  EXPECT_EQ(gOcuvel.captureBase, nullptr);
  EXPECT_EQ(gOcuvel.channels, nullptr);
  EXPECT_EQ(gOcuvel.channelCount.load(), 0);
  EXPECT_EQ(gOcuvel.displayImage, nullptr);
  // The tick reads nothing from a disposed tracker.
  EXPECT_EQ(OVChannelGetElementValue(&gOcuvel, 0, kOVElemDetected), 0.0f);
  // Everything that might still be called does nothing.
  EXPECT_EQ(OVDispose(&gOcuvel), 0);
  const std::vector<uint8_t> frame = OVFakeSolidFrame(Script().description, 1, 1, 1);
  long offset = 0;
  EXPECT_EQ(OVVideoGetDataProc(nullptr, frame.data(), frame.size(), &offset, 0, 99, 0, &gOcuvel),
            kOVErrPrecondition);
  Idle();
  gOcuvel.frameCounter = 9;
  Distribute();
  EXPECT_EQ(gOcuvel.frameCounter, 9);
  EXPECT_EQ(OVDispose(nullptr), kOVErrBadArgument);
}

TEST_F(CaptureTest, DisposeAfterAFailedSetupLeavesNothingBehind) {
  Script().initializeResult = -EIO;
  OVInitValues v;
  ASSERT_EQ(OVVideoSetupCustom(&gOcuvel, v, 0), -EIO);
  EXPECT_EQ(OVDispose(&gOcuvel), 0);
  EXPECT_EQ(gOcuvel.disposed, 1);
  EXPECT_EQ(Script().liveGrabbers, 0);
  // The engine pause taken while the channels went is given back.
  EXPECT_FALSE(gDontRun.load());
}

TEST_F(CaptureTest, CameraChangeSteps) {
  Script().devices = {Camera("Cam A", "In A"), Camera("Cam B", "In B")};
  Start(OVConvertResolution(16, 12));
  gVideoEnabled.store(1);
  Idle();
  ASSERT_EQ(Script().openedDevice, "Cam A");
  // Stop, close the channel, open the other camera, record.
  EXPECT_EQ(OVVideoStop(&gOcuvel), 0);
  EXPECT_EQ(OVVideoDisposeChannel(&gOcuvel), 0);
  EXPECT_EQ(Script().liveChannels, 0);
  EXPECT_EQ(OVVideoSetSGChannel(&gOcuvel, "Cam B"), 0);
  EXPECT_EQ(Script().openedDevice, "Cam B");
  EXPECT_EQ(OVVideoStartRecord(&gOcuvel), 0);
  EXPECT_TRUE(Script().recording);
  // Opening over an open channel stops the recording and closes the old channel first.
  EXPECT_EQ(OVVideoSetSGChannel(&gOcuvel, "Cam A"), 0);
  EXPECT_FALSE(Script().recording);
  EXPECT_EQ(Script().liveChannels, 1);
  // Starting without a channel fails.
  OVVideoDisposeChannel(&gOcuvel);
  EXPECT_LT(OVVideoStartRecord(&gOcuvel), 0);
}

}  // namespace
}  // namespace zm::testing
