// The MIDI system layer: one client with an input port, an output port and virtual sources, the
// system's sources and destinations, and sending packet lists.
//
// Backends: the ALSA sequencer (alsa_midi.h) and an in-memory loopback for tests (loopback_midi.h).
// Calls return 0 on success and a negative number on failure, like the system calls under them.
//
// Threads: set-up, enumeration and connection calls run on the GUI thread (or at start-up). Send
// and Received may run on the tick and on the input thread at the same time (MIDI thru); a backend
// makes them safe for that without blocking. The read procedure and the set-up-changed procedure
// run on the backend's input thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fourcc.h"
#include "platform/midi_packet.h"

namespace zm {

// An endpoint (a source, a destination or one of our virtual sources); 0 is none.
using MidiEndpointRef = uint32_t;

// Receives every packet list read from a connected source. readRef is the input port's reference,
// srcRef the reference given when that source was connected.
using MidiReadProc = void (*)(const MidiPacketList* list, void* readRef, void* srcRef);
// Told that sources or destinations appeared or left.
using MidiSetupChangedProc = void (*)(void* refCon);

// Longest endpoint name kept (characters before the terminating zero).
inline constexpr int kMidiNameChars = 63;

class MidiSystem {
 public:
  virtual ~MidiSystem() = default;

  virtual int CreateClient(const char* name) = 0;
  virtual int CreateInputPort(const char* name, MidiReadProc proc, void* readRef) = 0;
  virtual int CreateOutputPort(const char* name) = 0;
  // A source that other programs read; 0 when it cannot be made.
  virtual MidiEndpointRef CreateVirtualSource(const char* name, uint32_t uniqueID) = 0;
  // Set-up changes are reported to proc from now on (null stops them).
  virtual void SetSetupChangedProc(MidiSetupChangedProc proc, void* refCon) = 0;

  // The system's endpoints, our own client left out, in the system's order.
  virtual int NumberOfSources() = 0;
  virtual MidiEndpointRef GetSource(int index) = 0;
  virtual int NumberOfDestinations() = 0;
  virtual MidiEndpointRef GetDestination(int index) = 0;
  // The endpoint's stable 32-bit id (0 when unknown).
  virtual uint32_t UniqueID(MidiEndpointRef endpoint) = 0;
  // Copies the endpoint's name (at most cap - 1 bytes, cut at a character boundary).
  virtual int Name(MidiEndpointRef endpoint, char* out, size_t cap) = 0;

  // Connects a source to the input port; its packet lists reach the read procedure with srcRef.
  virtual int ConnectSource(MidiEndpointRef source, void* srcRef) = 0;
  virtual int DisconnectSource(MidiEndpointRef source) = 0;

  // Subscribes the output port to a destination, so that a device behind it (a kernel MIDI port
  // opens its device only for a subscriber) takes what Send addresses to it; 0 when it already is.
  virtual int ConnectDestination(MidiEndpointRef destination) {
    (void)destination;
    return 0;
  }
  virtual int DisconnectDestination(MidiEndpointRef destination) {
    (void)destination;
    return 0;
  }

  // Sends through the output port to a destination.
  virtual int Send(MidiEndpointRef destination, const MidiPacketList* list) = 0;
  // Hands a packet list to the readers of one of our virtual sources.
  virtual int Received(MidiEndpointRef virtualSource, const MidiPacketList* list) = 0;

  // Disposes the ports and virtual sources and stops the input thread.
  virtual void Dispose() = 0;
};

// The stable id of an endpoint from its client and port names: FNV-1a (32 bits) of
// "client name:port name".
uint32_t MidiEndpointID(const char* clientName, const char* portName);

// Splits the bytes of one packet into complete channel and system real-time messages with full
// status bytes; calls fn(bytes, count) for each. Data bytes without a status, incomplete messages
// and system common/exclusive bytes are skipped.
template <class Fn>
void ForEachMidiMessage(const uint8_t* data, int length, Fn&& fn) {
  int i = 0;
  while (i < length) {
    const uint8_t b = data[i];
    int size = 1;
    if (b >= 0xF8) {
      fn(data + i, 1);
    } else if (b >= 0x80 && b < 0xF0) {
      const int hi = b & 0xF0;
      size = (hi == 0xC0 || hi == 0xD0) ? 2 : 3;
      if (i + size > length) return;
      bool complete = true;
      for (int k = 1; k < size; ++k) complete = complete && data[i + k] < 0x80;
      if (!complete) {
        size = 1;
      } else {
        fn(data + i, size);
      }
    }
    i += size;
  }
}

}  // namespace zm
