/*
 * Carries the values of the video window's controls into the holder's selected channel and keeps
 * the view popup in step with that channel's filter chain. Most handlers fetch the
 * OVControlsWindow stored by OVUISetControlsWindow, then the selected channel, read one control
 * and call one channel operation. OVUIRunCommand maps four-character command codes to these
 * handlers. The view popup is laid out as item 1 for the input, items 2 to maximum − 1 for the
 * filters in chain order, and the last item for the objects view. Adding or removing a filter
 * therefore inserts or deletes one item and moves the maximum by one.
 */
#include "tracker/window_controls.h"

#include <cstdint>
#include <limits>

namespace zm {
namespace {

// Packs the four characters with the first in the top byte, so a code literal equals the 32-bit
// command number. Being constexpr, it can serve as a case label in OVUIRunCommand.
constexpr uint32_t FourCC(const char (&c)[5]) {
  return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
         (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}

// The cast relies on controlsWindow holding what OVUISetControlsWindow stored.
OVControlsWindow* Controls(OVDataHolder* holder) {
  return holder != nullptr ? static_cast<OVControlsWindow*>(holder->controlsWindow) : nullptr;
}

// A null holder gives null; otherwise this is whatever OVChannelGetRef returns for the selected
// index, and every caller turns null into kOVErrBadArgument.
OVChannel* Selected(OVDataHolder* holder) {
  return holder != nullptr ? OVChannelGetRef(holder, holder->selectedChannel) : nullptr;
}

// Reads a check box: any non-zero value is on.
int ReadBox(OVControlsWindow* controls, int id, uint8_t* on) {
  int32_t value = 0;
  // On a failed read, *on is left untouched and the control's error is returned.
  const int r = controls->GetControlValue(id, &value);
  if (r != 0) return r;
  *on = value != 0 ? 1 : 0;
  return 0;
}

// Handlers of the form "read one control, hand its value to one channel operation".
template <typename Apply>
int WithControl(OVDataHolder* holder, int id, Apply apply) {
  OVControlsWindow* controls = Controls(holder);
  // The window is checked before the channel, so a missing window reports kOVUIErrControlNotFound
  // even when no channel is selected. Nothing is applied unless the read succeeds.
  if (controls == nullptr) return kOVUIErrControlNotFound;
  OVChannel* ch = Selected(holder);
  if (ch == nullptr) return kOVErrBadArgument;
  int32_t value = 0;
  const int r = controls->GetControlValue(id, &value);
  if (r != 0) return r;
  return apply(ch, value);
}

int SetObjectSize(OVDataHolder* holder, int id, int (*set)(OVChannel*, uint32_t)) {
  return WithControl(holder, id, [set](OVChannel* ch, int32_t value) {
    // Cast to uint32_t, a negative value would wrap to a huge size (−1 becomes 4294967295), so it
    // is refused.
    if (value < 0) {
      OVReportProblem("object size below 0 refused; left unchanged");
      return kOVErrBadArgument;
    }
    return set(ch, static_cast<uint32_t>(value));
  });
}

// The largest value each filter variable accepts from its slider.
constexpr int32_t kVariableMaximum[kOVFilterVarCount] = {
    std::numeric_limits<int16_t>::max(), std::numeric_limits<int16_t>::max(),
    std::numeric_limits<int16_t>::max(), std::numeric_limits<int16_t>::max(),
    kOVMaxColorRadius,                   std::numeric_limits<int16_t>::max(),
    std::numeric_limits<int16_t>::max()};

}  // namespace

// A null holder is ignored. A null controls makes later handlers return kOVUIErrControlNotFound,
// because Controls then yields null.
void OVUISetControlsWindow(OVDataHolder* holder, OVControlsWindow* controls) {
  if (holder != nullptr) holder->controlsWindow = controls;
}

int OVUISetOTMinimumObjectSize(OVDataHolder* holder) {
  return SetObjectSize(holder, kOTMinimumObjectSizeID, &OVObjectSetMinimumObjectSize);
}

int OVUISetOTMaximumObjectSize(OVDataHolder* holder) {
  return SetObjectSize(holder, kOTMaximumObjectSizeID, &OVObjectSetMaximumObjectSize);
}

int OVUISetThresholdBW(OVDataHolder* holder) {
  return WithControl(holder, kFilterThresholdBWID, [](OVChannel* ch, int32_t value) {
    // The value is normalised to exactly 0 or 1 before it reaches the filter.
    return OVFilterThresholdSetBW(ch, value != 0 ? 1 : 0);
  });
}

int OVUISetColorTableBlend(OVDataHolder* holder) {
  return WithControl(holder, kFilterColorTableBlendID, [](OVChannel* ch, int32_t value) {
    return OVFilterSetColorTableBlend(ch, value != 0 ? 1 : 0);
  });
}

int OVUISetFilterVariables(OVDataHolder* holder) {
  OVControlsWindow* controls = Controls(holder);
  if (controls == nullptr) return kOVUIErrControlNotFound;
  OVChannel* ch = Selected(holder);
  if (ch == nullptr) return kOVErrBadArgument;
  // All seven sliders are read before anything changes, so a missing slider leaves the channel
  // as it was.
  int32_t values[kOVFilterVarCount] = {};
  // The slider ids are consecutive from kFilterVThresholdLowID, so variable i comes from id 1101 +
  // i, for ids 1101 through 1107.
  for (int i = 0; i < kOVFilterVarCount; ++i) {
    const int r = controls->GetControlValue(kFilterVThresholdLowID + i, &values[i]);
    if (r != 0) return r;
  }
  for (int i = 0; i < kOVFilterVarCount; ++i) {
    // An out-of-range value skips only its own variable; the others still change and the handler
    // returns 0. For example, a radius above kOVMaxColorRadius leaves both the radius and the
    // colour table as they were.
    if (values[i] < 0 || values[i] > kVariableMaximum[i]) {
      OVReportProblem("filter slider value out of range; variable left unchanged");
      continue;
    }
    const auto value = static_cast<int16_t>(values[i]);
    if (i == kOVVarColorRadius) {
      // Refilling the table is costly: only a new radius does it. Without a table there is
      // nothing to refill.
      if (value == ch->filterVars[i]) continue;
      OVChannelSetVariable(ch, static_cast<int16_t>(i), value);
      if (ch->colorTableAllocated) OVFilterFillColorTable(ch);
    } else {
      OVChannelSetVariable(ch, static_cast<int16_t>(i), value);
    }
  }
  return 0;
}

int OVUIClearColorTable(OVDataHolder* holder) {
  OVChannel* ch = Selected(holder);
  if (ch == nullptr) return kOVErrBadArgument;
  return OVFilterClearColorTable(ch);
}

int OVUISetColorTable(OVDataHolder* holder, int16_t x, int16_t y, uint8_t remove) {
  OVChannel* ch = Selected(holder);
  if (ch == nullptr) return kOVErrBadArgument;
  // Only while the view shows the output of a Color Table filter of the chain.
  const int position = static_cast<int>(ch->viewPoint) - 1;
  if (position < 1 || position > OVGetFilterCount(ch)) return 0;
  if (OVGetFilterType(ch, static_cast<int16_t>(position)) != kOVFilterColorTable) return 0;
  // The table is created before the colour is looked up, so it stays created even when the lookup
  // fails or the point lies outside the frame.
  int r = OVFilterCreateColorTable(ch);
  if (r != 0) return r;
  OVColorValue color;
  r = OVFilterGetColor(&color, holder, x, y);
  if (r != 0) return r;
  if (color.colorRGB == 0) return 0;  // outside the frame
  return remove != 0 ? OVFilterRemoveColorTableValue(ch, color) : OVFilterAddColorTableValue(ch, color);
}

int OVUIMakeDifferenceSnapshot(OVDataHolder* holder) {
  OVChannel* ch = Selected(holder);
  if (ch == nullptr) return kOVErrBadArgument;
  return OVFilterDifferenceMakeSnapshot(ch);
}

int OVUISetDifferenceAutoSnapshot(OVDataHolder* holder) {
  OVControlsWindow* controls = Controls(holder);
  if (controls == nullptr) return kOVUIErrControlNotFound;
  OVChannel* ch = Selected(holder);
  if (ch == nullptr) return kOVErrBadArgument;
  uint8_t on = 0;
  // The box is applied to the filter first. The interval slider's enabling changes only after the
  // filter has accepted, so a refusal leaves the slider as it was.
  int r = ReadBox(controls, kFilterDifSSAutoID, &on);
  if (r != 0) return r;
  r = OVFilterDifferenceSetAutoSnapshot(ch, on);
  if (r != 0) return r;
  // The interval slider only matters while snapshots are taken automatically.
  return controls->EnableControl(kFilterVDifAutoIntervalID, on != 0);
}

int OVUISetDifferenceUseSnapshot(OVDataHolder* holder) {
  OVControlsWindow* controls = Controls(holder);
  if (controls == nullptr) return kOVUIErrControlNotFound;
  OVChannel* ch = Selected(holder);
  if (ch == nullptr) return kOVErrBadArgument;
  uint8_t on = 0;
  int r = ReadBox(controls, kFilterDifSSUseID, &on);
  if (r != 0) return r;
  r = OVFilterDifferenceSetSnapshot(ch, on);
  if (r != 0) return r;
  // Turning snapshot use off disables both the take-snapshot button and the auto check box; the
  // auto box's own value is not changed here.
  r = controls->EnableControl(kFilterTakeSnapshotBtnID, on != 0);
  if (r != 0) return r;
  return controls->EnableControl(kFilterDifSSAutoID, on != 0);
}

int OVUIChangeChannelView(OVDataHolder* holder) {
  // With no channels there is no view to switch, so 0 is returned before the window is even
  // checked.
  if (holder == nullptr || holder->channelCount.load(std::memory_order_relaxed) <= 0) return 0;
  OVControlsWindow* controls = Controls(holder);
  if (controls == nullptr) return kOVUIErrControlNotFound;
  OVChannel* ch = Selected(holder);
  if (ch == nullptr) return kOVErrBadArgument;
  int32_t v = 0, m = 0;
  int r = controls->GetControlValue(kChannelViewID, &v);
  if (r != 0) return r;
  r = controls->GetControlMaximum(kChannelViewID, &m);
  if (r != 0) return r;
  // An unchanged choice returns without setting the view again.
  if (v == ch->viewPoint) return 0;
  // The mapping uses m as the popup maximum. v = 1 gives the input; 2 ≤ v < m gives filter stage v
  // and needs v − 1 filters; v = m ≥ 2 gives the objects view; v > m is refused. With two filters
  // (m = 4), v = 3 shows filter 2 and v = 4 shows the objects.
  int16_t view = kOVViewInput;
  if (v >= 2 && v < m) {
    // A stage the chain does not have would leave the view on nothing.
    if (v - 1 > OVGetFilterCount(ch)) {
      OVReportProblem("view popup names a filter stage the chain does not have; view unchanged");
      return kOVErrBadArgument;
    }
    view = static_cast<int16_t>(v);
  } else if (v >= 2 && v == m) {
    view = kOVViewObjects;
  } else if (v > m) {
    OVReportProblem("view popup value above its maximum; view unchanged");
    return kOVErrBadArgument;
  }
  return OVChannelSetViewPoint(holder, holder->selectedChannel, view);
}

int OVUIUpdateFilterViews(OVDataHolder* holder, OVChannel* channel) {
  OVControlsWindow* controls = Controls(holder);
  if (controls == nullptr) return kOVUIErrControlNotFound;
  if (channel == nullptr) return kOVErrBadArgument;
  int32_t m = 0;
  int r = controls->GetControlMaximum(kChannelViewID, &m);
  if (r != 0) return r;
  // Items 2 .. m - 1 are the filters; the input item and the objects item stay.
  for (int32_t i = 2; i < m; ++i) {
    r = controls->DeleteMenuItem(kChannelViewID, 2);
    if (r != 0) return r;
  }
  const int count = OVGetFilterCount(channel);
  // Filter k is inserted after item k and so becomes item k + 1. The filters then occupy items 2
  // to count + 1, and the objects item ends at count + 2, the new maximum.
  for (int k = 1; k <= count; ++k) {
    const char* name = OVFilterGetName(static_cast<int16_t>(OVGetFilterType(channel, static_cast<int16_t>(k))));
    r = controls->InsertMenuItem(kChannelViewID, k, name != nullptr ? name : "");
    if (r != 0) return r;
  }
  r = controls->SetControlMaximum(kChannelViewID, count + 2);
  if (r != 0) return r;
  // The view point is turned back into a popup item: with two filters, the objects view becomes
  // item 4.
  int32_t value = channel->viewPoint;
  if (value == kOVViewObjects) {
    value = count + 2;
  } else if (value < 1 || value > count + 1) {
    value = 1;  // a stage the chain no longer has shows as the input
  }
  r = controls->SetControlValue(kChannelViewID, value);
  if (r != 0) return r;
  return controls->DrawControl(kChannelViewID);
}

int OVUIAddFilter(OVDataHolder* holder, int16_t type) {
  // Type 0 names no filter and does nothing.
  if (type == 0) return 0;
  OVControlsWindow* controls = Controls(holder);
  if (controls == nullptr) return kOVUIErrControlNotFound;
  OVChannel* ch = Selected(holder);
  if (ch == nullptr) return kOVErrBadArgument;
  int32_t m = 0;
  // The maximum is read before the add. The new item goes in after item m − 1, just before the
  // objects item, which moves to m + 1.
  int r = controls->GetControlMaximum(kChannelViewID, &m);
  if (r != 0) return r;
  r = OVFilterAdd(ch, type);  // refuses unknown types and a full chain
  if (r != 0) return r;
  r = controls->InsertMenuItem(kChannelViewID, m - 1, OVFilterGetName(type));
  if (r != 0) return r;
  r = controls->SetControlMaximum(kChannelViewID, m + 1);
  if (r != 0) return r;
  // The view switches to the new filter's output, which is the last stage, count + 1.
  r = OVChannelSetViewPoint(holder, holder->selectedChannel, static_cast<int16_t>(OVGetFilterCount(ch) + 1));
  if (r != 0) return r;
  // The popup is then rebuilt from the chain, so its names and value follow what OVFilterAdd
  // actually did.
  r = OVUIUpdateFilterViews(holder, ch);
  if (r != 0) return r;
  // The new filter starts with the values the window shows.
  return OVUISetFilterVariables(holder);
}

int OVUIRemoveFilter(OVDataHolder* holder, int16_t position) {
  // Positions here are 0-based, unlike the popup's. Positions out of range or beyond the chain
  // return 0 and change nothing.
  if (position < 0 || position >= kOVMaxFilters) return 0;
  OVControlsWindow* controls = Controls(holder);
  if (controls == nullptr) return kOVUIErrControlNotFound;
  OVChannel* ch = Selected(holder);
  if (ch == nullptr) return kOVErrBadArgument;
  if (position >= OVGetFilterCount(ch)) return 0;
  int32_t m = 0;
  int r = controls->GetControlMaximum(kChannelViewID, &m);
  if (r != 0) return r;
  const auto view = static_cast<int16_t>(position + 1);  // the stage before the removed filter
  // The view is moved off the filter before the filter is removed, so the view does not point at
  // the stage that goes away.
  r = OVChannelSetViewPoint(holder, holder->selectedChannel, view);
  if (r != 0) return r;
  r = OVFilterRemove(ch, position);
  if (r != 0) return r;
  // The filter at 0-based position p sits at popup item p + 2.
  r = controls->DeleteMenuItem(kChannelViewID, position + 2);
  if (r != 0) return r;
  r = controls->SetControlMaximum(kChannelViewID, m - 1);
  if (r != 0) return r;
  r = controls->SetControlValue(kChannelViewID, view);
  if (r != 0) return r;
  // The popup value set just above matches the view point already set, so this call returns early
  // in that case; the popup is then rebuilt from the chain.
  r = OVUIChangeChannelView(holder);
  if (r != 0) return r;
  return OVUIUpdateFilterViews(holder, ch);
}

int OVUIRunCommand(OVDataHolder* holder, uint32_t command) {
  // The check-box codes are in filter-type order: entry type − 1 belongs to filter type 1 to 4,
  // whose box id is 1000 + type, from kFilterThresholdEnabledID to kFilterDespeckleEnabledID.
  static constexpr uint32_t kFilterBoxes[4] = {FourCC("EnTh"), FourCC("EnDi"), FourCC("EnCt"),
                                               FourCC("EnDe")};
  for (int16_t type = 1; type <= 4; ++type) {
    if (command != kFilterBoxes[type - 1]) continue;
    OVControlsWindow* controls = Controls(holder);
    if (controls == nullptr) return kOVUIErrControlNotFound;
    OVChannel* ch = Selected(holder);
    if (ch == nullptr) return kOVErrBadArgument;
    uint8_t on = 0;
    const int r = ReadBox(controls, 1000 + type, &on);
    if (r != 0) return r;
    const int position = OVGetFilterTypeIndex(ch, type);
    // A checked box adds its type only when the chain lacks it. An unchecked box removes the type,
    // and a negative position, meaning the type is absent, falls to OVUIRemoveFilter's range check
    // and returns 0.
    if (on != 0) return position < 0 ? OVUIAddFilter(holder, type) : 0;  // each type once
    return OVUIRemoveFilter(holder, static_cast<int16_t>(position));
  }
  switch (command) {
    case FourCC("ThBW"): return OVUISetThresholdBW(holder);
    case FourCC("DfUS"): return OVUISetDifferenceUseSnapshot(holder);
    case FourCC("DfAS"): return OVUISetDifferenceAutoSnapshot(holder);
    case FourCC("DfMS"): return OVUIMakeDifferenceSnapshot(holder);
    case FourCC("CtBl"): return OVUISetColorTableBlend(holder);
    case FourCC("CtCl"): return OVUIClearColorTable(holder);
    case FourCC("ChCV"): return OVUIChangeChannelView(holder);
    case FourCC("FtSV"): return OVUISetFilterVariables(holder);
    case FourCC("OTOS"): return OVUISetOTMinimumObjectSize(holder);
    case FourCC("OTOB"): return OVUISetOTMaximumObjectSize(holder);
    // Unknown codes are not errors.
    default: return 0;
  }
}

}  // namespace zm
