// The replace window ("ReplaceWindow", command 'zrep'): moves every MIDI patch line of every state
// from one input port to another, for a configuration made with another MIDI set-up.
//
// The window's logic without widgets: the two popups are filled through ReplaceWindowHooks, the
// window's commands come in as ReplaceWindowEvent, and the replacement itself is ReplaceMidiPort.
// Everything runs on the GUI thread; the replacement pauses the engine while it rewrites the lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/midi_in.h"

namespace zm {

// ---- Controls (signature 'Frep') ----------------------------------------------------------------
inline constexpr int kReplaceNewPortPopup = 100;   // the new port (command 'Cmpf')
inline constexpr int kReplaceUsedPortPopup = 200;  // the port in use (command 'Cmpa')

// Results of the window's event handler.
inline constexpr int kReplaceEventHandled = 0;
inline constexpr int kReplaceEventNotHandled = -9874;

// ---- The ports the configuration uses -----------------------------------------------------------
inline constexpr int kMaxUsedMidiPorts = kMaxMidiSources;  // 19
struct UsedMidiPort {
  int32_t portID;   // the unique id of the source
  char name[64];    // the name of the first line with that id, up to its first "/"
  int32_t missing;  // 1: that line's source is not connected
};
// Rebuilt each time the window opens; gAssignedMidiPorts entries are in use.
extern UsedMidiPort gUsedPortsList[kMaxUsedMidiPorts];
extern int gAssignedMidiPorts;
// The 0-based choices of the two popups.
extern int mpNew;
extern int mpOld;

// ---- What the window needs from its widgets -----------------------------------------------------
struct ReplacePopupItem {
  std::string name;     // UTF-8
  bool italic = false;  // a port whose source is not connected
};
// The program installs an implementation; tests install a fake. Every call comes from the GUI
// thread.
class ReplaceWindowHooks {
 public:
  virtual ~ReplaceWindowHooks() = default;
  // Empties popup `popup` and gives it `items`, then shows item `value` (1-based).
  virtual void SetReplacePopup(int popup, const std::vector<ReplacePopupItem>& items, int value) {
    (void)popup;
    (void)items;
    (void)value;
  }
  // The 1-based item shown by popup `popup` (0 when it has none).
  virtual int ReplacePopupValue(int popup) {
    (void)popup;
    return 1;
  }
  virtual void ShowReplaceWindow() {}
  virtual void HideReplaceWindow() {}
};

// Not owned; null restores the do-nothing hooks.
void SetReplaceWindowHooks(ReplaceWindowHooks* hooks);
ReplaceWindowHooks& GetReplaceWindowHooks();

// ---- The window
// ----------------------------------------------------------------------------------- Rebuilds
// gUsedPortsList from every MIDI line of every state in order (each port id once, at most 19),
// without touching the popups.
void BuildUsedPortsList();
// Command 'zrep': fills the popups (the connected sources; the ports in use, missing ones in
// italics), resets both choices to the first item and shows the window.
void ShowReplace();

enum class ReplaceWindowEventKind { kCommand, kOther };
struct ReplaceWindowEvent {
  ReplaceWindowEventKind kind = ReplaceWindowEventKind::kOther;
  uint32_t command = 0;  // kCommand: the four-character code
};
// 'Cmpf' and 'Cmpa' take the popups' choices, 'not!' hides the window, 'ok  ' hides it and, when
// the configuration uses any port, replaces port mpOld by source mpNew. Every event is passed on
// (kReplaceEventNotHandled).
int replaceWindowEventHandler(const ReplaceWindowEvent& event);

// Every MIDI line of every state whose port is gUsedPortsList[oldIndex] takes connected source
// newIndex: its port id, its name "source/channel/event" and a cleared missing flag. Lines of the
// current state on the visible page are redrawn and the configuration is marked changed. Returns
// the number of lines changed; -1 (nothing changed) when either index names nothing.
int ReplaceMidiPort(int oldIndex, int newIndex);

// Tests: empties the list, resets the choices and restores the hooks.
void ResetReplaceWindow();

}  // namespace zm
