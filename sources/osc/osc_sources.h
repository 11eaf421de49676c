// OSC messages as patch sources: the live list OSCMessageList, the tick's activity check that
// reads the OSC input ring, the GUI refresh of the OSC browser, the browser's item data, the OSC
// message window's commands, and applying a changed number of messages or a changed input port.
//
// Threads: GetRawOSCData and CheckOSCActivity run on the processing tick; everything else on the
// GUI thread. The tick writes osrcType and osrcValue of the live sources and osrcValue of the
// patch copies; the GUI writes osrcType, osrcGUIValue, osrcShownValue and the settings. Settings
// the tick reads (range, argument position, type) are read and written whole through atomic_ref;
// the address text is rewritten only while the engine stands still (EnginePause), and the list
// itself only changes inside EnginePause.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model.h"
#include "engine/source_lists.h"
#include "sources/osc/osc_input.h"

namespace zm {

// ---- Capacities and control numbers -------------------------------------------------------------
inline constexpr int kOSCTypedTextChars = 32;     // characters kept of a typed name or address
inline constexpr int kOSCParmPopupItems = 8;      // items of the argument-position popup
inline constexpr int kOSCMaxParmIndex = kOSCEntryArgs - 1;  // positions a ring entry holds
inline constexpr int kOSCSourcePopupItem = 4;     // the OSC item of the Sensors drawer's popup
inline constexpr int kOSCBrowserID = 9003;        // the OSC browser ('FbMJ' 9003)

// Fields of the OSC message window (signature 'Fosc').
inline constexpr int kOSCFieldName = 100;
inline constexpr int kOSCFieldPort = 200;
inline constexpr int kOSCFieldAddress = 300;
inline constexpr int kOSCFieldReceived = 301;   // the newest received message, for learning
inline constexpr int kOSCParmPopup = 401;
inline constexpr int kOSCFieldMin = 500;
inline constexpr int kOSCFieldMax = 501;

// Browser columns and messages.
inline constexpr uint32_t kOSCColumnName = 0x4F696D73;   // 'Oims'
inline constexpr uint32_t kOSCColumnValue = 0x4F69766C;  // 'Oivl'
inline constexpr int kBrowserItemSelected = 5;
inline constexpr int kBrowserItemDoubleClicked = 7;
inline constexpr int kBrowserPropertyNotSupported = -4979;

// Results of the window's event handler.
inline constexpr int kEventHandled = 0;
inline constexpr int kEventNotHandled = -9874;

// ---- Globals (GUI thread) -----------------------------------------------------------------------
extern int32_t gSelectedOSC;       // slot shown in the OSC window
extern int32_t gOSCMessageShown;   // 1 while the OSC window is shown
extern int32_t gOSCMessageEdit;    // 1 while an edit of the window is pending
extern int32_t gOSCMessageLength;  // argument count of the message in the received-message field

// ---- What the OSC sources need from the windows and the preferences -----------------------------
// The program installs an implementation; tests install a fake. Every call comes from the GUI
// thread. Patch-line redraws and the Edit menu go through the connect hooks (ConnectHooks).
class OSCSourceHooks {
 public:
  virtual ~OSCSourceHooks() = default;

  // Sensors drawer: item 4 (OSC) of the source popup enabled or disabled; the popup set to an
  // item; whether the Patches tab is current; show the browser of the popup's item.
  virtual void SetOSCSourceKindEnabled(bool enabled) { (void)enabled; }
  // The OSC input is off because it could not listen on `port` (`why` says the reason), or, with
  // port 0, listens again or is off by choice.
  virtual void OSCInputOff(int port, const std::string& why) { (void)port, (void)why; }
  virtual void SelectSourceKind(int item) { (void)item; }
  virtual bool PatchesTabCurrent() { return false; }
  virtual void SetInputBrowser() {}

