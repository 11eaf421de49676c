// The Patches tab of the main window: the pane's widgets (form PatchPane) over the patch editor
// (ui/patch_editor.h), the program's connect and activity hooks, and the patch pane's editor links.
#pragma once

#include <Qt>

class QMimeData;
class QWidget;

namespace zm {

class WindowPart;
WindowPart& PatchPanePart();

// The private type of a line drag inside the patch list (the line index and our process id).
inline constexpr char kPatchLineMime[] = "application/x-zalmora-patch-line";
// A line drag's data for the line dragged now (gPatchLineDragged); owned by the caller.
QMimeData* EncodePatchLineDrag(int line);
// The line a line drag carries, or -1 when it is not ours.
int DecodePatchLineDrag(const QMimeData* data);

// The pane's widget (null before Install).
QWidget* PatchPaneWidget();

}  // namespace zm
