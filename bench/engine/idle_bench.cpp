// The cost of the engine while nothing happens: CPU time of the 1 ms tick thread running the
// engine's tick over an empty configuration, beside a bare loop of 1 kHz absolute clock_nanosleep
// wake-ups at the tick thread's scheduling class and timer slack, measured in the same run (the
// least any 1 ms tick can cost). `ratio` is engine / bare.
#include <benchmark/benchmark.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "bench/common/cpu_time.h"
#include "engine/model.h"
#include "engine/sources.h"
#include "engine/tick.h"
#include "engine/timer.h"
#include "platform/pause.h"
#include "platform/tick.h"

namespace zm {
namespace {

// CPU milliseconds per second of the engine tick on a TickDriver, over an empty configuration
// with the default timers.
double EngineTickCpuMsPerSecond(int seconds) {
  ResetPauseState();
  ResetEngineModel();
  ResetSourceChecks();
  for (int i = 0; i < 5; ++i) TimerList[i] = new _tsrc{};
  gMaxTimers = 5;
  std::atomic<pid_t> tid{0};
  TickDriver tick;
  tick.Start(
      [&] {
        if (tid.load(std::memory_order_relaxed) == 0)
          tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
        SrcProcessTask();
      },
      1'000'000, 0);
  while (tid.load() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double start = bench::CpuMs(getpid(), tid.load());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = bench::CpuMs(getpid(), tid.load()) - start;
  tick.Stop();
  ResetEngineModel();
  return cpu / seconds;
}

void BM_IdleTickCost(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const double bare = bench::BareLoopCpuMsPerSecond(seconds);
    const double engine = EngineTickCpuMsPerSecond(seconds);
    state.counters["engine_cpu_pct"] = engine / 10.0;  // ms per s -> % of one core
    state.counters["bare_cpu_pct"] = bare / 10.0;
    state.counters["ratio"] = bare > 0 ? engine / bare : 0.0;
  }
}
BENCHMARK(BM_IdleTickCost)->Arg(5)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace zm
