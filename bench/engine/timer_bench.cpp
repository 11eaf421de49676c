// Cost of stepping the ten timers on one tick and of the clock check in the MIDI callback.
#include <benchmark/benchmark.h>

#include "engine/model.h"
#include "engine/timer.h"
#include "platform/pause.h"

namespace {

void MakeTimers(int synced) {
  zm::ResetPauseState();
  zm::ResetTimerState();
  for (int i = 0; i < zm::kMaxTimers; ++i) {
    auto* t = new zm::_tsrc{};
    t->tsrcID = i;
    zm::SetTimerSteps(t, 128 + 16 * i);
    zm::SetTimerRate(t, i);
    zm::SetTimerRepeats(t, i % 2 == 0 ? -1 : 1000000);
    zm::SetTimerSyncMode(t, i < synced ? 1 : 0);
    zm::TimerList[i] = t;
  }
  zm::gMaxTimers = zm::kMaxTimers;
  zm::gExternalSyncInUse = 1;
}

void BM_UpdateTimers(benchmark::State& state) {
  MakeTimers(0);
  for (auto _ : state) {
    zm::UpdateTimers();
    benchmark::DoNotOptimize(zm::TimerList[0]->tsrcValue);
  }
  zm::ResetTimerState();
}
BENCHMARK(BM_UpdateTimers);

// A packet list of `range(0)` one-message packets; every fourth, from the first, is a clock byte when range(1) is 1.
void BM_Check4ExternalSync(benchmark::State& state) {
  MakeTimers(zm::kMaxTimers);
  static zm::MidiPacketList list;
  list = zm::MidiPacketList{};
  const uint8_t note[3] = {0x90, 0x3C, 0x40};
  const uint8_t clock = 0xF8;
  for (int i = 0; i < state.range(0); ++i) {
    if (state.range(1) == 1 && i % 4 == 0)
      list.Add(&clock, 1);
    else
      list.Add(note, 3);
  }
  for (auto _ : state) {
    zm::Check4ExternalSync(&list);
    benchmark::DoNotOptimize(zm::TimerList[0]->tsrcValue);
  }
  zm::ResetTimerState();
}
BENCHMARK(BM_Check4ExternalSync)->Args({1, 0})->Args({1, 1})->Args({16, 0})->Args({16, 1})->Args({64, 1});

}  // namespace
