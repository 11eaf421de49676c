/*
 * Implements MidiSystem over the ALSA sequencer. AlsaSeq is the narrow sequencer interface:
 * RealAlsaSeq calls alsa-lib, and MakeAlsaMidiSystem accepts any other implementation.
 * AlsaMidiSystem packs client/port pairs into endpoint refs, encodes outgoing packet bytes as
 * sequencer events and decodes incoming events back into MIDI bytes. CreateInputPort starts a
 * reader thread that polls the sequencer and a wake pipe. That thread passes announcements to the
 * setup-changed proc and data to the read proc, with the ref ConnectSource stored for the source.
 * Dispose stops and joins that thread before it closes the pipe and deletes ports.
 */
#include "platform/midi/alsa_midi.h"

#include "platform/midi/alsa_seq.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/text.h"

namespace zm {

namespace {

// Tag in the high byte of every ref made here. SplitRef refuses refs without it, so 0, the answer
// for no endpoint, never splits.
constexpr uint32_t kRefTag = 0x01000000u;
// Sources connected at once; ConnectSource answers -ENOSPC beyond this.
constexpr int kMaxConnections = 64;
// Virtual sources kept; CreateVirtualSource answers 0 beyond this.
constexpr int kMaxVirtualSources = 4;

// Keeps only the low 8 bits of client and port: client 129, port 0 gives 0x01008100.
MidiEndpointRef MakeRef(int client, int port) {
  return kRefTag | (uint32_t(client & 0xFF) << 8) | uint32_t(port & 0xFF);
}
bool SplitRef(MidiEndpointRef ref, int* client, int* port) {
  if ((ref & 0xFF000000u) != kRefTag) return false;
  *client = int((ref >> 8) & 0xFF);
  *port = int(ref & 0xFF);
  return true;
}

// Fills ev from one complete message; false for messages the sequencer has no event for.
bool EncodeEvent(const uint8_t* m, int size, snd_seq_event_t* ev) {
  const int ch = m[0] & 0x0F;
  switch (m[0] & 0xF0) {
    // Each case fills ev first and then reports whether size fits the status: 3 bytes for two-data
    // messages, 2 for program change and channel pressure.
    case 0x80: snd_seq_ev_set_noteoff(ev, ch, m[1], m[2]); return size == 3;
    case 0x90: snd_seq_ev_set_noteon(ev, ch, m[1], m[2]); return size == 3;
    case 0xA0: snd_seq_ev_set_keypress(ev, ch, m[1], m[2]); return size == 3;
    case 0xB0: snd_seq_ev_set_controller(ev, ch, m[1], m[2]); return size == 3;
    case 0xC0: snd_seq_ev_set_pgmchange(ev, ch, m[1]); return size == 2;
    case 0xD0: snd_seq_ev_set_chanpress(ev, ch, m[1]); return size == 2;
    // Data bytes are LSB first, and the value is centred on 0: E0 00 40 gives (0x40<<7 | 0) - 8192
    // = 0.
    case 0xE0: snd_seq_ev_set_pitchbend(ev, ch, ((m[2] << 7) | m[1]) - 8192); return size == 3;
    default: break;
  }
  // Only clock, start, continue and stop among system messages are encoded; system exclusive and
  // the rest return false and are skipped by Output.
  switch (m[0]) {
    case 0xF8: ev->type = SND_SEQ_EVENT_CLOCK; return true;
    case 0xFA: ev->type = SND_SEQ_EVENT_START; return true;
    case 0xFB: ev->type = SND_SEQ_EVENT_CONTINUE; return true;
    case 0xFC: ev->type = SND_SEQ_EVENT_STOP; return true;
    default: return false;
  }
}

}  // namespace

// Writes 1 to 12 bytes into out and returns the count, or 0 for types with no MIDI form. out must
// hold 12 bytes, the size of a parameter-number event.
int DecodeAlsaEvent(const snd_seq_event_t* ev, uint8_t* out) {
  // Clamps to 0..127 so a data byte never carries the status bit: velocity 200 becomes 127.
  auto d7 = [](int v) { return uint8_t(v < 0 ? 0 : (v > 127 ? 127 : v)); };
  // Read through the control member; note events take their channel from the note member instead.
  const uint8_t ch = ev->data.control.channel & 0x0F;
  switch (ev->type) {
    case SND_SEQ_EVENT_NOTEON:
      out[0] = 0x90 | (ev->data.note.channel & 0x0F);
      out[1] = d7(ev->data.note.note);
      out[2] = d7(ev->data.note.velocity);
      return 3;
    case SND_SEQ_EVENT_NOTEOFF:
      out[0] = 0x80 | (ev->data.note.channel & 0x0F);
      out[1] = d7(ev->data.note.note);
      out[2] = d7(ev->data.note.velocity);
      return 3;
    case SND_SEQ_EVENT_KEYPRESS:
      out[0] = 0xA0 | (ev->data.note.channel & 0x0F);
      out[1] = d7(ev->data.note.note);
      out[2] = d7(ev->data.note.velocity);
      return 3;
    case SND_SEQ_EVENT_CONTROLLER:
      out[0] = 0xB0 | ch;
      out[1] = d7(int(ev->data.control.param));
      out[2] = d7(ev->data.control.value);
      return 3;
    // A 14-bit controller below 32 becomes an MSB on cc and an LSB on cc+32: cc 7, value 1000
    // gives B0 07 07 then B0 27 68.
    case SND_SEQ_EVENT_CONTROL14: {
      const int cc = int(ev->data.control.param);
      const int v = ev->data.control.value;
      out[0] = 0xB0 | ch;
      if (cc >= 0 && cc < 32) {
        out[1] = uint8_t(cc);
        out[2] = uint8_t((v >> 7) & 0x7F);
        out[3] = 0xB0 | ch;
        out[4] = uint8_t(cc + 32);
        out[5] = uint8_t(v & 0x7F);
        return 6;
      }
      // Controllers 32 and up have no LSB partner, so only the value's low 7 bits are sent.
      out[1] = d7(cc);
      out[2] = uint8_t(v & 0x7F);
      return 3;
    }
    case SND_SEQ_EVENT_REGPARAM:
    case SND_SEQ_EVENT_NONREGPARAM: {
      // The four controller messages a device sends for a parameter number: the number's MSB
      // and LSB (101/100 registered, 99/98 not), then data entry MSB (6) and LSB (38).
      const bool registered = ev->type == SND_SEQ_EVENT_REGPARAM;
      // Number and value are masked to 14 bits, and each is split into a 7-bit MSB and LSB below.
      const unsigned int param = ev->data.control.param & 0x3FFF;
      const unsigned int v = unsigned(ev->data.control.value) & 0x3FFF;
      const uint8_t cc[4] = {uint8_t(registered ? 101 : 99), uint8_t(registered ? 100 : 98), 6, 38};
      const uint8_t val[4] = {uint8_t(param >> 7), uint8_t(param & 0x7F), uint8_t(v >> 7),
                              uint8_t(v & 0x7F)};
      for (int k = 0; k < 4; ++k) {
        out[3 * k] = 0xB0 | ch;
        out[3 * k + 1] = cc[k];
        out[3 * k + 2] = val[k];
      }
      // Four 3-byte messages, the longest output of this function.
      return 12;
    }
    case SND_SEQ_EVENT_PGMCHANGE:
      out[0] = 0xC0 | ch;
      out[1] = d7(ev->data.control.value);
      return 2;
    case SND_SEQ_EVENT_CHANPRESS:
      out[0] = 0xD0 | ch;
      out[1] = d7(ev->data.control.value);
      return 2;
    case SND_SEQ_EVENT_PITCHBEND: {
      // The sequencer's value is signed around 0; adding 8192 and clamping gives the 14-bit wire
      // value. -8192 becomes E0 00 00 and 8191 becomes E0 7F 7F.
      int v = ev->data.control.value + 8192;
      v = v < 0 ? 0 : (v > 16383 ? 16383 : v);
      out[0] = 0xE0 | ch;
      out[1] = uint8_t(v & 0x7F);
      out[2] = uint8_t(v >> 7);
      return 3;
    }
    case SND_SEQ_EVENT_CLOCK: out[0] = 0xF8; return 1;
    case SND_SEQ_EVENT_START: out[0] = 0xFA; return 1;
    case SND_SEQ_EVENT_CONTINUE: out[0] = 0xFB; return 1;
    case SND_SEQ_EVENT_STOP: out[0] = 0xFC; return 1;
    default: return 0;
  }
}

namespace {

// Has at most one input port, one output port and four virtual sources. The reader thread shares
// the atomics with the other calls, plus readProc_ and readRef_, which are set before it starts.
class AlsaMidiSystem final : public MidiSystem {
 public:
  // self_ is read through seq_, which works only because seq_ is declared before self_.
  explicit AlsaMidiSystem(std::unique_ptr<AlsaSeq> seq) : seq_(std::move(seq)), self_(seq_->ClientId()) {}
  ~AlsaMidiSystem() override { Dispose(); }

