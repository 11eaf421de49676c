// The ALSA backend over a scripted sequencer: which sequencer calls it makes for subscriptions,
// sends and announcements, and how it decodes the events other programs send.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/alsa_seq.h"

namespace zm {
namespace {

// This is the client id the scripted sequencer reports as the backend's own.
constexpr int kSelf = 128;

// Records the calls as text ("to 20:0", "from 0:1", "out 20:0 10"); input events are queued by
// the test and wake the backend's reader through a pipe.
class ScriptedSeq : public AlsaSeq {
 public:
  // A non-blocking pipe lets Input drain every wake-up byte and stop when the pipe is empty,
  // instead of blocking.
  ScriptedSeq() { EXPECT_EQ(pipe2(pipe_, O_NONBLOCK | O_CLOEXEC), 0); }
  ~ScriptedSeq() override {
    close(pipe_[0]);
    close(pipe_[1]);
  }
  int ClientId() override { return kSelf; }
  int SetClientName(const char*) override { return 0; }
  // Ports are numbered 0, 1, … in creation order, so the first port a test creates is 0. That is
  // why disposal logs "delete 0".
  int CreatePort(const char*, unsigned int) override { return nextPort_++; }
  int DeletePort(int port) override { return Log("delete " + std::to_string(port), 0); }
  // A test can set `fromResult`, `toResult` or `outResult` to make a call fail. The call is logged
  // either way.
  int ConnectFrom(int, int c, int p) override { return Log("from " + Addr(c, p), fromResult); }
  int DisconnectFrom(int, int c, int p) override { return Log("unfrom " + Addr(c, p), 0); }
  int ConnectTo(int, int c, int p) override { return Log("to " + Addr(c, p), toResult); }
  int DisconnectTo(int, int c, int p) override { return Log("unto " + Addr(c, p), 0); }
  void Ports(std::vector<AlsaSeqPort>* out) override { *out = ports; }
  // Only ports added with AddPort are known. Any other client:port pair gets -ENOENT.
  int PortNames(int c, int p, std::string* cn, std::string* pn) override {
    for (const auto& x : ports)
      if (x.client == c && x.port == p) {
        *cn = x.clientName;
        *pn = x.portName;
        return 0;
      }
    return -ENOENT;
  }
  int OutputDirect(snd_seq_event_t* ev) override {
    return Log("out " + Addr(ev->dest.client, ev->dest.port) + " " + std::to_string(ev->type),
               outResult);
  }
  // The only descriptor is the pipe's read end, so each byte that Push writes makes it readable.
  int PollDescriptors(pollfd* fds, int cap) override {
    if (cap < 1) return -ENOSPC;
    fds[0] = pollfd{pipe_[0], POLLIN, 0};
    return 1;
  }
  // Input drains all pending bytes and then hands out one queued event through `current_`. That
  // event stays valid until the next Input, and -EAGAIN means the queue is empty.
  int Input(snd_seq_event_t** ev) override {
    std::lock_guard<std::mutex> lock(m_);
    char b[16];
    while (read(pipe_[0], b, sizeof b) > 0) {
    }
    if (queue_.empty()) return -EAGAIN;
    current_ = queue_.front();
    queue_.pop_front();
    *ev = &current_;
    return 1;
  }
  // The event is queued before the wake-up byte is written, so a reader woken by the byte finds
  // the event.
  void Push(const snd_seq_event_t& ev) {
    {
      std::lock_guard<std::mutex> lock(m_);
      queue_.push_back(ev);
    }
    const char b = 1;
    (void)!write(pipe_[1], &b, 1);
  }
  // Returns a copy taken under the lock, because the backend may log from its reader thread.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(m_);
    return calls_;
  }
  void AddPort(int client, int port, unsigned int caps, const char* cn, const char* pn) {
    ports.push_back(AlsaSeqPort{client, port, caps, cn, pn});
  }

  std::vector<AlsaSeqPort> ports;
  int fromResult = 0;
  int toResult = 0;
  int outResult = 0;

