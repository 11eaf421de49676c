// The camera as the tracker sees it: a grabber that lists the video input devices, opens a video
// channel on one of them, records, and hands every delivered frame to a data procedure while it
// is given idle time. The real grabber works on V4L2 (tracker/v4l2_capture.h); tests use the
// scripted fake (tracker/fake_capture.h). Everything here runs on the GUI thread.
//
// Results: 0 for success; a backend's own failures are negative errno values (-ENODEV, -EIO, ...),
// which the tracker returns unchanged. They never collide with the tracker's -20000 codes.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zm {

struct OVDataHolder;
class OVCaptureChannel;

// Longest device or input name kept, in bytes (cut at a character boundary).
inline constexpr size_t kOVCameraNameSize = 63;
// Most video devices a grabber lists.
inline constexpr int kOVMaxCameras = 64;
// Largest frame side the capture accepts (the packed resolution keeps 12 bits per side).
inline constexpr int kOVMaxFrameSide = 4095;

// Integer rectangle, the top-left corner inclusive and the bottom-right exclusive.
struct OVRect {
  int16_t top = 0, left = 0, bottom = 0, right = 0;
};

// Floating rectangle for drawing: origin and size.
struct OVRectF {
  double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
};

// One video input device as the grabber lists it.
struct OVCameraInfo {
  bool hasInput = false;   // the device has at least one video input
  std::string inputName;   // the name of the device's first input
  std::string deviceName;  // the device's own name
};

// One entry of the holder's camera table.
struct OVCameraEntry {
  std::string name;        // the device's first input name
  int32_t deviceIndex = 0; // index in the grabber's device list
  std::string deviceName;
};

// What the channel delivers: packed RGB, 3 bytes per pixel (red, green, blue), rows of
// `bytesPerLine` bytes.
struct OVImageDescription {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerLine = 0;
};

// How a delivered frame is converted into the capture frame: the source picture (width, height,
// bytes per line) scaled to the capture size by nearest neighbour. `sourceColumn` holds the byte
// offset inside a source row of each capture column, `sourceRow` the source row of each capture
// row.
struct OVDecompressSequence {
  bool active = false;
  OVImageDescription source;
  int32_t width = 0, height = 0;
  std::vector<int32_t> sourceColumn;
  std::vector<int32_t> sourceRow;
};

// The grabber's data procedure: one delivered frame (`data`, `length` bytes) of `channel` with its
// sample time in the channel's time scale. `offset`, `chRefCon` and `writeType` are passed through
// for the procedure's signature and unused by the capture.
using OVGrabberDataProc = int (*)(OVCaptureChannel* channel, const uint8_t* data, size_t length,
                                  long* offset, long chRefCon, int32_t sampleTime, int16_t writeType,
                                  OVDataHolder* holder);

// One setting of the camera itself (brightness, contrast, exposure, white balance, focus, ...), as
// the device lists it. Integers run from `minimum` to `maximum` in steps of `step`; booleans are 0
// or 1; a menu's values are the `menuValues` it names, with `menuNames` as their texts (a driver's
// menu may leave out values in its range).
enum class OVCameraControlType { kInteger, kBoolean, kMenu };

struct OVCameraControl {
  uint32_t id = 0;
  std::string name;
  OVCameraControlType type = OVCameraControlType::kInteger;
  int32_t minimum = 0, maximum = 0, step = 1;
  int32_t defaultValue = 0;
  int32_t value = 0;
  // False while another setting rules it (an exposure time while the exposure is automatic).
  bool active = true;
  std::vector<int32_t> menuValues;
  std::vector<std::string> menuNames;
};

// Whether `value` is one the control can take: inside its range and, for a menu, one of its items.
// Backends refuse every other value with -ERANGE before asking the device.
inline bool OVCameraControlAccepts(const OVCameraControl& c, int32_t value) {
  if (value < c.minimum || value > c.maximum) return false;
  switch (c.type) {
    case OVCameraControlType::kBoolean:
      return value == 0 || value == 1;
    case OVCameraControlType::kMenu:
      for (int32_t v : c.menuValues)
        if (v == value) return true;
      return false;
    case OVCameraControlType::kInteger:
      return true;
  }
  return false;
}

// A video channel opened on one device.
class OVCaptureChannel {
 public:
  virtual ~OVCaptureChannel() = default;
  // The size the frames should have; takes effect when the device is set.
  virtual int SetBounds(const OVRect& bounds) = 0;
  // Opens the named device (a deviceName of the grabber's list).
  virtual int SetDevice(std::string_view deviceName) = 0;
  // Units per second of the sample times.
  virtual int32_t TimeScale() const = 0;
  // The device's frame rate (frames per second; 0 when unknown).
  virtual double FramesPerSecond() const = 0;
  virtual int GetImageDescription(OVImageDescription* description) const = 0;
  // The device's own settings with their current values, in the device's order; a channel
  // without a device, or a device without settings, lists none.
  virtual int ListControls(std::vector<OVCameraControl>* controls) {
    controls->clear();
    return 0;
  }
  // Sets one listed setting; -ERANGE for a value it cannot take, -EINVAL for an unknown id.
  virtual int SetControl(uint32_t id, int32_t value) {
    (void)id;
    (void)value;
    return -EINVAL;
  }
};

// The grabber.
class OVCaptureBackend {
 public:
  virtual ~OVCaptureBackend() = default;
  virtual int Initialize() = 0;
  // Fills `devices` with the video devices in list order.
  virtual int ListDevices(std::vector<OVCameraInfo>* devices) = 0;
  // A new, not yet opened, video channel; null with `*error` set on failure.
  virtual std::unique_ptr<OVCaptureChannel> NewVideoChannel(int* error) = 0;
  virtual void SetDataProc(OVGrabberDataProc proc, OVDataHolder* holder) = 0;
  // Starts recording on the channel.
  virtual int StartRecord(OVCaptureChannel* channel) = 0;
  virtual int Stop() = 0;
  // Gives the grabber time without blocking: delivers a frame that is ready to the data procedure.
  // Fails (a negative value) when not recording or when the device failed.
  virtual int Idle() = 0;
  // The grabber's time base: the sample time of the recording's start.
  virtual int32_t TimeBase() const = 0;
};

// Makes the grabber; the tracker calls it when it opens the grabber. Null: no grabber available.
using OVCaptureFactory = std::unique_ptr<OVCaptureBackend> (*)();

}  // namespace zm
