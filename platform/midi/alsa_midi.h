// The MIDI system on the ALSA sequencer.
//
// One duplex sequencer client. The input port is a private writable port to which the sources are
// subscribed; the output port is subscribed to each destination offered (a kernel MIDI port opens
// its device only for a subscriber) and addresses every event directly; each virtual source is a
// subscribable read port whose events go to its subscribers. A reader thread polls the client,
// decodes each event into one packet of full-status bytes (clock and start as 1-byte packets) and
// calls the read procedure with the reference of the source it came from; port announcements from
// the system client report set-up changes.
//
// Every event is written with snd_seq_event_output_direct as a fixed-length event, which is one
// write on the client's file descriptor and shares no buffer, so the tick and the reader thread
// (MIDI thru) may send at the same time without a lock.
#pragma once

#include <memory>
#include <string>

#include "platform/midi/midi_system.h"

namespace zm {

// Opens the sequencer; null with the reason in *why when it cannot be opened (no /dev/snd/seq).
std::unique_ptr<MidiSystem> OpenAlsaMidiSystem(std::string* why);

}  // namespace zm
