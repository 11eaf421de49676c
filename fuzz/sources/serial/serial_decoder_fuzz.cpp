// Feeds arbitrary board output to the frame decoder of one board connection.
// The first byte chooses whether the host is grabbing and how the bytes are split into reads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sources/serial/serial_device.h"

namespace {

class DiscardPort : public zm::abstractSerialPort {
 public:
  bool sp_open() override { return true; }
  bool sp_close() override { return true; }
  std::string sp_getName() override { return "fuzz"; }
  bool sp_isOpen() override { return true; }
  int sp_read(unsigned char*, int) override { return 0; }
  int sp_write(unsigned char*, int n) override { return n; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  zm::gSerialDiagnostics.store(false);
  DiscardPort port;
  zm::SerialDevicePort board(&port, 0);
  const uint8_t control = data[0];
  if (control & 0x80) board.startGrabData();
  const size_t chunk = (control & 0x7F) + 1;
  for (size_t at = 1; at < size; at += chunk) {
    const size_t n = (size - at < chunk) ? size - at : chunk;
    board.decodeBytes(data + at, static_cast<int>(n));
  }
  for (int i = 0; i < zm::kSerialMaxInputs; ++i) {
    const float v = board.getInputData(i);
    if (!(v >= 0.0f && v <= 1.0f)) __builtin_trap();  // every value is normalised
  }
  while (board.takeSettingsReply(nullptr)) {
  }
  return 0;
}
