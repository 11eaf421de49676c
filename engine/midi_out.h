// MIDI output: the MIDI system and the synthesizer the engine sends to, the destination table,
// the message sender, the two output logs and the display entries, MIDI start-up and shutdown.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/midi_events.h"
#include "engine/model.h"
#include "platform/capacities.h"
#include "platform/midi/midi_system.h"
#include "platform/midi_packet.h"
#include "platform/synth/synth.h"

namespace zm {

// ---- Destinations ------------------------------------------------------------------------------
inline constexpr int kMidiDestSlots = 19;      // gDests: 2 virtual sources, 2 empty, 15 destinations
inline constexpr int kMidiFirstRealDest = 4;   // gDests index of the first system destination
inline constexpr int kMaxMidiDestinations = 15;
inline constexpr int kMaxOfferedDestinations = 8;
inline constexpr int kMidiPortSynth = 3;        // midiPortSelect of the software synthesizer
inline constexpr uint32_t kVirtualPort1ID = FourCharCode("zMp1");
inline constexpr uint32_t kVirtualPort2ID = FourCharCode("zMp2");
// The names of the two virtual sources, as other programs and every popup of this one show them.
inline constexpr const char* kVirtualPortNames[2] = {"ZalMora Port 1", "ZalMora Port 2"};

// The MIDI system in use (null: running without MIDI).
extern MidiSystem* gMidi;
extern std::atomic<bool> gInPort;   // the input port exists
extern std::atomic<bool> gOutPort;  // the output port exists
extern MidiEndpointRef gDests[kMidiDestSlots];
extern int gMaxRealPorts;
extern char gRealMidiPortNames[kMaxOfferedDestinations][64];
// The virtual source thru plays on while gThruDest is none (set on the GUI thread, read by the
// MIDI input thread).
extern std::atomic<MidiEndpointRef> gVirtual;
extern std::atomic<MidiEndpointRef> gThruDest;
extern std::atomic<int> QTSelected;
extern std::atomic<int> QTSynthAvailable;
// The list every message is sent in (tick thread only).
extern MidiPacketList gPktlist;
// Short names of the message kinds, row (status >> 4) - 8.
extern char midin_arr[16][16];

// ---- Output records ----------------------------------------------------------------------------
// Written by the tick; the display reads them and clears dispFresh. An entry is kept per line
// position; dispState and dispLine (the line's own source record) tell which line of which state
// sent it, so that a line shows only what it sent itself, whatever took its position since.
struct MidiDisplayEntry {
  std::atomic<int> dispState{-1};
  std::atomic<const void*> dispLine{nullptr};
  std::atomic<_action*> dispAction{nullptr};
  std::atomic<int> dispPort{0};
  std::atomic<int> dispFresh{0};
  std::atomic<int> dispStatus{0};
  std::atomic<int> dispData1{0};
  std::atomic<int> dispData2{0};
};
struct OSCDisplayEntry {
  std::atomic<int> dispState{-1};
  std::atomic<const void*> dispLine{nullptr};
  std::atomic<_action*> dispAction{nullptr};
  std::atomic<int> dispDest{0};
  std::atomic<int> dispFresh{0};
  std::atomic<int> dispKind{0};
  std::atomic<int> dispNumber{0};
  std::atomic<float> dispValue{0.0f};
};
extern MidiDisplayEntry MidiDisplayBuffer[kLinesPerState];
extern OSCDisplayEntry OSCDisplayBuffer[kLinesPerState];

// The log of sent MIDI messages: 1024 entries, the write index wraps after entry 1023. The tick
// writes entries field by field and then publishes the write index; the read index is the
// display's. Readers take entries with ReadMidiOutLog.
struct MidiOutLog {
  std::atomic<int> writeIndex{0};
  std::atomic<int> readIndex{0};
  MidiEventEntry entries[kOutputLogEntries]{};
};
struct OSCOutEntry {
  int outDest;
  int outKind;
  int outNumber;
  float outValue;
};
struct OSCOutRing {
  std::atomic<int> writeIndex{0};
  std::atomic<int> readIndex{0};
  OSCOutEntry entries[kOutputLogEntries]{};
};
extern MidiOutLog LastMidiOutBuffer;
extern OSCOutRing LastOSCOutBuffer;
MidiEventEntry ReadMidiOutLog(int index);
OSCOutEntry ReadOSCOutLog(int index);

// ---- Sending -----------------------------------------------------------------------------------
// Sends one message of `count` bytes (status first) by the action's midiPortSelect and records it
// when it went out. The bytes must be valid (status 0x80..0xEF, data below 0x80).
void SendMidiMessage(int patchIndex, _action* action, const uint8_t* bytes, int count);
// Records one sent MIDI message (`bytes` holds at least the status and data 1).
void StoreMidiData(_action* action, int patchIndex, int port, const MidiPacket* packet);
// Records one sent OSC message (value in user units).
void StoreOSCData(_action* action, int patchIndex, int number, float value);

// ---- Software synthesizer ------------------------------------------------------------------------
// The synthesizer InitQuickSynth opens; null (the default) uses FluidSynth with the SoundFont.
// Not owned. Set only while the synthesizer is closed.
void SetSynthBackend(SynthBackend* backend);
// 1 when the synthesizer and its 16 channels are open, 0 otherwise.
int InitQuickSynth();
void KillQuickSynth();
// Opens the synthesizer, sets QTSynthAvailable and raises alert 16 when it cannot be opened.
int StartQuickSynth();
// Drive the synthesizer; one call at a time (tick and MIDI thru). Dropped when it is not open.
void PlayNote(short status, short note, short velocity);
void SendControlData(short status, short data1, short data2);

// ---- Start-up and shutdown ---------------------------------------------------------------------
// What the MIDI set-up shows in the user interface.
class MidiUiHooks {
 public:
  virtual ~MidiUiHooks() = default;
  // The destination popups get the names of the first `count` destinations (item n + 4).
  virtual void DestinationsOffered(const char (*names)[64], int count) {
    (void)names;
    (void)count;
  }
  // The MIDI-input popup gets these source names (item i + 2), replacing the old ones.
  virtual void SourcesListed(const char (*names)[64], int count) {
    (void)names;
    (void)count;
  }
  // No MIDI system could be opened; the program runs on without MIDI. Told once.
  virtual void MidiUnavailable(const char* reason) { (void)reason; }
  // Sending to a destination failed (a negative error); told once per destination until it is
  // found again.
  virtual void SendFailed(const char* name, int error) {
    (void)name;
    (void)error;
  }
};
// Not owned; null restores the defaults (nothing shown).
void SetMidiUiHooks(MidiUiHooks* hooks);
MidiUiHooks& GetMidiUiHooks();

// MIDI start-up: client, ports, sources, virtual sources, destinations, and the processing tick.
// `system` null opens the ALSA sequencer; when it cannot be opened the program says so once and
// runs on without MIDI. The tick is installed in every case (installTick false: tests drive it).
void InstallMidi(MidiSystem* system = nullptr, bool installTick = true);
// MIDI shutdown: the synthesizer, the connections, the ports and the tick.
void RemoveMidiPorts();
// Fills the destination names and offers them to the user interface.
void CreateMidiMenus();
// Builds the destination table from the system's destinations and subscribes the output port to
// each. A device keeps its slot (found by its stable id, or by its endpoint when it was renamed)
// while it is away, so actions sending to it reach it again when it comes back; new devices take
// free slots. Returns the slots in use. GUI thread, with the engine paused once it runs.
int RebuildMidiDestinations();
// Tells the failed sends the tick marked, once per destination (GUI thread).
void ReportMidiSendFailures();
// Why MIDI is not available ("" when it is).
const char* MidiUnavailableReason();

// Back to the start values; the MIDI system and the synthesizer are forgotten, not closed (tests).
void ResetMidiOutput();

}  // namespace zm
