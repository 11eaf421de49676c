// A scripted grabber for tests and for running without a camera: it lists the devices of its
// script, opens channels on them, and while recording delivers the script's synthetic frames,
// one per idle call. The script also holds what the grabber was asked to do.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tracker/capture_backend.h"

namespace zm {

struct OVFakeFrame {
  int32_t sampleTime = 0;
  std::vector<uint8_t> data;  // packed RGB as the channel describes it
};

struct OVFakeCaptureScript {
  // What the grabber does. A device taken out of `devices` is unplugged: recording from it and
  // idle time while it records fail with -ENODEV.
  bool available = true;   // the factory makes a grabber
  int initializeResult = 0;
  int listResult = 0;
  std::vector<OVCameraInfo> devices;
  std::vector<std::string> busyDevices;  // opening one of these fails with -EBUSY
  int newChannelResult = 0;
  int setBoundsResult = 0;
  int32_t timeScale = 1000;
  double framesPerSecond = 30.0;
  int32_t timeBase = 0;
  int descriptionResult = 0;
  OVImageDescription description{64, 48, 64 * 3};
  std::deque<OVFakeFrame> frames;  // delivered one per idle call while recording
  int idleFailures = 0;            // the next idle calls that fail with -EIO while recording
  // The camera's own settings, listed by an open channel; a set changes `value` here.
  std::vector<OVCameraControl> controls;
  int controlsResult = 0;  // listing and setting fail with it when non-zero

  // What was asked of it.
  bool recording = false;
  int starts = 0, stops = 0, idles = 0, delivered = 0;
  int liveGrabbers = 0, liveChannels = 0;
  std::string openedDevice;
  int opens = 0;         // channels opened on a device
  int openAttempts = 0;  // every try to open one
  OVRect bounds;
  int lastProcResult = 0;
  std::vector<std::pair<uint32_t, int32_t>> controlSets;  // every set the device accepted
};

// The one script all fake grabbers follow.
OVFakeCaptureScript& FakeCaptureScript();
// Puts the script back to its start (no devices, nothing recorded).
void ResetFakeCapture();
// The factory (OVSetCaptureFactory(&MakeFakeCapture)).
std::unique_ptr<OVCaptureBackend> MakeFakeCapture();

// Synthetic frames of the script's description: one colour, optionally a rectangle of another.
std::vector<uint8_t> OVFakeSolidFrame(const OVImageDescription& d, uint8_t r, uint8_t g, uint8_t b);
void OVFakePaintRect(std::vector<uint8_t>* frame, const OVImageDescription& d, int x, int y, int w, int h,
                     uint8_t r, uint8_t g, uint8_t b);

}  // namespace zm
