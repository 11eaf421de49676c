// The tick reads Wii element values on every patch line of source type 4.
#include <benchmark/benchmark.h>

#include "wandlink/fake_wii_driver.h"
#include "wandlink/wandlink.h"
#include "wandlink/wandlink_core.h"

namespace zm {
namespace {

void BM_GetValueOfWiiElement(benchmark::State& state) {
  FakeWiiDriver driver;
  SetWandLinkDriver(&driver);
  InitWandLinkReceiver();
  // Inquiry, discovery of remote 0 and one state poll all run before timing, so only element reads
  // are measured.
  CheckWiiInquiry(0, 0);
  driver.Discover(0, true);
  WiiRemoteState(0);
  int element = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetValueOfWiiElement(element, 0));
    // Cycles element through 0 to kWiiElementCount - 1, so every element is read in turn.
    element = element == kWiiElementCount - 1 ? 0 : element + 1;
  }
  ResetWandLinkForTests();
}
BENCHMARK(BM_GetValueOfWiiElement);

// Times only WiiRemoteState polls of remote 0 after the same inquiry and discovery setup.
void BM_WiiRemoteStatePoll(benchmark::State& state) {
  FakeWiiDriver driver;
  SetWandLinkDriver(&driver);
  InitWandLinkReceiver();
  CheckWiiInquiry(0, 0);
  driver.Discover(0, true);
  for (auto _ : state) benchmark::DoNotOptimize(WiiRemoteState(0));
  ResetWandLinkForTests();
}
BENCHMARK(BM_WiiRemoteStatePoll);

}  // namespace
}  // namespace zm
