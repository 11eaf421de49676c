// The tick's read of one pending OSC entry: every OSC patch line of a state runs GetRawOSCData,
// which compares the entry's address with every listed source. Worst case: 100 sources and 25
// OSC lines.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/text.h"
#include "sources/osc/osc_decode.h"
#include "sources/osc/osc_sources.h"

namespace {

void BM_GetRawOSCDataPerTick(benchmark::State& state) {
  const int sources = static_cast<int>(state.range(0));
  for (int slot = 0; slot < sources; ++slot) {
    zm::OSCMessageList[slot] = new zm::_osrc{};
    zm::SetOSCSourceDefaults(zm::OSCMessageList[slot], slot);
    zm::OSCMessageList[slot]->osrcRangeMax = 127;
    zm::OSCMessageList[slot]->osrcRange = 127.0f;
  }
  zm::gMaxOSCMessages = sources;
  zm::ResetOSCInputState();
  const std::string address = "/zMcontrol/" + std::to_string(sources);
  zm::packetList list;
  list.address = address;
  zm::packet p;
  p.type = zm::kOSCTypeInt;
  p.intValue = 64;
  list.array.push_back(p);
  zm::OSCInputEntry entry;
  zm::FillOSCInputEntry(list, entry);
  zm::OSCInputBuffer.TryPush(entry);

  zm::_osrc copies[25];
  for (int l = 0; l < 25; ++l) copies[l] = *zm::OSCMessageList[l % sources];
  for (auto _ : state) {
    for (auto& c : copies) benchmark::DoNotOptimize(zm::GetRawOSCData(&c));
  }
  state.SetItemsProcessed(state.iterations());
  for (int slot = 0; slot < sources; ++slot) {
    delete zm::OSCMessageList[slot];
    zm::OSCMessageList[slot] = nullptr;
  }
  zm::gMaxOSCMessages = 0;
}
BENCHMARK(BM_GetRawOSCDataPerTick)->Arg(5)->Arg(100);

}  // namespace
