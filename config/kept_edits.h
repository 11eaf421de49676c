// Edits kept when the program is told to end (a signal), and their offer at the next start.
//
// The rules, in one place:
// - Where they go: a signal writes the unsaved edits to a package "<name> (unsaved edits).zxml"
//   beside the current package, else in the preferences folder ("Untitled" for a configuration
//   without a package), else under the first free "<name> (unsaved edits N).zxml" there, else under
//   such a name beside the package. Only a name where nothing is (no file, folder or link) is ever
//   taken, and the writing never replaces anything: the copy is written complete under a hidden
//   name beside, and moved to its name only while nothing is there. A name taken meanwhile is left
//   as it is and the copy goes to the next name. No backup "~" is ever made of or beside a copy.
//   Standard error says where the edits went, or that no place took them.
// - The note: "zalMora Unsaved Edits" in the preferences folder names each kept copy, the package
//   its edits were made on and what identifies the copy as the program wrote it (the names, sizes
//   and times of change of its folder and files). A copy is noted, with its identity, once it is
//   complete and before it takes its name: a copy completed just before the program is killed is
//   found (it takes its name at the next start). The note is written whole, and only where
//   nothing or a regular file is; it is read only where a regular file is, within a bound.
// - The offer: each start offers every copy the note names, newest first: Open makes it the
//   changed configuration of its package, Not Now keeps it for the next start, Discard removes it.
//   A copy stays in the note until its edits are saved somewhere or it is discarded: an opened
//   copy whose edits were not saved (Quit and Don't save, a kill) is offered again. An alert that
//   nobody answered (the program ends while it is up) answers nothing: that copy and the ones after
//   it stay in the note.
// - What the program removes: only a copy it can show it wrote, unchanged since: one the note
//   recorded with its identity, still as written, under a kept-edits name in the preferences
//   folder or beside its package. A copy the user saved into or changed otherwise is the user's
//   package: it is left where it is and no longer offered. An entry without an identity (as
//   earlier versions wrote every entry) is offered, but Discard only forgets it. An opened copy
//   is removed once its edits are saved elsewhere, or once a later signal has kept them (with
//   whatever came after) in a fresh copy. Nothing else is removed.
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
