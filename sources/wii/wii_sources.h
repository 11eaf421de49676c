// Wii Remotes as patch sources: the remotes' status records, the list of connected remotes with
// one live source record per element (WiiRemoteList, engine/source_lists.h), the search for the
// next remote, the tick's read of one element and its activity check, refreshing the patch lines'
// copies, the display values and the Wii browser's item data, notifications and drag.
//
// Threads: GetRawWiiData and CheckWiiActivity run on the tick; everything else on the GUI thread.
// The list, the live records and the patch lines' copies change only inside EnginePause (the tick
// skips its walk meanwhile), and no element value is read while gDontGetRawWiiData is set.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model.h"
#include "engine/source_lists.h"
#include "engine/src_wii.h"

namespace zm {

// ---- Capacities -------------------------------------------------------------------------------
inline constexpr int kMaxWiiRemotes = 4;                  // remotes served (indices 0..3)
inline constexpr int kWiiElementsPerRemote = 23;          // elements 0..22 with a Nunchuk
inline constexpr int kWiiRawValues = kMaxWiiRemotes * kWiiElementSlots;
inline constexpr int kWiiRetryRuns = 50;                  // GUI-timer runs between quiet retries
inline constexpr int kWiiRetryRestartSeveral = 24;        // with several remotes: every 26 runs
inline constexpr int kWiiSourcePopupItem = 5;             // item of the source popup
inline constexpr int kWiiLinesPerPage = kLinesPerState;   // patch lines 0..24

// Browser columns and item-data properties.
inline constexpr uint32_t kWiiNameColumn = 0x776E616D;   // 'wnam'
inline constexpr uint32_t kWiiValueColumn = 0x77616374;  // 'wact'
inline constexpr uint32_t kWiiPropertyIsContainer = 1;
inline constexpr uint32_t kWiiPropertyParentContainer = 2;
// Results of WiiGetSetItemData.
inline constexpr int kWiiItemDataDone = 0;
inline constexpr int kWiiPropertyNotSupported = -4971;
// Notifications the browser sends.
enum class WiiNotification { kContainerOpened, kContainerClosed, kOther };

// ---- Globals ----------------------------------------------------------------------------------
// The status of remotes 0..3, created at start-up as {k, 0, -1}.
extern WiiInfo WiiInfoList[kMaxWiiRemotes];
extern int32_t gSearchedWii;     // the remote being searched, -1 none
extern int32_t gMaxWiiRemotes;   // how many remotes are searched for (preference)
extern std::atomic<int32_t> gDontGetRawWiiData;  // 1: no element values are read
// Display values (value times the data range) of list entry k's elements at k * 50 + e, and the
// values last shown.
extern float RawWiiData[kWiiRawValues];
extern float OldRawWiiData[kWiiRawValues];

// ---- What the Wii sources need from the user interface ----------------------------------------
// The program installs an implementation; tests install a fake. Every call comes from the GUI
// thread.
class WiiHooks {
 public:
  virtual ~WiiHooks() = default;
  // Sensors drawer: finds the Wii browser; false when there is none.
  virtual bool FindWiiBrowser() { return true; }
  // Installs WiiGetSetItemData, WiiItemNotification and WiiAddDragItem as the browser's callbacks
  // and turns on automatic drag tracking for the drawer.
  virtual void InstallWiiBrowserCallbacks() {}
  // Sets the browser's property flags, makes 'wnam' the disclosure column with target 2.
  virtual void SetUpWiiBrowser() {}
  // Source popup: enables or disables an item, selects an item.
  virtual void EnableSourcePopupItem(int item, bool on) {
    (void)item;
    (void)on;
  }
  virtual void SelectSourcePopupItem(int item) { (void)item; }
  // The patch tab is shown; shows the HID browser in the drawer.
  virtual bool PatchTabShown() { return false; }
  virtual void SetInputBrowser() {}
  // Wii browser rows: remove every row; add rows under `container` (0: top level); open a row;
  // redraw rows.
  virtual void RemoveAllWiiRows() {}
  virtual void AddWiiRows(int container, const std::vector<int>& ids) {
    (void)container;
    (void)ids;
  }
  virtual void OpenWiiContainer(int id) { (void)id; }
  virtual void UpdateWiiRows(int container, const std::vector<int>& ids) {
    (void)container;
    (void)ids;
  }
  // Patch list: redraw visible line `line` (0..24), redraw every visible line, set the source
  // text of a visible line.
  virtual void ShowPatchLine(int line) { (void)line; }
  virtual void UpdatePatchEntries() {}
  virtual void SetPatchSourceText(int line, const std::string& text) {
    (void)line;
    (void)text;
  }
};

// Not owned; null restores the do-nothing hooks.
void SetWiiHooks(WiiHooks* hooks);
WiiHooks& GetWiiHooks();

// Diagnostics go to standard output; tests capture them here (null restores standard output).
void SetWiiDiagnosticSink(std::function<void(std::string_view)> sink);
void WiiDiagnostic(std::string_view text);

// ---- Start-up and quit ------------------------------------------------------------------------
// Finds the browser, enables the Wii sources, installs the callbacks and the activity check, and
// runs InitWiiReceiver.
void InitWiiBrowser();
// Creates the status records, binds the bundle and creates its receiver (alert 30 when the bundle
// cannot be bound; the Wii sources then stay off).
void InitWiiReceiver();
// At quit: every remote idle, the bundle's receiver released.
void ReleaseWiiReceiver();

// ---- The connection list (GUI timer, commands) ------------------------------------------------
void UpdateWiiRemoteList();
// The same, standing for `runs` runs of the GUI timer (their share of the quiet retries): the
// slow poll of a search while the GUI's refresh is parked. A change found is display news.
void UpdateWiiRemoteListFor(int runs);
// The plug-in's descriptor that becomes readable when an adapter or a remote comes or goes (-1
// when it has none: the list is then asked on a timer while the GUI's refresh is parked).
int WiiEventDescriptor();
// Takes what the descriptor announced: true when something came or went, and the next
// UpdateWiiRemoteList then retries the searched remote's search at once.
bool TakeWiiEvents();
// A remote is searched for but its search does not run: a quiet retry would start it.
bool WiiSearchIdle();
// Command 'rewi': searches for the next remote (alerts 32 and 30).
void CheckWiiInquiry();
void StopCurrentWiiInquiry();
void SetNextWiiToSearch();
void RemoveWiiRemoteFromList(int position);
void SetWiiToNotFound(int remote);
void MakeWiiConnections();

// ---- Values -------------------------------------------------------------------------------------
// Reads one element into its record; true when the value differs from the last passed value.
bool GetRawWiiData(_wsrc* source);
// The engine front end of Wii lines (installed with SetSourceCheck) and behaviour modes 1..3.
ActionResult* CheckWiiActivity(_wsrc* source, _action* action, int patchIndex);
int CheckWiiBehaviour(_wsrc* source, _action* action);
void InstallWiiSourceCheck();
// GUI display: the display values of the open remotes, and the rows of list entry `position`
// whose value changed.
void ShowRawWiiData();
void UpdateWiiList(int position);

// ---- Browser ------------------------------------------------------------------------------------
void InstallWiiBrowserCallbacks();
void EnableWiiBrowser(bool on);
// Item ids: remote row k + 1 for list position k; element row (k + 1) * 50 + e + 1.
struct WiiItemValue {
  bool flag = false;  // is-container
  int item = 0;       // parent container
  std::string text;   // column text (UTF-8)
};
// Answers a request for `property` of row `itemID`; setting is refused.
int WiiGetSetItemData(int itemID, uint32_t property, bool setValue, WiiItemValue* out);
void WiiItemNotification(int itemID, WiiNotification message);
// The drag of row `itemID`: its text, and the drag state (gItemDragged, gDragType, the whole-item
// flags). False for a row that cannot be dragged.
bool WiiAddDragItem(int itemID, std::string* text);
// The source texts of the patch lines a dropped remote (list position) filled from `firstLine`.
void SetWiiElementNames(int firstLine, int position);

// The name shown for a remote: "Wii Remote No: %d" with the index plus 1.
std::string WiiRemoteName(int remoteIndex);

// Tests: empties the list and restores the start-up values (the bundle is reset separately).
void ResetWiiSources();

}  // namespace zm
