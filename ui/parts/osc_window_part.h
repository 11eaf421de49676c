// The OSC message window ('Fosc') as the OSC sources reach it through their hooks.
// GUI thread only; every call does nothing while the window does not exist.
#pragma once

#include <string>
#include <string_view>

namespace zm {

std::string OSCWindowFieldText(int field);
void SetOSCWindowFieldText(int field, std::string_view text);
int OSCWindowParmValue();
void SetOSCWindowParmValue(int item);
void EnableOSCWindowParmItem(int item, bool enabled);
void ShowOSCMessageWindow();
void HideOSCMessageWindow();

}  // namespace zm
