// The cost of one processing tick in its worst case: a full state of 25 lines whose actions each
// look their value up in a table, store into a table or a variable and hand over to the next
// action, so that every line runs the whole chain of gMaxActions hops. Reported in ns per tick
// and as a share of the 1 ms tick period, beside the floor of the table points the tick writes
// and, for comparison, of every point of every store of the tick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "bench/common/model_setup.h"
#include "engine/model.h"
#include "engine/sources.h"
#include "engine/tick.h"
#include "platform/pause.h"

namespace zm {
namespace {

// storeCmd 2: 512 table points per pipeline run (numberList: tables that are number lists of one
// number, so that a store fills from its position to the table's end, up to 65,536 points);
// storeCmd 1: one variable.
// scattered: every other hop steps variable 0 and the hops between store into table 0 at its
// position, so that one table gets some 325 stores at different positions per tick.
void BuildWorstCase(short storeCmd, bool numberList = false, bool scattered = false) {
  ResetPauseState();
  ResetEngineModel();
  ResetSourceChecks();
  bench::FillVariablesAndTables(numberList);
  TimerList[0] = new _tsrc{};
  gMaxTimers = 1;
  for (int a = 0; a < kMaxActions; ++a) {
    CreateAction(nullptr, 2);
    _action* x = ActionList[a];
    x->actFilter = 0.0f;  // every hop passes
    x->actChangeCmd = 1;
    x->actChangeTabNr = a % kMaxTables;
    x->actContCmd = 0;
    x->actStoreCmd = storeCmd;
    x->actStoreTabNr = (a + 1) % kMaxTables;
    x->actStoreVarNr = a % kMaxVariables;
    x->actStoreTabIndexVarNr = (a + 3) % kMaxVariables;
    x->actGenOutCmd = 1;
    x->outEvent.outStatus = kOutNextAction;
    x->actOutNextAction = (a + 1) % kMaxActions;
    if (scattered && a % 2 == 1) {
      x->actStoreCmd = 6;  // variable 0 steps on, wrapping at 1
      x->actStoreVar2Nr = 0;
      x->actStoreValue = 1.0f / 331.0f;
      x->actStoreWrap = 1;
    } else if (scattered) {
      x->actStoreTabNr = 0;
      x->actStoreTabIndexVarNr = 0;
    }
  }
  ResolveValuePointers();
  for (int l = 0; l < kLinesPerState; ++l) {
    PatchRecord& line = PatchData[0][l];
    line.patchSrcType = kSrcTimer;
    line.patchSrc.timer = new _tsrc{};
    line.patchActNr = l;
    line.patchAction = ActionList[l];
  }
  gMaxPatches[0] = kLinesPerState;
  UpdateMaxMidiPatches();
}

void RunTicks(benchmark::State& state, short storeCmd, bool numberList = false,
              bool scattered = false) {
  BuildWorstCase(storeCmd, numberList, scattered);
  int64_t ticks = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    TimerList[0]->tsrcValue = (ticks & 1) ? 0.25f : 0.75f;
    SrcProcessTask();
    ++ticks;
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  state.counters["pipelines_per_tick"] = kLinesPerState * (kMaxActions + 1);
  state.counters["budget_pct"] = ticks > 0 ? ns / ticks / 1e6 * 100.0 : 0.0;
  ResetEngineModel();
}

void BM_WorstCaseTickTableStores(benchmark::State& state) { RunTicks(state, 2); }

// The largest stores the limits allow: each pipeline run fills a number-list table of one number
// from its position to the end.
void BM_WorstCaseTickNumberListStores(benchmark::State& state) { RunTicks(state, 2, true); }

// The stores of a tick kept pending at their worst: one table gets its stores at a new position
// each time, so that its fills split and overflow. Beside the same chain storing into variables
// only (BM_WorstCaseTickVariableStores), the figure shows what the pending fills cost.
void BM_WorstCaseTickScatteredNumberListStores(benchmark::State& state) {
  RunTicks(state, 2, true, true);
}

// The C library's memset, called through a pointer the compiler cannot see through: a memset of
// constant size written out in the bench is inlined as `rep stos`, which is 2-3 times slower than
// the library's on some processors and would make the floor flatter the tick.
void* (*volatile gLibraryMemset)(void*, int, size_t) = &std::memset;

// One table store of the worst case: pipeline run k stores into table (a + 1) % kMaxTables at
// the position held by variable (a + 3) % kMaxVariables, a = k % kMaxActions.
struct StoreRange {
  int table;
  int first;
  int count;
};
StoreRange StoreOfRun(int k, bool numberList) {
  const int a = k % kMaxActions;
  const float p = 0.1f * static_cast<float>((a + 3) % kMaxVariables);
  StoreRange r{(a + 1) % kMaxTables, static_cast<int>(p * 127.0f) * 512, 512};
  if (numberList) {
    r.first = static_cast<int>(p * 65536.0f);
    r.count = kTablePoints - r.first;
  }
  return r;
}

void MemsetFloorLoop(benchmark::State& state, const std::vector<StoreRange>& stores) {
  int64_t ticks = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const StoreRange& r : stores)
      gLibraryMemset(&TableList[r.table]->tabValues[r.first], (ticks & 1) ? 0 : 0x3f,
                     size_t(r.count) * sizeof(float));
    benchmark::ClobberMemory();
    ++ticks;
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  state.counters["budget_pct"] = ticks > 0 ? ns / ticks / 1e6 * 100.0 : 0.0;
  int64_t points = 0;
  for (const StoreRange& r : stores) points += r.count;
  state.counters["points_per_tick"] = static_cast<double>(points);
}

// The floor of a table-store case: the points the tick actually writes (the stores of a tick are
// written out once at its end, each point stored in the tick once), as plain library memset calls
// of each table's stored range with nothing else around them.
void StoresWrittenFloor(benchmark::State& state, bool numberList) {
  BuildWorstCase(2, numberList);
  int lo[kMaxTables], hi[kMaxTables];
  for (int t = 0; t < kMaxTables; ++t) lo[t] = kTablePoints, hi[t] = 0;
  for (int k = 0; k < kLinesPerState * (kMaxActions + 1); ++k) {
    const StoreRange r = StoreOfRun(k, numberList);
    // The stores of one table all start at the same point here, so their union is one range.
    lo[r.table] = std::min(lo[r.table], r.first);
    hi[r.table] = std::max(hi[r.table], r.first + r.count);
  }
  std::vector<StoreRange> stores;
  for (int t = 0; t < kMaxTables; ++t)
    if (lo[t] < hi[t]) stores.push_back({t, lo[t], hi[t] - lo[t]});
  MemsetFloorLoop(state, stores);
  ResetEngineModel();
}

// For comparison: every point of every store of the tick (what the tick wrote before its stores
// were kept pending), as library memset calls.
void EveryStoredPointFloor(benchmark::State& state, bool numberList) {
  BuildWorstCase(2, numberList);
  std::vector<StoreRange> stores;
  for (int k = 0; k < kLinesPerState * (kMaxActions + 1); ++k)
    stores.push_back(StoreOfRun(k, numberList));
  MemsetFloorLoop(state, stores);
  ResetEngineModel();
}
void BM_TableStoresWrittenFloor(benchmark::State& state) { StoresWrittenFloor(state, false); }
void BM_NumberListStoresWrittenFloor(benchmark::State& state) { StoresWrittenFloor(state, true); }
void BM_TableStoresEveryPointFloor(benchmark::State& state) { EveryStoredPointFloor(state, false); }
void BM_NumberListStoresEveryPointFloor(benchmark::State& state) {
  EveryStoredPointFloor(state, true);
}
void BM_WorstCaseTickVariableStores(benchmark::State& state) { RunTicks(state, 1); }

BENCHMARK(BM_WorstCaseTickTableStores)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableStoresWrittenFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableStoresEveryPointFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorstCaseTickNumberListStores)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NumberListStoresWrittenFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NumberListStoresEveryPointFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorstCaseTickScatteredNumberListStores)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorstCaseTickVariableStores)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zm
