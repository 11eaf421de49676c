/*
 * Sends the engine's MIDI messages to a table of destination slots (two virtual sources, the
 * software synthesizer and the system's destinations) and records each sent MIDI or OSC message in
 * a wrap-around log and in a display entry per line position. InstallMidi opens the MIDI system,
 * creates the client, ports and virtual sources, and fills the table through
 * RebuildMidiDestinations, which lets a device keep its slot while it is away. SendMidiMessage
 * only marks a failed send; ReportMidiSendFailures on the GUI thread tells it once. The
 * synthesizer is reached only under gSynthLock and only while QTSynthAvailable is set.
 * RemoveMidiPorts and ResetMidiOutput take everything down again.
 */
#include "engine/midi_out.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "engine/midi_in.h"
#include "engine/tick.h"
#include "platform/input_echo.h"
#include "platform/midi/alsa_midi.h"
#include "platform/synth/fluid_synth.h"
#include "platform/text.h"
#include "platform/alert_table.h"
#include "platform/hook_families.h"

namespace zm {

MidiSystem* gMidi = nullptr;
std::atomic<bool> gInPort{false};
std::atomic<bool> gOutPort{false};
// Indexed by destination number minus one: 0 and 1 are the virtual sources, 2 and 3 stay empty
// (number 3 is the synthesizer, which never reaches the table), and 4 onward are the system
// destinations.
MidiEndpointRef gDests[kMidiDestSlots] = {};
// Highest slot in use plus one, capped at kMaxOfferedDestinations; CreateMidiMenus offers this
// many names.
int gMaxRealPorts = 0;
char gRealMidiPortNames[kMaxOfferedDestinations][64] = {};
std::atomic<MidiEndpointRef> gVirtual{0};
std::atomic<MidiEndpointRef> gThruDest{0};
std::atomic<int> QTSelected{0};
std::atomic<int> QTSynthAvailable{0};
MidiPacketList gPktlist;
// FillKindNames gives rows 0 to 6 their kind names; every other row is left empty.
char midin_arr[16][16] = {};

MidiDisplayEntry MidiDisplayBuffer[kLinesPerState];
OSCDisplayEntry OSCDisplayBuffer[kLinesPerState];
MidiOutLog LastMidiOutBuffer;
OSCOutRing LastOSCOutBuffer;

namespace {

// Set only when InstallMidi opened the ALSA system itself; a system passed in is not owned here.
std::unique_ptr<MidiSystem> gOwnedMidi;
// The reason from the last failed open, returned by MidiUnavailableReason.
std::string gMidiUnavailable;

// The device each destination slot belongs to, by its stable id, and its last known name: a
// device that leaves keeps its slot (and the actions sending to it) until it comes back.
uint32_t gDestIDs[kMaxMidiDestinations] = {};
char gDestNames[kMaxMidiDestinations][64] = {};
// A send to destination number p failed (set by the tick, told once by the GUI thread).
std::atomic<int> gSendFailed[kMidiDestSlots + 1] = {};
// Set after any entry above, so the GUI thread skips its scan when nothing failed.
std::atomic<bool> gSendFailedAny{false};
// GUI thread only: once a destination has been told about, it is not told about again until
// RebuildMidiDestinations finds it present.
bool gSendFailureTold[kMidiDestSlots + 1] = {};
// The slot MIDI thru goes to, with the endpoint it had, so that thru follows its device when it
// comes back under a new endpoint.
int gThruSlot = -1;
MidiEndpointRef gThruSlotRef = 0;
bool gToldNoMidi = false;
// Whether InstallEngineTick succeeded, so RemoveMidiPorts removes a tick only when one is there.
bool gTickInstalled = false;

// The synthesizer: one call at a time, under a lock held only for that call.
std::mutex gSynthLock;
// The backend given by SetSynthBackend; while it is null, InitQuickSynth falls back to
// gSynthOwned.
SynthBackend* gSynthInstalled = nullptr;
// Created on first need and then kept, so each later open reuses the same FluidSynth backend
// object.
std::unique_ptr<SynthBackend> gSynthOwned;
SynthBackend* gSynth = nullptr;  // the open one, guarded by gSynthLock

MidiUiHooks gDefaultUiHooks;
// While this is null, GetMidiUiHooks returns gDefaultUiHooks, whose methods do nothing.
MidiUiHooks* gUiHooks = nullptr;
const HookFamilyRegistration kMidiUiHooksFamily{"MidiUiHooks", [] { return gUiHooks != nullptr; }};

// Relaxed atomic access to the plain int fields of log entries, so the tick's writes and the
// display's reads of the same entry do not race.
void Store(int& field, int value) { std::atomic_ref<int>(field).store(value, std::memory_order_relaxed); }
int Load(int& field) { return std::atomic_ref<int>(field).load(std::memory_order_relaxed); }
void StoreF(float& field, float value) {
  std::atomic_ref<float>(field).store(value, std::memory_order_relaxed);
}
float LoadF(float& field) { return std::atomic_ref<float>(field).load(std::memory_order_relaxed); }

// Wraps the log write index: with 1024 entries, 1022 becomes 1023 and 1023 becomes 0. Any index
// outside the log restarts at 0.
int NextLogIndex(int w) { return (w < 0 || w >= kOutputLogEntries - 1) ? 0 : w + 1; }

// Empties every row, then fills rows 0 to 6, one for each status from 0x80 to 0xE0 (row (status >>
// 4) - 8).
void FillKindNames() {
  static const char* const kNames[] = {"NOF", "NON", "PKP", "CTR", "PGC", "PRS", "PBD"};
  for (auto& row : midin_arr) row[0] = '\0';
  for (int i = 0; i < 7; ++i) CopyToField(midin_arr[i], sizeof midin_arr[i], kNames[i]);
}

// Plays one complete message on the synthesizer.
void SynthMessage(const uint8_t* m, int size) {
  // A note-on goes to PlayNote with its velocity, and every other channel message goes to
  // SendControlData. For a two-byte message, data 1 is passed as data 2 as well, because
  // SendControlData reads channel pressure from data2.
  const int hi = m[0] & 0xF0;
  if (hi == 0x90) {
    PlayNote(m[0], m[1], m[2]);
  } else if (m[0] < 0xF0) {
    SendControlData(m[0], m[1], size == 2 ? m[1] : m[2]);
  }
}

}  // namespace

// ---- Logs ----------------------------------------------------------------------------------------

MidiEventEntry ReadMidiOutLog(int index) {
  // Copies the entry field by field with relaxed loads; an index outside the log gives a zeroed
  // entry.
  MidiEventEntry out{};
  if (index < 0 || index >= kOutputLogEntries) return out;
  MidiEventEntry& e = LastMidiOutBuffer.entries[index];
  out.evPort = Load(e.evPort);
  out.evStatus = Load(e.evStatus);
  out.evChannel = Load(e.evChannel);
  out.evData1 = Load(e.evData1);
  out.evData2 = Load(e.evData2);
  return out;
}

OSCOutEntry ReadOSCOutLog(int index) {
  // Works like ReadMidiOutLog for the OSC log, with the value read as a float.
  OSCOutEntry out{};
  if (index < 0 || index >= kOutputLogEntries) return out;
  OSCOutEntry& e = LastOSCOutBuffer.entries[index];
  out.outDest = Load(e.outDest);
  out.outKind = Load(e.outKind);
  out.outNumber = Load(e.outNumber);
  out.outValue = LoadF(e.outValue);
  return out;
}

namespace {

// The line at position `patchIndex` that sends: of the state the walk is on (the current state
// outside a walk), and its own source record.
struct SendingLine {
  int state;
  const void* source;
};
// Uses the state of the line walk, or the current state when LineStateOfWalk gives a negative
// number. A state out of range gives {-1, nullptr}. Callers keep patchIndex within kLinesPerState.
SendingLine SendingLineAt(int patchIndex) {
  int state = LineStateOfWalk();
  if (state < 0) state = gCurrentState.load(std::memory_order_relaxed);
  if (state < 0 || state >= kStateRows) return {-1, nullptr};
  return {state, PatchData[state][patchIndex].patchSrc.any};
}

}  // namespace

void StoreMidiData(_action* action, int patchIndex, int port, const MidiPacket* packet) {
  // A packet shorter than status plus data 1 is ignored. For program change (0xC0) and channel
  // pressure (0xD0), only data 1 is read and the stored data 2 is left as it was: 0xC3 0x05 stores
  // channel 3, status 0xC0 and data 1 5.
  if (packet == nullptr || packet->length < 2) return;
  const int status = packet->data[0];
  const int hi = status & 0xF0;
  const bool twoBytes = hi == 0xC0 || hi == 0xD0;
  const int data1 = packet->data[1];
  const int data2 = (!twoBytes && packet->length >= 3) ? packet->data[2] : 0;

  // The entry at the current write index is filled first. The index is advanced only at the end,
  // with release, so a reader that loads the index with acquire sees the finished entry before it.
  const int w = LastMidiOutBuffer.writeIndex.load(std::memory_order_relaxed);
  MidiEventEntry& e = LastMidiOutBuffer.entries[w];
  Store(e.evPort, port);
  Store(e.evChannel, status & 0x0F);
  Store(e.evStatus, hi);
  Store(e.evData1, data1);
  if (!twoBytes) Store(e.evData2, data2);

  // A position out of range, such as -1, updates only the log. dispFresh is stored last, with
  // release, so a display that sees it set also sees this message's fields.
  if (patchIndex >= 0 && patchIndex < kLinesPerState) {
    MidiDisplayEntry& d = MidiDisplayBuffer[patchIndex];
    const SendingLine line = SendingLineAt(patchIndex);
    d.dispState.store(line.state, std::memory_order_relaxed);
    d.dispLine.store(line.source, std::memory_order_relaxed);
    d.dispAction.store(action, std::memory_order_relaxed);
    d.dispPort.store(port, std::memory_order_relaxed);
    d.dispStatus.store(status, std::memory_order_relaxed);
    d.dispData1.store(data1, std::memory_order_relaxed);
    if (!twoBytes) d.dispData2.store(data2, std::memory_order_relaxed);
    d.dispFresh.store(1, std::memory_order_release);
  }
  LastMidiOutBuffer.writeIndex.store(NextLogIndex(w), std::memory_order_release);
}

void StoreOSCData(_action* action, int patchIndex, int number, float value) {
  // Without an action nothing is logged, because destination and kind come from the action's
  // output event. Otherwise the writes follow the same order as in StoreMidiData.
  if (action == nullptr) return;
  const int dest = action->outEvent.oscAdress;
  const int kind = action->outEvent.outStatus;
  const int w = LastOSCOutBuffer.writeIndex.load(std::memory_order_relaxed);
  OSCOutEntry& e = LastOSCOutBuffer.entries[w];
  Store(e.outDest, dest);
  Store(e.outKind, kind);
  Store(e.outNumber, number);
  StoreF(e.outValue, value);
  if (patchIndex >= 0 && patchIndex < kLinesPerState) {
    OSCDisplayEntry& d = OSCDisplayBuffer[patchIndex];
    const SendingLine line = SendingLineAt(patchIndex);
    d.dispState.store(line.state, std::memory_order_relaxed);
    d.dispLine.store(line.source, std::memory_order_relaxed);
    d.dispAction.store(action, std::memory_order_relaxed);
    d.dispDest.store(dest, std::memory_order_relaxed);
    d.dispKind.store(kind, std::memory_order_relaxed);
    d.dispNumber.store(number, std::memory_order_relaxed);
    d.dispValue.store(value, std::memory_order_relaxed);
    d.dispFresh.store(1, std::memory_order_release);
  }
  LastOSCOutBuffer.writeIndex.store(NextLogIndex(w), std::memory_order_release);
}

// ---- Sending -------------------------------------------------------------------------------------

void SendMidiMessage(int patchIndex, _action* action, const uint8_t* bytes, int count) {
  // Rejects a message shorter than two bytes or longer than one packet. The packet is built in the
  // shared gPktlist before the destination is chosen.
  if (action == nullptr || bytes == nullptr || count < 2 || count > kMidiPacketMaxBytes) return;
  const int p = action->outEvent.midiPortSelect;
  // 0 is "no output"; numbers beyond the table come only from damaged files.
  if (p <= 0 || p > kMidiDestSlots) return;

  gPktlist.numPackets = 1;
  MidiPacket& packet = gPktlist.packet[0];
  packet.timeStamp = 0;
  packet.length = static_cast<uint16_t>(count);
  for (int i = 0; i < count; ++i) packet.data[i] = bytes[i];

  // The synthesizer gets each message in the bytes through ForEachMidiMessage, and the send is
  // logged with port 0. System messages (0xF0 and up) are dropped, and so is everything while
  // QTSynthAvailable is 0.
  if (p == kMidiPortSynth) {
    if (QTSynthAvailable.load(std::memory_order_acquire) == 0) return;
    if (bytes[0] >= 0xF0) return;
    ForEachMidiMessage(bytes, count, SynthMessage);
    StoreMidiData(action, patchIndex, 0, &packet);
    return;
  }
  // Destination number p maps to gDests[p - 1]: p 5 is the first system destination, gDests[4]. An
  // empty slot, or no MIDI system, drops the message without marking a failure.
  MidiSystem* midi = gMidi;
  const MidiEndpointRef dest = gDests[p - 1];
  if (midi == nullptr || dest == 0) return;
  // Noted before it goes: a loop back to the input may deliver it before Send returns.
  NoteSentOutput(MidiFingerprint(bytes[0], bytes[1], count > 2 ? bytes[2] : uint8_t{0}));
  // Numbers up to kMidiFirstRealDest are virtual sources, and Received hands the packet to
  // whatever listens to that source. Higher numbers go out through the output port with Send.
  // Without that port, err stays -1 and counts as a failed send.
  int err = -1;
  if (p <= kMidiFirstRealDest) {
    err = midi->Received(dest, &gPktlist);
  } else if (gOutPort.load(std::memory_order_relaxed)) {
    err = midi->Send(dest, &gPktlist);
  }
  // Only messages that went out are logged, with their destination number as the port. A failure
  // is stored only when none is pending for p, so the first error is the one told.
  if (err == 0) {
    StoreMidiData(action, patchIndex, p, &packet);
  } else if (gSendFailed[p].load(std::memory_order_relaxed) == 0) {
    // Kept for the GUI thread to tell once; the tick only marks it.
    gSendFailed[p].store(err, std::memory_order_relaxed);
    gSendFailedAny.store(true, std::memory_order_release);
  }
}

void ReportMidiSendFailures() {
  // Runs only when the tick marked something. The exchange clears the flag before the scan, so a
  // failure marked during the scan is seen on the next call.
  if (!gSendFailedAny.exchange(false, std::memory_order_acquire)) return;
  for (int p = 1; p <= kMidiDestSlots; ++p) {
    const int err = gSendFailed[p].load(std::memory_order_relaxed);
    if (err == 0 || gSendFailureTold[p]) continue;
    gSendFailureTold[p] = true;
    char name[64] = "";
    // A system destination is named by its last known device name (p 5 reads gDestNames[0]), and
    // numbers 1 and 2 use the virtual source names. Any other number, or an empty name, is shown
    // as "destination p".
    if (p > kMidiFirstRealDest) {
      CopyToField(name, sizeof name, gDestNames[p - 1 - kMidiFirstRealDest]);
    } else if (p <= 2) {
      CopyToField(name, sizeof name, kVirtualPortNames[p - 1]);
    }
    if (name[0] == '\0') std::snprintf(name, sizeof name, "destination %d", p);
    std::fprintf(stderr, "zalMora: MIDI to \"%s\" is not sent (error %d)\n", name, err);
    GetMidiUiHooks().SendFailed(name, err);
  }
}

int RebuildMidiDestinations() {
  MidiSystem* midi = gMidi;
  // Without a MIDI system this returns 0 and leaves the table alone. At most 64 system
  // destinations are looked at, and a negative count is taken as none.
  if (midi == nullptr) return 0;
  struct Current {
    MidiEndpointRef ref;
    uint32_t id;
    bool taken;
  };
  Current now[64];
  int n = midi->NumberOfDestinations();
  if (n < 0) n = 0;
  if (n > 64) n = 64;
  for (int i = 0; i < n; ++i) {
    now[i].ref = midi->GetDestination(i);
    now[i].id = midi->UniqueID(now[i].ref);
    now[i].taken = false;
  }
  MidiEndpointRef table[kMaxMidiDestinations] = {};
  // Finds the slot thru points at before the table changes: the slot that now holds that endpoint
  // or, when the endpoint left at an earlier rebuild, the slot remembered with it in gThruSlot and
  // gThruSlotRef.
  const MidiEndpointRef thru = gThruDest.load();
  int thruSlot = -1;
  if (thru != 0) {
    for (int s = 0; s < kMaxMidiDestinations && thruSlot < 0; ++s)
      if (gDests[kMidiFirstRealDest + s] == thru) thruSlot = s;
    if (thruSlot < 0 && thru == gThruSlotRef) thruSlot = gThruSlot;
  }
  // 1. A slot keeps its device when the device (its id) is still there.
  for (int s = 0; s < kMaxMidiDestinations; ++s) {
    // An id of 0 means the slot has never held a device. A slot with an id keeps that id whether
    // or not the device is present, which keeps step 3 from giving the slot away.
    if (gDestIDs[s] == 0) continue;
    for (int i = 0; i < n; ++i) {
      // taken keeps one system destination from filling two slots, even when two slots carry the
      // same id.
      if (now[i].taken || now[i].id != gDestIDs[s]) continue;
      now[i].taken = true;
      table[s] = now[i].ref;
      break;
    }
  }
  // 2. A device renamed in place (same endpoint, new id) keeps its slot too.
  for (int s = 0; s < kMaxMidiDestinations; ++s) {
    // Step 2 runs only for slots that step 1 left empty, and it replaces the recorded id with the
    // endpoint's new one.
    const MidiEndpointRef old = gDests[kMidiFirstRealDest + s];
    if (table[s] != 0 || old == 0) continue;
    for (int i = 0; i < n; ++i) {
      if (now[i].taken || now[i].ref != old) continue;
      now[i].taken = true;
      table[s] = old;
      gDestIDs[s] = now[i].id;
      break;
    }
  }
  // 3. New devices take the free slots in the system's order; beyond 15 they are left out.
  for (int i = 0; i < n; ++i) {
    // Example: slots 0 and 1 hold known devices, and slot 2 belongs to one that is away; a new
    // device goes to slot 3, not slot 2. When every slot has an id, the new device gets none.
    if (now[i].taken) continue;
    for (int s = 0; s < kMaxMidiDestinations; ++s) {
      if (gDestIDs[s] != 0 || table[s] != 0) continue;
      now[i].taken = true;
      table[s] = now[i].ref;
      gDestIDs[s] = now[i].id;
      break;
    }
  }
  // The output port is subscribed to every destination in the table; the ones that left are
  // let go (their subscriptions ended with them).
  int used = 0;
  for (int s = 0; s < kMaxMidiDestinations; ++s) {
    const MidiEndpointRef old = gDests[kMidiFirstRealDest + s];
    // An endpoint that left its slot, or was replaced in it, is disconnected. Every endpoint in
    // the table is connected again on each rebuild, and a failure to connect is only printed.
    if (old != 0 && old != table[s]) midi->DisconnectDestination(old);
    if (table[s] != 0) {
      const int err = midi->ConnectDestination(table[s]);
      if (err != 0) {
        char name[64] = "";
        midi->Name(table[s], name, sizeof name);
        std::fprintf(stderr, "zalMora: cannot open the MIDI destination \"%s\" (error %d)\n", name,
                     err);
      }
      char name[64] = "";
      // The stored name changes only when the system gives one, so a device that is away keeps its
      // last name for menus and failure messages.
      if (midi->Name(table[s], name, sizeof name) == 0) CopyToField(gDestNames[s], 64, name);
    }
    gDests[kMidiFirstRealDest + s] = table[s];
    // used reaches the highest slot that has an id, away devices included: ids in slots 0 and 4
    // give 5.
    if (gDestIDs[s] != 0) used = s + 1;
    // A device back in its slot may be told about again.
    if (table[s] != 0) {
      // Slot s is destination number kMidiFirstRealDest + s + 1, so slot 0 is number 5.
      gSendFailed[kMidiFirstRealDest + s + 1].store(0, std::memory_order_relaxed);
      gSendFailureTold[kMidiFirstRealDest + s + 1] = false;
    }
  }
  gMaxRealPorts = used < kMaxOfferedDestinations ? used : kMaxOfferedDestinations;
  // Thru follows its slot to the slot's current endpoint. When the slot is empty, gThruDest is
  // left unchanged; because it is remembered with the slot, a later rebuild can move it once the
  // device returns.
  if (thruSlot >= 0 && table[thruSlot] != 0) gThruDest.store(table[thruSlot]);
  gThruSlot = thruSlot;
  gThruSlotRef = gThruDest.load();
  return used;
}

// ---- Synthesizer ---------------------------------------------------------------------------------

void SetSynthBackend(SynthBackend* backend) {
  // The lock keeps the backend from changing during a synthesizer call.
  std::lock_guard<std::mutex> lock(gSynthLock);
  gSynthInstalled = backend;
}

int InitQuickSynth() {
  std::lock_guard<std::mutex> lock(gSynthLock);
  // When the synthesizer is already open, this returns 1 without opening it again. With no
  // installed backend, the owned FluidSynth backend is made once and used. A failed Open keeps its
  // reason in LastSynthFailure and leaves gSynth null.
  if (gSynth != nullptr) return 1;
  SynthBackend* s = gSynthInstalled;
  if (s == nullptr) {
    if (!gSynthOwned) gSynthOwned = std::make_unique<FluidSynthBackend>();
    s = gSynthOwned.get();
  }
  if (!s->Open()) {
    LastSynthFailure() = s->FailureReason();
    return 0;
  }
  LastSynthFailure().clear();
  gSynth = s;
  return 1;
}

void KillQuickSynth() {
  // The flag is cleared before the lock is taken, so new PlayNote and SendControlData calls return
  // before the lock. The lock then waits for any call in progress to finish before Close.
  QTSynthAvailable.store(0, std::memory_order_release);
  std::lock_guard<std::mutex> lock(gSynthLock);
  if (gSynth != nullptr) gSynth->Close();
  gSynth = nullptr;
}

int StartQuickSynth() {
  // QTSynthAvailable takes the result, 1 or 0, so the early checks in the senders follow whether
  // the open worked.
  const int ok = InitQuickSynth();
  QTSynthAvailable.store(ok, std::memory_order_release);
  if (ok == 0) WarnAlert(kAlertSynthInit, SynthFailureDetail());
  return ok;
}

void PlayNote(short status, short note, short velocity) {
  if (QTSynthAvailable.load(std::memory_order_acquire) == 0) return;
  std::lock_guard<std::mutex> lock(gSynthLock);
  // gSynth is checked again under the lock, because KillQuickSynth may clear it between the flag
  // check and the lock.
  if (gSynth == nullptr) return;
  gSynth->NoteOn(status & 0x0F, note, velocity);
}

void SendControlData(short status, short data1, short data2) {
  if (QTSynthAvailable.load(std::memory_order_acquire) == 0) return;
  std::lock_guard<std::mutex> lock(gSynthLock);
  if (gSynth == nullptr) return;
  // Only note-off, control change, program change, channel pressure and pitch bend reach the
  // synthesizer. Polyphonic pressure (0xA0) and every other status are dropped.
  const int channel = status & 0x0F;
  switch (status & 0xF0) {
    case 0x80: gSynth->NoteOff(channel, data1); break;
    case 0xB0: gSynth->ControlChange(channel, data1, data2); break;
    case 0xC0: gSynth->ProgramChange(channel, data1); break;
    case 0xD0: gSynth->ChannelPressure(channel, data2); break;
    // Pitch bend joins two 7-bit bytes, with data 2 as the high part: data 1 0 and data 2 64 give
    // 8192, the centre.
    case 0xE0: gSynth->PitchBend(channel, (data2 & 0x7F) * 128 + (data1 & 0x7F)); break;
    default: break;
  }
}

// ---- Start-up and shutdown -----------------------------------------------------------------------

void SetMidiUiHooks(MidiUiHooks* hooks) { gUiHooks = hooks; }
MidiUiHooks& GetMidiUiHooks() { return gUiHooks != nullptr ? *gUiHooks : gDefaultUiHooks; }

const char* MidiUnavailableReason() { return gMidiUnavailable.c_str(); }

void InstallMidi(MidiSystem* system, bool installTick) {
  // A null system means the ALSA system is opened here. If that fails, the reason is kept and told
  // only once, even over repeated installs, until ResetMidiOutput.
  gMidiUnavailable.clear();
  if (system == nullptr) {
    std::string why;
    gOwnedMidi = OpenAlsaMidiSystem(&why);
    system = gOwnedMidi.get();
    if (system == nullptr) {
      gMidiUnavailable = why;
      if (!gToldNoMidi) {
        gToldNoMidi = true;
        std::fputs(("zalMora: " + why + "; running without MIDI\n").c_str(), stderr);
        GetMidiUiHooks().MidiUnavailable(why.c_str());
      }
    }
  }
  gMidi = system;
  // The table is emptied with or without MIDI, so sends find no destination when no system is
  // open.
  for (auto& d : gDests) d = 0;
  gMaxRealPorts = 0;
  if (gMidi != nullptr) {
    // 1. Client and ports.
    gMidi->CreateClient("ZalMora");
    // Each port flag is true only when its create call returned 0. Sends to system destinations
    // need gOutPort.
    gInPort.store(gMidi->CreateInputPort("Input port", &MidiThruProc, nullptr) == 0);
    gOutPort.store(gMidi->CreateOutputPort("Output port") == 0);
    gMidi->SetSetupChangedProc(&MidiSetupChanged, nullptr);
    // 2. Every source connected.
    ConnectMidiSources(true);
    // 3. The two virtual sources.
    gDests[0] = gMidi->CreateVirtualSource(kVirtualPortNames[0], kVirtualPort1ID);
    // The virtual sources become destination numbers 1 and 2.
    gDests[1] = gMidi->CreateVirtualSource(kVirtualPortNames[1], kVirtualPort2ID);
    // 4. The system's destinations, in the system's order, with the output port subscribed.
    for (auto& id : gDestIDs) id = 0;
    for (auto& name : gDestNames) name[0] = '\0';
    RebuildMidiDestinations();
  }
  // 5. Thru defaults and the kind names.
  gVirtual.store(gDests[0]);
  FillKindNames();
  gThruDest.store(0);
  QTSelected.store(0);
  // 6. The tick runs with or without MIDI.
  if (installTick) gTickInstalled = InstallEngineTick() || gTickInstalled;
}

void RemoveMidiPorts() {
  // The tick goes first, so that nothing is sent on ports being taken down.
  if (gTickInstalled) RemoveEngineTick();
  gTickInstalled = false;
  // The synthesizer is closed here only when it is marked available.
  if (QTSynthAvailable.load() != 0) KillQuickSynth();
  if (gMidi != nullptr) {
    gMidi->SetSetupChangedProc(nullptr, nullptr);
    DisconnectMidiSources();
    gInPort.store(false);
    gOutPort.store(false);
    gMidi->Dispose();
  }
  // gDestNames and any pending failure marks are not cleared here; ResetMidiOutput clears them.
  gMidi = nullptr;
  gOwnedMidi.reset();
  for (auto& d : gDests) d = 0;
  for (auto& id : gDestIDs) id = 0;
  gVirtual.store(0);
}

void CreateMidiMenus() {
  for (auto& name : gRealMidiPortNames) name[0] = '\0';
  int count = 0;
  // A device that left keeps its slot and its name, so that the items after it keep theirs.
  for (; count < gMaxRealPorts && count < kMaxOfferedDestinations; ++count) {
    // The name comes from the system when it gives one. Otherwise, for a device that is away or
    // when there is no MIDI, the last known name is used. count ends at gMaxRealPorts.
    if (gMidi == nullptr ||
        gMidi->Name(gDests[kMidiFirstRealDest + count], gRealMidiPortNames[count], 64) != 0)
      CopyToField(gRealMidiPortNames[count], 64, gDestNames[count]);
  }
  GetMidiUiHooks().DestinationsOffered(gRealMidiPortNames, count);
}

void ResetMidiOutput() {
  // The MIDI system is dropped without Dispose, and the owned one is freed. The synthesizer is
  // closed through KillQuickSynth before its backend is cleared.
  gMidi = nullptr;
  gOwnedMidi.reset();
  gInPort.store(false);
  gOutPort.store(false);
  for (auto& d : gDests) d = 0;
  gMaxRealPorts = 0;
  for (auto& name : gRealMidiPortNames) name[0] = '\0';
  for (auto& id : gDestIDs) id = 0;
  for (auto& name : gDestNames) name[0] = '\0';
  for (auto& f : gSendFailed) f.store(0);
  for (auto& t : gSendFailureTold) t = false;
  gSendFailedAny.store(false);
  gThruSlot = -1;
  gThruSlotRef = 0;
  gVirtual.store(0);
  gThruDest.store(0);
  QTSelected.store(0);
  KillQuickSynth();
  SetSynthBackend(nullptr);
  gPktlist.numPackets = 0;
  // Display entries go back to the empty state, where dispState -1 means that no line has sent.
  for (auto& d : MidiDisplayBuffer) {
    d.dispState.store(-1);
    d.dispLine.store(nullptr);
    d.dispAction.store(nullptr);
    d.dispPort.store(0);
    d.dispFresh.store(0);
    d.dispStatus.store(0);
    d.dispData1.store(0);
    d.dispData2.store(0);
  }
  for (auto& d : OSCDisplayBuffer) {
    d.dispState.store(-1);
    d.dispLine.store(nullptr);
    d.dispAction.store(nullptr);
    d.dispDest.store(0);
    d.dispFresh.store(0);
    d.dispKind.store(0);
    d.dispNumber.store(0);
    d.dispValue.store(0.0f);
  }
  // Both logs restart at entry 0 with every entry zeroed.
  LastMidiOutBuffer.writeIndex.store(0);
  LastMidiOutBuffer.readIndex.store(0);
  for (auto& e : LastMidiOutBuffer.entries) e = MidiEventEntry{};
  LastOSCOutBuffer.writeIndex.store(0);
  LastOSCOutBuffer.readIndex.store(0);
  for (auto& e : LastOSCOutBuffer.entries) e = OSCOutEntry{};
  // The hooks go back to the defaults, and the no-MIDI message may be told again.
  SetMidiUiHooks(nullptr);
  gToldNoMidi = false;
  gMidiUnavailable.clear();
}

}  // namespace zm
