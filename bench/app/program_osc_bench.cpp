// The program binary, end to end. A configuration package is written with the configuration store
// (one OSC message "/fader" with the range 0..1023 on one patch line whose action sends its value
// to OSC client 1), the program is started on it offscreen, and then:
// - BM_ProgramIdleCost: the CPU time of the whole process while nothing comes in, (a) with a
//   package of MIDI and OSC lines only (its timers finished), (b) the same with one timer
//   running that nothing reads, and (c) with a timer line on that timer, measured over the same
//   windows beside a bare loop of 1 kHz absolute clock_nanosleep wake-ups at the scheduling class
//   and timer slack of the engine's thread and beside an event-driven router (a process whose one
//   thread blocks in its receive, as the OSC forwarder below, started and settled before the
//   first window so that its own start is not counted). Several rounds, each printed on standard
//   error; the counters are the medians over the rounds. `ratio` is program / bare loop,
//   `router_ratio` program / router (1 when both cost nothing); the wake-up counters count how
//   often any of a process's threads was put on a processor (a thread that ends within a window,
//   as the toolkit's idle pool threads do once, takes its figures with it: the round says so).
//   Each round's window is 20 s; ZM_BENCH_IDLE_SECONDS sets another, ZM_BENCH_ROUNDS the number
//   of rounds (3);
// - BM_ProgramOSCToOSC: OSC datagrams sent to the program at 200, 1000, 5000 and 20,000
//   messages/s on loopback, beside an event-driven forwarder (one thread blocking in its receive
//   that sends each datagram on at once, at the scheduling class of the program's OSC receiver),
//   the two alternated over several rounds (ZM_BENCH_ROUNDS, 5 by default; which of them goes
//   first alternates too) with the same schedule of messages. A message's latency is the time
//   from sending it to the arrival of the datagram sent for it; the percentiles are taken over
//   every message sent, one whose answer never came counting as slower than any (lost): a p50 of
//   "inf" means that fewer than half came. Both should answer every message; the delivered
//   counts are printed beside each p50. Each round is printed on standard error; the counters are
//   the medians over the rounds, and the median of the per-round ratios program p50 / forwarder
//   p50.
// ZM_BENCH_PROGRAM names another build of the program to measure in place of this tree's.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "bench/common/cpu_time.h"
#include "bench/common/model_setup.h"
#include "bench/common/osc_rate.h"
#include "config/lifecycle.h"
#include "config/nodesmith_static.h"
#include "config/prefs.h"
#include "config/prefs_vars_files.h"
#include "engine/model.h"
#include "engine/source_lists.h"
#include "engine/table.h"
#include "engine/timer.h"
#include "nodesmith/error_report.h"
#include "nodesmith/package.h"
#include "platform/pause.h"
#include "platform/text.h"

