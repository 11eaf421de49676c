// The program binary told to end by SIGTERM, started offscreen on a configuration package named on
// its command line: the time from the signal to the end of the process,
// - BM_ProgramEndsOnSIGTERM/0: at rest, after the package (as the program writes it) is loaded;
// - /1: as the load of that package begins: the floor of the two cases below, which end the
//   start-up in the same way;
// - /2: as the load of a package begins whose every file is padded to its bound between every two
//   elements, the slowest package the bounds let in (about a second to load on its own);
// - /3: as the load of a package begins whose eight files other than the preferences are padded
//   to 32 MiB each, the size an earlier version read for any file (such a package took it 16 s to
//   load and as long to end). The preferences stay as written, so that their defaults (the
//   synthesizer on, which takes a while to start) do not stand in for the package's.
// The load begins when the package's folder opens in the process: the signal goes at once;
// `inLoad` is the share of runs in which the folder was still open when it went.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/common/package_files.h"
#include "config/package_bounds.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The folder of the run: the program's home and the packages (named by the benchmark's process,
// removed at its end).
const fs::path kHome = fs::temp_directory_path() / ("zm_signal_bench_" + std::to_string(getpid()));
struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    if (!std::getenv("ZM_BENCH_KEEP")) fs::remove_all(kHome, ec);
  }
} cleanup;
const fs::path& Home() { return kHome; }

std::string Package(int which) {
  if (which == 1) which = 0;
  const fs::path path = Home() / ("case" + std::to_string(which) + ".zxml");
  if (fs::exists(path)) return path.string();
  const bool large = which == 3;
  if (!bench::WritePlainPackage(path.string(), large ? 1 : kMaxActions, large ? 2 : kMaxStates,
                                (Home() / ".config" / "zalMora").string()))
    return {};
  for (const auto& e : fs::directory_iterator(path)) {
    const std::string name = e.path().filename().string();
    if (which == 2)
      bench::PadFile(e.path(), static_cast<size_t>(PackageFileByteBound(name)) - 64,
                     bench::Padding::kBetweenEveryTwoElements);
    else if (large && name != "zalMPreferences.xml")
      bench::PadFile(e.path(), 32u * 1024 * 1024 - 1024, bench::Padding::kAfterTheItems);
  }
  return path.string();
}

pid_t Start(const std::string& package) {
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string home = Home().string();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    const std::string runtime = home + "/run";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const std::string log = home + "/program.log";
    freopen(log.c_str(), "w", stdout);
    freopen(log.c_str(), "a", stderr);
    execl(ZM_PROGRAM_PATH, ZM_PROGRAM_PATH, package.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Whether process `pid` has the folder `package` open.
bool HasOpen(pid_t pid, const std::string& package) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code rec;
    if (fs::read_symlink(e.path(), rec) == package) return true;
  }
  return false;
}

void BM_ProgramEndsOnSIGTERM(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string package = Package(which);
  if (package.empty()) {
    state.SkipWithError("the package could not be written");
    return;
  }
  // What was just written reaches the disk first: the program's own synced writes at its end
  // (the preferences) would wait for it.
  sync();
  int inLoad = 0;
  int runs = 0;
  for (auto _ : state) {
    const pid_t pid = Start(package);
    // The load begins once start-up is complete: the package's folder opens.
    const auto limit = Clock::now() + std::chrono::seconds(60);
    bool opened = false;
    while (Clock::now() < limit && !(opened = HasOpen(pid, package)))
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    if (which == 0) {
      // Loaded: the folder is closed again.
      while (Clock::now() < limit && HasOpen(pid, package)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const auto sent = Clock::now();
    kill(pid, SIGTERM);
    if (opened && HasOpen(pid, package)) ++inLoad;
    int status = 0;
    waitpid(pid, &status, 0);
    const auto ended = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(ended - sent).count());
    ++runs;
    if (!opened || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the program did not load the package or did not end normally");
      break;
    }
  }
  state.counters["inLoad"] = runs ? static_cast<double>(inLoad) / runs : 0.0;
}
BENCHMARK(BM_ProgramEndsOnSIGTERM)->DenseRange(0, 3)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zm
