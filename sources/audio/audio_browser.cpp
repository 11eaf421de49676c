/*
 * Serves the audio browser's rows from AudioMessageList: a row id is turned into its record,
 * item-data requests are answered from it, a drag of it is recorded, and changed values are pushed
 * to the hooks. Ids run 1 .. RecordCount(), id k + 1 naming record k. UpdateAudioList refreshes
 * asrcShownValue, which the value column formats.
 */
#include "sources/audio/audio_browser.h"

#include <algorithm>
#include <vector>

#include "engine/connect/connect.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "sources/audio/audio_input.h"

namespace zm {

namespace {

// Twice the channel count, kept within the list's size so no id reaches past it.
int RecordCount() { return std::clamp(2 * gMaxAudioMessages, 0, kMaxAudioMessages); }

// The record of a row, or null when the id names none.
_asrc* RecordOfItem(int itemID) {
  if (itemID < 1 || itemID > RecordCount()) return nullptr;
  return AudioMessageList[itemID - 1];
}

}  // namespace

std::string FormatAudioValue(float value) {
  std::string text = FormatFixed(value, 2);
  // Pads on the left to at least four characters, as the width of "%4.2f" does.
  if (text.size() < 4) text.insert(0, 4 - text.size(), ' ');
  return text;
}

void InitAudioBrowser() {
  InitAudioInputs();
  AudioHooks& hooks = GetAudioHooks();
  // Without a browser no callbacks are installed and no rows are set.
  if (!hooks.FindAudioBrowser()) return;
  InstallAudioBrowserCallbacks();
  hooks.SetAudioBrowserRows(RecordCount());
}

void InstallAudioBrowserCallbacks() { GetAudioHooks().InstallAudioBrowserCallbacks(); }

int AudioGetSetItemData(int itemID, uint32_t property, bool setValue, std::string* text) {
  if (setValue) return kErrDataBrowserPropertyNotSupported;
  const _asrc* r = RecordOfItem(itemID);
  // An unknown id or null text still reports success, leaving text untouched.
  if (r == nullptr || text == nullptr) return kAudioItemDataOK;
  if (property == kAudioNameColumn) {
    *text = std::string(FieldText(r->asrcName, sizeof r->asrcName));
  } else if (property == kAudioValueColumn) {
    *text = FormatAudioValue(r->asrcShownValue);
  }
  return kAudioItemDataOK;
}

void AudioItemNotification(int itemID, int message) {
  (void)itemID;
  (void)message;
}

bool AudioAddDragItem(int itemID, std::string* flavourText) {
  const _asrc* r = RecordOfItem(itemID);
  if (r == nullptr) return false;
  if (flavourText != nullptr)
    *flavourText = std::string(FieldText(r->asrcName, sizeof r->asrcName));
  gItemDragged = itemID;
  gDragType = kAudioDragType;
  // The other sources' drag markers are cleared so the drop reads this as an audio row.
  gDeviceDragged = 0;
  gWiiDragged = 0;
  gSerialDragged = 0;
  gVideoDragged = 0;
  return true;
}

void UpdateAudioList() {
  const float range = gDataRange.load(std::memory_order_relaxed);
  std::vector<int> changed;
  const int records = RecordCount();
  for (int k = 0; k < records; ++k) {
    _asrc* r = AudioMessageList[k];
    if (r == nullptr) continue;
    // The live value scaled by gDataRange; only rows whose shown value changed are redrawn, in one
    // call.
    r->asrcDisplayValue = LoadAudioValue(*r) * range;
    if (r->asrcDisplayValue != r->asrcShownValue) {
      r->asrcShownValue = r->asrcDisplayValue;
      changed.push_back(k + 1);
    }
  }
  if (!changed.empty()) GetAudioHooks().UpdateAudioBrowserRows(changed);
}

}  // namespace zm
