// The activity and output displays refreshed by the GUI timer, without Qt.
//
// ShowSendOutData writes the last MIDI or OSC message of every patch line that sent something into
// the line's data text or the action editor; ShowLastOutData draws the newest sent message and the
// current state in the status window; ShowActivity refreshes the rows of the chosen source browser.
// The tick alone writes the output entries and the logs' write indexes: these routines only read
// them, clear the display marks (dispFresh) and keep the logs' read indexes (their display copies).
// The widgets are reached through ActivityHooks. Everything here runs on the GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/midi_events.h"
#include "engine/midi_out.h"
#include "engine/model.h"

namespace zm {

// Tabs of the main window (gLastTabSelect).
inline constexpr int kPatchesTab = 1;
inline constexpr int kActionsTab = 2;

// OSC output kinds.
inline constexpr int kOSCSwitchKind = 0x120;
inline constexpr int kOSCControlKind = 0x130;

// Items of the Sensors drawer's source popup.
inline constexpr int kSourceSelectHID = 1;
inline constexpr int kSourceSelectMidi = 2;
inline constexpr int kSourceSelectTimers = 3;
inline constexpr int kSourceSelectOSC = 4;
inline constexpr int kSourceSelectWii = 5;
inline constexpr int kSourceSelectAudio = 6;
inline constexpr int kSourceSelectVideo = 7;
inline constexpr int kSourceSelectSerial = 8;

enum class StatusColour { kRed, kGreen };

// What the displays write into the windows.
class ActivityHooks {
 public:
  virtual ~ActivityHooks() = default;
  // Patches tab: line `line` of the current state is on the visible page.
  virtual bool LineVisible(int line) {
    (void)line;
    return false;
  }
  // Actions tab: the action shown in the action editor (null when none).
  virtual _action* SelectedAction() { return nullptr; }
  // The data text of row `row` (0..24) of the patch list page.
  virtual void SetLineDataText(int row, const std::string& text) {
    (void)row;
    (void)text;
  }
  // The action editor's MIDI and OSC read-outs.
  virtual void SetActionMidiReadout(const std::string& text) { (void)text; }
  virtual void SetActionOSCReadout(const std::string& text) { (void)text; }
  // Status window: the output line (erased, then drawn in `colour`) and the state number.
  virtual void DrawStatusOutput(const std::string& text, StatusColour colour) {
    (void)text;
    (void)colour;
  }
  virtual void DrawStatusState(const std::string& text) { (void)text; }
  // Source browsers: the row `rowId` (in `container`, 0 for a flat list) of the browser of kind
  // `sourceSelect` shows a new value.
  virtual void RefreshSourceRow(int sourceSelect, int container, int rowId) {
    (void)sourceSelect;
    (void)container;
    (void)rowId;
  }
  // Source kinds whose browsers refresh themselves from their own data (HID, MIDI, Wii, OSC,
  // video, serial): one refresh of the browser of `sourceSelect`.
  virtual void RefreshSourceBrowser(int sourceSelect) { (void)sourceSelect; }
};

// Not owned; null restores the do-nothing hooks.
void SetActivityHooks(ActivityHooks* hooks);
ActivityHooks& GetActivityHooks();

// ---- State -------------------------------------------------------------------------------------
// The item of the Sensors drawer's source popup (1 HID .. 8 serial; 0 none).
extern int gSourceSelect;
// Tick count at which the status window redraws its output line and state once (0: none pending);
// set when the status window is activated or deactivated.
extern std::int64_t gStatus2Update;

// ---- Texts -------------------------------------------------------------------------------------
// "%2d %s %3d" (program change, channel pressure) or "%2d %s %3d %3d": channel + 1, kind name,
// data bytes. `status` is the full status byte.
std::string FormatMidiOutMessage(int status, int data1, int data2);
// Patch-line prefix of a MIDI output port: "QT/  ", "ZMP%d/" or "<destination>/".
std::string MidiLinePrefix(int port);
// Status-window prefix: "QuickTime:   ", "ZM Port %d:   " or "<destination>:   ".
std::string MidiStatusPrefix(int port);
// The display name of OSC destination 0..4 ("" for any other).
std::string OSCDestinationName(int dest);
// "/zMswitch %d %1.3f" style texts; "" for a kind that is neither switch nor control.
std::string FormatOSCLineText(int dest, int kind, int number, float value);
std::string FormatOSCEditorText(int kind, int number, float value);
std::string FormatOSCStatusText(int dest, int kind, int number, float value);

// ---- Refresh routines --------------------------------------------------------------------------
void ShowActivity();
// Tells the engine whether the main window's source browser shows the timers (their values must
// then move on every tick); called wherever the browser or the shown window changes.
void NoteTimerBrowserShown();
void ShowSendOutData();
// `now` is the current tick count (for gStatus2Update).
void ShowLastOutData(std::int64_t now);

// Back to the start (tests): hooks removed, display copies and the last drawn state forgotten.
void ResetActivityDisplay();

}  // namespace zm