 private:
  static std::string Addr(int c, int p) { return std::to_string(c) + ":" + std::to_string(p); }
  int Log(std::string s, int result) {
    std::lock_guard<std::mutex> lock(m_);
    calls_.push_back(std::move(s));
    return result;
  }
  std::mutex m_;
  std::vector<std::string> calls_;
  std::deque<snd_seq_event_t> queue_;
  snd_seq_event_t current_{};
  int pipe_[2] = {-1, -1};
  int nextPort_ = 0;
};

// Ports with these capabilities are what the backend lists as destinations and sources
// respectively.
constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
constexpr unsigned kReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;

// Each destination is subscribed to only once. -EBUSY counts as already subscribed, every send is
// logged even when it fails, and Dispose unsubscribes both destinations before deleting port 0.
TEST(AlsaSeqBackend, OutputPortSubscribesToDestinationsOnceAndLetsGoAtDispose) {
  auto owned = std::make_unique<ScriptedSeq>();
  ScriptedSeq* seq = owned.get();
  seq->AddPort(20, 0, kWritable, "USB Keys", "USB Keys MIDI 1");
  seq->AddPort(24, 0, kWritable, "Synth", "Synth in");
  auto midi = MakeAlsaMidiSystem(std::move(owned));
  ASSERT_EQ(midi->CreateOutputPort("Output port"), 0);
  ASSERT_EQ(midi->NumberOfDestinations(), 2);
  const MidiEndpointRef usb = midi->GetDestination(0);
  EXPECT_EQ(midi->ConnectDestination(usb), 0);
  EXPECT_EQ(midi->ConnectDestination(usb), 0);  // once only
  seq->toResult = -EBUSY;                       // subscribed already by someone: that is fine
  EXPECT_EQ(midi->ConnectDestination(midi->GetDestination(1)), 0);

  // Sends stay addressed to the destination itself.
  MidiPacketList list;
  // A controller message on channel index 2 should reach the sequencer as one
  // SND_SEQ_EVENT_CONTROLLER event addressed to 20:0.
  const uint8_t cc[] = {0xB2, 7, 100};
  list.Add(cc, 3);
  EXPECT_EQ(midi->Send(usb, &list), 0);
  seq->outResult = -ENODEV;
  // The sequencer's error is returned to the caller unchanged.
  EXPECT_EQ(midi->Send(usb, &list), -ENODEV);

  midi->Dispose();
  const std::string ctl = std::to_string(SND_SEQ_EVENT_CONTROLLER);
  EXPECT_EQ(seq->Calls(), (std::vector<std::string>{"to 20:0", "to 24:0", "out 20:0 " + ctl,
                                                    "out 20:0 " + ctl, "unto 20:0", "unto 24:0",
                                                    "delete 0"}));
}

// A failed subscription must return its error and leave the destination unsubscribed. A second
// connect then calls the sequencer again.
TEST(AlsaSeqBackend, RefusedDestinationIsNotRememberedAsSubscribed) {
  auto owned = std::make_unique<ScriptedSeq>();
  ScriptedSeq* seq = owned.get();
  seq->AddPort(20, 0, kWritable, "Gone", "Gone out");
  auto midi = MakeAlsaMidiSystem(std::move(owned));
  ASSERT_EQ(midi->CreateOutputPort("Output port"), 0);
  // The count is not checked here. The call comes before GetDestination, as in the first test.
  midi->NumberOfDestinations();
  seq->toResult = -ENODEV;
  EXPECT_EQ(midi->ConnectDestination(midi->GetDestination(0)), -ENODEV);
  seq->toResult = 0;
  EXPECT_EQ(midi->ConnectDestination(midi->GetDestination(0)), 0);  // tried again
  EXPECT_EQ(midi->DisconnectDestination(midi->GetDestination(0)), 0);
  EXPECT_EQ(seq->Calls(), (std::vector<std::string>{"to 20:0", "to 20:0", "unto 20:0"}));
}

// Events from the reader thread: announcements (renames included) and decoded messages.
struct Reader {
  // The callbacks below are plain function pointers and cannot capture, so they reach this state
  // through a static instance. WaitFor gives up after five seconds and returns false, so a lost
  // event fails the check instead of hanging.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::vector<uint8_t>> lists;
  int changes = 0;

  template <class Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(5), pred);
  }
};

