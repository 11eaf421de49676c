/*
 * Mirrors the video tracker gOcuvel's channels as browsable, patchable sources.
 * UpdateVideoObjectList builds one VideoObject per channel, each with six _vsrc element records,
 * and MakeVIDEOConnections copies those records into the patch lines. The engine reads a line's
 * copy through CheckVIDEOActivity, which asks the tracker for the live value. ShowRawVideoData and
 * UpdateVideoList carry the values of open rows through RawVideoData to the browser. Object rows
 * have ids 1 to the object count; value rows have ids (object+1)*kVideoRowsPerObject+element+1.
 * Window and browser calls go through gHooks, which does nothing until SetVideoHooks installs
 * hooks, and InitVideoBrowser runs the start-up.
 */
#include "sources/video/video_sources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/connect/connect.h"
#include "engine/front_end.h"
#include "engine/sources.h"
#include "platform/numbers.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "tracker/capture.h"
#include "tracker/tracker.h"
#include "tracker/window_controls.h"
#include "platform/alert_table.h"
#include "platform/hook_families.h"

namespace zm {

// Element names by element index, in the same order as the cases of ElementRange and the divisions
// in ScaledValue: 0 Detected and 1 Coverage are scaled, the positions and sizes are read raw.
const char* const kVideoElementNames[kVideoObjectElements] = {
    "Detected", "Coverage", "X-pos center", "Y-pos center", "Width", "Height"};

// Preferred camera index; CreateVideoInputMenus and SwitchVideoInput fall back to camera 0 when it
// is out of range.
int32_t gVideoInDevice = 0;
// Set once a double click has shown the video window; until then a plain selection of an object
// row does nothing.
bool gVideoShown = false;
// Nonzero while a name typed in the window's name field awaits ChangeObjectNames, which Return,
// Enter or closing the window triggers.
int32_t gObjectNameEdit = 0;
// Display values of open object rows, already scaled to gDataRange by ShowRawVideoData and
// formatted by VideoGetSetItemData.
float RawVideoData[kMaxVideoObjects][kVideoDisplayColumns] = {};
// The values last sent to the browser; UpdateVideoList refreshes only the cells where RawVideoData
// differs from these.
float OldRawVideoData[kMaxVideoObjects][kVideoDisplayColumns] = {};

namespace {

// Fallback hooks that keep gHooks from ever being null; SetVideoHooks(nullptr) and
// ResetVideoSources return to them.
VideoHooks gNoHooks;
VideoHooks* gHooks = &gNoHooks;
// Reports the family as installed only when hooks other than the fallback are in place.
const HookFamilyRegistration kVideoHooksFamily{"VideoHooks", [] { return gHooks != &gNoHooks; }};

// Object rows the browser shows open, by object position; kept while the objects are made again.
bool gObjectRowOpen[kMaxVideoObjects] = {};

// Control id of the video view; a mouse down picks a colour only there.
constexpr int kVideoViewControl = 100;
// Key codes taken as Return and Enter to commit a pending name edit.
constexpr int kKeyReturn = 13;
constexpr int kKeyEnter = 3;
// Source text controls are numbered from this base plus the patch line, as SetVideoElementName
// uses them.
constexpr int kSourceTextControlBase = 1000;

std::string_view Name(const char* field, size_t size) { return FieldText(field, size); }

// The object of list index `o`, or null.
VideoObject* Object(int o) {
  // Bounded by the live object count and by the array size, so a count larger than the array never
  // reads past it.
  if (o < 0 || o >= gMaxVideoObjects || o >= kMaxVideoObjects) return nullptr;
  return VideoObjectList[o];
}

// The live record of element `e` of object `o`, or null.
_vsrc* Element(int o, int e) {
  VideoObject* obj = Object(o);
  // Checked against the object's own element count and against the array bound.
  if (obj == nullptr || e < 0 || e >= obj->voNumElements || e >= kVideoObjectElements) return nullptr;
  return obj->voElements[e];
}

int ObjectCount() {
  // gMaxVideoObjects clamped to 0..kMaxVideoObjects, for loops over the list.
  return gMaxVideoObjects < 0 ? 0 : (gMaxVideoObjects > kMaxVideoObjects ? kMaxVideoObjects : gMaxVideoObjects);
}

// The number of objects the preference asks for, within what the tracker holds.
int WantedObjects() {
  int n = gMaxVideoObjects;
  int cap = OVChannelCapacity(&gOcuvel);
  if (cap > kMaxVideoObjects) cap = kMaxVideoObjects;
  // An out-of-range preference is reported on stderr: a negative count becomes 0 and too many
  // becomes the cap. gMaxVideoObjects itself is not changed here.
  if (n < 0 || n > cap) {
    std::fprintf(stderr, "zalMora: %d video objects wanted, %d possible\n", n, cap);
    n = n < 0 ? 0 : cap;
  }
  return n;
}

// The range of element e at the tracker's current frame size.
int32_t ElementRange(int e) {
  const int32_t w = gOcuvel.width, h = gOcuvel.height;
  switch (e) {
    // Detected is divided by 2 and Coverage by the pixel count: in a 320×240 frame, 1200 covered
    // pixels read 1200/76800 = 0.015625. X and Width take the width; Y and Height, the default
    // case, take the height.
    case 0: return 2;
    case 1: return w * h;
    case 2: case 4: return w;
    default: return h;
  }
}

// The value of element e as a source reads it: elements 0 and 1 are divided by their range.
// An object or element that no longer exists reads 0 without asking the tracker, whose complaint
// would otherwise be printed from the tick on every read.
float ScaledValue(int object, int e, int32_t range) {
  if (gOcuvel.channels == nullptr || object < 0 || object >= gOcuvel.channelCount.load() || e < 0 ||
      e >= kVideoObjectElements)
    return 0.0f;
  const float v = OVChannelGetElementValue(&gOcuvel, object, e);
  // Elements 2 to 5 are returned in tracker units, unscaled.
  if (e > 1) return v;
  // A frame without pixels gives no coverage rather than a division by zero.
  return range > 0 ? v / static_cast<float>(range) : 0.0f;
}

void AddDefaultChannels(int wanted) {
  // Fills the next free slot with a default channel until `wanted` is reached. A missing channel
  // array or the first failed add stops the loop, so it cannot spin when the tracker refuses.
  while (gOcuvel.channelCount.load() < wanted) {
    const int16_t next = gOcuvel.channelCount.load();
    if (gOcuvel.channels == nullptr || OVChannelAdd(&gOcuvel, &gOcuvel.channels[next]) != 0) break;
  }
}

void AddObjectRows() {
  std::vector<int> rows;
  // One row per object, ids 1..count, all under the root (parent 0).
  for (int o = 1; o <= ObjectCount(); ++o) rows.push_back(o);
  if (!rows.empty()) gHooks->VideoBrowserAddRows(0, rows);
}

void OpenLastObjectRow() {
  // Sends the last object row a container-opened notification, which marks it open and adds its
  // element rows; nothing happens while gDontRun is set.
  if (ObjectCount() > 0) VideoItemNotification(ObjectCount(), VideoNotification::kContainerOpened);
}

// Gives the shared source checks the element's value and last value, with the value as its single
// field.
SourceValueView VideoView(_vsrc* s) {
  SourceValueView v;
  v.value = &s->vsrcValue;
  v.last = &s->vsrcOldValue;
  v.fields[0] = &s->vsrcValue;
  v.fieldCount = 1;
  return v;
}

// Object and element of a value row id; false when it names no present value.
bool DecodeValueItem(int item, int* object, int* element) {
  // Ids up to kVideoRowsPerObject are object rows. Were kVideoRowsPerObject 10, item 34 would give
  // object 2, element 3, while item 30 would give element -1, which Element rejects.
  if (item <= kVideoRowsPerObject) return false;
  const int o = item / kVideoRowsPerObject - 1;
  const int e = item % kVideoRowsPerObject - 1;
  if (Element(o, e) == nullptr) return false;
  *object = o;
  *element = e;
  return true;
}

void RedrawObjectLines(int object) {
  // Only the lines of the current state are on screen; nothing is drawn when the state index is
  // out of range.
  const int current = gCurrentState.load();
  if (current < 0 || current >= kStateRows) return;
  for (int l = 0; l < kLinesPerState; ++l) {
    const PatchRecord& line = PatchData[current][l];
    if (line.patchSrcType == kVideoSourceType && line.patchSrc.video != nullptr &&
        line.patchSrc.video->vsrcObjectIndex == object)
      gHooks->ShowPatchLine(l % kLinesPerState);
  }
}

}  // namespace

// A null pointer restores the fallback hooks rather than leaving gHooks null.
void SetVideoHooks(VideoHooks* hooks) { gHooks = hooks != nullptr ? hooks : &gNoHooks; }

// ---- Start-up and the object list ---------------------------------------------------------------

int InitVideo() {
  gOcuvel.busy = 0;
  OVSetVideoWindow(&gOcuvel, gHooks->VideoWindowRef());
  gOcuvel.controlsWindow = gOcuvel.videoWindow;
  OVSetVideoControl(&gOcuvel, gHooks->VideoViewRef());
  OVInitValues values;
  // The first entry of kVideoInitValues is the channel maximum; the next five are the init
  // parameters.
  values.maxChannels = kVideoInitValues[0];
  for (int k = 0; k < 5; ++k) values.initParams[k] = kVideoInitValues[k + 1];
  // A failed setup or channel allocation disposes the tracker, zeroes the object count and turns
  // video off, so later calls find no channels.
  if (OVVideoSetupCustom(&gOcuvel, values, 0) != 0 || OVAllocateChannels(&gOcuvel) != 0) {
    OVDispose(&gOcuvel);
    gMaxVideoObjects = 0;
    gVideoEnabled.store(0);
    return 0;
  }
  // The camera is opened only while video is on.
  OVVideoGetCameras(&gOcuvel, gVideoInDevice, gVideoEnabled.load() != 0);
  // Without a camera the preference box is unticked and video is turned off, but the allocated
  // channels stay.
  if (gOcuvel.cameraCount == 0) {
    gHooks->SetVideoPrefCheckBox(0, false);
    gMaxVideoObjects = 0;
    gVideoEnabled.store(0);
    return 0;
  }
  CreateVideoInputMenus();
  OVVideoInit(&gOcuvel);
  OVSetVideoReflection(&gOcuvel, 1);
  // Sets the frame size from the preference; ElementRange reads that size when objects are built
  // later.
  ChangeVideoResolution(gVideoInResolution.load());
  AddDefaultChannels(WantedObjects());
  gOcuvel.busy = 0;
  return 1;
}

int InitVideoBrowser() {
  InstallVideoSourceCheck();
  // The check is installed before the tracker starts, so it is in place even when no camera is
  // found.
  const int available = InitVideo();
  // InitVideo clears gVideoEnabled on failure, so the browser is disabled in that case before 0 is
  // returned.
  EnableVideoBrowser(gVideoEnabled.load() != 0 ? 1 : 0);
  if (available == 0) return 0;
  CreateVideoObjects();
  return 1;
}

void CreateVideoObjects() {
  // Without a channel array there is nothing to mirror; the count is zeroed so the list stays
  // empty.
  if (gOcuvel.channels == nullptr) {
    gMaxVideoObjects = 0;
    return;
  }
  AddDefaultChannels(WantedObjects());
  // The list is rebuilt before the rows because AddObjectRows counts the rebuilt objects.
  UpdateVideoObjectList();
  gHooks->VideoBrowserRemoveAllRows();
  AddObjectRows();
  OpenLastObjectRow();
}

void ChangeVideoObjects() {
  if (gOcuvel.channels == nullptr) {
    gMaxVideoObjects = 0;
    return;
  }
  const int wanted = WantedObjects();
  {
    EnginePause pause;
    // Channels are removed from the top under the engine pause, so no tick reads a channel while
    // it is being removed. A failed removal stops the loop instead of repeating forever.
    while (gOcuvel.channelCount.load() > wanted)
      if (OVChannelRemove(&gOcuvel, gOcuvel.channelCount.load()) != 0) break;
  }
  AddDefaultChannels(wanted);
  UpdateVideoObjectList();
  gHooks->VideoBrowserRemoveAllRows();
  AddObjectRows();
  OpenLastObjectRow();
}

void RemoveVideoObjects() {
  // Rows are removed before the objects are freed; the pause then holds to the end of the
  // function.
  gHooks->VideoBrowserRemoveAllRows();
  EnginePause pause;
  ReleaseVideoObjects(kMaxVideoObjects);
  while (gOcuvel.channels != nullptr && gOcuvel.channelCount.load() > 0)
    if (OVChannelRemove(&gOcuvel, gOcuvel.channelCount.load()) != 0) break;
  gMaxVideoObjects = 0;
}

int AddVideoChannel(int filterCount, const int16_t types[4], const bool flags[4], const int vars[9],
                    const char* name) {
  // Returns tracker error codes: kOVErrPrecondition without channels, kOVErrChannelsFull when the
  // tracker or the object array is full. The object list is not rebuilt here.
  if (gOcuvel.channels == nullptr) return kOVErrPrecondition;
  const int16_t next = gOcuvel.channelCount.load();
  if (next >= OVChannelCapacity(&gOcuvel) || next >= kMaxVideoObjects) return kOVErrChannelsFull;
  OVChannel* ch = &gOcuvel.channels[next];
  // With one or more filters the channel is built with that chain and name; otherwise it is a
  // default channel.
  if (filterCount >= 1) return OVChannelAdd(&gOcuvel, ch, filterCount, types, flags, vars, name);
  return OVChannelAdd(&gOcuvel, ch);
}

void ReleaseVideoObjects(int n) {
  // Frees the first n objects and their elements and nulls each pointer, so a second call finds
  // nothing to free; n at or below 0 frees nothing.
  if (n > kMaxVideoObjects) n = kMaxVideoObjects;
  for (int o = 0; o < n; ++o) {
    VideoObject*& obj = VideoObjectList[o];
    if (obj == nullptr) continue;
    for (auto*& e : obj->voElements) {
      delete e;
      e = nullptr;
    }
    delete obj;
    obj = nullptr;
  }
}

void UpdateVideoObjectList() {
  {
    // The pause keeps the engine from reading elements while they are freed and remade and while
    // the patch copies are rebound.
    EnginePause pause;
    ReleaseVideoObjects(kMaxVideoObjects);
    int count = gOcuvel.channels != nullptr ? gOcuvel.channelCount.load() : 0;
    if (count > kMaxVideoObjects) count = kMaxVideoObjects;
    for (int k = 0; k < count; ++k) {
      auto* obj = new VideoObject{};
      // Each object takes its tracker channel's name; each element gets its object index, its
      // element index and its range at the current frame size.
      CopyToField(obj->voName, sizeof obj->voName, Name(gOcuvel.channels[k].name, kOVNameSize));
      obj->voNumElements = kVideoObjectElements;
      // A row the browser shows open stays open when the objects are made again (New, Open,
      // another object count): its values go on being shown.
      obj->voExpanded = gObjectRowOpen[k] ? 1 : 0;
      for (int e = 0; e < kVideoObjectElements; ++e) {
        auto* s = new _vsrc{};
        CopyToField(s->vsrcName, sizeof s->vsrcName, kVideoElementNames[e]);
        s->vsrcElemIndex = e;
        s->vsrcObjectIndex = k;
        s->vsrcRange = ElementRange(e);
        s->vsrcUnbound = 0;
        obj->voElements[e] = s;
      }
      VideoObjectList[k] = obj;
    }
    gMaxVideoObjects = count;
    // Open states past the new count are forgotten, so a later, larger count starts its new rows
    // closed.
    for (int k = count; k < kMaxVideoObjects; ++k) gObjectRowOpen[k] = false;
    // Both tables are zeroed together, so no stale difference is sent before ShowRawVideoData runs
    // again.
    std::memset(RawVideoData, 0, sizeof RawVideoData);
    std::memset(OldRawVideoData, 0, sizeof OldRawVideoData);
    // Patch lines hold copies of elements; rebinding them here gives those copies the rebuilt
    // records' names and ranges.
    MakeVIDEOConnections();
  }
  // Runs after the pause has ended, because the notification drives browser hooks.
  OpenLastObjectRow();
}

// ---- Engine -------------------------------------------------------------------------------------

int GetRawData(_vsrc* source) {
  // Returns 1 only when the live value differs from vsrcOldValue; a null, unbound or stopped
  // source reads as unchanged.
  if (source == nullptr || source->vsrcUnbound != 0 || gDontRun.load()) return 0;
  source->vsrcValue = ScaledValue(source->vsrcObjectIndex, source->vsrcElemIndex, source->vsrcRange);
  return source->vsrcValue != source->vsrcOldValue ? 1 : 0;
}

int CheckVIDEOBehaviour(_vsrc* source, _action* action) {
  if (source == nullptr || action == nullptr) return 0;
  // Checks the action against the element's value view; a null source or action gives 0.
  return CheckSourceBehaviour(action, VideoView(source));
}

ActionResult* CheckVIDEOActivity(_vsrc* source, _action* action, int patchIndex) {
  if (source == nullptr || action == nullptr) return nullptr;
  // Nothing runs while the engine is stopped or video is off, and only on ticks that the video
  // polling divider passes.
  if (gDontRun.load() || gVideoEnabled.load() == 0) return nullptr;
  if (!PassPollingDivider(kDividerVideo)) return nullptr;
  // An unchanged value counts as an idle tick for the action instead of finishing the check.
  if (!GetRawData(source)) {
    CountIdleTick(action);
    return nullptr;
  }
  FrontEndOptions o;
  o.idleCount = true;
  return FinishSourceCheck(action, patchIndex, VideoView(source), o);
}

void InstallVideoSourceCheck() {
  EnginePause pause;
  SetSourceCheck(&CheckVIDEOActivity);
}

void MakeVIDEOConnections() {
  // Lines stay as loaded while video is off; SwitchVideoInput calls this again when video comes
  // on.
  if (gVideoEnabled.load() == 0) return;
  EnginePause pause;
  const int current = gCurrentState.load();
  for (int s = 0; s < kStateRows; ++s) {
    for (int l = 0; l < kLinesPerState; ++l) {
      PatchRecord& line = PatchData[s][l];
      if (line.patchSrcType != kVideoSourceType || line.patchSrc.video == nullptr) continue;
      _vsrc* copy = line.patchSrc.video;
      // Each video line is marked bound. When its object and element exist, the whole live record,
      // value included, is copied over the line's copy; otherwise the copy keeps its own fields.
      copy->vsrcUnbound = 0;
      if (const _vsrc* live = Element(copy->vsrcObjectIndex, copy->vsrcElemIndex)) *copy = *live;
      // Only the lines of the state on screen are redrawn.
      if (s == current) gHooks->ShowPatchLine(l % kLinesPerState);
    }
  }
}

// ---- Display and browser --------------------------------------------------------------------------

void ShowRawVideoData() {
  if (gVideoEnabled.load() == 0 || gDontRun.load()) return;
  // Values are scaled by gDataRange and clamped to 0..range; a NaN fails v > 0 and becomes 0.
  // Closed object rows are skipped and keep their last values.
  const float range = gDataRange.load();
  for (int o = 0; o < ObjectCount(); ++o) {
    const VideoObject* obj = VideoObjectList[o];
    if (obj == nullptr || obj->voExpanded == 0) continue;
    for (int e = 0; e < kVideoObjectElements; ++e) {
      const _vsrc* s = Element(o, e);
      if (s == nullptr) continue;
      float v = ScaledValue(o, e, s->vsrcRange) * range;
      if (!(v > 0.0f)) v = 0.0f;
      if (v > range) v = range;
      RawVideoData[o][e] = v;
    }
  }
}

void SetVideoObjectRowOpen(int object, bool open) {
  // The open state is kept by position even when no object exists there, so UpdateVideoObjectList
  // can restore it.
  if (object < 0 || object >= kMaxVideoObjects) return;
  gObjectRowOpen[object] = open;
  if (VideoObject* obj = Object(object)) obj->voExpanded = open ? 1 : 0;
}

void UpdateVideoList() {
  for (int o = 0; o < ObjectCount(); ++o) {
    std::vector<int> changed;
    for (int e = 0; e < kVideoObjectElements; ++e) {
      // Only changed cells are sent. For each one the old value is updated and the value row id
      // (o+1)*kVideoRowsPerObject+e+1 is collected under parent o+1.
      if (RawVideoData[o][e] == OldRawVideoData[o][e]) continue;
      OldRawVideoData[o][e] = RawVideoData[o][e];
      changed.push_back((o + 1) * kVideoRowsPerObject + e + 1);
    }
    if (!changed.empty()) gHooks->VideoBrowserUpdateRows(o + 1, changed);
  }
}

void EnableVideoBrowser(int on) {
  // Turning the browser off moves the selection to the first source item and, when the patch tab
  // is shown, to the HID browser. In either case the object rows are refreshed.
  gHooks->EnableVideoSourceItem(on != 0);
  if (on == 0) {
    gHooks->SelectFirstSourceItem();
    if (gHooks->PatchTabShown()) gHooks->ShowHIDBrowser();
  }
  std::vector<int> rows;
  for (int o = 1; o <= ObjectCount(); ++o) rows.push_back(o);
  if (!rows.empty()) gHooks->VideoBrowserUpdateRows(0, rows);
}

VideoItemData VideoGetSetItemData(int item, VideoItemProperty property, bool setValue) {
  VideoItemData d;
  // Read only: a set request or a negative id gets the default, unsupported result.
  if (setValue || item < 0) return d;
  switch (property) {
    case VideoItemProperty::kContainer:
      d.supported = true;
      // Ids up to kVideoRowsPerObject, the root 0 included, are containers.
      d.isContainer = item <= kVideoRowsPerObject;
      return d;
    case VideoItemProperty::kParent:
      d.supported = true;
      // A value row's parent is item / kVideoRowsPerObject, which is the object row id o+1.
      d.parent = item > kVideoRowsPerObject ? item / kVideoRowsPerObject : 0;
      return d;
    case VideoItemProperty::kName: {
      if (item >= 1 && item <= kVideoRowsPerObject) {
        const VideoObject* obj = Object(item - 1);
        if (obj == nullptr) return d;
        d.supported = true;
        d.text = std::string(Name(obj->voName, sizeof obj->voName));
        return d;
      }
      int o = 0, e = 0;
      if (!DecodeValueItem(item, &o, &e)) return d;
      d.supported = true;
      d.text = std::string(Name(Element(o, e)->vsrcName, sizeof(_vsrc::vsrcName)));
      return d;
    }
    case VideoItemProperty::kValue: {
      int o = 0, e = 0;
      if (!DecodeValueItem(item, &o, &e)) return d;
      d.supported = true;
      // Shows RawVideoData with two decimals, so a closed object shows its last value and a
      // just-rebuilt one shows zero.
      d.text = FormatFixed(RawVideoData[o][e], 2);
      return d;
    }
  }
  return d;
}

void VideoItemNotification(int item, VideoNotification message) {
  // Notifications are ignored while the engine is stopped, including those sent by
  // OpenLastObjectRow.
  if (gDontRun.load()) return;
  switch (message) {
    case VideoNotification::kDoubleClick:
    case VideoNotification::kSelected: {
      if (item < 1 || item > ObjectCount()) return;
      // A single click acts only after the window has been shown once; a double click first shows
      // a hidden window.
      if (message == VideoNotification::kSelected && !gVideoShown) return;
      if (message == VideoNotification::kDoubleClick && !gHooks->VideoWindowVisible()) {
        gHooks->ShowVideoWindow();
        gVideoShown = true;
      }
      ShowSelectedVideoChannel(item - 1);
      gHooks->SetEditMenus();
      return;
    }
    case VideoNotification::kContainerOpened: {
      // An id within the object-row range but past the object count re-adds the object rows
      // instead of opening anything.
      if (item > ObjectCount() && item <= kVideoRowsPerObject) {
        AddObjectRows();
        return;
      }
      VideoObject* obj = Object(item - 1);
      if (obj == nullptr) return;
      SetVideoObjectRowOpen(item - 1, true);
      std::vector<int> rows;
      // Adds the element rows of object row `item` under it, with ids from
      // item*kVideoRowsPerObject+1 onwards.
      for (int e = 0; e < kVideoObjectElements; ++e) rows.push_back(item * kVideoRowsPerObject + e + 1);
      gHooks->VideoBrowserAddRows(item, rows);
      return;
    }
    case VideoNotification::kContainerClosed: {
      // An id below 1 gives a negative index, which SetVideoObjectRowOpen ignores.
      SetVideoObjectRowOpen(item - 1, false);
      return;
    }
  }
}

std::string VideoSourceText(const char* objectName, const char* valueName) {
  std::string object(Name(objectName, sizeof(VideoObject::voName)));
  // A name of kVideoDragNameCut characters or more is cut to that many and marked with a colon.
  // Were the cut 8, "LeftHandTracker" with "Coverage" would give "LeftHand: Coverage", and "Ball"
  // would give "Ball Coverage".
  if (CutUtf8Chars(object, kVideoDragNameCut - 1).size() < object.size())
    object = std::string(CutUtf8Chars(object, kVideoDragNameCut)) + ":";
  return object + " " + std::string(Name(valueName, sizeof(_vsrc::vsrcName)));
}

bool VideoAddDragItem(int item, std::string* text) {
  int o = 0, e = 0;
  // An object row drags the whole object (gVideoDragged 1), and its text names element 0; a value
  // row drags that element (gVideoDragged 0).
  if (item >= 1 && item <= kVideoRowsPerObject) {
    const VideoObject* obj = Object(item - 1);
    if (obj == nullptr || Element(item - 1, 0) == nullptr) return false;
    o = item - 1;
    gVideoDragged = 1;
  } else if (DecodeValueItem(item, &o, &e)) {
    gVideoDragged = 0;
  } else {
    return false;
  }
  if (text != nullptr) *text = VideoSourceText(VideoObjectList[o]->voName, Element(o, e)->vsrcName);
  gItemDragged = item;
  gDragType = kVideoSourceType;
  // The drag flags of the other source kinds are cleared, and gDragType marks the drag as video.
  gWiiDragged = 0;
  gDeviceDragged = 0;
  gSerialDragged = 0;
  return true;
}

void SetVideoElementName(int line, int object, int element) {
  const _vsrc* s = Element(object, element);
  if (s == nullptr || line < 0 || line + element >= kLinesPerState) return;
  gHooks->SetSourceText(kSourceTextControlBase + line + element,
                        VideoSourceText(VideoObjectList[object]->voName, s->vsrcName));
}

// ---- Video window -------------------------------------------------------------------------------

void ShowSelectedVideoChannel(int object) {
  // Bounded by the tracker's channel count; ChangeObjectNames and StoredSettingsWatch later use
  // the channel selected here.
  if (gOcuvel.channels == nullptr || object < 0 || object >= gOcuvel.channelCount.load()) return;
  gOcuvel.selectedChannel = static_cast<int16_t>(object);
  const OVChannel& ch = gOcuvel.channels[object];
  VideoChannelControls c;
  const VideoObject* obj = Object(object);
  // The object's name is preferred, falling back to the channel's own name.
  c.name = obj != nullptr ? std::string(Name(obj->voName, sizeof obj->voName))
                          : std::string(Name(ch.name, kOVNameSize));
  const int filters = OVGetFilterCount(&ch);
  // The view popup lists Input, then each filter in chain order, then Objects. With two filters,
  // Input is item 1, the filters are 2 and 3, and Objects is 4.
  c.viewItems.push_back("Input");
  for (int k = 1; k <= filters; ++k) {
    const char* n = OVFilterGetName(static_cast<int16_t>(OVGetFilterType(&ch, static_cast<int16_t>(k))));
    c.viewItems.push_back(n != nullptr ? n : "");
    const int type = OVGetFilterType(&ch, static_cast<int16_t>(k));
    // Filter types 1 to 4 tick the matching filter box; other types appear only in the popup.
    if (type >= 1 && type <= 4) c.filterBoxes[type - 1] = true;
  }
  c.viewItems.push_back("Objects");
  const int view = OVChannelGetViewPoint(&ch);
  // The objects view maps to the last item, a view within 1..filters+2 is used as it is, and
  // anything else shows Input (1).
  c.viewValue = view == kOVViewObjects ? filters + 2 : (view >= 1 && view <= filters + 2 ? view : 1);
  for (int k = 0; k < kOVFilterVarCount; ++k) c.sliders[k] = ch.filterVars[k];
  c.minObjectSize = ch.minObjectSize;
  c.maxObjectSize = ch.maxObjectSize;
  c.thresholdBW = ch.thresholdBW != 0;
  c.difSSUse = ch.difSSUse != 0;
  c.difSSAuto = ch.difSSAuto != 0;
  c.colorTableBlend = ch.colorTableBlend != 0;
  gHooks->SetVideoControls(c);
}

void ChangeObjectNames() {
  // Renames the object of the channel selected in the window.
  const int o = gOcuvel.selectedChannel;
  VideoObject* obj = Object(o);
  std::string text = gHooks->NameFieldText();
  if (obj == nullptr) {
    gObjectNameEdit = 0;
    return;
  }
  // "|" separates the values of the stored video file.
  if (text.find('|') != std::string::npos) {
    // The field goes back to the stored name and gObjectNameEdit stays set, so the edit is still
    // pending.
    WarnAlert(kAlertPipeCharacter);
    gHooks->SetNameFieldText(std::string(Name(obj->voName, sizeof obj->voName)));
    return;
  }
  // The name is cut to kVideoNameFieldLength UTF-8 characters before it is stored.
  text = std::string(CutUtf8Chars(text, kVideoNameFieldLength));
  // Return on the name as it stands is no edit.
  const std::string before(Name(obj->voName, sizeof obj->voName));
  CopyToField(obj->voName, sizeof obj->voName, text);
  // Counts as renamed when the stored name changed or the tracker channel's name differed from it;
  // only then is the configuration marked changed.
  bool renamed = before != Name(obj->voName, sizeof obj->voName);
  if (gOcuvel.channels != nullptr && o < gOcuvel.channelCount.load()) {
    OVChannel& ch = gOcuvel.channels[o];
    renamed = renamed || Name(ch.name, kOVNameSize) != Name(obj->voName, sizeof obj->voName);
    OVChannelSetName(&ch, obj->voName);
  }
  gHooks->SetNameFieldText(std::string(Name(obj->voName, sizeof obj->voName)));
  gHooks->DropNameFieldFocus();
  // Refreshes the object's row (id o+1) and the patch lines that show this object.
  gHooks->VideoBrowserUpdateRows(0, {o + 1});
  gObjectNameEdit = 0;
  RedrawObjectLines(o);
  if (renamed) gConfigChanged = 1;
}

namespace {

// What a package keeps of one tracked object: its entry of the video file (name, filter chain,
// flags, variables, object sizes) and its colour list in the preferences record. A control of
// the video window is an edit of the configuration only when it changes one of these; what
// changes only the view (the stage shown, a snapshot taken) is not.
struct StoredObjectSettings {
  std::string name;
  int filterCount = 0;
  int16_t filterTypes[kOVMaxFilters] = {};
  int16_t filterVars[kOVFilterVarCount] = {};
  uint8_t thresholdBW = 0, difSSUse = 0, difSSAuto = 0, colorTableBlend = 0;
  uint32_t minObjectSize = 0, maxObjectSize = 0;
  std::vector<OVColorValue> colors;
  // Defaulted equality compares every member, the colour list element by element.
  bool operator==(const StoredObjectSettings&) const = default;
};

// Snapshot of one channel's stored settings, or nothing when the channel does not exist; the
// colour count is capped at kOVMaxColorValues before copying.
std::optional<StoredObjectSettings> StoredSettingsOf(int channel) {
  if (gOcuvel.channels == nullptr || channel < 0 || channel >= gOcuvel.channelCount.load()) return std::nullopt;
  const OVChannel& ch = gOcuvel.channels[channel];
  StoredObjectSettings s;
  s.name = std::string(Name(ch.name, kOVNameSize));
  s.filterCount = ch.filterCount.load();
  std::copy(std::begin(ch.filterTypes), std::end(ch.filterTypes), s.filterTypes);
  std::copy(std::begin(ch.filterVars), std::end(ch.filterVars), s.filterVars);
  s.thresholdBW = ch.thresholdBW;
  s.difSSUse = ch.difSSUse;
  s.difSSAuto = ch.difSSAuto;
  s.colorTableBlend = ch.colorTableBlend;
  s.minObjectSize = ch.minObjectSize;
  s.maxObjectSize = ch.maxObjectSize;
  const uint32_t colors = std::min<uint32_t>(ch.colorValueCount, kOVMaxColorValues);
  s.colors.assign(ch.colorValues, ch.colorValues + colors);
  return s;
}

// Sets gConfigChanged when the selected object's stored settings differ at the end of a window
// event from what they were at its start, whichever way the event ends (a handler that fails half
// way may have changed the chain already). A click that leaves every value as it was is no edit.
class StoredSettingsWatch {
 public:
  // channel_ is declared before before_, so it is set first and before_ reads the right channel.
  // The channel stays fixed even if the event changes the selection.
  StoredSettingsWatch() : channel_(gOcuvel.selectedChannel), before_(StoredSettingsOf(channel_)) {}
  ~StoredSettingsWatch() {
    // A channel absent at the start is never reported; one removed since the start compares
    // unequal and is reported.
    if (before_ && StoredSettingsOf(channel_) != before_) gConfigChanged = 1;
  }
  StoredSettingsWatch(const StoredSettingsWatch&) = delete;
  StoredSettingsWatch& operator=(const StoredSettingsWatch&) = delete;

