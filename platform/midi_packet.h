// A list of MIDI packets, as the MIDI input layer hands them to the read callback.
//
// Each packet holds the bytes of one or more complete MIDI messages with full status bytes (the
// ALSA input layer fills one message per packet; tests may put several in one). The clock (0xF8)
// and start (0xFA) system real-time messages arrive as 1-byte packets.
#pragma once

#include <cstdint>

namespace zm {

inline constexpr int kMidiPacketMaxBytes = 256;
inline constexpr int kMidiPacketListMax = 64;

struct MidiPacket {
  uint64_t timeStamp = 0;  // nanoseconds on CLOCK_MONOTONIC, 0 = now
  uint16_t length = 0;     // bytes used in data (at most kMidiPacketMaxBytes)
  uint8_t data[kMidiPacketMaxBytes] = {};
};

struct MidiPacketList {
  uint32_t numPackets = 0;  // packets used (at most kMidiPacketListMax)
  MidiPacket packet[kMidiPacketListMax];

  // Appends one packet; false when the list is full or the bytes do not fit.
  bool Add(const uint8_t* bytes, int count) {
    if (numPackets >= static_cast<uint32_t>(kMidiPacketListMax) || count < 0 || count > kMidiPacketMaxBytes)
      return false;
    MidiPacket& p = packet[numPackets++];
    p.timeStamp = 0;
    p.length = static_cast<uint16_t>(count);
    for (int i = 0; i < count; ++i) p.data[i] = bytes[i];
    return true;
  }
};

}  // namespace zm