  // OSC browser: every row removed and rows 1..count added; a row selected; rows redrawn (one
  // update for all of them); the keyboard focus moved to the browser.
  virtual void OSCBrowserSetRows(int count) { (void)count; }
  virtual void OSCBrowserSelectRow(int itemId) { (void)itemId; }
  virtual void OSCBrowserUpdateRows(const std::vector<int>& itemIds) { (void)itemIds; }
  virtual void FocusOSCBrowser() {}

  // OSC window: a field's text, writing it, the argument-position popup, showing and hiding.
  virtual std::string OSCFieldText(int field) {
    (void)field;
    return {};
  }
  virtual void SetOSCFieldText(int field, std::string_view text) {
    (void)field;
    (void)text;
  }
  virtual int OSCParmPopupValue() { return 1; }
  virtual void SetOSCParmPopupValue(int item) { (void)item; }
  virtual void EnableOSCParmPopupItem(int item, bool enabled) {
    (void)item;
    (void)enabled;
  }
  virtual void ShowOSCWindow() {}
  virtual void HideOSCWindow() {}
  virtual void SystemBeep() {}

  // Patch list: removes the selected lines of `state` (the default removes them from the
  // engine's arrays: later lines move up, the copies are freed, a state left empty is dropped).
  virtual void RemoveSelectedPatchLines(int state);

