#include "platform/midi/alsa_midi.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/text.h"

namespace zm {

namespace {

constexpr uint32_t kRefTag = 0x01000000u;
constexpr int kMaxConnections = 64;
constexpr int kMaxVirtualSources = 4;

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
    case 0x80: snd_seq_ev_set_noteoff(ev, ch, m[1], m[2]); return size == 3;
    case 0x90: snd_seq_ev_set_noteon(ev, ch, m[1], m[2]); return size == 3;
    case 0xA0: snd_seq_ev_set_keypress(ev, ch, m[1], m[2]); return size == 3;
    case 0xB0: snd_seq_ev_set_controller(ev, ch, m[1], m[2]); return size == 3;
    case 0xC0: snd_seq_ev_set_pgmchange(ev, ch, m[1]); return size == 2;
    case 0xD0: snd_seq_ev_set_chanpress(ev, ch, m[1]); return size == 2;
    case 0xE0: snd_seq_ev_set_pitchbend(ev, ch, ((m[2] << 7) | m[1]) - 8192); return size == 3;
    default: break;
  }
  switch (m[0]) {
    case 0xF8: ev->type = SND_SEQ_EVENT_CLOCK; return true;
    case 0xFA: ev->type = SND_SEQ_EVENT_START; return true;
    case 0xFB: ev->type = SND_SEQ_EVENT_CONTINUE; return true;
    case 0xFC: ev->type = SND_SEQ_EVENT_STOP; return true;
    default: return false;
  }
}

