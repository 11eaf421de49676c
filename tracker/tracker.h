// Camera object tracker core: the holder, its channels, the filter chain of each channel and the
// extraction of the tracked object. Everything here runs on the GUI thread except
// OVChannelGetElementValue, which the engine tick calls: the six object values, the channel count
// and the filter counts it reads are atomics.
//
// Images are arrays of 32-bit pixel words 0xAARRGGBB. The word 0xFF000000 (opaque black) means
// "no pixel": filters write it to remove a pixel and skip it on input. Rows may be padded: a row
// holds captureRowBytes / 4 words of which the first `width` are the picture.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tracker/capture_backend.h"

namespace zm {

class OVVideoView;

// ---- Capacities and constants ---------------------------------------------------------------

inline constexpr int kOVMaxChannels = 10;         // records in the channel array
inline constexpr int kOVMaxFilters = 4;           // filters in one chain
inline constexpr int kOVFilterVarCount = 7;       // filterVars entries
inline constexpr int kOVMaxColorValues = 128;     // picked colours per channel
inline constexpr int kOVColorTableBytes = 131072; // 2^20 membership bits
inline constexpr int kOVMaxComponents = 10000;    // region records per channel
inline constexpr int kOVLabelLimit = 9999;        // new labels only while componentCount < this
inline constexpr int kOVMaxListed = 32;           // largest regions taken into expansion/merging
inline constexpr int kOVElementCount = 6;         // exported values per object
inline constexpr int kOVMaxColorRadius = 181;     // largest colour radius the slider offers
inline constexpr int kOVNameSize = 32;
inline constexpr int kOVFpsTextSize = 256;

inline constexpr uint32_t kOVBlack = 0xFF000000u;
inline constexpr uint32_t kOVWhite = 0xFFFFFFFFu;
inline constexpr uint32_t kOVRed = 0xFFFF0000u;

// Filter types.
inline constexpr int16_t kOVFilterThreshold = 1;
inline constexpr int16_t kOVFilterDifference = 2;
inline constexpr int16_t kOVFilterColorTable = 3;
inline constexpr int16_t kOVFilterDespeckle = 4;

// View points: 1 the mirrored input, k + 1 the output of chain position k, 99 the objects.
inline constexpr uint8_t kOVViewInput = 1;
inline constexpr uint8_t kOVViewObjects = 99;

// Indexes of filterVars.
inline constexpr int kOVVarThresholdLow = 0;
inline constexpr int kOVVarThresholdHigh = 1;
inline constexpr int kOVVarDifSensitivity = 2;
inline constexpr int kOVVarAutoSnapshotInterval = 3;
inline constexpr int kOVVarColorRadius = 4;
inline constexpr int kOVVarDespeckleSensitivity = 5;
inline constexpr int kOVVarDespeckleDepth = 6;
inline constexpr int16_t kOVDefaultFilterVars[kOVFilterVarCount] = {20, 200, 35, 2, 5, 1, 2};
inline constexpr uint32_t kOVDefaultMinObjectSize = 20;  // thousandths of the frame
inline constexpr uint32_t kOVDefaultMaxObjectSize = 200; // two-hundredths of the frame

// Result codes: 0 is success.
inline constexpr int kOVErrAllocation = -20000;
inline constexpr int kOVErrBadArgument = -20010;
inline constexpr int kOVErrPrecondition = -20011;
inline constexpr int kOVErrContext = -20012;
inline constexpr int kOVErrChannelsFull = -20013;
inline constexpr int kOVErrNoGrabber = -20100;
inline constexpr int kOVNoChange = -20101;

// Exported object elements.
inline constexpr int kOVElemDetected = 0;
inline constexpr int kOVElemCoverage = 1;
inline constexpr int kOVElemXCenter = 2;
inline constexpr int kOVElemYCenter = 3;
inline constexpr int kOVElemWidth = 4;
inline constexpr int kOVElemHeight = 5;

// ---- Records ----------------------------------------------------------------------------------

struct OVInitValues {
  uint8_t maxChannels = 10;
  uint8_t initParams[5] = {128, 128, 32, 8, 6};
};

// A picked colour: the pixel's whole word (only red, green and blue are used) and whether it adds
// to or removes from the colour table. Eight bytes, stored byte for byte in the preferences.
struct OVColorValue {
  uint32_t colorRGB = 0;
  uint8_t colorAdd = 0;
  uint8_t padding[3] = {0, 0, 0};
  bool operator==(const OVColorValue&) const = default;
};
static_assert(sizeof(OVColorValue) == 8);

// One connected region of the current frame, indexed by its label (0 is background).
struct OVComponent {
  int32_t label;
  uint8_t brightnessClass;
  OVComponent* joinedTo;  // parent while labelling, null for a root
  uint32_t pixelCount;
  uint16_t yMin, yMax, xMin, xMax;
  uint32_t boxArea;
  uint32_t halfWidth, halfHeight;
  int16_t centerX, centerY;
  uint8_t merged;
};

struct OVTrackedObject {
  uint8_t state = 0;  // 0 nothing found, 2 detected
  uint32_t pixelCount = 0;
  uint16_t yMin = 0, yMax = 0, xMin = 0, xMax = 0;
  uint32_t boxArea = 0;
  int16_t centerX = 0, centerY = 0;
  int32_t speed = 0, smoothAbsDx = 0, smoothAbsDy = 0, smoothDx = 0, smoothDy = 0;
  int32_t acceleration = 0, smoothAbsDdx = 0, smoothAbsDdy = 0, direction = 0;
  // Read by the engine tick without a lock; each value is written whole.
  std::atomic<float> values[kOVElementCount] = {};
  uint8_t updated = 0;
  uint32_t bestMatch = 0;
};

struct OVChannel {
  char name[kOVNameSize] = {};
  uint8_t viewPoint = 0;
  uint32_t imageSize = 0;  // bytes of each image buffer
  uint32_t reserved = 0;
  std::unique_ptr<uint32_t[]> workImage;
  std::unique_ptr<uint32_t[]> auxImage;
  std::unique_ptr<uint32_t[]> channelDisplayImage;
  std::unique_ptr<uint8_t[]> prevLuminance;
  std::unique_ptr<uint8_t[]> curLuminance;
  std::atomic<uint8_t> filterCount{0};
  int16_t filterTypes[kOVMaxFilters] = {};
  int16_t filterVars[kOVFilterVarCount] = {};
  uint8_t thresholdBW = 0;
  uint8_t difSSUse = 0;
  uint8_t difSSAuto = 0;
  uint8_t snapshotAllocated = 0;
  uint8_t takeSnapshot = 0;
  uint32_t autoSnapshotCounter = 0;
  std::unique_ptr<uint8_t[]> snapshotLuminance;
  std::unique_ptr<uint8_t[]> colorTable;
  uint8_t colorTableAllocated = 0;
  uint8_t colorTableBlend = 0;
  OVColorValue colorValues[kOVMaxColorValues] = {};
  uint32_t colorValueCount = 0;
  int32_t componentCount = 0;
  std::unique_ptr<int32_t[]> labelBuffer;
  OVComponent components[kOVMaxComponents] = {};
  uint32_t minObjectSize = 0;
  uint32_t maxObjectSize = 0;
  OVTrackedObject object;
  uint8_t maxNumObjects = 0;
  uint16_t matchDistance = 0;
  uint8_t matchParam = 0;
};

// Told when the view must show a new image (the video view implements it; tests fake it).
class OVViewHooks {
 public:
  virtual ~OVViewHooks() = default;
  virtual void ViewNeedsDisplay() = 0;
};

struct OVDataHolder {
  OVInitValues initValues;
  uint8_t disposed = 0;
  uint8_t busy = 0;
  int32_t cameraCount = 0;
  int32_t selectedCamera = 0;
  int32_t captureRowBytes = 0;
  int32_t frameSize = 0;
  const uint32_t* captureBase = nullptr;  // the newest frame, set by the capture layer
  std::unique_ptr<uint32_t[]> workFrame;  // the newest frame mirrored left-right
  const uint32_t* displayImage = nullptr; // what the view shows
  uint8_t reflection = 0;
  OVChannel* channels = nullptr;          // kOVMaxChannels records, allocated once
  std::atomic<int16_t> channelCount{0};
  int16_t selectedChannel = 0;
  int16_t width = 0, height = 0;
  double aspect = 4.0 / 3.0;
  uint8_t setUp = 0, redrawBounds = 0, showFps = 0;
  int32_t timeScale = 0, timeBase = 0, lastFrameTime = 0, frameDuration = 0;
  int32_t frameCounter = 0, newestFrameTime = 0;
  char fpsText[kOVFpsTextSize] = {};
  uint8_t preflightDone = 0;
  // Kept across distribution passes: the frame count of the last completed pass and the smoothed
  // frame rate.
  int32_t lastPassFrameCounter = 0;
  float smoothedFps = 0.0f;
  OVViewHooks* viewHooks = nullptr;
  std::unique_ptr<OVChannel[]> channelStore;