  // Preferences: the number of OSC messages and the input port asked for; putting the number
  // back (with its slider and text) when the user keeps the messages in use. The defaults ask
  // for what is in force.
  virtual int PrefMaxOSCMessages() { return gMaxOSCMessages; }
  virtual void SetPrefMaxOSCMessages(int count) { (void)count; }
  virtual int PrefOSCInPort() { return gOSCInputPort; }
};

// Installs the hooks (not owned; null restores the defaults).
void SetOSCSourceHooks(OSCSourceHooks* hooks);
OSCSourceHooks& GetOSCSourceHooks();

// ---- Sources ------------------------------------------------------------------------------------
// Gives a zeroed record the defaults of slot `slot` (from 0): name "OSC Message #n" and address
// "/zMcontrol/n" with n = slot + 1, range 0..1, port gOSCInputPort, type float.
void SetOSCSourceDefaults(_osrc* source, int slot);
// Makes a record read from a file safe to use: texts terminated, argument position within
// 0..15, highest position within -1..15, range recomputed. Returns the number of fields replaced.
int CheckOSCSource(_osrc* source);

// Normalises argument position `oscrParmIndex` of `entry` into 0..1 by the source's range. A
// value that is not a number leaves `previous`.
float NormaliseOSCArgument(const _osrc& source, const OSCInputEntry& entry, float previous);
// Whether the argument the source reads from this message is not a number.
bool OSCArgumentIsNaN(const _osrc& source, const OSCInputEntry& entry);

// ---- Engine side (processing tick) --------------------------------------------------------------
// Before the walk of a run, for the offer it opened on OSCInputBuffer: each offered entry gives
// its type and value to every listed source with its address (so the newest value of each source
// wins), and the offer is kept for GetRawOSCData and CheckOSCActivity.
void PrepareOSCOffer(const InputOffer& offer);
// An offer of every entry waiting, prepared; and its end (the read index moves past it).
InputOffer BeginOSCOffer();
void EndOSCOffer(const InputOffer& offer);
// Both at once (the offer stays readable for GetRawOSCData).
void DrainOSCInput();
// The offered entries sent to the address of `copy`'s source, oldest first, at most max (the
// newest ones). Every run takes them: the polling interval does not hold input back.
int OSCOfferMatches(_osrc* copy, const InputOffer& offer, int* out, int max);
// The activity check of an OSC line on the offered entry at `slot`: the copy takes the entry's
// value by its listed source's range and argument position, then the shared front end.
ActionResult* CheckOSCEntry(_osrc* copy, _action* action, int patchIndex, int slot);
// 1 when this tick's offer held entries: `patchCopy` (may be null) takes the value of its own
// source. 0 when nothing came since the last tick.
int GetRawOSCData(_osrc* patchCopy);
extern bool gOSCTakenThisTick;
// The behaviour gate of modes 1 to 3 on osrcValue and osrcLastValue.
int CheckOSCBehaviour(_osrc* source, _action* action);
// CheckOSCActivity (declared with the engine's checks) is defined here: the newest offered entry
// sent to the line's address.

// Installs CheckOSCActivity and the OSC input (offer, matches, check) into the engine (engine paused or not running).
void InstallOSCSourceCheck();

// ---- GUI refresh --------------------------------------------------------------------------------
// Normalises the newest ring entry into osrcGUIValue of every source with its address, and, while
// the OSC window is shown, puts a newly received message into the received-message field.
void GetGUIOSCData();
// GetGUIOSCData, then redraws the rows whose value changed.
void UpdateOSCList();

// ---- Browser ------------------------------------------------------------------------------------
void InitOSCInputs();
void InitOSCBrowser();
// Item data: a set request gives kBrowserPropertyNotSupported; 'Oims' the name, 'Oivl' the shown
// value in user units ("%4.2f"); ids outside 1..gMaxOSCMessages give nothing. Result 0.
int OSCGetSetItemData(int itemId, uint32_t property, bool setRequest, std::string* text);
void OSCItemNotification(int itemId, int message);
// Starts a drag of row `itemId`: false for item 0 and ids that name no source; else the drag text
// (the source's name), gItemDragged, gDragType 3 and every whole-item flag cleared.
bool OSCAddDragItem(int itemId, std::string* dragText);

// ---- OSC message window -------------------------------------------------------------------------
void ShowSelectedOSCMessage(int slot);
void ChangeOSCMessage();
void SetOSCParmIndex();
void LearnOSCMessage();

enum class OSCWindowEventKind { kClose, kKeyDown, kMouseDown, kCommand, kOther };
struct OSCWindowEvent {
  OSCWindowEventKind kind = OSCWindowEventKind::kOther;
  int key = 0;           // kKeyDown: the character code (13 Return, 3 Enter, 9 Tab)
  uint32_t command = 0;  // kCommand: the four-character code
};
int oscWindowEventHandler(const OSCWindowEvent& event);

// ---- Preferences and shutdown -------------------------------------------------------------------
// Applies PrefOSCInPort to the receiver: true when in force afterwards (alert 27 on failure, once
// for the same port).
bool ChangeOSCInputPort();
// The list holds messages but the receiver does not listen on gOSCInputPort (its port was taken).
bool OSCInputOffForFailure();
// A failure of the receiver's start (gOSCError) is told: alert 27 once for its port, the OSC kind
// turned off and the status bar saying so. Nothing when there is none.
void ReportOSCInputFailure();
// Applies PrefMaxOSCMessages to the list: false when nothing changed because the user chose to
// keep messages that patch lines use (the preference is then put back).
bool ChangeOSCInputs();
// Removes every patch line, in every state, whose source is one of the listed sources first ..
// gMaxOSCMessages - 1. Pauses the engine. Returns the number of lines marked.
int RemoveOSCPatches(int first);
// True when a patch line of any state uses one of the listed sources first .. gMaxOSCMessages - 1.
bool OSCSourcesInUse(int first);
void CleanupOSC();
// After a configuration was loaded: the receiver listens on gOSCInputPort while the list holds
// messages (started or moved there), and is stopped while it holds none. False when it could not
// listen (alert 27 with the port and the reason; the OSC kind is turned off).
bool SyncOSCReceiver();
// An empty configuration (New, after the old one was cleared) gets the preferred number of default
// messages, as a start gives them: listed in the browser, shown again in the OSC window when it is
// open, and the receiver listening on gOSCInputPort while there are any (stopped while none).
void MakePreferredOSCInputs();

// Tests: frees the sources, stops the receiver and restores the globals and hooks.
void ResetOSCSources();

}  // namespace zm
