// The scripted grabber.
#include "tracker/fake_capture.h"

#include <algorithm>
#include <cerrno>

namespace zm {

namespace {

// Every call reads or changes the shared script, so tests steer the channel through it and check
// afterwards what was asked.
class FakeChannel : public OVCaptureChannel {
 public:
  FakeChannel() { ++FakeCaptureScript().liveChannels; }
  ~FakeChannel() override {
    OVFakeCaptureScript& s = FakeCaptureScript();
    --s.liveChannels;
    // Only the channel that holds the opened device clears it; a channel that never opened one
    // leaves it alone.
    if (s.openedDevice == device_) s.openedDevice.clear();
  }
  int SetBounds(const OVRect& bounds) override {
    OVFakeCaptureScript& s = FakeCaptureScript();
    if (s.setBoundsResult != 0) return s.setBoundsResult;
    s.bounds = bounds;
    return 0;
  }
  int SetDevice(std::string_view name) override {
    OVFakeCaptureScript& s = FakeCaptureScript();
    // Each attempt is counted, failing ones too; a busy device fails with -EBUSY before the device
    // list is checked.
    ++s.openAttempts;
    if (std::find(s.busyDevices.begin(), s.busyDevices.end(), name) != s.busyDevices.end()) return -EBUSY;
    for (const OVCameraInfo& d : s.devices) {
      // Only devices that have an input can be opened; on failure device_ keeps its earlier value.
      if (d.hasInput && d.deviceName == name) {
        device_ = std::string(name);
        s.openedDevice = device_;
        ++s.opens;
        return 0;
      }
    }
    return -ENODEV;
  }
  const std::string& Device() const { return device_; }
  int ListControls(std::vector<OVCameraControl>* controls) override {
    const OVFakeCaptureScript& s = FakeCaptureScript();
    controls->clear();
    // A channel with no device fails before the scripted result is looked at.
    if (device_.empty()) return -ENODEV;
    if (s.controlsResult != 0) return s.controlsResult;
    *controls = s.controls;
    return 0;
  }
  int SetControl(uint32_t id, int32_t value) override {
    OVFakeCaptureScript& s = FakeCaptureScript();
    if (device_.empty()) return -ENODEV;
    if (s.controlsResult != 0) return s.controlsResult;
    for (OVCameraControl& c : s.controls) {
      if (c.id != id) continue;
      if (!OVCameraControlAccepts(c, value)) return -ERANGE;
      // The new value is written into the script, so a later ListControls returns it, and each
      // accepted set is recorded in controlSets.
      c.value = value;
      s.controlSets.emplace_back(id, value);
      return 0;
    }
    return -EINVAL;
  }
  int32_t TimeScale() const override { return FakeCaptureScript().timeScale; }
  double FramesPerSecond() const override { return FakeCaptureScript().framesPerSecond; }
  int GetImageDescription(OVImageDescription* d) const override {
    const OVFakeCaptureScript& s = FakeCaptureScript();
    if (s.descriptionResult != 0) return s.descriptionResult;
    *d = s.description;
    return 0;
  }

