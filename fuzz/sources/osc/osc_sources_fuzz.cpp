// A received datagram as the tick sees it: decoded into a ring entry and read by OSC message
// sources whose ranges and argument positions come from the input too. Every source value must
// stay a number within 0..1.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/text.h"
#include "sources/osc/osc_decode.h"
#include "sources/osc/osc_sources.h"

namespace {

int32_t Take32(const uint8_t*& data, size_t& size) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) v = (v << 8) | *data;
  return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zm::bufParser parser;
  static zm::packetList list;
  static zm::_osrc sources[4];
  static bool made = false;
  if (!made) {
    for (int i = 0; i < 4; ++i) zm::OSCMessageList[i] = &sources[i];
    zm::gMaxOSCMessages = 4;
    made = true;
  }

  for (int i = 0; i < 4; ++i) {
    zm::_osrc& s = sources[i];
    zm::SetOSCSourceDefaults(&s, i);
    s.osrcRangeMin = Take32(data, size);
    s.osrcRangeMax = Take32(data, size);
    s.oscrParmIndex = Take32(data, size);
    s.osrcValue = 0.5f;
    zm::CheckOSCSource(&s);
  }
  const int length = size > static_cast<size_t>(std::numeric_limits<int>::max())
                         ? std::numeric_limits<int>::max()
                         : static_cast<int>(size);
  if (parser.parseBuf(data, length, 0, list) != 1) return 0;
  zm::OSCInputEntry entry;
  zm::FillOSCInputEntry(list, entry);
  // Every source listens to the received address.
  for (auto& s : sources) zm::CopyToField(s.osrcAdress, sizeof s.osrcAdress, entry.oscAddress);

  zm::OSCInputBuffer.readIndex.store(zm::OSCInputBuffer.writeIndex.load());
  if (!zm::OSCInputBuffer.TryPush(entry)) std::abort();
  zm::_osrc copy = sources[2];
  zm::DrainOSCInput();
  if (zm::GetRawOSCData(&copy) != 1) std::abort();
  for (const auto& s : sources)
    if (!(s.osrcValue >= 0.0f && s.osrcValue <= 1.0f)) std::abort();
  if (copy.osrcValue != sources[2].osrcValue) std::abort();
  return 0;
}
