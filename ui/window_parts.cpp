/*
 * Keeps the registry of window parts and routes the Edit menu to them. Parts live in one
 * function-local static vector: AddWindowPart skips duplicates, and RemoveWindowParts calls Remove
 * on each part and then empties the vector. SetEditMenus and RouteEditCommand pick the family in
 * front the same way. While the Timer window is shown that is its family, otherwise the last
 * selected tab, with 1 used when it is out of range. EditFamilyPart then finds the part for that
 * family.
 */
#include "ui/window_parts.h"

#include <QAction>
#include <QWidget>
#include <algorithm>

#include "ui/interface.h"
#include "ui/shell.h"
#include "ui/startup_sequence.h"

namespace zm {

namespace {

std::vector<WindowPart*>& Parts() {
  static std::vector<WindowPart*> parts;
  return parts;
}

void EnableEditItem(int item, bool on) {
  if (QAction* a = MenuItem(kEditMenuID, item)) a->setEnabled(on);
}

bool IsEditCommand(CommandCode code) {
  switch (code) {
    case FourCC("zund"):
    case FourCC("zcop"):
    case FourCC("zpas"):
    case FourCC("zins"):
    case FourCC("zclr"):
    case FourCC("zall"):
    case FourCC("znon"):
    case FourCC("cut "):
      return true;
    default:
      return false;
  }
}

}  // namespace

void AddWindowPart(WindowPart* part) {
  if (part == nullptr) return;
  auto& parts = Parts();
  if (std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(part);
}

void RemoveWindowParts() {
  auto& parts = Parts();
  // Parts are removed in reverse order of registration, so the last one installed is the first one
  // removed.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) (*it)->Remove();
  parts.clear();
}

const std::vector<WindowPart*>& WindowParts() { return Parts(); }

WindowPart* EditFamilyPart(int family) {
  // Zero means the part answers for no family, so looking it up never matches a part.
  if (family == 0) return nullptr;
  // When two parts claim the same family, the first one registered wins.
  for (WindowPart* p : Parts())
    if (p->EditFamily() == family) return p;
  return nullptr;
}

bool TimerWindowShown() { return timerWindow != nullptr && timerWindow->isVisible(); }

void SetEditMenus() {
  // Insert and Select All are off first; Cut is never enabled.
  EnableEditItem(6, false);
  EnableEditItem(7, false);
  EnableEditItem(3, false);
  if (TimerWindowShown()) {
    const WindowPart* timer = EditFamilyPart(kEditTimerWindow);
    const EditMenuState s = timer ? timer->EditState() : EditMenuState{};
    // With the Timer window shown, Copy is always on and Paste follows the timer part. Undo,
    // Select None and Clear are off, Insert and Select All stay off from above, and the undo
    // item's text is left unchanged.
    EnableEditItem(1, false);
    EnableEditItem(4, true);
    EnableEditItem(5, s.paste);
    EnableEditItem(8, false);
    EnableEditItem(10, false);
    return;
  }
  // A tab outside 1..4 falls back to the patches tab; for example, a gLastTabSelect of 0 gives 1.
  const int tab = gLastTabSelect >= 1 && gLastTabSelect <= 4 ? gLastTabSelect : 1;
  const WindowPart* part = EditFamilyPart(tab);
  const EditMenuState s = part ? part->EditState() : EditMenuState{};
  ChangeUndoMenu(s.undoMode);
  EnableEditItem(4, s.copy);
  EnableEditItem(5, s.paste);
  EnableEditItem(6, s.insert);
  EnableEditItem(7, s.selectAll);
  EnableEditItem(8, s.selectNone);
  EnableEditItem(10, s.clear);
}

bool RouteEditCommand(CommandCode code) {
  // "cut " counts as an Edit command and goes to the part, although the menu never enables Cut.
  if (!IsEditCommand(code)) return false;
  // Only Copy and Paste go to the Timer window. Other Edit commands still go to the tab's part.
  if (TimerWindowShown() && (code == FourCC("zcop") || code == FourCC("zpas"))) {
    if (WindowPart* timer = EditFamilyPart(kEditTimerWindow)) return timer->EditCommand(code);
    // Without a timer part, Copy and Paste fail rather than falling through to the tab.
    return false;
  }
  const int tab = gLastTabSelect >= 1 && gLastTabSelect <= 4 ? gLastTabSelect : 1;
  WindowPart* part = EditFamilyPart(tab);
  return part != nullptr && part->EditCommand(code);
}

}  // namespace zm
