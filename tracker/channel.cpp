// The tracker holder, its channels and the per-frame distribution.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/numbers.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "tracker/capture.h"
#include "tracker/tracker.h"

namespace zm {

// The one holder the tracker works on; OVResetTracker returns every one of its fields to the
// starting values.
OVDataHolder gOcuvel;
// While zero, OVChannelDataDistributer returns at once, so no frame reaches any channel;
// OVResetTracker sets it back to zero.
std::atomic<int32_t> gVideoEnabled{0};
std::atomic<int32_t> gVideoInResolution{1};

namespace {

// Null sends OVReportProblem's messages to stderr instead.
OVReportHook gReportHook = nullptr;

// Uses nothrow new with value-initialised (zeroed) elements, so a failed allocation gives a null
// pointer rather than an exception and callers test the result.
template <typename T>
std::unique_ptr<T[]> Allocate(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// Releases every buffer of the record, snapshot and colour table included, and clears their
// allocated flags; all other settings of the record stay as they were.
void FreeChannelBuffers(OVChannel& ch) {
  ch.workImage.reset();
  ch.auxImage.reset();
  ch.channelDisplayImage.reset();
  ch.prevLuminance.reset();
  ch.curLuminance.reset();
  ch.labelBuffer.reset();
  ch.snapshotLuminance.reset();
  ch.snapshotAllocated = 0;
  ch.colorTable.reset();
  ch.colorTableAllocated = 0;
}

// Allocates the six per-frame buffers of a channel; on failure none is kept.
bool AllocateImageBuffers(OVChannel& ch, int frameSize) {
  // frameSize counts bytes of 4-byte pixels, row padding included, so this is one element per
  // pixel: a 640x480 frame with 2560-byte rows gives 1,228,800 bytes and 307,200 elements for
  // every buffer.
  const size_t words = static_cast<size_t>(frameSize) / 4;
  auto work = Allocate<uint32_t>(words);
  auto aux = Allocate<uint32_t>(words);
  auto display = Allocate<uint32_t>(words);
  auto prev = Allocate<uint8_t>(words);
  auto cur = Allocate<uint8_t>(words);
  auto labels = Allocate<int32_t>(words);
  // Nothing is moved in until all six exist; on failure the local pointers free whatever was got
  // and the channel's own pointers are left untouched.
  if (!work || !aux || !display || !prev || !cur || !labels) return false;
  ch.workImage = std::move(work);
  ch.auxImage = std::move(aux);
  ch.channelDisplayImage = std::move(display);
  ch.prevLuminance = std::move(prev);
  ch.curLuminance = std::move(cur);
  ch.labelBuffer = std::move(labels);
  return true;
}

// Moves one channel record into another place of the array (used when a channel is removed).
void MoveChannelRecord(OVChannel& dst, OVChannel& src) {
  // Copies field by field because the atomic members (filterCount and the object values) cannot be
  // assigned directly; the buffers are moved, so `src` is left without any.
  std::memcpy(dst.name, src.name, sizeof dst.name);
  dst.viewPoint = src.viewPoint;
  dst.imageSize = src.imageSize;
  dst.reserved = src.reserved;
  dst.workImage = std::move(src.workImage);
  dst.auxImage = std::move(src.auxImage);
  dst.channelDisplayImage = std::move(src.channelDisplayImage);
  dst.prevLuminance = std::move(src.prevLuminance);
  dst.curLuminance = std::move(src.curLuminance);
  dst.filterCount.store(src.filterCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
  std::memcpy(dst.filterTypes, src.filterTypes, sizeof dst.filterTypes);
  std::memcpy(dst.filterVars, src.filterVars, sizeof dst.filterVars);
  dst.thresholdBW = src.thresholdBW;
  dst.difSSUse = src.difSSUse;
  dst.difSSAuto = src.difSSAuto;
  dst.snapshotAllocated = src.snapshotAllocated;
  dst.takeSnapshot = src.takeSnapshot;
  dst.autoSnapshotCounter = src.autoSnapshotCounter;
  dst.snapshotLuminance = std::move(src.snapshotLuminance);
  dst.colorTable = std::move(src.colorTable);
  dst.colorTableAllocated = src.colorTableAllocated;
  dst.colorTableBlend = src.colorTableBlend;
  std::memcpy(dst.colorValues, src.colorValues, sizeof dst.colorValues);
  dst.colorValueCount = src.colorValueCount;
  // The component count is not carried over; the moved channel starts with none counted.
  dst.componentCount = 0;
  dst.labelBuffer = std::move(src.labelBuffer);
  dst.minObjectSize = src.minObjectSize;
  dst.maxObjectSize = src.maxObjectSize;
  OVTrackedObject& o = dst.object;
  const OVTrackedObject& s = src.object;
  o.state = s.state;
  o.pixelCount = s.pixelCount;
  o.yMin = s.yMin;
  o.yMax = s.yMax;
  o.xMin = s.xMin;
  o.xMax = s.xMax;
  o.boxArea = s.boxArea;
  o.centerX = s.centerX;
  o.centerY = s.centerY;
  o.speed = s.speed;
  o.smoothAbsDx = s.smoothAbsDx;
  o.smoothAbsDy = s.smoothAbsDy;
  o.smoothDx = s.smoothDx;
  o.smoothDy = s.smoothDy;
  o.acceleration = s.acceleration;
  o.smoothAbsDdx = s.smoothAbsDdx;
  o.smoothAbsDdy = s.smoothAbsDdy;
  o.direction = s.direction;
  for (int e = 0; e < kOVElementCount; ++e)
    o.values[e].store(s.values[e].load(std::memory_order_relaxed), std::memory_order_relaxed);
  o.updated = s.updated;
  o.bestMatch = s.bestMatch;
  dst.maxNumObjects = src.maxNumObjects;
  dst.matchDistance = src.matchDistance;
  dst.matchParam = src.matchParam;
}

// The part common to both forms of OVChannelAdd: buffers and the fields every new channel starts
// with. Does not count the channel yet.
int PrepareNewChannel(OVDataHolder* holder, OVChannel* channel) {
  if (!holder || !channel) return kOVErrBadArgument;
  // OVChannelCapacity is 0 before OVAllocateChannels, so adding a channel then fails with
  // kOVErrChannelsFull.
  if (holder->channelCount.load(std::memory_order_relaxed) >= OVChannelCapacity(holder))
    return kOVErrChannelsFull;
  // Only the next free record of the channel array can become the new channel.
  if (channel != holder->channels + holder->channelCount.load(std::memory_order_relaxed))
    return kOVErrBadArgument;
  // A reused record may still own buffers of an earlier channel; they are released before the new
  // ones are made.
  FreeChannelBuffers(*channel);
  if (!AllocateImageBuffers(*channel, holder->frameSize)) return kOVErrAllocation;
  channel->viewPoint = kOVViewInput;
  channel->imageSize = static_cast<uint32_t>(holder->frameSize);
  channel->reserved = 0;
  channel->colorValueCount = 0;
  channel->snapshotAllocated = 0;
  channel->takeSnapshot = 0;
  channel->colorTableAllocated = 0;
  channel->autoSnapshotCounter = 0;
  // Defaults every new channel starts with: one object, match distance 100 and match parameter 50.
  channel->maxNumObjects = 1;
  channel->matchDistance = 100;
  channel->matchParam = 50;
  channel->componentCount = 0;
  // A record used before may hold an old object; a new channel starts with none.
  OVTrackedObject& o = channel->object;
  o.state = 0;
  o.pixelCount = o.boxArea = o.bestMatch = 0;
  o.yMin = o.yMax = o.xMin = o.xMax = 0;
  o.centerX = o.centerY = 0;
  o.speed = o.smoothAbsDx = o.smoothAbsDy = o.smoothDx = o.smoothDy = 0;
  o.acceleration = o.smoothAbsDdx = o.smoothAbsDdy = o.direction = 0;
  o.updated = 0;
  for (auto& v : o.values) v.store(0.0f, std::memory_order_relaxed);
  return 0;
}

void ShowIfSelected(OVDataHolder* holder, OVChannel* ch, const uint32_t* image) {
  OVSetImage(holder, image, ch->channelDisplayImage.get());
}

}  // namespace

// Null restores the stderr output.
void OVSetReportHook(OVReportHook hook) { gReportHook = hook; }

void OVReportProblem(const char* message) {
  if (gReportHook) {
    gReportHook(message);
  } else {
    // Without a hook every message goes to stderr with the tracker prefix.
    std::fprintf(stderr, "zalMora tracker: %s\n", message);
  }
}

void OVResetTracker() {
  OVDataHolder& h = gOcuvel;
  // The capture is reset first, while the channel buffers still exist.
  OVResetCapture(&h);
  if (h.channels) {
    // Frees all kOVMaxChannels records, not only the counted ones; channels is null when
    // OVAllocateChannels never ran.
    for (int i = 0; i < kOVMaxChannels; ++i) FreeChannelBuffers(h.channels[i]);
  }
  h.channelStore.reset();
  h.channels = nullptr;
  h.channelCount.store(0, std::memory_order_relaxed);
  h.initValues = OVInitValues{};
  h.disposed = 0;
  h.busy = 0;
  h.cameraCount = 0;
  h.selectedCamera = 0;
  h.captureRowBytes = 0;
  h.frameSize = 0;
  h.captureBase = nullptr;
  h.workFrame.reset();
  h.displayImage = nullptr;
  h.reflection = 0;
  h.selectedChannel = 0;
  h.width = 0;
  h.height = 0;
  // 4:3 is the starting aspect ratio before any frame geometry is known.
  h.aspect = 4.0 / 3.0;
  h.setUp = 0;
  h.redrawBounds = 0;
  h.showFps = 0;
  h.timeScale = h.timeBase = h.lastFrameTime = h.frameDuration = 0;
  h.frameCounter = h.newestFrameTime = 0;
  std::memset(h.fpsText, 0, sizeof h.fpsText);
  h.preflightDone = 0;
  h.lastPassFrameCounter = 0;
  h.smoothedFps = 0.0f;
  h.viewHooks = nullptr;
  gVideoEnabled.store(0);
  gVideoInResolution.store(1);
  gReportHook = nullptr;
}

// ---- Holder --------------------------------------------------------------------------------------

int OVSetInitValues(OVDataHolder* holder, OVInitValues values) {
  if (!holder) return kOVErrBadArgument;
  holder->initValues = values;
  // The value is stored as given; OVChannelCapacity applies the limit, so only a warning is raised
  // here.
  if (values.maxChannels > kOVMaxChannels) {
    OVReportProblem("more channels asked for than the channel array holds; limited to 10");
  }
  return 0;
}

int OVSetDefaultInitValues(OVDataHolder* holder) {
  if (!holder) return kOVErrBadArgument;
  OVInitValues v;
  // OVChannelCapacity caps this at kOVMaxChannels.
  v.maxChannels = 16;
  return OVSetInitValues(holder, v);
}

int OVAllocateChannels(OVDataHolder* holder) {
  if (!holder) return kOVErrBadArgument;
  // A second call keeps the existing array and its channel count.
  if (holder->channels) return 0;
  holder->channelStore.reset(new (std::nothrow) OVChannel[kOVMaxChannels]);
  if (!holder->channelStore) return kOVErrAllocation;
  holder->channels = holder->channelStore.get();
  holder->channelCount.store(0, std::memory_order_relaxed);
  return 0;
}

int OVChannelCapacity(const OVDataHolder* holder) {
  if (!holder || !holder->channels) return 0;
  return std::min<int>(holder->initValues.maxChannels, kOVMaxChannels);
}

int OVSetFrameGeometry(OVDataHolder* holder, int width, int height, int rowBytes) {
  // Each pixel takes 4 bytes, so a row needs at least width*4 bytes and a whole number of pixels;
  // sides run from 1 to 4095.
  if (!holder || width <= 0 || height <= 0 || width > 4095 || height > 4095 ||
      rowBytes < width * 4 || rowBytes % 4 != 0)
    return kOVErrBadArgument;
  const int frameSize = rowBytes * height;
  auto frame = Allocate<uint32_t>(static_cast<size_t>(frameSize) / 4);
  // When the frame cannot be allocated the holder keeps its old geometry and buffers.
  if (!frame) return kOVErrAllocation;
  holder->workFrame = std::move(frame);
  holder->width = static_cast<int16_t>(width);
  holder->height = static_cast<int16_t>(height);
  holder->captureRowBytes = rowBytes;
  holder->frameSize = frameSize;
  // The view may point at a buffer that is about to be replaced, so nothing is shown until the
  // next OVSetImage.
  holder->displayImage = nullptr;
  int result = 0;
  const int count = holder->channelCount.load(std::memory_order_relaxed);
  for (int i = 0; i < count; ++i) {
    OVChannel& ch = holder->channels[i];
    // Old snapshots no longer fit the new size; they are dropped and a fresh, zeroed one is made
    // only for channels that had one.
    const bool hadSnapshot = ch.snapshotAllocated != 0;
    ch.snapshotLuminance.reset();
    ch.snapshotAllocated = 0;
    if (!AllocateImageBuffers(ch, frameSize)) {
      // A channel without buffers of the frame's size stays out of processing.
      ch.workImage.reset();
      ch.imageSize = 0;
      // The other channels are still resized; the result reports that at least one failed.
      result = kOVErrAllocation;
      continue;
    }
    ch.imageSize = static_cast<uint32_t>(frameSize);
    if (hadSnapshot) {
      ch.snapshotLuminance = Allocate<uint8_t>(static_cast<size_t>(frameSize) / 4);
      ch.snapshotAllocated = ch.snapshotLuminance ? 1 : 0;
    }
  }
  return result;
}

void OVSetImage(OVDataHolder* holder, const uint32_t* source, uint32_t* destination) {
  if (!holder) return;
  // Copies only when both pointers exist and a frame size is set; the destination becomes the
  // shown image even when nothing was copied, and a null destination clears the view.
  if (destination && source && holder->frameSize > 0) {
    std::memcpy(destination, source, static_cast<size_t>(holder->frameSize));
  }
  holder->displayImage = destination;
  if (holder->viewHooks) holder->viewHooks->ViewNeedsDisplay();
}

// ---- Channels ----------------------------------------------------------------------------------

int OVChannelAdd(OVDataHolder* holder, OVChannel* channel) {
  const int r = PrepareNewChannel(holder, channel);
  if (r != 0) return r;
  channel->filterCount.store(0, std::memory_order_relaxed);
  channel->thresholdBW = 0;
  channel->difSSUse = 0;
  channel->difSSAuto = 0;
  channel->colorTableBlend = 0;
  std::memcpy(channel->filterVars, kOVDefaultFilterVars, sizeof channel->filterVars);
  channel->minObjectSize = kOVDefaultMinObjectSize;
  channel->maxObjectSize = kOVDefaultMaxObjectSize;
  // Channel numbers are 1-based: the first channel is named "Object 1".
  const int16_t number = holder->channelCount.load(std::memory_order_relaxed) + 1;
  const std::string name = "Object " + FormatInt(number);
  CopyToField(channel->name, sizeof channel->name, name);
  // Release order makes the fully set record visible before the count that includes it.
  holder->channelCount.fetch_add(1, std::memory_order_release);
  return 0;
}

int OVChannelAdd(OVDataHolder* holder, OVChannel* channel, int filterCount,
                 const int16_t types[kOVMaxFilters], const bool flags[4], const int vars[9],
                 const char* name) {
  // The arrays are checked before PrepareNewChannel, so a bad call changes no record.
  if (!types || !flags || !vars) return kOVErrBadArgument;
  const int r = PrepareNewChannel(holder, channel);
  if (r != 0) return r;
  if (filterCount < 0 || filterCount > kOVMaxFilters) {
    OVReportProblem("stored filter count out of range; limited to 0..4");
    // An out-of-range count is clamped: -3 becomes 0 and 7 becomes kOVMaxFilters.
    filterCount = std::clamp(filterCount, 0, kOVMaxFilters);
  }
  channel->filterCount.store(static_cast<uint8_t>(filterCount), std::memory_order_relaxed);
  // All kOVMaxFilters types are stored, even past filterCount; only the first filterCount of them
  // run.
  for (int i = 0; i < kOVMaxFilters; ++i) channel->filterTypes[i] = types[i];
  channel->thresholdBW = flags[0] ? 1 : 0;
  channel->difSSUse = flags[1] ? 1 : 0;
  channel->difSSAuto = flags[2] ? 1 : 0;
  channel->colorTableBlend = flags[3] ? 1 : 0;
  for (int i = 0; i < kOVFilterVarCount; ++i) channel->filterVars[i] = static_cast<int16_t>(vars[i]);
  if (vars[kOVVarColorRadius] < 0 || vars[kOVVarColorRadius] > kOVMaxColorRadius) {
    OVReportProblem("stored colour radius out of range; the default 5 is used");
    channel->filterVars[kOVVarColorRadius] = kOVDefaultFilterVars[kOVVarColorRadius];
  }
  // vars[7] and vars[8] hold the minimum and maximum object size, stored as unsigned.
  channel->minObjectSize = static_cast<uint32_t>(vars[7]);
  channel->maxObjectSize = static_cast<uint32_t>(vars[8]);
  // A null name gives an empty name.
  CopyToField(channel->name, sizeof channel->name, name ? std::string_view(name) : "");
  holder->channelCount.fetch_add(1, std::memory_order_release);
  return 0;
}

int OVChannelRemove(OVDataHolder* holder, int16_t index) {
  if (!holder || !holder->channels) return 0;
  const int count = holder->channelCount.load(std::memory_order_relaxed);
  // Here the index is 1-based, unlike OVChannelGetRef; an index outside 1..count does nothing and
  // still returns 0.
  if (index < 1 || index > count) return 0;
  // The tick sees one channel fewer before the records move.
  holder->channelCount.store(static_cast<int16_t>(count - 1), std::memory_order_release);
  OVChannel& removed = holder->channels[index - 1];
  // The view must not keep showing a buffer that is about to be freed.
  if (holder->displayImage && (holder->displayImage == removed.channelDisplayImage.get() ||
                               holder->displayImage == removed.workImage.get() ||
                               holder->displayImage == removed.auxImage.get()))
    holder->displayImage = nullptr;
  FreeChannelBuffers(removed);
  // Records after the removed one shift down one place: with 3 channels, removing index 2 frees
  // record 1, moves record 2 into 1, then empties record 2.
  for (int i = index; i < count; ++i) MoveChannelRecord(holder->channels[i - 1], holder->channels[i]);
  OVChannel& last = holder->channels[count - 1];
  // The last record was moved from, so its buffers are already gone; this also clears its
  // allocated flags, and the zero filter count leaves it with no filters.
  FreeChannelBuffers(last);
  last.filterCount.store(0, std::memory_order_relaxed);
  return 0;
}

OVChannel* OVChannelGetRef(OVDataHolder* holder, int16_t index) {
  if (!holder || !holder->channels) return nullptr;
  // Zero-based: 0 is the first channel; any index at or beyond the count gives null.
  if (index < 0 || index >= holder->channelCount.load(std::memory_order_relaxed)) return nullptr;
  return &holder->channels[index];
}

int OVChannelSetName(OVChannel* channel, const char* name) {
  if (!channel) return kOVErrBadArgument;
  CopyToField(channel->name, sizeof channel->name, name ? std::string_view(name) : "");
  return 0;
}

int OVChannelSetViewPoint(OVDataHolder* holder, int16_t index, int16_t view) {
  OVChannel* ch = OVChannelGetRef(holder, index);
  if (!ch) return kOVErrBadArgument;
  ch->viewPoint = static_cast<uint8_t>(view);
  // Setting a view point also makes this channel the shown one, the only channel that sends images
  // to the view.
  holder->selectedChannel = index;
  return 0;
}

// Null gives 0.
int OVChannelGetViewPoint(const OVChannel* channel) { return channel ? channel->viewPoint : 0; }

int OVChannelSetVariable(OVChannel* channel, int16_t index, int16_t value) {
  if (!channel || index < 0 || index >= kOVFilterVarCount) return kOVErrBadArgument;
  // An out-of-range colour radius is refused and leaves the stored value unchanged.
  if (index == kOVVarColorRadius && (value < 0 || value > kOVMaxColorRadius)) {
    OVReportProblem("colour radius out of range; left unchanged");
    return kOVErrBadArgument;
  }
  channel->filterVars[index] = value;
  return 0;
}

int OVChannelGetVariable(const OVChannel* channel, int16_t index) {
  if (!channel || index < 0 || index >= kOVFilterVarCount) return kOVErrBadArgument;
  return channel->filterVars[index];
}

int OVChannelProcess(OVDataHolder* holder, int16_t index) {
  OVChannel* ch = OVChannelGetRef(holder, index);
  if (!ch) return kOVErrBadArgument;
  // A channel whose buffers failed to match the current frame size is not processed.
  if (!ch->workImage || ch->imageSize != static_cast<uint32_t>(holder->frameSize))
    return kOVErrAllocation;
  const bool shown = index == holder->selectedChannel;
  // The input view shows the mirrored frame before any filter runs.
  if (shown && ch->viewPoint == kOVViewInput) ShowIfSelected(holder, ch, holder->workFrame.get());
  const int count = ch->filterCount.load(std::memory_order_relaxed);
  for (int p = 0; p < count; ++p) {
    const int16_t type = ch->filterTypes[p];
    switch (type) {
      case kOVFilterThreshold:
        OVFilterThreshold(ch);
        break;
      case kOVFilterDifference:
        // A true result from the difference filter ends the pass with kOVNoChange, skipping the
        // later filters and object labelling.
        if (OVFilterDifference(ch)) return kOVNoChange;
        break;
      case kOVFilterColorTable:
        OVFilterColorTable(ch);
        break;
      case kOVFilterDespeckle:
        OVFilterDespeckle(holder, ch);
        break;
      default:
        // An unknown filter type is skipped together with its display step.
        continue;
    }
    // View point p+2 shows the output of filter p: view 2 follows the first filter, view 3 the
    // second.
    if (shown && ch->viewPoint == p + 2) {
      const bool blended = type == kOVFilterColorTable && ch->colorTableBlend && ch->colorTableAllocated;
      ShowIfSelected(holder, ch, blended ? ch->auxImage.get() : ch->workImage.get());
    }
  }
  int result = 0;
  if (count > 0) {
    // Objects are labelled only when at least one filter ran; the last argument asks for the
    // labelled image only for the shown channel.
    result = OVObjectLabelComponents(ch, holder, shown ? 1 : 0);
    OVObjectUpdateParameters(ch, holder);
  }
  if (shown && ch->viewPoint == kOVViewObjects) {
    // With no filters the objects view shows the plain mirrored frame.
    ShowIfSelected(holder, ch, count > 0 ? ch->workImage.get() : holder->workFrame.get());
  }
  return result;
}

void OVChannelDataDistributer(void* /*timer*/, OVDataHolder* holder) {
  if (!holder || holder->disposed) return;
  if (gDontRun.load(std::memory_order_acquire)) return;
  if (gVideoEnabled.load(std::memory_order_relaxed) == 0) return;
  // An unchanged frame counter means no new frame has arrived since the last full pass.
  if (holder->frameCounter == holder->lastPassFrameCounter) return;
  if (!holder->captureBase || !holder->workFrame || holder->frameSize <= 0) return;

  // Mirror the newest frame left-right into workFrame.
  const int w = holder->width, h = holder->height, rowWords = holder->captureRowBytes / 4;
  // Each row is reversed: with a width of 640, dst[0] takes src[639] and dst[639] takes src[0];
  // padding words past the width are not written.
  for (int y = 0; y < h; ++y) {
    const uint32_t* src = holder->captureBase + static_cast<size_t>(y) * rowWords;
    uint32_t* dst = holder->workFrame.get() + static_cast<size_t>(y) * rowWords;
    for (int x = 0; x < w; ++x) dst[x] = src[w - 1 - x];
  }

  const int count = holder->channelCount.load(std::memory_order_relaxed);
  for (int i = 0; i < count; ++i) {
    OVChannel& ch = holder->channels[i];
    // Channels whose buffers do not match the frame size are skipped.
    if (!ch.workImage || ch.imageSize != static_cast<uint32_t>(holder->frameSize)) continue;
    std::memcpy(ch.workImage.get(), holder->workFrame.get(), static_cast<size_t>(holder->frameSize));
    // Returning here leaves lastPassFrameCounter as it was, so the next call runs the same frame
    // again.
    if (OVChannelProcess(holder, static_cast<int16_t>(i)) == kOVNoChange) return;
  }

  if (holder->showFps) {
    const int32_t step = holder->newestFrameTime - holder->lastFrameTime;
    // A zero step (no newer frame time) leaves the estimate as it was.
    if (step != 0) {
      // Each new rate has a weight of one tenth: with timeScale 600 and a step of 20 the frame
      // rate is 30, and an estimate of 0 becomes 3.0.
      holder->smoothedFps =
          (holder->smoothedFps * 9.0f + static_cast<float>(holder->timeScale) / static_cast<float>(step)) /
          10.0f;
      std::string number = FormatFixed(holder->smoothedFps, 2);
      // Padded to 5 characters so the text keeps its width: 3.00 gives "fps: 3.00".
      if (number.size() < 5) number.insert(0, 5 - number.size(), ' ');
      CopyToField(holder->fpsText, sizeof holder->fpsText, "fps:" + number);
      holder->lastFrameTime = holder->newestFrameTime;
    }
  }
  // Marks this frame as handled; the guard above skips it on later ticks.
  holder->lastPassFrameCounter = holder->frameCounter;
}

}  // namespace zm
