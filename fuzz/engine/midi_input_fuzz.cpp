// The MIDI read callback on arbitrary bytes: the first byte chooses how the rest is cut into
// packets; every entry written must be a known kind with a channel and 8-bit data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/midi_in.h"
#include "engine/midi_out.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zm;
  static std::atomic<int> sourceID{1234};
  if (size == 0) return 0;
  gInPort.store(true);
  gThruPortID.store(1234);
  QTSelected.store(1);  // thru to the synthesizer, which is closed: parsed and dropped
  MidiPacketList list;
  const size_t cut = (data[0] % 16) + 1;
  for (size_t i = 1; i < size && list.numPackets < uint32_t(kMidiPacketListMax); i += cut) {
    const size_t n = (size - i) < cut ? (size - i) : cut;
    list.Add(data + i, int(n));
  }
  const int before = MidiInputBuffer.PublishedWriteIndex();
  MidiThruProc(&list, nullptr, &sourceID);
  for (int i = before; i != MidiInputBuffer.PublishedWriteIndex(); i = MidiEventBuffer::Next(i)) {
    const MidiEventEntry& e = MidiInputBuffer.entries[i];
    const bool known = e.evStatus == 0x90 || e.evStatus == 0xB0 || e.evStatus == 0xC0 ||
                       e.evStatus == 0xD0 || e.evStatus == 0xE0;
    if (!known || e.evChannel < 0 || e.evChannel > 15 || e.evData1 < 0 || e.evData1 > 255 ||
        e.evPort != 1234)
      std::abort();
    _msrc s{};
    s.msrcPortID = 1234;
    s.msrcStatus = e.evStatus;
    s.msrcChannel = e.evChannel;
    GetRawMIDI(&s, 0, i, 1);
  }
  return 0;
}
