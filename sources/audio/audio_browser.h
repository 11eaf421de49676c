// The audio browser of the Sensors drawer, as Qt-free functions over AudioMessageList: the rows'
// item data, the drag of a row onto a patch line, and the refresh of the shown values. The Qt
// model of the drawer calls these; it is bound through AudioHooks.
//
// Item ids: record k has the id k + 1, so channel c (from 0) shows its level as 2c + 1 and its
// pitch as 2c + 2. All of this runs on the GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/fourcc.h"

namespace zm {


// The browser control: signature 'FbMJ', number 9005.
inline constexpr uint32_t kAudioBrowserSignature = FourCharCode("FbMJ");
inline constexpr int kAudioBrowserID = 9005;
// Its columns.
inline constexpr uint32_t kAudioNameColumn = FourCharCode("Auna");
inline constexpr uint32_t kAudioValueColumn = FourCharCode("Auva");
// Item data results.
inline constexpr int kAudioItemDataOK = 0;
inline constexpr int kErrDataBrowserPropertyNotSupported = -4979;

// The audio sources' drag type (patchSrcType 5).
inline constexpr int kAudioDragType = 5;

// Finds the devices, selects the device of the preferences, creates the records, starts the input
// when it is on, binds the browser and fills it with rows 1 .. 2 x gMaxAudioMessages, the last
// selected.
void InitAudioBrowser();
void InstallAudioBrowserCallbacks();

// Item data of row `itemID` in column `property`. A set request returns
// kErrDataBrowserPropertyNotSupported. A get fills `text` (the record's name, or "%4.2f" of its
// shown value) and returns kAudioItemDataOK; ids that name no record leave `text` empty.
int AudioGetSetItemData(int itemID, uint32_t property, bool setValue, std::string* text);
// Row notifications need no action.
void AudioItemNotification(int itemID, int message);
// The drag of row `itemID`: false for an id that names no record; otherwise the record's name as
// the drag's text, the drag state set (gItemDragged = id, gDragType = 5, every whole-item flag 0)
// and true.
bool AudioAddDragItem(int itemID, std::string* flavourText);
// Display values from the live values; rows whose value changed are redrawn together.
void UpdateAudioList();

// The text of the value column for a shown value: "%4.2f".
std::string FormatAudioValue(float value);

}  // namespace zm
