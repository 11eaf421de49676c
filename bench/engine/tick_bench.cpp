// The cost of one processing tick in its worst case: a full state of 25 lines whose actions each
// look their value up in a table, store into a table or a variable and hand over to the next
// action, so that every line runs the whole chain of gMaxActions hops. Reported in ns per tick
// and as a share of the 1 ms tick period, beside the floor of its table stores alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "engine/model.h"
#include "engine/sources.h"
#include "engine/tick.h"
#include "platform/pause.h"

namespace zm {
namespace {

// storeCmd 2: 512 table points per pipeline run (numberList: tables that are number lists of one
// number, so that a store fills from its position to the table's end, up to 65,536 points);
// storeCmd 1: one variable.
void BuildWorstCase(short storeCmd, bool numberList = false) {
  ResetPauseState();
  ResetEngineModel();
  ResetSourceChecks();
  for (int v = 0; v < kMaxVariables; ++v) {
    VariableList[v] = new Variable{};
    VariableList[v]->varValue = 0.1f * v;
  }
  gMaxVariables = kMaxVariables;
  for (int t = 0; t < kMaxTables; ++t) {
    TableList[t] = AllocateTable();
    for (int i = 0; i < kTablePoints; ++i)
      TableList[t]->tabValues[i] = static_cast<float>(i) / kTablePoints;
    if (numberList) {
      TableList[t]->tabType = 1;
      TableList[t]->tabNumberCount = 1;
    }
  }
  gMaxTables = kMaxTables;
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

void RunTicks(benchmark::State& state, short storeCmd, bool numberList = false) {
  BuildWorstCase(storeCmd, numberList);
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

// The C library's memset, called through a pointer the compiler cannot see through: a memset of
// constant size written out in the bench is inlined as `rep stos`, which is 2-3 times slower than
// the library's on some processors and would make the floor flatter the tick.
void* (*volatile gLibraryMemset)(void*, int, size_t) = &std::memset;

// The floor of a table-store case: the same stores into the same table ranges as plain library
// memset calls with nothing else around them (the machine's store bandwidth for that work).
void StoresAloneFloor(benchmark::State& state, bool numberList) {
  BuildWorstCase(2, numberList);
  int64_t ticks = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int k = 0; k < kLinesPerState * (kMaxActions + 1); ++k) {
      const int a = k % kMaxActions;
      _tab* t = TableList[(a + 1) % kMaxTables];
      const float p = 0.1f * static_cast<float>((a + 3) % kMaxVariables);
      int first = static_cast<int>(p * 127.0f) * 512;
      int count = 512;
      if (numberList) {
        first = static_cast<int>(p * 65536.0f);
        count = kTablePoints - first;
      }
      gLibraryMemset(&t->tabValues[first], (ticks & 1) ? 0 : 0x3f, size_t(count) * sizeof(float));
    }
    benchmark::ClobberMemory();
    ++ticks;
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  state.counters["budget_pct"] = ticks > 0 ? ns / ticks / 1e6 * 100.0 : 0.0;
  ResetEngineModel();
}
void BM_TableStoresAloneFloor(benchmark::State& state) { StoresAloneFloor(state, false); }
void BM_NumberListStoresAloneFloor(benchmark::State& state) { StoresAloneFloor(state, true); }
void BM_WorstCaseTickVariableStores(benchmark::State& state) { RunTicks(state, 1); }

BENCHMARK(BM_WorstCaseTickTableStores)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableStoresAloneFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorstCaseTickNumberListStores)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NumberListStoresAloneFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorstCaseTickVariableStores)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zm
