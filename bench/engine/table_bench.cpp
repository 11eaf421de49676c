// Rebuilding a table from its descriptor: a descriptor that fills its whole field, a number list
// of 256 numbers, and the single segment of a new table.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/table.h"
#include "engine/table_descriptor.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace {

// Tables from AllocateTable are released with plain delete through this deleter.
struct TableDeleter {
  void operator()(zm::_tab* t) const { delete t; }
};
using TablePtr = std::unique_ptr<zm::_tab, TableDeleter>;

// The descriptor text is copied into the table's fixed input field, bounded by the field's size.
TablePtr MakeTable(const std::string& text, int type) {
  TablePtr t(zm::AllocateTable());
  zm::CopyToField(t->tabInput, sizeof t->tabInput, text);
  t->tabType = type;
  return t;
}

// Offset segments of every curve kind over the whole table until the field is full.
std::string FullDescriptor() {
  static const char* kKinds[] = {"lofs", "gofs", "xofs", "rofs"};
  std::string s;
  for (int i = 0;; ++i) {
    // For i = 1: kind "gofs", start 7, then 7.0, 1 and 13, each followed by a comma.
    std::string seg = std::string(kKinds[i % 4]) + "," + zm::FormatFixed((i * 7) % 120, 4) +
                      "," + zm::FormatFixed(7.0, 4) + "," + zm::FormatFixed(i % 127, 2) + "," +
                      zm::FormatFixed((i * 13) % 127, 2) + ",";
    // Stops before a segment that would reach kTableInputSize - 1, so the text always fits the
    // field with room to spare.
    if (s.size() + seg.size() >= static_cast<size_t>(zm::kTableInputSize - 1)) break;
    s += seg;
  }
  // The trailing comma of the last segment becomes the descriptor's terminating semicolon.
  s.back() = ';';
  return s;
}

void BM_RegenerateFullDescriptor(benchmark::State& state) {
  const std::string text = FullDescriptor();
  TablePtr t = MakeTable(text, 0);
  for (auto _ : state) {
    zm::RegenerateTable(t.get(), 127.0f);
    // Reading the last of the 65,536 points keeps the regeneration from being optimised away.
    benchmark::DoNotOptimize(t->tabValues[65535]);
  }
  // Size and token count of the descriptor are reported so timings can be set against how much was
  // parsed.
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["tokens"] = zm::CountDescriptorTokens(text);
}
BENCHMARK(BM_RegenerateFullDescriptor)->Unit(benchmark::kMicrosecond);

void BM_RegenerateNumberList256(benchmark::State& state) {
  std::string text;
  // Values (i * 37) % 128, e.g. i = 1 gives 37 and i = 4 gives 20; the table type 1 makes the text
  // a number list.
  for (int i = 0; i < 256; ++i) text += zm::FormatFixed((i * 37) % 128, 2) + ",";
  text.back() = ';';
  TablePtr t = MakeTable(text, 1);
  for (auto _ : state) {
    zm::RegenerateTable(t.get(), 127.0f);
    benchmark::DoNotOptimize(t->tabValues[65535]);
  }
}
BENCHMARK(BM_RegenerateNumberList256)->Unit(benchmark::kMicrosecond);

void BM_RegenerateSingleLine(benchmark::State& state) {
  TablePtr t = MakeTable("lin,127.00,0.00,127.00;", 0);
  for (auto _ : state) {
    zm::RegenerateTable(t.get(), 127.0f);
    benchmark::DoNotOptimize(t->tabValues[65535]);
  }
}
BENCHMARK(BM_RegenerateSingleLine)->Unit(benchmark::kMicrosecond);

}  // namespace
