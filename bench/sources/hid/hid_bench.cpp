// Cost of decoding one input report, and of the tick's read of 25 HID patch lines.
#include <benchmark/benchmark.h>

#include <memory>

#include "sources/hid/hid_descriptor.h"
#include "sources/hid/hid_sources.h"
#include "tests/sources/hid/hid_fixtures.h"

namespace zm {
namespace {

void DecodeOne(benchmark::State& state, const testing::Bytes& descriptor, const testing::Bytes& report) {
  const HidDescriptorInfo info = ParseReportDescriptor(descriptor.data(), descriptor.size());
  const HidReportDecoder decoder(info);
  auto values = std::make_unique<std::atomic<int32_t>[]>(info.elements.size());
  for (auto _ : state) benchmark::DoNotOptimize(decoder.Decode(report.data(), report.size(), values.get()));
  state.SetItemsProcessed(state.iterations());
}

void BM_DecodeJoystickReport(benchmark::State& state) {
  DecodeOne(state, testing::kJoystick, {0x80, 0x7F, 0x03, 0x05});
}
BENCHMARK(BM_DecodeJoystickReport);

void BM_DecodeKeyboardReport(benchmark::State& state) {
  DecodeOne(state, testing::kBootKeyboard, {0x02, 0x00, 0x04, 0x05, 0x06, 0x00, 0x00, 0x00});
}
BENCHMARK(BM_DecodeKeyboardReport);

void BM_DecodeMakersBoxReport(benchmark::State& state) {
  testing::Bytes report(21, 0x11);
  DecodeOne(state, testing::kQuendBox, report);
}
BENCHMARK(BM_DecodeMakersBoxReport);

// 25 HID lines on the elements of a maker's box; arg 1: every value changes between ticks (as if
// the reader had stored a new report), arg 0: nothing changes.
void BM_TickRead25HidLines(benchmark::State& state) {
  testing::FakeHidSystem sys;
  testing::FakeHidHooks hooks;
  SetHidHooks(&hooks);
  testing::FakeDevice box;
  box.descriptor = testing::kQuendBox;
  box.name = "Quend Box";
  sys.Add(0, box);
  gDevices = 0;
  ScanForDevices();
  for (int i = 0; i < 25; ++i) hooks.lines.push_back(testing::SourceFor(0, i % DevInfoList[0].devNumElements));
  MakeTheConnections();
  const bool changing = state.range(0) != 0;
  int32_t v = 0;
  for (auto _ : state) {
    if (changing) {
      v = (v + 1) & 0x3FF;
      for (const auto* e : DevInfoList[0].devElements) e->value->store(v, std::memory_order_relaxed);
    }
    int changed = 0;
    for (_sens& s : hooks.lines) changed += GetRawData(&s);
    benchmark::DoNotOptimize(changed);
  }
  state.SetItemsProcessed(state.iterations() * 25);
  SetHidHooks(nullptr);
  ResetHidSources();
}
BENCHMARK(BM_TickRead25HidLines)->Arg(0)->Arg(1);

}  // namespace
}  // namespace zm
