/*
 * Keeps each state's patch lines editable and on screen; a line binds a copy of an input source to
 * an action. It draws visible rows through a swappable surface and handles paging, state
 * selection, selection clicks, line drags, a clipboard and a single undo/redo record. Edits pass
 * through PatchEntry values: EntryFromLine stores a line's source by value, and LineFromEntry
 * makes a new heap copy when an entry becomes a line again. Work on records the engine tick reads
 * runs inside EnginePause scopes. StorePatchEdit runs before each edit, so the undo block holds
 * the lines as they were.
 */
#include "ui/patch_editor.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "engine/connect/connect.h"
#include "engine/connect/needs.h"
#include "engine/source_lists.h"
#include "engine/timer.h"
#include "platform/pause.h"
#include "platform/tick.h"
#include "platform/text.h"
#include "sources/hid/hid_kit.h"
#include "sources/hid/hid_sources.h"
#include "sources/hid/hid_usage_names.h"
#include "platform/alert_table.h"

namespace zm {

// Clipboard of PatchEntry values filled by CopyPatchState; count 0 disables Paste and Insert.
PatchClipboard gPatchBuf;
// Single undo/redo record bound to one state; mode 0 means nothing stored, 1 means Undo is
// offered, 2 means Redo is offered.
PatchEditRecord gPatchEditBuf;
// Record index (page offset included) of the line being dragged, or -1 when no drag is under way.
int gPatchLineDragged = -1;

namespace {

PatchSurface gNoSurface;
// Starts at an inert surface so every gSurface call has an object even before SetPatchSurface is
// called.
PatchSurface* gSurface = &gNoSurface;

// Clamped so a stray engine state can never index past PatchData's rows.
int CurrentState() { return std::clamp(gCurrentState.load(), 0, kStateRows - 1); }
// Line count of a state clamped to [0, kPatchLimit]; a negative or oversized gMaxPatches value
// reads as 0 or the limit.
int LineCount(int state) { return std::clamp(gMaxPatches[state], 0, kPatchLimit); }
int CurrentCount() { return LineCount(CurrentState()); }

std::string Text(const char* field, size_t size) { return std::string(FieldText(field, size)); }

// The first `n` characters of a UTF-8 text.
std::string FirstUtf8Chars(std::string_view s, size_t n) {
  // Byte position reached so far; it only ever stops on a character boundary.
  size_t i = 0;
  size_t chars = 0;
  while (i < s.size() && chars < n) {
    // Steps past a lead byte, then past its 10xxxxxx continuation bytes; for example "hé" with n=1
    // stops at byte 1, before the two-byte é.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  // A text shorter than n characters comes back whole.
  return std::string(s.substr(0, i));
}

// Device label plus element label; the element name falls back from the resolved element to the
// stored usage page and usage, then to the stored name.
std::string HidLineText(const _sens& s) {
  const std::string device =
      HIDDeviceLabelFor(FieldText(s.devProduct, sizeof s.devProduct), s.hsrcQuend != 0,
                        s.hsrcQuendID, s.hsrcIdentical, s.hsrcListID);
  std::string element;
  if (s.hsrcElement != nullptr) {
    element = HIDElementLabel(HIDUsageName(s.hsrcElement->usagePage, s.hsrcElement->usage));
  } else if (s.hsrcUsagePage != 0 || s.hsrcUsage != 0) {
    element = HIDElementLabel(HIDUsageName(s.hsrcUsagePage, s.hsrcUsage));
  } else {
    element = Text(s.hsrcName, sizeof s.hsrcName);
  }
  return device + " " + element;
}

std::string SerialBoardName(const _ssrc& s) {
  // A serial line without board preferences shows no board prefix.
  if (s.ssrcPref == nullptr) return {};
  std::string name = Text(s.ssrcPref->serPrefName, sizeof s.ssrcPref->serPrefName);
  // Names of 8 or more characters become their first 8 characters plus ":"; a 7-character name
  // stays as it is, without a colon.
  if (Utf8Length(name) > 7) name = FirstUtf8Chars(name, 8) + ":";
  return name;
}

// ---- Source copies ------------------------------------------------------------------------------

template <typename T>
T* Clone(const T& src) {
  // nothrow new: a failed allocation gives null instead of throwing, which callers treat as memory
  // being short.
  return new (std::nothrow) T(src);
}

// A new copy of the entry's source for a live line; null when memory is short.
void* NewSourceFromEntry(const PatchEntry& e) {
  const PatchSourceCopy& c = e.source;
  switch (e.srcType) {
    case kSrcHID: return Clone(c.hid);
    case kSrcMIDI: {
      // A line made from the entry: its first value passes the input filter.
      _msrc* m = Clone(c.midi);
      // Reset only on the new copy; the kept entry keeps its own value.
      if (m != nullptr) m->msrcTakenSlot = 0;
      return m;
    }
    case kSrcTimer: return Clone(c.timer);
    case kSrcOSC: {
      _osrc* o = Clone(c.osc);
      if (o != nullptr) o->osrcTaken = 0;
      return o;
    }
    case kSrcWii: return Clone(c.wii);
    case kSrcAudio: return Clone(c.audio);
    case kSrcSerial: return Clone(c.serial);
    case kSrcVideo: return Clone(c.video);
    // Unknown kinds make no copy; callers see null as they do for a failed allocation.
    default: return nullptr;
  }
}

// Finds the live element of a HID copy as a load does; unresolved copies are marked disconnected.
void ResolveHidCopy(_sens& s) {
  // Cleared first so a failed search never leaves pointers into another device.
  s.hsrcDevice = nullptr;
  s.hsrcElement = nullptr;
  const int index = FindDeviceForSource(s);
  if (index >= 0) {
    const DevInfo& info = DevInfoList[index];
    const std::string_view name = FieldText(s.hsrcName, sizeof s.hsrcName);
    for (HIDElementRecord* e : info.devElements) {
      // An element matches only when both its cookie and its name match the stored ones.
      if (e != nullptr && e->cookie == s.hsrcCookie && FieldText(e->name, sizeof e->name) == name) {
        s.hsrcDevice = info.devRecord;
        s.hsrcElement = e;
        // List IDs are one-based: the device at list index 0 gets ID 1.
        s.hsrcListID = index + 1;
        s.hsrcIdentical = info.devIdentical;
        s.hsrcDisconnected = 0;
        return;
      }
    }
  }
  // Reached when no device or no matching element was found.
  s.hsrcDisconnected = 1;
}

// Pointers a kept copy may not carry into the live configuration are checked against the lists.
void ValidateEntrySource(PatchEntry& e) {
  // The HID copy is resolved again each time, since EntryFromLine dropped its pointers.
  if (e.srcType == kSrcHID) ResolveHidCopy(e.source.hid);
  if (e.srcType == kSrcSerial && e.source.serial.ssrcPref != nullptr) {
    bool known = false;
    // The stored preference pointer is kept only if it still appears among the first
    // gNumSerialPrefs list entries (capped at kMaxSerialPrefs).
    for (int i = 0; i < gNumSerialPrefs && i < kMaxSerialPrefs; ++i)
      if (SerialPrefList[i] == e.source.serial.ssrcPref) known = true;
    if (!known) {
      e.source.serial.ssrcPref = nullptr;
      e.source.serial.ssrcNotFound = 1;
    }
  }
}

// Only entries holding a source of a known kind become lines. Timer and OSC lines whose list entry
// has gone keep their own copy; the engine leaves such copies as they are.
bool EntrySourceExists(const PatchEntry& e) {
  return e.hasSource && e.srcType >= 0 && e.srcType < kSourceKinds;
}

// Reads the line and its source by value, so a later change to the live line leaves the entry as
// it was.
void EntryFromLine(const PatchRecord& line, PatchEntry* e) {
  *e = PatchEntry{};
  e->srcType = line.patchSrcType;
  e->hasSource = line.patchSrc.any != nullptr;
  if (e->hasSource) {
    PatchSourceCopy& c = e->source;
    switch (line.patchSrcType) {
      case kSrcHID:
        c.hid = *line.patchSrc.hid;
        // Device and element pointers are not kept; ResolveHidCopy finds them again when the entry
        // becomes a line.
        c.hid.hsrcDevice = nullptr;
        c.hid.hsrcElement = nullptr;
        break;
      case kSrcMIDI: c.midi = *line.patchSrc.midi; break;
      case kSrcTimer: c.timer = *line.patchSrc.timer; break;
      case kSrcOSC: c.osc = *line.patchSrc.osc; break;
      case kSrcWii: c.wii = *line.patchSrc.wii; break;
      case kSrcAudio: c.audio = *line.patchSrc.audio; break;
      case kSrcSerial: c.serial = *line.patchSrc.serial; break;
      case kSrcVideo: c.video = *line.patchSrc.video; break;
      // A source of unknown kind is dropped, so EntrySourceExists later leaves the entry out.
      default: e->hasSource = false; break;
    }
  }
  e->actNr = line.patchActNr;
  e->selected = line.patchSelected;
  e->timerID = line.patchSrcTimerID;
  e->oscMessageID = line.patchSrcOSCMessageID;
  e->wiiElemID = line.patchSrcWiiElemID;
  e->audioID = line.patchSrcAudioID;
  e->videoID = line.patchSrcVideoID;
  e->serialID = line.patchSrcSerialID;
}

// Out-of-range or null action numbers fall back to action 0; with gMaxActions 3, nr 5 gives 0.
int ValidActionNumber(int nr) { return nr >= 0 && nr < gMaxActions && ActionList[nr] ? nr : 0; }

// Fills a live record from an entry (its own new source copy). False when memory is short; the
// record is then left without a source.
bool LineFromEntry(const PatchEntry& kept, PatchRecord* line, bool keepSelection) {
  // Works on a local copy so validation leaves the clipboard or undo entry as it is.
  PatchEntry e = kept;
  ValidateEntrySource(e);
  const int selected = line->patchSelected;
  // The record's old source copy is freed before it is overwritten; callers must not hand over a
  // record whose pointer is also held by another slot.
  FreeSourceCopy(line);
  *line = PatchRecord{};
  // keepSelection keeps the flag the slot already had; otherwise the entry's stored flag is used.
  line->patchSelected = keepSelection ? selected : e.selected;
  // An entry without a source leaves an empty record, which counts as success.
  if (!e.hasSource) return true;
  void* copy = NewSourceFromEntry(e);
  if (copy == nullptr) return false;
  line->patchSrcType = e.srcType;
  line->patchSrc.any = copy;
  line->patchActNr = ValidActionNumber(e.actNr);
  line->patchAction = ActionList[line->patchActNr];
  line->patchSrcTimerID = e.timerID;
  line->patchSrcOSCMessageID = e.oscMessageID;
  line->patchSrcWiiElemID = e.wiiElemID;
  line->patchSrcAudioID = e.audioID;
  line->patchSrcVideoID = e.videoID;
  line->patchSrcSerialID = e.serialID;
  return true;
}

// Records from `from` on are emptied (the tick stops at the first empty one).
void ClearRecordsFrom(int state, int from) {
  // A negative `from` clears the whole state.
  for (int i = std::max(from, 0); i < kLinesPerState; ++i) {
    FreeSourceCopy(&PatchData[state][i]);
    PatchData[state][i] = PatchRecord{};
  }
}

// Moves the states after `state` down by one; the former last slot is emptied.
void DropStateSlot(int state) {
  const int last = gMaxStates - 1;
  // The dropped state's source copies are freed; the later states' pointers only move.
  ClearRecordsFrom(state, 0);
  for (int s = state; s < last; ++s) {
    for (int i = 0; i < kLinesPerState; ++i) PatchData[s][i] = PatchData[s + 1][i];
    gMaxPatches[s] = gMaxPatches[s + 1];
  }
  // Not freed: the last slot's pointers now live in the slot before it. Example: with 4 states,
  // dropping state 1 moves states 2 and 3 to 1 and 2 and leaves 3 states.
  for (int i = 0; i < kLinesPerState; ++i) PatchData[last][i] = PatchRecord{};
  gMaxPatches[last] = 0;
  gMaxStates -= 1;
  // The engine stays in the state it was in, now one lower.
  const int current = gCurrentState.load();
  if (current > state) gCurrentState.store(current - 1);
}

// Moves the states from `state` on up by one, leaving `state` empty; false when every state is
// taken.
bool InsertStateSlot(int state) {
  if (gMaxStates >= kMaxStates) return false;
  // Shifts from the top down so nothing is overwritten before it moves; with 3 states, inserting
  // at 1 moves 2 to 3 and 1 to 2.
  for (int s = gMaxStates; s > state; --s) {
    for (int i = 0; i < kLinesPerState; ++i) PatchData[s][i] = PatchData[s - 1][i];
    gMaxPatches[s] = gMaxPatches[s - 1];
  }
  // Emptied without freeing: its pointers now belong to the next slot.
  for (int i = 0; i < kLinesPerState; ++i) PatchData[state][i] = PatchRecord{};
  gMaxPatches[state] = 0;
  gMaxStates += 1;
  // States after the restored one keep the engine on their lines; the state in view stays in view
  // and shows the lines that came back.
  const int current = gCurrentState.load();
  if (current > state && current < kMaxStates) gCurrentState.store(current + 1);
  return true;
}

// Copies all kPatchLimit records, not just the first `count`, so the block holds the whole visible
// range of the state.
void Snapshot(int state, PatchBlock* block) {
  block->count = LineCount(state);
  for (int i = 0; i < kPatchLimit; ++i) EntryFromLine(PatchData[state][i], &block->lines[i]);
}

// Puts a block back into a state; returns the line count restored.
void RestoreBlock(int state, const PatchBlock& block) {
  int count = 0;
  // Entries without a source are skipped and the lines after them close up; a failed copy stops
  // the restore there.
  for (int i = 0; i < block.count && i < kPatchLimit; ++i) {
    if (!EntrySourceExists(block.lines[i])) continue;
    if (!LineFromEntry(block.lines[i], &PatchData[state][count], true)) break;
    ++count;
  }
  // Clears what the restore left past its last line, freeing those records' source copies.
  ClearRecordsFrom(state, count);
  gMaxPatches[state] = count;
  // A state that came back with lines exists; the last state restored empty goes away again.
  if (count > 0 && state >= gMaxStates) gMaxStates = state + 1;
  // State 0 is never dropped this way, since at least 2 states are needed.
  if (count == 0 && state == gMaxStates - 1 && gMaxStates >= 2) gMaxStates -= 1;
}

void AfterLinesAdded(int state, bool wasNewState) {
  // Pasting into the blank state after the last one makes it a real state, but only if lines were
  // added.
  if (wasNewState && gMaxPatches[state] > 0 && state + 1 > gMaxStates) gMaxStates = state + 1;
  ShowCurrentState();
  SetNumberOfPages();
  SetNumberOfStates();
  gSurface->SetEditMenus();
  {
    // The tick reads the MIDI line counts on every walk.
    EnginePause pause;
    UpdateMaxMidiPatches();
  }
  // Marks the configuration as changed.
  gConfigChanged = 1;
}

bool PasteFits(int count) {
  // The check runs before any line moves, so a paste that would pass kPatchLimit changes nothing.
  if (count + gPatchBuf.count > kPatchLimit) {
    WarnAlert(kAlertPatchListOverflow);
    return false;
  }
  return true;
}

}  // namespace

// A null surface puts back the inert one, so gSurface is never null.
void SetPatchSurface(PatchSurface* surface) { gSurface = surface ? surface : &gNoSurface; }
PatchSurface& GetPatchSurface() { return *gSurface; }

// ---- Display ------------------------------------------------------------------------------------

std::string PatchSourceText(const PatchRecord& line) {
  // Empty records show a single space, as cleared rows do.
  if (line.patchSrc.any == nullptr) return " ";
  switch (line.patchSrcType) {
    case kSrcHID: return HidLineText(*line.patchSrc.hid);
    case kSrcMIDI: return Text(line.patchSrc.midi->msrcName, sizeof line.patchSrc.midi->msrcName);
    case kSrcTimer: return Text(line.patchSrc.timer->tsrcName, sizeof line.patchSrc.timer->tsrcName);
    case kSrcOSC: return Text(line.patchSrc.osc->osrcName, sizeof line.patchSrc.osc->osrcName);
    case kSrcWii: {
      const _wsrc& w = *line.patchSrc.wii;
      // The Wii index is shown one-based.
      return "Wii " + std::to_string(w.wsrcInfo.wiiIndex + 1) + " - " +
             Text(w.wsrcName, sizeof w.wsrcName);
    }
    case kSrcAudio: return Text(line.patchSrc.audio->asrcName, sizeof line.patchSrc.audio->asrcName);
    case kSrcSerial: {
      const _ssrc& s = *line.patchSrc.serial;
      return SerialBoardName(s) + " " + Text(s.ssrcName, sizeof s.ssrcName);
    }
    case kSrcVideo: {
      const _vsrc& v = *line.patchSrc.video;
      std::string object;
      // The object name is shown only for an in-range index with a listed object; otherwise the
      // text starts with ": ".
      if (v.vsrcObjectIndex >= 0 && v.vsrcObjectIndex < kMaxVideoObjects &&
          VideoObjectList[v.vsrcObjectIndex] != nullptr) {
        const VideoObject* o = VideoObjectList[v.vsrcObjectIndex];
        object = Text(o->voName, sizeof o->voName);
      }
      return object + ": " + Text(v.vsrcName, sizeof v.vsrcName);
    }
    default: return " ";
  }
}

// Drives the "!" after a row's number; an HID source counts here only when its disconnected flag
// is set.
bool PatchSourceMissing(const PatchRecord& line) {
  if (line.patchSrc.any == nullptr) return false;
  switch (line.patchSrcType) {
    case kSrcHID: return line.patchSrc.hid->hsrcDisconnected != 0;
    case kSrcMIDI: return line.patchSrc.midi->msrcNotFound != 0;
    case kSrcWii: return line.patchSrc.wii->wsrcNotFound != 0;
    case kSrcSerial: return line.patchSrc.serial->ssrcNotFound != 0;
    default: return false;
  }
}

// Drives the small text style; unlike PatchSourceMissing, it counts an HID copy without an element
// and an unbound video source.
bool PatchSourceUnresolved(const PatchRecord& line) {
  if (line.patchSrc.any == nullptr) return false;
  switch (line.patchSrcType) {
    case kSrcHID: return line.patchSrc.hid->hsrcElement == nullptr;
    case kSrcMIDI: return line.patchSrc.midi->msrcNotFound != 0;
    case kSrcWii: return line.patchSrc.wii->wsrcNotFound != 0;
    case kSrcSerial: return line.patchSrc.serial->ssrcNotFound != 0;
    case kSrcVideo: return line.patchSrc.video->vsrcUnbound != 0;
    default: return false;
  }
}

SourceTextStyle PatchLineStyle(const PatchRecord& line) {
  SourceTextStyle st;
  st.small = PatchSourceUnresolved(line);
  // An unresolved HID element is never drawn bold.
  st.bold = line.patchSelected != 0 && !(line.patchSrcType == kSrcHID && st.small);
  return st;
}

void ShowPatchLine(int l) {
  // `l` is a visible row; the record index adds the page offset.
  if (l < 0 || l >= kVisiblePatchLines) return;
  const int i = l + gPageOffset;
  if (i < 0 || i >= kLinesPerState) {
    ClearPatchLine(l);
    return;
  }
  const PatchRecord& line = PatchData[CurrentState()][i];
  if (line.patchSrc.any == nullptr) {
    ClearPatchLine(l);
    return;
  }
  gSurface->SetSourceStyle(l, PatchLineStyle(line));
  gSurface->SetSourceText(l, PatchSourceText(line));
  // Numbers are one-based record positions.
  gSurface->SetNumberText(l, std::to_string(i + 1) + (PatchSourceMissing(line) ? "!" : ""));
  // The popup's items are one-based, so action 0 is item 1.
  gSurface->SetActionPopup(l, line.patchActNr + 1, true);
  gSurface->SetDataText(l, " ");
}

void ClearPatchLine(int l) {
  if (l < 0 || l >= kVisiblePatchLines) return;
  gSurface->SetSourceStyle(l, {});
  gSurface->SetSourceText(l, " ");
  // An empty row still shows its record position, so numbering runs on across the page.
  gSurface->SetNumberText(l, std::to_string(l + gPageOffset + 1));
  gSurface->SetActionPopup(l, 1, false);
  gSurface->SetDataText(l, " ");
}

void UpdatePatchEntries() {
  for (int l = 0; l < kVisiblePatchLines; ++l) {
    // Each row's style is reset before it is redrawn from the current state.
    gSurface->SetSourceStyle(l, {});
    ShowPatchLine(l);
  }
}

void UpdatePatchGUI() {
  const int state = CurrentState();
  for (int l = 0; l < kVisiblePatchLines; ++l) {
    const int i = l + gPageOffset;
    if (i >= kLinesPerState) continue;
    const PatchRecord& line = PatchData[state][i];
    // Only empty rows and HID, Wii or serial rows are restyled; text and numbers stay as they are.
    if (line.patchSrc.any != nullptr && line.patchSrcType != kSrcHID &&
        line.patchSrcType != kSrcWii && line.patchSrcType != kSrcSerial)
      continue;
    gSurface->SetSourceStyle(l, PatchLineStyle(line));
  }
}

void ClearPatchDataText(int action) {
  const int state = CurrentState();
  for (int l = 0; l < kVisiblePatchLines; ++l) {
    const int i = l + gPageOffset;
    // Blanks the data text of visible rows bound to `action`.
    if (i < kLinesPerState && PatchData[state][i].patchSrc.any != nullptr &&
        PatchData[state][i].patchActNr == action)
      gSurface->SetDataText(l, " ");
  }
}

// ---- Pages and states ---------------------------------------------------------------------------

void SelectPage(int p) {
  p = std::clamp(p, 0, kPatchPages - 1);
  // The button to turn off is derived from the old offset before it changes.
  gSurface->SetPageButton(gPageOffset / kVisiblePatchLines, false);
  gPageOffset = kVisiblePatchLines * p;
  gSurface->SetPageButton(p, true);
  UpdatePatchEntries();
}

void SetNumberOfPages() {
  const int count = CurrentCount();
  for (int p = 0; p < kPatchPages; ++p) {
    // Only pages within a state's lines can hold any.
    const bool on = p <= count / kVisiblePatchLines && p * kVisiblePatchLines < kPatchLimit;
    gSurface->EnablePage(p, on);
  }
}

void SetNumberOfStates() {
  for (int s = 0; s < kMaxStates; ++s) gSurface->EnableStateButton(s, s < gMaxStates);
}

void ShowCurrentState() {
  const int state = CurrentState();
  gSurface->SetStateSlider(state);
  const int count = CurrentCount();
  // Keeps the page in view while its first line is within the state's lines, otherwise goes back
  // to page 0.
  int p = gPageOffset <= count ? gPageOffset / kVisiblePatchLines : 0;
  if (p * kVisiblePatchLines >= kPatchLimit) p = 0;
  UpdatePatchEntries();
  SetNumberOfPages();
  SelectPage(p);
}

int SelectState(int value) {
  int v = std::clamp(value, 0, kMaxStates - 1);
  // At most gMaxStates: one past the last state, the blank state a paste can fill.
  if (v > gMaxStates) v = gMaxStates;
  gSurface->SetStateSlider(v);
  // A new state always opens on its first page.
  gPageOffset = 0;
  gCurrentState.store(v);
  // Lets the engine tick pick up the new state.
  ResumeTickForChange();
  return v;
}

int StateSliderHandler(int value) {
  // With one empty state there is no further blank state to move to.
  if (gMaxStates <= 1 && gMaxPatches[0] == 0) return 0;
  // The new empty state after the last one exists only while a state is free.
  return std::clamp(value, 0, std::min(gMaxStates, kMaxStates - 1));
}

void InitPageOne(int makeAction) {
  // Every page but the first is turned off until lines exist.
  for (int p = 1; p < kPatchPages; ++p) gSurface->EnablePage(p, false);
  gPageOffset = 0;
  for (int l = 0; l < kVisiblePatchLines; ++l) gSurface->SetNumberText(l, std::to_string(l + 1));
  // Start-up makes the first configuration already; a configuration without any action gets one.
  if (makeAction != 0 && gMaxActions == 0) NewAction();
  // Sets the state count to 1 without touching the records.
  gMaxStates = 1;
  SetNumberOfStates();
}

// ---- Selection ----------------------------------------------------------------------------------

bool AnyPatchSelected() {
  const int state = CurrentState();
  // Only the first LineCount records are checked.
  for (int i = 0; i < CurrentCount(); ++i)
    if (PatchData[state][i].patchSelected != 0) return true;
  return false;
}

void SelectAllStatePatches(int v) {
  const int state = CurrentState();
  // All records of the state are set, including those past its line count.
  for (int i = 0; i < kLinesPerState; ++i) PatchData[state][i].patchSelected = v;
  // In solo mode the selection says which lines run.
  ResumeTickForChange();
  UpdatePatchEntries();
  gSurface->SetEditMenus();
}

void CheckPatchLine(int l, ClickKind click) {
  const int i = l + gPageOffset;
  const int state = CurrentState();
  if (l < 0 || l >= kVisiblePatchLines || i >= kLinesPerState ||
      PatchData[state][i].patchSrc.any == nullptr) {
    SelectAllStatePatches(0);
    return;
  }
  const int count = CurrentCount();
  PatchRecord* lines = PatchData[state];
  switch (click) {
    case ClickKind::kCommand: {
      // Command-click toggles only this line and restyles just its row.
      lines[i].patchSelected = lines[i].patchSelected != 0 ? 0 : 1;
      gSurface->SetSourceStyle(l, PatchLineStyle(lines[i]));
      break;
    }
    case ClickKind::kShift: {
      int first = -1;
      int last = -1;
      // Finds the first and last selected lines within the line count.
      for (int k = 0; k < count; ++k) {
        if (lines[k].patchSelected == 0) continue;
        if (first < 0) first = k;
        last = k;
      }
      if (first < 0) {
        first = 0;
        last = count;
      }
      auto selectRange = [&](int a, int b) {
        // The range stops at the line count.
        for (int k = a; k <= b && k < count; ++k) lines[k].patchSelected = 1;
      };
      if (i < first) {
        selectRange(i, first);
      } else if (i > last) {
        selectRange(last, i);
      } else if (i != first && i != last) {
        for (int k = 0; k < kLinesPerState; ++k) lines[k].patchSelected = 0;
        selectRange(first, i);
      }
      UpdatePatchEntries();
      break;
    }
    case ClickKind::kPlain:
      // A plain click leaves this line as the only one selected.
      for (int k = 0; k < kLinesPerState; ++k) lines[k].patchSelected = 0;
      lines[i].patchSelected = 1;
      UpdatePatchEntries();
      break;
  }
  ResumeTickForChange();
  gSurface->SetEditMenus();
}

void Jump2Action(int l) {
  const int i = l + gPageOffset;
  if (l < 0 || l >= kVisiblePatchLines || i >= kLinesPerState) return;
  gSurface->SetSourceStyle(l, {});
  PatchRecord& line = PatchData[CurrentState()][i];
  if (line.patchSrc.any == nullptr) return;
  // The line is unselected before the surface goes to its action.
  line.patchSelected = 0;
  gSurface->JumpToAction(ValidActionNumber(line.patchActNr));
}

// ---- Line drag ----------------------------------------------------------------------------------

bool BeginPatchLineDrag(int l) {
  const int i = l + gPageOffset;
  if (l < 0 || l >= kVisiblePatchLines || i >= kLinesPerState ||
      PatchData[CurrentState()][i].patchSrc.any == nullptr) {
    // Nothing can be dragged from an empty row, so any earlier drag index is dropped.
    gPatchLineDragged = -1;
    return false;
  }
  gPatchLineDragged = i;
  // Restyles the dragged row, keeping its unresolved look.
  gSurface->SetSourceStyle(l, {true, PatchSourceUnresolved(PatchData[CurrentState()][i])});
  return true;
}

void EndPatchLineDrag() { gPatchLineDragged = -1; }

bool HandlePatchLineDragged(int target) {
  const int state = CurrentState();
  const int s = gPatchLineDragged;
  const int t = target + gPageOffset;
  // Cleared first so every return, moved or not, ends the drag.
  gPatchLineDragged = -1;
  bool moved = false;
  // The source must be a line of the current state, the target a non-empty visible row, and the
  // two must differ.
  if (s >= 0 && s < CurrentCount() && target >= 0 && target < kVisiblePatchLines &&
      t < kLinesPerState && PatchData[state][t].patchSrc.any != nullptr && t != s) {
    // The undo block takes the order before the move.
    StorePatchEdit(state, 1);
    EnginePause pause;
    PatchRecord* lines = PatchData[state];
    const PatchRecord dragged = lines[s];
    if (t < s) {
      for (int k = s; k > t; --k) lines[k] = lines[k - 1];
    } else {
      for (int k = s; k < t; ++k) lines[k] = lines[k + 1];
    }
    lines[t] = dragged;
    UpdateMaxMidiPatches();
    moved = true;
  }
  UpdatePatchEntries();
  gConfigChanged = 1;
  return moved;
}

// ---- Clipboard ----------------------------------------------------------------------------------

void CopyPatchState() {
  // Each copy replaces the whole clipboard.
  gPatchBuf.count = 0;
  const int state = CurrentState();
  {
    // The tick writes the values of the lines' source copies: copy them while it waits.
    EnginePause pause;
    // Only selected lines with a source are taken, and at most kPatchLimit of them.
    for (int i = 0; i < CurrentCount() && gPatchBuf.count < kPatchLimit; ++i) {
      const PatchRecord& line = PatchData[state][i];
      if (line.patchSelected == 0 || line.patchSrc.any == nullptr) continue;
      EntryFromLine(line, &gPatchBuf.lines[gPatchBuf.count++]);
    }
  }
  gSurface->SetEditMenus();
}

namespace {

// The clipboard's lines, each with a new copy of its source, put into the current state before
// line `at` (Insert) or after the last line (Paste). Lines whose source is gone are left out and
// a copy that cannot be made ends the paste; the lines after them close up.
void PasteClipboardAt(int state, int count, int at) {
  // Pasting into the blank state after the last one; AfterLinesAdded then adds it to the states.
  const bool newState = state == gMaxStates;
  StorePatchEdit(state, 1);
  {
    EnginePause pause;
    PatchRecord* lines = PatchData[state];
    const int room = gPatchBuf.count;
    // Opens a gap of `room` records at `at`; the moved pointers now live above the gap, so the gap
    // is emptied without freeing.
    for (int i = count - 1; i >= at; --i) {
      lines[i + room] = lines[i];
      lines[i] = PatchRecord{};
    }
    int added = 0;
    for (int c = 0; c < gPatchBuf.count; ++c) {
      const PatchEntry& e = gPatchBuf.lines[c];
      if (!EntrySourceExists(e)) continue;
      // Each gap slot is already empty, so LineFromEntry frees nothing there.
      if (!LineFromEntry(e, &lines[at + added], false)) break;
      ++added;
    }
    if (added < room) {
      for (int i = at + room; i < count + room; ++i) {
        lines[i - (room - added)] = lines[i];
        lines[i] = PatchRecord{};
      }
    }
    gMaxPatches[state] = count + added;
    ClearRecordsFrom(state, count + added);
    UpdateMaxMidiPatches();
  }
  AfterLinesAdded(state, newState);
}

}  // namespace

void PastePatchState() {
  if (gPatchBuf.count == 0) return;
  const int state = CurrentState();
  if (state >= kMaxStates) return;
  const int count = CurrentCount();
  if (!PasteFits(count)) return;
  // Paste appends after the last line.
  PasteClipboardAt(state, count, count);
}

void InsertPatchState() {
  if (gPatchBuf.count == 0) return;
  const int state = CurrentState();
  if (state >= kMaxStates) return;
  const int count = CurrentCount();
  if (!PasteFits(count)) return;
  // After the last selected line (before the first line when none is selected).
  int after = 0;
  // Ends up after the last selected line, or 0 when none is selected.
  for (int i = 0; i < count; ++i)
    if (PatchData[state][i].patchSelected != 0) after = i + 1;
  PasteClipboardAt(state, count, after);
}

void RemoveSelectedPatchLines(int state) {
  // Takes any row of PatchData, not only the current state.
  if (state < 0 || state >= kStateRows) return;
  const int count = LineCount(state);
  bool anySelected = false;
  for (int i = 0; i < count; ++i)
    if (PatchData[state][i].patchSelected != 0 && PatchData[state][i].patchSrc.any != nullptr)
      anySelected = true;
  // The lines move: a line drag under way would drop another line than the one taken.
  if (anySelected) gPatchLineDragged = -1;
  if (!anySelected) return;
  StorePatchEdit(state, 1);
  {
    EnginePause pause;
    // Records whether the removal dropped the whole state, so undo can bring the state back.
    gPatchEditBuf.stateDropped = RemoveSelectedLinesOfState(state);
  }
  UpdatePatchEntries();
  gSurface->SetEditMenus();
  SetNumberOfPages();
  const int left = CurrentCount();
  // Keeps the page if lines remain from its offset on, otherwise shows the last page that holds
  // lines; with no lines left, page 0.
  SelectPage(left > gPageOffset ? gPageOffset / kVisiblePatchLines
                                : std::max(0, (left - 1) / kVisiblePatchLines));
  SetNumberOfStates();
  gSurface->SetStateSlider(CurrentState());
  gConfigChanged = 1;
}

void CutPatchState(int state) {
  // Copies the current state's selection, then removes the selected lines of `state`.
  CopyPatchState();
  RemoveSelectedPatchLines(state);
  gConfigChanged = 1;
}

// ---- Undo ---------------------------------------------------------------------------------------

void StorePatchEdit(int state, int mode) {
  if (state < 0 || state >= kStateRows) return;
  // The record follows one state only: an edit in another state starts a new undo and forgets the
  // old one.
  if (state != gPatchEditBuf.state) {
    mode = 1;
    gPatchEditBuf.state = state;
  }
  {
    // The snapshot copies the lines' source copies, which the tick writes; the tick also reads
    // the MIDI line counts.
    EnginePause pause;
    // Mode 1 stores the lines before an edit as the undo block; any other mode stores the redo
    // block.
    if (mode == 1) {
      Snapshot(state, &gPatchEditBuf.undo);
      gPatchEditBuf.stateDropped = false;
    } else {
      Snapshot(state, &gPatchEditBuf.redo);
    }
    UpdateMaxMidiPatches();
  }
  // The stored mode decides whether the menus offer Undo or Redo.
  gPatchEditBuf.mode = mode;
  gSurface->SetEditMenus();
}

void RecallPatchUndo(int state) {
  PatchEditRecord& b = gPatchEditBuf;
  // Nothing is stored in mode 0.
  if (b.mode == 0) return;
  // Removing every line of the last state dropped that state and moved the engine to the state
  // before it: Undo there brings the removed state back and goes to it.
  const bool lastStateBack =
      b.mode == 1 && b.stateDropped && b.state == gMaxStates && b.state > 0 && state == b.state - 1;
  if (b.state != state && !lastStateBack) return;
  // From here on the state in the record is used, which differs from the argument only in the
  // last-state case.
  state = b.state;
  gPatchLineDragged = -1;  // the lines are replaced under a line drag
  {
    EnginePause pause;
    if (b.mode == 1) {
      // An edit that removed the whole state brings it back in its place; with every state
      // taken since, the undo cannot be made without overwriting another state's lines.
      if (b.stateDropped && !InsertStateSlot(state)) return;
      // Before the undo block goes back, the present lines are kept as the redo block.
      Snapshot(state, &b.redo);
      RestoreBlock(state, b.undo);
      // A returned InsertStateSlot failure leaves the mode unchanged, so Undo stays on offer.
      b.mode = 2;
    } else {
      RestoreBlock(state, b.redo);
      // Redo of an edit that emptied and dropped the state drops the state again.
      if (b.stateDropped && gMaxPatches[state] == 0 && gMaxStates >= 2 && state < gMaxStates)
        DropStateSlot(state);
      b.mode = 1;
    }
    UpdateMaxMidiPatches();
  }
  // Goes to the restored state only if it came back with lines.
  if (lastStateBack && gMaxPatches[state] > 0) SelectState(state);
  gConfigChanged = 1;
  ShowCurrentState();
  SetNumberOfStates();
  gSurface->SetEditMenus();
}

void ClearPatchUndo() {
  gPatchEditBuf.mode = 0;
  // -1 matches no state, so the next StorePatchEdit always takes a fresh undo block.
  gPatchEditBuf.state = -1;
  gPatchEditBuf.stateDropped = false;
  gPatchEditBuf.undo.count = 0;
  gPatchEditBuf.redo.count = 0;
  gSurface->SetEditMenus();
}

void PatchActionRemoved(int action) {
  // Stored entries of the removed action go to action 0 and later numbers move down one: removing
  // 2 turns 2 into 0 and 3 into 2.
  auto renumber = [action](PatchEntry& e) {
    if (e.actNr == action) e.actNr = 0;
    else if (e.actNr > action) e.actNr -= 1;
  };
  for (int i = 0; i < gPatchBuf.count; ++i) renumber(gPatchBuf.lines[i]);
  // Every slot of both blocks is renumbered, whatever their counts.
  for (int i = 0; i < kPatchLimit; ++i) {
    renumber(gPatchEditBuf.undo.lines[i]);
    renumber(gPatchEditBuf.redo.lines[i]);
  }
}

// ---- Action popups ------------------------------------------------------------------------------

void AssignAction(int l, int item) {
  const int i = l + gPageOffset;
  const int state = CurrentState();
  if (l < 0 || l >= kVisiblePatchLines || i >= kLinesPerState) return;
  PatchRecord& line = PatchData[state][i];
  if (line.patchSrc.any == nullptr) return;
  // Popup items are one-based; item 1 is action 0.
  const int nr = item - 1;
  // An item without a listed action leaves the line unchanged and stores no undo.
  if (nr < 0 || nr >= gMaxActions || ActionList[nr] == nullptr) return;
  StorePatchEdit(state, 1);
  line.patchActNr = nr;
  line.patchAction = ActionList[nr];
  gConfigChanged = 1;
}

void ChangeActionMenus() {
  std::vector<std::string> names;
  for (int a = 0; a < gMaxActions; ++a)
    names.push_back(ActionList[a] ? Text(ActionList[a]->actName, sizeof ActionList[a]->actName)
                                  : std::string());
  gSurface->SetActionItems(names);
  UpdatePatchEntries();
}

void UpdateActionMenus(int n) {
  ChangeActionMenus();
  gSurface->ActionListChanged(n);
}

void ShowActionMenu(int l, int item) { gSurface->SetActionPopup(l, item, true); }

void AutoConfigure() {
  if (gMaxDevices > 0) {
    // The engine waits while devices are connected to actions.
    EnginePause pause;
    ConnectDeviceToActions(0, gMaxDevices, 1);
  }
  gSurface->ActionListChanged(0);
  UpdatePatchEntries();
  UpdatePatchGUI();
  SetNumberOfPages();
  gSurface->SetEditMenus();
}

PatchEditState GetPatchEditState() {
  PatchEditState s;
  s.undoMode = gPatchEditBuf.mode;
  // Paste and Insert depend only on a non-empty clipboard.
  s.paste = s.insert = gPatchBuf.count > 0;
  s.selectAll = CurrentCount() > 0;
  if (CurrentCount() > 0) {
    const bool any = AnyPatchSelected();
    // Copy, Select None and Clear need a selected line in the current state.
    s.copy = s.selectNone = s.clear = any;
  }
  return s;
}

void ResetPatchEditor() {
  // Empties the clipboard, the undo record, the drag and the page offset without asking the
  // surface to update its menus.
  gPatchBuf.count = 0;
  gPatchEditBuf.mode = 0;
  gPatchEditBuf.state = -1;
  gPatchEditBuf.stateDropped = false;
  gPatchEditBuf.undo.count = 0;
  gPatchEditBuf.redo.count = 0;
  gPatchLineDragged = -1;
  gPageOffset = 0;
}

}  // namespace zm
