// The V4L2 grabber without a camera: device directories with nothing, or nothing that captures,
// must give an empty camera list and clean failures, never a crash or a hang.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pause.h"
#include "tracker/capture.h"
#include "tracker/v4l2_capture.h"
#include "tracker/v4l2_dequeue.h"

namespace zm {
namespace {

namespace fs = std::filesystem;

// Points the grabber at a fresh temporary directory, so the test controls which device nodes
// exist; messages go to a hook that drops them.
class V4L2CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OVResetTracker();
    ResetPauseState();
    OVSetReportHook([](const char*) {});
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
    std::string pattern = (fs::temp_directory_path() / "zm-v4l2-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    OVSetV4L2DeviceDirectory(dir_.string());
    OVSetCaptureFactory(&MakeV4L2Capture);
  }
  // The directory is set back to /dev for later tests, and the error_code form of remove_all keeps
  // a failed cleanup from throwing.
  void TearDown() override {
    OVResetTracker();
    OVSetV4L2DeviceDirectory("/dev");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Creates a regular file holding text, which has a device-like name but cannot capture.
  void Touch(const char* name) { std::ofstream(dir_ / name) << "not a camera"; }

  fs::path dir_;
};

TEST_F(V4L2CaptureTest, DefaultDirectoryIsDev) {
  OVSetV4L2DeviceDirectory("/dev");
  EXPECT_EQ(OVGetV4L2DeviceDirectory(), "/dev");
}

// The names mix "video" followed by digits with names that have no number or a bad one, plus a
// directory and a symlink to a device that is not V4L2; none of them may be listed.
TEST_F(V4L2CaptureTest, NodesThatAreNotCamerasAreNotListed) {
  Touch("video0");
  Touch("video12");
  Touch("videox");
  Touch("video");
  Touch("video-1");
  fs::create_directory(dir_ / "video3");
  fs::create_symlink("/dev/null", dir_ / "video1");  // a character device without V4L2
  // The same checks run on a directory that does not exist, which must also list nothing and still
  // initialize.
  for (const fs::path& d : {dir_, dir_ / "missing"}) {
    SCOPED_TRACE(d.string());
    OVSetV4L2DeviceDirectory(d.string());
    std::unique_ptr<OVCaptureBackend> grabber = MakeV4L2Capture();
    ASSERT_TRUE(grabber);
    EXPECT_EQ(grabber->Initialize(), 0);
    // The list starts with one entry, so the empty result shows ListDevices replaces it and does
    // not only append.
    std::vector<OVCameraInfo> devices{OVCameraInfo{}};
    EXPECT_EQ(grabber->ListDevices(&devices), 0);
    EXPECT_TRUE(devices.empty());
  }
}

TEST_F(V4L2CaptureTest, WithoutACameraEveryStepFailsCleanly) {
  std::unique_ptr<OVCaptureBackend> grabber = MakeV4L2Capture();
  int error = 0;
  std::unique_ptr<OVCaptureChannel> channel = grabber->NewVideoChannel(&error);
  ASSERT_TRUE(channel);
  // Bounds are checked without any device: 240 by 320 is accepted and a negative size gives
  // -EINVAL.
  EXPECT_EQ(channel->SetBounds(OVRect{0, 0, 240, 320}), 0);
  EXPECT_EQ(channel->SetBounds(OVRect{0, 0, -1, 320}), -EINVAL);
  EXPECT_EQ(channel->SetDevice("USB Camera"), -ENODEV);
  OVImageDescription d;
  EXPECT_EQ(channel->GetImageDescription(&d), -ENODEV);
  EXPECT_EQ(channel->TimeScale(), 1000);
  // Starting a recording fails with -ENODEV both for a channel with no device and for a null
  // channel.
  EXPECT_EQ(grabber->StartRecord(channel.get()), -ENODEV);
  EXPECT_EQ(grabber->StartRecord(nullptr), -ENODEV);
  EXPECT_LT(grabber->Idle(), 0);
  EXPECT_EQ(grabber->Stop(), 0);
  // A channel may outlive its grabber.
  grabber.reset();
  EXPECT_EQ(channel->SetDevice("USB Camera"), -ENODEV);
}

// With only a non-camera node the grabber is still made, but there are no cameras, no channel, and
// setting a device fails.
TEST_F(V4L2CaptureTest, TrackerStartsWithoutACameraAndKeepsVideoOff) {
  Touch("video0");
  OVInitValues v;
  ASSERT_EQ(OVVideoSetupCustom(&gOcuvel, v, OVConvertResolution(64, 48)), 0);
  EXPECT_TRUE(gOcuvel.sequenceGrabber);
  EXPECT_EQ(OVVideoGetCameras(&gOcuvel, 0), 0);
  EXPECT_EQ(gOcuvel.cameraCount, 0);
  EXPECT_FALSE(gOcuvel.sgChannel);
  EXPECT_EQ(OVVideoSetSGChannel(&gOcuvel, "USB Camera"), -ENODEV);
  // Idle time with video on but nothing to record: the restart fails quietly, every time.
  gVideoEnabled.store(1);
  for (int i = 0; i < 3; ++i) OVSGIdleLoop(nullptr, &gOcuvel);
  // No frame is ever counted, since there is no device to restart.
  EXPECT_EQ(gOcuvel.frameCounter, 0);
  EXPECT_EQ(OVDispose(&gOcuvel), 0);
  EXPECT_EQ(gOcuvel.disposed, 1);
}

}  // namespace
}  // namespace zm

