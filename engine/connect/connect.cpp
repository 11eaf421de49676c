#include "engine/connect/connect.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "engine/connect/needs.h"
#include "engine/source_lists.h"
#include "engine/timer.h"
#include "platform/numbers.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "sources/hid/hid_sources.h"
#include "platform/alert_table.h"
#include "platform/hook_families.h"

namespace zm {

int gDragType = 0;
int gItemDragged = 0;
int gDeviceDragged = 0;
int gWiiDragged = 0;
int gSerialDragged = 0;
int gVideoDragged = 0;

namespace {

ConnectHooks gNoHooks;
ConnectHooks* gHooks = &gNoHooks;
const HookFamilyRegistration kConnectHooksFamily{"ConnectHooks", [] { return gHooks != &gNoHooks; }};

// The bytes of the action-name field that are read, and the characters a name keeps.
constexpr size_t kNameFieldBytes = 128;
constexpr size_t kActionNameChars = 31;

// The input filter a new or adapted action gets for sources that change in small steps.
constexpr float kSmallStepFilter = 1.0f / 4096.0f;

// What connecting one row came to: the result code, and whether the line stayed empty because no
// action could be created (alert 39 was raised then), which ends a whole-source connect.
struct Outcome {
  int result = kConnectDone;
  bool noAction = false;
};

// How a kind's line gets its action.
struct ActionRules {
  int kind = kSrcHID;
  int newActionKind = 2;                // CreateAction kind for a new action
  const _msrc* actionSource = nullptr;  // MIDI: the source whose channel a new action takes
  bool adapt = false;                   // mode -1 adapts action 0 ...
  int adaptStatus = 0;                  // ... to this output,
  int adaptData1 = 0;                   // data 1
  const char* adaptName = "";           // and name (channel 1)
  bool filterAlways = false;            // filter fix also when a source is replaced
  bool filterNewLine = false;           // filter fix when an empty line is filled
  bool redrawOnReplace = false;
};

int CurrentState() {
  const int s = gCurrentState.load(std::memory_order_relaxed);
  return (s >= 0 && s < kStateRows) ? s : 0;
}

bool OnVisiblePage(int stateLine) {
  return stateLine >= gPageOffset && stateLine < gPageOffset + kLinesPerState;
}

// Allocations of source copies still to be refused (tests of the out-of-memory path).
int gRefusedAllocations = 0;

// A zeroed record of `kind`, or null when memory is short.
sourcetype AllocateSource(int kind) {
  sourcetype s{};
  if (gRefusedAllocations > 0) {
    --gRefusedAllocations;
    return s;
  }
  switch (kind) {
    case kSrcHID:
      s.hid = new (std::nothrow) _sens{};
      break;
    case kSrcMIDI:
      s.midi = new (std::nothrow) _msrc{};
      break;
    case kSrcTimer:
      s.timer = new (std::nothrow) _tsrc{};
      break;
    case kSrcOSC:
      s.osc = new (std::nothrow) _osrc{};
      break;
    case kSrcWii:
      s.wii = new (std::nothrow) _wsrc{};
      break;
    case kSrcAudio:
      s.audio = new (std::nothrow) _asrc{};
      break;
    case kSrcSerial:
      s.serial = new (std::nothrow) _ssrc{};
      break;
    case kSrcVideo:
      s.video = new (std::nothrow) _vsrc{};
      break;
    default:
      s.any = nullptr;
      break;
  }
  return s;
}

void FixFilter(_action* a) {
  if (a != nullptr && a->actFilter == 0.0f) a->actFilter = kSmallStepFilter;
}

// The steps every connector shares once it has decoded its item: give visible line `line` of the
// current state its own copy of the source (`fill` copies the live record into the line's copy
// and sets the kind's id field) and, for an empty line, its action.
template <typename Fill>
Outcome ConnectLine(int line, int mode, const ActionRules& r, Fill&& fill) {
  Outcome out;
  const int s = CurrentState();
  const int l = line + gPageOffset;
  // The line is checked before it is touched: a drop of several rows runs past the state's last
  // line, and that must end the drop, not reach into the next state.
  if (line < 0 || l < 0 || l >= kLinesPerState) {
    out.result = kConnectNoLine;
    return out;
  }
  PatchRecord& ln = PatchData[s][l];
  ConnectHooks& hooks = *gHooks;

  if (ln.patchSrc.any != nullptr) {
    // Replace the source, keep the action.
    if (ln.patchSrcType != r.kind) {
      // The new record first: when it cannot be had, the line keeps its old source.
      const sourcetype fresh = AllocateSource(r.kind);
      if (fresh.any == nullptr) {
        out.result = kConnectNoMemory;
        return out;
      }
      PatchRecord old{};
      old.patchSrcType = ln.patchSrcType;
      old.patchSrc = ln.patchSrc;
      ln.patchSrc = fresh;
      ln.patchSrcType = r.kind;
      fill(ln);
      FreeSourceCopy(&old);
    } else {
      fill(ln);
    }
    if (r.filterAlways) FixFilter(ln.patchAction);
    if (r.redrawOnReplace && OnVisiblePage(l)) hooks.ShowPatchLine(l - gPageOffset);
    UpdateMaxMidiPatches();
    return out;
  }

  const sourcetype copy = AllocateSource(r.kind);
  if (copy.any == nullptr) {
    out.result = kConnectNoMemory;
    return out;
  }
  ln.patchSrcType = r.kind;
  ln.patchSrc = copy;
  fill(ln);

  _action* action = nullptr;
  int actionNr = 0;
  bool created = false;
  if (mode < 1 && gMaxActions >= 1 && ActionList[0] != nullptr) {
    action = ActionList[0];
    if (mode == kModeAdaptFirstAction && r.adapt) {
      action->outEvent.outStatus = r.adaptStatus;
      action->outEvent.midiChannel = 0;
      action->outEvent.midiDat1 = r.adaptData1;
      CopyToField(action->actName, sizeof action->actName, r.adaptName);
      hooks.UpdateActionRow(0);
      hooks.ChangeActionMenus(0);
    }
  } else {
    // A new action (also when the first action is asked for but there is none).
    if (CreateAction(r.actionSource, r.newActionKind) == 0) {
      FreeSourceCopy(&ln);
      ln = PatchRecord{};
      out.noAction = true;
      return out;
    }
    actionNr = gMaxActions - 1;
    action = ActionList[actionNr];
    created = true;
  }
  ln.patchAction = action;
  ln.patchActNr = actionNr;

  if (r.filterAlways || r.filterNewLine) FixFilter(action);

  hooks.EnableActionSettings();
  if (created) hooks.UpdateActionMenus(actionNr);
  if (OnVisiblePage(l)) hooks.ShowActionMenu(l - gPageOffset, actionNr + 1);

  // Never shorten the state: lines after this one stay counted.
  gMaxPatches[s] = std::max(gMaxPatches[s], l + 1);
  UpdateMaxMidiPatches();
  return out;
}

// ---- The connectors -------------------------------------------------------------------------

// The listed HID element of an item id, or false.
bool DecodeHid(int itemID, int* device, int* element) {
  if (itemID < kHidItemsPerDevice) return false;
  const int d = itemID / kHidItemsPerDevice;
  const int e = itemID - kHidItemsPerDevice * d - 1;
  if (d < 1 || d > gMaxDevices || d > kHidMaxDevices) return false;
  const DevInfo& info = DevInfoList[d - 1];
  if (info.devRecord == nullptr || e < 0 || e >= info.devNumElements ||
      static_cast<size_t>(e) >= info.devElements.size() ||
      info.devElements[static_cast<size_t>(e)] == nullptr)
    return false;
  *device = d - 1;
  *element = e;
  return true;
}

Outcome HidConnect(int line, int itemID, int mode) {
  int d = 0;
  int e = 0;
  if (!DecodeHid(itemID, &d, &e)) return {};
  HIDElementRecord* el = DevInfoList[d].devElements[static_cast<size_t>(e)];
  if (mode == kModeHidReplace) {
    ReplaceAllSelectedSensors(d, el, line + gPageOffset);
    return {};
  }
  const bool button = el->max == 1;
  ActionRules r;
  r.kind = kSrcHID;
  r.newActionKind = button ? 1 : 2;
  r.adapt = button;
  r.adaptStatus = kOutMidiNote;
  r.adaptData1 = 48;
  r.adaptName = "Note 48 on channel 1";
  return ConnectLine(line, mode, r, [&](PatchRecord& ln) { FillHidSource(d, e, ln.patchSrc.hid); });
}

Outcome MidiConnect(int line, int itemID, int mode) {
  const int k = itemID - kMidiFirstEventItem;
  if (k < 0) return {};
  const int port = k / kMidiItemsPerPort;
  if (port >= gMaxMidinPorts || port >= kConnectMidiSources) return {};
  const int channel = (k / kConnectMidiEventKinds) % 16;
  const int kind = k % kConnectMidiEventKinds;

  _msrc built{};
  built.msrcPortID = gMidiSourceIDs[port];
  built.msrcChannel = channel;
  built.msrcStatus = MidiEventStatus[kind];
  built.msrcNotFound = 0;
  std::string name(FieldText(gMidiSourceStrings[port], sizeof gMidiSourceStrings[port]));
  name += '/';
  name += FormatInt(channel + 1);
  name += '/';
  name += FieldText(MidiEventStrings[kind], sizeof MidiEventStrings[kind]);
  // Cut to the field (63 bytes and the terminator) at a character boundary.
  CopyToField(built.msrcName, sizeof built.msrcName, name);

  ActionRules r;
  r.kind = kSrcMIDI;
  r.newActionKind = 3 + kind;
  r.actionSource = &built;  // only its channel is read
  r.redrawOnReplace = true;
  return ConnectLine(line, mode, r, [&](PatchRecord& ln) { *ln.patchSrc.midi = built; });
}

Outcome TimerConnect(int line, int itemID, int mode) {
  if (itemID < 1 || itemID > gMaxTimers || itemID > kMaxTimers) return {};
  const _tsrc* master = TimerList[itemID - 1];
  if (master == nullptr) return {};
  ActionRules r;
  r.kind = kSrcTimer;
  r.newActionKind = 2;
  r.filterAlways = true;
  return ConnectLine(line, mode, r, [&](PatchRecord& ln) {
    *ln.patchSrc.timer = *master;
    ln.patchSrcTimerID = master->tsrcID;
  });
}

Outcome OscConnect(int line, int itemID, int mode) {
  if (itemID < 1 || itemID > gMaxOSCMessages || itemID > kMaxOSCMessages) return {};
  const _osrc* live = OSCMessageList[itemID - 1];
  if (live == nullptr) return {};
  ActionRules r;
  r.kind = kSrcOSC;
  r.newActionKind = 2;
  return ConnectLine(line, mode, r, [&](PatchRecord& ln) {
    *ln.patchSrc.osc = *live;
    ln.patchSrc.osc->osrcTaken = 0;  // a new line: its first value passes the filter
    ln.patchSrcOSCMessageID = live->osrcID;
  });
}

Outcome WiiConnect(int line, int itemID, int mode) {
  if (itemID < kWiiItemsPerRemote) return {};
  const int remote = itemID / kWiiItemsPerRemote;
  const int e = itemID % kWiiItemsPerRemote - 1;
  if (remote > gNumWiiConnected || remote > kWiiRemoteListEntries) return {};
  const WiiRemoteEntry* entry = WiiRemoteList[remote - 1];
  if (entry == nullptr || e < 0 || e >= entry->wreNumElements || e >= kWiiElementSlots) return {};
  const _wsrc* live = entry->wreElements[e];
  if (live == nullptr) return {};
  ActionRules r;
  r.kind = kSrcWii;
  // 1 button, 2 continuous.
  r.newActionKind = live->wsrcType == 1 ? 1 : 2;
  r.adapt = live->wsrcType != 0;
  r.adaptStatus = kOutMidiNote;
  r.adaptData1 = 48;
  r.adaptName = "Note 48 on channel 1";
  r.filterNewLine = true;
  r.redrawOnReplace = true;
  return ConnectLine(line, mode, r, [&](PatchRecord& ln) {
    *ln.patchSrc.wii = *live;
    ln.patchSrc.wii->wsrcNotFound = 0;
    ln.patchSrcWiiElemID = live->wsrcElemID;
  });
}

Outcome AudioConnect(int line, int itemID, int mode) {
  const int records = std::min(2 * std::max(gMaxAudioMessages, 0), kMaxAudioMessages);
  if (itemID < 1 || itemID > records) return {};
  const _asrc* live = AudioMessageList[itemID - 1];
  if (live == nullptr) return {};
  ActionRules r;
  r.kind = kSrcAudio;
  r.newActionKind = 2;
  r.filterAlways = true;
  return ConnectLine(line, mode, r, [&](PatchRecord& ln) {
    // The capture thread writes the live values while we copy: take each float whole.
    _asrc& copy = *ln.patchSrc.audio;
    _asrc& src = const_cast<_asrc&>(*live);
    std::memcpy(copy.asrcName, src.asrcName, sizeof copy.asrcName);
    copy.asrcID = src.asrcID;
    copy.asrcValue = std::atomic_ref<float>(src.asrcValue).load(std::memory_order_relaxed);
    copy.asrcLastValue = std::atomic_ref<float>(src.asrcLastValue).load(std::memory_order_relaxed);
    copy.asrcDisplayValue = std::atomic_ref<float>(src.asrcDisplayValue).load(std::memory_order_relaxed);
    copy.asrcShownValue = std::atomic_ref<float>(src.asrcShownValue).load(std::memory_order_relaxed);
    ln.patchSrcAudioID = src.asrcID;
  });
}

Outcome SerialConnect(int line, int itemID, int mode) {
  if (itemID < kSerialItemsPerBoard) return {};
  const int board = itemID / kSerialItemsPerBoard;
  const int e = itemID % kSerialItemsPerBoard - 1;
  if (board > gMaxSerialDevices || board > kMaxSerialDevices) return {};
  const SerialDevice* dev = SerialDeviceList[board - 1];
  if (dev == nullptr || e < 0 || e >= dev->serDevNumElements || e >= kSerialDeviceElements)
    return {};
  const _ssrc* live = dev->serDevElements[e];
  if (live == nullptr) return {};
  ActionRules r;
  r.kind = kSrcSerial;
  r.newActionKind = live->ssrcResolution < 2 ? 1 : 2;
  r.adapt = live->ssrcPinType != 0;
  r.adaptStatus = kOutMidiNote;
  r.adaptData1 = 48;
  r.adaptName = "Note 48 on channel 1";
  r.filterNewLine = true;
  r.redrawOnReplace = true;
  return ConnectLine(line, mode, r, [&](PatchRecord& ln) {
    *ln.patchSrc.serial = *live;
    ln.patchSrc.serial->ssrcNotFound = 0;
    ln.patchSrcSerialID = live->ssrcElemIndex;
  });
}

Outcome VideoConnect(int line, int itemID, int mode) {
  if (itemID < kVideoItemsPerObject) return {};
  const int object = itemID / kVideoItemsPerObject;
  const int e = itemID % kVideoItemsPerObject - 1;
  if (object > gMaxVideoObjects || object > kMaxVideoObjects) return {};
  const VideoObject* obj = VideoObjectList[object - 1];
  if (obj == nullptr || e < 0 || e >= obj->voNumElements || e >= kVideoObjectElements) return {};
  const _vsrc* live = obj->voElements[e];
  if (live == nullptr) return {};
  ActionRules r;
  r.kind = kSrcVideo;
  r.newActionKind = live->vsrcRange < 2 ? 1 : 2;
  r.adapt = live->vsrcRange > 1;
  r.adaptStatus = kOutMidiControl;
  r.adaptData1 = 1;
  r.adaptName = "Control 1 on channel 1";
  r.filterNewLine = true;
  r.redrawOnReplace = true;
  return ConnectLine(line, mode, r, [&](PatchRecord& ln) {
    *ln.patchSrc.video = *live;
    ln.patchSrc.video->vsrcUnbound = 0;
    ln.patchSrcVideoID = live->vsrcElemIndex;
  });
}

using Connector = Outcome (*)(int, int, int);

constexpr Connector kConnectors[kSourceKinds] = {&HidConnect,    &MidiConnect, &TimerConnect,
                                                 &OscConnect,    &WiiConnect,  &AudioConnect,
                                                 &SerialConnect, &VideoConnect};

// With an empty state and a single action, a drop that would make a new action adapts that
// action instead; the first-action and replace modes keep their meaning.
int EffectiveMode(int mode) {
  if (mode >= 1 && gMaxPatches[CurrentState()] == 0 && gMaxActions == 1)
    return kModeAdaptFirstAction;
  return mode;
}

// The loop of the whole-source connects: element k of source `sourceNumber` onto line line + k.
template <typename BeforeElement>
void ConnectWhole(int line, int sourceNumber, int mode, int elements, int itemsPerSource,
                  Connector connect, BeforeElement&& beforeElement) {
  for (int k = 0; k < elements; ++k) {
    beforeElement(k);
    const int item = sourceNumber * itemsPerSource + k + 1;
    const Outcome o = connect(line + k, item, EffectiveMode(mode));
    if (o.result != kConnectDone) {
      WarnAlert(o.result);
      break;
    }
    // CreateAction has raised alert 39 already; the next elements would only raise it again.
    if (o.noAction) break;
  }
  gHooks->SetEditMenus();
}

}  // namespace

void SetConnectHooks(ConnectHooks* hooks) { gHooks = hooks != nullptr ? hooks : &gNoHooks; }
ConnectHooks& GetConnectHooks() { return *gHooks; }

int ConnectHID2Action(int line, int itemID, int mode) {
  return HidConnect(line, itemID, mode).result;
}
int ConnectMidi2Action(int line, int itemID, int mode) {
  return MidiConnect(line, itemID, mode).result;
}
int ConnectTimer2Action(int line, int itemID, int mode) {
  return TimerConnect(line, itemID, mode).result;
}
int ConnectOSC2Action(int line, int itemID, int mode) {
  return OscConnect(line, itemID, mode).result;
}
int ConnectWii2Action(int line, int itemID, int mode) {
  return WiiConnect(line, itemID, mode).result;
}
int ConnectAudio2Action(int line, int itemID, int mode) {
  return AudioConnect(line, itemID, mode).result;
}
int ConnectSerial2Action(int line, int itemID, int mode) {
  return SerialConnect(line, itemID, mode).result;
}
int ConnectVideo2Action(int line, int itemID, int mode) {
  return VideoConnect(line, itemID, mode).result;
}

void ConnectSourceToAction(int line, int itemID, int mode) {
  if (gDragType >= 0 && gDragType < kSourceKinds) {
    const int result = kConnectors[gDragType](line, itemID, EffectiveMode(mode)).result;
    if (result != kConnectDone) WarnAlert(result);
  }
  gHooks->SetEditMenus();
}

void ConnectDeviceToActions(int line, int sourceNumber, int mode) {
  if (sourceNumber < 1 || sourceNumber > gMaxDevices || sourceNumber > kHidMaxDevices) return;
  SetElementNames(line, sourceNumber - 1);
  ConnectWhole(line, sourceNumber, mode, DevInfoList[sourceNumber - 1].devNumElements,
               kHidItemsPerDevice, &HidConnect, [](int) {});
}

void ConnectSerialToActions(int line, int sourceNumber, int mode) {
  if (sourceNumber < 1 || sourceNumber > gMaxSerialDevices || sourceNumber > kMaxSerialDevices)
    return;
  const SerialDevice* dev = SerialDeviceList[sourceNumber - 1];
  if (dev == nullptr) return;
  gHooks->SetSerialElementNames(line, sourceNumber - 1);
  ConnectWhole(line, sourceNumber, mode, std::min(dev->serDevNumElements, kSerialDeviceElements),
               kSerialItemsPerBoard, &SerialConnect, [](int) {});
}

void ConnectWiiToActions(int line, int sourceNumber, int mode) {
  if (sourceNumber < 1 || sourceNumber > gNumWiiConnected || sourceNumber > kWiiRemoteListEntries)
    return;
  const WiiRemoteEntry* entry = WiiRemoteList[sourceNumber - 1];
  if (entry == nullptr) return;
  gHooks->SetWiiElementNames(line, sourceNumber - 1);
  ConnectWhole(line, sourceNumber, mode, std::min(entry->wreNumElements, kWiiElementSlots - 1),
               kWiiItemsPerRemote, &WiiConnect, [](int) {});
}

void ConnectVideoToActions(int line, int sourceNumber, int mode) {
  if (sourceNumber < 1 || sourceNumber > gMaxVideoObjects || sourceNumber > kMaxVideoObjects)
    return;
  const VideoObject* obj = VideoObjectList[sourceNumber - 1];
  if (obj == nullptr) return;
  ConnectWhole(line, sourceNumber, mode, std::min(obj->voNumElements, kVideoObjectElements),
               kVideoItemsPerObject, &VideoConnect, [&](int k) {
                 if (line + k >= 0 && line + k < kLinesPerState)
                   gHooks->SetVideoElementName(line, sourceNumber - 1, k);
               });
}

void ReplaceAllSelectedSensors(int deviceIndex, HIDElementRecord* element, int line) {
  const int s = CurrentState();
  if (line < 0 || line >= kLinesPerState) return;
  const PatchRecord& dropped = PatchData[s][line];
  if (dropped.patchSrc.any == nullptr) return;
  if (dropped.patchSrcType != kSrcHID) {
    WarnAlert(kAlertReplaceHIDOnly);
    return;
  }
  // Question 7 answers true when "No" was hit.
  if (Question(7)) return;

  if (deviceIndex < 0 || deviceIndex >= gMaxDevices || deviceIndex >= kHidMaxDevices) return;
  const DevInfo& info = DevInfoList[deviceIndex];
  int e = -1;
  for (size_t i = 0; i < info.devElements.size() && static_cast<int>(i) < info.devNumElements; ++i)
    if (info.devElements[i] == element) e = static_cast<int>(i);
  if (element == nullptr || e < 0) return;

  // The old sensor, taken before the dropped-on line itself is refilled.
  const HIDElementRecord* oldElement = dropped.patchSrc.hid->hsrcElement;
  const std::string oldName(
      FieldText(dropped.patchSrc.hid->hsrcName, sizeof dropped.patchSrc.hid->hsrcName));

  const int lines = std::min(gMaxPatches[s], kLinesPerState);
  for (int i = 0; i < lines; ++i) {
    PatchRecord& ln = PatchData[s][i];
    if (ln.patchSrcType != kSrcHID || ln.patchSrc.hid == nullptr) continue;
    _sens* src = ln.patchSrc.hid;
    const bool same = oldElement != nullptr
                          ? src->hsrcElement == oldElement
                          : FieldText(src->hsrcName, sizeof src->hsrcName) == oldName;
    if (!same) continue;
    FillHidSource(deviceIndex, e, src);
    if (OnVisiblePage(i)) gHooks->ShowPatchLine(i - gPageOffset);
  }
}

void NewAction() {
  int made = 0;
  if (gMaxActions >= kMaxActions) {
    // The alert waits for the user: raised outside the pause, so the engine keeps sending.
    WarnAlert(kAlertMaxActions);
  } else {
    // Appending to the action list is a structural edit.
    EnginePause pause;
    made = CreateAction(nullptr, 2);
  }
  if (made != 0) {
    const int n = gMaxActions - 1;
    gHooks->EnableActionSettings();
    gSelectedAction = n;
    gHooks->ShowSelectedAction(n);
    gHooks->UpdateActionMenus(n);
  }
  gConfigChanged = 1;
}

void ChangeActionNames() {
  const int sel = gSelectedAction;
  if (sel < 0 || sel >= gMaxActions || sel >= kMaxActions || ActionList[sel] == nullptr) return;
  _action* a = ActionList[sel];
  const std::string field = gHooks->ActionNameFieldText();
  const std::string_view name = CutUtf8Chars(CutUtf8(field, kNameFieldBytes), kActionNameChars);
  if (name.find('|') != std::string_view::npos) {
    WarnAlert(kAlertPipeCharacter);
    return;
  }
  CopyToField(a->actName, sizeof a->actName, name);
  gHooks->SetActionNameFieldText(std::string(FieldText(a->actName, sizeof a->actName)));
  gHooks->EndActionNameFieldEdit();
  gHooks->UpdateActionRow(sel);
  gActioNameEdit = 0;
  gHooks->ChangeActionMenus(sel);
  gConfigChanged = 1;
}

void RefuseSourceAllocationsForTests(int count) { gRefusedAllocations = count; }

void ResetConnectState() {
  gRefusedAllocations = 0;
  gDragType = 0;
  gItemDragged = 0;
  gDeviceDragged = 0;
  gWiiDragged = 0;
  gSerialDragged = 0;
  gVideoDragged = 0;
}

}  // namespace zm
