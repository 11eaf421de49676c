// The program's window parts, in the order they are installed. Each window's part adds its line
// here; nothing else registers parts.
#include "ui/window_parts.h"

namespace zm {

WindowPart& PatchPanePart();
WindowPart& ActionEditorPart();
WindowPart& TablePanePart();
WindowPart& VariablesPart();
WindowPart& TimersPart();
WindowPart& SensorsDrawerPart();
WindowPart& ActionListPart();
WindowPart& PrefWindowPart();
WindowPart& ViewsPart();
WindowPart& ReplaceWindowPart();
WindowPart& OSCWindowPart();
WindowPart& VideoWindowPart();

WindowPart& SourceKindHooksPart();

void RegisterWindowParts() {
  RemoveWindowParts();
  // One line per part, e.g. AddWindowPart(&PatchPanePart());
  AddWindowPart(&PatchPanePart());
  AddWindowPart(&ActionEditorPart());
  AddWindowPart(&TablePanePart());
  AddWindowPart(&VariablesPart());
  AddWindowPart(&TimersPart());
  AddWindowPart(&SensorsDrawerPart());
  AddWindowPart(&ActionListPart());
  AddWindowPart(&PrefWindowPart());
  AddWindowPart(&ViewsPart());
  AddWindowPart(&ReplaceWindowPart());
  AddWindowPart(&OSCWindowPart());
  AddWindowPart(&VideoWindowPart());
  AddWindowPart(&SourceKindHooksPart());
  for (WindowPart* part : WindowParts()) part->Install();
}

}  // namespace zm
