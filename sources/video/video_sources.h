// Tracked video objects as patch sources: starting the tracker, the object list with one source
// record per object value, the tick's read and activity check, refreshing the patch lines' copies,
// the display values and the item data of the Video browser, the video window's logic, and the
// camera and capture-size changes the preferences make.
//
// Qt-free. Everything runs on the GUI thread except GetRawData and CheckVIDEOActivity, which the
// engine tick calls. The windows and lists are reached through VideoHooks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/model.h"
#include "engine/source_lists.h"
#include "tracker/capture.h"

namespace zm {

// ---- Constants ------------------------------------------------------------------------------------
inline constexpr int kVideoRowsPerObject = 12;        // item ids: object o, value o * 12 + e + 1
inline constexpr int kVideoDisplayColumns = 12;       // RawVideoData columns (6 used)
inline constexpr int kVideoSourceType = 7;            // patchSrcType and gDragType of video
inline constexpr int kVideoNameFieldLength = 31;      // characters of a typed object name
inline constexpr int kVideoDragNameCut = 8;           // longer names show 8 characters and ":"
inline constexpr int kVideoDefaultObjects = 1;        // gMaxVideoObjects before the preferences

// Start-up values of the tracker: channel capacity and its five parameters.
inline constexpr uint8_t kVideoInitValues[6] = {10, 128, 128, 32, 8, 6};

// The six values of an object: names and which frame size their range takes.
extern const char* const kVideoElementNames[kVideoObjectElements];

// Commands of the video window (four-character codes).
constexpr uint32_t VideoCommand(const char (&c)[5]) {
  return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
         (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}

// ---- Globals --------------------------------------------------------------------------------------
extern int32_t gVideoInDevice;   // the preferred camera index
extern bool gVideoShown;         // the video window was shown from the browser
extern int32_t gObjectNameEdit;  // 1 while the object-name field is being edited
extern float RawVideoData[kMaxVideoObjects][kVideoDisplayColumns];
extern float OldRawVideoData[kMaxVideoObjects][kVideoDisplayColumns];

// ---- User interface -------------------------------------------------------------------------------
// What the video logic asks of the Sensors drawer's Video browser, the source popup, the main
// window's patch lines, the preferences window and the video window. The program installs its
// implementation; tests install a fake. Object rows are ids 1..gMaxVideoObjects.
struct VideoChannelControls {
  std::string name;                      // name field
  std::vector<std::string> viewItems;    // view popup: first item, the filters, last item
  int viewValue = 1;                     // 1-based item of the view popup
  bool filterBoxes[4] = {};              // Threshold, Difference, Color Table, Despeckle
  int sliders[7] = {};                   // the filter variables
  uint32_t minObjectSize = 0, maxObjectSize = 0;
  bool thresholdBW = false, difSSUse = false, difSSAuto = false, colorTableBlend = false;
};

class VideoHooks {
 public:
  virtual ~VideoHooks() = default;
  // Video browser rows.
  virtual void VideoBrowserAddRows(int container, const std::vector<int>& ids) {
    (void)container;
    (void)ids;
  }
  virtual void VideoBrowserRemoveAllRows() {}
  virtual void VideoBrowserOpenContainer(int id) { (void)id; }
  virtual void VideoBrowserUpdateRows(int container, const std::vector<int>& ids) {
    (void)container;
    (void)ids;
  }
  // Video item (7) of the source popup; selecting item 1 and showing the HID browser.
  virtual void EnableVideoSourceItem(bool on) { (void)on; }
  virtual void SelectFirstSourceItem() {}
  virtual bool PatchTabShown() { return false; }
  virtual void ShowHIDBrowser() {}
  // Redraws line `line` of the current state (0..kLinesPerState - 1) when it is on the page shown.
  virtual void ShowPatchLine(int line) { (void)line; }
  // The patch line's source text control.
  virtual void SetSourceText(int control, const std::string& text) {
    (void)control;
    (void)text;
  }
  // Preferences window: the video check box (902) and the camera popup (900).
  virtual void SetVideoPrefCheckBox(int value, bool enabled) {
    (void)value;
    (void)enabled;
  }
  virtual void SetCameraPopup(const std::vector<std::string>& names, int value) {
    (void)names;
    (void)value;
  }
  // Video window: the window "VideoWindow" and its video view ('OVBl' 100), handed to the tracker.
  virtual void* VideoWindowRef() { return nullptr; }
  virtual OVVideoView* VideoViewRef() { return nullptr; }
  virtual bool VideoWindowVisible() { return false; }
  virtual void ShowVideoWindow() {}
  virtual void HideVideoWindow() {}
  virtual void SetVideoControls(const VideoChannelControls& controls) { (void)controls; }
  virtual std::string NameFieldText() { return {}; }
  virtual void SetNameFieldText(const std::string& text) { (void)text; }
  virtual void DropNameFieldFocus() {}
  virtual void ResetCursor() {}
  virtual void SetEditMenus() {}
  // The grabber's settings dialog; returns when it is closed.
  virtual void ShowGrabberSettings() {}
  // One command of the video window's filter controls; non-zero stops the handler. By default
  // the tracker's window handlers run it on gOcuvel (OVUIRunCommand).
  virtual int RunTrackerCommand(uint32_t command);
  // A colour picked from the view at (x, y), relative to its top-left corner. By default it goes
  // to the selected channel's colour table (OVUISetColorTable).
  virtual void PickColor(int x, int y, bool remove);
  // The colour-table and blend check boxes of the video window.
  virtual bool ColorTableBoxOn() { return false; }
  virtual bool BlendBoxOn() { return false; }
  virtual void SetBlendBox(bool on) { (void)on; }
};

// Not owned; null restores the do-nothing hooks.
void SetVideoHooks(VideoHooks* hooks);

// ---- Start-up and the object list ---------------------------------------------------------------
// Starts the tracker and the browser; creates the objects. Returns 1 when video is available.
int InitVideoBrowser();
// Starts the tracker; returns 1 when a camera was found and capture started.
int InitVideo();
void CreateVideoObjects();
void ChangeVideoObjects();
void RemoveVideoObjects();
// One tracker channel for the video file reader; returns the tracker's result (0 done).
int AddVideoChannel(int filterCount, const int16_t types[4], const bool flags[4], const int vars[9],
                    const char* name);
void UpdateVideoObjectList();
void ReleaseVideoObjects(int n);

// ---- Engine -------------------------------------------------------------------------------------
int GetRawData(_vsrc* source);  // 1 when the value changed
ActionResult* CheckVIDEOActivity(_vsrc* source, _action* action, int patchIndex);
int CheckVIDEOBehaviour(_vsrc* source, _action* action);
// Installs CheckVIDEOActivity in the engine (pauses the engine).
void InstallVideoSourceCheck();
void MakeVIDEOConnections();

// ---- Display and browser --------------------------------------------------------------------------
void ShowRawVideoData();
void UpdateVideoList();
// Object row `object` (0-based) shown open or closed in the browser: an open row's values are
// shown, also after the objects are made again (New, Open, another object count).
void SetVideoObjectRowOpen(int object, bool open);
void EnableVideoBrowser(int on);

enum class VideoItemProperty { kContainer, kParent, kName, kValue };
struct VideoItemData {
  bool supported = false;  // the property exists for this item
  bool isContainer = false;
  int parent = 0;
  std::string text;        // UTF-8
};
// Item data of the browser; setting is refused (returns an unsupported result).
VideoItemData VideoGetSetItemData(int item, VideoItemProperty property, bool setValue = false);

enum class VideoNotification { kDoubleClick, kSelected, kContainerOpened, kContainerClosed };
void VideoItemNotification(int item, VideoNotification message);

// A drag of `item`: false when the row is not draggable; else the drag text and the drag state.
bool VideoAddDragItem(int item, std::string* text);
// "object value" as the drag and the patch lines show it (long object names are cut).
std::string VideoSourceText(const char* objectName, const char* valueName);

void SetVideoElementName(int line, int object, int element);

// ---- Video window -------------------------------------------------------------------------------
void ShowSelectedVideoChannel(int object);
void ChangeObjectNames();

struct VideoWindowEvent {
  enum Kind { kClose, kMouseDown, kRawKeyDown, kCommand } kind = kCommand;
  uint32_t command = 0;       // kCommand
  int control = 0;            // kMouseDown: the control's id under the mouse
  int x = 0, y = 0;           // kMouseDown: relative to the view's top-left
  bool secondaryButton = false, controlKeyAlone = false;
  int key = 0;                // kRawKeyDown: the character code
};
// Returns true when the event was handled (close only).
bool videoWindowEventHandler(const VideoWindowEvent& event);

// ---- Camera -------------------------------------------------------------------------------------
// Switches the tracker to `camera` (an index of the camera table); with video off the camera is
// only remembered and stays closed. Returns the tracker's result (0: done or nothing to do).
int ChangeVideoCamera(int camera);
// Video switched on or off while running: off closes the camera (the objects stay), on opens the
// preferred camera (gVideoInDevice), starting the tracker first if it never started, and binds
// the video lines. Returns 1 when a camera is open afterwards.
int SwitchVideoInput(int on);
void ChangeVideoResolution(int r);
void CreateVideoInputMenus();
void ShowVideoAdjuster();

// Frees the objects and puts every global of the video sources back to its start (tests).
void ResetVideoSources();

}  // namespace zm
