// Decoder of received OSC 1.0 datagrams.
//
// A datagram holds one message, or a bundle whose time tag is "immediately" (its first 7 bytes
// zero); of a bundle only the first element is decoded, and bundles nested more than 32 deep are
// dropped. Arguments of the types i, f, s and b are understood; a message with any other type
// letter, without a type tag, or whose sizes or strings run past the datagram's end is dropped
// whole. Every read stays inside the datagram.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sources/osc/osc_input.h"

namespace zm {

// One decoded argument. Strings and blobs point into the datagram and are valid only while it is.
struct packet {
  int type = kOSCTypeInt;  // 0 int, 1 float, 2 string, 3 blob
  int32_t intValue = 0;
  float floatValue = 0.0f;
  std::string_view stringValue;
  const unsigned char* blobData = nullptr;
  int blobSize = 0;
};

// The arguments of one decoded message, in the order they were sent.
struct packetList {
  std::string_view address;  // points into the datagram
  int portIndex = 0;         // index of the receiving port in the port list
  std::vector<packet> array;

  int count() const noexcept { return static_cast<int>(array.size()); }
  void clear() noexcept {
    address = {};
    portIndex = 0;
    array.clear();
  }
};

// Receives each decoded message.
using OSCPacketCallback = void (*)(packetList*);

class bufParser {
 public:
  // Decodes one datagram into `out` (cleared first). Returns 1 when a message was decoded, else 0.
  int parseBuf(const unsigned char* bytes, int length, int portIndex, packetList& out);

 private:
  int parseElement(const unsigned char* bytes, int length, packetList& out);
  int checkBundle(const unsigned char* bytes, int length, packetList& out);
  static bool checkTimeStamp(const unsigned char* timeTag);
  int parseMsg(const unsigned char* bytes, int length, packetList& out);

  int depth = 0;  // bundle nesting depth within the current datagram
};

// Fills a ring entry from one decoded message (all other fields zeroed).
void FillOSCInputEntry(const packetList& list, OSCInputEntry& entry);

// The receiver's callback: writes one ring entry per message, or counts a drop when the ring is
// full.
void OSCInputCallback(packetList* list);

}  // namespace zm