// Bytes of one event with full status; 0 for events that are not MIDI messages.
int DecodeEvent(const snd_seq_event_t* ev, uint8_t* out) {
  auto d7 = [](int v) { return uint8_t(v < 0 ? 0 : (v > 127 ? 127 : v)); };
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
      out[1] = d7(cc);
      out[2] = uint8_t(v & 0x7F);
      return 3;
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

class AlsaMidiSystem final : public MidiSystem {
 public:
  explicit AlsaMidiSystem(snd_seq_t* seq) : seq_(seq), self_(snd_seq_client_id(seq)) {}
  ~AlsaMidiSystem() override {
    Dispose();
    snd_seq_close(seq_);
  }

  int CreateClient(const char* name) override { return snd_seq_set_client_name(seq_, name); }

  int CreateInputPort(const char* name, MidiReadProc proc, void* readRef) override {
    if (inPort_ >= 0 || proc == nullptr) return -EINVAL;
    const int port = snd_seq_create_simple_port(
        seq_, name, SND_SEQ_PORT_CAP_WRITE,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) return port;
    inPort_ = port;
    readProc_ = proc;
    readRef_ = readRef;
    // Port announcements tell when sources or destinations come and go.
    snd_seq_connect_from(seq_, inPort_, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) return -errno;
    stop_.store(false);
    reader_ = std::thread([this] { ReadLoop(); });
    return 0;
  }

  int CreateOutputPort(const char* name) override {
    if (outPort_ >= 0) return -EINVAL;
    const int port = snd_seq_create_simple_port(
        seq_, name, SND_SEQ_PORT_CAP_READ,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) return port;
    outPort_ = port;
    return 0;
  }

  MidiEndpointRef CreateVirtualSource(const char* name, uint32_t uniqueID) override {
    if (virtualCount_ >= kMaxVirtualSources) return 0;
    const int port = snd_seq_create_simple_port(
        seq_, name, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) return 0;
    virtual_[virtualCount_++] = {port, uniqueID};
    return MakeRef(self_, port);
  }

  void SetSetupChangedProc(MidiSetupChangedProc proc, void* refCon) override {
    setupRef_.store(refCon);
    setupProc_.store(proc);
  }

  int NumberOfSources() override {
    Enumerate(SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, &sources_);
    return int(sources_.size());
  }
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

  uint32_t UniqueID(MidiEndpointRef endpoint) override {
    int client = 0, port = 0;
    if (!SplitRef(endpoint, &client, &port)) return 0;
    if (client == self_) {
      for (int i = 0; i < virtualCount_; ++i)
        if (virtual_[i].port == port) return virtual_[i].id;
      return 0;
    }
    char cname[64], pname[64];
    if (Names(client, port, cname, pname) < 0) return 0;
    return MidiEndpointID(cname, pname);
  }

  int Name(MidiEndpointRef endpoint, char* out, size_t cap) override {
    int client = 0, port = 0;
    if (out == nullptr || cap == 0 || !SplitRef(endpoint, &client, &port)) return -EINVAL;
    char cname[64], pname[64];
    const int err = Names(client, port, cname, pname);
    if (err < 0) return err;
    CopyToField(out, cap, pname);
    return 0;
  }

  int ConnectSource(MidiEndpointRef source, void* srcRef) override {
    int client = 0, port = 0;
    if (inPort_ < 0 || !SplitRef(source, &client, &port) || client == self_) return -EINVAL;
    const uint32_t addr = Addr(client, port);
    int slot = -1;
    for (int i = 0; i < kMaxConnections; ++i) {
      const uint32_t a = connAddr_[i].load(std::memory_order_relaxed);
      if (a == addr) return 0;
      if (a == 0 && slot < 0) slot = i;
    }
    if (slot < 0) return -ENOSPC;
    const int err = snd_seq_connect_from(seq_, inPort_, client, port);
    if (err < 0) return err;
    connRef_[slot].store(srcRef, std::memory_order_relaxed);
    connAddr_[slot].store(addr, std::memory_order_release);
    return 0;
  }

  int DisconnectSource(MidiEndpointRef source) override {
    int client = 0, port = 0;
    if (inPort_ < 0 || !SplitRef(source, &client, &port)) return -EINVAL;
    const uint32_t addr = Addr(client, port);
    for (auto& a : connAddr_)
      if (a.load(std::memory_order_relaxed) == addr) a.store(0, std::memory_order_release);
    return snd_seq_disconnect_from(seq_, inPort_, client, port);
  }

  int Send(MidiEndpointRef destination, const MidiPacketList* list) override {
    int client = 0, port = 0;
    if (outPort_ < 0 || list == nullptr || !SplitRef(destination, &client, &port)) return -EINVAL;
    return Output(list, outPort_, client, port, false);
  }

  int Received(MidiEndpointRef virtualSource, const MidiPacketList* list) override {
    int client = 0, port = 0;
    if (list == nullptr || !SplitRef(virtualSource, &client, &port) || client != self_)
      return -EINVAL;
    return Output(list, port, 0, 0, true);
  }

  void Dispose() override {
    if (reader_.joinable()) {
      stop_.store(true);
      const char b = 1;
      (void)!write(wake_[1], &b, 1);
      reader_.join();
    }
    for (int fd : wake_)
      if (fd >= 0) close(fd);
    wake_[0] = wake_[1] = -1;
    for (auto& a : connAddr_) a.store(0);
    if (inPort_ >= 0) snd_seq_delete_simple_port(seq_, inPort_);
    if (outPort_ >= 0) snd_seq_delete_simple_port(seq_, outPort_);
    for (int i = 0; i < virtualCount_; ++i) snd_seq_delete_simple_port(seq_, virtual_[i].port);
    inPort_ = outPort_ = -1;
    virtualCount_ = 0;
  }

 private:
  static uint32_t Addr(int client, int port) { return 0x10000u | uint32_t(client << 8) | uint32_t(port); }

  int Names(int client, int port, char* cname, char* pname) {
    snd_seq_client_info_t* ci;
    snd_seq_port_info_t* pi;
    snd_seq_client_info_alloca(&ci);
    snd_seq_port_info_alloca(&pi);
    int err = snd_seq_get_any_client_info(seq_, client, ci);
    if (err < 0) return err;
    err = snd_seq_get_any_port_info(seq_, client, port, pi);
    if (err < 0) return err;
    CopyToField(cname, 64, snd_seq_client_info_get_name(ci));
    CopyToField(pname, 64, snd_seq_port_info_get_name(pi));
    return 0;
  }

  void Enumerate(unsigned int caps, std::vector<MidiEndpointRef>* out) {
    out->clear();
    snd_seq_client_info_t* ci;
    snd_seq_port_info_t* pi;
    snd_seq_client_info_alloca(&ci);
    snd_seq_port_info_alloca(&pi);
    snd_seq_client_info_set_client(ci, -1);
    while (snd_seq_query_next_client(seq_, ci) >= 0) {
      const int client = snd_seq_client_info_get_client(ci);
      if (client == self_ || client == SND_SEQ_CLIENT_SYSTEM) continue;
      snd_seq_port_info_set_client(pi, client);
      snd_seq_port_info_set_port(pi, -1);
      while (snd_seq_query_next_port(seq_, pi) >= 0) {
        const unsigned int c = snd_seq_port_info_get_capability(pi);
        if ((c & caps) != caps || (c & SND_SEQ_PORT_CAP_NO_EXPORT) != 0) continue;
        out->push_back(MakeRef(client, snd_seq_port_info_get_port(pi)));
      }
    }
  }

  int Output(const MidiPacketList* list, int fromPort, int client, int port, bool toSubscribers) {
    int result = 0;
    const uint32_t n = list->numPackets < uint32_t(kMidiPacketListMax) ? list->numPackets
                                                                       : uint32_t(kMidiPacketListMax);
    for (uint32_t i = 0; i < n; ++i) {
      const MidiPacket& p = list->packet[i];
      const int length = p.length < kMidiPacketMaxBytes ? p.length : kMidiPacketMaxBytes;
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
        snd_seq_ev_set_direct(&ev);
        const int err = snd_seq_event_output_direct(seq_, &ev);
        if (err < 0) result = err;
      });
    }
    return result;
  }

  void* SourceRef(const snd_seq_addr_t& a) {
    const uint32_t addr = Addr(a.client, a.port);
    for (int i = 0; i < kMaxConnections; ++i)
      if (connAddr_[i].load(std::memory_order_acquire) == addr)
        return connRef_[i].load(std::memory_order_relaxed);
    return nullptr;
  }

  void ReadLoop() {
    const int n = snd_seq_poll_descriptors_count(seq_, POLLIN);
    std::vector<pollfd> fds(size_t(n > 0 ? n : 0) + 1);
    snd_seq_poll_descriptors(seq_, fds.data(), unsigned(n > 0 ? n : 0), POLLIN);
    fds.back() = pollfd{wake_[0], POLLIN, 0};
    MidiPacketList list;
    while (!stop_.load()) {
      if (poll(fds.data(), nfds_t(fds.size()), -1) < 0 && errno != EINTR) break;
      if (stop_.load()) break;
      for (;;) {
        snd_seq_event_t* ev = nullptr;
        const int err = snd_seq_event_input(seq_, &ev);
        if (err == -EAGAIN || err == -EINTR) break;
        if (err == -ENOSPC) continue;  // input overrun: events were lost, read on
        if (err < 0 || ev == nullptr) break;
        Dispatch(ev, &list);
      }
    }
  }

  void Dispatch(const snd_seq_event_t* ev, MidiPacketList* list) {
    switch (ev->type) {
      case SND_SEQ_EVENT_CLIENT_START:
      case SND_SEQ_EVENT_CLIENT_EXIT:
      case SND_SEQ_EVENT_PORT_START:
      case SND_SEQ_EVENT_PORT_EXIT:
      case SND_SEQ_EVENT_PORT_CHANGE: {
        if (ev->data.addr.client == self_) return;
        const MidiSetupChangedProc proc = setupProc_.load();
        if (proc != nullptr) proc(setupRef_.load());
        return;
      }
      default: break;
    }
    void* srcRef = SourceRef(ev->source);
    if (srcRef == nullptr) return;
    uint8_t bytes[8];
    const int size = DecodeEvent(ev, bytes);
    if (size == 0) return;
    list->numPackets = 0;
    list->Add(bytes, size);
    if (readProc_ != nullptr) readProc_(list, readRef_, srcRef);
  }

  struct Virtual {
    int port;
    uint32_t id;
  };

  snd_seq_t* seq_;
  const int self_;
  int inPort_ = -1;
  int outPort_ = -1;
  Virtual virtual_[kMaxVirtualSources] = {};
  int virtualCount_ = 0;
  MidiReadProc readProc_ = nullptr;
  void* readRef_ = nullptr;
  std::atomic<MidiSetupChangedProc> setupProc_{nullptr};
  std::atomic<void*> setupRef_{nullptr};
  std::atomic<uint32_t> connAddr_[kMaxConnections] = {};
  std::atomic<void*> connRef_[kMaxConnections] = {};
  std::vector<MidiEndpointRef> sources_;
  std::vector<MidiEndpointRef> destinations_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  int wake_[2] = {-1, -1};
};

}  // namespace

std::unique_ptr<MidiSystem> OpenAlsaMidiSystem(std::string* why) {
  snd_seq_t* seq = nullptr;
  const int err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
  if (err < 0) {
    if (why != nullptr) *why = std::string("cannot open the ALSA sequencer: ") + snd_strerror(err);
    return nullptr;
  }
  return std::make_unique<AlsaMidiSystem>(seq);
}

}  // namespace zm
