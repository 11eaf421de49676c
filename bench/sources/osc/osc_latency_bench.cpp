// OSC in -> action -> OSC out over UDP on 127.0.0.1, through the real receiver threads, the real
// 1 ms tick and the real sender: the time from sending a datagram to the program until the
// datagram the tick sent for it arrives, with the message sent at a random phase of the tick.
// Printed beside two figures measured in the same run: the tick-phase floor (a random moment's
// wait for the next run of a bare 1 ms tick) and the hop of a minimal UDP forwarder (one thread
// blocking in recv that sends each datagram on at once). `own_us` is the median beyond the tick
// phase (p50 - floor p50): what the program adds to the wait for its tick.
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
#include "engine/sources.h"
#include "engine/tick.h"
#include "platform/pause.h"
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

// Waits at most 1 s for a datagram on fd; true when one came.
bool Receive(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 1000) != 1) return false;
  uint8_t buf[1024];
  return ::recv(fd, buf, sizeof buf, 0) > 0;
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
  if (OSCinputPortsCreate(&inPort, 1, &OSCInputCallback) != 0) {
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
  InstallEngineTick();
  gDontRun = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));

  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  std::vector<double> latencies;
  int lost = 0;
  std::mt19937 rng(5);
  for (auto _ : state) {
    for (int i = 0; i < messages; ++i) {
      bench::RandomPhase(rng);
      const int64_t t0 = NowNs();
      SendTo(sender, inPort, FaderMessage(i % 2 ? 0.75f : 0.25f));
      if (Receive(out)) {
        latencies.push_back(double(NowNs() - t0) / 1000.0);
      } else {
        ++lost;
      }
    }
  }
  gDontRun = true;
  RemoveEngineTick();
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
  const std::vector<double> floor = bench::MeasureTickPhaseFloor(messages / 2);
  const double forwarder = ForwarderHopP50(messages / 2);
  state.counters["p50_us"] = bench::At(latencies, 0.5);
  state.counters["p99_us"] = bench::At(latencies, 0.99);
  state.counters["floor_p50_us"] = bench::At(floor, 0.5);
  state.counters["own_us"] = bench::At(latencies, 0.5) - bench::At(floor, 0.5);
  state.counters["forwarder_hop_us"] = forwarder;
  state.counters["lost"] = lost;
}
BENCHMARK(BM_OSCInToOSCOutLatency)->Arg(2000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zm
