// The first steps of the application shell: the About window at start, the GUI timer's finish of
// start-up (About hidden, main window shown with the Sensors dock), the tabs with their docks and
// the main-window view. Everything here runs on the GUI thread.
#pragma once

#include <cstdint>

#include "ui/command_code.h"

namespace zm {

// View state.
extern bool gDataShown;        // the main window is shown (or is to be shown at start)
extern bool gStatusShown;      // the status window is shown
extern int gLastTabSelect;     // 0 before the first tab is shown, then 1 Patches .. 4 Variables
extern std::int64_t gJustStarted;  // tick (1/60 s) after which the GUI timer finishes start-up; 0 once done

// Ticks of 1/60 s since the program started.
std::int64_t TickCount();

// Shows the About window (writes its text first).
void ShowAbout();
// Brings tab 1..4 forward: shows its pane of 'FbMJ' 800, opens its dock and closes the others.
void SwitchTabControlPart(int tab);
// Shows the main window (the Patches tab and the Sensors dock the first time).
void ShowDataRouting();

// The About window's commands: 'ok  ' ends the wait for start-up and hides the window.
bool aboutWindowEventHandler(CommandCode command);

// The application's menu commands handled so far: the four tabs, 'Wdro', 'abou' and 'quit'.
bool zalmoraEventHandler(CommandCode command);

// Start-up after the windows exist: About window shown, start-up finished `delayTicks` later by
// the GUI timer (`MainProcessCallback`, every 0.04 s), which this starts.
void StartShell(std::int64_t delayTicks = 20);
// One run of the GUI timer at tick `now`.
void MainProcessCallback(std::int64_t now);

// Back to the state before start-up (tests).
void ResetShellState();

}  // namespace zm
