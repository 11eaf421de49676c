// Serial boards as patch sources: the board records of SerialDeviceList with their input records,
// the settings records of SerialPrefList matched to boards by name, the default input settings
// sent to every board, the rebuild of a board's inputs when it reports its settings, the tick's
// read and activity check of serial lines, the GUI's display values, and the serial browser's
// item data, notifications and drag items (Qt-free; the browser widget calls them).
//
// Threads:
// - the settings callback runs on a board's reader thread: it only raises gDontGetRawSerialData
//   and asks the GUI thread (SerialHooks::SerialSettingsArrived, which must not block) to run
//   HandleSerialSettingsReplies, which takes the replies from the driver and rebuilds the inputs;
// - GetRawData and CheckSerialActivity run on the tick and read only the line's own copy, its
//   settings record and the driver's single-float values;
// - everything else runs on the GUI thread; edits that the tick could see (patch copies, the
//   records' indexes, the driver's board list) happen inside EnginePause.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/model.h"
#include "engine/source_lists.h"

namespace zm {

// ---- Capacities and ids -------------------------------------------------------------------------
inline constexpr int kSerialRowsPerBoard = 25;     // input rows of board b: (b + 1) x 25 + 1 ..
inline constexpr int kSerialFirstInputItem = 26;   // ids below are board rows (or nothing)
inline constexpr int kSerialDisplayColumns = 25;   // RawSerialData columns per board
inline constexpr int kSerialDefaultInputs = 20;    // inputs of the default settings
inline constexpr int kSerialBrowserTarget = 10;    // the browser's target container item
inline constexpr uint32_t kSerialBrowserSignature = 0x46624D4A;  // 'FbMJ'
inline constexpr int kSerialBrowserID = 9006;
inline constexpr uint32_t kSerialNameColumn = 0x736E616D;   // 'snam'
inline constexpr uint32_t kSerialValueColumn = 0x73616374;  // 'sact'
inline constexpr int kSerialSourceItem = 8;        // item of the Sensors drawer's source popup
inline constexpr int kSerialBoardMenuID = 8000;    // preferences' board popup ('Fprf' 8000)
inline constexpr int kSerialCheckboxID = 803;      // preferences' serial checkbox ('Fprf' 803)
inline constexpr int kSerialChangeInputsQuestion = 9;

// Browser notification messages handled by SerialItemNotification.
inline constexpr int kSerialContainerOpened = 8;
inline constexpr int kSerialContainerClosed = 10;
// Result of a set request to SerialGetSetItemData.
inline constexpr int kSerialPropertyNotSupported = -4979;

// ---- Globals ------------------------------------------------------------------------------------
extern std::atomic<int32_t> gSerialEnabled;          // serial input on (boards streaming)
extern std::atomic<int32_t> gDontGetRawSerialData;   // 1 while inputs are rebuilt or set up
extern int32_t gChangedSerialInputs;                 // the selected board's pin flags were edited
extern int32_t gPrefSelectedSer;                     // board selected in the preferences (-1 none)
extern int32_t gSerialBaudrate;                      // the preferences' speed choice in baud
extern float RawSerialData[kMaxSerialDevices][kSerialDisplayColumns];
extern float OldRawSerialData[kMaxSerialDevices][kSerialDisplayColumns];
struct SerialControlID {
  uint32_t signature;
  int id;
};
extern SerialControlID serID;  // the serial browser control

// The default input settings: analog pins 0..5, then digital pins 0..13.
extern const int kSerialDefaultPinTypes[kSerialDefaultInputs];
extern const int kSerialDefaultPinNumbers[kSerialDefaultInputs];

// ---- What the serial sources need from the preferences and the user interface -------------------
// The program installs an implementation; tests install a fake. Every call comes from the GUI
// thread except SerialSettingsArrived.
class SerialHooks {
 public:
  virtual ~SerialHooks() = default;
  // Preferences record: serial boards on, speed choice (1 57600, 2 19200, 3 9600, else 115200).
  virtual int PrefSerialEnabled() { return 0; }
  virtual int PrefSerialBaudrate() { return 0; }
  // Preferences window: the serial checkbox ('Fprf' 803) and the board popup ('Fprf' 8000: its
  // item texts in order, its maximum = the number of names).
  virtual void SetSerialCheckbox(bool on) { (void)on; }
  virtual void SetSerialBoardMenu(const std::vector<std::string>& names) { (void)names; }
  // Sensors drawer: item `item` of the source popup ('FbMJ' 9500) enabled or disabled, the popup
  // set to `item`, the tab last selected (1: Patches) and showing the browser of the popup's item.
  virtual void EnableSourcePopupItem(int item, bool on) { (void)item; (void)on; }
  virtual void SetSourcePopupItem(int item) { (void)item; }
  virtual int LastTabSelect() { return 0; }
  virtual void SetInputBrowser() {}
  // Serial browser: connect the control to the item data, notification and drag functions below
  // (with automatic drag tracking, the disclosure column 'snam' and the target container 10);
  // add rows `ids` in `container` (0: the root); remove every row; close and open a board's row
  // (opening calls SerialItemNotification with kSerialContainerOpened); redraw rows `ids` of
  // `container`.
  virtual void InstallSerialBrowserCallbacks(const SerialControlID& control) { (void)control; }
  virtual void SerialBrowserAddRows(int container, const std::vector<int>& ids) {
    (void)container;
    (void)ids;
  }
  virtual void SerialBrowserRemoveAllRows() {}
  virtual void SerialBrowserCloseContainer(int id) { (void)id; }
  virtual void SerialBrowserOpenContainer(int id) { (void)id; }
  virtual void SerialBrowserUpdateRows(int container, const std::vector<int>& ids) {
    (void)container;
    (void)ids;
  }
  // Patch list: redraw visible line `line`; the source text of visible line `line`.
  virtual void ShowPatchLine(int line) { (void)line; }
  virtual void SetPatchSourceText(int line, const std::string& text) {
    (void)line;
    (void)text;
  }
  // Called on a board's reader thread when board `dev` reported its settings: arrange for
  // HandleSerialSettingsReplies to run on the GUI thread soon. Must not block.
  virtual void SerialSettingsArrived(int dev) { (void)dev; }
};

// Installs the hooks (not owned; null restores the do-nothing hooks).
void SetSerialHooks(SerialHooks* hooks);
SerialHooks& GetSerialHooks();

// ---- Boards and settings (GUI thread) -----------------------------------------------------------
// Scans for boards when the preference is on; see the .cpp for the steps.
void ScanForSerialDevices();
// Releases the boards and scans again (command 'rese', the preferences' serial checkbox).
void RebuildSerialDeviceList();
// Stops streaming and releases every board; serial input is off until the next scan finds one.
void ReleaseSerialDevices();
// Takes gSerialBaudrate from the preferences and switches serial input on or off to follow
// PrefSerialEnabled (a rescan or a release). Returns gSerialEnabled.
int FollowSerialPreferences();
// Start or stop streaming on every board (when serial input is on).
void StartGrabSerialData();
void StopGrabSerialData();
// Sends board `dev` the default settings and asks for its settings.
void sendSerialDeviceSettings(int dev);
// Marks every pin of board `dev` enabled and sends the settings again.
void ChangeSerialInputSettings(int dev);
// The settings callback handed to the driver (reader thread).
void setElementSettingsCallback(int dev, int n, char* pinTypes, int* pinNumbers, int* resolutions,
                                bool pushed);
// A baud-rate callback that does nothing; nothing installs it.
void setBaudrateElementsCallback(int dev, int baud);
// Takes every settings reply the boards have sent and rebuilds their inputs; returns how many.
int HandleSerialSettingsReplies();
// Refreshes the serial copies of every patch line from the boards present.
void MakeSERIALConnections();
// Matches the boards against `list` (gNumSerialPrefs records, copied into SerialPrefList);
// `send` resends the settings to boards whose record says they were sent.
void MatchSerialPreferences(SerialPref** list, unsigned char send);
// Fills the preferences' board popup with the board names.
void CreateSerialInputMenus();
// The preferences' board popup chose item `item` (1-based): when the pin settings of the board
// selected before were edited, question 9 asks whether to send them ("Yes": the settings go to
// that board; "No": the edits are dropped). Then `item` becomes the selected board.
void SelectSerialPrefBoard(int item);
// A pin checkbox of the selected board: position 0..5 analog pin, 6..19 digital pin 0..13.
void SetSerialPinEnabled(int position, bool on);

// ---- Engine side (tick) -------------------------------------------------------------------------
// Reads the line's input into ssrcValue; true when it differs from ssrcOldValue.
bool GetRawData(_ssrc* patchCopy);
int CheckSerialBehaviour(_ssrc* source, _action* action);
// Installs CheckSerialActivity as the engine's serial check (engine paused).
void InstallSerialSourceCheck();

// ---- Display (GUI timer) ------------------------------------------------------------------------
void ShowRawSerialData();
void UpdateSerialList();

// ---- Browser ------------------------------------------------------------------------------------
enum class SerialItemProperty { kIsContainer, kParentContainer, kNameColumn, kValueColumn };
struct SerialItemData {
  bool filled = false;   // false: the id names no row, nothing was given
  bool isContainer = false;
  int parent = 0;
  std::string text;
};
void InitSerialBrowser();
void InstallSerialBrowserCallbacks();
// 0, or kSerialPropertyNotSupported for a set request.
int SerialGetSetItemData(int item, SerialItemProperty property, SerialItemData* data, bool set);
void SerialItemNotification(int item, int message);
// True when row `item` can be dragged; `text` gets the drag's text. Sets the drag state.
bool SerialAddDragItem(int item, std::string* text);
void EnableSerialBrowser(unsigned char on);
// The source texts of the page lines a whole board filled from `firstLine` on.
void SetSerialElementNames(int firstLine, int board);
// The board label of the patch lines and drags: longer than 7 characters, its first 8 and ":".
std::string SerialBoardLabel(const char* name);

// Back to the state of a fresh start: boards released, lists and records freed, globals reset,
// hooks removed (tests).
void ResetSerialSources();

}  // namespace zm
