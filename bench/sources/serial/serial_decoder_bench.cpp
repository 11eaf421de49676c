// Decoding a stream of 20-input value frames, as a board sends them while streaming.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sources/serial/serial_device.h"

namespace {

// This port always reports itself open, never returns bytes from a read, and reports every write
// as fully written, so the decoder runs with no board attached.
class DiscardPort : public zm::abstractSerialPort {
 public:
  bool sp_open() override { return true; }
  bool sp_close() override { return true; }
  std::string sp_getName() override { return "bench"; }
  bool sp_isOpen() override { return true; }
  int sp_read(unsigned char*, int) override { return 0; }
  int sp_write(unsigned char*, int n) override { return n; }
};

// A frame is two 0xFF bytes, then the data length in one byte, then the command character, then
// the data. The length must fit in a byte.
void AppendFrame(std::vector<unsigned char>& out, char cmd, const std::vector<unsigned char>& data) {
  out.insert(out.end(), {0xFF, 0xFF, static_cast<unsigned char>(data.size()), static_cast<unsigned char>(cmd)});
  out.insert(out.end(), data.begin(), data.end());
}

void BM_DecodeValueFrames(benchmark::State& state) {
  zm::gSerialDiagnostics.store(false);
  DiscardPort port;
  zm::SerialDevicePort board(&port, 0);
  std::vector<unsigned char> settings;
  std::vector<unsigned char> triples;
  // There are 20 triples of type character, input index and a third byte. The first six use `a`
  // with 10, and the other fourteen use `d` with 1.
  for (int k = 0; k < 20; ++k) triples.insert(triples.end(), {static_cast<unsigned char>(k < 6 ? 'a' : 'd'), static_cast<unsigned char>(k), static_cast<unsigned char>(k < 6 ? 10 : 1)});
  AppendFrame(settings, 'i', triples);
  // The `i` settings frame is decoded before startGrabData, and the value frames follow.
  board.decodeBytes(settings.data(), static_cast<int>(settings.size()));
  board.startGrabData();

  // One read's worth: 255 bytes of back-to-back 44-byte frames, cut wherever the read ends.
  std::vector<unsigned char> stream;
  for (int f = 0; f < 64; ++f) {
    std::vector<unsigned char> values;
    // Each input takes two bytes, so a frame is 20 × 2 + 4 = 44 bytes.
    for (int k = 0; k < 20; ++k) values.insert(values.end(), {static_cast<unsigned char>((f + k) & 3), static_cast<unsigned char>(f * 7 + k)});
    AppendFrame(stream, 'd', values);
  }
  size_t at = 0;
  for (auto _ : state) {
    // The stream is 64 × 44 = 2816 bytes. Cutting it into 255-byte reads splits frames across
    // calls. The twelfth read gets the last 11 bytes, and then `at` wraps to 0.
    const size_t n = std::min<size_t>(255, stream.size() - at);
    board.decodeBytes(stream.data() + at, static_cast<int>(n));
    at += n;
    if (at >= stream.size()) at = 0;
    benchmark::DoNotOptimize(board.getInputData(0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 255);
  // This restores the diagnostics flag that was turned off at the start.
  zm::gSerialDiagnostics.store(true);
}
BENCHMARK(BM_DecodeValueFrames);

}  // namespace