  // ---- Capture and display (tracker/capture.h) ----
  std::unique_ptr<OVCaptureBackend> sequenceGrabber;
  std::unique_ptr<OVCaptureChannel> sgChannel;
  // The frame buffer delivered frames are converted into (captureBase points at it).
  std::unique_ptr<uint32_t[]> captureGWorld;
  OVDecompressSequence decompressSequence;
  std::vector<OVCameraEntry> cameraTable;  // cameraCount entries
  std::unique_ptr<uint32_t[]> displayFrame;
  void* distributerTimer = nullptr;        // as handed out by the timer hooks
  void* idleTimer = nullptr;               // the grabber idle timer
  void* videoWindow = nullptr;             // the window "VideoWindow", stored for its handlers
  void* controlsWindow = nullptr;
  OVVideoView* videoView = nullptr;
  OVRect viewRect;                         // the view size at set-up
  OVRect captureRect;                      // the capture size
  OVRectF displayBounds;                   // where the image is drawn in the view
  // gVideoEnabled as the grabber idle procedure saw it last; -1 before its first call.
  int8_t idleVideoFlag = -1;
  // The device the capture channel is open on, and the one that went away while recording
  // (empty while none is missing) with the idle calls left until it is looked for again.
  std::string channelDevice;
  std::string lostCamera;
  int32_t reopenWait = 0;
  // The chosen camera could not be opened or started (busy with another program, say): the user
  // was told once, and it is tried again every kOVReopenIdles idle calls.
  bool startFailureTold = false;
  int32_t retryWait = 0;
};

// ---- Globals ----------------------------------------------------------------------------------

extern OVDataHolder gOcuvel;
// Video input on (preferences); the distributer works only while it is set.
extern std::atomic<int32_t> gVideoEnabled;
// Capture resolution: 1 full, 2 half, 3 quarter of the view size.
extern std::atomic<int32_t> gVideoInResolution;

// Problems found in counts and positions that callers or stored files hand in are reported
// through this hook (stderr when none is set).
using OVReportHook = void (*)(const char* message);
void OVSetReportHook(OVReportHook hook);
void OVReportProblem(const char* message);

// Frees every channel buffer and puts gOcuvel, gVideoEnabled and gVideoInResolution back to their
// start values. For tests.
void OVResetTracker();

// ---- Holder and frame geometry ------------------------------------------------------------------

int OVSetInitValues(OVDataHolder* holder, OVInitValues values);
int OVSetDefaultInitValues(OVDataHolder* holder);
// Allocates the channel array (kOVMaxChannels zeroed records) once; later calls keep it.
int OVAllocateChannels(OVDataHolder* holder);
// The number of channels the holder accepts: maxChannels, bounded by the channel array.
int OVChannelCapacity(const OVDataHolder* holder);
// Sets the frame size and row bytes, allocates the mirrored frame and gives every channel buffers
// of the new size (colour tables and lists stay). 0 or kOVErrAllocation / kOVErrBadArgument.
int OVSetFrameGeometry(OVDataHolder* holder, int width, int height, int rowBytes);
// Copies a frame into `destination` and makes it the image the view shows.
void OVSetImage(OVDataHolder* holder, const uint32_t* source, uint32_t* destination);

// ---- Channel operations -----------------------------------------------------------------------

int OVChannelAdd(OVDataHolder* holder, OVChannel* channel);
int OVChannelAdd(OVDataHolder* holder, OVChannel* channel, int filterCount,
                 const int16_t types[kOVMaxFilters], const bool flags[4], const int vars[9],
                 const char* name);
int OVChannelRemove(OVDataHolder* holder, int16_t index);  // index counted from 1
OVChannel* OVChannelGetRef(OVDataHolder* holder, int16_t index);
int OVChannelSetName(OVChannel* channel, const char* name);
int OVChannelSetViewPoint(OVDataHolder* holder, int16_t index, int16_t view);
int OVChannelGetViewPoint(const OVChannel* channel);
int OVChannelSetVariable(OVChannel* channel, int16_t index, int16_t value);
int OVChannelGetVariable(const OVChannel* channel, int16_t index);
int OVChannelProcess(OVDataHolder* holder, int16_t index);
// The 0.02 s timer procedure; `timer` is unused.
void OVChannelDataDistributer(void* timer, OVDataHolder* holder);

// ---- Filter operations ------------------------------------------------------------------------

int OVFilterAdd(OVChannel* channel, int16_t type);
int OVFilterRemove(OVChannel* channel, int16_t position);
int OVGetFilterCount(const OVChannel* channel);
int OVGetFilterType(const OVChannel* channel, int16_t position);  // position counted from 1
int OVGetFilterTypeIndex(const OVChannel* channel, int16_t type);
const char* OVFilterGetName(int16_t type);
const char* OVGetFiltername(int16_t type);
int OVFilterThresholdSetBW(OVChannel* channel, uint8_t on);
int OVFilterDifferenceSetSnapshot(OVChannel* channel, uint8_t on);
int OVFilterDifferenceSetAutoSnapshot(OVChannel* channel, uint8_t on);
int OVFilterDifferenceMakeSnapshot(OVChannel* channel);
int OVFilterCreateColorTable(OVChannel* channel);
int OVFilterClearColorTable(OVChannel* channel);
int OVFilterFillColorTable(OVChannel* channel);
int OVFilterAddColorTableValue(OVChannel* channel, OVColorValue color);
int OVFilterRemoveColorTableValue(OVChannel* channel, OVColorValue color);
// Replaces the colour list (as stored in the preferences) and refills the table; creates the
// table when needed. A count above 128 is cut to 128 and reported.
int OVFilterSetColorValues(OVChannel* channel, const OVColorValue* values, uint32_t count);
int OVFilterSetColorTableBlend(OVChannel* channel, uint8_t on);
int OVFilterGetColor(OVColorValue* out, const OVDataHolder* holder, int16_t x, int16_t y);
// Index of a colour's bit in the colour table: 8 bits red, 8 bits green, the top 4 bits of blue.
inline uint32_t OVColorIndex(uint32_t r, uint32_t g, uint32_t b) {
  return (r << 12) | (g << 4) | (b >> 4);
}
bool OVColorTableHas(const OVChannel* channel, uint32_t pixel);

void OVFilterThreshold(OVChannel* channel);
bool OVFilterDifference(OVChannel* channel);  // true when nothing changed
void OVFilterColorTable(OVChannel* channel);
void OVFilterDespeckle(OVDataHolder* holder, OVChannel* channel);

// ---- Object extraction ------------------------------------------------------------------------

int OVObjectLabelComponents(OVChannel* channel, OVDataHolder* holder, uint8_t shown);
// The labelling pass alone: labels every pixel word of workImage and builds the regions
// (componentCount = next free label). The channel must have its label buffer.
void OVLabelRegions(OVChannel* channel, const OVDataHolder* holder);
void OVObjectUpdateParameters(OVChannel* channel, const OVDataHolder* holder);
float OVChannelGetElementValue(OVDataHolder* holder, int channelIndex, int element);
int OVObjectSetMinimumObjectSize(OVChannel* channel, uint32_t size);
int OVObjectSetMaximumObjectSize(OVChannel* channel, uint32_t size);
int OVObjectSetMaxNumObjects(OVChannel* channel, uint8_t count);
void quickSortComponents(OVComponent** list, int first, int last);
void ExpandLargeComponents(OVComponent** list, int n, OVChannel* channel, int smallestIndex);
void MergeLargeComponents(OVComponent** list, int n);
void SetBiggestComponentAsObject(OVComponent** candidates, int n, OVChannel* channel,
                                 const OVDataHolder* holder);
void DrawBoundingBoxesOfObjects(int objectCount, OVChannel* channel, uint32_t pixelsPerRow,
                                uint32_t pixelLimit);

// Luminance (3R + 6G + B) / 10 of a pixel word.
inline uint8_t OVLuminance(uint32_t p) {
  const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return static_cast<uint8_t>((3 * r + 6 * g + b) / 10);
}

}  // namespace zm