namespace zm {
namespace {

constexpr double kSeconds = 2.0;

class ChosenPath : public FilePanelService {
 public:
  explicit ChosenPath(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> RunOpenPanel(const std::vector<std::string>&) override { return path_; }
  std::optional<std::string> RunSavePanel(const std::string&, const std::string&) override { return path_; }

 private:
  std::string path_;
};

// Writes the package: input on inPort, client 1 at 127.0.0.1:answerPort.
// The same settings go into the program's preferences file in `prefsDirectory`, so that its start
// (before the package is opened) asks nothing either.
// Idle packages: the timers finished, or the first one running (endless); a MIDI line beside the
// OSC line.
enum class IdleTimers { kNone, kNoneRunning, kOneRunning, kOneRunningOnALine };

bool WritePackage(const std::string& path, const std::string& prefsDirectory, int inPort,
                  int answerPort, IdleTimers timers = IdleTimers::kNone) {
  SetNodesmithBinder([](NodesmithFunctions* f, NodesmithPackageFunctions* p) { return BindStaticNodesmith(f, p); });
  ChosenPath panel(path);
  SetFilePanelService(&panel);
  ResetPrefsState();
  SetDefaultPrefValues();
  ResetEngineModel();
  PrefList.PrefQuickSynth = 0;  // no sound output on the machine that measures
  PrefList.PrefOSCInPort = inPort;
  PrefList.PrefMaxOSCMessages = 1;
  PrefList.PrefOSClient1Port = answerPort;
  CopyToField(PrefList.PrefOSCAdress1Name, sizeof PrefList.PrefOSCAdress1Name, "127.0.0.1");
  std::filesystem::create_directories(prefsDirectory);
  SetPrefsDirectory(prefsDirectory);
  const bool prefsWritten = SavePrefs();
  SetPrefsDirectory("");
  if (!prefsWritten) return false;
  // What every configuration the program writes has: a first table and the default timers.
  if (_tab* t = AllocateTable()) {
    InitFirstTable(t, gDataRange.load());
    TableList[0] = t;
    gMaxTables = 1;
  }
  AddDefaultTimers(PrefList.PrefMaxTimers);
  _osrc* src = bench::AddFaderSource(inPort);
  CreateAction(nullptr, 2);
  _action* a = ActionList[0];
  CopyToField(a->actName, sizeof a->actName, "Fader on");
  a->actFilter = 0.0f;
  a->outEvent.outStatus = kOutOSCControl;
  a->outEvent.oscAdress = 1;
  PatchRecord& line = PatchData[0][0];
  line.patchSrcType = kSrcOSC;
  line.patchSrc.osc = new _osrc(*src);
  line.patchSrcOSCMessageID = 0;
  line.patchActNr = 0;
  line.patchAction = a;
  gMaxPatches[0] = 1;
  gMaxStates = 1;
  if (timers != IdleTimers::kNone) {
    // A MIDI line: a controller of a source that may not be there.
    CreateAction(nullptr, 2);
    _action* m = ActionList[1];
    CopyToField(m->actName, sizeof m->actName, "Knob");
    m->outEvent.outStatus = kOutOSCControl;
    m->outEvent.oscAdress = 1;
    PatchRecord& knob = PatchData[0][1];
    knob.patchSrcType = kSrcMIDI;
    knob.patchSrc.midi = new _msrc{};
    _msrc* source = knob.patchSrc.midi;
    CopyToField(source->msrcName, sizeof source->msrcName, "Bench/1/Control");
    source->msrcStatus = 0xB0;
    source->msrcPortID = 1;
    knob.patchActNr = 1;
    knob.patchAction = m;
    gMaxPatches[0] = 2;
    UpdateMaxMidiPatches();
    for (int i = 0; i < gMaxTimers; ++i) {
      SetTimerRepeats(TimerList[i], 0);  // finished from the start
      if (i == 0 && timers != IdleTimers::kNoneRunning) SetTimerRepeats(TimerList[i], -1);
    }
    if (timers == IdleTimers::kOneRunningOnALine) {
      // A timer line on it: its value is read on every tick.
      PatchRecord& ramp = PatchData[0][2];
      ramp.patchSrcType = kSrcTimer;
      ramp.patchSrc.timer = new _tsrc{};
      LoadTimerCopy(ramp.patchSrc.timer, *TimerList[0]);
      ramp.patchSrcTimerID = 0;
      ramp.patchActNr = 1;
      ramp.patchAction = m;
      gMaxPatches[0] = 3;
    }
  }
  const bool ok = SaveConfigurationAsXML();
  SetFilePanelService(nullptr);
  ResetEngineModel();
  delete OSCMessageList[0];
  OSCMessageList[0] = nullptr;
  gMaxOSCMessages = 0;
  return ok;
}

// The program, started offscreen on a package with its own home folder.
class Program {
 public:
  Program(const std::string& home, const std::string& package) {
    pid_ = fork();
    if (pid_ == 0) {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      setenv("HOME", home.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
      // Its own runtime folder, so that it never hands the package to a zalMora the user runs.
      const std::string runtime = home + "/run";
      mkdir(runtime.c_str(), 0700);
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      const std::string log = home + "/program.log";
      freopen(log.c_str(), "w", stdout);
      freopen(log.c_str(), "a", stderr);
      // ZM_BENCH_PROGRAM measures another build of the program (an earlier one, say) in its place.
      const char* other = std::getenv("ZM_BENCH_PROGRAM");
      const char* path = other != nullptr && *other != '\0' ? other : ZM_PROGRAM_PATH;
      execl(path, path, package.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Program() {
    if (pid_ <= 0) return;
    // The child is not reaped before the end of this: its pid is still its own to signal.
    kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// The program on its package, answering; null when it did not answer within 30 s.
struct Running {
  std::filesystem::path home;
  int inPort = 0;
  int answerPort = 0;
  int answers = -1;
  std::unique_ptr<Program> program;
  std::string error;

  explicit Running(IdleTimers timers = IdleTimers::kNone) {
    home = std::filesystem::temp_directory_path() / ("zm-program-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / ".config");
    answers = bench::BoundUdp(&answerPort);
    inPort = bench::FreeUdpPort();
    const std::string package = (home / "bench.zxml").string();
    const std::string prefs = (home / ".config" / "zalMora").string();
    if (!WritePackage(package, prefs, inPort, answerPort, timers)) {
      error = "the configuration package could not be written";
      return;
    }
    program = std::make_unique<Program>(home.string(), package);
    // Answers come once start-up is complete and the package is loaded.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const std::vector<uint8_t> m = bench::CodedMessage(5);
    uint8_t buf[2048];
    bool answered = false;
    for (int i = 0; i < 3000 && !answered; ++i) {
      bench::SendTo(fd, inPort, m.data(), m.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      while (::recv(answers, buf, sizeof buf, MSG_DONTWAIT) > 0) answered = true;
    }
    ::close(fd);
    if (!answered) error = "the program did not answer (see " + (home / "program.log").string() + ")";
    // Past the GUI's refresh that the answers woke: what is measured is the program at rest.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    while (::recv(answers, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
  }
  ~Running() {
    program.reset();
    if (answers >= 0) ::close(answers);
    if (error.empty()) std::filesystem::remove_all(home);
  }
};

// The event-driven peer in a process of its own: an OSC forwarder whose thread blocks in its receive.
class RouterProcess {
 public:
  RouterProcess() {
    pid_ = fork();
    if (pid_ == 0) {
      int answers = 0;
      const int fd = bench::BoundUdp(&answers);
      {
        bench::OscForwarder forwarder(answers);
        for (;;) ::pause();
      }
      ::close(fd);
      _exit(0);
    }
  }
  ~RouterProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// The threads of a process, each with its schedstat figures: CPU nanoseconds run, and the times it
// was put on a processor (every wake-up counts once).
struct TaskTimes {
  std::map<std::string, std::pair<double, double>> byThread;
};

TaskTimes Snapshot(pid_t pid) {
  TaskTimes t;
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(base.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(base + "/" + e->d_name + "/schedstat");
      unsigned long long run = 0, wait = 0, slices = 0;
      if (in >> run >> wait >> slices) t.byThread[e->d_name] = {double(run), double(slices)};
    }
    closedir(d);
  }
  return t;
}

// What the process's threads ran between two snapshots: CPU milliseconds and wake-ups. A thread
// that started meanwhile counts from 0; one that ended meanwhile (an idle pool thread that
// expires) counts nothing, its figures being gone with it, and is counted in `ended`.
struct Ran {
  double cpuMs = 0;
  double wakeups = 0;
  int ended = 0;
};

Ran Between(const TaskTimes& before, const TaskTimes& after) {
  Ran r;
  for (const auto& [tid, now] : after.byThread) {
    auto was = before.byThread.find(tid);
    const std::pair<double, double> start =
        was != before.byThread.end() ? was->second : std::pair<double, double>{0, 0};
    r.cpuMs += (now.first - start.first) / 1e6;
    r.wakeups += now.second - start.second;
  }
  for (const auto& entry : before.byThread)
    if (after.byThread.count(entry.first) == 0) ++r.ended;
  return r;
}

double EnvNumber(const char* name, double fallback) {
  const char* text = std::getenv(name);
  const double v = text != nullptr ? std::atof(text) : fallback;
  return v > 0.0 ? v : fallback;
}

double IdleSeconds() { return EnvNumber("ZM_BENCH_IDLE_SECONDS", 20.0); }
int Rounds(int fallback) { return static_cast<int>(EnvNumber("ZM_BENCH_ROUNDS", fallback)); }

constexpr double kLost = std::numeric_limits<double>::infinity();

// The median of `values` (not empty); infinities sort last.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n % 2 == 1) return values[n / 2];
  const double a = values[n / 2 - 1], b = values[n / 2];
  return std::isinf(b) ? b : (a + b) / 2.0;
}

// `own` over `peer`: 1 when both are 0, infinite when only `peer` is 0 (or only `own` lost).
double Ratio(double own, double peer) {
  if (own == peer) return 1.0;
  if (std::isinf(own)) return kLost;
  return peer > 0.0 ? own / peer : kLost;
}

// Percentile q (0..1) of the latencies of all the messages sent, those whose answer never came
// counting as slower than any that came.
double AtOverSent(const bench::RateResult& r, double q) {
  if (r.sent <= 0) return kLost;
  const size_t i = static_cast<size_t>(q * double(r.sent - 1));
  return i < r.latencies.size() ? r.latencies[i] : kLost;
}

void BM_ProgramIdleCost(benchmark::State& state) {
  const IdleTimers timers[] = {IdleTimers::kNoneRunning, IdleTimers::kOneRunning,
                               IdleTimers::kOneRunningOnALine};
  const char* labels[] = {"MIDI and OSC lines", "MIDI and OSC lines, one timer running",
                          "MIDI and OSC lines, one timer running on a timer line"};
  const auto which = static_cast<size_t>(state.range(0));
  state.SetLabel(labels[which]);
  // The router first: its start is over long before the first window (the program takes
  // seconds to answer and settle).
  RouterProcess router;
  Running run(timers[which]);
  if (!run.error.empty()) {
    state.SkipWithError(run.error.c_str());
    return;
  }
  const double seconds = IdleSeconds();
  const int rounds = Rounds(3);
  const pid_t program = run.program->Pid();
  std::vector<double> programPct, routerPct, barePct, programWakes, routerWakes, ratios, routerRatios;
  for (auto _ : state) {
    for (int round = 1; round <= rounds; ++round) {
      // All three over the same window: the bare loop on a thread of this process.
      const TaskTimes programStart = Snapshot(program);
      const TaskTimes routerStart = Snapshot(router.Pid());
      const double bare = bench::BareLoopCpuMsPerSecond(seconds);  // ms per s
      const Ran own = Between(programStart, Snapshot(program));
      const Ran peer = Between(routerStart, Snapshot(router.Pid()));
      programPct.push_back(own.cpuMs / seconds / 10.0);  // ms per s -> % of one core
      routerPct.push_back(peer.cpuMs / seconds / 10.0);
      barePct.push_back(bare / 10.0);
      programWakes.push_back(own.wakeups / seconds);
      routerWakes.push_back(peer.wakeups / seconds);
      ratios.push_back(bare > 0 ? own.cpuMs / seconds / bare : 0.0);
      routerRatios.push_back(Ratio(own.cpuMs, peer.cpuMs));
      std::fprintf(stderr,
                   "idle, %s, round %d of %d (%.0f s): program %.5f %% of a core, %.2f wake-ups/s%s; "
                   "router %.5f %%, %.2f wake-ups/s; bare 1 kHz loop %.4f %%\n",
                   labels[which], round, rounds, seconds, programPct.back(), programWakes.back(),
                   own.ended > 0 ? (", " + std::to_string(own.ended) + " threads ended").c_str()
                                 : "",
                   routerPct.back(), routerWakes.back(), barePct.back());
    }
  }
  state.counters["program_cpu_pct"] = Median(programPct);
  state.counters["program_cpu_pct_max"] = *std::max_element(programPct.begin(), programPct.end());
  state.counters["program_wakeups_per_s"] = Median(programWakes);
  state.counters["router_cpu_pct"] = Median(routerPct);
  state.counters["router_wakeups_per_s"] = Median(routerWakes);
  state.counters["bare_cpu_pct"] = Median(barePct);
  state.counters["ratio"] = Median(ratios);
  state.counters["router_ratio"] = Median(routerRatios);
}
BENCHMARK(BM_ProgramIdleCost)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

void BM_ProgramOSCToOSC(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int rounds = Rounds(5);
  Running run;
  if (!run.error.empty()) {
    state.SkipWithError(run.error.c_str());
    return;
  }
  bench::OscForwarder forwarder(run.answerPort);
  std::vector<double> p50, peerP50, p99, peerP99, ratios;
  long delivered = 0, peerDelivered = 0, sent = 0, peerSent = 0;
  for (auto _ : state) {
    for (int round = 1; round <= rounds; ++round) {
      // The same schedule of messages both ways; which goes first alternates.
      bench::RateResult own, peer;
      auto measureProgram = [&] {
        own = bench::RunAtRate(run.inPort, run.answers, rate, kSeconds, &bench::CodeOfFloatAnswer);
      };
      auto measurePeer = [&] {
        peer = bench::RunAtRate(forwarder.Port(), run.answers, rate, kSeconds,
                                &bench::CodeOfIntAnswer);
      };
      if (round % 2 == 1) {
        measureProgram();
        measurePeer();
      } else {
        measurePeer();
        measureProgram();
      }
      p50.push_back(AtOverSent(own, 0.5));
      peerP50.push_back(AtOverSent(peer, 0.5));
      p99.push_back(AtOverSent(own, 0.99));
      peerP99.push_back(AtOverSent(peer, 0.99));
      ratios.push_back(Ratio(p50.back(), peerP50.back()));
      delivered += own.delivered;
      sent += own.sent;
      peerDelivered += peer.delivered;
      peerSent += peer.sent;
      std::fprintf(stderr,
                   "OSC %d/s, round %d of %d (%s first): program p50 %.1f us, p99 %.1f us, "
                   "%d of %d answered; forwarder p50 %.1f us, p99 %.1f us, %d of %d answered; "
                   "p50 ratio %.2f\n",
                   rate, round, rounds, round % 2 == 1 ? "program" : "forwarder", p50.back(),
                   p99.back(), own.delivered, own.sent, peerP50.back(), peerP99.back(),
                   peer.delivered, peer.sent, ratios.back());
    }
  }
  if (delivered == 0) {
    state.SkipWithError("no message came through");
    return;
  }
  state.counters["p50_us"] = Median(p50);
  state.counters["p99_us"] = Median(p99);
  state.counters["delivered_per_sent"] = sent > 0 ? double(delivered) / double(sent) : 0.0;
  state.counters["peer_p50_us"] = Median(peerP50);
  state.counters["peer_p99_us"] = Median(peerP99);
  state.counters["peer_delivered_per_sent"] =
      peerSent > 0 ? double(peerDelivered) / double(peerSent) : 0.0;
  state.counters["p50_to_peer_p50"] = Median(ratios);
  state.counters["p50_to_peer_p50_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.SetLabel(std::to_string(rounds) + " rounds alternated");
}
BENCHMARK(BM_ProgramOSCToOSC)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zm
