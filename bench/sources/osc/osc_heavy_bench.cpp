// A heavy mapping on OSC input, through the real receiver on 127.0.0.1, the engine's tick thread
// and the OSC output: 25 lines on the one address "/fader", 24 of them chains of 25 hops that
// store into number-list tables (every hop fills a table from its position to the end, and each
// such line takes every message), one sending the value to an answer port.
// - BM_HeavyMappingOSC/rate/merged: messages at 1,000, 5,000 and 20,000/s; delivered/sent and
//   p50/p99 from sending a message to the arrival of its answer, beside an event-driven forwarder
//   (a thread blocking in its receive that sends each datagram on at once) measured in the same
//   run. `backlog_end` is how many messages were still waiting when the last one had been sent:
//   in the kernel's receive queue of the program's socket (`backlog_end_kernel_bytes`, from
//   /proc/net/udp, over the kernel's count per datagram) and in the input ring; `behind_end_ms`
//   is that backlog at the rate. `engine_cpu_pct` is the processor time of the program's own
//   threads (the receiver and the tick) over the run. merged 1: the program's engine (waiting
//   input taken in one run); 0: one message a run, beside it in the same binary.
// - BM_SendingLinesOSC/rate/merged/lines: the same through 1, 4 or 25 lines on "/fader" that
//   only send the value on (each to the answer port): the mapping where a run that left values
//   out would save the most.
// - BM_WorstInputBurst: the largest run the limits allow, 32 entries on 25 lines each running a
//   25-hop chain of number-list stores, timed on the calling thread against its 1 ms budget.
// - BM_FeedbackLoopOSC: a line that listens to its own output (sent to the program's own input
//   port): how often it runs once the loop has settled (paced: about once a millisecond), the
//   processor time of the program's threads meanwhile, and how soon another address acts.
// - BM_SendingLinesBurst/entries/merged: a run that finds `entries` messages waiting for the 25
//   sending lines (each output a datagram to a socket of the bench), merged or one message a run,
//   timed on the calling thread: what a run costs per message when it may leave values out and
//   when it may not.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/cpu_time.h"
#include "bench/common/model_setup.h"
#include "bench/common/osc_rate.h"
#include "engine/model.h"
#include "engine/output.h"
#include "engine/sources.h"
#include "engine/tick.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "platform/work_saving.h"
#include "sources/osc/osc_decode.h"
#include "sources/osc/osc_input.h"
#include "sources/osc/osc_out.h"
#include "sources/osc/osc_receiver.h"
#include "sources/osc/osc_sources.h"

namespace zm {
namespace {

constexpr double kSeconds = 2.0;

// 25 lines on "/fader" (range 0..1023). Actions 0..23 form a ring of number-list stores; line l
// (l < 24) starts its chain at action l and runs 25 hops. Action 24 sends the value to client 1.
void BuildHeavyMapping(int inPort) {
  ResetPauseState();
  ResetEngineModel();
  ResetSourceChecks();
  InstallOSCSourceCheck();
  InstallOSCOutput();
  bench::FillVariablesAndTables(/*numberLists=*/true);
  _osrc* src = bench::AddFaderSource(inPort);
  constexpr int kChain = kMaxActions - 1;
  for (int a = 0; a < kMaxActions; ++a) {
    CreateAction(nullptr, 2);
    _action* x = ActionList[a];
    x->actFilter = 0.0f;
    if (a == kChain) {
      x->outEvent.outStatus = kOutOSCControl;
      x->outEvent.oscAdress = 1;
      continue;
    }
    x->actChangeCmd = 1;
    x->actChangeTabNr = a % kMaxTables;
    x->actStoreCmd = 2;
    x->actStoreTabNr = (a + 1) % kMaxTables;
    x->actStoreTabIndexVarNr = (a + 3) % kMaxVariables;
    x->actGenOutCmd = 1;
    x->outEvent.outStatus = kOutNextAction;
    x->actOutNextAction = (a + 1) % kChain;
  }
  ResolveValuePointers();
  for (int l = 0; l < kLinesPerState; ++l) {
    PatchRecord& line = PatchData[0][l];
    line.patchSrcType = kSrcOSC;
    line.patchSrc.osc = new _osrc(*src);
    line.patchSrcOSCMessageID = 0;
    line.patchActNr = l;
    line.patchAction = ActionList[l];
  }
  gMaxPatches[0] = kLinesPerState;
  gMaxStates = 1;
  UpdateMaxMidiPatches();
}

// The number of sending lines BuildSendingLines makes.
int gSendingLines = kLinesPerState;

// gSendingLines lines on "/fader" whose actions only send the value to client 1.
void BuildSendingLines(int inPort) {
  ResetPauseState();
  ResetEngineModel();
  ResetSourceChecks();
  InstallOSCSourceCheck();
  InstallOSCOutput();
  _osrc* src = bench::AddFaderSource(inPort);
  for (int l = 0; l < gSendingLines; ++l) {
    CreateAction(nullptr, 2);
    _action* x = ActionList[l];
    x->actFilter = 0.0f;
    x->outEvent.outStatus = kOutOSCControl;
    x->outEvent.oscAdress = 1;
    PatchRecord& line = PatchData[0][l];
    line.patchSrcType = kSrcOSC;
    line.patchSrc.osc = new _osrc(*src);
    line.patchSrcOSCMessageID = 0;
    line.patchActNr = l;
    line.patchAction = x;
  }
  ResolveValuePointers();
  gMaxPatches[0] = gSendingLines;
  gMaxStates = 1;
  UpdateMaxMidiPatches();
}

// The ids of this process's threads.
std::set<pid_t> ThreadIds() {
  std::set<pid_t> ids;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ids.insert(static_cast<pid_t>(std::stoi(e->d_name)));
    closedir(d);
  }
  return ids;
}

// The processor time of the threads that were not among `before`: the program's own, which its
// start made (the receiver and the tick).
class NewThreadsCpu {
 public:
  explicit NewThreadsCpu(const std::set<pid_t>& before) {
    for (pid_t id : ThreadIds())
      if (before.count(id) == 0) threads_.insert(id);
  }
  double Ms() const {
    double ms = 0;
    for (pid_t id : threads_) ms += bench::CpuMs(getpid(), id);
    return ms;
  }

