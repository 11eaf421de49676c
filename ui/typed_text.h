// Text typed into a field of any window is taken by that window's own function once the user is
// done with it: Return or Enter in the field, the keyboard focus leaving it, its window closing or
// hidden, and TakeTypedText (before a configuration replaces the one in memory, before Quit asks
// and before a signal ends the program). A menu or popup opened over the field leaves it pending.
//
// Fields of one group are done with together: the focus moving between them takes nothing, so
// that a pair checked as a whole (a range's minimum and maximum) is checked once both are typed.
// GUI thread only.
#pragma once

#include <functional>

class QWidget;

namespace zm {

// The watched field: a line edit or a number box. `take` takes what the field shows (a number
// box's text is interpreted first); it runs only when the field was typed into (or its number
// stepped) since the last take. Watching a field again replaces its take and group. Return and
// Enter in the field belong to it.
void WatchTypedText(QWidget* field, std::function<void()> take, int group = 0);

// Every field with text typed since its last take takes it.
void TakeTypedText();
// The same for the fields of one window.
void TakeTypedTextIn(const QWidget* window);

// Forgets every field (the shell stops; the windows may be released).
void UnwatchTypedText();

}  // namespace zm
