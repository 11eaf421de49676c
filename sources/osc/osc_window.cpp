// The GUI side of the OSC message sources: the browser's refresh, item data and drag, and the
// commands of the OSC message window. Everything here runs on the GUI thread.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/connect/connect.h"
#include "engine/connect/needs.h"
#include "platform/numbers.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "sources/osc/osc_receiver.h"
#include "sources/osc/osc_sources.h"
#include "platform/alert_table.h"
#include "platform/command_code.h"

namespace zm {

namespace {

// The number of the newest entry the received-message field shows; 0 none.
uint64_t gReceivedShownAt = 0;

// Returns null for a slot below 0, at or past the current message count or the array's capacity,
// or one holding no record. Browser item ids are slot + 1, so callers pass itemId - 1, and item 0
// becomes slot -1 and gives null.
_osrc* SourceAt(int slot) {
  if (slot < 0 || slot >= gMaxOSCMessages || slot >= kMaxOSCMessages) return nullptr;
  return OSCMessageList[slot];
}

// FieldText reads the fixed-size character field within its declared size.
std::string_view NameOf(const _osrc& s) { return FieldText(s.osrcName, sizeof s.osrcName); }
std::string_view AddressOf(const _osrc& s) { return FieldText(s.osrcAdress, sizeof s.osrcAdress); }

bool HasPipe(std::string_view text) { return text.find('|') != std::string_view::npos; }

// Redraws the visible patch lines of the current state that use the source with id `id`.
void RedrawPatchLinesOf(int id) {
  // Only the current state's lines are scanned. A state index outside the table redraws nothing.
  int state = gCurrentState.load(std::memory_order_relaxed);
  if (state < 0 || state >= kStateRows) return;
  for (int l = 0; l < kLinesPerState; ++l) {
    const int i = l + gPageOffset;
    if (i < 0 || i >= kLinesPerState) continue;
    const PatchRecord& line = PatchData[state][i];
    // A line matches only with the OSC source type, a non-null source and the same message id, so
    // lines of other source kinds that happen to share the id are left alone.
    if (line.patchSrcType == kSrcOSC && line.patchSrc.any != nullptr && line.patchSrcOSCMessageID == id)
      GetConnectHooks().ShowPatchLine(l);
  }
}

// Popup item k (from 1) names argument position k - 1. With highestPosition 2, items 1 to 3 are
// enabled. With -1 (no arguments), all eight are disabled.
void EnableParmItems(int highestPosition) {
  for (int item = 1; item <= kOSCParmPopupItems; ++item)
    GetOSCSourceHooks().EnableOSCParmPopupItem(item, item - 1 <= highestPosition);
}

// "%4.2f"
std::string Fixed42(float v) {
  std::string t = FormatFixed(static_cast<double>(v), 2);
  // Left-pads with spaces to four characters, as the width of "%4.2f" does.
  if (t.size() < 4) t.insert(0, 4 - t.size(), ' ');
  return t;
}

// The received-message field: the address, then the stored arguments from first to last.
std::string ReceivedText(const OSCInputEntry& e) {
  std::string t(FieldText(e.oscAddress, sizeof e.oscAddress));
  // A negative argument count is treated as 0. A count above kOSCEntryArgs is cut to the arguments
  // the entry stores.
  const int count = e.oscArgCount < 0 ? 0 : e.oscArgCount;
  const int stored = count < kOSCEntryArgs ? count : kOSCEntryArgs;
  // Positions are written from the highest stored index down to 0; with 3 stored, the order is 2,
  // 1, 0. One type covers every argument, and an unknown type writes "-" for each.
  for (int position = stored - 1; position >= 0; --position) {
    t += ' ';
    if (e.oscArgType == kOSCTypeInt) t += FormatInt(e.oscIntArgs[position]);
    else if (e.oscArgType == kOSCTypeFloat) t += FormatFixed(e.oscFloatArgs[position], 3);
    else t += '-';
  }
  return t;
}

}  // namespace

// ---- GUI refresh ----------------------------------------------------------------------------------

void GetGUIOSCData() {
  // A copy of the newest entry, whole: the ring's slot may be written again while it is read.
  OSCInputEntry e;
  // Load returns the entry's number, and 0 while no entry has arrived yet.
  const uint64_t number = gOSCNewestEntry.Load(&e);
  if (number == 0) return;
  const std::string_view address = FieldText(e.oscAddress, sizeof e.oscAddress);
  // An entry without an address is skipped, so sources whose address is empty are never fed from
  // it.
  if (address.empty()) return;
  const int n = gMaxOSCMessages < kMaxOSCMessages ? gMaxOSCMessages : kMaxOSCMessages;
  for (int slot = 0; slot < n; ++slot) {
    _osrc* s = OSCMessageList[slot];
    if (s == nullptr || AddressOf(*s) != address) continue;
    // Stored through atomic_ref because the tick writes osrcType of the same live sources.
    std::atomic_ref<int32_t>(s->osrcType).store(e.oscArgType, std::memory_order_relaxed);
    // A NaN argument keeps the previous GUI value.
    s->osrcGUIValue = NormaliseOSCArgument(*s, e, s->osrcGUIValue);
  }
  // The newest message waits in the window for the learn command.
  if (gOSCMessageShown != 0 && number != gReceivedShownAt) {
    gReceivedShownAt = number;
    GetOSCSourceHooks().SetOSCFieldText(kOSCFieldReceived, ReceivedText(e));
    const int count = e.oscArgCount < 0 ? 0 : e.oscArgCount;
    // The stored argument count is what LearnOSCMessage uses to set the highest position.
    gOSCMessageLength = count < kOSCEntryArgs ? count : kOSCEntryArgs;
  }
}

void UpdateOSCList() {
  GetGUIOSCData();
  std::vector<int> changed;
  const int n = gMaxOSCMessages < kMaxOSCMessages ? gMaxOSCMessages : kMaxOSCMessages;
  for (int slot = 0; slot < n; ++slot) {
    _osrc* s = OSCMessageList[slot];
    // Only rows whose GUI value differs from the shown value are collected. If slots 0 and 3
    // changed, rows {1, 4} go to one update call.
    if (s == nullptr || s->osrcGUIValue == s->osrcShownValue) continue;
    s->osrcShownValue = s->osrcGUIValue;
    changed.push_back(slot + 1);
  }
  if (!changed.empty()) GetOSCSourceHooks().OSCBrowserUpdateRows(changed);
}

// ---- Browser ------------------------------------------------------------------------------------

int OSCGetSetItemData(int itemId, uint32_t property, bool setRequest, std::string* text) {
  // Every set request is refused; the browser's data can only be read.
  if (setRequest) return kBrowserPropertyNotSupported;
  const _osrc* s = SourceAt(itemId - 1);
  // An unknown id or a null text gives 0 and leaves the text untouched.
  if (s == nullptr || text == nullptr) return 0;
  if (property == kOSCColumnName)
    *text = std::string(NameOf(*s));
  else if (property == kOSCColumnValue)
    *text = Fixed42(s->osrcShownValue * gDataRange.load(std::memory_order_relaxed));
  return 0;
}

void OSCItemNotification(int itemId, int message) {
  if (SourceAt(itemId - 1) == nullptr) return;
  // Selecting a row only refills the window while it is open. A double click opens the window only
  // when it is closed.
  if (message == kBrowserItemSelected && gOSCMessageShown != 0) {
    ShowSelectedOSCMessage(itemId - 1);
    GetConnectHooks().SetEditMenus();
  } else if (message == kBrowserItemDoubleClicked && gOSCMessageShown == 0) {
    GetOSCSourceHooks().ShowOSCWindow();
    gOSCMessageShown = 1;
    gReceivedShownAt = 0;
    ShowSelectedOSCMessage(itemId - 1);
    GetConnectHooks().SetEditMenus();
  }
}

bool OSCAddDragItem(int itemId, std::string* dragText) {
  const _osrc* s = SourceAt(itemId - 1);
  // Only the OSC drag id is set; the other kinds' drag ids are zeroed so no earlier drag of
  // another kind is taken with it.
  if (itemId == 0 || s == nullptr) return false;
  if (dragText != nullptr) *dragText = std::string(NameOf(*s));
  gItemDragged = itemId;
  gDragType = kSrcOSC;
  gDeviceDragged = 0;
  gWiiDragged = 0;
  gSerialDragged = 0;
  gVideoDragged = 0;
  return true;
}

// ---- OSC message window ---------------------------------------------------------------------------

void ShowSelectedOSCMessage(int slot) {
  OSCSourceHooks& h = GetOSCSourceHooks();
  const _osrc* s = SourceAt(slot);
  // A missing source beeps and keeps the previous gSelectedOSC.
  if (s == nullptr) {
    h.SystemBeep();
    return;
  }
  gSelectedOSC = slot;
  h.SetOSCFieldText(kOSCFieldName, NameOf(*s));
  h.SetOSCFieldText(kOSCFieldMin, FormatInt(s->osrcRangeMin));
  h.SetOSCFieldText(kOSCFieldMax, FormatInt(s->osrcRangeMax));
  h.SetOSCFieldText(kOSCFieldPort, FormatInt(s->osrcPortID));
  h.SetOSCFieldText(kOSCFieldAddress, AddressOf(*s));
  // Popup items count from 1, argument positions from 0.
  h.SetOSCParmPopupValue(s->oscrParmIndex + 1);
  EnableParmItems(s->oscrMaxParms);
}

void ChangeOSCMessage() {
  OSCSourceHooks& h = GetOSCSourceHooks();
  _osrc* s = SourceAt(gSelectedOSC);
  if (s == nullptr) {
    gOSCMessageEdit = 0;
    return;
  }
  const std::string nameField = h.OSCFieldText(kOSCFieldName);
  const std::string addressField = h.OSCFieldText(kOSCFieldAddress);
  // Both texts are cut to 32 UTF-8 characters before the pipe check, so the check applies to what
  // would be stored.
  const std::string_view name = CutUtf8Chars(nameField, kOSCTypedTextChars);
  const std::string_view address = CutUtf8Chars(addressField, kOSCTypedTextChars);
  // "|" separates the values of the saved file: such a text is refused and the old one shown.
  const bool nameOK = !HasPipe(name);
  const bool addressOK = !HasPipe(address);
  if (!nameOK || !addressOK) WarnAlert(kAlertPipeCharacter);

  // The range: two whole numbers, the maximum above the minimum. Anything else is refused with a
  // message, and the range in force stays and is shown again.
  const std::string minField = h.OSCFieldText(kOSCFieldMin);
  const std::string maxField = h.OSCFieldText(kOSCFieldMax);
  const auto lo = ParseInt(minField);
  const auto hi = ParseInt(maxField);
  // ParseInt gives a 64-bit value, and anything outside int32 is refused like text that is not a
  // number.
  const auto fits = [](const std::optional<int64_t>& v) {
    return v.has_value() && *v >= INT32_MIN && *v <= INT32_MAX;
  };
  int32_t min = s->osrcRangeMin;
  int32_t max = s->osrcRangeMax;
  const std::string inForce = "The range stays " + FormatInt(min) + " to " + FormatInt(max) + ".";
  // Only the first failing check is reported. Any failure keeps both bounds in force: min "0" with
  // max "0" fails the third check and leaves the old range.
  if (!fits(lo)) {
    MyAlert("OSC Message Range", "The minimum \"" + minField + "\" is not a whole number. " + inForce);
  } else if (!fits(hi)) {
    MyAlert("OSC Message Range", "The maximum \"" + maxField + "\" is not a whole number. " + inForce);
  } else if (*hi <= *lo) {
    // A range without a span would map every value above the minimum to 1.
    MyAlert("OSC Message Range", "The maximum " + FormatInt(*hi) + " is not above the minimum " +
                                     FormatInt(*lo) + ". " + inForce);
  } else {
    min = static_cast<int32_t>(*lo);
    max = static_cast<int32_t>(*hi);
  }
  {
    // The tick compares the address and reads the range: change them while it stands still.
    EnginePause pause;
    if (nameOK) CopyToField(s->osrcName, sizeof s->osrcName, name);
    if (addressOK) CopyToField(s->osrcAdress, sizeof s->osrcAdress, address);
    s->osrcRangeMin = min;
    s->osrcRangeMax = max;
    // The span is computed in 64 bits: -2147483648..2147483647 gives 4294967295 without int32
    // overflow before the float conversion.
    s->osrcRange = static_cast<float>(int64_t{max} - int64_t{min});
  }
  // The fields are filled again from the record, so refused texts and bounds show the values in
  // force.
  h.SetOSCFieldText(kOSCFieldName, NameOf(*s));
  h.SetOSCFieldText(kOSCFieldAddress, AddressOf(*s));
  h.SetOSCFieldText(kOSCFieldMin, FormatInt(s->osrcRangeMin));
  h.SetOSCFieldText(kOSCFieldMax, FormatInt(s->osrcRangeMax));

  h.FocusOSCBrowser();
  h.OSCBrowserUpdateRows({gSelectedOSC + 1});
  gOSCMessageEdit = 0;
  RedrawPatchLinesOf(s->osrcID);
  gConfigChanged = 1;
}

void SetOSCParmIndex() {
  _osrc* s = SourceAt(gSelectedOSC);
  if (s == nullptr) return;
  // The popup's item 1 is position 0. A position outside 0..kOSCMaxParmIndex, or one unchanged,
  // does nothing and leaves the configuration unmarked.
  const int position = GetOSCSourceHooks().OSCParmPopupValue() - 1;
  if (position < 0 || position > kOSCMaxParmIndex) return;
  // atomic_ref because the tick reads the argument position while the engine runs.
  std::atomic_ref<int32_t> index(s->oscrParmIndex);
  if (index.load(std::memory_order_relaxed) == position) return;
  index.store(position, std::memory_order_relaxed);
  gConfigChanged = 1;
}

void LearnOSCMessage() {
  OSCSourceHooks& h = GetOSCSourceHooks();
  _osrc* s = SourceAt(gSelectedOSC);
  const std::string received = h.OSCFieldText(kOSCFieldReceived);
  std::string_view learned = CutUtf8Chars(received, kOSCTypedTextChars);
  // Only the address, the text before the first space, is learned: "/fader/1 0.500 0.250" gives
  // "/fader/1". The name is set to the same text.
  learned = learned.substr(0, learned.find(' '));
  if (s == nullptr || learned.empty()) {
    h.SystemBeep();
    return;
  }
  if (HasPipe(learned)) {
    WarnAlert(kAlertPipeCharacter);
    return;
  }
  const int length = gOSCMessageLength < 0 ? 0
                     : (gOSCMessageLength > kOSCEntryArgs ? kOSCEntryArgs : gOSCMessageLength);
  {
    EnginePause pause;
    CopyToField(s->osrcAdress, sizeof s->osrcAdress, learned);
    CopyToField(s->osrcName, sizeof s->osrcName, learned);
    s->oscrMaxParms = length - 1;
  }
  h.SetOSCFieldText(kOSCFieldAddress, AddressOf(*s));
  h.SetOSCFieldText(kOSCFieldName, NameOf(*s));
  for (int k = 1; k <= kOSCParmPopupItems; ++k) h.EnableOSCParmPopupItem(k, k <= length);
  h.OSCBrowserUpdateRows({gSelectedOSC + 1});
  RedrawPatchLinesOf(s->osrcID);
  gConfigChanged = 1;
}

int oscWindowEventHandler(const OSCWindowEvent& event) {
  // kEventNotHandled lets the window's default handling go on, as Tab and mouse clicks need to
  // move the focus.
  switch (event.kind) {
    case OSCWindowEventKind::kClose:
      // Closing the window takes a pending edit, as Return does.
      if (gOSCMessageEdit != 0) ChangeOSCMessage();
      GetOSCSourceHooks().HideOSCWindow();
      gOSCMessageShown = 0;
      return kEventHandled;
    case OSCWindowEventKind::kKeyDown:
      // Tab takes a pending edit and still moves the focus on.
      if (event.key == 9) {
        if (gOSCMessageEdit != 0) ChangeOSCMessage();
        return kEventNotHandled;
      }
      // Only Return (13) and Enter (3) are consumed; other keys reach the text fields.
      if (event.key != 13 && event.key != 3) return kEventNotHandled;
      if (gOSCMessageEdit != 0) ChangeOSCMessage();
      return kEventHandled;
    case OSCWindowEventKind::kMouseDown:
      if (gOSCMessageEdit != 0) ChangeOSCMessage();
      return kEventNotHandled;
    case OSCWindowEventKind::kCommand:
      // These four commands only mark an edit pending. It is applied on Return, Enter, Tab, a
      // click or closing.
      if (event.command == FourCC("Ocmn") || event.command == FourCC("Ocad") ||
          event.command == FourCC("Ocnm") || event.command == FourCC("Ocmx"))
        gOSCMessageEdit = 1;
      else if (event.command == FourCC("Ocln"))
        LearnOSCMessage();
      else if (event.command == FourCC("Osel"))
        SetOSCParmIndex();
      return kEventNotHandled;
    default:
      return kEventNotHandled;
  }
}

// ---- Tests --------------------------------------------------------------------------------------

void ResetOSCSources() {
  // The receiver is stopped before the records it fills are deleted.
  OSCinputPortsDestroy();
  for (auto*& s : OSCMessageList) {
    delete s;
    s = nullptr;
  }
  gMaxOSCMessages = 0;
  gSelectedOSC = 0;
  gOSCMessageShown = 0;
  gOSCMessageEdit = 0;
  gOSCMessageLength = 0;
  gReceivedShownAt = 0;
  gOSCTakenThisTick = false;
  SetOSCSourceHooks(nullptr);
}

}  // namespace zm
