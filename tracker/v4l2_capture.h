// The real grabber: video capture devices through V4L2. Frames come from memory-mapped streaming
// buffers, dequeued without blocking whenever the tracker gives the grabber idle time (on the GUI
// thread); the queue is emptied to the newest frame, and only that one is converted into packed
// RGB by libv4lconvert. A device that answers ENODEV (unplugged) is closed at once.
#pragma once

#include <memory>
#include <string>

#include "tracker/capture_backend.h"

namespace zm {

// The factory for OVSetCaptureFactory: a grabber over the devices of the device directory.
std::unique_ptr<OVCaptureBackend> MakeV4L2Capture();

// Where the grabber looks for "video<N>" device nodes ("/dev" unless set; tests point it at a
// directory of their own).
void OVSetV4L2DeviceDirectory(const std::string& directory);
const std::string& OVGetV4L2DeviceDirectory();

// Streaming buffers asked of the device.
inline constexpr unsigned kOVV4L2Buffers = 4;
// Frame size asked for when the capture bounds are empty.
inline constexpr int kOVV4L2DefaultWidth = 640;
inline constexpr int kOVV4L2DefaultHeight = 480;

}  // namespace zm
