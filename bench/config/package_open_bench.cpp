// Opening a configuration package as File > Open does (the whole load, in process, the windows and
// devices left out):
// - BM_OpenPackage/0: the package as the program writes it (25 actions, a table, the default
//   timers, 32 states of one line): the floor;
// - /1: every file of that package padded to its bound with elements after its items;
// - /2: the same with the padding between every two elements, where every element a reader asks
//   for is found by a query over the whole file: the slowest package the bounds let in;
// - /3: a package of two states whose eight files other than the preferences are padded to
//   32 MiB each, the size an earlier version read for any file: each is refused by its size,
//   unread.
// - BM_ReadTablesFileAtItsBound: one file at its bound (the largest bound, the tables file)
//   parsed into the current document by GetXMLDoc, beside BM_ReadAndParseFloor: the same bytes
//   read with one read() into a buffer the parser owns and parsed in place, in the same run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <pugixml.hpp>
#include <string>

#include "bench/common/package_files.h"
#include "config/lifecycle.h"
#include "config/package_bounds.h"
#include "config/package_layout.h"
#include "engine/model.h"
#include "nodesmith/package.h"
#include "nodesmith/state.h"

namespace zm {
namespace {

namespace fs = std::filesystem;

class NoDevices : public LifecycleHooks {
 public:
  void SetWiiToNotFound(int) override {}
  void RebuilDeviceList() override {}
  void MakeWiiConnections() override {}
};

// The packages of the run (named by the benchmark's process, removed at its end).
const fs::path kFolder = fs::temp_directory_path() / ("zm_open_bench_" + std::to_string(getpid()));
struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove_all(kFolder, ec);
  }
} cleanup;

fs::path Folder() {
  fs::create_directories(kFolder);
  return kFolder;
}

// The package of case `which`, written once.
std::string Package(int which) {
  const fs::path path = Folder() / ("case" + std::to_string(which) + ".zxml");
  if (fs::exists(path)) return path.string();
  const bool large = which == 3;
  if (!bench::WritePlainPackage(path.string(), large ? 1 : kMaxActions, large ? 2 : kMaxStates)) return {};
  for (const auto& e : fs::directory_iterator(path)) {
    const std::string name = e.path().filename().string();
    if (which == 1 || which == 2) {
      bench::PadFile(e.path(), static_cast<size_t>(PackageFileByteBound(name)) - 64,
                     which == 1 ? bench::Padding::kAfterTheItems : bench::Padding::kBetweenEveryTwoElements);
    } else if (large && name != "zalMPreferences.xml") {
      bench::PadFile(e.path(), 32u * 1024 * 1024 - 1024, bench::Padding::kAfterTheItems);
    }
  }
  return path.string();
}

void BM_OpenPackage(benchmark::State& state) {
  const std::string package = Package(static_cast<int>(state.range(0)));
  if (package.empty()) {
    state.SkipWithError("the package could not be written");
    return;
  }
  uintmax_t bytes = 0;
  for (const auto& e : fs::directory_iterator(package)) bytes += e.file_size();
  NoDevices hooks;
  SetLifecycleHooks(&hooks);
  SetNodesmithBinder([](NodesmithFunctions* f, NodesmithPackageFunctions* p) { return BindStaticNodesmith(f, p); });
  for (auto _ : state) {
    const bool loaded = ReadXMLConfiguration(package);
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["packageMB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["actions"] = gMaxActions;
  state.counters["states"] = gMaxStates;
  SetLifecycleHooks(nullptr);
  ResetLifecycleState();
  ResetEngineModel();
}
BENCHMARK(BM_OpenPackage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The tables file at its bound, alone in a package.
std::string TablesAtTheBound() {
  const std::string package = Package(1);
  return package.empty() ? std::string() : package + "/" + std::string(kTablesFileName);
}

void BM_ReadTablesFileAtItsBound(benchmark::State& state) {
  const std::string file = TablesAtTheBound();
  const std::string package = fs::path(file).parent_path().string();
  for (auto _ : state) {
    bool ok = LoadXMLConfigDir(package);
    ok = GetXMLDoc(kTablesFileName, PackageFileByteBound(kTablesFileName)) && ok;
    benchmark::DoNotOptimize(ok);
    ReleaseXMLConfigPackage();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(file)));
  ResetNodesmithState();
}
BENCHMARK(BM_ReadTablesFileAtItsBound)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ReadAndParseFloor(benchmark::State& state) {
  const std::string file = TablesAtTheBound();
  const size_t size = fs::file_size(file);
  for (auto _ : state) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    char* buffer = static_cast<char*>(pugi::get_memory_allocation_function()(size));
    size_t done = 0;
    while (done < size) {
      const ssize_t n = read(fd, buffer + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
    pugi::xml_document doc;
    const bool ok = doc.load_buffer_inplace_own(buffer, done, pugi::parse_default | pugi::parse_comments);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_ReadAndParseFloor)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace zm
