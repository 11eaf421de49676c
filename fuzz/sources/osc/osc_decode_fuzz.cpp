// Decodes arbitrary bytes as one received OSC datagram and fills a ring entry from the result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "sources/osc/osc_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zm::bufParser parser;
  static zm::packetList list;
  // parseBuf takes an int length, so an input longer than INT_MAX is cut to INT_MAX bytes.
  const int length = size > static_cast<size_t>(std::numeric_limits<int>::max())
                         ? std::numeric_limits<int>::max()
                         : static_cast<int>(size);
  if (parser.parseBuf(data, length, 1, list) != 1) return 0;

  // True when the n bytes at p lie wholly inside the received bytes; the address, strings and
  // blobs must all pass this test.
  const auto inside = [&](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return b >= data && b + n <= data + size;
  };
  if (!inside(list.address.data(), list.address.size())) std::abort();
  for (const zm::packet& p : list.array) {
    if (p.type == zm::kOSCTypeString && !inside(p.stringValue.data(), p.stringValue.size())) std::abort();
    if (p.type == zm::kOSCTypeBlob && (p.blobSize < 0 || !inside(p.blobData, static_cast<size_t>(p.blobSize))))
      std::abort();
  }

  zm::OSCInputEntry entry;
  zm::FillOSCInputEntry(list, entry);
  // The entry must carry every decoded argument and port index 1, the value passed to parseBuf.
  if (entry.oscArgCount != list.count() || entry.oscPortIndex != 1) std::abort();
  // A NUL in the field keeps the address a terminated string, however long the received one was.
  if (std::memchr(entry.oscAddress, 0, sizeof entry.oscAddress) == nullptr) std::abort();
  return 0;
}
