// Shared by the files of the configuration's lifecycle (lifecycle.cpp, kept_edits.cpp): the steps
// of a load and a save that the edits kept at a signal reuse, and the notes in the preferences
// folder. Not for other code. GUI thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zm::lifecycle_detail {

// A path handed to the file system: at most kMaxConfigPathBytes bytes, no embedded zero.
bool UsablePath(const std::string& path);
// Both window titles take the name of the current document.
void SetTitles();
// The plug-in's alerts are logged and answered by their cancel button while quiet.
void SetPluginAlertsQuiet(bool quiet);
// Unsaved edits are saved or given up only on the user's answer. False: keep the current
// configuration (Cancel, or a save that was cancelled or failed).
bool SaveOrDropChanges(const char* title);
// Writes every file of the configuration into the package at `path`; changes nothing else.
bool WritePackageTo(const std::string& path);
// Writes every file of the configuration into a fresh hidden folder beside `path`, complete and
// synced; its path, or nothing. Nothing at `path` or beside it is touched.
std::optional<std::string> WritePackageCopyBeside(const std::string& path);
// Moves that folder to `path` only where nothing is: 0, EEXIST when something is there (or came
// meanwhile), or another errno value.
int PlacePackageCopy(const std::string& copy, const std::string& path);

// A note holds paths, one a line. A path may hold a newline itself: then every path of the note
// ends with a zero byte instead, which no path holds.
std::string NoteText(const std::vector<std::string>& paths);
// The paths of the note at `notePath`; nullopt when it cannot be read, is no regular file or is
// longer than kMostNoteBytes.
std::optional<std::vector<std::string>> ReadNote(const std::string& notePath);
inline constexpr size_t kMostNoteBytes = 512 * 1024;

// The configuration no longer comes from a package of kept edits (a load, New).
void ForgetOpenedKeptEdits();
// The configuration was saved to `savedTo`: a package of kept edits it was opened from has served.
void RemoveSavedKeptEdits(const std::string& savedTo);

}  // namespace zm::lifecycle_detail
