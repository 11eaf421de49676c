// The V4L2 grabber without a camera: device directories with nothing, or nothing that captures,
// must give an empty camera list and clean failures, never a crash or a hang.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/pause.h"
#include "tracker/capture.h"
#include "tracker/v4l2_capture.h"

namespace zm {
namespace {

namespace fs = std::filesystem;

class V4L2CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OVResetTracker();
    ResetPauseState();
    OVSetReportHook([](const char*) {});
    std::string pattern = (fs::temp_directory_path() / "zm-v4l2-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    OVSetV4L2DeviceDirectory(dir_.string());
    OVSetCaptureFactory(&MakeV4L2Capture);
  }
  void TearDown() override {
    OVResetTracker();
    OVSetV4L2DeviceDirectory("/dev");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Touch(const char* name) { std::ofstream(dir_ / name) << "not a camera"; }

  fs::path dir_;
};

TEST_F(V4L2CaptureTest, DefaultDirectoryIsDev) {
  OVSetV4L2DeviceDirectory("/dev");
  EXPECT_EQ(OVGetV4L2DeviceDirectory(), "/dev");
}

TEST_F(V4L2CaptureTest, NodesThatAreNotCamerasAreNotListed) {
  Touch("video0");
  Touch("video12");
  Touch("videox");
  Touch("video");
  Touch("video-1");
  fs::create_directory(dir_ / "video3");
  fs::create_symlink("/dev/null", dir_ / "video1");  // a character device without V4L2
  for (const fs::path& d : {dir_, dir_ / "missing"}) {
    SCOPED_TRACE(d.string());
    OVSetV4L2DeviceDirectory(d.string());
    std::unique_ptr<OVCaptureBackend> grabber = MakeV4L2Capture();
    ASSERT_TRUE(grabber);
    EXPECT_EQ(grabber->Initialize(), 0);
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
  EXPECT_EQ(channel->SetBounds(OVRect{0, 0, 240, 320}), 0);
  EXPECT_EQ(channel->SetBounds(OVRect{0, 0, -1, 320}), -EINVAL);
  EXPECT_EQ(channel->SetDevice("USB Camera"), -ENODEV);
  OVImageDescription d;
  EXPECT_EQ(channel->GetImageDescription(&d), -ENODEV);
  EXPECT_EQ(channel->TimeScale(), 1000);
  EXPECT_EQ(grabber->StartRecord(channel.get()), -ENODEV);
  EXPECT_EQ(grabber->StartRecord(nullptr), -ENODEV);
  EXPECT_LT(grabber->Idle(), 0);
  EXPECT_EQ(grabber->Stop(), 0);
  // A channel may outlive its grabber.
  grabber.reset();
  EXPECT_EQ(channel->SetDevice("USB Camera"), -ENODEV);
}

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
  EXPECT_EQ(gOcuvel.frameCounter, 0);
  EXPECT_EQ(OVDispose(&gOcuvel), 0);
  EXPECT_EQ(gOcuvel.disposed, 1);
}

}  // namespace
}  // namespace zm