 private:
  int channel_;
  std::optional<StoredObjectSettings> before_;
};

}  // namespace

int VideoHooks::RunTrackerCommand(uint32_t command) { return OVUIRunCommand(&gOcuvel, command); }

void VideoHooks::PickColor(int x, int y, bool remove) {
  // A point beyond the 16-bit range of the view lies outside every frame.
  constexpr int kLimit = std::numeric_limits<int16_t>::max();
  // Coordinates are checked before they are narrowed to int16_t, so a far point cannot wrap into
  // the frame.
  if (x < -kLimit || x > kLimit || y < -kLimit || y > kLimit) return;
  // With remove set, the colour is taken out of the table instead of added.
  OVUISetColorTable(&gOcuvel, static_cast<int16_t>(x), static_cast<int16_t>(y), remove ? 1 : 0);
}

bool videoWindowEventHandler(const VideoWindowEvent& event) {
  // Closing, by the close box or by the command, commits a pending name and hides the window; it
  // is the only event reported as handled.
  if (event.kind == VideoWindowEvent::kClose ||
      (event.kind == VideoWindowEvent::kCommand && event.command == VideoCommand("clos"))) {
    // Closing the window takes a name still being typed, as Return does.
    if (gObjectNameEdit != 0) ChangeObjectNames();
    gHooks->HideVideoWindow();
    return true;
  }
  // From here every return, the early ones included, lets the watch compare the selected object's
  // settings. busy is set to 1 while the event is handled.
  const StoredSettingsWatch watch;
  gOcuvel.busy = 1;
  switch (event.kind) {
    case VideoWindowEvent::kMouseDown:
      if (gHooks->ColorTableBoxOn() && event.control == kVideoViewControl) {
        // When blending is off, a colour pick first turns it on by ticking the box and running
        // CtBl. The secondary button, or the control key alone, removes the colour instead of
        // adding it.
        if (!gHooks->BlendBoxOn()) {
          gHooks->SetBlendBox(true);
          gHooks->RunTrackerCommand(VideoCommand("CtBl"));
        }
        gHooks->PickColor(event.x, event.y, event.secondaryButton || event.controlKeyAlone);
      }
      gOcuvel.busy = 0;
      return false;
    case VideoWindowEvent::kRawKeyDown:
      if ((event.key == kKeyReturn || event.key == kKeyEnter) && gObjectNameEdit != 0) ChangeObjectNames();
      gOcuvel.busy = 0;
      return false;
    default:
      break;
  }
  if (event.command == VideoCommand("Vinm")) {
    // Starts a name edit, which is taken on Return, Enter or close.
    gObjectNameEdit = 1;
  } else {
    static constexpr uint32_t kTrackerCommands[] = {
        VideoCommand("EnTh"), VideoCommand("EnDi"), VideoCommand("EnCt"), VideoCommand("EnDe"),
        VideoCommand("ThBW"), VideoCommand("DfUS"), VideoCommand("DfAS"), VideoCommand("DfMS"),
        VideoCommand("CtBl"), VideoCommand("CtCl"), VideoCommand("ChCV"), VideoCommand("FtSV"),
        VideoCommand("OTOS"), VideoCommand("OTOB")};
    // Only listed commands reach the tracker; any other command just resets the cursor.
    for (uint32_t c : kTrackerCommands) {
      if (c != event.command) continue;
      if (gHooks->RunTrackerCommand(c) != 0) return false;  // busy stays as the handler left it
      break;
    }
  }
  gHooks->ResetCursor();
  gOcuvel.busy = 0;
  return false;
}

// ---- Camera -------------------------------------------------------------------------------------

// Video off: the camera is closed (recording stopped, its channel and buffers released) so that
// other programs can open it; the tracker keeps its objects.
namespace {
void ReleaseVideoCamera() {
  // Recording is stopped only when a grabber exists; the channel is disposed in either case.
  if (gOcuvel.sequenceGrabber) OVVideoStop(&gOcuvel);
  OVVideoDisposeChannel(&gOcuvel);
}
}  // namespace

int ChangeVideoCamera(int camera) {
  // A camera index outside the count or the table is refused with 0.
  if (camera < 0 || camera >= gOcuvel.cameraCount ||
      camera >= static_cast<int>(gOcuvel.cameraTable.size()))
    return 0;
  // With video off, any open camera is closed and the choice is stored; the return is 0.
  if (gVideoEnabled.load() == 0) {
    // Opened when video is switched on.
    ReleaseVideoCamera();
    gOcuvel.selectedCamera = camera;
    return 0;
  }
  // Returns 0 without change when the same camera is already open, or when there is no grabber; in
  // the second case the choice is not stored.
  if (camera == gOcuvel.selectedCamera && gOcuvel.sgChannel) return 0;
  if (!gOcuvel.sequenceGrabber) return 0;
  ReleaseVideoCamera();
  // The choice stands even when the camera cannot be opened now: the grabber's idle time tries
  // it again, and no other camera is opened behind it.
  gOcuvel.selectedCamera = camera;
  const int r = OVVideoSetSGChannel(&gOcuvel, gOcuvel.cameraTable[camera].deviceName);
  // Recording starts only when the channel opened; the tracker's result is returned.
  if (r == 0) OVVideoStartRecord(&gOcuvel);
  return r;
}

int SwitchVideoInput(int on) {
  // The switch is stored first because InitVideo opens the camera only when it reads video as on.
  gVideoEnabled.store(on != 0 ? 1 : 0);
  if (on == 0) {
    ReleaseVideoCamera();
    EnableVideoBrowser(0);
    return 0;
  }
  int running = 0;
  // No grabber or no channels means start-up never finished.
  if (!gOcuvel.sequenceGrabber || gOcuvel.channels == nullptr) {
    // Never started (or no camera then): the whole start, with the browser's objects.
    running = InitVideoBrowser();
  } else {
    EnableVideoBrowser(1);
    // gVideoInDevice when it is valid, otherwise camera 0.
    const int camera =
        gVideoInDevice >= 0 && gVideoInDevice < gOcuvel.cameraCount ? gVideoInDevice : 0;
    if (!gOcuvel.sgChannel && camera < static_cast<int>(gOcuvel.cameraTable.size())) {
      gOcuvel.selectedCamera = camera;
      // The grabber's idle time opens or restarts it should this fail.
      if (OVVideoSetSGChannel(&gOcuvel, gOcuvel.cameraTable[camera].deviceName) == 0)
        OVVideoStartRecord(&gOcuvel);
    }
    // Reports running only when a camera channel is open now.
    running = gOcuvel.sgChannel ? 1 : 0;
  }
  // Lines loaded while video was off are bound to the tracker's objects now.
  MakeVIDEOConnections();
  return running;
}

void ChangeVideoResolution(int r) {
  // Resolutions 1, 2 and 3 divide the view by 1, 2 and 4, so a 640×480 view at 3 gives 160×120. A
  // failed resize leaves every range as it was.
  if (r < 1 || r > 3) return;
  const int w = gOcuvel.viewRect.right - gOcuvel.viewRect.left;
  const int h = gOcuvel.viewRect.bottom - gOcuvel.viewRect.top;
  const int div = r == 1 ? 1 : (r == 2 ? 2 : 4);
  if (OVSetResolution(&gOcuvel, w / div, h / div) != 0) return;
  // The ranges of Coverage and the sizes follow the new frame, in the list and the patch lines.
  EnginePause pause;
  for (int o = 0; o < ObjectCount(); ++o)
    for (int e = 0; e < kVideoObjectElements; ++e)
      if (_vsrc* s = Element(o, e)) s->vsrcRange = ElementRange(e);
  // Patch lines hold their own copies, so their ranges are updated too; element 0 keeps its range
  // of 2.
  for (auto& state : PatchData)
    for (auto& line : state)
      if (line.patchSrcType == kVideoSourceType && line.patchSrc.video != nullptr &&
          line.patchSrc.video->vsrcElemIndex >= 0 && line.patchSrc.video->vsrcElemIndex < kVideoObjectElements)
        line.patchSrc.video->vsrcRange = ElementRange(line.patchSrc.video->vsrcElemIndex);
}

void CreateVideoInputMenus() {
  std::vector<std::string> names;
  for (const OVCameraEntry& c : gOcuvel.cameraTable) names.push_back(c.name);
  int preferred = gVideoInDevice;
  if (preferred < 0 || preferred >= gOcuvel.cameraCount) preferred = 0;
  // The popup is 1-based, so camera index k is item k+1; an invalid preference selects the first
  // camera.
  gHooks->SetCameraPopup(names, preferred + 1);
  gOcuvel.selectedCamera = preferred;
}

void ShowVideoAdjuster() {
  // Capture pauses while the dialog is open and then returns to the switch as it was, so that the
  // dialog never turns video on behind the preference.
  const int32_t was = gVideoEnabled.load();
  gVideoEnabled.store(0);
  gHooks->ShowGrabberSettings();
  gVideoEnabled.store(was);
}

// Returns this file's state and hooks to their start values; tracker channels are not removed
// here.
void ResetVideoSources() {
  ReleaseVideoObjects(kMaxVideoObjects);
  gMaxVideoObjects = 0;
  gVideoInDevice = 0;
  gVideoShown = false;
  gObjectNameEdit = 0;
  std::memset(RawVideoData, 0, sizeof RawVideoData);
  std::memset(OldRawVideoData, 0, sizeof OldRawVideoData);
  std::fill(std::begin(gObjectRowOpen), std::end(gObjectRowOpen), false);
  gHooks = &gNoHooks;
}

}  // namespace zm
