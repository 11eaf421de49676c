// The tracker's connection to the camera and to the screen: opening the grabber, listing the
// cameras, opening a capture channel, converting every delivered frame into the capture frame,
// the two timers (grabber idle every 1/60 s, frame distribution every 0.02 s), size changes, the
// drawing of the video view, and disposal. All state lives in the holder (tracker/tracker.h).
// Everything runs on the GUI thread; the timer procedures can be called directly (tests do).
#pragma once

#include <cstdint>

#include "tracker/capture_backend.h"
#include "tracker/tracker.h"

namespace zm {

// ---- Services the user interface provides ------------------------------------------------------

// Where the view draws: the image words 0xAARRGGBB (alpha not premultiplied), `width` x `height`
// pixels with rows of `rowBytes` bytes, drawn into `bounds` (view coordinates before scaling, top
// left origin) after scaling the drawing by `scale` in both directions.
class OVDrawContext {
 public:
  virtual ~OVDrawContext() = default;
  virtual void DrawImage(const uint32_t* pixels, int width, int height, int rowBytes, double scale,
                         const OVRectF& bounds) = 0;
};

// The video view: its size and the installation of the drawing handler (the view then calls
// OVViewDrawEventHandler whenever it paints). ViewNeedsDisplay asks for a repaint.
class OVVideoView : public OVViewHooks {
 public:
  virtual int ViewWidth() const = 0;
  virtual int ViewHeight() const = 0;
  virtual int InstallDrawHandler(OVDataHolder* holder) = 0;
};

// Event-loop timers on the GUI thread.
using OVTimerProc = void (*)(void* timer, OVDataHolder* holder);
class OVTimerHooks {
 public:
  virtual ~OVTimerHooks() = default;
  // Calls `proc(timer, holder)` after `firstDelay` seconds and then every `interval` seconds.
  // Returns the timer reference, or null with `*result` set to the failure.
  virtual void* InstallTimer(double firstDelay, double interval, OVTimerProc proc, OVDataHolder* holder,
                             int* result) = 0;
  virtual void RemoveTimer(void* timer) = 0;
};

inline constexpr double kOVIdleInterval = 1.0 / 60.0;
// Idle calls between two looks for a camera that went away (about one second).
inline constexpr int kOVReopenIdles = 60;
inline constexpr double kOVDistributerInterval = 0.02;

// The grabber factory and the timer hooks the capture uses (none by default: opening the grabber
// then fails with kOVErrNoGrabber, installing the timers with kOVErrPrecondition).
void OVSetCaptureFactory(OVCaptureFactory factory);
OVCaptureFactory OVGetCaptureFactory();
void OVSetTimerHooks(OVTimerHooks* hooks);

// Puts the capture fields of the holder back to their start values (grabber closed, buffers
// freed) and forgets the factory and the timer hooks. Called by OVResetTracker.
void OVResetCapture(OVDataHolder* holder);

// ---- Packed resolution: width in bits 12..23, height in bits 0..11 -----------------------------

inline long OVConvertResolution(long width, long height) {
  return ((width & 0xFFF) << 12) + (height & 0xFFF);
}
inline long OVGetResolutionWidth(long r) { return (r >> 12) & 0xFFF; }
inline long OVGetResolutionHeight(long r) { return r & 0xFFF; }

// ---- Operations ----------------------------------------------------------------------------------

int OVSetVideoWindow(OVDataHolder* holder, void* window);
int OVSetVideoControl(OVDataHolder* holder, OVVideoView* view);
void* OVGetVideoWindow(const OVDataHolder* holder);
OVVideoView* OVGetVideoControl(const OVDataHolder* holder);
int OVGetVideoReflection(const OVDataHolder* holder);
int OVSetVideoReflection(OVDataHolder* holder, uint8_t value);

int OVVideoSetupCustom(OVDataHolder* holder, OVInitValues values, long packedResolution);
int OVVideoSetupDefault(OVDataHolder* holder);
int OVVideoSetSequenceGrabber(OVDataHolder* holder);
// Lists the cameras into the camera table; with `openPreferred` a channel is opened on camera
// `preferred` (the first when out of range). 1 when a channel was opened.
int OVVideoGetCameras(OVDataHolder* holder, int preferred, bool openPreferred = true);
// `name` is a device name of the camera table.
int OVVideoSetSGChannel(OVDataHolder* holder, const std::string& name);
int OVVideoInit(OVDataHolder* holder);
int OVVideoSetGWorld(OVDataHolder* holder);
int OVVideoPreflight(OVDataHolder* holder);
int OVVideoGetDataProc(OVCaptureChannel* channel, const uint8_t* data, size_t length, long* offset,
                       long chRefCon, int32_t sampleTime, int16_t writeType, OVDataHolder* holder);
int OVChannelInstallTimers(OVDataHolder* holder);
void OVSGIdleLoop(void* timer, OVDataHolder* holder);
int OVSetResolution(OVDataHolder* holder, long width, long height);
int OVUpdateResolution(OVDataHolder* holder);
int OVViewDrawEventHandler(void* handlerCall, OVDrawContext* context, OVDataHolder* holder);
OVRectF OVConvertBoundsToCGRect(const OVRect& rect, const OVRectF& view, uint8_t centre);
int OVVideoDispose(OVDataHolder* holder);
int OVChannelDispose(OVDataHolder* holder);
int OVDispose(OVDataHolder* holder);
void OVParameterObtain(long* value, long param, uint8_t flag);

// Grabber steps the camera change of the application uses: stop recording, close the capture
// channel (0 without one), start recording on the open channel.
int OVVideoStop(OVDataHolder* holder);
int OVVideoDisposeChannel(OVDataHolder* holder);
int OVVideoStartRecord(OVDataHolder* holder);

}  // namespace zm
