// The video window's control handlers: each carries one control's new value into the selected
// channel of a tracker holder and keeps the view popup in step with the channel's filter chain.
// Qt-free: the controls are reached through OVControlsWindow, which the window implements and
// tests fake. The holder's `controlsWindow` holds that interface (OVUISetControlsWindow).
// Everything here runs on the GUI thread, the thread of the tracker's timers.
#pragma once

#include <cstdint>

#include "tracker/tracker.h"

namespace zm {

// Controls of the video window (signature 'OVBl').
inline constexpr uint32_t kOVControlSignature = 0x4F56426Cu;  // 'OVBl'
inline constexpr int kVideoViewID = 100;
inline constexpr int kChannelNameID = 200;
inline constexpr int kChannelViewID = 801;
inline constexpr int kFilterThresholdEnabledID = 1001;
inline constexpr int kFilterDifferenceEnabledID = 1002;
inline constexpr int kFilterColorTableEnabledID = 1003;
inline constexpr int kFilterDespeckleEnabledID = 1004;
inline constexpr int kFilterVThresholdLowID = 1101;
inline constexpr int kFilterVThresholdHighID = 1102;
inline constexpr int kFilterVDifSensitivityID = 1103;
inline constexpr int kFilterVDifAutoIntervalID = 1104;
inline constexpr int kFilterVColorRadiusID = 1105;
inline constexpr int kFilterVDespeckleSensitivityID = 1106;
inline constexpr int kFilterVDespeckleDepthID = 1107;
inline constexpr int kFilterThresholdBWID = 1201;
inline constexpr int kFilterDifSSUseID = 1202;
inline constexpr int kFilterDifSSAutoID = 1203;
inline constexpr int kFilterTakeSnapshotBtnID = 1204;
inline constexpr int kFilterColorTableBlendID = 1205;
inline constexpr int kOTMinimumObjectSizeID = 1300;
inline constexpr int kOTMaximumObjectSizeID = 1301;

// A control that is not in the window.
inline constexpr int kOVUIErrControlNotFound = -30584;

// The controls of the window "VideoWindow". Every call returns 0 or kOVUIErrControlNotFound.
// Popups are 1-based: item 1 is the first.
class OVControlsWindow {
 public:
  virtual ~OVControlsWindow() = default;
  virtual int GetControlValue(int id, int32_t* value) = 0;
  virtual int SetControlValue(int id, int32_t value) = 0;
  virtual int GetControlMaximum(int id, int32_t* maximum) = 0;
  virtual int SetControlMaximum(int id, int32_t maximum) = 0;
  // Inserts a popup item with `text` after item `afterItem` (0 puts it first).
  virtual int InsertMenuItem(int id, int afterItem, const char* text) = 0;
  virtual int DeleteMenuItem(int id, int item) = 0;
  virtual int EnableControl(int id, bool enabled) = 0;
  virtual int DrawControl(int id) = 0;
};

// Stores the window's controls in the holder (null clears them).
void OVUISetControlsWindow(OVDataHolder* holder, OVControlsWindow* controls);

// Window handlers. Each works on the holder's selected channel and returns 0 or the error of the
// lookup or operation that stopped it; a failed lookup leaves the channel unchanged.
int OVUISetOTMinimumObjectSize(OVDataHolder* holder);
int OVUISetOTMaximumObjectSize(OVDataHolder* holder);
int OVUISetThresholdBW(OVDataHolder* holder);
int OVUISetFilterVariables(OVDataHolder* holder);
int OVUIClearColorTable(OVDataHolder* holder);
int OVUISetColorTableBlend(OVDataHolder* holder);
// Adds (remove 0) or removes the colour under (x, y) of the video view, relative to its top-left,
// while the view shows a Color Table stage of the chain.
int OVUISetColorTable(OVDataHolder* holder, int16_t x, int16_t y, uint8_t remove);
int OVUIMakeDifferenceSnapshot(OVDataHolder* holder);
int OVUISetDifferenceAutoSnapshot(OVDataHolder* holder);
int OVUISetDifferenceUseSnapshot(OVDataHolder* holder);
int OVUIChangeChannelView(OVDataHolder* holder);
int OVUIAddFilter(OVDataHolder* holder, int16_t type);
int OVUIRemoveFilter(OVDataHolder* holder, int16_t position);
int OVUIUpdateFilterViews(OVDataHolder* holder, OVChannel* channel);

// Runs the handler of one video-window command (four-character code, e.g. 'EnTh', 'FtSV'):
// the filter check boxes add or remove their filter, the others call their handler. Unknown
// commands do nothing (0).
int OVUIRunCommand(OVDataHolder* holder, uint32_t command);

}  // namespace zm
