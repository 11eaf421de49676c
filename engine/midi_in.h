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

// The read callback of the input port; srcRef points at the source's entry of gMidiSourceIDs.
void MidiThruProc(const MidiPacketList* list, void* readRef, void* srcRef);

// 1 when the entry at ringIndex (offered in this tick) matches this source; the source then
// holds its values.
int GetRawMIDI(_msrc* source, int patchIndex, int ringIndex, int isLast);
// The input entries a tick offers to its MIDI lines: every entry published since the last tick,
// oldest `first` to `newest`, each offered in that one tick only (empty when nothing came).
using MidiOffer = InputOffer;
// Tick, before the walk: the entries of this tick.
MidiOffer BeginMidiOffer();
// Tick, after the walk: the read index moves past the newest entry offered (the writer stays off
// the offered entries until then).
void EndMidiOffer(const MidiOffer& offer);
// The ring indexes of the offered entries that match `source` (port, channel, status), oldest
// first, at most `max` (the newest ones): every note message, since each note-on and note-off
// counts; for controllers, program changes, pressure and pitch bend only the newest unless
// `everyValue` (a line whose action counts or accumulates needs each value).
int MidiOfferMatches(const _msrc* source, const MidiOffer& offer, bool everyValue, int* out, int max);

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
