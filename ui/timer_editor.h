// The timers as the user sees them: creating them at start-up, changing their number to the
// preferred one (with a question when timers in use would go), the timer list of the Sensors
// drawer and the Timer window. Qt-free: the widgets sit behind TimerEditorSurface, which the window
// part implements and tests fake.
//
// GUI thread only. Adding, removing and replacing timers run inside EnginePause; the Timer window
// sets single fields of a running timer through the setters of engine/timer.h.
#pragma once

#include <string>
#include <vector>

#include "engine/model.h"

namespace zm {

// The Timer window ('Ftim').
inline constexpr int kTimerNameField = 100;
inline constexpr int kTimerEndlessBox = 200;
inline constexpr int kTimerRepeatsGroup = 250;
inline constexpr int kTimerRepeatsArrows = 201;  // 201..203, digits in 301..303
inline constexpr int kTimerSyncBox = 400;
inline constexpr int kTimerRateArrows = 401;     // 401..404, digits in 501..504
inline constexpr int kTimerRateGroup = 405;      // 405 and 505: shown while not synced
inline constexpr int kTimerSyncedText = 406;     // shown while synced
inline constexpr int kTimerStepsArrows = 601;    // 601..604, digits in 701..704
inline constexpr int kArrowUpPart = 20;
inline constexpr int kArrowDownPart = 21;
// Characters of a timer name typed by the user.
inline constexpr int kTimerNameChars = 32;

extern bool gTimerShown;
extern bool gTimerNameEdit;

// ChangeTimerVarMenus modes.
inline constexpr int kTimerMenuDeleteAll = -2;
inline constexpr int kTimerMenuSeparator = -3;
inline constexpr int kTimerMenuInsert = -5;
inline constexpr int kTimerMenuDelete = -6;
inline constexpr int kTimerMenuRename = 0;
inline constexpr int kTimerMenuAppend = 1;

class TimerEditorSurface {
 public:
  virtual ~TimerEditorSurface() = default;
  // Timer window controls by number.
  virtual void SetText(int control, const std::string& text) { (void)control, (void)text; }
  virtual std::string Text(int control) {
    (void)control;
    return {};
  }
  virtual void SetValue(int control, int value) { (void)control, (void)value; }
  virtual int Value(int control) {
    (void)control;
    return 0;
  }
  virtual void SetShown(int control, bool shown) { (void)control, (void)shown; }
  virtual void ClearNameFocus() {}
  virtual void Beep() {}
  // A double click in the list opens the Timer window.
  virtual void ShowTimerWindow() {}
  virtual void EditMenusChanged() {}
  // The timer list 'FbMJ' 9002: rows 1..count, `selectRow` selected (0: none).
  virtual void SetTimerRows(int count, int selectRow) { (void)count, (void)selectRow; }
  virtual void RedrawTimerRow(int row) { (void)row; }
  // The timer items of the seventeen variable popups must follow the list.
  virtual void TimerMenusChanged(int t, int mode) { (void)t, (void)mode; }
  // Removes the selected lines of a state; a state left without lines is dropped while another
  // remains. The default edits the patch arrays.
  virtual void RemoveSelectedPatchLines(int state);
  // Patch lines were removed: the patch pane shows the current state again.
  virtual void PatchLinesChanged() {}
  // The visible patch lines whose source is timer `t` show its new name.
  virtual void TimerLinesRenamed(int t) { (void)t; }
  // "No" to removing timers: the preferences window's slider 300 and text 301 show `count`.
  virtual void PrefTimersKept(int count) { (void)count; }
  // The number of timers changed: the Actions tab shows its action again.
  virtual void TimerCountChanged() {}
};
// Not owned; null restores the default surface.
void SetTimerEditorSurface(TimerEditorSurface* surface);
TimerEditorSurface& GetTimerEditorSurface();

// ---- Creation and the number of timers ------------------------------------------------------------
// Start-up: gMaxTimers timers with the start-up defaults (timers already listed are freed first).
void InitTimers(int withMenus);
// Applies PrefList.PrefMaxTimers to the timer list.
void ChangeTimers();
void ChangeTimerVarMenus(int t, int mode);

// ---- Timer list ---------------------------------------------------------------------------------
// Columns 'tina' and 'tiva' ("%3.2f" of value x data range) of row r (1-based).
std::string TimerNameColumn(int row);
std::string TimerValueColumn(int row);
// Start-up: rows 1..gMaxTimers, the last selected.
void InitTimerBrowser();
// A row was selected / double-clicked.
void SelectTimerRow(int row);
void OpenTimerRow(int row);
// The rows whose value changed since they were last shown (their shown value is taken over).
std::vector<int> UpdateTimerList();

// ---- Timer window -----------------------------------------------------------------------------------
void ShowSelectedTimer(int i);
void ToggleSyncView(int sync);
void UpDownTimerControl(int control, int part);
void SeTimeRepeats();
void ToggleExternalSync();
void ChangeTimerNames();
void PasteTimerData();
// The window was closed / hidden.
void TimerWindowClosed();

// Start values of the window flags and the surface (tests).
void ResetTimerEditorState();

}  // namespace zm
