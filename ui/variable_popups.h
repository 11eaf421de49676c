// The shape of the seventeen variable popups of the action editor ('Fzm2'): each begins with its
// own items, then one item per timer (each with its "Timer data" submenu), a separator, then one
// item per variable in list order. The action editor builds the popups from this; the variables
// editor and the timer list change what it describes. Qt-free.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace zm {

// The popups, in control-number order.
inline constexpr std::array<int, 17> kVariablePopups = {102, 308, 402, 504, 509, 601, 603, 604, 610,
                                                         701, 706, 805, 815, 824, 854, 875, 884};

// The items of the timer "Timer data" submenus, with their commands.
inline constexpr const char* kTimerDataTitle = "Timer data";
inline constexpr std::array<const char*, 3> kTimerDataItems = {"value", "step length", "sync"};
inline constexpr std::array<const char*, 3> kTimerDataCommands = {"Tval", "Tstm", "Tsyc"};

struct VariablePopupLayout {
  int firstTimerItem = 0;               // 1-based item of the first timer
  std::vector<std::string> timers;      // items firstTimerItem ..
  int separatorItem = 0;                // the item after the last timer
  int firstVariableItem = 0;
  std::vector<std::string> variables;   // items firstVariableItem ..
  int maximum = 0;                      // the last item
};

// The first timer item of a popup (3, or 4 for the output-event popups 805..884); 0 for a control
// that is not one of the seventeen.
int FirstTimerItem(int popup);
// The layout for the timers and variables listed now.
VariablePopupLayout VariablePopupLayoutOf(int popup);

}  // namespace zm
