// OSC in -> action -> OSC out over UDP on 127.0.0.1, through the real receiver threads, the real
// 1 ms tick and the real sender: the time from sending a datagram to the program until the
// datagram the tick sent for it arrives, with the message sent at a random phase of the tick.
// Printed beside two figures measured in the same run: the tick-phase floor (a random moment's
// wait for the next run of a bare 1 ms tick) and the hop of a minimal UDP forwarder (one thread
// blocking in recv that sends each datagram on at once). `own_p50_us` is the program's own time
// per message, the wait for the tick taken out: from the send to the entry in the input ring, plus
// from the start of the tick that acted on it to the arrival of what it sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "bench/common/tick_floor.h"
#include "engine/model.h"
#include "engine/output.h"
#include "engine/sources.h"
#include "engine/tick.h"
#include "platform/pause.h"
#include "platform/tick.h"
#include "sources/osc/osc_decode.h"
#include "sources/osc/osc_encode.h"
#include "sources/osc/osc_out.h"
#include "sources/osc/osc_receiver.h"
#include "sources/osc/osc_sources.h"

namespace zm {
namespace {

using bench::NowNs;

int BoundUdp(int* port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

void SendTo(int fd, int port, const std::vector<uint8_t>& bytes) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// Waits at most 1 s for a datagram on fd, spinning: the measuring side's own wake-up is part of
// neither the program's way nor the forwarder's. True when one came.
bool Receive(int fd) {
  uint8_t buf[1024];
  const int64_t deadline = NowNs() + 1'000'000'000;
  while (NowNs() < deadline)
    if (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) return true;
  return false;
}

// An OSC message "/fader" with one float, built by hand (4-byte padded strings, big endian).
std::vector<uint8_t> FaderMessage(float v) {
  std::vector<uint8_t> b;
  auto str = [&](const char* s) {
    const size_t n = std::strlen(s) + 1;
    b.insert(b.end(), s, s + n);
    while (b.size() % 4) b.push_back(0);
  };
  str("/fader");
  str(",f");
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(bits >> shift));
  return b;
}

// The p50 hop of a forwarder thread: recv on one socket, send on at once.
double ForwarderHopP50(int samples) {
  int inPort = 0, outPort = 0;
  const int in = BoundUdp(&inPort);
  const int out = BoundUdp(&outPort);
  std::atomic<bool> stop{false};
  std::thread forwarder([&] {
    const int fwd = ::socket(AF_INET, SOCK_DGRAM, 0);
    uint8_t buf[1024];
    while (!stop.load()) {
      pollfd p{in, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      const ssize_t n = ::recv(in, buf, sizeof buf, 0);
      if (n > 0) SendTo(fwd, outPort, std::vector<uint8_t>(buf, buf + n));
    }
    ::close(fwd);
  });
  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  std::mt19937 rng(3);
  std::vector<double> hops;
  for (int i = 0; i < samples; ++i) {
    bench::RandomPhase(rng);
    const int64_t t0 = NowNs();
    SendTo(sender, inPort, FaderMessage(0.5f));
    if (Receive(out)) hops.push_back(double(NowNs() - t0) / 1000.0);
  }
  stop = true;
  forwarder.join();
  ::close(sender);
  ::close(in);
  ::close(out);
  std::sort(hops.begin(), hops.end());
  return bench::At(hops, 0.5);
}

// Stamps of one message's way: when its entry reached the ring, and when the tick that sent the
// answer started.
std::atomic<int64_t> gRingWrittenAt{0};
std::atomic<int64_t> gTickStartedAt{0};
std::atomic<int64_t> gAnsweringTickAt{0};
std::atomic<int64_t> gAnswerBuiltAt{0};

void StampedInputCallback(packetList* list) {
  OSCInputCallback(list);
  gRingWrittenAt.store(NowNs(), std::memory_order_release);
}

struct TickStamp : OutputObserver {
  void OutputGenerated(int, const _action&) override {
    gAnswerBuiltAt.store(NowNs(), std::memory_order_relaxed);
    gAnsweringTickAt.store(gTickStartedAt.load(std::memory_order_relaxed), std::memory_order_release);
  }
};

void BM_OSCInToOSCOutLatency(benchmark::State& state) {
  const int messages = static_cast<int>(state.range(0));
  ResetPauseState();
  ResetEngineModel();
  ResetSourceChecks();
  gDontRun = true;

  // One OSC message source "/fader" 0..1, the program's input on a free port.
  int inPort = 0;
  ::close(BoundUdp(&inPort));
  auto* src = new _osrc{};
  std::strcpy(src->osrcAdress, "/fader");
  src->osrcRangeMax = 1;
  src->osrcRange = 1.0f;
  src->osrcType = 1;
  OSCMessageList[0] = src;
  gMaxOSCMessages = 1;
  if (OSCinputPortsCreate(&inPort, 1, &StampedInputCallback) != 0) {
    state.SkipWithError("the OSC input could not start");
    return;
  }

  // The action sends "/zMcontrol" to client 1, which is the bench's socket.
  int outPort = 0;
  const int out = BoundUdp(&outPort);
  gOSClient1.changeSocket("127.0.0.1", outPort);
  InstallOSCSourceCheck();
  InstallOSCOutput();
  CreateAction(nullptr, 2);
  _action* a = ActionList[0];
  a->actFilter = 0.0f;
  a->outEvent.outStatus = kOutOSCControl;
  a->outEvent.oscAdress = 1;
  PatchRecord& line = PatchData[0][0];
  line.patchSrcType = kSrcOSC;
  line.patchSrc.osc = new _osrc(*src);
  line.patchSrcOSCMessageID = 0;
  line.patchAction = a;
  gMaxPatches[0] = 1;
  gMaxStates = 1;
  // The engine's tick on a driver of the bench's own, which stamps the start of every run.
  TickStamp stamp;
  SetOutputObserver(&stamp);
  TickDriver tick;
  tick.Start(
      [] {
        gTickStartedAt.store(NowNs(), std::memory_order_relaxed);
        SrcProcessTask();
      },
      1'000'000, 20'000'000);
  gDontRun = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));

  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  std::vector<double> latencies;
  std::vector<double> own, toRing, fromTick, inTick;
  int lost = 0;
  std::mt19937 rng(5);
  for (auto _ : state) {
    for (int i = 0; i < messages; ++i) {
      bench::RandomPhase(rng);
      const int64_t t0 = NowNs();
      SendTo(sender, inPort, FaderMessage(i % 2 ? 0.75f : 0.25f));
      if (Receive(out)) {
        const int64_t t1 = NowNs();
        latencies.push_back(double(t1 - t0) / 1000.0);
        const int64_t ring = gRingWrittenAt.load(std::memory_order_acquire);
        const int64_t tick = gAnsweringTickAt.load(std::memory_order_acquire);
        if (ring >= t0 && tick >= ring - 1'000'000 && tick <= t1)
        {
          own.push_back(double((ring - t0) + (t1 - tick)) / 1000.0);
          toRing.push_back(double(ring - t0) / 1000.0);
          fromTick.push_back(double(t1 - tick) / 1000.0);
          inTick.push_back(double(gAnswerBuiltAt.load(std::memory_order_relaxed) - tick) / 1000.0);
        }
      } else {
        ++lost;
      }
    }
  }
  gDontRun = true;
  tick.Stop();
  SetOutputObserver(nullptr);
  OSCinputPortsDestroy();
  gOSClient1.closeSocket();
  ::close(sender);
  ::close(out);
  ResetEngineModel();
  delete OSCMessageList[0];
  OSCMessageList[0] = nullptr;
  gMaxOSCMessages = 0;
  if (latencies.empty()) {
    state.SkipWithError("no message came through");
    return;
  }
  std::sort(latencies.begin(), latencies.end());
  std::sort(own.begin(), own.end());
  std::sort(toRing.begin(), toRing.end());
  std::sort(fromTick.begin(), fromTick.end());
  std::sort(inTick.begin(), inTick.end());
  const std::vector<double> floor = bench::MeasureTickPhaseFloor(messages / 2);
  const double forwarder = ForwarderHopP50(messages / 2);
  state.counters["p50_us"] = bench::At(latencies, 0.5);
  state.counters["p99_us"] = bench::At(latencies, 0.99);
  state.counters["floor_p50_us"] = bench::At(floor, 0.5);
  state.counters["own_p50_us"] = bench::At(own, 0.5);
  state.counters["to_ring_p50_us"] = bench::At(toRing, 0.5);
  state.counters["tick_to_arrival_p50_us"] = bench::At(fromTick, 0.5);
  state.counters["tick_to_output_p50_us"] = bench::At(inTick, 0.5);
  state.counters["forwarder_hop_us"] = forwarder;
  state.counters["own_to_forwarder"] = forwarder > 0 ? bench::At(own, 0.5) / forwarder : 0.0;
  state.counters["lost"] = lost;
}
BENCHMARK(BM_OSCInToOSCOutLatency)->Arg(2000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zm
