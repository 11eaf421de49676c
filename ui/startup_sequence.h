// The program's start-up, GUI-timer run, quit question and shutdown, without Qt.
//
// The engine, the preferences and every source kind are started here in their fixed order; what
// the windows must do on the way goes through ShellHooks, which the Qt shell implements and tests
// fake. Everything here runs on the GUI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zm {

class MidiSystem;
class AudioHardware;

// ---- View and start-up state --------------------------------------------------------------------
extern bool gDataShown;     // the main window is shown (or is to be shown at start)
extern bool gStatusShown;   // the status window is shown
extern int gLastTabSelect;  // 0 before the first tab is shown, then 1 Patches .. 4 Variables
extern std::int64_t
    gJustStarted;      // tick (1/60 s) after which the GUI timer finishes start-up; 0 once done
extern int gNewState;  // the state last drawn; -1 at start
extern int gNotInitialized;  // 1 from start-up until a configuration is set up
extern bool gMouseDisabled;  // the mouse pointer is pinned

// Ticks of 1/60 s that start-up waits before the About window gives way to the main window.
inline constexpr std::int64_t kAboutTicks = 20;

// ---- What the sequence needs from the windows ---------------------------------------------------
class ShellHooks {
 public:
  virtual ~ShellHooks() = default;
  // About window.
  virtual void ShowAboutWindow() {}
  virtual void HideAboutWindow() {}
  // The end of start-up: the Patches tab, the main window and the Sensors drawer; or the status
  // window; or neither view was shown when the program last quit.
  virtual void ShowMainWindowAtStart() {}
  virtual void ShowStatusWindowAtStart() {}
  virtual void NoViewAtStart() {}
  // The Sensors drawer's source popup: the OSC kind turned off.
  virtual void DisableOSCSourceKind() {}
  // The patch list's first page for a new configuration (autoConfigured 0) or for the automatic
  // configuration, which then runs.
  virtual void InitPageOne(int newConfiguration) { (void)newConfiguration; }
  virtual void AutoConfigure() {}
  // Options item 1 (Auto Configure) checked or not.
  virtual void SetAutoConfigureMark(bool on) { (void)on; }
  // The lists and browsers of the windows (sensor browser, timer, action, variable, table lists).
  virtual void InitLists() {}
  // GUI timer, main window shown: the displays of the current tab and the output monitors; the
  // state display and the Edit menu when the current state changed.
  virtual void RefreshTabDisplays() {}
  virtual void ShowSendOutData() {}
  virtual void ShowCurrentState() {}
  virtual void SetEditMenus() {}
  // GUI timer, status window shown.
  virtual void ShowLastOutData() {}
  // GUI timer: a change of the MIDI set-up was taken (sources and destinations rebuilt); the MIDI
  // browser's rows and the destination popups follow it.
  virtual void MidiSetupChanged() {}
  // Quit: save the configuration (in place when saved before as a package, else save as); true
  // only when it was saved.
  virtual bool SaveConfiguration() { return false; }
  // Once start-up is complete: offer the edits kept when the program was last told to end;
  // returns the package they belong to when they were opened ("" otherwise).
  virtual std::string OfferKeptEdits() { return {}; }
  // Once start-up is complete: says when a save was interrupted and offers the copy it left.
  virtual void OfferInterruptedSave() {}
  // Whether a save of the package at `path` (where nothing is) was interrupted and left a
  // complete copy, which opening `path` offers to restore.
  virtual bool InterruptedSaveAt(const std::string& path) { (void)path; return false; }
  // The program is told to end (a signal): nothing waiting is opened any more.
  virtual bool Ending() { return false; }
  // Ending, or a modal dialog (an alert, a file panel) waits for its answer.
  virtual bool EndingOrDialogUp() { return Ending(); }
  // Quit: text typed into a field and not yet taken is taken first, so it counts as an edit.
  virtual void CommitPendingEdits() {}
};

// Not owned; null restores the do-nothing hooks.
void SetShellHooks(ShellHooks* hooks);
ShellHooks& GetShellHooks();

// ---- Documents named at start ------------------------------------------------------------------
// Opens one configuration package (the open-document handler of the configuration store).
using OpenDocumentHandler = std::function<void(const std::string& path)>;
void SetOpenDocumentHandler(OpenDocumentHandler handler);
// At most this many packages wait to be opened; more are counted and reported.
inline constexpr std::size_t kMaxDocumentsWaiting = 64;
// Keeps the paths given on the command line or handed over by a later start; they are opened
// once start-up is complete, one per run of the GUI timer, never under a modal dialog. Paths
// where nothing is, and those beyond kMaxDocumentsWaiting, are reported in one alert.
void KeepDocumentsToOpen(std::vector<std::string> paths);
// The paths still waiting.
std::vector<std::string> DocumentsToOpen();

// ---- The sequence
// --------------------------------------------------------------------------------
struct StartupOptions {
  MidiSystem* midi = nullptr;  // null opens the ALSA sequencer (the program runs on without it)
  bool installTick = true;     // false: tests drive the tick themselves
  int oscInputPort = 0;        // 1..65535 replaces the preferences' OSC input port (tests)
  // The audio capture devices and the camera: `audio` when given, else the system's ALSA capture
  // devices; false leaves audio capture and the camera off (tests).
  bool deviceInputs = true;
  AudioHardware* audio = nullptr;
};

// Everything from the engine pause to the start of the GUI timer: MIDI and the tick, the
// preferences, the About window, the HID devices, the source kinds, the lists and the first page.
// `now` is the current tick count; start-up is finished `delayTicks` later by the GUI timer.
// Ends with the engine running (gDontRun clear).
void RunStartUp(const StartupOptions& options, std::int64_t now,
                std::int64_t delayTicks = kAboutTicks);

// The first configuration, as New makes it: one action, the first table, "Variable 1" and the
// preferred number of timers; what the lists already hold is kept. Part of RunStartUp.
void SetUpFirstConfiguration();

// One run of the GUI timer at tick `now` (nothing while the engine is paused).
void MainProcessStep(std::int64_t now);

// Work that the GUI timer still has to do for start-up, whatever else happens: start-up to
// finish, held alerts to show, handed-over packages to open (or to report).
bool StartUpWorkWaiting();

// Ends the wait for start-up at once (the About window's OK button): the OSC port failure is
// still reported and the documents named at start are opened.
void EndStartUpWait();

// The quit command: false when the program keeps running (Cancel, or a save that did not
// succeed). When it goes on and a Wii Remote is connected, the engine is paused and the Wii
// receiver released.
bool ConfirmQuit();

// After the event loop: engine paused, preferences saved, devices, OSC input, Wii receiver and
// MIDI (with the tick) released.
void RunShutdown();

// Menu commands of the source kinds: rebuild the HID device list, rebuild the serial board list,
// search the next Wii Remote.
void RebuildHidDevices();
void RebuildSerialBoards();
void SearchNextWiiRemote();

// Back to the state before start-up (tests); hooks and handlers are removed.
void ResetStartupState();

}  // namespace zm
