// Recent output, to tell the program's own output coming back as input.
//
// A line that listens to what its own action sends (OSC sent to the program's own input port, or
// echoed back by another program; MIDI sent to "Midi Through" and heard again) makes a feedback
// loop: every run sends a message that starts the next run. The senders note a fingerprint of
// each message they send; a reader that hears a message whose fingerprint was sent within the
// last second marks its wake as an echo, and the tick driver paces echo runs to one a period.
// Separate input (messages the program did not send) is acted on at once as before.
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
// The reader: true when `fingerprint` went out within the last second.
bool IsRecentOutput(uint64_t fingerprint) noexcept;
// Forgets every noted output (tests).
void ClearSentOutput() noexcept;

}  // namespace zm