  int CreateClient(const char* name) override { return seq_->SetClientName(name); }

  int CreateInputPort(const char* name, MidiReadProc proc, void* readRef) override {
    // A second input port, or a null proc, is refused.
    if (inPort_ >= 0 || proc == nullptr) return -EINVAL;
    // The wake pipe first: without it the reader thread could not be stopped, and a port
    // without a reader would take subscriptions that nobody reads.
    if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
      // errno is saved before fprintf can change it.
      const int err = -errno;
      wake_[0] = wake_[1] = -1;
      std::fprintf(stderr, "zalMora: no MIDI input: %s\n", std::strerror(-err));
      return err;
    }
    const int port = seq_->CreatePort(name, SND_SEQ_PORT_CAP_WRITE);
    if (port < 0) {
      // Closes the pipe again so that a later call starts from nothing.
      for (int& fd : wake_) {
        close(fd);
        fd = -1;
      }
      return port;
    }
    inPort_ = port;
    readProc_ = proc;
    readRef_ = readRef;
    // Port announcements tell when sources or destinations come, go or change their names.
    announceError_ = seq_->ConnectFrom(inPort_, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    // Only device notices are lost; input still works, so the port is kept.
    if (announceError_ < 0)
      std::fprintf(stderr,
                   "zalMora: MIDI devices plugged in or out are not noticed until the next start "
                   "(cannot read the sequencer's announcements: %s)\n",
                   snd_strerror(announceError_));
    // Cleared before the thread starts, because an earlier Dispose leaves it true.
    stop_.store(false);
    // The thread captures this; Dispose joins it before any member is destroyed.
    reader_ = std::thread([this] { ReadLoop(); });
    return 0;
  }

