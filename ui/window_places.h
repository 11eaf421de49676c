// Where the secondary windows open: the preferences, timer, OSC message, video, replace and About
// windows and the Error Alerts window of a package. The first time, each opens on screen beside
// the main window (or centred on the screen when the main window is not shown), at least as large
// as its contents want; after that, where the user last left it. The places are kept in a small
// file beside the preferences ("window places"), written whole and atomically when a window is
// hidden. The main and status windows keep their places in the preferences record.
#pragma once

#include <QRect>
#include <QSize>
#include <map>
#include <string>

namespace zm {

// The place of a window of `size` that opens beside `main` (its frame) within `desk`: to the
// right of it when it fits there, else to the left, else overlapping it a little; always inside
// `desk` as far as the size allows.
QRect PlaceBeside(const QRect& main, QSize size, const QRect& desk);
// `r` moved (and shrunk when larger) so that it lies inside `desk`.
QRect KeepOnDesk(QRect r, const QRect& desk);

using WindowPlaces = std::map<std::string, QRect>;
// The text of the places file, and the places read back from one; lines that do not read as a
// window name and four sane numbers are skipped.
std::string FormatWindowPlaces(const WindowPlaces& places);
WindowPlaces ParseWindowPlaces(const std::string& text);
// The file in the preferences folder.
std::string WindowPlacesPath();

// Reads the file and starts placing the windows as they are shown (the program's start-up);
// RemoveWindowPlaces stops and writes the places of the windows still shown.
void InstallWindowPlaces();
void RemoveWindowPlaces();

}  // namespace zm
