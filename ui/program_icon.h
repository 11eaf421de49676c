// The program's own icon (the drawing of packaging/zalmora.svg), painted here so that every window
// carries it (_NET_WM_ICON on X11) without an icon theme or an SVG image plug-in installed.
#pragma once

#include <QIcon>

namespace zm {

QIcon ProgramIcon();

}  // namespace zm
