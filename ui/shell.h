// The application shell on the Qt windows: the About window, the tabs with their docks, the
// main-window view, the application's menu commands, the 0.04 s GUI timer and quit. The start-up
// and shutdown order lives in ui/startup_sequence.h. Everything here runs on the GUI thread.
#pragma once

#include <cstdint>

#include "platform/command_code.h"
#include "ui/startup_sequence.h"

namespace zm {

// Ticks of 1/60 s since the program started.
std::int64_t TickCount();

// Shows the About window (writes its text first).
void ShowAbout();
// Brings tab 1..4 forward: shows its pane of 'FbMJ' 800, opens its dock and closes the others.
void SwitchTabControlPart(int tab);
// Shows the main window (the Patches tab and the Sensors dock the first time).
void ShowDataRouting();
// Edit menu item 1 by the current tab: mode 0 "Undo <family> edit" disabled, 1 enabled, 2
// "Redo <family> edit" enabled (families Patch, Action, Table, Variable).
void ChangeUndoMenu(int mode);
// Flips the Auto Configure preference and the check mark of Options item 1.
void ToggleAutoConfigure();

// The About window's commands: 'ok  ' ends the wait for start-up and hides the window.
bool aboutWindowEventHandler(CommandCode command);

// The main and status windows' commands: offered to the window parts (ui/window_parts.h).
bool DataRoutingEventHandler(CommandCode command);

// The application's menu commands. Commands of windows not built yet pass on (false).
bool zalmoraEventHandler(CommandCode command);

// Start-up after the windows exist: installs the program's hooks and the command handlers, runs
// the start-up sequence (see RunStartUp) and starts the GUI timer (`MainProcessCallback`, every
// 0.04 s). Start-up is finished `delayTicks` later by the GUI timer. The timer runs while there is
// something new to show (display news, platform/display_news.h: input, the engine's tick awake,
// the user's hands, start-up work) and is parked after a quiet second, with no wake-ups at all;
// the next display news starts it again at once.
void StartShell(const StartupOptions& options = {}, std::int64_t delayTicks = kAboutTicks);
// One run of the GUI timer at tick `now`.
void MainProcessCallback(std::int64_t now);
// How many times the GUI timer has run, and whether it is parked now (tests, benchmarks).
std::uint64_t GuiRefreshRuns();
bool GuiRefreshParked();
// After the event loop: stops the GUI timer and runs the shutdown sequence.
void StopShell();

// SIGTERM, SIGINT and SIGHUP end the program promptly, as the end of a session does: without a
// question, unsaved edits are kept (KeepUnsavedEdits, config/kept_edits.h) and the event loop ends,
// so that the shutdown runs after it. Installed once, before the event loop.
void EndOnSignals();
// A signal came (perhaps before the event loop started).
bool EndAsked();

// Back to the state before start-up (tests): timer stopped, hooks and handlers removed.
void ResetShellState();

}  // namespace zm
