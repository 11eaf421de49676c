/*
 * Works out where the timer items, the separator and the variable items fall in one of the
 * seventeen variable popups, from the timer and variable lists as they are now. FirstTimerItem
 * picks the popup's first timer item. VariablePopupLayoutOf takes the names within the list bounds
 * and derives the other item numbers from the two counts.
 */
#include "ui/variable_popups.h"

#include <algorithm>

#include "engine/model.h"
#include "platform/text.h"

namespace zm {

int FirstTimerItem(int popup) {
  if (std::find(kVariablePopups.begin(), kVariablePopups.end(), popup) == kVariablePopups.end()) return 0;
  // Popups numbered 800 and above (805..884) start their timers at item 4; the rest start them at
  // 3.
  return popup >= 800 ? 4 : 3;
}

VariablePopupLayout VariablePopupLayoutOf(int popup) {
  VariablePopupLayout layout;
  layout.firstTimerItem = FirstTimerItem(popup);
  if (layout.firstTimerItem == 0) return layout;
  // A negative count reads as zero, and each count is capped at its list's maximum before any
  // entry is read.
  const int timers = gMaxTimers < 0 ? 0 : std::min(gMaxTimers, kMaxTimers);
  const int variables = gMaxVariables < 0 ? 0 : std::min(gMaxVariables, kMaxVariables);
  // A null entry gives an empty name, so the item numbers still match the list positions.
  for (int t = 0; t < timers; ++t)
    layout.timers.emplace_back(TimerList[t] ? FieldText(TimerList[t]->tsrcName, sizeof TimerList[t]->tsrcName)
                                            : std::string_view());
  for (int v = 0; v < variables; ++v)
    layout.variables.emplace_back(VariableList[v] ? FieldText(VariableList[v]->varName, sizeof VariableList[v]->varName)
                                                  : std::string_view());
  layout.separatorItem = layout.firstTimerItem + timers;
  layout.firstVariableItem = layout.separatorItem + 1;
  // For popup 102 with 2 timers and 3 variables: timers 3..4, separator 5, variables 6..8, maximum
  // 8. With no variables, maximum equals the separator item.
  layout.maximum = layout.firstVariableItem + variables - 1;
  return layout;
}

}  // namespace zm
