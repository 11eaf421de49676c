// Opening a package as a configuration load does (the directory, then its nine files by name),
// beside the same package holding 40 more files of 32 MB each (sparse, so the disk holds almost
// none of it) that are none of its own: what a user waits for, and what the program's memory
// grows by, when such files sit in the package folder.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "nodesmith/package.h"

namespace fs = std::filesystem;

namespace {

const char* const kOwnFiles[] = {"zalMPreferences.xml", "zalMActionsFile1.xml", "zalMVariables.xml",
                                 "zalMTables.xml",      "zalMTimers.xml",       "zalMPatchesState1.xml",
                                 "zalMPatchesState2.xml", "zalMOSCMessages.xml", "zalMVideo.xml"};

// A package of nine small files, and `extra` sparse files of 32 MB that are not its own.
std::string MakePackage(const std::string& name, int extra) {
  const fs::path dir = fs::temp_directory_path() / ("zm_bench_" + std::to_string(getpid())) / name;
  fs::create_directories(dir);
  for (const char* file : kOwnFiles) {
    std::ofstream out(dir / file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n";
    for (int i = 0; i < 200; ++i) out << "    <Item" << i << ">1 | 2 | 3 | 4 | 5</Item" << i << ">\n";
    out << "</Root>\n";
  }
  for (int i = 0; i < extra; ++i) {
    { std::ofstream big(dir / ("notes " + std::to_string(i) + ".bin")); }
    fs::resize_file(dir / ("notes " + std::to_string(i) + ".bin"), 32u * 1024 * 1024);
  }
  return dir.string();
}

long MaxRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void Load(benchmark::State& state, int extra) {
  const std::string package = MakePackage("P" + std::to_string(extra) + ".zxml", extra);
  const long before = MaxRssKb();
  for (auto _ : state) {
    bool ok = zm::LoadXMLConfigDir(package);
    for (const char* file : kOwnFiles) ok = zm::GetXMLDoc(file) && ok;
    zm::ReleaseXMLConfigPackage();
    benchmark::DoNotOptimize(ok);
  }
  state.counters["maxRssGrowthMB"] = static_cast<double>(MaxRssKb() - before) / 1024.0;
  state.counters["extraFiles"] = extra;
  fs::remove_all(fs::path(package).parent_path());
}

// The floor: the package alone.
void BM_LoadPackage(benchmark::State& state) { Load(state, 0); }
BENCHMARK(BM_LoadPackage)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadPackageBeside40Sparse32MBFiles(benchmark::State& state) { Load(state, 40); }
BENCHMARK(BM_LoadPackageBeside40Sparse32MBFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace


