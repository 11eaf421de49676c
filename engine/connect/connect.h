// Turning a source row dropped from a browser into a patch line: decoding the browser's item id
// into the live source record, giving the line its own copy of it, and choosing the line's action
// (the first action, a new action that suits the source, or the first action adapted to the
// source). Also the whole-device, -board, -remote and -object connects, the HID replace mode that
// swaps the sensor of every line using the dropped-on sensor, creating a default action on command
// and renaming the selected action.
//
// Everything here runs on the GUI thread. The drop handler pauses the engine around the connects;
// NewAction pauses it itself.
#pragma once

#include <string>

#include "engine/model.h"

namespace zm {

struct HIDElementRecord;

// ---- Item ids ---------------------------------------------------------------------------------
// Rows per source of the browsers whose ids encode a source and an element.
inline constexpr int kHidItemsPerDevice = 512;
inline constexpr int kSerialItemsPerBoard = 25;
inline constexpr int kWiiItemsPerRemote = 50;
inline constexpr int kVideoItemsPerObject = 12;
// MIDI event rows: 0x401 + 80 x port + 5 x channel + event kind.
inline constexpr int kMidiFirstEventItem = 0x401;
inline constexpr int kMidiItemsPerPort = 80;

// Action modes of the connect operations.
inline constexpr int kModeAdaptFirstAction = -1;  // use action 0 and adapt it to the source
inline constexpr int kModeFirstAction = 0;        // use action 0 unchanged
inline constexpr int kModeHidReplace = -2;        // HID: replace the sensor in every line using it
// Any mode of 1 and up gives an empty line a new action.

// Results of the connectors (also alert codes).
inline constexpr int kConnectDone = 0;
inline constexpr int kConnectNoLine = 9;     // alert 9 "Patch List full!"
inline constexpr int kConnectNoMemory = 15;  // alert 15 "Memory Allocation Error!"

// ---- Drag state -------------------------------------------------------------------------------
// Written by the browser that starts a drag, read by the drop: the source kind of the dragged
// rows (as patchSrcType), the dragged row's item id, and the whole-item flags.
extern int gDragType;
extern int gItemDragged;
extern int gDeviceDragged;
extern int gWiiDragged;
extern int gSerialDragged;
extern int gVideoDragged;

// ---- User interface -----------------------------------------------------------------------------
// What the connect operations ask of the patch list, the action editor and the action list. The
// program installs its implementation; tests install a fake. Lines are lines of the visible page
// (0..24); actions are indexes into ActionList.
class ConnectHooks {
 public:
  virtual ~ConnectHooks() = default;
  // Enables and disables the Edit menu's items for the current selection.
  virtual void SetEditMenus() {}
  // Shows the action editor's section groups.
  virtual void EnableActionSettings() {}
  // A new action was appended at `action`: add it to the line popups and the action list.
  virtual void UpdateActionMenus(int action) { (void)action; }
  // Shows the action popup of visible line `line` with popup item `item` (action index + 1).
  virtual void ShowActionMenu(int line, int item) {
    (void)line;
    (void)item;
  }
  // Redraws visible patch line `line`.
  virtual void ShowPatchLine(int line) { (void)line; }
  // Redraws the row of `action` in the action list.
  virtual void UpdateActionRow(int action) { (void)action; }
  // Renames the items of `action` in the line popups and the next-action popup.
  virtual void ChangeActionMenus(int action) { (void)action; }
  // Shows `action` in the action editor.
  virtual void ShowSelectedAction(int action) { (void)action; }
  // The action editor's name field: its text, writing it back, and leaving it (the keyboard focus
  // goes and the cursor is reset).
  virtual std::string ActionNameFieldText() { return {}; }
  virtual void SetActionNameFieldText(const std::string& text) { (void)text; }
  virtual void EndActionNameFieldEdit() {}
  // The source texts of the lines a whole serial board, Wii Remote or tracked object filled
  // (`board`, `remote` and `object` are list indexes from 0).
  virtual void SetSerialElementNames(int firstLine, int board) {
    (void)firstLine;
    (void)board;
  }
  virtual void SetWiiElementNames(int firstLine, int remote) {
    (void)firstLine;
    (void)remote;
  }
  virtual void SetVideoElementName(int line, int object, int element) {
    (void)line;
    (void)object;
    (void)element;
  }
};

// Not owned; null restores the do-nothing hooks.
void SetConnectHooks(ConnectHooks* hooks);
ConnectHooks& GetConnectHooks();

// ---- Connecting one row -------------------------------------------------------------------------
// The drop of one row of kind gDragType onto visible line `line`. When the current state has no
// lines and exactly one action exists, a mode of 1 or more becomes -1. A failure is raised as an
// alert; the Edit menu is refreshed.
void ConnectSourceToAction(int line, int itemID, int mode);

// The connectors of the eight kinds: visible line, the browser's item id, the action mode.
// Return 0 (done, also when no action could be created or the id names nothing), 9 (no free line)
// or 15 (no memory for the source copy).
int ConnectHID2Action(int line, int itemID, int mode);
int ConnectMidi2Action(int line, int itemID, int mode);
int ConnectTimer2Action(int line, int itemID, int mode);
int ConnectOSC2Action(int line, int itemID, int mode);
int ConnectWii2Action(int line, int itemID, int mode);
int ConnectAudio2Action(int line, int itemID, int mode);
int ConnectSerial2Action(int line, int itemID, int mode);
int ConnectVideo2Action(int line, int itemID, int mode);

// ---- Connecting a whole source ------------------------------------------------------------------
// Every element of source `sourceNumber` (from 1) onto consecutive lines from visible line `line`.
// Stops at the first failure (raised as an alert) or when no action could be created.
void ConnectDeviceToActions(int line, int sourceNumber, int mode);  // HID device
void ConnectSerialToActions(int line, int sourceNumber, int mode);  // serial board
void ConnectWiiToActions(int line, int sourceNumber, int mode);     // Wii Remote
void ConnectVideoToActions(int line, int sourceNumber, int mode);   // tracked object

// ---- HID replace mode ---------------------------------------------------------------------------
// Swaps the sensor of every HID line of the current state that uses the sensor of state line
// `line` for `element` of listed device `deviceIndex` (from 0), after asking. Lines of other
// kinds refuse with alert 26.
void ReplaceAllSelectedSensors(int deviceIndex, HIDElementRecord* element, int line);

// ---- Actions ------------------------------------------------------------------------------------
// Command 'Anew': appends a default action and shows it.
void NewAction();
// Commits the action editor's name field to the selected action.
void ChangeActionNames();

// Tests: the next `count` allocations of source copies fail as when memory is short.
void RefuseSourceAllocationsForTests(int count);

// Clears the drag state and any refused allocations (tests).
void ResetConnectState();

}  // namespace zm
