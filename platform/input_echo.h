// Recent output, to tell the program's own output coming back as input.
//
// A line that listens to what its own action sends (OSC sent to the program's own input port, or
// echoed back by another program; MIDI sent to "Midi Through" and heard again) makes a feedback
// loop: every run sends a message that starts the next run. The senders note a fingerprint of
// each message they send; a reader that hears a message whose fingerprint went out a moment ago
// (the same address and value, within kEchoWindowUs) marks that one entry as a possible echo, and
// runs take such entries at most one run a period. Everything else (messages the program did not
// send, or equal to output from longer ago) is acted on at once, whatever else waits, but for a
// note message that comes after a held-back note of its own channel and key: it waits with that
// note and acts after it, so that a release never comes before its note.
//
// Lock-free: any thread notes, any thread asks. A lost race only makes one message unpaced.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zm {

// FNV-1a over the bytes, never 0.
uint64_t OutputFingerprint(const void* bytes, size_t size) noexcept;
// A MIDI channel message: status byte (note-off as note-on with data 2 = 0) and its data bytes.
uint64_t MidiFingerprint(uint8_t status, uint8_t data1, uint8_t data2) noexcept;

// The sender: `fingerprint` went out now.
void NoteSentOutput(uint64_t fingerprint) noexcept;
// How long after it was sent a message heard again counts as the output coming back: a loop
// hands it back within microseconds; input equal to older output is the user's own.
inline constexpr uint32_t kEchoWindowUs = 4000;
// The reader: true when `fingerprint` went out within the last kEchoWindowUs.
bool IsEchoOfOutput(uint64_t fingerprint) noexcept;
// Forgets every noted output (tests).
void ClearSentOutput() noexcept;

}  // namespace zm
