// Edits kept when the program is told to end (a signal), and their offer at the next start.
//
// The rules, in one place:
// - Where they go: a signal writes the unsaved edits to a package "<name> (unsaved edits).zxml"
//   beside the current package, else in the preferences folder ("Untitled" for a configuration
//   without a package), else under the first free "<name> (unsaved edits N).zxml" there, else under
//   such a name beside the package. Only a name where nothing is (no file, folder or link) is ever
//   taken: a package the user keeps under one of these names is never written over. Standard
//   error says where the edits went, or that no place took them.
// - The note: "zalMora Unsaved Edits" in the preferences folder names each kept copy, the package
//   its edits were made on and what identifies the copy as the program wrote it (the names, sizes
//   and times of change of its folder and files). It is written before the copy and again once
//   the copy is complete, so that a copy completed just before the program is killed is found.
// - The offer: each start offers every copy the note names, newest first: Open makes it the
//   changed configuration of its package, Not Now keeps it in the note for the next start,
//   Discard removes it. An alert that nobody answered (the program ends while it is up) answers
//   nothing: that copy and the ones after it stay in the note.
// - What the program removes: only a copy still as it wrote it. A copy the user saved into (File >
//   Open, then Save: the save swaps a fresh folder in) or changed otherwise is the user's package:
//   it is left where it is and no longer offered. A copy opened from the offer is removed once its
//   edits are saved elsewhere, or once a later signal has kept them (with whatever came after) in
//   a fresh copy. Nothing else is removed, no backup "~" beside a copy either.
//
// GUI thread only.
#pragma once

#include <string>

namespace zm {

// The program is told to end (a signal): unsaved edits are kept by the rules above. The
// configuration keeps its package and stays changed. True when there was nothing to keep or it
// was kept.
bool KeepUnsavedEdits();
// At start: offers the kept edits the note names, by the rules above. Returns the package the
// opened edits were made on ("" when none was opened, or when they were made on no package).
std::string OfferKeptEdits();
inline constexpr const char* kKeptEditsNoteName = "zalMora Unsaved Edits";

}  // namespace zm
