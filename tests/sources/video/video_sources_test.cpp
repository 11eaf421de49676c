// Tracked video objects as patch sources: start-up with the scripted grabber, synthetic frames fed
// through the tracker into patch lines on the tick, the object list, the browser's data and drags,
// the video window's logic and the camera and size changes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/connect/connect.h"
#include "engine/front_end.h"
#include "engine/model.h"
#include "engine/output.h"
#include "engine/sources.h"
#include "engine/tick.h"
#include "platform/alerts.h"
#include "platform/pause.h"
#include "sources/video/video_sources.h"
#include "tracker/window_controls.h"
#include "tests/tracker/capture_fixture.h"

namespace zm::testing {
namespace {

class FakeVideoHooks : public VideoHooks {
 public:
  void VideoBrowserAddRows(int container, const std::vector<int>& ids) override {
    added.push_back({container, ids});
  }
  void VideoBrowserRemoveAllRows() override { ++removedAll; }
  void VideoBrowserUpdateRows(int container, const std::vector<int>& ids) override {
    updated.push_back({container, ids});
  }
  void EnableVideoSourceItem(bool on) override { itemEnabled = on ? 1 : 0; }
  void SelectFirstSourceItem() override { ++firstItemSelected; }
  bool PatchTabShown() override { return true; }
  void ShowHIDBrowser() override { ++hidBrowserShown; }
  void ShowPatchLine(int line) override { redrawn.push_back(line); }
  void SetSourceText(int control, const std::string& text) override { sourceTexts[control] = text; }
  void SetVideoPrefCheckBox(int value, bool enabled) override { prefBox = {value, enabled}; }
  void SetCameraPopup(const std::vector<std::string>& names, int value) override {
    cameraNames = names;
    cameraValue = value;
  }
  void* VideoWindowRef() override { return &window; }
  OVVideoView* VideoViewRef() override { return &view; }
  bool VideoWindowVisible() override { return visible; }
  void ShowVideoWindow() override { visible = true; }
  void HideVideoWindow() override { visible = false; }
  void SetVideoControls(const VideoChannelControls& c) override {
    controls = c;
    ++controlsShown;
  }
  std::string NameFieldText() override { return nameField; }
  void SetNameFieldText(const std::string& text) override { nameField = text; }
  void DropNameFieldFocus() override { ++focusDropped; }
  void ShowGrabberSettings() override { enabledDuringDialog = gVideoEnabled.load(); }
  int RunTrackerCommand(uint32_t command) override {
    if (routeToTracker) return VideoHooks::RunTrackerCommand(command);
    commands.push_back(command);
    busyDuringCommand = gOcuvel.busy;
    if (commandEffect) commandEffect();
    return commandResult;
  }
  void PickColor(int x, int y, bool remove) override {
    if (routeToTracker) return VideoHooks::PickColor(x, y, remove);
    picks.push_back({x, y, remove});
  }
  bool ColorTableBoxOn() override { return colorTableOn; }
  bool BlendBoxOn() override { return blendOn; }
  void SetBlendBox(bool on) override { blendOn = on; }

  int window = 0;
  FakeVideoView view;
  std::vector<std::pair<int, std::vector<int>>> added, updated;
  int removedAll = 0, itemEnabled = -1, firstItemSelected = 0, hidBrowserShown = 0;
  std::vector<int> redrawn;
  std::map<int, std::string> sourceTexts;
  std::pair<int, bool> prefBox{-1, true};
  std::vector<std::string> cameraNames;
  int cameraValue = 0;
  bool visible = false;
  VideoChannelControls controls;
  int controlsShown = 0;
  std::string nameField;
  int focusDropped = 0;
  int enabledDuringDialog = -1;
  std::vector<uint32_t> commands;
  int commandResult = 0;
  std::function<void()> commandEffect;  // what the command does to the tracker
  uint8_t busyDuringCommand = 0;
  struct Pick {
    int x, y;
    bool remove;
  };
  std::vector<Pick> picks;
  bool colorTableOn = false, blendOn = false;
  bool routeToTracker = false;  // use the default routing to the tracker's window handlers
};

// The window's controls for the tracker's handlers: values by id and the view popup's items.
class FakeTrackerControls : public OVControlsWindow {
 public:
  std::map<int, int32_t> values, maximums;
  std::vector<std::string> viewItems{"Input", "Objects"};
  int GetControlValue(int id, int32_t* v) override { return *v = values[id], 0; }
  int SetControlValue(int id, int32_t v) override { return values[id] = v, 0; }
  int GetControlMaximum(int id, int32_t* m) override { return *m = maximums[id], 0; }
  int SetControlMaximum(int id, int32_t m) override { return maximums[id] = m, 0; }
  int InsertMenuItem(int, int after, const char* text) override {
    viewItems.insert(viewItems.begin() + after, text);
    return 0;
  }
  int DeleteMenuItem(int, int item) override {
    viewItems.erase(viewItems.begin() + (item - 1));
    return 0;
  }
  int EnableControl(int, bool) override { return 0; }
  int DrawControl(int) override { return 0; }
};

class RecordingOutput : public OutputObserver {
 public:
  void OutputGenerated(int patchIndex, const _action& a) override { sent.push_back({patchIndex, a.actOutValue}); }
  std::vector<std::pair<int, float>> sent;
};

int ValueItem(int object, int element) { return (object + 1) * kVideoRowsPerObject + element + 1; }

class VideoSources : public ::testing::Test {
 protected:
  void SetUp() override {
    OVResetTracker();
    ResetPauseState();
    ResetFakeCapture();
    ResetEngineModel();
    ResetSourceChecks();
    ResetPollingDividers();
    ResetConnectState();
    ResetVideoSources();
    Script().devices = {Camera("Cam A", "Camera 1"), Camera("Cam B", "Camera 2")};
    OVSetReportHook(&CaptureReport);
    OVSetCaptureFactory(&MakeFakeCapture);
    OVSetTimerHooks(&timers);
    hooks.view.width = 64;
    hooks.view.height = 48;
    SetVideoHooks(&hooks);
    SetOutputObserver(&out);
    InstallVideoSourceCheck();
    gVideoEnabled.store(1);
    gVideoInResolution.store(1);
    gMaxVideoObjects = 2;
  }
  void TearDown() override {
    SetOutputObserver(nullptr);
    ResetEngineModel();
    ResetVideoSources();
    ResetSourceChecks();
    ResetConnectState();
    OVResetTracker();
    ResetFakeCapture();
    ResetPauseState();
  }

