// Capture, timers and display of the tracker.
#include "tracker/capture.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/pause.h"
#include "platform/text.h"
#include "platform/hook_families.h"

namespace zm {

namespace {

// Builds the grabber in OVVideoSetSequenceGrabber. While it is null, opening the grabber fails
// with kOVErrNoGrabber.
OVCaptureFactory gCaptureFactory = nullptr;
// Not owned here. RemoveTimer and OVChannelInstallTimers go through it, and OVResetCapture forgets
// it after removing the holder's timers.
OVTimerHooks* gTimerHooks = nullptr;
// Registers, under the name "OVTimerHooks", a check that reports whether timer hooks are currently
// set.
const HookFamilyRegistration kOVTimerHooksFamily{"OVTimerHooks", [] { return gTimerHooks != nullptr; }};

// Uses nothrow new with value-initialisation, so the elements start zeroed. A failed allocation
// returns null instead of throwing, and every caller checks for it.
template <typename T>
std::unique_ptr<T[]> Allocate(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// Clamps before the narrowing cast so that a view size outside 0..kOVMaxFrameSide cannot wrap in
// int16. For example, a width of -5 becomes 0.
int16_t ClampSide(long side) { return static_cast<int16_t>(std::clamp<long>(side, 0, kOVMaxFrameSide)); }

// The reference is cleared even when no hooks are set, so a second removal of the same timer is
// never attempted.
void RemoveTimer(void*& timer) {
  if (timer && gTimerHooks) gTimerHooks->RemoveTimer(timer);
  timer = nullptr;
}

// Frees the capture frame and the two frame buffers.
void FreeFrameBuffers(OVDataHolder* holder) {
  holder->captureGWorld.reset();
  // captureBase points into captureGWorld and must not outlive it.
  holder->captureBase = nullptr;
  holder->workFrame.reset();
  holder->displayFrame.reset();
}

// Largest source picture the conversion accepts: a device reporting more is refused.
constexpr int32_t kMaxSourceSide = 8192;

// A row needs 3 bytes per RGB pixel, and padding of up to 4096 bytes is accepted. For a width of
// 640, bytesPerLine must lie in 1920..6016.
bool ValidDescription(const OVImageDescription& d) {
  if (d.width <= 0 || d.height <= 0 || d.width > kMaxSourceSide || d.height > kMaxSourceSide) return false;
  const int64_t minLine = static_cast<int64_t>(d.width) * 3;
  return d.bytesPerLine >= minLine && d.bytesPerLine <= minLine + 4096;
}

// Bytes a delivered frame must hold for its description.
size_t NeededBytes(const OVImageDescription& d) {
  // The last row only needs its pixels and not its padding. For 640x480 with 2048-byte lines this
  // is 2048*479 + 1920 = 982912 bytes. It relies on height being at least 1, which
  // ValidDescription checks before a sequence becomes active.
  return static_cast<size_t>(d.bytesPerLine) * static_cast<size_t>(d.height - 1) +
         static_cast<size_t>(d.width) * 3;
}

// Converts one delivered RGB frame into the capture frame by the prepared sequence.
int Decompress(OVDataHolder* holder, const uint8_t* data, size_t length) {
  const OVDecompressSequence& seq = holder->decompressSequence;
  // Needs a sequence built by OVVideoPreflight and a capture frame from OVVideoSetGWorld. Without
  // either, the frame is dropped.
  if (!seq.active || !holder->captureGWorld) return kOVErrPrecondition;
  if (!data || length < NeededBytes(seq.source)) {
    // A frame shorter than its description is not read.
    return kOVErrBadArgument;
  }
  const int rowWords = holder->captureRowBytes / 4;
  // The sequence was built for the holder size at preflight time. After a size change, frames are
  // refused until the next preflight, which OVUpdateResolution brings about by clearing
  // preflightDone.
  if (seq.width != holder->width || seq.height != holder->height || rowWords < seq.width)
    return kOVErrPrecondition;
  uint32_t* out = holder->captureGWorld.get();
  for (int y = 0; y < seq.height; ++y) {
    // sourceRow holds source row indices and sourceColumn holds byte offsets, so each output pixel
    // samples the nearest source pixel at or before its scaled position.
    const uint8_t* row = data + static_cast<size_t>(seq.sourceRow[y]) * seq.source.bytesPerLine;
    uint32_t* dst = out + static_cast<size_t>(y) * rowWords;
    for (int x = 0; x < seq.width; ++x) {
      const uint8_t* p = row + seq.sourceColumn[x];
      // Source bytes come in R, G, B order and are packed into an opaque 0xAARRGGBB word.
      dst[x] = 0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[2]};
    }
  }
  return 0;
}

}  // namespace

void OVSetCaptureFactory(OVCaptureFactory factory) { gCaptureFactory = factory; }
OVCaptureFactory OVGetCaptureFactory() { return gCaptureFactory; }
void OVSetTimerHooks(OVTimerHooks* hooks) { gTimerHooks = hooks; }

// The timers are removed while gTimerHooks is still set, because RemoveTimer needs the hooks. The
// channel is released before the grabber that created it.
void OVResetCapture(OVDataHolder* holder) {
  if (!holder) return;
  RemoveTimer(holder->idleTimer);
  RemoveTimer(holder->distributerTimer);
  holder->sgChannel.reset();
  holder->sequenceGrabber.reset();
  FreeFrameBuffers(holder);
  holder->decompressSequence = OVDecompressSequence{};
  holder->cameraTable.clear();
  holder->cameraCount = 0;
  holder->videoWindow = nullptr;
  holder->controlsWindow = nullptr;
  holder->videoView = nullptr;
  holder->viewRect = OVRect{};
  holder->captureRect = OVRect{};
  holder->displayBounds = OVRectF{};
  // -1 means the enabled state has not been seen yet; the first idle call takes it over without
  // stopping the grabber.
  holder->idleVideoFlag = -1;
  holder->channelDevice.clear();
  holder->lostCamera.clear();
  holder->reopenWait = 0;
  holder->startFailureTold = false;
  holder->retryWait = 0;
  gCaptureFactory = nullptr;
  gTimerHooks = nullptr;
}

// ---- Window, view, reflection ---------------------------------------------------------------------

int OVSetVideoWindow(OVDataHolder* holder, void* window) {
  if (!holder || !window) return kOVErrBadArgument;
  holder->videoWindow = window;
  return 0;
}

int OVSetVideoControl(OVDataHolder* holder, OVVideoView* view) {
  if (!holder || !view) return kOVErrBadArgument;
  holder->videoView = view;
  return 0;
}

void* OVGetVideoWindow(const OVDataHolder* holder) { return holder ? holder->videoWindow : nullptr; }
OVVideoView* OVGetVideoControl(const OVDataHolder* holder) { return holder ? holder->videoView : nullptr; }
int OVGetVideoReflection(const OVDataHolder* holder) { return holder ? holder->reflection : 0; }

int OVSetVideoReflection(OVDataHolder* holder, uint8_t value) {
  if (!holder) return kOVErrBadArgument;
  // Only two bits are kept, so 6 is stored as 2.
  holder->reflection = value & 3;
  return 0;
}

// ---- Set-up -------------------------------------------------------------------------------------

int OVVideoSetupCustom(OVDataHolder* holder, OVInitValues values, long packedResolution) {
  if (!holder) return kOVErrBadArgument;
  holder->setUp = 1;
  holder->showFps = 1;
  holder->redrawBounds = 1;
  holder->disposed = 0;
  holder->preflightDone = 0;
  holder->frameCounter = 0;
  holder->lastPassFrameCounter = 0;
  holder->reflection = 0;
  holder->idleVideoFlag = -1;
  // The channel goes here and the grabber is replaced by OVVideoSetSequenceGrabber below, so no
  // channel of the old grabber survives the set-up.
  holder->sgChannel.reset();
  FreeFrameBuffers(holder);
  holder->displayImage = nullptr;
  holder->decompressSequence = OVDecompressSequence{};
  // The fps text starts as a single space.
  CopyToField(holder->fpsText, sizeof holder->fpsText, " ");

  // A failure here returns before any rectangle is set, leaving captureRect as it was.
  const int r = OVVideoSetSequenceGrabber(holder);
  if (r != 0) return r;

  // With 0 the capture takes the view size. OVRect is {top, left, bottom, right}, so a 640x480
  // view gives {0, 0, 480, 640}.
  if (packedResolution == 0) {
    if (!holder->videoView) return kOVErrPrecondition;
    const int16_t w = ClampSide(holder->videoView->ViewWidth());
    const int16_t h = ClampSide(holder->videoView->ViewHeight());
    holder->viewRect = OVRect{0, 0, h, w};
    holder->captureRect = holder->viewRect;
  } else {
    // Each packed field has 12 bits, at most 4095, so both values fit in int16. For example,
    // OVConvertResolution(640, 480) unpacks to width 640 and height 480.
    holder->captureRect = OVRect{0, 0, static_cast<int16_t>(OVGetResolutionHeight(packedResolution)),
                                 static_cast<int16_t>(OVGetResolutionWidth(packedResolution))};
  }
  return OVSetInitValues(holder, values);
}

int OVVideoSetupDefault(OVDataHolder* holder) {
  OVInitValues v;
  // Only maxChannels is set; the other fields keep their default values.
  v.maxChannels = 16;
  return OVVideoSetupCustom(holder, v, 0);
}

// A failed or missing grabber leaves the holder with none, since the old channel and grabber are
// already released.
int OVVideoSetSequenceGrabber(OVDataHolder* holder) {
  if (!holder) return kOVErrBadArgument;
  holder->sgChannel.reset();
  holder->sequenceGrabber.reset();
  if (!gCaptureFactory) return kOVErrNoGrabber;
  std::unique_ptr<OVCaptureBackend> grabber = gCaptureFactory();
  if (!grabber) return kOVErrNoGrabber;
  const int r = grabber->Initialize();
  if (r != 0) return r;  // the grabber is closed again as it goes out of scope
  holder->sequenceGrabber = std::move(grabber);
  return 0;
}

// ---- Cameras and the capture channel ---------------------------------------------------------

int OVVideoGetCameras(OVDataHolder* holder, int preferred, bool openPreferred) {
  // 0 also covers "nothing opened" when there is no grabber or the listing fails; the table then
  // keeps its previous contents.
  if (!holder || !holder->sequenceGrabber) return 0;
  std::vector<OVCameraInfo> devices;
  if (holder->sequenceGrabber->ListDevices(&devices) != 0) return 0;
  // The table is rebuilt on every call, so a second listing never adds the cameras twice.
  holder->cameraTable.clear();
  holder->cameraCount = 0;
  const int count = static_cast<int>(devices.size());
  for (int i = 0; i < count; ++i) {
    const OVCameraInfo& d = devices[i];
    // Devices without input are skipped, but deviceIndex keeps the position in the full list. With
    // devices [no input, camera], entry 0 has deviceIndex 1.
    if (!d.hasInput) continue;
    if (holder->cameraCount >= kOVMaxCameras) {
      OVReportProblem("more video devices than the camera table holds; the rest are left out");
      break;
    }
    OVCameraEntry e;
    // CutUtf8 cuts both names to kOVCameraNameSize. LookForLostCamera cuts them the same way, so
    // the comparisons there match these entries.
    e.name = std::string(CutUtf8(d.inputName, kOVCameraNameSize));
    e.deviceIndex = i;
    e.deviceName = std::string(CutUtf8(d.deviceName, kOVCameraNameSize));
    holder->cameraTable.push_back(std::move(e));
    ++holder->cameraCount;
  }
  // A channel that is already open is kept as it is.
  if (holder->sgChannel || holder->cameraCount == 0 || !openPreferred) return 0;
  // A preferred index out of range falls back to the first camera, so 5 with two cameras opens
  // entry 0.
  const int entry = (preferred >= 0 && preferred < holder->cameraCount) ? preferred : 0;
  OVVideoSetSGChannel(holder, holder->cameraTable[entry].deviceName);
  return 1;
}

int OVVideoSetSGChannel(OVDataHolder* holder, const std::string& name) {
  if (!holder) return kOVErrBadArgument;
  if (!holder->sequenceGrabber) return kOVErrPrecondition;
  // Another camera chosen ends the search for the one that went away: the tracker never
  // switches back to it behind the choice.
  if (!holder->lostCamera.empty() && name != holder->lostCamera) holder->lostCamera.clear();
  // A fresh choice is not held back by the wait left from an earlier failure.
  holder->retryWait = 0;
  if (holder->sgChannel) {
    // The grabber must not keep recording from a channel that is about to go.
    holder->sequenceGrabber->Stop();
    holder->sgChannel.reset();
  }
  int error = 0;
  std::unique_ptr<OVCaptureChannel> channel = holder->sequenceGrabber->NewVideoChannel(&error);
  // A null channel with no error reported counts as an allocation failure.
  if (!channel) return error != 0 ? error : kOVErrAllocation;
  // The bounds come before the device. On failure the new channel is destroyed as it goes out of
  // scope, and because the old one is already gone the holder has none.
  int r = channel->SetBounds(holder->captureRect);
  if (r == 0) r = channel->SetDevice(name);
  // A channel that did not open completely is not kept.
  if (r != 0) return r;
  holder->sgChannel = std::move(channel);
  holder->channelDevice = name;
  // The next delivered frame rebuilds the conversion from this channel's image description.
  holder->preflightDone = 0;
  return 0;
}

int OVVideoStop(OVDataHolder* holder) {
  if (!holder || !holder->sequenceGrabber) return kOVErrPrecondition;
  return holder->sequenceGrabber->Stop();
}

int OVVideoDisposeChannel(OVDataHolder* holder) {
  if (!holder) return kOVErrBadArgument;
  holder->sgChannel.reset();
  holder->channelDevice.clear();
  return 0;
}

int OVVideoStartRecord(OVDataHolder* holder) {
  if (!holder || !holder->sequenceGrabber) return kOVErrPrecondition;
  return holder->sequenceGrabber->StartRecord(holder->sgChannel.get());
}

// ---- Start ----------------------------------------------------------------------------------------

int OVVideoInit(OVDataHolder* holder) {
  if (!holder) return kOVErrBadArgument;
  if (!holder->sequenceGrabber) return kOVErrPrecondition;
  // The capture frame exists before frames can be delivered. The timers follow, and the draw
  // handler comes last, only when a view is set. A failing step returns with the earlier steps
  // left in place.
  int r = OVVideoSetGWorld(holder);
  if (r != 0) return r;
  holder->sequenceGrabber->SetDataProc(&OVVideoGetDataProc, holder);
  r = OVChannelInstallTimers(holder);
  if (r != 0) return r;
  if (holder->videoView) {
    holder->viewHooks = holder->videoView;
    r = holder->videoView->InstallDrawHandler(holder);
  }
  return r;
}

int OVVideoSetGWorld(OVDataHolder* holder) {
  if (!holder) return kOVErrBadArgument;
  const int w = holder->captureRect.right - holder->captureRect.left;
  const int h = holder->captureRect.bottom - holder->captureRect.top;
  if (w <= 0 || h <= 0 || w > kOVMaxFrameSide || h > kOVMaxFrameSide) return kOVErrBadArgument;
  // Four bytes per pixel, one 0xAARRGGBB word.
  const int rowBytes = w * 4;
  const int frameSize = rowBytes * h;
  // The old buffers go before the new ones are taken, so both sizes never need to be held at once.
  FreeFrameBuffers(holder);

  auto capture = Allocate<uint32_t>(static_cast<size_t>(frameSize) / 4);
  auto display = Allocate<uint32_t>(static_cast<size_t>(frameSize) / 4);
  if (!capture || !display) return kOVErrAllocation;
  // Until the first frame arrives the capture frame holds no pixels.
  std::fill_n(capture.get(), static_cast<size_t>(frameSize) / 4, kOVBlack);

  // The mirrored frame, the frame geometry and every channel's buffers of the new size.
  holder->frameSize = 0;
  const int g = OVSetFrameGeometry(holder, w, h, rowBytes);
  // On failure nothing is kept: the holder buffers are freed, and the local capture and display
  // frames are released as they go out of scope.
  if (!holder->workFrame || holder->frameSize != frameSize) {
    FreeFrameBuffers(holder);
    return g != 0 ? g : kOVErrAllocation;
  }
  // With the work frame in place, the capture carries on and only the affected channel is left
  // out.
  if (g != 0) OVReportProblem("a channel could not get buffers of the new frame size; it is not processed");
  holder->captureGWorld = std::move(capture);
  holder->captureBase = holder->captureGWorld.get();
  holder->displayFrame = std::move(display);
  return 0;
}

int OVVideoPreflight(OVDataHolder* holder) {
  if (!holder) return kOVErrBadArgument;
  // Cleared first, so that any early return leaves the sequence inactive and Decompress refuses
  // frames.
  holder->decompressSequence = OVDecompressSequence{};
  OVCaptureChannel* ch = holder->sgChannel.get();
  if (!ch || !holder->sequenceGrabber) return kOVErrPrecondition;
  holder->timeScale = ch->TimeScale();
  holder->timeBase = holder->sequenceGrabber->TimeBase();
  const double fps = ch->FramesPerSecond();
  // The rate is truncated: 29.97 becomes 29, and with a time scale of 600 the frame duration is
  // 600 / 29 = 20. NaN, values below 1 and values from 100000 up give 0.
  const int32_t whole = (std::isfinite(fps) && fps >= 1.0 && fps < 100000.0) ? static_cast<int32_t>(fps) : 0;
  // A device that reports no frame rate leaves the frame duration unknown (0).
  holder->frameDuration = whole > 0 ? holder->timeScale / whole : 0;

  OVImageDescription d;
  const int r = ch->GetImageDescription(&d);
  if (r != 0) return r;
  if (!ValidDescription(d)) {
    OVReportProblem("the camera describes its frames with an impossible size; frames are not read");
    return kOVErrBadArgument;
  }
  // The output size is the holder's width and height, the size Decompress checks against.
  const int w = holder->width, h = holder->height;
  if (w <= 0 || h <= 0) return kOVErrPrecondition;
  OVDecompressSequence seq;
  seq.source = d;
  seq.width = w;
  seq.height = h;
  seq.sourceColumn.resize(static_cast<size_t>(w));
  seq.sourceRow.resize(static_cast<size_t>(h));
  for (int x = 0; x < w; ++x)
    seq.sourceColumn[x] = static_cast<int32_t>(static_cast<int64_t>(x) * d.width / w) * 3;
  for (int y = 0; y < h; ++y) seq.sourceRow[y] = static_cast<int32_t>(static_cast<int64_t>(y) * d.height / h);
  seq.active = true;
  holder->decompressSequence = std::move(seq);
  return 0;
}

int OVVideoGetDataProc(OVCaptureChannel* /*channel*/, const uint8_t* data, size_t length, long* /*offset*/,
                       long /*chRefCon*/, int32_t sampleTime, int16_t /*writeType*/, OVDataHolder* holder) {
  if (!holder || holder->disposed) return kOVErrPrecondition;
  // A later time counts a new frame. An equal time is not counted.
  if (sampleTime < holder->lastFrameTime) {
    // The grabber started again: its times begin anew.
    holder->frameCounter = 0;
    holder->lastFrameTime = 0;
  } else if (sampleTime > holder->lastFrameTime) {
    ++holder->frameCounter;
  }
  if (!holder->preflightDone) {
    // preflightDone is set whatever the result, so preflight runs once per channel open, size
    // change or lost camera. Until then frames follow the sequence it left, or none if it failed.
    OVVideoPreflight(holder);
    holder->preflightDone = 1;
  }
  const int r = Decompress(holder, data, length);
  // newestFrameTime only moves for frames that were actually converted.
  if (r == 0) holder->newestFrameTime = sampleTime;
  return r;
}

// ---- Timers ---------------------------------------------------------------------------------------

int OVChannelInstallTimers(OVDataHolder* holder) {
  if (!holder) return kOVErrBadArgument;
  if (!gTimerHooks) return kOVErrPrecondition;
  // A second start replaces the timers of the first.
  RemoveTimer(holder->idleTimer);
  RemoveTimer(holder->distributerTimer);
  int r = 0;
  // A first delay of 0 makes the first call come at once.
  holder->idleTimer = gTimerHooks->InstallTimer(0.0, kOVIdleInterval, &OVSGIdleLoop, holder, &r);
  if (!holder->idleTimer) return r != 0 ? r : kOVErrAllocation;
  r = 0;
  holder->distributerTimer =
      gTimerHooks->InstallTimer(0.0, kOVDistributerInterval, &OVChannelDataDistributer, holder, &r);
  // When only this timer fails, the idle timer stays installed; the next install or disposal
  // removes it.
  if (!holder->distributerTimer) return r != 0 ? r : kOVErrAllocation;
  return 0;
}

namespace {

// The camera was unplugged while recording: its channel is closed (a dead device is not polled
// again), the user is told once, and the idle procedure looks for it from time to time.
void CameraLost(OVDataHolder* holder) {
  // The grabber stops before its channel goes, as in OVVideoSetSGChannel.
  holder->sequenceGrabber->Stop();
  holder->sgChannel.reset();
  // A non-empty lostCamera puts the idle loop into search mode. "camera" stands in when the device
  // name is not known.
  holder->lostCamera = holder->channelDevice.empty() ? std::string("camera") : holder->channelDevice;
  holder->channelDevice.clear();
  // The first look comes after kOVReopenIdles idle calls, about one second at 1/60 s.
  holder->reopenWait = kOVReopenIdles;
  holder->preflightDone = 0;
  const std::string message =
      "the camera \"" + holder->lostCamera + "\" is gone; it is picked up again when it is back";
  OVReportProblem(message.c_str());
}

// Looks for the lost camera every kOVReopenIdles calls and starts recording when it is back.
void LookForLostCamera(OVDataHolder* holder) {
  // Counting down from 60, calls 1 to 59 return and the 60th looks.
  if (--holder->reopenWait > 0) return;
  // The wait is set again before the listing, so a failed listing or an absent camera waits a full
  // round.
  holder->reopenWait = kOVReopenIdles;
  OVCaptureBackend* grabber = holder->sequenceGrabber.get();
  std::vector<OVCameraInfo> devices;
  if (grabber->ListDevices(&devices) != 0) return;
  bool present = false;
  for (const OVCameraInfo& d : devices)
    present = present || (d.hasInput && std::string(CutUtf8(d.deviceName, kOVCameraNameSize)) == holder->lostCamera);
  if (!present) return;
  const std::string name = holder->lostCamera;
  // Reopening under the same name keeps lostCamera, so a failed open is tried again next round.
  if (OVVideoSetSGChannel(holder, name) != 0) return;
  // A channel that does not record is closed, so the next round opens it again.
  if (grabber->StartRecord(holder->sgChannel.get()) != 0) {
    holder->sgChannel.reset();
    holder->channelDevice.clear();
    return;
  }
  holder->lostCamera.clear();
  const std::string message = "the camera \"" + name + "\" is back";
  OVReportProblem(message.c_str());
}

// The camera that should record, by device name: the chosen one, else the open channel's.
std::string ChosenCamera(const OVDataHolder* holder) {
  const int c = holder->selectedCamera;
  // selectedCamera is checked against both the count and the table size before indexing.
  if (c >= 0 && c < holder->cameraCount && c < static_cast<int>(holder->cameraTable.size()))
    return holder->cameraTable[c].deviceName;
  return holder->channelDevice;
}

// Recording could not start (a camera busy with another program, say): the user is told once,
// with the reason, and it is tried again about once a second, not at every idle call.
void RecordingFailed(OVDataHolder* holder, const std::string& camera, int error) {
  // Every failure restarts the wait, but the message comes once, until RecordingStarted clears
  // startFailureTold.
  holder->retryWait = kOVReopenIdles;
  if (holder->startFailureTold) return;
  holder->startFailureTold = true;
  // A negative error is read as a negated errno: -EBUSY gets its own text and other values go
  // through strerror. A positive error is shown as a number.
  const std::string reason = error == -EBUSY ? std::string("it is busy (in use by another program)")
                             : error < 0     ? std::string(std::strerror(-error))
                                             : "error " + std::to_string(error);
  const std::string message = "the camera \"" + (camera.empty() ? std::string("camera") : camera) +
                              "\" does not record: " + reason + "; it is tried again every second";
  OVReportProblem(message.c_str());
}

void RecordingStarted(OVDataHolder* holder) {
  holder->retryWait = 0;
  if (!holder->startFailureTold) return;
  holder->startFailureTold = false;
  const std::string message = "the camera \"" + ChosenCamera(holder) + "\" records";
  OVReportProblem(message.c_str());
}

// No channel is open on the chosen camera (it could not be opened): opened again and started,
// about once a second.
void RetryChosenCamera(OVDataHolder* holder) {
  // With a wait of 0 the retry happens now. After a failure sets 60, the 60th idle call retries.
  if (holder->retryWait > 0 && --holder->retryWait > 0) return;
  const std::string camera = ChosenCamera(holder);
  if (camera.empty()) {
    // With no camera to open, nothing is tried for another round.
    holder->retryWait = kOVReopenIdles;
    return;
  }
  int r = OVVideoSetSGChannel(holder, camera);
  if (r == 0) r = holder->sequenceGrabber->StartRecord(holder->sgChannel.get());
  if (r != 0) {
    holder->sgChannel.reset();
    holder->channelDevice.clear();
    RecordingFailed(holder, camera, r);
    return;
  }
  RecordingStarted(holder);
}

}  // namespace

void OVSGIdleLoop(void* /*timer*/, OVDataHolder* holder) {
  if (!holder || holder->disposed) return;
  const int8_t enabled = gVideoEnabled.load(std::memory_order_relaxed) != 0 ? 1 : 0;
  // Only the first call takes over the state, so a state that is already off does not cause a
  // Stop.
  if (holder->idleVideoFlag < 0) holder->idleVideoFlag = enabled;
  OVCaptureBackend* grabber = holder->sequenceGrabber.get();
  if (!grabber) return;
  if (!gDontRun.load(std::memory_order_acquire) && enabled) {
    if (!holder->lostCamera.empty()) {
      LookForLostCamera(holder);
      // Marking video as on means that a later switch-off stops the grabber once in the branch
      // below.
      holder->idleVideoFlag = 1;
      return;
    }
    if (!holder->sgChannel) {
      // No channel to record from: the chosen camera is opened again now and then, never at
      // every idle call.
      RetryChosenCamera(holder);
      holder->idleVideoFlag = 1;
      return;
    }
    // After a failed start, Idle is not called until the retry wait runs out.
    if (holder->retryWait > 0 && --holder->retryWait > 0) return;
    const int r = grabber->Idle();
    // -ENODEV from Idle is taken as the camera being unplugged.
    if (r == -ENODEV) {
      CameraLost(holder);
    } else if (r != 0) {
      // Not recording (first start, or video was switched off and on) or the device failed:
      // start recording again; a device that is gone by now is closed.
      grabber->Stop();
      const int s = grabber->StartRecord(holder->sgChannel.get());
      if (s == -ENODEV) {
        CameraLost(holder);
      } else if (s != 0) {
        RecordingFailed(holder, holder->channelDevice, s);
      } else {
        RecordingStarted(holder);
      }
      holder->idleVideoFlag = 1;
    }
  } else if (enabled != holder->idleVideoFlag) {
    holder->idleVideoFlag = enabled;
    grabber->Stop();
  }
}

// ---- Size change ---------------------------------------------------------------------------------

int OVSetResolution(OVDataHolder* holder, long width, long height) {
  if (!holder) return kOVErrBadArgument;
  // An impossible size keeps the capture as it is.
  if (width <= 0 || height <= 0 || width > kOVMaxFrameSide || height > kOVMaxFrameSide) {
    OVReportProblem("capture size out of range; the size is not changed");
    return kOVErrBadArgument;
  }
  // Both sides are at most kOVMaxFrameSide, the same bound ClampSide narrows to int16.
  holder->width = static_cast<int16_t>(width);
  holder->height = static_cast<int16_t>(height);
  // The aspect is set to 4:3 whatever width and height are given.
  holder->aspect = 4.0 / 3.0;
  return OVUpdateResolution(holder);
}

int OVUpdateResolution(OVDataHolder* holder) {
  if (!holder) return kOVErrBadArgument;
  // The capture rectangle follows the holder size, with its origin at 0,0.
  holder->captureRect = OVRect{0, 0, holder->height, holder->width};
  const int r = OVVideoSetGWorld(holder);
  // Both flags are set even when the frame could not be made: the bounds are recomputed at the
  // next draw, and the conversion is rebuilt at the next frame.
  holder->redrawBounds = 1;
  holder->preflightDone = 0;
  return r;
}

// ---- Drawing ------------------------------------------------------------------------------------

OVRectF OVConvertBoundsToCGRect(const OVRect& rect, const OVRectF& view, uint8_t centre) {
  OVRectF r;
  r.width = static_cast<double>(rect.right - rect.left);
  r.height = static_cast<double>(rect.bottom - rect.top);
  // Centring puts the rectangle in the middle of the view: 320 wide in a 400-wide view at x 0
  // gives x 40. Otherwise the rectangle keeps its own left and top.
  if (centre) {
    r.x = view.x + (view.width - r.width) / 2.0;
    r.y = view.y + (view.height - r.height) / 2.0;
  } else {
    r.x = rect.left;
    r.y = rect.top;
  }
  return r;
}

int OVViewDrawEventHandler(void* /*handlerCall*/, OVDrawContext* context, OVDataHolder* holder) {
  if (!holder || holder->disposed) return kOVErrPrecondition;
  if (!context) return kOVErrBadArgument;
  const int resolution = gVideoInResolution.load(std::memory_order_relaxed);
  // Resolution setting 2 draws at scale 2, setting 3 at scale 4, and any other at scale 1.
  const double scale = resolution == 2 ? 2.0 : resolution == 3 ? 4.0 : 1.0;
  // Nothing is drawn until a display image exists and the frame has a size.
  if (!holder->displayImage || holder->frameSize <= 0) return 0;
  if (holder->redrawBounds) {
    OVRectF view;
    if (holder->videoView) {
      view.width = holder->videoView->ViewWidth();
      view.height = holder->videoView->ViewHeight();
    }
    // The bounds are only recomputed after a size change. With centring off they come from
    // captureRect alone.
    holder->displayBounds = OVConvertBoundsToCGRect(holder->captureRect, view, 0);
    holder->redrawBounds = 0;
  }
  context->DrawImage(holder->displayImage, holder->width, holder->height, holder->captureRowBytes, scale,
                     holder->displayBounds);
  return 0;
}

// ---- Disposal -----------------------------------------------------------------------------------

int OVVideoDispose(OVDataHolder* holder) {
  if (!holder) return kOVErrBadArgument;
  // Only the idle timer goes here; the distribution timer is removed in OVChannelDispose.
  RemoveTimer(holder->idleTimer);
  holder->sgChannel.reset();
  holder->channelDevice.clear();
  holder->lostCamera.clear();
  holder->startFailureTold = false;
  holder->retryWait = 0;
  if (holder->sequenceGrabber) {
    // The data procedure is cleared before the grabber is released, so no frame reaches the holder
    // after this point.
    holder->sequenceGrabber->SetDataProc(nullptr, nullptr);
    holder->sequenceGrabber.reset();
  }
  holder->decompressSequence = OVDecompressSequence{};
  FreeFrameBuffers(holder);
  holder->displayImage = nullptr;
  return 0;
}

int OVChannelDispose(OVDataHolder* holder) {
  if (!holder) return kOVErrBadArgument;
  RemoveTimer(holder->distributerTimer);
  // The engine tick reads the channel array; it must have left before the array goes.
  EnginePause pause;
  // The count drops to 0, with release ordering, before the array pointer and its storage go.
  holder->channelCount.store(0, std::memory_order_release);
  holder->displayImage = nullptr;
  holder->channels = nullptr;
  holder->channelStore.reset();
  return 0;
}

int OVDispose(OVDataHolder* holder) {
  if (!holder) return kOVErrBadArgument;
  // A second disposal does nothing. The holder is only marked disposed when both steps succeed, so
  // a failed disposal can be repeated.
  if (holder->disposed) return 0;
  const int v = OVVideoDispose(holder);
  const int c = OVChannelDispose(holder);
  if (v == 0 && c == 0) holder->disposed = 1;
  return v != 0 ? v : c;
}

void OVParameterObtain(long* /*value*/, long /*param*/, uint8_t /*flag*/) {}

}  // namespace zm