 private:
  std::set<pid_t> threads_;
};

// The receiver started on a port that was free a moment ago (another program may take it first,
// so a few are tried); false when it could not listen.
bool ListenOnAFreePort() {
  bool listening = false;
  for (int attempt = 0; attempt < 20 && !listening; ++attempt) {
    gOSCInputPort = bench::FreeUdpPort();
    listening = OSCinputPortsCreate(&gOSCInputPort, 1, &OSCInputCallback) == 0;
  }
  return listening;
}

void TearDownHeavyMapping() {
  gDontRun = true;
  RemoveEngineTick();
  OSCinputPortsDestroy();
  ResetEngineModel();
  delete OSCMessageList[0];
  OSCMessageList[0] = nullptr;
  gMaxOSCMessages = 0;
  ResetSourceChecks();
  ResetOSCInputState();
  gDontRun = false;
}

void RunMappingAtRate(benchmark::State& state, void (*build)(int)) {
  const int rate = static_cast<int>(state.range(0));
  const bool merged = state.range(1) != 0;
  SetEngineWorkSaving({true, merged, true});
  int answerPort = 0;
  const int answerFd = bench::BoundUdp(&answerPort);
  const std::set<pid_t> before = ThreadIds();
  build(0);
  ResetOSCInputState();
  const bool listening = ListenOnAFreePort();
  const int inPort = gOSCInputPort;
  OSCMessageList[0]->osrcPortID = inPort;
  if (!listening || gOSClient1.changeSocket("127.0.0.1", answerPort) != 0 || !InstallEngineTick()) {
    TearDownHeavyMapping();
    SetEngineWorkSaving({});
    ::close(answerFd);
    state.SkipWithError("could not start the input, the output or the tick");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const NewThreadsCpu engine(before);
  const double perDatagram = bench::KernelBytesPerDatagram(bench::CodedMessage(0));
  bench::RateResult own;
  long kernelBytes = 0;
  int ring = 0;
  double cpuMs = 0;
  double wallMs = 0;
  for (auto _ : state) {
    const double cpu0 = engine.Ms();
    const int64_t t0 = bench::NowNs();
    own = bench::RunAtRate(inPort, answerFd, rate, kSeconds, &bench::CodeOfFloatAnswer, [&] {
      kernelBytes = bench::KernelReceiveQueueBytes(inPort);
      ring = OSCInputBuffer.PublishedWriteIndex() - OSCInputBuffer.readIndex.load();
    });
    cpuMs = engine.Ms() - cpu0;
    wallMs = double(bench::NowNs() - t0) / 1e6;
  }
  const uint64_t drops = gOSCInputDrops.load();
  TearDownHeavyMapping();
  SetEngineWorkSaving({});
  bench::RateResult peer;
  {
    bench::OscForwarder forwarder(answerPort);
    peer = bench::RunAtRate(forwarder.Port(), answerFd, rate, kSeconds, &bench::CodeOfIntAnswer);
  }
  ::close(answerFd);
  bench::ReportBesidePeer(state, own, peer);
  if (ring < 0) ring += kInputRingLastSlot + 1;
  const double waiting =
      (perDatagram > 0 && kernelBytes > 0 ? double(kernelBytes) / perDatagram : 0.0) + ring;
  state.counters["backlog_end"] = waiting;
  state.counters["backlog_end_kernel_bytes"] = static_cast<double>(kernelBytes);
  state.counters["behind_end_ms"] = waiting / rate * 1000.0;
  state.counters["ring_drops"] = static_cast<double>(drops);
  state.counters["engine_cpu_pct"] = wallMs > 0 ? cpuMs / wallMs * 100.0 : 0.0;
}

void BM_HeavyMappingOSC(benchmark::State& state) { RunMappingAtRate(state, &BuildHeavyMapping); }
BENCHMARK(BM_HeavyMappingOSC)
    ->ArgsProduct({{1000, 5000, 20000}, {1, 0}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_SendingLinesOSC(benchmark::State& state) {
  gSendingLines = static_cast<int>(state.range(2));
  RunMappingAtRate(state, &BuildSendingLines);
  gSendingLines = kLinesPerState;
}
BENCHMARK(BM_SendingLinesOSC)
    ->ArgsProduct({{1000, 5000, 20000}, {1, 0}, {1, 4, kLinesPerState}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// `count` entries of a fader moved back and forth (values that rise and fall, shifted by `round`)
// pushed into the OSC input ring as the receiver does.
void PushFaderEntries(packetList& list, int count, int64_t round) {
  for (int i = 0; i < count; ++i) {
    list.array[0].intValue = (i * 37 + static_cast<int>(round)) % bench::kOscCodes;
    OSCInputEntry e;
    FillOSCInputEntry(list, e);
    OSCInputBuffer.TryPush(e);
  }
}

void BM_WorstInputBurst(benchmark::State& state) {
  BuildHeavyMapping(0);
  // The sending line counts as well here: every line takes every entry.
  ActionList[kMaxActions - 1]->outEvent.outStatus = kOutNextAction;
  ActionList[kMaxActions - 1]->actStoreCmd = 2;
  ActionList[kMaxActions - 1]->actOutNextAction = 0;
  ResolveValuePointers();
  packetList list;
  list.address = "/fader";
  list.array.resize(1);
  list.array[0].type = kOSCTypeInt;
  int64_t runs = 0;
  double worstNs = 0;
  double totalNs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetOSCInputState();
    // A full ring: every entry acts in one run, however many.
    PushFaderEntries(list, kInputRingLastSlot, runs);
    state.ResumeTiming();
    const int64_t t0 = bench::NowNs();
    SrcProcessInput(kInputKindOSC);
    const double ns = double(bench::NowNs() - t0);
    totalNs += ns;
    if (ns > worstNs) worstNs = ns;
    ++runs;
  }
  state.counters["entries"] = kInputRingLastSlot;
  state.counters["pipelines_per_run"] = kInputRingLastSlot * kLinesPerState * (kMaxActions + 1);
  state.counters["mean_budget_pct"] = runs > 0 ? totalNs / runs / 1e6 * 100.0 : 0.0;
  state.counters["worst_budget_pct"] = worstNs / 1e6 * 100.0;
  TearDownHeavyMapping();
}
BENCHMARK(BM_WorstInputBurst)->Unit(benchmark::kMicrosecond);

void BM_SendingLinesBurst(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  SetEngineWorkSaving({true, state.range(1) != 0, true});
  int answerPort = 0;
  const int answerFd = bench::BoundUdp(&answerPort);
  BuildSendingLines(0);
  gOSClient1.changeSocket("127.0.0.1", answerPort);
  packetList list;
  list.address = "/fader";
  list.array.resize(1);
  list.array[0].type = kOSCTypeInt;
  int64_t runs = 0;
  double totalNs = 0;
  uint8_t drain[2048];
  for (auto _ : state) {
    state.PauseTiming();
    while (::recv(answerFd, drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
    ResetOSCInputState();
    PushFaderEntries(list, entries, runs);
    state.ResumeTiming();
    const int64_t t0 = bench::NowNs();
    SrcProcessInput(kInputKindOSC);
    totalNs += double(bench::NowNs() - t0);
    ++runs;
  }
  state.counters["entries"] = entries;
  state.counters["per_message_us"] = runs > 0 ? totalNs / 1e3 / double(runs * entries) : 0.0;
  TearDownHeavyMapping();
  gOSClient1.closeSocket();
  SetEngineWorkSaving({});
  ::close(answerFd);
}
BENCHMARK(BM_SendingLinesBurst)
    ->ArgsProduct({{1, 4, 32, 1022}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

// A feedback loop: one line on "/zMcontrol/1" (0..1) whose action sends its value on as OSC
// control 1 to the program's own input port, started by one datagram and left to run for
// kSeconds through the real receiver and the engine's tick. `loop_runs_per_s` is how often the
// line acts (about one run a millisecond when the loop is paced); `engine_cpu_pct` the processor
// time of the program's own threads (the receiver and the tick) over the window; `other_us` the
// time from sending a message to another line meanwhile to its action, median of 50.
class LoopCounter : public OutputObserver {
 public:
  void OutputGenerated(int patchIndex, const _action&) override {
    (patchIndex == 0 ? loop : other).fetch_add(1, std::memory_order_relaxed);
  }
  std::atomic<int64_t> loop{0};
  std::atomic<int64_t> other{0};
};

void BM_FeedbackLoopOSC(benchmark::State& state) {
  ResetPauseState();
  ResetEngineModel();
  ResetSourceChecks();
  InstallOSCSourceCheck();
  InstallOSCOutput();
  _osrc* src = bench::AddFaderSource(0);
  CopyToField(src->osrcAdress, sizeof src->osrcAdress, "/zMcontrol/1");
  src->osrcRangeMax = 1;
  src->osrcRange = 1.0f;
  auto* other = new _osrc(*src);
  CopyToField(other->osrcAdress, sizeof other->osrcAdress, "/other");
  other->osrcID = 1;
  OSCMessageList[1] = other;
  gMaxOSCMessages = 2;
  for (int l = 0; l < 2; ++l) {
    CreateAction(nullptr, 2);
    _action* x = ActionList[l];
    x->actFilter = 0.0f;
    if (l == 0) {
      x->outEvent.outStatus = kOutOSCControl;
      x->outEvent.oscAdress = 1;
      x->outEvent.oscDat1 = 1;
    }
    PatchRecord& line = PatchData[0][l];
    line.patchSrcType = kSrcOSC;
    line.patchSrc.osc = new _osrc(l == 0 ? *src : *other);
    line.patchSrcOSCMessageID = l;
    line.patchActNr = l;
    line.patchAction = x;
  }
  ResolveValuePointers();
  gMaxPatches[0] = 2;
  gMaxStates = 1;
  UpdateMaxMidiPatches();
  LoopCounter counter;
  SetOutputObserver(&counter);
  const std::set<pid_t> before = ThreadIds();
  ResetOSCInputState();
  const bool listening = ListenOnAFreePort();
  const int inPort = gOSCInputPort;
  if (!listening || gOSClient1.changeSocket("127.0.0.1", inPort) != 0 || !InstallEngineTick()) {
    SetOutputObserver(nullptr);
    TearDownHeavyMapping();
    state.SkipWithError("could not start the input, the output or the tick");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const NewThreadsCpu engine(before);
  const int senderFd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(inPort));
  auto send = [&](const char* address, float v) {
    uint8_t b[32] = {};
    const size_t n = std::strlen(address);
    std::memcpy(b, address, n);
    size_t at = (n / 4 + 1) * 4;
    std::memcpy(b + at, ",f", 2);
    at += 4;
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(bits >> (24 - 8 * k));
    ::sendto(senderFd, b, at + 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  };
  double runsPerS = 0, cpuPct = 0, otherUs = 0;
  for (auto _ : state) {
    send("/zMcontrol/1", 0.5f);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the loop settles
    const int64_t runs0 = counter.loop.load();
    const double cpu0 = engine.Ms();
    const int64_t t0 = bench::NowNs();
    std::vector<double> waits;
    for (int k = 0; k < 50; ++k) {
      const int64_t seen = counter.other.load();
      const int64_t s0 = bench::NowNs();
      send("/other", float(k % 2));
      while (counter.other.load() == seen && bench::NowNs() - s0 < 100'000'000) {
      }
      waits.push_back(double(bench::NowNs() - s0) / 1e3);
      std::this_thread::sleep_for(std::chrono::milliseconds(int(kSeconds * 1000) / 50));
    }
    const double wallMs = double(bench::NowNs() - t0) / 1e6;
    runsPerS = double(counter.loop.load() - runs0) / wallMs * 1000.0;
    cpuPct = (engine.Ms() - cpu0) / wallMs * 100.0;
    std::sort(waits.begin(), waits.end());
    otherUs = waits[waits.size() / 2];
  }
  ::close(senderFd);
  SetOutputObserver(nullptr);
  TearDownHeavyMapping();
  delete OSCMessageList[1];
  OSCMessageList[1] = nullptr;
  gOSClient1.closeSocket();
  state.counters["loop_runs_per_s"] = runsPerS;
  state.counters["engine_cpu_pct"] = cpuPct;
  state.counters["other_us"] = otherUs;
}
BENCHMARK(BM_FeedbackLoopOSC)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zm