  int CreateOutputPort(const char* name) override {
    if (outPort_ >= 0) return -EINVAL;
    const int port = seq_->CreatePort(name, SND_SEQ_PORT_CAP_READ);
    if (port < 0) return port;
    outPort_ = port;
    return 0;
  }

  MidiEndpointRef CreateVirtualSource(const char* name, uint32_t uniqueID) override {
    // 0 is a ref that SplitRef refuses everywhere.
    if (virtualCount_ >= kMaxVirtualSources) return 0;
    // Readable and subscribable so that other clients can connect to it; Received sends to those
    // subscribers.
    const int port = seq_->CreatePort(name, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    if (port < 0) return 0;
    virtual_[virtualCount_++] = {port, uniqueID};
    return MakeRef(self_, port);
  }

  // refCon is stored before proc, and Dispatch loads proc first. So a reader that sees the new
  // proc also sees its refCon.
  void SetSetupChangedProc(MidiSetupChangedProc proc, void* refCon) override {
    setupRef_.store(refCon);
    setupProc_.store(proc);
  }

  // Rebuilds sources_ on each call. GetSource indexes the list this call built, so counting must
  // come before indexing.
  int NumberOfSources() override {
    Enumerate(SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, &sources_);
    return int(sources_.size());
  }
  // Out of range gives 0, a ref no other call accepts.
  MidiEndpointRef GetSource(int index) override {
    return index >= 0 && index < int(sources_.size()) ? sources_[size_t(index)] : 0;
  }
  int NumberOfDestinations() override {
    Enumerate(SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, &destinations_);
    return int(destinations_.size());
  }
  MidiEndpointRef GetDestination(int index) override {
    return index >= 0 && index < int(destinations_.size()) ? destinations_[size_t(index)] : 0;
  }

  // Own virtual ports answer the id given at creation. Other ports answer MidiEndpointID of their
  // client and port names, or 0 when the names cannot be read.
  uint32_t UniqueID(MidiEndpointRef endpoint) override {
    int client = 0, port = 0;
    if (!SplitRef(endpoint, &client, &port)) return 0;
    if (client == self_) {
      for (int i = 0; i < virtualCount_; ++i)
        if (virtual_[i].port == port) return virtual_[i].id;
      return 0;
    }
    std::string cname, pname;
    if (seq_->PortNames(client, port, &cname, &pname) < 0) return 0;
    return MidiEndpointID(cname.c_str(), pname.c_str());
  }

  // Only the port name is copied, not the client's.
  int Name(MidiEndpointRef endpoint, char* out, size_t cap) override {
    int client = 0, port = 0;
    if (out == nullptr || cap == 0 || !SplitRef(endpoint, &client, &port)) return -EINVAL;
    std::string cname, pname;
    const int err = seq_->PortNames(client, port, &cname, &pname);
    if (err < 0) return err;
    CopyToField(out, cap, pname);
    return 0;
  }

  int ConnectSource(MidiEndpointRef source, void* srcRef) override {
    int client = 0, port = 0;
    // Needs the input port, and refuses this client's own ports.
    if (inPort_ < 0 || !SplitRef(source, &client, &port) || client == self_) return -EINVAL;
    const uint32_t addr = Addr(client, port);
    int slot = -1;
    // One pass finds either the address already connected (nothing to do) or the first free slot.
    for (int i = 0; i < kMaxConnections; ++i) {
      const uint32_t a = connAddr_[i].load(std::memory_order_relaxed);
      if (a == addr) return 0;
      if (a == 0 && slot < 0) slot = i;
    }
    if (slot < 0) return -ENOSPC;
    const int err = seq_->ConnectFrom(inPort_, client, port);
    if (err < 0) return err;
    // The ref is stored before the address is released. So the reader, matching the address with
    // acquire, reads this ref.
    connRef_[slot].store(srcRef, std::memory_order_relaxed);
    connAddr_[slot].store(addr, std::memory_order_release);
    return 0;
  }

  int DisconnectSource(MidiEndpointRef source) override {
    int client = 0, port = 0;
    if (inPort_ < 0 || !SplitRef(source, &client, &port)) return -EINVAL;
    const uint32_t addr = Addr(client, port);
    // Frees every slot holding the address before unsubscribing. The stale ref stays, but it
    // cannot be reached without a matching address.
    for (auto& a : connAddr_)
      if (a.load(std::memory_order_relaxed) == addr) a.store(0, std::memory_order_release);
    // The sequencer's answer is returned even when no slot held the address.
    return seq_->DisconnectFrom(inPort_, client, port);
  }

  int ConnectDestination(MidiEndpointRef destination) override {
    int client = 0, port = 0;
    if (outPort_ < 0 || !SplitRef(destination, &client, &port) || client == self_) return -EINVAL;
    const uint32_t addr = Addr(client, port);
    // A destination subscribed once is not subscribed again.
    for (uint32_t a : outSubs_)
      if (a == addr) return 0;
    const int err = seq_->ConnectTo(outPort_, client, port);
    // Already subscribed (by an earlier run of this client's port) counts as done.
    if (err < 0 && err != -EBUSY) return err;
    outSubs_.push_back(addr);
    return 0;
  }

  int DisconnectDestination(MidiEndpointRef destination) override {
    int client = 0, port = 0;
    if (outPort_ < 0 || !SplitRef(destination, &client, &port)) return -EINVAL;
    const uint32_t addr = Addr(client, port);
    // Only a destination in outSubs_ is unsubscribed; an unknown one gives 0.
    for (size_t i = 0; i < outSubs_.size(); ++i) {
      if (outSubs_[i] != addr) continue;
      outSubs_.erase(outSubs_.begin() + long(i));
      return seq_->DisconnectTo(outPort_, client, port);
    }
    return 0;
  }

  int Send(MidiEndpointRef destination, const MidiPacketList* list) override {
    int client = 0, port = 0;
    if (outPort_ < 0 || list == nullptr || !SplitRef(destination, &client, &port)) return -EINVAL;
    // Each event is addressed straight to the destination, not sent through the subscription.
    return Output(list, outPort_, client, port, false);
  }

  int Received(MidiEndpointRef virtualSource, const MidiPacketList* list) override {
    int client = 0, port = 0;
    if (list == nullptr || !SplitRef(virtualSource, &client, &port) || client != self_)
      return -EINVAL;
    // Sends from the virtual port to its subscribers, so client and port 0 are not used.
    return Output(list, port, 0, 0, true);
  }

  // The reader is stopped and joined before the pipe is closed and the ports are deleted, so it
  // never polls a closed descriptor. A second call finds nothing left to undo.
  void Dispose() override {
    if (reader_.joinable()) {
      stop_.store(true);
      const char b = 1;
      (void)!write(wake_[1], &b, 1);
      reader_.join();
    }
    for (int& fd : wake_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
    for (auto& a : connAddr_) a.store(0);
    if (outPort_ >= 0) {
      // Addr packs the client in bits 8..15 and the port in bits 0..7; they are unpacked here.
      for (uint32_t a : outSubs_) seq_->DisconnectTo(outPort_, int((a >> 8) & 0xFF), int(a & 0xFF));
    }
    outSubs_.clear();
    if (inPort_ >= 0) seq_->DeletePort(inPort_);
    if (outPort_ >= 0) seq_->DeletePort(outPort_);
    for (int i = 0; i < virtualCount_; ++i) seq_->DeletePort(virtual_[i].port);
    inPort_ = outPort_ = -1;
    virtualCount_ = 0;
  }

 private:
  // Bit 16 keeps every address non-zero, because 0 marks a free connection slot: client 0, port 0
  // gives 0x10000.
  static uint32_t Addr(int client, int port) {
    return 0x10000u | uint32_t((client & 0xFF) << 8) | uint32_t(port & 0xFF);
  }

  // Skips ports of this client and of the system client, and ports that lack any of caps or are
  // marked NO_EXPORT.
  void Enumerate(unsigned int caps, std::vector<MidiEndpointRef>* out) {
    out->clear();
    std::vector<AlsaSeqPort> ports;
    seq_->Ports(&ports);
    for (const AlsaSeqPort& p : ports) {
      if (p.client == self_ || p.client == SND_SEQ_CLIENT_SYSTEM) continue;
      if ((p.caps & caps) != caps || (p.caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0) continue;
      out->push_back(MakeRef(p.client, p.port));
    }
  }

  int Output(const MidiPacketList* list, int fromPort, int client, int port, bool toSubscribers) {
    int result = 0;
    // Caps the packet count and each packet's length at the list's capacity.
    const uint32_t n = list->numPackets < uint32_t(kMidiPacketListMax) ? list->numPackets
                                                                       : uint32_t(kMidiPacketListMax);
    for (uint32_t i = 0; i < n; ++i) {
      const MidiPacket& p = list->packet[i];
      const int length = p.length < kMidiPacketMaxBytes ? p.length : kMidiPacketMaxBytes;
      // ForEachMidiMessage splits the packet into whole messages. Each is encoded and sent alone,
      // and those with no event are skipped.
      ForEachMidiMessage(p.data, length, [&](const uint8_t* m, int size) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        if (!EncodeEvent(m, size, &ev)) return;
        snd_seq_ev_set_source(&ev, fromPort);
        if (toSubscribers) {
          snd_seq_ev_set_subs(&ev);
        } else {
          snd_seq_ev_set_dest(&ev, client, port);
        }
        // Unqueued: the event is delivered now, not at a scheduled time.
        snd_seq_ev_set_direct(&ev);
        const int err = seq_->OutputDirect(&ev);
        // Only the last error is kept; messages after a failed one are still sent.
        if (err < 0) result = err;
      });
    }
    return result;
  }

  // Runs on the reader thread. Acquire on the address pairs with ConnectSource's release. Null
  // means the source is not connected.
  void* SourceRef(const snd_seq_addr_t& a) {
    const uint32_t addr = Addr(a.client, a.port);
    for (int i = 0; i < kMaxConnections; ++i)
      if (connAddr_[i].load(std::memory_order_acquire) == addr)
        return connRef_[i].load(std::memory_order_relaxed);
    return nullptr;
  }

  void ReadLoop() {
    // Up to 8 sequencer descriptors, plus the wake pipe in the slot after them.
    pollfd fds[9];
    // A negative count leaves only the wake pipe polled.
    int n = seq_->PollDescriptors(fds, 8);
    if (n < 0) n = 0;
    fds[n] = pollfd{wake_[0], POLLIN, 0};
    MidiPacketList list;
    while (!stop_.load()) {
      // Waits with no timeout; a failure other than EINTR ends the thread.
      if (poll(fds, nfds_t(n + 1), -1) < 0 && errno != EINTR) break;
      if (stop_.load()) break;
      if ((fds[n].revents & POLLIN) != 0) {
        char drain[16];
        // The pipe is non-blocking, so this empties it and stops.
        while (read(wake_[0], drain, sizeof drain) > 0) {
        }
      }
      // Reads every event that is ready. The handle is non-blocking, so -EAGAIN means the queue is
      // empty and control returns to poll.
      for (;;) {
        snd_seq_event_t* ev = nullptr;
        const int err = seq_->Input(&ev);
        if (err == -EAGAIN || err == -EINTR) break;
        if (err == -ENOSPC) continue;  // input overrun: events were lost, read on
        if (err < 0 || ev == nullptr) break;
        Dispatch(ev, &list);
      }
    }
  }

  // Announcements from other clients go to the setup-changed proc. Other events reach the read
  // proc only from a connected source and only when they decode to bytes.
  void Dispatch(const snd_seq_event_t* ev, MidiPacketList* list) {
    switch (ev->type) {
      case SND_SEQ_EVENT_CLIENT_START:
      case SND_SEQ_EVENT_CLIENT_EXIT:
      case SND_SEQ_EVENT_CLIENT_CHANGE:
      case SND_SEQ_EVENT_PORT_START:
      case SND_SEQ_EVENT_PORT_EXIT:
      case SND_SEQ_EVENT_PORT_CHANGE: {
        // Changes made by this client itself raise no notice.
        if (ev->data.addr.client == self_) return;
        const MidiSetupChangedProc proc = setupProc_.load();
        if (proc != nullptr) proc(setupRef_.load());
        return;
      }
      default: break;
    }
    void* srcRef = SourceRef(ev->source);
    if (srcRef == nullptr) return;
    uint8_t bytes[12];
    const int size = DecodeAlsaEvent(ev, bytes);
    if (size == 0) return;
    // One list is reused: emptied, then given this event's bytes as a single packet.
    list->numPackets = 0;
    list->Add(bytes, size);
    if (readProc_ != nullptr) readProc_(list, readRef_, srcRef);
  }

  struct Virtual {
    int port;
    uint32_t id;
  };

  std::unique_ptr<AlsaSeq> seq_;
  const int self_;
  int inPort_ = -1;
  int outPort_ = -1;
  int announceError_ = 0;
  Virtual virtual_[kMaxVirtualSources] = {};
  int virtualCount_ = 0;
  MidiReadProc readProc_ = nullptr;
  void* readRef_ = nullptr;
  std::atomic<MidiSetupChangedProc> setupProc_{nullptr};
  std::atomic<void*> setupRef_{nullptr};
  // 0 marks a free slot. Connect and disconnect calls write these slots, and the reader thread
  // scans them.
  std::atomic<uint32_t> connAddr_[kMaxConnections] = {};
  std::atomic<void*> connRef_[kMaxConnections] = {};
  std::vector<uint32_t> outSubs_;  // destinations the output port is subscribed to (GUI thread)
  std::vector<MidiEndpointRef> sources_;
  std::vector<MidiEndpointRef> destinations_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  // The reader polls the read end; Dispose writes to the write end.
  int wake_[2] = {-1, -1};
};

// The sequencer of this machine through alsa-lib.
class RealAlsaSeq final : public AlsaSeq {
 public:
  explicit RealAlsaSeq(snd_seq_t* seq) : seq_(seq) {}
  // Owns the handle and closes it on destruction.
  ~RealAlsaSeq() override { snd_seq_close(seq_); }

  int ClientId() override { return snd_seq_client_id(seq_); }
  int SetClientName(const char* name) override { return snd_seq_set_client_name(seq_, name); }
  int CreatePort(const char* name, unsigned int caps) override {
    return snd_seq_create_simple_port(seq_, name, caps,
                                      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  }
  int DeletePort(int port) override { return snd_seq_delete_simple_port(seq_, port); }
  int ConnectFrom(int myPort, int client, int port) override {
    return snd_seq_connect_from(seq_, myPort, client, port);
  }
  int DisconnectFrom(int myPort, int client, int port) override {
    return snd_seq_disconnect_from(seq_, myPort, client, port);
  }
  int ConnectTo(int myPort, int client, int port) override {
    return snd_seq_connect_to(seq_, myPort, client, port);
  }
  int DisconnectTo(int myPort, int client, int port) override {
    return snd_seq_disconnect_to(seq_, myPort, client, port);
  }
  void Ports(std::vector<AlsaSeqPort>* out) override {
    out->clear();
    snd_seq_client_info_t* ci;
    snd_seq_port_info_t* pi;
    snd_seq_client_info_alloca(&ci);
    snd_seq_port_info_alloca(&pi);
    // -1 starts before the first client; each query_next call moves to the next one.
    snd_seq_client_info_set_client(ci, -1);
    while (snd_seq_query_next_client(seq_, ci) >= 0) {
      const int client = snd_seq_client_info_get_client(ci);
      snd_seq_port_info_set_client(pi, client);
      // Same for ports: -1 starts before this client's first port.
      snd_seq_port_info_set_port(pi, -1);
      while (snd_seq_query_next_port(seq_, pi) >= 0) {
        AlsaSeqPort p;
        p.client = client;
        p.port = snd_seq_port_info_get_port(pi);
        p.caps = snd_seq_port_info_get_capability(pi);
        p.clientName = snd_seq_client_info_get_name(ci);
        p.portName = snd_seq_port_info_get_name(pi);
        out->push_back(std::move(p));
      }
    }
  }
  int PortNames(int client, int port, std::string* clientName, std::string* portName) override {
    snd_seq_client_info_t* ci;
    snd_seq_port_info_t* pi;
    snd_seq_client_info_alloca(&ci);
    snd_seq_port_info_alloca(&pi);
    int err = snd_seq_get_any_client_info(seq_, client, ci);
    if (err < 0) return err;
    err = snd_seq_get_any_port_info(seq_, client, port, pi);
    if (err < 0) return err;
    char c[64], p[64];
    CopyToField(c, sizeof c, snd_seq_client_info_get_name(ci));
    CopyToField(p, sizeof p, snd_seq_port_info_get_name(pi));
    *clientName = c;
    *portName = p;
    return 0;
  }
  int OutputDirect(snd_seq_event_t* ev) override { return snd_seq_event_output_direct(seq_, ev); }
  int PollDescriptors(pollfd* fds, int cap) override {
    const int n = snd_seq_poll_descriptors_count(seq_, POLLIN);
    // No descriptors gives 0; more than cap gives -ENOSPC.
    if (n <= 0 || n > cap) return n <= 0 ? 0 : -ENOSPC;
    return snd_seq_poll_descriptors(seq_, fds, unsigned(n), POLLIN);
  }
  // The handle is non-blocking, so this answers -EAGAIN when no event waits.
  int Input(snd_seq_event_t** ev) override { return snd_seq_event_input(seq_, ev); }

 private:
  snd_seq_t* seq_;
};

}  // namespace

std::unique_ptr<AlsaSeq> OpenAlsaSeq(std::string* why) {
  snd_seq_t* seq = nullptr;
  // Duplex so one client both reads and writes. Non-blocking so the reader thread waits only in
  // poll.
  const int err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
  if (err < 0) {
    if (why != nullptr) *why = std::string("cannot open the ALSA sequencer: ") + snd_strerror(err);
    return nullptr;
  }
  return std::make_unique<RealAlsaSeq>(seq);
}

std::unique_ptr<MidiSystem> MakeAlsaMidiSystem(std::unique_ptr<AlsaSeq> seq) {
  // A null sequencer gives a null system, so OpenAlsaMidiSystem returns null with why already set
  // by OpenAlsaSeq.
  if (!seq) return nullptr;
  return std::make_unique<AlsaMidiSystem>(std::move(seq));
}

std::unique_ptr<MidiSystem> OpenAlsaMidiSystem(std::string* why) {
  return MakeAlsaMidiSystem(OpenAlsaSeq(why));
}

}  // namespace zm