namespace zm {
namespace {

// A scripted streaming queue: the buffers the driver filled, in order, and what was asked of it.
struct ScriptedQueue {
  // The buffers are handed out in this order, one for each dequeue call.
  std::vector<v4l2_buffer> filled;
  int failWith = 0;  // answered once the filled buffers are taken (0: -EAGAIN)
  std::vector<uint32_t> queued;
  std::vector<uint32_t> used;

  // Dequeue gives out the filled buffers and then failWith or -EAGAIN; requeue records each index
  // given back, and use records each buffer that is converted.
  int Run(uint32_t count) {
    size_t next = 0;
    return V4L2TakeNewest(
        count,
        [&](v4l2_buffer* buf) {
          if (next < filled.size()) {
            *buf = filled[next++];
            return 0;
          }
          // A zero failWith stands for an empty queue, answered with -EAGAIN.
          return failWith != 0 ? failWith : -EAGAIN;
        },
        [&](uint32_t index) {
          queued.push_back(index);
          return 0;
        },
        [&](const v4l2_buffer& b) { used.push_back(b.index); });
  }
};

// Builds a zeroed buffer carrying only its index and flags.
v4l2_buffer Filled(uint32_t index, uint32_t flags = 0) {
  v4l2_buffer b{};
  b.index = index;
  b.flags = flags;
  return b;
}

TEST(V4L2Queue, OnlyTheNewestFrameIsUsedAndEveryBufferGoesBack) {
  struct Case {
    const char* what;
    std::vector<v4l2_buffer> filled;
    int failWith;
    int result;
    std::vector<uint32_t> used, queued;
  };
  // In the three-buffer case, 1, 2 and 3 are all queued back but only 3 is used; when the newest
  // buffer is flagged broken, nothing is used and both go back.
  const Case cases[] = {
      {"nothing ready", {}, 0, 0, {}, {}},
      {"one", {Filled(2)}, 0, 0, {2}, {2}},
      {"three: the older two go back unconverted", {Filled(1), Filled(2), Filled(3)}, 0, 0, {3}, {1, 2, 3}},
      {"newest flagged as broken", {Filled(0), Filled(1, V4L2_BUF_FLAG_ERROR)}, 0, 0, {}, {0, 1}},
      {"unplugged after one", {Filled(0)}, -ENODEV, -ENODEV, {}, {0}},
      {"unplugged at once", {}, -ENODEV, -ENODEV, {}, {}},
      {"an index the driver never had", {Filled(9)}, 0, -EIO, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedQueue q;
    q.filled = c.filled;
    q.failWith = c.failWith;
    // A count of 4 means the queue holds indices 0 to 3, so index 9 gives -EIO with nothing used
    // or queued.
    EXPECT_EQ(q.Run(4), c.result);
    EXPECT_EQ(q.used, c.used);
    EXPECT_EQ(q.queued, c.queued);
  }
}

}  // namespace
}  // namespace zm
