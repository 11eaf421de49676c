// OSC over UDP on 127.0.0.1 at a given message rate: a sender thread sends "/fader" with an int
// code (the message's sequence number modulo 1024) at random intervals around the rate's period,
// and a receiver thread takes every answer that comes back, reads the code it carries and matches
// it to the message that caused it. The same harness measures the program and its peer (an
// event-driven forwarder), so both figures carry the same measuring cost.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/common/tick_floor.h"

namespace zm::bench {

inline constexpr int kOscCodes = 1024;

// A UDP socket bound to a free port on 127.0.0.1.
inline int BoundUdp(int* port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  int size = 4 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  return fd;
}

// A port that was free a moment ago.
inline int FreeUdpPort() {
  int port = 0;
  ::close(BoundUdp(&port));
  return port;
}

inline void SendTo(int fd, int port, const uint8_t* data, size_t n) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::sendto(fd, data, n, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// "/fader" ,i code (4-byte padded strings, big endian).
inline std::vector<uint8_t> CodedMessage(int code) {
  std::vector<uint8_t> b;
  auto str = [&](const char* s) {
    const size_t n = std::strlen(s) + 1;
    b.insert(b.end(), s, s + n);
    while (b.size() % 4) b.push_back(0);
  };
  str("/fader");
  str(",i");
  const uint32_t v = static_cast<uint32_t>(code);
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
  return b;
}

inline uint32_t LastWord(const uint8_t* b, ssize_t n) {
  if (n < 4) return 0;
  return uint32_t{b[n - 4]} << 24 | uint32_t{b[n - 3]} << 16 | uint32_t{b[n - 2]} << 8 | b[n - 1];
}

// The code of a forwarded "/fader" ,i message.
inline int CodeOfIntAnswer(const uint8_t* b, ssize_t n) {
  return static_cast<int>(LastWord(b, n) % kOscCodes);
}

// The code of an answer whose last argument is the float code / (kOscCodes - 1), as an action
// sends the value of a source with the range 0..kOscCodes - 1.
inline int CodeOfFloatAnswer(const uint8_t* b, ssize_t n) {
  const uint32_t bits = LastWord(b, n);
  float v;
  std::memcpy(&v, &bits, 4);
  if (!(v >= 0.0f && v <= 1.0f)) return -1;
  return static_cast<int>(std::lround(v * float(kOscCodes - 1)));
}

struct RateResult {
  std::vector<double> latencies;  // microseconds, sorted
  int sent = 0;
  int delivered = 0;  // messages whose answer came
  double DeliveredPerSent() const { return sent > 0 ? double(delivered) / double(sent) : 0.0; }
};

// Prints a measured path's latency and delivery beside its peer's, measured in the same run; a
// path that delivered nothing is reported as an error.
inline void ReportBesidePeer(benchmark::State& state, const RateResult& own, const RateResult& peer) {
  if (own.latencies.empty()) {
    state.SkipWithError("no message came through");
    return;
  }
  state.counters["p50_us"] = At(own.latencies, 0.5);
  state.counters["p99_us"] = At(own.latencies, 0.99);
  state.counters["delivered_per_sent"] = own.DeliveredPerSent();
  state.counters["peer_p50_us"] = At(peer.latencies, 0.5);
  state.counters["peer_p99_us"] = At(peer.latencies, 0.99);
  state.counters["peer_delivered_per_sent"] = peer.DeliveredPerSent();
  const double peerP50 = At(peer.latencies, 0.5);
  state.counters["p50_to_peer_p50"] = peerP50 > 0 ? At(own.latencies, 0.5) / peerP50 : 0.0;
}

// What the kernel holds unread in the receive queue of the UDP socket bound to `port` (any local
// address), in its own count (each datagram with its bookkeeping), from /proc/net/udp; -1 when no
// socket is bound to the port.
inline long KernelReceiveQueueBytes(int port) {
  std::ifstream in("/proc/net/udp");
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
    const size_t colon = local.find(':');
    if (colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port) continue;
    const size_t split = queues.find(':');
    if (split == std::string::npos) continue;
    return std::stol(queues.substr(split + 1), nullptr, 16);
  }
  return -1;
}

// The kernel's count per queued datagram of `bytes` bytes: `count` of them sent to a bound socket
// that reads nothing, its queue read back.
inline double KernelBytesPerDatagram(const std::vector<uint8_t>& bytes, int count = 64) {
  int port = 0;
  const int fd = BoundUdp(&port);
  const int out = ::socket(AF_INET, SOCK_DGRAM, 0);
  for (int i = 0; i < count; ++i) SendTo(out, port, bytes.data(), bytes.size());
  const long queued = KernelReceiveQueueBytes(port);
  ::close(out);
  ::close(fd);
  return queued > 0 ? double(queued) / count : 0.0;
}

// Sends for `seconds` at `rate` messages per second to `sendPort` and takes the answers on
// `answerFd` for as long again as a message may take (200 ms) after the last one. `afterLastSend`
// runs on the sending thread right after the last message went out (the end of the run).
inline RateResult RunAtRate(int sendPort, int answerFd, int rate, double seconds,
                            int (*decode)(const uint8_t*, ssize_t),
                            const std::function<void()>& afterLastSend = {}) {
  const int total = static_cast<int>(rate * seconds);
  std::unique_ptr<std::atomic<int64_t>[]> sentAt(new std::atomic<int64_t>[size_t(total)]);
  std::vector<int64_t> answeredAt(size_t(total), 0);
  std::atomic<int> sentCount{0};
  std::atomic<bool> sending{true};
  std::atomic<int64_t> stopAt{0};
  uint8_t drain[2048];
  while (::recv(answerFd, drain, sizeof drain, MSG_DONTWAIT) > 0) {
  }

  std::thread receiver([&] {
    uint8_t buf[2048];
    for (;;) {
      const int64_t stop = stopAt.load(std::memory_order_acquire);
      if (stop != 0 && NowNs() > stop) break;
      const ssize_t n = ::recv(answerFd, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) continue;  // spins: its own wake-up is part of neither way
      const int64_t t = NowNs();
      const int code = decode(buf, n);
      if (code < 0) continue;
      // The newest message sent with this code.
      const int count = sentCount.load(std::memory_order_acquire);
      if (count == 0) continue;
      int seq = (count - 1) - (((count - 1) % kOscCodes - code + kOscCodes) % kOscCodes);
      if (seq < 0) continue;
      if (answeredAt[size_t(seq)] == 0) answeredAt[size_t(seq)] = t;
    }
  });

  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  std::mt19937 rng(17);
  const double period = 1e9 / rate;
  std::uniform_real_distribution<double> jitter(0.5, 1.5);
  std::vector<std::vector<uint8_t>> messages;
  messages.reserve(kOscCodes);
  for (int c = 0; c < kOscCodes; ++c) messages.push_back(CodedMessage(c));
  int64_t next = NowNs() + 1'000'000;
  for (int i = 0; i < total; ++i) {
    next += static_cast<int64_t>(period * jitter(rng));
    timespec ts{static_cast<time_t>(next / 1'000'000'000), static_cast<long>(next % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    const std::vector<uint8_t>& m = messages[size_t(i % kOscCodes)];
    const int64_t t0 = NowNs();
    sentAt[size_t(i)].store(t0, std::memory_order_relaxed);
    sentCount.store(i + 1, std::memory_order_release);
    SendTo(fd, sendPort, m.data(), m.size());
  }
  if (afterLastSend) afterLastSend();
  sending = false;
  stopAt.store(NowNs() + 200'000'000, std::memory_order_release);
  receiver.join();
  ::close(fd);

  RateResult r;
  r.sent = total;
  for (int i = 0; i < total; ++i) {
    if (answeredAt[size_t(i)] == 0) continue;
    ++r.delivered;
    r.latencies.push_back(double(answeredAt[size_t(i)] - sentAt[size_t(i)].load()) / 1000.0);
  }
  std::sort(r.latencies.begin(), r.latencies.end());
  return r;
}

// The event-driven peer: a thread blocking in its receive that sends each datagram on at once.
// It runs at the scheduling class of the program's OSC receiver, the normal one (the receiver
// never asks for another), so that neither side has the processor first.
class OscForwarder {
 public:
  explicit OscForwarder(int answerPort) {
    in_ = BoundUdp(&port_);
    thread_ = std::thread([this, answerPort] {
      const int out = ::socket(AF_INET, SOCK_DGRAM, 0);
      uint8_t buf[2048];
      for (;;) {
        const ssize_t n = ::recv(in_, buf, sizeof buf, 0);
        if (stop_.load(std::memory_order_acquire)) break;
        if (n > 0) SendTo(out, answerPort, buf, size_t(n));
      }
      ::close(out);
    });
  }
  ~OscForwarder() {
    stop_ = true;
    // An empty datagram ends the blocking receive.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    SendTo(fd, port_, nullptr, 0);
    ::close(fd);
    thread_.join();
    ::close(in_);
  }
  int Port() const { return port_; }

 private:
  int in_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zm::bench
