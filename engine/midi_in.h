// MIDI input: the read callback with MIDI thru, the input and monitor rings, the MIDI activity
// check, and the source side of the MIDI set-up.
#pragma once

#include <atomic>

#include "engine/midi_events.h"
#include "engine/model.h"
#include "platform/midi_packet.h"

namespace zm {

inline constexpr int kMaxMidiSources = 19;

// The connected sources, in the system's order (GUI thread; the read callback reads the ids
// through the reference each connection carries).
extern int gMaxMidinPorts;
extern std::atomic<int> gMidiSourceIDs[kMaxMidiSources];
extern char gMidiSourceStrings[kMaxMidiSources][64];
// The source whose messages pass thru (its unique id).
extern std::atomic<int> gThruPortID;
// Messages the read callback left out of the input ring because it was full (input waits there
// while the engine is paused); the monitor ring still gets them.
extern std::atomic<uint64_t> gMidiInputDrops;

// The read callback of the input port; srcRef points at the source's entry of gMidiSourceIDs.
// A note-off (0x8n, or 0x9n of velocity 0) that finds the input ring full is not left out: it
// waits beside the ring (one mark per source, channel and note) and goes into the ring before
// any later message as soon as there is room; a run takes the ones still waiting when it has
// taken everything in the ring (TakeWaitingNoteOff).
void MidiThruProc(const MidiPacketList* list, void* readRef, void* srcRef);

// 1 when the entry at ringIndex (offered in this tick) matches this source; the source then
// holds its values.
int GetRawMIDI(_msrc* source, int patchIndex, int ringIndex, int isLast);
// The input entries a run offers to its MIDI lines: the entries published and not taken yet,
// oldest first, each offered in that one run only (empty when nothing came). `one`: only the
// oldest. `takeEchoes` false: a loop's returns of the program's own output are held back, with
// the later entries of their controls (port, kind and channel).
using MidiOffer = InputOffer;
// Before the walk: the entries of this run.
MidiOffer BeginMidiOffer(bool one = false, bool takeEchoes = true);
// After the walk: the offered entries are taken and the read index moves past them (the writer
// stays off them until then); held-back ones stay.
void EndMidiOffer(const MidiOffer& offer);
// The slot of the input ring's entries that its indexes never reach (they wrap after
// kInputRingLastSlot): a run puts a note-off it takes from beside the ring there.
inline constexpr int kWaitingNoteOffSlot = kInputRingSlots - 1;
static_assert(kWaitingNoteOffSlot > kInputRingLastSlot);
// The most note-offs that can wait beside the ring at once.
inline constexpr int kMaxWaitingNoteOffs = (kMaxMidiSources + 1) * 16 * 128;
// For a run that has taken every entry of the input ring it would take: one note-off that found
// the ring full and still waits beside it, offered alone from kWaitingNoteOffSlot (empty when
// none is left to take). It came after every entry the ring held, so it acts after them:
// returns held back are passed as newer entries of other controls pass them, but a note-off of a
// control (source and channel) in `held` (the order keys of the entries held back,
// InputRingIndexes::HeldBackKeys) keeps waiting, so that it acts after that control's held
// notes. The waiting ones act in no particular order among themselves (each ends its own note).
MidiOffer TakeWaitingNoteOff(const HeldKeys& held);
// The order key of a MIDI input entry: its control as the MIDI lines match it (the source's
// unique id, the status kind and the channel), exact and never 0.
uint64_t MidiOrderKey(int port, int status, int channel) noexcept;
// Whether a note-off may wait beside the ring (one atomic load: asked on every run).
bool NoteOffsMayWait();
// The ring indexes of the offered entries that match `source` (port, channel, status), oldest
// first, at most `max` (the newest ones). Each of them acts.
int MidiOfferMatches(const _msrc* source, const MidiOffer& offer, int* out, int max);

// Behaviour modes 1..3 on the chosen value; 0 stops, 1 goes on.
int CheckMIDIBehaviour(_msrc* source, _action* action, float* value);

// Connects every source to the input port and lists it; at start-up the names are shortened.
void ConnectMidiSources(bool shortenNames);
// Disconnects the listed sources from the input port.
void DisconnectMidiSources();
// Marks the MIDI lines whose source is not connected.
void MakeMIDIConnections();
// Takes the source side down (the destination items of the popups, the connections).
void FreeMidiPorts();
// Rebuilds the source side with full names and marks the MIDI lines again.
void Check4InPorts();
// GUI thread (the GUI timer): rebuilds the source side once after the MIDI system reported that
// sources or destinations came or went; true when it did.
bool RebuildMidiSourcesIfChanged();
// The set-up-changed procedure given to the MIDI system (any thread; only sets a flag).
void MidiSetupChanged(void* refCon);

// A source name for the lists at start-up: longer than 7 characters, its first 3 and last 5.
void ShortenMidiSourceName(const char* name, char* out, size_t cap);

// Empties both rings and the source list (tests).
void ResetMidiInput();

}  // namespace zm
