// The program binary, end to end. A configuration package is written with the configuration store
// (one OSC message "/fader" with the range 0..1023 on one patch line whose action sends its value
// to OSC client 1), the program is started on it offscreen, and then:
// - BM_ProgramIdleCost: the CPU time of the whole process while nothing comes in, (a) with a
//   package of MIDI and OSC lines only (its timers finished), (b) the same with one timer
//   running that nothing reads, and (c) with a timer line on that timer, measured over the same
//   window beside a bare loop of 1 kHz absolute clock_nanosleep wake-ups at the scheduling class
//   and timer slack of the engine's thread and beside an event-driven router (a process whose one
//   thread blocks in its receive, as the OSC forwarder below);
//   `ratio` is program / bare loop; program_wakeups_per_s counts how often any of the program's
//   threads was put on a processor. The window is 60 s; ZM_BENCH_IDLE_SECONDS sets another (CI);
// - BM_ProgramOSCToOSC: OSC datagrams sent to the program at 200, 1000 and 5000 messages/s on
//   loopback: the time from sending a datagram to the arrival of the datagram the program sent
//   for it (p50, p99) and delivered/sent, beside the same figures of an event-driven forwarder
//   (one thread blocking in its receive that sends each datagram on at once, at the scheduling
//   class of the program's OSC receiver) in the same run.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
      execl(ZM_PROGRAM_PATH, ZM_PROGRAM_PATH, package.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Program() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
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

// Times the threads of process `pid` were put on a processor (the third field of schedstat):
// every wake-up of any thread counts once.
double Wakeups(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  double n = 0;
  if (DIR* d = opendir(base.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(base + "/" + e->d_name + "/schedstat");
      unsigned long long run = 0, wait = 0, slices = 0;
      if (in >> run >> wait >> slices) n += double(slices);
    }
    closedir(d);
  }
  return n;
}

double IdleSeconds() {
  const char* text = std::getenv("ZM_BENCH_IDLE_SECONDS");
  const double s = text != nullptr ? std::atof(text) : 60.0;
  return s > 0.0 ? s : 60.0;
}

void BM_ProgramIdleCost(benchmark::State& state) {
  const IdleTimers timers[] = {IdleTimers::kNoneRunning, IdleTimers::kOneRunning,
                               IdleTimers::kOneRunningOnALine};
  const char* labels[] = {"MIDI and OSC lines", "MIDI and OSC lines, one timer running",
                          "MIDI and OSC lines, one timer running on a timer line"};
  const auto which = static_cast<size_t>(state.range(0));
  state.SetLabel(labels[which]);
  Running run(timers[which]);
  if (!run.error.empty()) {
    state.SkipWithError(run.error.c_str());
    return;
  }
  RouterProcess router;
  const double seconds = IdleSeconds();
  for (auto _ : state) {
    // All three over the same window: the bare loop on a thread of this process.
    const double programStart = bench::CpuMs(run.program->Pid());
    const double wakeupsStart = Wakeups(run.program->Pid());
    const double routerStart = bench::CpuMs(router.Pid());
    const double bare = bench::BareLoopCpuMsPerSecond(seconds);
    const double program = (bench::CpuMs(run.program->Pid()) - programStart) / seconds;
    // Beside the bare loop's 1000 a second.
    state.counters["program_wakeups_per_s"] =
        (Wakeups(run.program->Pid()) - wakeupsStart) / seconds;
    const double peer = (bench::CpuMs(router.Pid()) - routerStart) / seconds;
    state.counters["program_cpu_pct"] = program / 10.0;  // ms per s -> % of one core
    state.counters["bare_cpu_pct"] = bare / 10.0;
    state.counters["router_cpu_pct"] = peer / 10.0;
    state.counters["ratio"] = bare > 0 ? program / bare : 0.0;
    state.counters["router_ratio"] = peer > 0 ? program / peer : 0.0;
  }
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
  bench::RateResult program, peer;
  {
    Running run;
    if (!run.error.empty()) {
      state.SkipWithError(run.error.c_str());
      return;
    }
    for (auto _ : state)
      program = bench::RunAtRate(run.inPort, run.answers, rate, kSeconds, &bench::CodeOfFloatAnswer);
    bench::OscForwarder forwarder(run.answerPort);
    peer = bench::RunAtRate(forwarder.Port(), run.answers, rate, kSeconds, &bench::CodeOfIntAnswer);
  }
  bench::ReportBesidePeer(state, program, peer);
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
