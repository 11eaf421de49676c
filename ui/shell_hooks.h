// The program's implementations of the hooks the cores call: the shell's windows (ShellHooks),
// the preferences (PrefsHooks), the source kinds' popup items (OSC, Wii, serial) and MIDI start-up.
// They work on the windows of the interface as far as their controls exist; a missing control is
// passed over. GUI thread only.
#pragma once

#include <memory>

namespace zm {

class ShellHooks;
class PrefsHooks;

// Installs every hook above (the interface must be loaded); RemoveProgramHooks restores the
// defaults. Calling Install twice replaces the first set.
void InstallProgramHooks();
void RemoveProgramHooks();

// The instances installed (null when none); tests call into them.
ShellHooks* ProgramShellHooks();
PrefsHooks* ProgramPrefsHooks();

// Takes the text typed into every field, as Return or leaving the field would: a name still being
// typed counts as an edit before a question is decided.
void CommitTypedText();

// Item `item` (1-based) of the Sensors drawer's source popup ('FbMJ' 9500) enabled or not.
void EnableSourceKindItem(int item, bool on);
bool SourceKindItemEnabled(int item);

}  // namespace zm