 private:
  std::string device_;
};

class FakeGrabber : public OVCaptureBackend {
 public:
  // The live count lets tests see whether a grabber was destroyed; destroying one also ends any
  // recording.
  FakeGrabber() { ++FakeCaptureScript().liveGrabbers; }
  ~FakeGrabber() override {
    OVFakeCaptureScript& s = FakeCaptureScript();
    --s.liveGrabbers;
    s.recording = false;
  }
  int Initialize() override { return FakeCaptureScript().initializeResult; }
  int ListDevices(std::vector<OVCameraInfo>* devices) override {
    const OVFakeCaptureScript& s = FakeCaptureScript();
    if (s.listResult != 0) return s.listResult;
    *devices = s.devices;
    return 0;
  }
  std::unique_ptr<OVCaptureChannel> NewVideoChannel(int* error) override {
    const int r = FakeCaptureScript().newChannelResult;
    if (r != 0) {
      *error = r;
      return nullptr;
    }
    return std::make_unique<FakeChannel>();
  }
  void SetDataProc(OVGrabberDataProc proc, OVDataHolder* holder) override {
    proc_ = proc;
    holder_ = holder;
  }
  int StartRecord(OVCaptureChannel* channel) override {
    OVFakeCaptureScript& s = FakeCaptureScript();
    ++s.starts;
    // Counted even on failure; a channel whose device is gone from the script's list cannot
    // record.
    if (!channel || !Present(static_cast<FakeChannel*>(channel)->Device())) return -ENODEV;
    channel_ = channel;
    s.recording = true;
    return 0;
  }
  int Stop() override {
    OVFakeCaptureScript& s = FakeCaptureScript();
    ++s.stops;
    s.recording = false;
    channel_ = nullptr;
    return 0;
  }
  int Idle() override {
    OVFakeCaptureScript& s = FakeCaptureScript();
    ++s.idles;
    // The checks run in order: not recording gives -EPIPE, an unplugged device -ENODEV, then each
    // scripted failure one -EIO.
    if (!s.recording) return -EPIPE;
    // An unplugged camera: every call on its descriptor fails.
    if (channel_ && !Present(static_cast<FakeChannel*>(channel_)->Device())) return -ENODEV;
    if (s.idleFailures > 0) {
      --s.idleFailures;
      return -EIO;
    }
    // No queued frame or no data procedure: success with nothing delivered.
    if (s.frames.empty() || !proc_) return 0;
    OVFakeFrame f = std::move(s.frames.front());
    s.frames.pop_front();
    ++s.delivered;
    long offset = 0;
    // At most one frame per call; the procedure's result is kept for tests, and Idle returns 0
    // whatever it is.
    s.lastProcResult = proc_(channel_, f.data.data(), f.data.size(), &offset, 0, f.sampleTime, 0, holder_);
    return 0;
  }
  int32_t TimeBase() const override { return FakeCaptureScript().timeBase; }

 private:
  // Removing a device from the script's list acts as unplugging it.
  static bool Present(const std::string& device) {
    for (const OVCameraInfo& d : FakeCaptureScript().devices)
      if (d.hasInput && d.deviceName == device) return true;
    return false;
  }
  OVGrabberDataProc proc_ = nullptr;
  OVDataHolder* holder_ = nullptr;
  OVCaptureChannel* channel_ = nullptr;
};

}  // namespace

OVFakeCaptureScript& FakeCaptureScript() {
  static OVFakeCaptureScript script;
  return script;
}

void ResetFakeCapture() {
  OVFakeCaptureScript& s = FakeCaptureScript();
  const int grabbers = s.liveGrabbers, channels = s.liveChannels;
  // Every scripted value returns to its default, but the counts of live grabbers and channels are
  // kept.
  s = OVFakeCaptureScript{};
  // Objects still alive keep being counted.
  s.liveGrabbers = grabbers;
  s.liveChannels = channels;
}

std::unique_ptr<OVCaptureBackend> MakeFakeCapture() {
  // With `available` false the factory reports no grabber.
  if (!FakeCaptureScript().available) return nullptr;
  return std::make_unique<FakeGrabber>();
}

std::vector<uint8_t> OVFakeSolidFrame(const OVImageDescription& d, uint8_t r, uint8_t g, uint8_t b) {
  // The frame starts zeroed, so row padding beyond width*3 bytes stays 0.
  std::vector<uint8_t> frame(static_cast<size_t>(d.bytesPerLine) * static_cast<size_t>(d.height), 0);
  OVFakePaintRect(&frame, d, 0, 0, d.width, d.height, r, g, b);
  return frame;
}

void OVFakePaintRect(std::vector<uint8_t>* frame, const OVImageDescription& d, int x, int y, int w, int h,
                     uint8_t r, uint8_t g, uint8_t b) {
  // The rectangle is clipped to the picture: x = -2 with w = 5 paints columns 0 to 2.
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(d.width, x + w), y1 = std::min(d.height, y + h);
  for (int row = y0; row < y1; ++row) {
    for (int col = x0; col < x1; ++col) {
      const size_t i = static_cast<size_t>(row) * d.bytesPerLine + static_cast<size_t>(col) * 3;
      // Painting stops altogether when a pixel's last byte would fall outside the frame.
      if (i + 2 >= frame->size()) return;
      (*frame)[i] = r;
      (*frame)[i + 1] = g;
      (*frame)[i + 2] = b;
    }
  }
}

}  // namespace zm
