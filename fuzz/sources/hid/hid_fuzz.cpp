// Report descriptors and input reports from a device. The first byte splits the input: that many
// bytes (times 2) of descriptor, the rest a series of reports, each led by its length byte.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "sources/hid/hid_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t descriptorBytes = static_cast<size_t>(data[0]) * 2;
  ++data;
  --size;
  if (descriptorBytes > size) descriptorBytes = size;
  const zm::HidDescriptorInfo info = zm::ParseReportDescriptor(data, descriptorBytes);
  const zm::HidReportDecoder decoder(info);
  auto values = std::make_unique<std::atomic<int32_t>[]>(info.elements.size() + 1);
  data += descriptorBytes;
  size -= descriptorBytes;
  while (size > 0) {
    size_t n = data[0];
    ++data;
    --size;
    if (n > size) n = size;
    decoder.Decode(data, n, values.get());
    data += n;
    size -= n;
  }
  for (int type : {zm::kHIDElementTypeInputMisc, zm::kHIDElementTypeOutput, zm::kHIDElementTypeFeature})
    (void)zm::ReportByteLength(info, type, 1);
  return 0;
}
