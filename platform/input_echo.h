// Recent output, to tell the program's own output coming back as input.
//
// A line that listens to what its own action sends (OSC sent to the program's own input port, or
// echoed back by another program; MIDI sent to "Midi Through" and heard again) makes a feedback
// loop: every run sends a message that starts the next run. The senders note a fingerprint of
// each message they send, and whether the run that sent it was acting on a message that was
// itself such a return. A reader that hears a message whose fingerprint went out a moment ago
// (the same address and value, within kEchoWindowUs) marks its entry with what it may be:
// - the first return of output the program made from other input (a fader moved back over the
//   values a thru line has just sent on, a controller that repeats its value once, a loop heard
//   for the first time): it acts at once, as any input does;
// - the second time round: it equals output the program made from a first return, within the
//   window each. Only a loop keeps doing that, and runs take such entries at most one run a
//   period; the input of its control (its port, kind and channel; its address) that comes after
//   one held back waits with it and acts after it, in the order it came. Everything else acts at
//   once.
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

// The sender: `fingerprint` went out now (made from a return when the run says so, below).
void NoteSentOutput(uint64_t fingerprint) noexcept;
// The runs: what goes out from now on is made from a message that was a return of the program's
// own output (true) or not. Runs never overlap, so one switch serves them all.
void SetOutputFromReturn(bool fromReturn) noexcept;

// How long after it was sent a message heard again counts as the output coming back: a loop
// hands it back within microseconds; input equal to older output is the user's own.
inline constexpr uint32_t kEchoWindowUs = 4000;

// What a message heard is (the marks of an input ring entry).
inline constexpr uint8_t kNoReturn = 0;      // no output like it within the window
inline constexpr uint8_t kFirstReturn = 1;   // equals output made from other input: acts at once
inline constexpr uint8_t kLoopReturn = 2;    // equals output made from a return: paced
// The reader: what `fingerprint` is, measured against the output of the last kEchoWindowUs.
uint8_t ReturnOfOutput(uint64_t fingerprint) noexcept;
// How many messages heard were returns of each kind (kFirstReturn, kLoopReturn), ever.
uint64_t ReturnsHeard(uint8_t kind) noexcept;
// Forgets every noted output (tests).
void ClearSentOutput() noexcept;

}  // namespace zm
