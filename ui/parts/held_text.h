// Labels whose text changes while input flows (the data text of each patch line, the action
// editor's last-message read-outs, the status window's output and state) are held outside their
// layout. A label in a layout asks it, and through it the whole window, to be laid out again at
// every change of its text, and the window is then repainted whole at every GUI timer run. Held,
// a change repaints the label alone.
#pragma once

class QLabel;

namespace zm {

// Puts a holder in the label's place in the layout of its parent (searched through nested
// layouts) and moves the label into it; the holder gives the label its own size. The holder's
// size hints are the label's when it was held, widened to `chars` digits of its font: the room
// the texts it will show need, since it no longer follows them. The label keeps its name, text
// and style. False (and nothing changed) when the label is in no layout.
bool HoldTextOutOfLayout(QLabel* label, int chars = 0);

}  // namespace zm