  static OVFakeCaptureScript& Script() { return FakeCaptureScript(); }
  void Start() {
    ASSERT_EQ(InitVideoBrowser(), 1);
    ASSERT_EQ(gMaxVideoObjects, 2);
  }
  _action* PlainAction() {
    EXPECT_EQ(CreateAction(nullptr, 2), 1);
    _action* a = ActionList[gMaxActions - 1];
    a->actFilter = 0.0f;
    return a;
  }
  // Publishes tracker values of object `o` as the extraction would.
  static void SetObject(int o, float detected, float pixels, float x) {
    OVChannel& ch = gOcuvel.channels[o];
    if (ch.filterCount.load() == 0) {
      ASSERT_EQ(OVFilterAdd(&ch, kOVFilterThreshold), 0);
    }
    ch.object.values[kOVElemDetected].store(detected);
    ch.object.values[kOVElemCoverage].store(pixels);
    ch.object.values[kOVElemXCenter].store(x);
  }
  // The last value line `line` sent, or -1.
  float LastSent(int line) const {
    float v = -1.0f;
    for (const auto& [index, value] : out.sent)
      if (index == line) v = value;
    return v;
  }

  FakeVideoHooks hooks;
  FakeTimerHooks timers;
  RecordingOutput out;
};

TEST_F(VideoSources, StartUpBuildsChannelsObjectsRowsAndCameraMenu) {
  Start();
  EXPECT_EQ(gOcuvel.channelCount.load(), 2);
  EXPECT_EQ(gOcuvel.width, 64);
  EXPECT_EQ(gOcuvel.height, 48);
  EXPECT_EQ(gOcuvel.reflection, 1);
  EXPECT_EQ(Script().openedDevice, "Cam A");
  EXPECT_EQ(hooks.cameraNames, (std::vector<std::string>{"Camera 1", "Camera 2"}));
  EXPECT_EQ(hooks.cameraValue, 1);
  EXPECT_EQ(hooks.itemEnabled, 1);

  const int32_t ranges[6] = {2, 64 * 48, 64, 48, 64, 48};
  for (int o = 0; o < 2; ++o) {
    const VideoObject* obj = VideoObjectList[o];
    ASSERT_NE(obj, nullptr);
    EXPECT_STREQ(obj->voName, gOcuvel.channels[o].name);
    EXPECT_EQ(obj->voNumElements, 6);
    for (int e = 0; e < 6; ++e) {
      const _vsrc* s = obj->voElements[e];
      ASSERT_NE(s, nullptr);
      EXPECT_STREQ(s->vsrcName, kVideoElementNames[e]);
      EXPECT_EQ(s->vsrcElemIndex, e);
      EXPECT_EQ(s->vsrcObjectIndex, o);
      EXPECT_EQ(s->vsrcRange, ranges[e]);
      EXPECT_EQ(s->vsrcUnbound, 0);
    }
  }
  EXPECT_STREQ(kVideoElementNames[2], "X-pos center");
  // Object rows, then the last object opened with its six value rows.
  ASSERT_GE(hooks.added.size(), 2u);
  EXPECT_EQ(hooks.added[hooks.added.size() - 2], (std::pair<int, std::vector<int>>{0, {1, 2}}));
  EXPECT_EQ(hooks.added.back(), (std::pair<int, std::vector<int>>{2, {25, 26, 27, 28, 29, 30}}));
  EXPECT_EQ(VideoObjectList[1]->voExpanded, 1);
}

TEST_F(VideoSources, WithoutCameraOrGrabberVideoIsUnavailable) {
  struct Case {
    const char* what;
    bool available;
    bool cameras;
  };
  for (const Case c : {Case{"no camera", true, false}, Case{"no grabber", false, true}}) {
    SCOPED_TRACE(c.what);
    OVResetTracker();
    OVSetCaptureFactory(&MakeFakeCapture);
    OVSetTimerHooks(&timers);
    ResetFakeCapture();
    Script().available = c.available;
    if (c.cameras) Script().devices = {Camera("Cam A", "Camera 1")};
    gVideoEnabled.store(1);
    gMaxVideoObjects = 3;
    hooks.prefBox = {-1, true};
    EXPECT_EQ(InitVideoBrowser(), 0);
    EXPECT_EQ(gMaxVideoObjects, 0);
    EXPECT_EQ(gVideoEnabled.load(), 0);
    EXPECT_EQ(hooks.itemEnabled, 0);
    EXPECT_EQ(VideoObjectList[0], nullptr);
    if (!c.cameras) {
      EXPECT_EQ(hooks.prefBox, (std::pair<int, bool>{0, false}));
    }
  }
}

TEST_F(VideoSources, SyntheticFramesReachPatchLinesThroughTheTick) {
  Start();
  ASSERT_EQ(OVFilterAdd(&gOcuvel.channels[0], kOVFilterThreshold), 0);
  PlainAction();
  ASSERT_EQ(ConnectVideo2Action(0, ValueItem(0, kOVElemDetected), kModeFirstAction), kConnectDone);
  ASSERT_EQ(ConnectVideo2Action(1, ValueItem(0, kOVElemCoverage), kModeFirstAction), kConnectDone);
  ASSERT_EQ(gMaxPatches[0], 2);
  ActionList[0]->actFilter = 0.0f;

  // A grey 16 x 12 rectangle on black: inside the threshold band, the rest is dropped.
  const OVImageDescription d = Script().description;
  std::vector<uint8_t> frame = OVFakeSolidFrame(d, 0, 0, 0);
  OVFakePaintRect(&frame, d, 8, 8, 16, 12, 100, 100, 100);
  Script().frames.push_back(OVFakeFrame{40, frame});
  OVSGIdleLoop(nullptr, &gOcuvel);  // starts recording
  OVSGIdleLoop(nullptr, &gOcuvel);  // delivers the frame
  OVChannelDataDistributer(nullptr, &gOcuvel);
  const float pixels = OVChannelGetElementValue(&gOcuvel, 0, kOVElemCoverage);
  ASSERT_EQ(OVChannelGetElementValue(&gOcuvel, 0, kOVElemDetected), 2.0f);
  ASSERT_GT(pixels, 0.0f);

  SrcProcessTask();
  EXPECT_EQ(LastSent(0), 1.0f);  // Detected 2 / 2
  EXPECT_EQ(LastSent(1), pixels / (64.0f * 48.0f));
  EXPECT_EQ(PatchData[0][1].patchSrc.video->vsrcValue, pixels / (64.0f * 48.0f));

  // Unchanged values count idle ticks and send nothing.
  out.sent.clear();
  const int idle = ActionList[0]->actIdleTicks;
  SrcProcessTask();
  EXPECT_TRUE(out.sent.empty());
  EXPECT_GT(ActionList[0]->actIdleTicks, idle);

  // Video switched off: every video line is silent at once, even for new values.
  gOcuvel.channels[0].object.values[kOVElemDetected].store(0.0f);
  gVideoEnabled.store(0);
  SrcProcessTask();
  EXPECT_TRUE(out.sent.empty());
  gVideoEnabled.store(1);
  SrcProcessTask();
  EXPECT_EQ(LastSent(0), 0.0f);
}

TEST_F(VideoSources, RawReadScalesDetectedAndCoverageAndSkipsWhenUnboundOrPaused) {
  Start();
  SetObject(0, 2.0f, 64.0f * 48.0f / 2.0f, 0.25f);
  struct Case {
    int element;
    int32_t range;
    int unbound;
    bool paused;
    int changed;
    float value;
  };
  const Case cases[] = {
      {kOVElemDetected, 2, 0, false, 1, 1.0f},
      {kOVElemCoverage, 64 * 48, 0, false, 1, 0.5f},
      {kOVElemXCenter, 64, 0, false, 1, 0.25f},  // already 0..1: not divided
      {kOVElemCoverage, 0, 0, false, 0, 0.0f},   // no frame size: no coverage, no division by 0
      {kOVElemDetected, 2, 1, false, 0, -1.0f},  // unbound: not read
      {kOVElemDetected, 2, 0, true, 0, -1.0f},   // engine paused: not read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    _vsrc s{};
    s.vsrcElemIndex = c.element;
    s.vsrcRange = c.range;
    s.vsrcUnbound = c.unbound;
    s.vsrcValue = -1.0f;
    s.vsrcOldValue = 0.0f;
    gDontRun.store(c.paused);
    EXPECT_EQ(GetRawData(&s), c.changed);
    EXPECT_EQ(s.vsrcValue, c.value);
    gDontRun.store(false);
  }
  // An object that no longer exists reads 0 through the tracker.
  _vsrc gone{};
  gone.vsrcObjectIndex = 7;
  gone.vsrcOldValue = 0.5f;
  EXPECT_EQ(GetRawData(&gone), 1);
  EXPECT_EQ(gone.vsrcValue, 0.0f);
  EXPECT_EQ(GetRawData(nullptr), 0);
  // The check itself does nothing while paused or with video off.
  _action* a = PlainAction();
  _vsrc s = *VideoObjectList[0]->voElements[0];
  gDontRun.store(true);
  EXPECT_EQ(CheckVIDEOActivity(&s, a, 0), nullptr);
  gDontRun.store(false);
  EXPECT_EQ(s.vsrcValue, 0.0f);
}

TEST_F(VideoSources, ConnectionsBindLoadedLinesAndKeepLinesOfMissingObjects) {
  Start();
  PlainAction();
  ASSERT_EQ(ConnectVideo2Action(0, ValueItem(1, kOVElemWidth), kModeFirstAction), kConnectDone);
  ASSERT_EQ(ConnectVideo2Action(1, ValueItem(0, kOVElemHeight), kModeFirstAction), kConnectDone);
  _vsrc* bound = PatchData[0][0].patchSrc.video;
  _vsrc* missing = PatchData[0][1].patchSrc.video;
  // As a loaded configuration leaves them: unbound, one naming an object that is not there.
  bound->vsrcUnbound = 1;
  bound->vsrcRange = 0;
  missing->vsrcUnbound = 1;
  missing->vsrcObjectIndex = 5;
  std::strcpy(missing->vsrcName, "Kept");

  gVideoEnabled.store(0);
  MakeVIDEOConnections();  // only while video is on
  EXPECT_EQ(bound->vsrcUnbound, 1);

  gVideoEnabled.store(1);
  hooks.redrawn.clear();
  MakeVIDEOConnections();
  EXPECT_EQ(bound->vsrcUnbound, 0);
  EXPECT_EQ(bound->vsrcRange, 64);
  EXPECT_EQ(bound->vsrcObjectIndex, 1);
  EXPECT_EQ(missing->vsrcUnbound, 0);
  EXPECT_EQ(missing->vsrcObjectIndex, 5);
  EXPECT_STREQ(missing->vsrcName, "Kept");
  EXPECT_EQ(hooks.redrawn, (std::vector<int>{0, 1}));
}

TEST_F(VideoSources, ObjectCountFollowsThePreference) {
  Start();
  for (int wanted : {3, 1, 12, 0, 2}) {
    SCOPED_TRACE(wanted);
    gMaxVideoObjects = wanted;
    ChangeVideoObjects();
    const int expected = wanted > kMaxVideoObjects ? kMaxVideoObjects : wanted;
    EXPECT_EQ(gOcuvel.channelCount.load(), expected);
    EXPECT_EQ(gMaxVideoObjects, expected);
    for (int o = 0; o < kMaxVideoObjects; ++o) EXPECT_EQ(VideoObjectList[o] != nullptr, o < expected);
  }
  EXPECT_STREQ(VideoObjectList[1]->voName, "Object 2");
  RemoveVideoObjects();
  EXPECT_EQ(gOcuvel.channelCount.load(), 0);
  EXPECT_EQ(gMaxVideoObjects, 0);
  EXPECT_EQ(VideoObjectList[0], nullptr);

  // The video file reader's channels: with filters, or default ones.
  const int16_t types[4] = {kOVFilterThreshold, kOVFilterDespeckle, 0, 0};
  const bool flags[4] = {false, false, false, false};
  const int vars[9] = {20, 200, 35, 2, 5, 1, 2, 20, 200};
  EXPECT_EQ(AddVideoChannel(2, types, flags, vars, "Hand"), 0);
  EXPECT_EQ(AddVideoChannel(0, types, flags, vars, "Ignored"), 0);
  gMaxVideoObjects = 2;
  CreateVideoObjects();
  EXPECT_STREQ(VideoObjectList[0]->voName, "Hand");
  EXPECT_EQ(OVGetFilterCount(&gOcuvel.channels[0]), 2);
  EXPECT_STREQ(VideoObjectList[1]->voName, "Object 2");
}

TEST_F(VideoSources, DragTextsAndDragState) {
  Start();
  OVChannelSetName(&gOcuvel.channels[0], "Hand");
  OVChannelSetName(&gOcuvel.channels[1], "LongObjectName");
  UpdateVideoObjectList();
  struct Case {
    int item;
    bool draggable;
    const char* text;
    int wholeObject;
  };
  const Case cases[] = {
      {1, true, "Hand Detected", 1},
      {2, true, "LongObje: Detected", 1},
      {ValueItem(0, 1), true, "Hand Coverage", 0},
      {ValueItem(1, 5), true, "LongObje: Height", 0},
      {0, false, "", 0},
      {3, false, "", 0},                 // no third object
      {11, false, "", 0},
      {12, false, "", 0},
      {ValueItem(2, 0), false, "", 0},   // value of a missing object
      {ValueItem(0, 6), false, "", 0},   // element 6 does not exist
      {-5, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    gDragType = 0;
    gItemDragged = -1;
    gWiiDragged = gDeviceDragged = gSerialDragged = 1;
    std::string text;
    EXPECT_EQ(VideoAddDragItem(c.item, &text), c.draggable);
    if (!c.draggable) {
      EXPECT_EQ(gDragType, 0);
      continue;
    }
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(gDragType, 7);
    EXPECT_EQ(gItemDragged, c.item);
    EXPECT_EQ(gVideoDragged, c.wholeObject);
    EXPECT_EQ(gWiiDragged + gDeviceDragged + gSerialDragged, 0);
  }
  // Seven characters stay whole; eight are cut with ":".
  EXPECT_EQ(VideoSourceText("Seven77", "Width"), "Seven77 Width");
  EXPECT_EQ(VideoSourceText("Object 1", "Width"), "Object 1: Width");

  // The patch line texts of a whole object dropped on line 3.
  for (int e = 0; e < 6; ++e) SetVideoElementName(3, 1, e);
  EXPECT_EQ(hooks.sourceTexts[1003], "LongObje: Detected");
  EXPECT_EQ(hooks.sourceTexts[1008], "LongObje: Height");
  SetVideoElementName(22, 0, 5);  // beyond the page
  SetVideoElementName(0, 4, 0);   // no such object
  EXPECT_EQ(hooks.sourceTexts.size(), 6u);
}

TEST_F(VideoSources, BrowserItemDataAndDisplayValues) {
  Start();
  SetObject(1, 2.0f, 64.0f * 48.0f / 4.0f, 0.5f);
  using P = VideoItemProperty;
  EXPECT_TRUE(VideoGetSetItemData(2, P::kContainer).isContainer);
  EXPECT_TRUE(VideoGetSetItemData(12, P::kContainer).isContainer);
  EXPECT_FALSE(VideoGetSetItemData(13, P::kContainer).isContainer);
  EXPECT_EQ(VideoGetSetItemData(ValueItem(1, 3), P::kParent).parent, 2);
  EXPECT_EQ(VideoGetSetItemData(2, P::kParent).parent, 0);
  EXPECT_EQ(VideoGetSetItemData(2, P::kName).text, "Object 2");
  EXPECT_EQ(VideoGetSetItemData(ValueItem(1, 2), P::kName).text, "X-pos center");
  EXPECT_FALSE(VideoGetSetItemData(5, P::kName).supported);
  EXPECT_FALSE(VideoGetSetItemData(ValueItem(4, 0), P::kValue).supported);
  EXPECT_FALSE(VideoGetSetItemData(2, P::kName, true).supported);  // setting is refused

  // Only open objects are polled; values in user units, clamped.
  gDataRange.store(127.0f);
  VideoObjectList[0]->voExpanded = 0;
  gOcuvel.channels[1].object.values[kOVElemYCenter].store(3.0f);
  gDontRun.store(true);
  ShowRawVideoData();
  EXPECT_EQ(RawVideoData[1][0], 0.0f);
  gDontRun.store(false);
  ShowRawVideoData();
  EXPECT_EQ(RawVideoData[1][0], 127.0f);
  EXPECT_EQ(RawVideoData[1][1], 0.25f * 127.0f);
  EXPECT_EQ(RawVideoData[1][2], 0.5f * 127.0f);
  EXPECT_EQ(RawVideoData[1][3], 127.0f);
  EXPECT_EQ(VideoGetSetItemData(ValueItem(1, 0), P::kValue).text, "127.00");
  EXPECT_EQ(VideoGetSetItemData(ValueItem(1, 1), P::kValue).text, "31.75");

  hooks.updated.clear();
  UpdateVideoList();
  ASSERT_EQ(hooks.updated.size(), 1u);
  EXPECT_EQ(hooks.updated[0], (std::pair<int, std::vector<int>>{2, {25, 26, 27, 28}}));
  UpdateVideoList();
  EXPECT_EQ(hooks.updated.size(), 1u);  // nothing changed since

  // Closing a row stops its polling.
  VideoItemNotification(2, VideoNotification::kContainerClosed);
  EXPECT_EQ(VideoObjectList[1]->voExpanded, 0);
}

TEST_F(VideoSources, OpenRowsStayOpenWhenTheObjectsAreMadeAgain) {
  Start();
  gMaxVideoObjects = 3;
  ChangeVideoObjects();
  VideoItemNotification(1, VideoNotification::kContainerOpened);
  VideoItemNotification(2, VideoNotification::kContainerClosed);
  struct Step {
    const char* what;
    void (*run)();
  };
  const Step steps[] = {
      {"same count", [] { ChangeVideoObjects(); }},
      {"more objects", [] { gMaxVideoObjects = 4; ChangeVideoObjects(); }},
      {"objects of a package", [] {
         RemoveVideoObjects();
         gMaxVideoObjects = 3;
         CreateVideoObjects();
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The first object's row stays open, the second stays closed, the last is opened.
    const int last = gMaxVideoObjects - 1;
    EXPECT_EQ(VideoObjectList[0]->voExpanded, 1);
    EXPECT_EQ(VideoObjectList[1]->voExpanded, 0);
    EXPECT_EQ(VideoObjectList[last]->voExpanded, 1);
    // Its values go on being shown.
    SetObject(0, 2.0f, 100.0f, 0.5f);
    ShowRawVideoData();
    EXPECT_EQ(RawVideoData[0][kOVElemXCenter], 0.5f * gDataRange.load());
  }
  // Fewer objects: a row that went away is closed when its object comes back.
  VideoItemNotification(4, VideoNotification::kContainerOpened);
  gMaxVideoObjects = 2;
  ChangeVideoObjects();
  VideoItemNotification(2, VideoNotification::kContainerClosed);
  gMaxVideoObjects = 4;
  ChangeVideoObjects();
  EXPECT_EQ(VideoObjectList[2]->voExpanded, 0);
  EXPECT_EQ(VideoObjectList[3]->voExpanded, 1);  // the last, opened again
}

TEST_F(VideoSources, RowsShowTheVideoWindowAndSwitchObjects) {
  Start();
  ASSERT_EQ(OVFilterAdd(&gOcuvel.channels[1], kOVFilterColorTable), 0);
  ASSERT_EQ(OVFilterAdd(&gOcuvel.channels[1], kOVFilterThreshold), 0);
  gOcuvel.channels[1].viewPoint = kOVViewObjects;
  gOcuvel.channels[1].thresholdBW = 1;

  // Selecting before the window was shown from the browser does nothing.
  VideoItemNotification(2, VideoNotification::kSelected);
  EXPECT_EQ(hooks.controlsShown, 0);
  // Ignored while the engine is paused.
  gDontRun.store(true);
  VideoItemNotification(2, VideoNotification::kDoubleClick);
  gDontRun.store(false);
  EXPECT_FALSE(hooks.visible);

  VideoItemNotification(2, VideoNotification::kDoubleClick);
  EXPECT_TRUE(hooks.visible);
  EXPECT_TRUE(gVideoShown);
  EXPECT_EQ(gOcuvel.selectedChannel, 1);
  EXPECT_EQ(hooks.controls.name, "Object 2");
  ASSERT_EQ(hooks.controls.viewItems.size(), 4u);
  EXPECT_EQ(hooks.controls.viewItems[1], OVFilterGetName(kOVFilterColorTable));
  EXPECT_EQ(hooks.controls.viewValue, 4);  // the objects view is the last item
  EXPECT_TRUE(hooks.controls.filterBoxes[0]);
  EXPECT_FALSE(hooks.controls.filterBoxes[1]);
  EXPECT_TRUE(hooks.controls.filterBoxes[2]);
  EXPECT_TRUE(hooks.controls.thresholdBW);
  EXPECT_EQ(hooks.controls.sliders[1], kOVDefaultFilterVars[1]);
  EXPECT_EQ(hooks.controls.minObjectSize, kOVDefaultMinObjectSize);

  VideoItemNotification(1, VideoNotification::kSelected);
  EXPECT_EQ(gOcuvel.selectedChannel, 0);
  EXPECT_EQ(hooks.controls.name, "Object 1");
  EXPECT_EQ(hooks.controls.viewItems.size(), 2u);
  VideoItemNotification(9, VideoNotification::kSelected);  // no such object
  EXPECT_EQ(gOcuvel.selectedChannel, 0);
}

TEST_F(VideoSources, RenamingAnObject) {
  Start();
  PlainAction();
  ASSERT_EQ(ConnectVideo2Action(0, ValueItem(1, 0), kModeFirstAction), kConnectDone);
  ASSERT_EQ(ConnectVideo2Action(1, ValueItem(0, 0), kModeFirstAction), kConnectDone);
  VideoItemNotification(2, VideoNotification::kDoubleClick);
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped(&alerts);

  // Return without the name field being edited does nothing.
  hooks.nameField = "Left hand";
  VideoWindowEvent key;
  key.kind = VideoWindowEvent::kRawKeyDown;
  key.key = 13;
  videoWindowEventHandler(key);
  EXPECT_STREQ(VideoObjectList[1]->voName, "Object 2");

  VideoWindowEvent edit;
  edit.command = VideoCommand("Vinm");
  videoWindowEventHandler(edit);
  EXPECT_EQ(gObjectNameEdit, 1);
  gConfigChanged = 0;
  hooks.redrawn.clear();
  key.key = 3;  // Enter
  videoWindowEventHandler(key);
  EXPECT_STREQ(VideoObjectList[1]->voName, "Left hand");
  EXPECT_STREQ(gOcuvel.channels[1].name, "Left hand");
  EXPECT_EQ(gObjectNameEdit, 0);
  EXPECT_EQ(gConfigChanged, 1);
  EXPECT_EQ(hooks.focusDropped, 1);
  EXPECT_EQ(hooks.redrawn, std::vector<int>{0});  // only the line of that object
  EXPECT_EQ(VideoGetSetItemData(2, VideoItemProperty::kName).text, "Left hand");
  // The name taken again as it stands is no edit.
  gConfigChanged = 0;
  gObjectNameEdit = 1;
  videoWindowEventHandler(key);
  EXPECT_EQ(gObjectNameEdit, 0);
  EXPECT_EQ(gConfigChanged, 0);

  // A long name is cut to 31 characters; "|" is refused.
  gObjectNameEdit = 1;
  hooks.nameField = std::string(40, 'n');
  ChangeObjectNames();
  EXPECT_EQ(std::string(VideoObjectList[1]->voName), std::string(31, 'n'));
  EXPECT_EQ(hooks.nameField, std::string(31, 'n'));
  gObjectNameEdit = 1;
  hooks.nameField = "a|b";
  ChangeObjectNames();
  EXPECT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(std::string(VideoObjectList[1]->voName), std::string(31, 'n'));
  EXPECT_EQ(gObjectNameEdit, 1);  // still editing

  // Closing the window, by its close box or its Close button, takes a name still being typed.
  for (const bool button : {false, true}) {
    const std::string typed = button ? "By the button" : "By the box";
    hooks.nameField = typed;
    gObjectNameEdit = 1;
    gConfigChanged = 0;
    hooks.visible = true;
    VideoWindowEvent close;
    if (button) close.command = VideoCommand("clos");
    else close.kind = VideoWindowEvent::kClose;
    EXPECT_TRUE(videoWindowEventHandler(close));
    EXPECT_FALSE(hooks.visible);
    EXPECT_EQ(std::string(VideoObjectList[1]->voName), typed);
    EXPECT_EQ(gObjectNameEdit, 0);
    EXPECT_EQ(gConfigChanged, 1);
  }
}

// A window event is an edit of the configuration when it changes what the package keeps of the
// selected object, also when its handler stops with an error half way; anything else is none.
TEST_F(VideoSources, WindowEventsMarkTheConfigurationChangedOnlyForAKeptChange) {
  Start();
  gOcuvel.selectedChannel = 1;
  OVChannel& ch = gOcuvel.channels[1];
  struct Case {
    const char* what;
    std::function<void()> effect;
    int result;
    bool kept;
  };
  const Case cases[] = {
      {"nothing", [] {}, 0, false},
      {"view point", [&] { ch.viewPoint = kOVViewObjects; }, 0, false},
      {"snapshot taken", [&] { ch.takeSnapshot = 1; }, 0, false},
      {"another object", [] { gOcuvel.channels[0].thresholdBW = 1; }, 0, false},
      {"filter added, then an error", [&] { OVFilterAdd(&ch, kOVFilterThreshold); }, kOVUIErrControlNotFound, true},
      {"filter removed", [&] { OVFilterRemove(&ch, 0); }, 0, true},
      {"variable", [&] { ch.filterVars[3] = static_cast<int16_t>(ch.filterVars[3] + 1); }, 0, true},
      {"flag", [&] { ch.difSSAuto = 1; }, 0, true},
      {"minimum size", [&] { ch.minObjectSize += 1; }, 0, true},
      {"maximum size", [&] { ch.maxObjectSize += 1; }, 0, true},
      {"colour", [&] { OVFilterSetColorValues(&ch, std::vector<OVColorValue>{{0xFF102030u, 1}}.data(), 1); },
       0, true},
      {"same colours", [&] { OVFilterSetColorValues(&ch, std::vector<OVColorValue>{{0xFF102030u, 1}}.data(), 1); },
       0, false},
      {"colours cleared", [&] { OVFilterClearColorTable(&ch); }, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gConfigChanged = 0;
    hooks.commandEffect = c.effect;
    hooks.commandResult = c.result;
    VideoWindowEvent e;
    e.command = VideoCommand("FtSV");
    videoWindowEventHandler(e);
    EXPECT_EQ(gConfigChanged, c.kept ? 1 : 0);
  }

  // A colour picked from the view is an edit; the blend switched on by the click is one too.
  hooks.commandEffect = nullptr;
  hooks.commandResult = 0;
  hooks.routeToTracker = false;
  hooks.colorTableOn = true;
  hooks.blendOn = true;
  VideoWindowEvent mouse;
  mouse.kind = VideoWindowEvent::kMouseDown;
  mouse.control = 100;
  gConfigChanged = 0;
  videoWindowEventHandler(mouse);  // the fake pick changes nothing
  EXPECT_EQ(gConfigChanged, 0);
  hooks.blendOn = false;
  hooks.commandEffect = [&] { ch.colorTableBlend = 1; };
  videoWindowEventHandler(mouse);
  EXPECT_EQ(gConfigChanged, 1);
}

TEST_F(VideoSources, VideoWindowCommandsAndColourPicking) {
  Start();
  hooks.visible = true;
  VideoWindowEvent close;
  close.kind = VideoWindowEvent::kClose;
  EXPECT_TRUE(videoWindowEventHandler(close));
  EXPECT_FALSE(hooks.visible);
  hooks.visible = true;
  VideoWindowEvent clos;
  clos.command = VideoCommand("clos");
  EXPECT_TRUE(videoWindowEventHandler(clos));
  EXPECT_FALSE(hooks.visible);

  for (const char* c : {"EnTh", "EnDi", "EnCt", "EnDe", "ThBW", "DfUS", "DfAS", "DfMS", "CtBl", "CtCl",
                        "ChCV", "FtSV", "OTOS", "OTOB"}) {
    VideoWindowEvent e;
    e.command = VideoCommand(*reinterpret_cast<const char(*)[5]>(c));
    EXPECT_FALSE(videoWindowEventHandler(e));
  }
  EXPECT_EQ(hooks.commands.size(), 14u);
  EXPECT_EQ(hooks.busyDuringCommand, 1);
  EXPECT_EQ(gOcuvel.busy, 0);
  VideoWindowEvent other;
  other.command = VideoCommand("xxxx");
  EXPECT_FALSE(videoWindowEventHandler(other));
  EXPECT_EQ(hooks.commands.size(), 14u);

  // Colour picks: only with the colour table on and over the view; the blend goes on first.
  VideoWindowEvent mouse;
  mouse.kind = VideoWindowEvent::kMouseDown;
  mouse.control = 100;
  mouse.x = 5;
  mouse.y = 6;
  videoWindowEventHandler(mouse);
  EXPECT_TRUE(hooks.picks.empty());
  hooks.colorTableOn = true;
  hooks.commands.clear();
  mouse.controlKeyAlone = true;
  videoWindowEventHandler(mouse);
  ASSERT_EQ(hooks.picks.size(), 1u);
  EXPECT_TRUE(hooks.picks[0].remove);
  EXPECT_EQ(hooks.picks[0].x, 5);
  EXPECT_TRUE(hooks.blendOn);
  EXPECT_EQ(hooks.commands, std::vector<uint32_t>{VideoCommand("CtBl")});
  mouse.control = 200;
  videoWindowEventHandler(mouse);
  EXPECT_EQ(hooks.picks.size(), 1u);
}

TEST_F(VideoSources, WindowCommandsAndPicksReachTheSelectedChannel) {
  Start();
  FakeTrackerControls controls;
  controls.maximums[kChannelViewID] = 2;
  controls.values[kChannelViewID] = 1;
  OVUISetControlsWindow(&gOcuvel, &controls);
  hooks.routeToTracker = true;
  gOcuvel.selectedChannel = 1;
  OVChannel& ch = gOcuvel.channels[1];
  auto command = [](const char (&c)[5]) {
    VideoWindowEvent e;
    e.command = VideoCommand(c);
    return videoWindowEventHandler(e);
  };

  controls.values[kFilterColorTableEnabledID] = 1;
  EXPECT_FALSE(command("EnCt"));
  ASSERT_EQ(OVGetFilterCount(&ch), 1);
  EXPECT_EQ(ch.viewPoint, 2);
  EXPECT_EQ(controls.viewItems, (std::vector<std::string>{"Input", "Color Table", "Objects"}));
  EXPECT_EQ(OVGetFilterCount(&gOcuvel.channels[0]), 0);

  // A click on the view switches the blend on and picks the colour under the point.
  const size_t rowWords = static_cast<size_t>(gOcuvel.captureRowBytes) / 4;
  const uint32_t green = 0xFF10E010u;
  gOcuvel.workFrame[6 * rowWords + 5] = green;
  controls.values[kFilterColorTableBlendID] = 1;
  hooks.colorTableOn = true;
  VideoWindowEvent mouse;
  mouse.kind = VideoWindowEvent::kMouseDown;
  mouse.control = 100;
  mouse.x = 5;
  mouse.y = 6;
  videoWindowEventHandler(mouse);
  EXPECT_EQ(ch.colorTableBlend, 1);
  ASSERT_EQ(ch.colorValueCount, 1u);
  EXPECT_EQ(ch.colorValues[0].colorRGB, green);
  mouse.x = 1 << 20;  // far outside any view
  videoWindowEventHandler(mouse);
  EXPECT_EQ(ch.colorValueCount, 1u);

  controls.values[kFilterColorTableEnabledID] = 0;
  EXPECT_FALSE(command("EnCt"));
  EXPECT_EQ(OVGetFilterCount(&ch), 0);
  EXPECT_EQ(ch.viewPoint, kOVViewInput);
  OVUISetControlsWindow(&gOcuvel, nullptr);
}

TEST_F(VideoSources, CaptureSizeAndCameraChanges) {
  Start();
  PlainAction();
  ASSERT_EQ(ConnectVideo2Action(0, ValueItem(0, kOVElemCoverage), kModeFirstAction), kConnectDone);
  struct Case {
    int r;
    int16_t width, height;
  };
  for (const Case c : {Case{2, 32, 24}, Case{3, 16, 12}, Case{4, 16, 12}, Case{0, 16, 12}, Case{1, 64, 48}}) {
    SCOPED_TRACE(c.r);
    ChangeVideoResolution(c.r);
    EXPECT_EQ(gOcuvel.width, c.width);
    EXPECT_EQ(gOcuvel.height, c.height);
    // Coverage follows the frame size in the list and in the lines.
    EXPECT_EQ(VideoObjectList[0]->voElements[1]->vsrcRange, c.width * c.height);
    EXPECT_EQ(PatchData[0][0].patchSrc.video->vsrcRange, c.width * c.height);
  }

  // The camera in use, or one that does not exist: nothing happens.
  const int starts = Script().starts;
  EXPECT_EQ(ChangeVideoCamera(0), 0);
  EXPECT_EQ(ChangeVideoCamera(5), 0);
  EXPECT_EQ(Script().starts, starts);
  EXPECT_EQ(Script().openedDevice, "Cam A");
  // Another camera: a channel on it, recording again, video on as before.
  EXPECT_EQ(ChangeVideoCamera(1), 0);
  EXPECT_EQ(Script().openedDevice, "Cam B");
  EXPECT_EQ(gOcuvel.selectedCamera, 1);
  EXPECT_EQ(gVideoEnabled.load(), 1);
  EXPECT_TRUE(Script().recording);
  // Video switched off in the preferences: the camera is released.
  gVideoEnabled.store(0);
  EXPECT_EQ(ChangeVideoCamera(1), 0);
  EXPECT_EQ(Script().liveChannels, 0);
  EXPECT_FALSE(Script().recording);

  // The settings dialog runs with video off and leaves the switch as it was.
  for (int was : {1, 0}) {
    gVideoEnabled.store(was);
    hooks.enabledDuringDialog = -1;
    ShowVideoAdjuster();
    EXPECT_EQ(hooks.enabledDuringDialog, 0);
    EXPECT_EQ(gVideoEnabled.load(), was);
  }
}

// Video off keeps the camera closed (other programs may use it) while the objects stay; switching
// video on opens the preferred camera and binds the lines loaded meanwhile.
TEST_F(VideoSources, VideoSwitchOpensAndReleasesThePreferredCamera) {
  gVideoEnabled.store(0);
  gVideoInDevice = 1;
  ASSERT_EQ(InitVideoBrowser(), 1);
  EXPECT_EQ(Script().liveChannels, 0);
  EXPECT_EQ(gOcuvel.cameraCount, 2);
  PlainAction();
  gVideoEnabled.store(1);
  ASSERT_EQ(ConnectVideo2Action(0, ValueItem(0, kOVElemCoverage), kModeFirstAction), kConnectDone);
  gVideoEnabled.store(0);
  PatchData[0][0].patchSrc.video->vsrcUnbound = 1;  // as a package read with video off leaves it

  // A camera chosen with video off is only remembered.
  EXPECT_EQ(ChangeVideoCamera(0), 0);
  EXPECT_EQ(Script().liveChannels, 0);
  gVideoInDevice = 1;

  EXPECT_EQ(SwitchVideoInput(1), 1);
  EXPECT_EQ(gVideoEnabled.load(), 1);
  EXPECT_EQ(Script().liveChannels, 1);
  EXPECT_EQ(Script().openedDevice, "Cam B");
  EXPECT_EQ(PatchData[0][0].patchSrc.video->vsrcUnbound, 0);

  EXPECT_EQ(SwitchVideoInput(0), 0);
  EXPECT_EQ(gVideoEnabled.load(), 0);
  EXPECT_EQ(Script().liveChannels, 0);
  EXPECT_FALSE(Script().recording);
  EXPECT_EQ(gOcuvel.channelCount.load(), 2);
  // On again: the camera opens again, recording restarts on the grabber's idle time.
  EXPECT_EQ(SwitchVideoInput(1), 1);
  EXPECT_EQ(Script().liveChannels, 1);
}

TEST_F(VideoSources, DisablingTheBrowserFallsBackToTheHIDBrowser) {
  Start();
  EnableVideoBrowser(0);
  EXPECT_EQ(hooks.itemEnabled, 0);
  EXPECT_EQ(hooks.firstItemSelected, 1);
  EXPECT_EQ(hooks.hidBrowserShown, 1);
  EnableVideoBrowser(1);
  EXPECT_EQ(hooks.itemEnabled, 1);
  EXPECT_EQ(hooks.firstItemSelected, 1);
}

}  // namespace
}  // namespace zm::testing
