// The ALSA sequencer calls the MIDI backend makes, behind an interface so that tests can put a
// scripted sequencer under the backend and check which calls it makes.
#pragma once

#include <alsa/asoundlib.h>
#include <poll.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/midi/midi_system.h"

namespace zm {

// One port of a sequencer client.
struct AlsaSeqPort {
  int client = 0;
  int port = 0;
  unsigned int caps = 0;
  std::string clientName;
  std::string portName;
};

class AlsaSeq {
 public:
  virtual ~AlsaSeq() = default;
  virtual int ClientId() = 0;
  virtual int SetClientName(const char* name) = 0;
  virtual int CreatePort(const char* name, unsigned int caps) = 0;
  virtual int DeletePort(int port) = 0;
  // Subscriptions: from another client's port to ours, and from ours to another client's port.
  virtual int ConnectFrom(int myPort, int client, int port) = 0;
  virtual int DisconnectFrom(int myPort, int client, int port) = 0;
  virtual int ConnectTo(int myPort, int client, int port) = 0;
  virtual int DisconnectTo(int myPort, int client, int port) = 0;
  // Every port of every client (our own and the system client included), in the system's order.
  virtual void Ports(std::vector<AlsaSeqPort>* out) = 0;
  virtual int PortNames(int client, int port, std::string* clientName, std::string* portName) = 0;
  // One event written straight to the sequencer (no output buffer).
  virtual int OutputDirect(snd_seq_event_t* ev) = 0;
  // The descriptors to poll for input; the number filled.
  virtual int PollDescriptors(pollfd* fds, int cap) = 0;
  // The next input event (-EAGAIN when there is none).
  virtual int Input(snd_seq_event_t** ev) = 0;
};

// The sequencer of this machine; null with the reason in *why when it cannot be opened.
std::unique_ptr<AlsaSeq> OpenAlsaSeq(std::string* why);

// The MIDI system over any sequencer (tests pass a scripted one).
std::unique_ptr<MidiSystem> MakeAlsaMidiSystem(std::unique_ptr<AlsaSeq> seq);

// The bytes with full status of one sequencer event; 0 for events that are no MIDI messages.
// out must hold 12 bytes (a parameter number event gives four controller messages).
int DecodeAlsaEvent(const snd_seq_event_t* ev, uint8_t* out);

}  // namespace zm
