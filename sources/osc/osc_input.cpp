#include "sources/osc/osc_input.h"

namespace zm {

OSCInputRing OSCInputBuffer;
int gOSCInputPort = kOSCDefaultInputPort;
std::atomic<int> gOSCError{0};
std::atomic<uint64_t> gOSCInputDrops{0};

void ResetOSCInputState() {
  OSCInputBuffer.Reset();
  gOSCInputPort = kOSCDefaultInputPort;
  gOSCError.store(0);
  gOSCInputDrops.store(0);
}

}  // namespace zm
