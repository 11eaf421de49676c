/*
 * Keeps the list of connected Wii remotes with one live record per element, and ties those records
 * to patch lines and the Wii browser. UpdateWiiRemoteList, run from a GUI timer, asks the bundle
 * for each wanted remote's state, retries discovery of the searched remote, inserts newly
 * connected remotes in index order, rebuilds element records, drops lost remotes, and copies live
 * records into the patch lines' copies through MakeWiiConnections. The engine tick calls
 * CheckWiiActivity, which reads one element through GetRawWiiData and passes the value to the
 * shared front end. Changes to the list run under EnginePause, and gDontGetRawWiiData holds reads
 * off while the list is empty or being shifted. Browser rows use id position + 1 for a remote and
 * (position + 1) * kWiiItemsPerRemote + element + 1 for an element, all drawn through WiiHooks.
 */
#include "sources/wii/wii_sources.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>

#include "engine/connect/connect.h"
#include "engine/connect/needs.h"
#include "engine/front_end.h"
#include "engine/sources.h"
#include "platform/display_news.h"
#include "platform/numbers.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "sources/wii/wii_bundle.h"
#include "platform/alert_table.h"
#include "platform/hook_families.h"

namespace zm {

// Each remote starts with its own index, idle state 0 and list position -1, meaning it is not in
// the list.
WiiInfo WiiInfoList[kMaxWiiRemotes] = {{0, 0, -1}, {1, 0, -1}, {2, 0, -1}, {3, 0, -1}};
// -1 means no remote is being searched; InitWiiReceiver starts with remote 0.
int32_t gSearchedWii = -1;
int32_t gMaxWiiRemotes = 1;
// Non-zero makes GetRawWiiData and ShowRawWiiData read nothing; raised from receiver start-up
// until the first remote connects, and while an entry is removed.
std::atomic<int32_t> gDontGetRawWiiData{0};
// Browser values at position * kWiiElementSlots + element, already scaled by gDataRange; the Old
// copy holds what the browser last showed.
float RawWiiData[kWiiRawValues] = {};
float OldRawWiiData[kWiiRawValues] = {};

namespace {

WiiHooks gDefaultHooks;
WiiHooks* gHooks = &gDefaultHooks;
// Reports whether a hook set other than the do-nothing default is installed.
const HookFamilyRegistration kWiiHooksFamily{"WiiHooks", [] { return gHooks != &gDefaultHooks; }};
std::function<void(std::string_view)> gDiagnosticSink;
// GUI-timer runs since the last quiet retry of the searched remote.
int gWiiRetryCount = 0;

// States 2 and 3 count as connected; 0 is idle and searchable, and 1 is what a remote gets when
// its element list could not be read.
bool IsConnectedState(int s) { return s == 2 || s == 3; }

// The number of list entries in use, within the list's capacity.
int ListCount() { return std::clamp<int>(gNumWiiConnected, 0, kWiiRemoteListEntries); }

WiiRemoteEntry* EntryAt(int position) {
  if (position < 0 || position >= ListCount()) return nullptr;
  return WiiRemoteList[position];
}

// The live record of an element row id, or null; `position` gets its list position.
_wsrc* ElementOfItem(int itemID, int* position = nullptr) {
  // Ids up to kWiiItemsPerRemote are remote rows, which have no element record.
  if (itemID <= kWiiItemsPerRemote) return nullptr;
  // Inverts the element id encoding: with N = kWiiItemsPerRemote, element 2 of position 0 has id N
  // + 3, giving k = 0 and e = 2 whenever e + 1 < N.
  const int k = itemID / kWiiItemsPerRemote - 1;
  const int e = itemID % kWiiItemsPerRemote - 1;
  WiiRemoteEntry* entry = EntryAt(k);
  if (entry == nullptr || e < 0 || e >= entry->wreNumElements || e >= kWiiElementSlots)
    return nullptr;
  if (position != nullptr) *position = k;
  return entry->wreElements[e];
}

// Lines are indexed over the whole state, so only the current state's lines inside the shown page
// can be redrawn, and the hook takes the index relative to gPageOffset.
bool IsVisibleLine(int state, int line) {
  return state == gCurrentState.load(std::memory_order_relaxed) && line >= gPageOffset &&
         line < gPageOffset + kWiiLinesPerPage;
}

// Calls `visit(state, line, copy)` for the source copy of every Wii patch line of every state.
template <class Visit>
void ForEachWiiLine(Visit visit) {
  for (int s = 0; s < kStateRows; ++s) {
    for (int i = 0; i < kLinesPerState; ++i) {
      PatchRecord& line = PatchData[s][i];
      if (line.patchSrcType != kSrcWii || line.patchSrc.wii == nullptr) continue;
      visit(s, i, line);
    }
  }
}

std::vector<int> RemoteRowIds() {
  std::vector<int> ids;
  for (int k = 0; k < ListCount(); ++k) ids.push_back(k + 1);
  return ids;
}

// The names of a bundle array (NULL-terminated, one malloc block owned by the caller), which is
// freed here. At most kWiiElementSlots names are kept.
std::vector<std::string> TakeElementNames(char** names) {
  std::vector<std::string> out;
  int n = 0;
  // Relies on the bundle's NULL terminator; nothing else bounds the walk.
  while (names[n] != nullptr) {
    if (n == kWiiElementSlots) {
      WiiDiagnostic("Wii Remote: more elements than a remote can hold; the rest are left out");
      break;
    }
    out.emplace_back(names[n]);
    ++n;
  }
  // The pointer table and its strings form one block, so a single free releases all of it, also
  // when the names were cut short.
  std::free(names);
  return out;
}

void FreeEntry(WiiRemoteEntry* entry) {
  if (entry == nullptr) return;
  for (_wsrc*& r : entry->wreElements) {
    delete r;
    r = nullptr;
  }
  delete entry;
}

// Puts `entry` at list position `position` and lets its remote's status and records follow.
void PlaceEntry(WiiRemoteEntry* entry, int position) {
  // The position is written to the entry, to WiiInfoList and to each live record; the patch lines'
  // copies keep their old value until MakeWiiConnections copies the live records over them, and it
  // finds entries by remote index anyway.
  WiiRemoteList[position] = entry;
  entry->wreInfo.wiiSlot = position;
  const int r = entry->wreInfo.wiiIndex;
  if (r >= 0 && r < kMaxWiiRemotes) WiiInfoList[r].wiiSlot = position;
  for (_wsrc* rec : entry->wreElements)
    if (rec != nullptr) rec->wsrcInfo.wiiSlot = position;
}

// A new entry for remote `k` at its sorted position; -1 when the list is full or memory is short.
int InsertEntry(int k, int state) {
  const int n = ListCount();
  if (n >= kWiiRemoteListEntries) return -1;
  auto* entry = new (std::nothrow) WiiRemoteEntry{};
  if (entry == nullptr) return -1;
  int pos = 0;
  // Keeps the list sorted by remote index: with remotes 0 and 2 listed, inserting remote 1 stops
  // at position 1, and the loop below moves remote 2 to position 2, working from the back so no
  // entry is overwritten.
  while (pos < n && WiiRemoteList[pos] != nullptr && WiiRemoteList[pos]->wreInfo.wiiIndex < k)
    ++pos;
  for (int j = n; j > pos; --j) PlaceEntry(WiiRemoteList[j - 1], j);
  entry->wreInfo = {k, state, pos};
  CopyToField(entry->wreName, sizeof entry->wreName, WiiRemoteName(k));
  entry->wreExpanded = 0;
  entry->wreNumElements = 0;
  entry->wreConnected = 1;
  PlaceEntry(entry, pos);
  // Raised only after placement, so ListCount never counts a position that still holds no entry.
  ++gNumWiiConnected;
  return pos;
}

// Replaces the entry's live records by one new record per name.
void RebuildEntry(WiiRemoteEntry* entry, int k, int state, std::vector<std::string> names) {
  const int count = static_cast<int>(names.size());
  const WiiInfo info{k, state, entry->wreInfo.wiiSlot};
  for (int i = 0; i < kWiiElementSlots; ++i) {
    // Every slot is freed, including those at or past the new count, so a remote that now reports
    // fewer elements keeps no stale record.
    delete entry->wreElements[i];
    entry->wreElements[i] = nullptr;
    if (i >= count) continue;
    auto* r = new (std::nothrow) _wsrc{};
    // new (std::nothrow) yields null instead of throwing, so a short-memory slot is left empty and
    // the loop goes on.
    if (r == nullptr) continue;  // the row stays empty; connects and reads skip it
    r->wsrcInfo = info;
    CopyToField(r->wsrcName, sizeof r->wsrcName, names[i]);
    r->wsrcElemID = i;
    // The type is asked by element index alone, with no remote given.
    r->wsrcType = wiiBGetTypeOfWiiElement != nullptr ? wiiBGetTypeOfWiiElement(i) : 0;
    r->wsrcNotFound = 0;
    entry->wreElements[i] = r;
  }
  entry->wreNumElements = count;
  entry->wreElementNames = std::move(names);
  entry->wreInfo.wiiState = state;
  entry->wreConnected = 1;
}

// A connected remote went away: its entry goes, its lines are marked not found.
void DropRemote(int k) {
  WiiInfo& info = WiiInfoList[k];
  if (info.wiiSlot >= 0) RemoveWiiRemoteFromList(info.wiiSlot);
  SetWiiToNotFound(k);
  info.wiiSlot = -1;
  // With the last remote gone the Wii source popup item is switched off.
  if (gNumWiiConnected == 0) EnableWiiBrowser(false);
}

void LightLEDs(int k) {
  // Remote k lights its first k + 1 LEDs: remote 0 lights LED 1 only, remote 2 lights LEDs 1 to 3.
  if (wiiBSetLEDs != nullptr) wiiBSetLEDs(k, k >= 0, k >= 1, k >= 2, k >= 3);
}

// The front end sees the value, the last value and one field, all kept inside the record itself.
SourceValueView WiiView(_wsrc* s) {
  SourceValueView v;
  v.value = &s->wsrcValue;
  v.last = &s->wsrcOldValue;
  v.fields[0] = &s->wsrcValue;
  v.fieldCount = 1;
  return v;
}

}  // namespace

void SetWiiHooks(WiiHooks* hooks) { gHooks = hooks != nullptr ? hooks : &gDefaultHooks; }
WiiHooks& GetWiiHooks() { return *gHooks; }

void SetWiiDiagnosticSink(std::function<void(std::string_view)> sink) {
  gDiagnosticSink = std::move(sink);
}

// Without a sink each text goes to stdout as one line and is flushed at once.
void WiiDiagnostic(std::string_view text) {
  if (gDiagnosticSink) {
    gDiagnosticSink(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string WiiRemoteName(int remoteIndex) {
  // Indices are 0-based but shown 1-based: remote 0 is named "Wii Remote No: 1".
  return "Wii Remote No: " + FormatInt(remoteIndex + 1);
}

// ---- Start-up and quit ------------------------------------------------------------------------

void InitWiiBrowser() {
  // A missing browser is only logged; the rest of start-up still runs.
  if (!gHooks->FindWiiBrowser()) WiiDiagnostic("Wii browser not found");
  gWiiEnabled.store(true);
  InstallWiiBrowserCallbacks();
  InstallWiiSourceCheck();
  // The provider reads gMaxWiiRemotes at every call, so a changed count is seen without installing
  // it again.
  SetWiiRemoteCountProvider([] { return static_cast<int>(gMaxWiiRemotes); });
  InitWiiReceiver();
  gHooks->SetUpWiiBrowser();
}

void InitWiiReceiver() {
  // Reads stay off until UpdateWiiRemoteList inserts the first connected remote.
  gDontGetRawWiiData.store(1);
  gSearchedWii = 0;
  gNumWiiConnected = 0;
  gWiiRetryCount = 0;
  for (int k = 0; k < kMaxWiiRemotes; ++k) WiiInfoList[k] = {k, 0, -1};
  InitWiiCocoaFunctProc();
  // When binding failed the flag is forced false, which keeps UpdateWiiRemoteList, CheckWiiInquiry
  // and WiiEventDescriptor idle.
  if (gWiiBundleInitialized && wiiBInitWandLinkReceiver != nullptr) {
    wiiBInitWandLinkReceiver();
  } else {
    WarnAlert(kAlertWiiFramework);
    gWiiBundleInitialized = false;
  }
}

void ReleaseWiiReceiver() {
  EnginePause pause;
  // States go back to idle under the pause before the receiver is released; the list entries are
  // left as they are.
  for (WiiInfo& info : WiiInfoList) info.wiiState = 0;
  if (wiiBReleaseWandLinkReceiver != nullptr) wiiBReleaseWandLinkReceiver();
}

// ---- The connection list ----------------------------------------------------------------------

void UpdateWiiRemoteListFor(int runs) {
  // The runs left out count towards the next quiet retry, up to the retry itself.
  if (runs > 1) gWiiRetryCount = std::min(gWiiRetryCount + runs - 1, kWiiRetryRuns - 1);
  // With the count at 0 and runs at 3 the count becomes 2 and the poll adds the third; the cap at
  // kWiiRetryRuns - 1 lets a long gap fire the retry once rather than skip past it.
  UpdateWiiRemoteList();
}

void UpdateWiiRemoteList() {
  // Nothing is polled without a bound bundle or while the engine is stopped.
  if (!gWiiBundleInitialized || gDontRun.load()) return;
  ShowHeldWiiAlerts();
  if (wiiBWiiRemoteState == nullptr) {
    WiiDiagnostic("bWiiRemoteState not initialized");
    return;
  }
  if (gMaxWiiRemotes <= 0) return;
  // Only the remotes the preferences ask for are polled, never more than the table holds.
  const int remotes = std::min<int>(gMaxWiiRemotes, kMaxWiiRemotes);
  bool changed = false;
  bool connectError = false;
  // Records are replaced only while the engine is paused; the pause ends with this function.
  std::optional<EnginePause> pause;
  // The pause is taken at the first change that touches records, so a poll with no change never
  // stops the engine.
  auto paused = [&] {
    if (!pause) pause.emplace();
  };

  for (int k = 0; k < remotes; ++k) {
    WiiInfo& info = WiiInfoList[k];
    int s = wiiBWiiRemoteState(k);
    // Any answer outside 0..3 is handled as idle, so it can start the searched remote's retry
    // below.
    if (s < 0 || s > 3) s = 0;  // not a state the bundle reports: taken as idle

    if (s == 0 && k == gSearchedWii) {
      // Keep the searched remote's discovery running: a quiet retry every 2 s, or about every
      // second with several remotes wanted. A search that starts is news: the refresh runs on
      // and sees what it finds (a remote already connected comes at the next poll).
      if (++gWiiRetryCount >= kWiiRetryRuns) {
        gWiiRetryCount = gMaxWiiRemotes > 1 ? kWiiRetryRestartSeveral : 0;
        if (wiiBCheckWiiInquiry != nullptr && wiiBCheckWiiInquiry(k, 0) == 1) RaiseDisplayNews();
      }
    }
    // Only a change of state does anything; moving from 2 to 3 rebuilds the records of a remote
    // that stays connected.
    if (s == info.wiiState) continue;
    changed = true;
    const bool wasConnected = IsConnectedState(info.wiiState);

    // Leaving the connected states drops the entry; moving between states that are not connected
    // only records the new state.
    if (!IsConnectedState(s)) {
      if (wasConnected) {
        paused();
        DropRemote(k);
      }
      info.wiiState = s;
      continue;
    }

    // No element list: the remote is taken out of the list and set to state 1, so the next report
    // of 2 or 3 differs from it and the connection is tried again.
    char** names = wiiBGetWiiElements != nullptr ? wiiBGetWiiElements(k) : nullptr;
    if (names == nullptr) {
      connectError = true;
      if (info.wiiSlot >= 0) {
        paused();
        DropRemote(k);
      }
      info.wiiState = 1;
      info.wiiSlot = -1;
      continue;
    }
    std::vector<std::string> list = TakeElementNames(names);

    paused();
    int pos = info.wiiSlot;
    // A newly connected remote, or one whose entry is missing, gets a sorted entry; a remote
    // already in the list keeps its position and only its records are rebuilt.
    if (!wasConnected || EntryAt(pos) == nullptr) {
      pos = InsertEntry(k, s);
      if (pos < 0) {
        WiiDiagnostic("Wii Remote list: no room for another remote");
        // The connected state is still stored, so this remote is not tried again until its
        // reported state changes.
        info.wiiState = s;
        continue;
      }
      LightLEDs(k);
      EnableWiiBrowser(true);
      // The first connected remote turns reads on and ends the current search.
      gDontGetRawWiiData.store(0);
      gSearchedWii = -1;
    }
    RebuildEntry(WiiRemoteList[pos], k, s, std::move(list));
    // All of this remote's line copies are marked not found, then MakeWiiConnections overwrites
    // those whose element still exists with live records, whose flag is 0; lines naming a vanished
    // element stay not found.
    SetWiiToNotFound(k);
    info.wiiState = s;
    MakeWiiConnections();
  }

  // The browser is rebuilt from scratch, and the row of the last list position is opened.
  if (changed) {
    RaiseDisplayNews();
    gHooks->RemoveAllWiiRows();
    gHooks->AddWiiRows(0, RemoteRowIds());
    if (ListCount() > 0) gHooks->OpenWiiContainer(ListCount());
    gHooks->UpdatePatchEntries();
    // When no search is running, the lowest idle remote becomes the next one searched.
    if (gSearchedWii < 0) SetNextWiiToSearch();
  }
  pause.reset();
  // Shown once the engine runs again: a modal alert must not hold the engine paused.
  if (connectError) WarnAlert(kAlertWiiConnect);
  ShowHeldWiiAlerts();
}

int WiiEventDescriptor() {
  // -1 means there is no descriptor to wait on and the list has to be asked on a timer.
  if (!gWiiBundleInitialized || wiiBWandLinkEventFd == nullptr) return -1;
  return wiiBWandLinkEventFd();
}

bool TakeWiiEvents() {
  // A zero answer means nothing new was taken, so the retry count is left alone.
  if (wiiBTakeWandLinkEvents == nullptr || wiiBTakeWandLinkEvents() == 0) return false;
  // The searched remote is tried at the next poll, whenever the last try was.
  gWiiRetryCount = kWiiRetryRuns - 1;
  return true;
}

bool WiiSearchIdle() {
  // True only while the searched remote lies within the wanted count and is still idle.
  return gSearchedWii >= 0 && gSearchedWii < std::min<int>(gMaxWiiRemotes, kMaxWiiRemotes) &&
         WiiInfoList[gSearchedWii].wiiState == 0;
}

void CheckWiiInquiry() {
  // With every wanted remote connected there is nothing to search; the user gets an alert instead.
  if (gNumWiiConnected >= gMaxWiiRemotes) {
    WarnAlert(kAlertWiiCount);
    return;
  }
  if (!gWiiBundleInitialized || wiiBCheckWiiInquiry == nullptr) {
    WarnAlert(kAlertWiiFramework);
    return;
  }
  if (gSearchedWii < 0) SetNextWiiToSearch();
  if (gSearchedWii < 0 || gSearchedWii >= kMaxWiiRemotes) {
    WiiDiagnostic("ERROR: no gWiiSearch although not all Wiis connected");
    return;
  }
  // The argument 1 asks for the module's alerts here, unlike the quiet retries in
  // UpdateWiiRemoteList, which pass 0.
  wiiBCheckWiiInquiry(gSearchedWii, 1);
  ShowHeldWiiAlerts();
}

void SetNextWiiToSearch() {
  if (gNumWiiConnected >= gMaxWiiRemotes) return;
  const int remotes = std::min<int>(gMaxWiiRemotes, kMaxWiiRemotes);
  // The lowest idle index wins; remotes in state 1 or connected are passed over.
  for (int k = 0; k < remotes; ++k) {
    if (WiiInfoList[k].wiiState == 0) {
      gSearchedWii = k;
      return;
    }
  }
}

void StopCurrentWiiInquiry() {
  if (gSearchedWii < 0 || gSearchedWii >= kMaxWiiRemotes) return;
  if (wiiBStopWiiInquiry != nullptr) wiiBStopWiiInquiry(gSearchedWii);
  // The stopped remote goes back to idle and the search is cleared, so the next SetNextWiiToSearch
  // can pick any idle remote again.
  WiiInfoList[gSearchedWii].wiiState = 0;
  gSearchedWii = -1;
}

void RemoveWiiRemoteFromList(int position) {
  const int n = ListCount();
  if (position < 0 || position >= n) {
    WiiDiagnostic("ERROR::::: wPos > gNumWiiConnected");
    return;
  }
  // The count is lowered and reads are held off before entries move, so a tick never reads a
  // record that is being shifted or freed.
  EnginePause pause;
  --gNumWiiConnected;
  gDontGetRawWiiData.store(1);
  WiiRemoteEntry* gone = WiiRemoteList[position];
  // Later entries shift down one place: removing position 1 of 3 moves position 2 to 1 and clears
  // position 2.
  for (int j = position; j + 1 < n; ++j) PlaceEntry(WiiRemoteList[j + 1], j);
  WiiRemoteList[n - 1] = nullptr;
  FreeEntry(gone);
  gDontGetRawWiiData.store(0);
}

void SetWiiToNotFound(int remote) {
  EnginePause pause;
  ForEachWiiLine([&](int s, int i, PatchRecord& line) {
    // Matched by remote index, which, unlike the list position, does not change when entries
    // shift.
    if (line.patchSrc.wii->wsrcInfo.wiiIndex != remote) return;
    line.patchSrc.wii->wsrcNotFound = 1;
    if (IsVisibleLine(s, i)) gHooks->ShowPatchLine(i - gPageOffset);
  });
}

void MakeWiiConnections() {
  // Nothing to copy while no remote is connected or Wii input is off.
  if (gNumWiiConnected <= 0 || !gWiiEnabled.load()) return;
  EnginePause pause;
  ForEachWiiLine([&](int s, int i, PatchRecord& line) {
    _wsrc* copy = line.patchSrc.wii;
    const int r = copy->wsrcInfo.wiiIndex;
    // Copies of remotes that are not connected keep whatever they hold, normally the not-found
    // mark.
    if (r < 0 || r >= kMaxWiiRemotes || !IsConnectedState(WiiInfoList[r].wiiState)) return;
    WiiRemoteEntry* entry = EntryAt(WiiInfoList[r].wiiSlot);
    const int e = copy->wsrcElemID;
    if (entry == nullptr || e < 0 || e >= entry->wreNumElements || e >= kWiiElementSlots) return;
    const _wsrc* live = entry->wreElements[e];
    if (live == nullptr) return;
    *copy = *live;
    line.patchSrcWiiElemID = e;
    if (IsVisibleLine(s, i)) gHooks->ShowPatchLine(i - gPageOffset);
  });
}

// ---- Values -------------------------------------------------------------------------------------

bool GetRawWiiData(_wsrc* source) {
  if (source == nullptr) return false;
  if (gDontGetRawWiiData.load(std::memory_order_relaxed) != 0 || source->wsrcNotFound != 0)
    return false;
  const int element = source->wsrcElemID;
  const int remote = source->wsrcInfo.wiiIndex;
  if (element < 0 || element >= kWiiElementsPerRemote || remote < 0 || remote >= kMaxWiiRemotes)
    return false;
  // The pointer is read once, so the null test and the call use the same value.
  const WiiGetValueProc get = wiiBGetValueOfWiiElement;
  if (get == nullptr) return false;
  const float v = get(element, remote);
  // The bundle answers -1 when it has no receiver: no value to pass on.
  if (!(v >= 0.0f)) return false;
  source->wsrcValue = v;
  // Compared with wsrcOldValue, which this function never updates.
  return v != source->wsrcOldValue;
}

int CheckWiiBehaviour(_wsrc* source, _action* action) {
  return CheckSourceBehaviour(action, WiiView(source));
}

ActionResult* CheckWiiActivity(_wsrc* source, _action* action, int patchIndex) {
  if (source == nullptr || action == nullptr) return nullptr;
  // Ticks skipped by the divider return before reading and are not counted as idle.
  if (!PassPollingDivider(kDividerWii)) return nullptr;
  if (!GetRawWiiData(source)) {
    CountIdleTick(action);
    return nullptr;
  }
  FrontEndOptions o;
  // Idle ticks are counted and values are never clipped after the modes.
  o.idleCount = true;
  o.clip = ClipAfterModes::kNever;
  return FinishSourceCheck(action, patchIndex, WiiView(source), o);
}

void InstallWiiSourceCheck() {
  EnginePause pause;
  SetSourceCheck(&CheckWiiActivity);
}

void ShowRawWiiData() {
  if (gDontRun.load() || gDontGetRawWiiData.load() != 0) return;
  const float range = gDataRange.load(std::memory_order_relaxed);
  // Only positions that fit RawWiiData are read.
  const int n = std::min(ListCount(), kMaxWiiRemotes);
  for (int k = 0; k < n; ++k) {
    WiiRemoteEntry* entry = WiiRemoteList[k];
    // Closed rows show no values, so their elements are not read.
    if (entry == nullptr || entry->wreExpanded == 0) continue;
    const int elements = std::clamp<int>(entry->wreNumElements, 0, kWiiElementSlots);
    for (int e = 0; e < elements; ++e) {
      _wsrc* live = entry->wreElements[e];
      if (live == nullptr) continue;
      GetRawWiiData(live);
      // A value of 0.5 with range 127 shows 63.5; a negative product is shown as 0.
      const float v = live->wsrcValue * range;
      RawWiiData[k * kWiiElementSlots + e] = v < 0.0f ? 0.0f : v;
    }
  }
}

void UpdateWiiList(int position) {
  if (position < 0 || position >= kMaxWiiRemotes) return;
  WiiRemoteEntry* entry = EntryAt(position);
  if (entry == nullptr) return;
  std::vector<int> ids;
  const int elements = std::clamp<int>(entry->wreNumElements, 0, kWiiElementSlots);
  for (int e = 0; e < elements; ++e) {
    const int at = position * kWiiElementSlots + e;
    // Only changed values are sent, and the Old copy is updated so each change is sent once.
    if (RawWiiData[at] == OldRawWiiData[at]) continue;
    OldRawWiiData[at] = RawWiiData[at];
    // Encodes position and element: with N = kWiiItemsPerRemote, element 2 of position 0 becomes N
    // + 3.
    ids.push_back((position + 1) * kWiiItemsPerRemote + e + 1);
  }
  if (!ids.empty()) gHooks->UpdateWiiRows(position + 1, ids);
}

// ---- Browser ------------------------------------------------------------------------------------

void InstallWiiBrowserCallbacks() { gHooks->InstallWiiBrowserCallbacks(); }

void EnableWiiBrowser(bool on) {
  // Turning off also moves the popup to item 1 and, when the patch tab is shown, switches to the
  // input browser.
  gHooks->EnableSourcePopupItem(kWiiSourcePopupItem, on);
  if (!on) {
    gHooks->SelectSourcePopupItem(1);
    if (gHooks->PatchTabShown()) gHooks->SetInputBrowser();
  }
  gHooks->UpdateWiiRows(0, RemoteRowIds());
}

int WiiGetSetItemData(int itemID, uint32_t property, bool setValue, WiiItemValue* out) {
  // Writes, and calls without an output, are refused.
  if (setValue || out == nullptr) return kWiiPropertyNotSupported;
  switch (property) {
    case kWiiPropertyIsContainer:
      // Ids up to kWiiItemsPerRemote are remote rows and thus containers.
      out->flag = itemID <= kWiiItemsPerRemote;
      return kWiiItemDataDone;
    case kWiiPropertyParentContainer:
      // An element's parent is its remote row: (position + 1) * N + e + 1 divided by N gives
      // position + 1 when e + 1 < N.
      out->item = itemID > kWiiItemsPerRemote ? itemID / kWiiItemsPerRemote : 0;
      return kWiiItemDataDone;
    case kWiiNameColumn:
      if (itemID <= kWiiItemsPerRemote) {
        if (const WiiRemoteEntry* entry = EntryAt(itemID - 1))
          out->text = std::string(FieldText(entry->wreName, sizeof entry->wreName));
      } else if (const _wsrc* live = ElementOfItem(itemID)) {
        out->text = std::string(FieldText(live->wsrcName, sizeof live->wsrcName));
      }
      return kWiiItemDataDone;
    case kWiiValueColumn: {
      int k = 0;
      if (itemID > kWiiItemsPerRemote && ElementOfItem(itemID, &k) != nullptr &&
          k < kMaxWiiRemotes) {
        const int e = itemID % kWiiItemsPerRemote - 1;
        out->text = FormatFixed(RawWiiData[k * kWiiElementSlots + e], 2);
      }
      // A row without a live record gets no text but still reports done.
      return kWiiItemDataDone;
    }
    default:
      return kWiiPropertyNotSupported;
  }
}

void WiiItemNotification(int itemID, WiiNotification message) {
  switch (message) {
    case WiiNotification::kContainerOpened:
      // An id past the list, such as the root container, adds the remote rows again.
      if (itemID > ListCount()) {
        gHooks->AddWiiRows(0, RemoteRowIds());
      } else if (WiiRemoteEntry* entry = EntryAt(itemID - 1)) {
        entry->wreExpanded = 1;
        std::vector<int> ids;
        // At most kWiiElementSlots - 1 element rows are added for an opened remote.
        const int elements = std::clamp<int>(entry->wreNumElements, 0, kWiiElementSlots - 1);
        for (int e = 0; e < elements; ++e) ids.push_back(itemID * kWiiItemsPerRemote + e + 1);
        gHooks->AddWiiRows(itemID, ids);
      }
      break;
    case WiiNotification::kContainerClosed:
      if (WiiRemoteEntry* entry = EntryAt(itemID - 1)) entry->wreExpanded = 0;
      break;
    case WiiNotification::kOther:
      break;
  }
}

bool WiiAddDragItem(int itemID, std::string* text) {
  std::string t;
  // A remote row drags the remote's name followed by its first element's name; gWiiDragged is 1
  // for a remote row and 0 for an element row.
  if (itemID >= 1 && itemID <= kWiiItemsPerRemote) {
    const WiiRemoteEntry* entry = EntryAt(itemID - 1);
    if (entry == nullptr) return false;
    const _wsrc* first = entry->wreNumElements > 0 ? entry->wreElements[0] : nullptr;
    t = std::string(FieldText(entry->wreName, sizeof entry->wreName)) + " " +
        (first != nullptr ? std::string(FieldText(first->wsrcName, sizeof first->wsrcName)) : "");
    gWiiDragged = 1;
  } else {
    int k = 0;
    const _wsrc* live = ElementOfItem(itemID, &k);
    if (live == nullptr) return false;
    // The remote number is shown 1-based: element "A" of remote 0 gives "Wii 1 - A".
    t = "Wii " + FormatInt(WiiRemoteList[k]->wreInfo.wiiIndex + 1) + " - " +
        std::string(FieldText(live->wsrcName, sizeof live->wsrcName));
    gWiiDragged = 0;
  }
  // The other source kinds' drag state is cleared, so only this Wii drag counts.
  gItemDragged = itemID;
  gDragType = kSrcWii;
  gDeviceDragged = 0;
  gSerialDragged = 0;
  gVideoDragged = 0;
  if (text != nullptr) *text = std::move(t);
  return true;
}

void SetWiiElementNames(int firstLine, int position) {
  const WiiRemoteEntry* entry = EntryAt(position);
  if (entry == nullptr) return;
  const int elements = std::clamp<int>(entry->wreNumElements, 0, kWiiElementSlots);
  for (int i = 0; i < elements; ++i) {
    const int line = firstLine + i;
    // Lines past the page end the loop; lines above it are skipped, so a negative first line still
    // fills the lines that are shown.
    if (line >= kWiiLinesPerPage) break;
    if (line < 0) continue;
    const _wsrc* r = entry->wreElements[i];
    const std::string name = r != nullptr ? std::string(FieldText(r->wsrcName, sizeof r->wsrcName))
                                          : std::string();
    gHooks->SetPatchSourceText(
        line, "Wii " + FormatInt(entry->wreInfo.wiiIndex + 1) + " - " + name);
  }
}

// Frees every entry and record, puts counts, search, raw values, hooks and sink back to their
// start; the bundle itself is left alone.
void ResetWiiSources() {
  for (WiiRemoteEntry*& entry : WiiRemoteList) {
    FreeEntry(entry);
    entry = nullptr;
  }
  gNumWiiConnected = 0;
  for (int k = 0; k < kMaxWiiRemotes; ++k) WiiInfoList[k] = {k, 0, -1};
  gSearchedWii = -1;
  gMaxWiiRemotes = 1;
  gDontGetRawWiiData.store(0);
  std::fill(std::begin(RawWiiData), std::end(RawWiiData), 0.0f);
  std::fill(std::begin(OldRawWiiData), std::end(OldRawWiiData), 0.0f);
  gWiiRetryCount = 0;
  gHooks = &gDefaultHooks;
  gDiagnosticSink = nullptr;
  SetWiiRemoteCountProvider(nullptr);
}

}  // namespace zm
