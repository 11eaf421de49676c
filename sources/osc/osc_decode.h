// Decoder of received OSC 1.0 datagrams.
//
// A datagram holds one message, or a bundle whose time tag is "immediately" (its first 7 bytes
// zero); every element of a bundle is decoded in order (messages and bundles), and bundles nested
// more than 32 deep are dropped with what they hold. An element whose size runs past its bundle
// ends the bundle there. Arguments of the types i, f, s and b are understood; a message with any other type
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
  uint64_t fingerprint = 0;  // of the message's bytes (OutputFingerprint), to tell an echo

  int count() const noexcept { return static_cast<int>(array.size()); }
  void clear() noexcept {
    address = {};
    portIndex = 0;
    array.clear();
    fingerprint = 0;
  }
};

// Receives each decoded message.
using OSCPacketCallback = void (*)(packetList*);

class bufParser {
 public:
  // Decodes the first message of one datagram into `out` (cleared first). Returns 1 when a
  // message was decoded, else 0.
  int parseBuf(const unsigned char* bytes, int length, int portIndex, packetList& out);
  // Decodes every message of one datagram in order, handing each to `callback` in `out` (cleared
  // before each). Returns how many were handed on.
  int parseEach(const unsigned char* bytes, int length, int portIndex, packetList& out,
                OSCPacketCallback callback);

 private:
  int parseElement(const unsigned char* bytes, int length, packetList& out);
  int checkBundle(const unsigned char* bytes, int length, packetList& out);
  static bool checkTimeStamp(const unsigned char* timeTag);
  int parseMsg(const unsigned char* bytes, int length, packetList& out);

  int depth = 0;  // bundle nesting depth within the current datagram
  int portIndex_ = 0;
  int handed_ = 0;  // messages decoded in this datagram
  OSCPacketCallback callback_ = nullptr;  // null: stop at the first message
};

// Fills a ring entry from one decoded message (all other fields zeroed).
void FillOSCInputEntry(const packetList& list, OSCInputEntry& entry);

// The receiver's callback: writes one ring entry per message, or counts a drop when the ring is
// full. An entry whose message the program itself sent a moment ago is marked as a return of its
// output (ReturnOfOutput), and every entry carries the order key of its address.
// The receiver calls it with null when the datagrams waiting have been taken: the engine is then
// woken once for all of them.
void OSCInputCallback(packetList* list);

}  // namespace zm
