/*
 * Feeds the client name, a colon, then the port name through one running hash; a null name
 * contributes nothing, like an empty one.
 */
#include "platform/midi/midi_system.h"

namespace zm {

uint32_t MidiEndpointID(const char* clientName, const char* portName) {
  uint32_t h = 2166136261u;
  auto add = [&h](const char* s) {
    for (; s != nullptr && *s != '\0'; ++s) {
      h ^= static_cast<uint8_t>(*s);
      h *= 16777619u;
    }
  };
  add(clientName);
  add(":");
  add(portName);
  return h;
}

}  // namespace zm
