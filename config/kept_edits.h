// Edits kept when the program is told to end (a signal), and their offer at the next start.
//
// GUI thread only.
#pragma once

#include <string>

namespace zm {

// The program is told to end (a signal): unsaved edits are written to a package beside the
// current one ("<name> (unsaved edits).zxml"), or in the preferences folder for a configuration
// without a package, and a note there names it for the next start. The configuration keeps its
// package and stays changed. True when there was nothing to keep or it was kept.
bool KeepUnsavedEdits();
// At start: when the note names kept edits, offers to open them; opened, they are the changed
// configuration of the package they were made on. The note is removed either way. Returns that
// package when the edits were opened ("" otherwise, or when they were made on no package).
std::string OfferKeptEdits();
inline constexpr const char* kKeptEditsNoteName = "zalMora Unsaved Edits";

}  // namespace zm