TEST(AlsaSeqBackend, AnnouncementsAndParameterNumbersReachTheProgram) {
  auto owned = std::make_unique<ScriptedSeq>();
  ScriptedSeq* seq = owned.get();
  seq->AddPort(32, 0, kReadable, "Soft", "Soft out");
  auto midi = MakeAlsaMidiSystem(std::move(owned));
  static Reader reader;
  ASSERT_EQ(midi->CreateInputPort(
                "Input port",
                [](const MidiPacketList* list, void*, void*) {
                  std::lock_guard<std::mutex> lock(reader.m);
                  reader.lists.emplace_back(list->packet[0].data,
                                            list->packet[0].data + list->packet[0].length);
                  reader.cv.notify_all();
                },
                nullptr),
            0);
  midi->SetSetupChangedProc(
      [](void*) {
        std::lock_guard<std::mutex> lock(reader.m);
        ++reader.changes;
        reader.cv.notify_all();
      },
      nullptr);
  ASSERT_EQ(midi->NumberOfSources(), 1);
  int ref = 7;
  ASSERT_EQ(midi->ConnectSource(midi->GetSource(0), &ref), 0);

  // A client-change event must reach the setup-changed proc once.
  snd_seq_event_t rename{};
  rename.type = SND_SEQ_EVENT_CLIENT_CHANGE;
  rename.data.addr.client = 32;
  seq->Push(rename);
  EXPECT_TRUE(reader.WaitFor([] { return reader.changes == 1; }));

  snd_seq_event_t nrpn{};
  nrpn.type = SND_SEQ_EVENT_NONREGPARAM;
  nrpn.source.client = 32;
  nrpn.data.control.channel = 3;
  // The 14-bit numbers split into 7-bit halves. The parameter has MSB 5 and LSB 17, and the value
  // has MSB 100 and LSB 3. On channel 3 this gives status 0xB3 with controllers 99=5, 98=17,
  // 6=100, 38=3.
  nrpn.data.control.param = (5 << 7) | 17;
  nrpn.data.control.value = (100 << 7) | 3;
  seq->Push(nrpn);
  EXPECT_TRUE(reader.WaitFor([] { return reader.lists.size() == 1; }));
  midi->Dispose();
  ASSERT_EQ(reader.lists.size(), 1u);
  EXPECT_EQ(reader.lists[0], (std::vector<uint8_t>{0xB3, 99, 5, 0xB3, 98, 17, 0xB3, 6, 100,
                                                   0xB3, 38, 3}));
  const auto calls = seq->Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "from 0:1");  // the system's announce port
}

// If subscribing to the announce port fails with -EPERM, CreateInputPort must still succeed and
// only print a warning containing "not noticed".
TEST(AlsaSeqBackend, FailedAnnounceSubscriptionStillGivesAnInputPort) {
  auto owned = std::make_unique<ScriptedSeq>();
  ScriptedSeq* seq = owned.get();
  seq->fromResult = -EPERM;
  auto midi = MakeAlsaMidiSystem(std::move(owned));
  testing::internal::CaptureStderr();
  EXPECT_EQ(midi->CreateInputPort("Input port", [](const MidiPacketList*, void*, void*) {}, nullptr),
            0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not noticed"), std::string::npos);
  midi->Dispose();
}

// Registered parameters use controllers 101/100 and non-registered ones use 99/98, each followed
// by data entry 6/38. All cases are on channel 0, hence status 0xB0.
TEST(AlsaSeqBackend, ParameterNumberEventsDecodeAsTheirControllers) {
  struct Case {
    int type;
    int param;
    int value;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {SND_SEQ_EVENT_REGPARAM, 0, (2 << 7) | 0, {0xB0, 101, 0, 0xB0, 100, 0, 0xB0, 6, 2, 0xB0, 38, 0}},
      {SND_SEQ_EVENT_REGPARAM, 0x3FFF, 0x3FFF,
       {0xB0, 101, 127, 0xB0, 100, 127, 0xB0, 6, 127, 0xB0, 38, 127}},
      // Numbers beyond 14 bits keep their low 14 bits: every byte stays a data byte.
      {SND_SEQ_EVENT_NONREGPARAM, 0x7FFFF, -1, {0xB0, 99, 127, 0xB0, 98, 127, 0xB0, 6, 127, 0xB0, 38, 127}},
  };
  for (const Case& c : cases) {
    snd_seq_event_t ev{};
    ev.type = snd_seq_event_type_t(c.type);
    ev.data.control.param = unsigned(c.param);
    ev.data.control.value = c.value;
    // Twelve bytes hold the four 3-byte controller messages a parameter event decodes to.
    uint8_t out[12];
    const int n = DecodeAlsaEvent(&ev, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << c.type << " " << c.param;
  }
}

}  // namespace
}  // namespace zm
