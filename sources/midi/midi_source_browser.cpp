/*
 * Keeps the MIDI browser's row ids, its callback answers and the last data bytes received per
 * source, channel and event kind. DecodeMidiItem turns an item id back into a MidiRow, and every
 * callback here starts from it. UpdateMidiList writes the newest monitor-ring entry into the Last*
 * tables, and MidiGetSetItemData reads them back as column text. All widget work goes through
 * gHooks, so InitMidiBrowser must fill the event tables and clear the values before the browser
 * asks for any row.
 */
#include "sources/midi/midi_source_browser.h"

#include <cmath>
#include <limits>

#include "engine/connect/connect.h"
#include "engine/midi_events.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "platform/hook_families.h"

namespace zm {

// Indexed by a source's position among the connected sources, not by its unique id, so a rebuilt
// source list must clear them.
int8_t LastNON[kMaxMidiSources][kMidiChannels][2];
int8_t LastCTR[kMaxMidiSources][kMidiChannels][2];
int8_t LastPBD[kMaxMidiSources][kMidiChannels][2];
int8_t LastPGC[kMaxMidiSources][kMidiChannels];
int8_t LastPRS[kMaxMidiSources][kMidiChannels];

namespace {

MidiBrowserHooks gNoHooks;
// Never null: SetMidiBrowserHooks puts the do-nothing hooks back in place of null.
MidiBrowserHooks* gHooks = &gNoHooks;
// The family reports itself as installed only while a hooks object other than gNoHooks is set.
const HookFamilyRegistration kMidiBrowserHooksFamily{"MidiBrowserHooks", [] { return gHooks != &gNoHooks; }};

// The last channel row and the last event row any source can have.
constexpr int kMidiLastChannelItem = kMidiFirstChannelItem + kMaxMidiSources * kMidiChannels - 1;
// With the header's figures of 19 sources and 80 event rows per source, this is 0x401 + 19 * 80 -
// 1 = 0x9F0.
constexpr int kMidiLastEventItem =
    kMidiBrowserFirstEventItem + kMaxMidiSources * kMidiEventItemsPerPort - 1;

// The number of sources that have rows: the connected ones, never more than the lists hold.
int ListedSources() {
  const int n = gMaxMidinPorts;
  // A negative source count lists no rows instead of indexing before the tables.
  if (n < 0) return 0;
  return n < kMaxMidiSources ? n : kMaxMidiSources;
}

// The last value pair of an event kind with two data bytes, or null.
int8_t* PairOf(int event, int port, int channel) {
  // Kinds 2 and 3 carry a single data byte, so any caller that gets null must fall back to LastPGC
  // or LastPRS.
  switch (event) {
    case 0: return LastNON[port][channel];
    case 1: return LastCTR[port][channel];
    case 4: return LastPBD[port][channel];
    default: return nullptr;
  }
}

// The stored data byte `which` (0, 1) of an event row; kMidiNothingReceived when the kind has
// no such byte.
int LastByte(const MidiRow& row, int which) {
  if (const int8_t* pair = PairOf(row.event, row.port, row.channel)) return pair[which];
  if (which != 0) return kMidiNothingReceived;
  // Kind 2 reads the program table, and every other single-byte kind reads the pressure table.
  return row.event == 2 ? LastPGC[row.port][row.channel] : LastPRS[row.port][row.channel];
}

// The index of the source with unique id `id` among the connected sources, or -1.
int PortOfID(int id) {
  const int n = ListedSources();
  for (int p = 0; p < n; ++p)
    if (gMidiSourceIDs[p].load(std::memory_order_relaxed) == id) return p;
  return -1;
}

// The last values read "nothing received" from the start, before the browser is set up.
const bool gLastValuesCleared = (ClearMidiLastValues(), true);

std::string EventName(int event) {
  // Callers pass an event of 0..4, which a decoded event row guarantees.
  return std::string(FieldText(MidiEventStrings[event], sizeof MidiEventStrings[event]));
}

}  // namespace

void SetMidiBrowserHooks(MidiBrowserHooks* hooks) { gHooks = hooks != nullptr ? hooks : &gNoHooks; }
MidiBrowserHooks& GetMidiBrowserHooks() { return *gHooks; }

// ---- Rows ---------------------------------------------------------------------------------------

int MidiSourceItem(int port) { return port + 1; }
int MidiChannelItem(int port, int channel) {
  // For example, port 1 and channel 2 give 0xF1 + 16 + 2 = 0x103.
  return kMidiFirstChannelItem + kMidiChannels * port + channel;
}
int MidiEventItem(int port, int channel, int event) {
  return kMidiBrowserFirstEventItem + kMidiEventItemsPerPort * port + kMidiEventKinds * channel +
         event;
}

// For example, item 0x4A0 gives u = 159, so port = 159 / 80 = 1, channel = (159 / 5) % 16 = 15 and
// event = 159 % 5 = 4.
MidiRow DecodeMidiItem(int itemID) {
  MidiRow row;
  const int n = ListedSources();
  if (itemID == kMidiRootItem) {
    row.kind = MidiRowKind::kRoot;
  } else if (itemID >= 1 && itemID <= n) {
    row.kind = MidiRowKind::kSource;
    row.port = itemID - 1;
  } else if (itemID >= kMidiFirstChannelItem && itemID <= kMidiLastChannelItem) {
    const int c = itemID - kMidiFirstChannelItem;
    // A row of a position past the connected sources keeps kind kNone, with port, channel and
    // event all -1.
    if (c / kMidiChannels < n) {
      row.kind = MidiRowKind::kChannel;
      row.port = c / kMidiChannels;
      row.channel = c % kMidiChannels;
    }
  } else if (itemID >= kMidiBrowserFirstEventItem && itemID <= kMidiLastEventItem) {
    const int u = itemID - kMidiBrowserFirstEventItem;
    if (u / kMidiEventItemsPerPort < n) {
      row.kind = MidiRowKind::kEvent;
      row.port = u / kMidiEventItemsPerPort;
      row.channel = (u / kMidiEventKinds) % kMidiChannels;
      row.event = u % kMidiEventKinds;
    }
  }
  return row;
}

// ---- Last values --------------------------------------------------------------------------------

void ClearMidiLastValues() {
  for (int p = 0; p < kMaxMidiSources; ++p) {
    for (int c = 0; c < kMidiChannels; ++c) {
      LastNON[p][c][0] = LastNON[p][c][1] = kMidiNothingReceived;
      LastCTR[p][c][0] = LastCTR[p][c][1] = kMidiNothingReceived;
      LastPBD[p][c][0] = LastPBD[p][c][1] = kMidiNothingReceived;
      LastPGC[p][c] = kMidiNothingReceived;
      LastPRS[p][c] = kMidiNothingReceived;
    }
  }
}

// ---- Set-up -------------------------------------------------------------------------------------

void InstallMidiBrowserCallbacks() { gHooks->InstallMidiBrowserCallbacks(); }

void InitMidiBrowser() {
  FillMidiEventTables();
  ClearMidiLastValues();
  if (!gHooks->FindMidiBrowser()) return;
  InstallMidiBrowserCallbacks();
  gHooks->SetUpMidiBrowser(kMidiColumnName, kMidiRootItem);
}

void MidiSourcesChanged() {
  // The values belong to positions that may now hold other sources, so they are cleared before the
  // rows are rebuilt.
  ClearMidiLastValues();
  gHooks->RemoveAllMidiRows();
  // Acts as if the root were opened, which adds one top-level row per listed source.
  MidiItemNotification(kMidiRootItem, MidiNotification::kContainerOpened);
}

// ---- Data browser callbacks ---------------------------------------------------------------------

void MidiItemNotification(int itemID, MidiNotification message) {
  // Only an opened container adds rows; every other notice is ignored.
  if (message != MidiNotification::kContainerOpened) return;
  const MidiRow row = DecodeMidiItem(itemID);
  std::vector<int> ids;
  int container = itemID;
  switch (row.kind) {
    case MidiRowKind::kRoot:
      // The root's children are added at the top level, not under the root id itself.
      container = kMidiTopLevel;
      for (int p = 0; p < ListedSources(); ++p) ids.push_back(MidiSourceItem(p));
      break;
    case MidiRowKind::kSource:
      for (int c = 0; c < kMidiChannels; ++c) ids.push_back(MidiChannelItem(row.port, c));
      break;
    case MidiRowKind::kChannel:
      for (int t = 0; t < kMidiEventKinds; ++t)
        ids.push_back(MidiEventItem(row.port, row.channel, t));
      break;
    // Event rows and undecodable ids have no children.
    default: return;
  }
  if (!ids.empty()) gHooks->AddMidiRows(container, ids);
}

std::string MidiDataText(int byte) {
  // A negative byte, which is kMidiNothingReceived, shows as three blanks.
  if (byte < 0) return "   ";
  const float range = gDataRange.load(std::memory_order_relaxed);
  if (range == 127.0f) return FormatInt(byte);
  // For example, with range 255 and byte 64, 64 / 127 * 255 = 128.5, which truncates to 128.
  const double scaled = std::trunc(static_cast<double>(byte) / 127.0 * static_cast<double>(range));
  // A range out of all proportion (or not a number) must not make the conversion undefined.
  if (!(scaled >= static_cast<double>(std::numeric_limits<int>::min()) &&
        scaled <= static_cast<double>(std::numeric_limits<int>::max())))
    return "   ";
  return FormatInt(static_cast<int64_t>(scaled));
}

std::string MidiSourceRowName(int port) {
  if (port < 0 || port >= ListedSources()) return {};
  MidiSystem* midi = gMidi;
  // The system's name is used only when the source now at that position still has the unique id
  // recorded for it; otherwise the listed name is shown.
  if (midi != nullptr && port < midi->NumberOfSources()) {
    const MidiEndpointRef ref = midi->GetSource(port);
    char name[kMidiNameChars + 1] = {};
    if (ref != 0 &&
        static_cast<int>(midi->UniqueID(ref)) ==
            gMidiSourceIDs[port].load(std::memory_order_relaxed) &&
        midi->Name(ref, name, sizeof name) == 0)
      return std::string(FieldText(name, sizeof name));
  }
  return std::string(FieldText(gMidiSourceStrings[port], sizeof gMidiSourceStrings[port]));
}

int MidiGetSetItemData(int itemID, uint32_t property, bool setValue, MidiItemValue* out) {
  // Only reads are served, into a caller-supplied value.
  if (setValue || out == nullptr) return kMidiPropertyNotSupported;
  const MidiRow row = DecodeMidiItem(itemID);
  if (row.kind == MidiRowKind::kNone) return kMidiPropertyNotSupported;
  switch (property) {
    case kMidiColumnName:
      if (row.kind == MidiRowKind::kSource) {
        out->text = MidiSourceRowName(row.port);
      } else if (row.kind == MidiRowKind::kChannel) {
        out->text = "Channel " + FormatInt(row.channel + 1);
      } else if (row.kind == MidiRowKind::kEvent) {
        out->text = EventName(row.event);
      } else {
        return kMidiPropertyNotSupported;
      }
      return kMidiItemDataDone;
    case kMidiColumnData1:
    case kMidiColumnData2: {
      if (row.kind != MidiRowKind::kEvent) return kMidiPropertyNotSupported;
      const int which = property == kMidiColumnData1 ? 0 : 1;
      // Program change and pressure have one data byte: their second column shows nothing.
      if (which == 1 && PairOf(row.event, row.port, row.channel) == nullptr) {
        out->text.clear();
        return kMidiItemDataDone;
      }
      out->text = MidiDataText(LastByte(row, which));
      return kMidiItemDataDone;
    }
    case kMidiPropertyIsContainer:
      out->flag = row.kind != MidiRowKind::kEvent;
      return kMidiItemDataDone;
    case kMidiPropertyIsEditable:
      out->flag = true;  // edits are refused above
      return kMidiItemDataDone;
    default: return kMidiPropertyNotSupported;
  }
}

bool MidiAddDragItem(int itemID, std::string* text) {
  const MidiRow row = DecodeMidiItem(itemID);
  if (row.kind != MidiRowKind::kEvent) return false;
  if (text != nullptr) {
    *text =
        std::string(FieldText(gMidiSourceStrings[row.port], sizeof gMidiSourceStrings[row.port]));
    *text += '/';
    *text += FormatInt(row.channel + 1);
    *text += '/';
    *text += EventName(row.event);
  }
  // Records a MIDI drag and clears the other source kinds' drag markers, so only this drag is
  // active.
  gItemDragged = itemID;
  gDragType = kSrcMIDI;
  gDeviceDragged = 0;
  gWiiDragged = 0;
  gSerialDragged = 0;
  gVideoDragged = 0;
  return true;
}

// ---- Value refresh ------------------------------------------------------------------------------

bool UpdateMidiList() {
  const int w = MonitorBuffer.PublishedWriteIndex();
  const int seen = MonitorBuffer.readIndex.load(std::memory_order_relaxed);
  // Nothing new has been published since the last refresh.
  if (w == seen) return false;
  // The position is advanced before the index is checked, so a bad index is skipped once rather
  // than on every refresh.
  MonitorBuffer.readIndex.store(w, std::memory_order_relaxed);
  if (w < 0 || w > MidiEventBuffer::kLastSlot) return false;
  // Only the newest entry counts; earlier unread ones are skipped.
  const int slot = w == 0 ? MidiEventBuffer::kLastSlot : w - 1;
  const MidiEventEntry e = MonitorBuffer.entries[slot];

  // An entry of a source no longer listed (the list was rebuilt meanwhile), or with bytes no
  // MIDI message carries, has no row to go to.
  const int port = PortOfID(e.evPort);
  const int event = MidiEventKindOfStatus(e.evStatus);
  if (port < 0 || event < 0 || e.evChannel < 0 || e.evChannel >= kMidiChannels) return false;
  // Data 1 must fit 0..127, because the int8_t tables keep -1 for "nothing received".
  if (e.evData1 < 0 || e.evData1 > 127) return false;
  const bool pair = PairOf(event, port, e.evChannel) != nullptr;
  // An entry with status 0x80 stores data 2 as 0, whatever byte it carries.
  const int data2 = e.evStatus == 0x80 ? 0 : e.evData2;
  // Only kinds that store data 2 have it range-checked.
  if (pair && (data2 < 0 || data2 > 127)) return false;

  if (int8_t* last = PairOf(event, port, e.evChannel)) {
    last[0] = static_cast<int8_t>(e.evData1);
    last[1] = static_cast<int8_t>(data2);
  } else if (event == 2) {
    LastPGC[port][e.evChannel] = static_cast<int8_t>(e.evData1);
  } else {
    LastPRS[port][e.evChannel] = static_cast<int8_t>(e.evData1);
  }
  // Redraws only the one event row, under its channel row as container.
  gHooks->UpdateMidiRows(MidiChannelItem(port, e.evChannel),
                         {MidiEventItem(port, e.evChannel, event)});
  return true;
}

// ---- Tests --------------------------------------------------------------------------------------

void ResetMidiBrowser() {
  ClearMidiLastValues();
  FillMidiEventTables();
  // Puts back the do-nothing hooks, so a fake installed by one test does not reach the next.
  gHooks = &gNoHooks;
}

}  // namespace zm
