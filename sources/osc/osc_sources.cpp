// OSC message sources: the list, the tick's read of the input ring, applying the preferences and
// removing the patch lines of removed sources.
#include "sources/osc/osc_sources.h"

#include <atomic>
#include <utility>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/connect/connect.h"
#include "engine/front_end.h"
#include "engine/sources.h"
#include "platform/numbers.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "sources/osc/osc_receiver.h"
#include "platform/alert_table.h"
#include "platform/hook_families.h"

namespace zm {

int32_t gSelectedOSC = 0;
int32_t gOSCMessageShown = 0;
int32_t gOSCMessageEdit = 0;
int32_t gOSCMessageLength = 0;

namespace {

OSCSourceHooks gDefaultHooks;
OSCSourceHooks* gHooks = &gDefaultHooks;
const HookFamilyRegistration kOSCSourceHooksFamily{"OSCSourceHooks", [] { return gHooks != &gDefaultHooks; }};

constexpr int kDefaultMaxOSCMessages = 5;  // an impossible preferred count falls back to this

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The listed sources, bounded by the list's capacity.
int ListedSources() { return Clamp(gMaxOSCMessages, 0, kMaxOSCMessages); }

// An entry matches a source when both addresses are equal; an entry without an address (one that
// did not fit, or a message that carried none) matches nothing.
// The source's field always ends within its size, so the comparison stops there at the latest.
bool Matches(const _osrc& s, const OSCInputEntry& e) {
  return e.oscAddress[0] != '\0' && std::strncmp(s.osrcAdress, e.oscAddress, sizeof s.osrcAdress) == 0;
}

// 0 when the receiver started (the result of OSCinputPortsCreate).
// The port the running receiver is bound to (0: none); gOSCInputPort may already name another.
int gBoundPort = 0;

int StartReceiver() {
  const int rc = OSCinputPortsCreate(&gOSCInputPort, 1, &OSCInputCallback);
  gBoundPort = rc == 0 ? gOSCInputPort : 0;
  return rc;
}

int MoveReceiver(int port) {
  int ports[1] = {port};
  const int rc = OSCinputPortsChange(ports, 1);
  gBoundPort = rc == 0 ? port : 0;
  return rc;
}

bool ReceiverListensOn(int port) { return gBoundPort == port && OSCInputRunning(); }

void StopReceiver() {
  OSCinputPortsDestroy();
  gBoundPort = 0;
}

// The port whose failure the user was last told of (0: none since the input last listened). A load
// or an OK that finds the same port still taken does not tell again: the status bar says it.
int gToldFailurePort = 0;

// The input listens: the OSC kind is on again and the status bar says nothing more about it.
void InputListening() {
  gToldFailurePort = 0;
  OSCSourceHooks& h = GetOSCSourceHooks();
  h.SetOSCSourceKindEnabled(true);
  h.OSCInputOff(0, {});
}

// The input could not listen on `port`: the OSC kind goes off, the status bar says why, and the
// user is told once for that port.
void InputFailed(int port) {
  const std::string why = OSCInputFailure();
  gOSCError.store(0);  // told here, not again by the GUI timer
  OSCSourceHooks& h = GetOSCSourceHooks();
  h.SetOSCSourceKindEnabled(false);
  h.OSCInputOff(port, why);
  if (gToldFailurePort == port) return;
  gToldFailurePort = port;
  WarnAlert(kAlertOSCInit, why);
}

// Whether line `l` of state row `s` is an OSC line on a source whose id is in `ids`.
bool LineUsesSources(const PatchRecord& line, const bool* idUsed) {
  if (line.patchSrcType != kSrcOSC || line.patchSrc.any == nullptr) return false;
  const int id = line.patchSrcOSCMessageID;
  return id >= 0 && id < kMaxOSCMessages && idUsed[id];
}

// Marks in `idUsed` the ids of the listed sources first .. gMaxOSCMessages - 1; false when there
// are none.
bool CollectIds(int first, bool* idUsed) {
  const int n = ListedSources();
  if (first < 0) first = 0;
  bool any = false;
  for (int slot = first; slot < n; ++slot) {
    const _osrc* s = OSCMessageList[slot];
    if (s == nullptr || s->osrcID < 0 || s->osrcID >= kMaxOSCMessages) continue;
    idUsed[s->osrcID] = true;
    any = true;
  }
  return any;
}

int LinesOf(int state) { return Clamp(gMaxPatches[state], 0, kLinesPerState); }

}  // namespace

// ---- Hooks ----------------------------------------------------------------------------------------

void SetOSCSourceHooks(OSCSourceHooks* hooks) { gHooks = hooks != nullptr ? hooks : &gDefaultHooks; }
OSCSourceHooks& GetOSCSourceHooks() { return *gHooks; }

void OSCSourceHooks::RemoveSelectedPatchLines(int state) {
  if (state < 0 || state >= kStateRows) return;
  EnginePause pause;
  RemoveSelectedLinesOfState(state);
  gConfigChanged = 1;
}

// ---- Sources --------------------------------------------------------------------------------------

void SetOSCSourceDefaults(_osrc* source, int slot) {
  if (source == nullptr) return;
  *source = _osrc{};
  const std::string n = FormatInt(slot + 1);
  CopyToField(source->osrcName, sizeof source->osrcName, "OSC Message #" + n);
  source->osrcID = slot;
  source->osrcRangeMin = 0;
  source->osrcRangeMax = 1;
  source->osrcRange = 1.0f;
  source->osrcPortID = gOSCInputPort;
  CopyToField(source->osrcAdress, sizeof source->osrcAdress, "/zMcontrol/" + n);
  source->osrcType = kOSCTypeFloat;
}

int CheckOSCSource(_osrc* s) {
  if (s == nullptr) return 0;
  int replaced = 0;
  s->osrcName[sizeof s->osrcName - 1] = '\0';
  s->osrcAdress[sizeof s->osrcAdress - 1] = '\0';
  if (s->oscrParmIndex < 0 || s->oscrParmIndex > kOSCMaxParmIndex) {
    s->oscrParmIndex = 0;
    ++replaced;
  }
  if (s->oscrMaxParms < -1 || s->oscrMaxParms > kOSCMaxParmIndex) {
    s->oscrMaxParms = Clamp(s->oscrMaxParms, -1, kOSCMaxParmIndex);
    ++replaced;
  }
  if (s->osrcType < kOSCTypeInt || s->osrcType > kOSCTypeBlob) {
    s->osrcType = kOSCTypeFloat;
    ++replaced;
  }
  s->osrcRange = static_cast<float>(int64_t{s->osrcRangeMax} - int64_t{s->osrcRangeMin});
  return replaced;
}

namespace {

// The argument at the source's position, as the message carries it (NaN stays NaN).
float RawOSCArgument(const _osrc& source, const OSCInputEntry& entry) {
  int position = std::atomic_ref<int32_t>(const_cast<int32_t&>(source.oscrParmIndex))
                     .load(std::memory_order_relaxed);
  if (position < 0 || position > kOSCMaxParmIndex) position = 0;
  // The entry's type is that of the message's first argument. Each position was written in one
  // of the two arrays only (the other holds 0), so a position whose array by that type holds 0
  // takes its argument from the other array: a mixed message reads each argument by its own type.
  const float asInt = static_cast<float>(entry.oscIntArgs[position]);
  const float asFloat = entry.oscFloatArgs[position];
  if (entry.oscArgType == kOSCTypeInt) return entry.oscIntArgs[position] != 0 ? asInt : asFloat;
  return asFloat != 0.0f || std::isnan(asFloat) ? asFloat : asInt;
}

}  // namespace

bool OSCArgumentIsNaN(const _osrc& source, const OSCInputEntry& entry) {
  return std::isnan(RawOSCArgument(source, entry));
}

float NormaliseOSCArgument(const _osrc& source, const OSCInputEntry& entry, float previous) {
  const float v = RawOSCArgument(source, entry);
  // A NaN argument carries no value: the source keeps the one it had.
  if (std::isnan(v)) return previous;
  const float lo = static_cast<float>(source.osrcRangeMin);
  const float hi = static_cast<float>(source.osrcRangeMax);
  if (v < lo) return 0.0f;
  if (v >= hi) return 1.0f;
  const float r = (v - lo) / source.osrcRange;
  // A range out of step with min and max must not push the value out of 0..1.
  if (!(r > 0.0f)) return 0.0f;
  return r > 1.0f ? 1.0f : r;
}

// ---- Engine side ------------------------------------------------------------------------------------

// Entries were taken from the ring in this tick's drain (tick only).
bool gOSCTakenThisTick = false;

namespace {

// The entries of the last offer, and for each of its slots the ids of the listed sources whose
// address it was sent to (bit id % 64 of word id / 64).
InputOffer gOffer;
constexpr int kIdWords = (kMaxOSCMessages + 63) / 64;
uint64_t gEntrySources[OSCInputRing::kLastSlot + 1][kIdWords];

bool EntryIsFor(int slot, int id) {
  if (slot < 0 || slot > OSCInputRing::kLastSlot || id < 0 || id >= kMaxOSCMessages) return false;
  return (gEntrySources[slot][id / 64] >> (id % 64) & 1u) != 0;
}

// The listed source with this id.
const _osrc* LiveSource(int id) {
  const int n = ListedSources();
  if (id >= 0 && id < n && OSCMessageList[id] != nullptr && OSCMessageList[id]->osrcID == id)
    return OSCMessageList[id];
  for (int slot = 0; slot < n; ++slot) {
    const _osrc* s = OSCMessageList[slot];
    if (s != nullptr && s->osrcID == id) return s;
  }
  return nullptr;
}

}  // namespace

void PrepareOSCOffer(const InputOffer& offer) {
  gOSCTakenThisTick = false;
  gOffer = offer;
  if (offer.Empty()) return;
  const int n = ListedSources();
  const int count = offer.Count();
  for (int k = 0, r = offer.first; k < count; ++k, r = OSCInputRing::Next(r)) {
    if (!offer.Offers(r)) continue;
    const OSCInputEntry& e = OSCInputBuffer.entries[r];
    uint64_t* ids = gEntrySources[r];
    for (int w = 0; w < kIdWords; ++w) ids[w] = 0;
    for (int slot = 0; slot < n; ++slot) {
      _osrc* s = OSCMessageList[slot];
      if (s == nullptr || !Matches(*s, e)) continue;
      std::atomic_ref<int32_t>(s->osrcType).store(e.oscArgType, std::memory_order_relaxed);
      s->osrcValue = NormaliseOSCArgument(*s, e, s->osrcValue);
      // A value that is not a number is not offered to the source's lines: a newer one of this
      // tick, or none, is what they see.
      if (OSCArgumentIsNaN(*s, e)) continue;
      if (s->osrcID >= 0 && s->osrcID < kMaxOSCMessages)
        ids[s->osrcID / 64] |= uint64_t{1} << (s->osrcID % 64);
    }
  }
  gOSCTakenThisTick = offer.offered > 0;
}

InputOffer BeginOSCOffer() {
  const InputOffer offer = OSCInputBuffer.BeginOffer(false, true);
  PrepareOSCOffer(offer);
  return offer;
}

void EndOSCOffer(const InputOffer& offer) { OSCInputBuffer.EndOffer(offer); }

void DrainOSCInput() { EndOSCOffer(BeginOSCOffer()); }

int OSCOfferMatches(_osrc* copy, const InputOffer& offer, int* out, int max) {
  if (copy == nullptr || out == nullptr || max <= 0) return 0;
  // No polling divider: a message is offered to one run only, so a run that held the kind back
  // would lose it. The polling interval paces the sources that are read, not input that arrives.
  if (offer.Empty()) return 0;
  const int id = copy->osrcID;
  return offer.NewestMatches([id](int i) { return EntryIsFor(i, id); }, out, max);
}

ActionResult* CheckOSCEntry(_osrc* copy, _action* action, int patchIndex, int slot) {
  if (copy == nullptr || action == nullptr) return nullptr;
  if (slot < 0 || slot > OSCInputRing::kLastSlot) return nullptr;
  const _osrc* live = LiveSource(copy->osrcID);
  if (live == nullptr) return nullptr;
  // A value that is not a number is no value: the line does not act on it, so it neither
  // repeats the previous value nor counts as the first one.
  if (OSCArgumentIsNaN(*live, OSCInputBuffer.entries[slot])) return nullptr;
  // The value by the listed source's settings, which the OSC window edits. The action editor
  // shows it meanwhile: written whole.
  std::atomic_ref<float>(copy->osrcValue)
      .store(NormaliseOSCArgument(*live, OSCInputBuffer.entries[slot], copy->osrcValue),
             std::memory_order_relaxed);
  SourceValueView view;
  view.value = &copy->osrcValue;
  view.last = &copy->osrcLastValue;
  view.fields[0] = &copy->osrcValue;
  view.fieldCount = 1;
  FrontEndOptions options;
  options.firstValue = copy->osrcTaken == 0;
  copy->osrcTaken = 1;
  return FinishSourceCheck(action, patchIndex, view, options);
}

int GetRawOSCData(_osrc* patchCopy) {
  if (!gOSCTakenThisTick) return 0;
  if (patchCopy == nullptr) return 1;
  const int n = ListedSources();
  for (int slot = 0; slot < n; ++slot) {
    const _osrc* s = OSCMessageList[slot];
    if (s != nullptr && s->osrcID == patchCopy->osrcID) {
      patchCopy->osrcValue = s->osrcValue;
      break;
    }
  }
  return 1;
}

int CheckOSCBehaviour(_osrc* source, _action* action) {
  SourceValueView view;
  view.value = &source->osrcValue;
  view.last = &source->osrcLastValue;
  view.fields[0] = &source->osrcValue;
  view.fieldCount = 1;
  return CheckSourceBehaviour(action, view);
}

ActionResult* CheckOSCActivity(_osrc* source, _action* action, int patchIndex) {
  // The newest entry of this tick's offer sent to the source's address.
  int slot = -1;
  const int id = source != nullptr ? source->osrcID : -1;
  if (gOffer.NewestMatches([id](int i) { return EntryIsFor(i, id); }, &slot, 1) == 0) return nullptr;
  return CheckOSCEntry(source, action, patchIndex, slot);
}

void InstallOSCSourceCheck() {
  EnginePause pause;
  SetSourceCheck(static_cast<OSCCheck>(&CheckOSCActivity));
  OSCInput input;
  input.ring = &OSCInputBuffer;
  input.prepare = &PrepareOSCOffer;
  input.matches = &OSCOfferMatches;
  input.check = &CheckOSCEntry;
  SetOSCInput(input);
}

// ---- Building the sources and applying the preferences ------------------------------------------

void InitOSCInputs() {
  InstallOSCSourceCheck();
  if (gMaxOSCMessages < 0 || gMaxOSCMessages > kMaxOSCMessages) {
    std::fprintf(stderr, "zalMora: %d OSC messages asked for, %d used\n", gMaxOSCMessages,
                 kDefaultMaxOSCMessages);
    gMaxOSCMessages = kDefaultMaxOSCMessages;
  }
  OSCSourceHooks& h = GetOSCSourceHooks();
  if (gMaxOSCMessages == 0) {
    h.SetOSCSourceKindEnabled(false);
    return;
  }
  h.SetOSCSourceKindEnabled(true);
  {
    EnginePause pause;
    for (int slot = 0; slot < kMaxOSCMessages; ++slot) {
      delete OSCMessageList[slot];
      OSCMessageList[slot] = nullptr;
      if (slot >= gMaxOSCMessages) continue;
      OSCMessageList[slot] = new _osrc{};
      SetOSCSourceDefaults(OSCMessageList[slot], slot);
    }
  }
  // A failure of the port scanner is reported through gOSCError after start-up.
  if (!OSCInputRunning()) StartReceiver();
}

void InitOSCBrowser() {
  InitOSCInputs();
  OSCSourceHooks& h = GetOSCSourceHooks();
  h.OSCBrowserSetRows(gMaxOSCMessages);
  if (gMaxOSCMessages > 0) h.OSCBrowserSelectRow(gMaxOSCMessages);
}

bool ChangeOSCInputPort() {
  OSCSourceHooks& h = GetOSCSourceHooks();
  const int port = h.PrefOSCInPort();
  if (port < 1 || port > 65535) {
    WarnAlert(kAlertOSCInit, "port " + std::to_string(port) + ": not a port number (1 to 65535)");
    h.SetOSCSourceKindEnabled(false);
    return false;
  }
  // With no sources the receiver is stopped: the port is taken for its next start.
  if (ListedSources() == 0 && !OSCInputRunning()) {
    gOSCInputPort = port;
    return true;
  }
  // Nothing to do only when the receiver really listens there (the shown port may differ from
  // the bound one after a failure or a load).
  if (ReceiverListensOn(port)) {
    gOSCInputPort = port;
    return true;
  }
  if (MoveReceiver(port) != 0) {
    InputFailed(port);
    return false;
  }
  gOSCInputPort = port;
  InputListening();
  return true;
}

bool OSCInputOffForFailure() {
  return ListedSources() > 0 && !ReceiverListensOn(gOSCInputPort);
}

void ReportOSCInputFailure() {
  if (gOSCError.load() == 0) return;
  gToldFailurePort = 0;  // a failure of the receiver's start is new: it is told
  InputFailed(gOSCInputPort);
}

bool OSCSourcesInUse(int first) {
  bool idUsed[kMaxOSCMessages] = {};
  if (!CollectIds(first, idUsed)) return false;
  for (int s = 0; s < kStateRows; ++s)
    for (int l = 0; l < LinesOf(s); ++l)
      if (LineUsesSources(PatchData[s][l], idUsed)) return true;
  return false;
}

int RemoveOSCPatches(int first) {
  bool idUsed[kMaxOSCMessages] = {};
  if (!CollectIds(first, idUsed)) return 0;
  EnginePause pause;
  for (auto& state : PatchData)
    for (auto& line : state) line.patchSelected = 0;
  int marked = 0;
  bool stateMarked[kStateRows] = {};
  for (int s = 0; s < kStateRows; ++s) {
    for (int l = 0; l < LinesOf(s); ++l) {
      PatchRecord& line = PatchData[s][l];
      if (!LineUsesSources(line, idUsed)) continue;
      line.patchSelected = 1;
      stateMarked[s] = true;
      ++marked;
    }
  }
  // From the last state down: a state that loses all its lines is dropped and the later ones
  // move down, which must not skip a state still to be done.
  for (int s = kStateRows - 1; s >= 0; --s)
    if (stateMarked[s]) GetOSCSourceHooks().RemoveSelectedPatchLines(s);
  return marked;
}

bool ChangeOSCInputs() {
  OSCSourceHooks& h = GetOSCSourceHooks();
  int wanted = h.PrefMaxOSCMessages();
  if (wanted < 0 || wanted > kMaxOSCMessages) {
    std::fprintf(stderr, "zalMora: %d OSC messages asked for, %d used\n", wanted,
                 kDefaultMaxOSCMessages);
    wanted = kDefaultMaxOSCMessages;
    h.SetPrefMaxOSCMessages(wanted);
  }
  const int old = ListedSources();
  if (wanted == old && wanted == gMaxOSCMessages) return true;

  if (wanted < old && OSCSourcesInUse(wanted)) {
    // Question 8: true means "No", keep the messages.
    if (Question(8)) {
      h.SetPrefMaxOSCMessages(old);
      return false;
    }
    RemoveOSCPatches(wanted);
  }

  bool started = true;
  if (old == 0 && wanted > 0 && !OSCInputRunning()) {
    started = StartReceiver() == 0;
  }
  if (wanted == 0) StopReceiver();

  {
    EnginePause pause;
    if (wanted > old) {
      for (int slot = old; slot < wanted; ++slot) {
        delete OSCMessageList[slot];
        OSCMessageList[slot] = new _osrc{};
        SetOSCSourceDefaults(OSCMessageList[slot], slot);
      }
    } else {
      for (int slot = wanted; slot < kMaxOSCMessages; ++slot) {
        delete OSCMessageList[slot];
        OSCMessageList[slot] = nullptr;
      }
    }
    gMaxOSCMessages = wanted;
  }
  gConfigChanged = 1;

  h.OSCBrowserSetRows(wanted);
  if (wanted > 0) h.OSCBrowserSelectRow(wanted);

  // The window must not go on editing a slot that is gone.
  if (gSelectedOSC >= wanted) {
    gOSCMessageEdit = 0;
    gSelectedOSC = wanted > 0 ? wanted - 1 : 0;
    if (gOSCMessageShown != 0) {
      if (wanted > 0) {
        ShowSelectedOSCMessage(gSelectedOSC);
      } else {
        h.HideOSCWindow();
        gOSCMessageShown = 0;
      }
    }
  }

  if (wanted == 0) {
    gToldFailurePort = 0;
    h.OSCInputOff(0, {});
    h.SetOSCSourceKindEnabled(false);
    h.SelectSourceKind(1);
    if (h.PatchesTabCurrent()) h.SetInputBrowser();
  } else if (!started) {
    InputFailed(gOSCInputPort);
  } else {
    InputListening();
  }
  return true;
}

void MakePreferredOSCInputs() {
  // The cleared list holds none: the preferred count is applied to it as a change from none.
  ChangeOSCInputs();
  // The window shows a message of the configuration that went: it shows the new one in its slot.
  if (gOSCMessageShown != 0 && ListedSources() > 0) {
    gOSCMessageEdit = 0;
    ShowSelectedOSCMessage(gSelectedOSC < ListedSources() ? gSelectedOSC : ListedSources() - 1);
  }
  SyncOSCReceiver();
}

void CleanupOSC() {
  StopReceiver();
  gToldFailurePort = 0;
}

bool SyncOSCReceiver() {
  OSCSourceHooks& h = GetOSCSourceHooks();
  if (ListedSources() == 0) {
    // No message to listen for: the input is off until the configuration has some.
    StopReceiver();
    gToldFailurePort = 0;
    h.OSCInputOff(0, {});
    h.SetOSCSourceKindEnabled(false);
    return true;
  }
  InstallOSCSourceCheck();
  int rc = 0;
  if (!ReceiverListensOn(gOSCInputPort)) rc = OSCInputRunning() ? MoveReceiver(gOSCInputPort) : StartReceiver();
  if (rc != 0) {
    InputFailed(gOSCInputPort);
    return false;
  }
  InputListening();
  return true;
}

}  // namespace zm
