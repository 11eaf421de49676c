#include "sources/osc/osc_decode.h"

#include <bit>
#include <cstring>

#include "platform/input_echo.h"
#include "platform/tick.h"

namespace zm {
namespace {

inline uint32_t ReadBE32(const unsigned char* p) noexcept {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Length of a zero-terminated text padded with zeros to a multiple of 4 bytes.
inline int Padded(int textLength) noexcept { return (textLength / 4 + 1) * 4; }

// Reads the zero-terminated string at `pos`. On success `text` is the string without its
// terminator and `pos` moves past its padding (at most to the end: missing padding at the very
// end is tolerated, any later read then fails its own check).
bool ReadString(const unsigned char* bytes, int length, int& pos, std::string_view& text) noexcept {
  if (pos < 0 || pos >= length) return false;
  const void* nul = std::memchr(bytes + pos, 0, static_cast<size_t>(length - pos));
  if (nul == nullptr) return false;
  const int textLength = static_cast<int>(static_cast<const unsigned char*>(nul) - (bytes + pos));
  text = std::string_view(reinterpret_cast<const char*>(bytes + pos), static_cast<size_t>(textLength));
  const int next = pos + Padded(textLength);
  pos = next > length ? length : next;
  return true;
}

}  // namespace

int bufParser::parseBuf(const unsigned char* bytes, int length, int portIndex, packetList& out) {
  out.clear();
  depth = 0;
  handed_ = 0;
  portIndex_ = portIndex;
  callback_ = nullptr;
  if (bytes == nullptr || length < 1) return 0;
  parseElement(bytes, length, out);
  if (handed_ == 0) {
    out.clear();
    return 0;
  }
  return 1;
}

int bufParser::parseEach(const unsigned char* bytes, int length, int portIndex, packetList& out,
                         OSCPacketCallback callback) {
  out.clear();
  depth = 0;
  handed_ = 0;
  portIndex_ = portIndex;
  callback_ = callback;
  if (bytes == nullptr || length < 1 || callback == nullptr) return 0;
  parseElement(bytes, length, out);
  callback_ = nullptr;
  return handed_;
}

// Returns 0 when decoding should stop (the first message is all that was asked for).
int bufParser::parseElement(const unsigned char* bytes, int length, packetList& out) {
  if (length < 1) return 1;
  if (bytes[0] == '#') return checkBundle(bytes, length, out);
  if (bytes[0] != '/') return 1;
  if (callback_ != nullptr) out.clear();
  if (parseMsg(bytes, length, out) == 0) {
    out.clear();  // a broken message is dropped whole; the bundle's other elements still count
    return 1;
  }
  out.portIndex = portIndex_;
  out.fingerprint = OutputFingerprint(bytes, static_cast<size_t>(length));
  ++handed_;
  if (callback_ == nullptr) return 0;
  callback_(&out);
  return 1;
}

bool bufParser::checkTimeStamp(const unsigned char* timeTag) {
  // "Immediately" is the time tag 1; any tag below 256 passes as well.
  for (int i = 0; i < 7; ++i) {
    if (timeTag[i] != 0) return false;
  }
  return true;
}

int bufParser::checkBundle(const unsigned char* bytes, int length, packetList& out) {
  static constexpr unsigned char kBundle[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};
  if (length < 20) return 1;
  if (std::memcmp(bytes, kBundle, sizeof kBundle) != 0) return 1;
  if (!checkTimeStamp(bytes + 8)) return 1;
  if (depth >= kOSCMaxBundleDepth) return 1;  // nested too deep: dropped with all it holds
  ++depth;
  int go = 1;
  // Each element: its size, then that many bytes. One that runs past the bundle ends it.
  for (int pos = 16; go != 0 && length - pos >= 4;) {
    const int32_t size = static_cast<int32_t>(ReadBE32(bytes + pos));
    pos += 4;
    if (size <= 0 || size > length - pos) break;
    go = parseElement(bytes + pos, size, out);
    pos += size;
  }
  --depth;
  return go;
}

int bufParser::parseMsg(const unsigned char* bytes, int length, packetList& out) {
  int pos = 0;
  std::string_view address;
  if (!ReadString(bytes, length, pos, address)) return 0;
  if (pos >= length || bytes[pos] != ',') return 0;
  std::string_view tags;
  if (!ReadString(bytes, length, pos, tags)) return 0;
  out.address = address;
  for (size_t t = 1; t < tags.size(); ++t) {
    packet p;
    switch (tags[t]) {
      case 'i':
        if (length - pos < 4) return 0;
        p.type = kOSCTypeInt;
        p.intValue = static_cast<int32_t>(ReadBE32(bytes + pos));
        pos += 4;
        break;
      case 'f':
        if (length - pos < 4) return 0;
        p.type = kOSCTypeFloat;
        p.floatValue = std::bit_cast<float>(ReadBE32(bytes + pos));
        pos += 4;
        break;
      case 's':
        p.type = kOSCTypeString;
        if (!ReadString(bytes, length, pos, p.stringValue)) return 0;
        break;
      case 'b': {
        if (length - pos < 4) return 0;
        const int32_t size = static_cast<int32_t>(ReadBE32(bytes + pos));
        pos += 4;
        if (size < 0 || size > length - pos) return 0;
        p.type = kOSCTypeBlob;
        p.blobData = bytes + pos;
        p.blobSize = size;
        const int next = pos + (size + 3) / 4 * 4;
        pos = next > length ? length : next;
        break;
      }
      default:
        // An argument type we cannot read: its size is unknown, so the whole message goes.
        return 0;
    }
    out.array.push_back(p);
  }
  return 1;
}

void FillOSCInputEntry(const packetList& list, OSCInputEntry& entry) {
  std::memset(&entry, 0, sizeof entry);
  entry.oscPortIndex = list.portIndex;
  const int n = list.count();
  entry.oscArgCount = n;
  // An address that does not fit the field contributes only the port index and the count.
  if (list.address.size() >= static_cast<size_t>(kOSCAddressSize)) return;
  std::memcpy(entry.oscAddress, list.address.data(), list.address.size());
  if (n > 0) entry.oscArgType = list.array[0].type;
  for (int i = 0; i < n; ++i) {
    const int position = n - 1 - i;  // the last argument goes to position 0
    if (position >= kOSCEntryArgs) continue;
    const packet& p = list.array[static_cast<size_t>(i)];
    if (p.type == kOSCTypeInt) entry.oscIntArgs[position] = p.intValue;
    else if (p.type == kOSCTypeFloat) entry.oscFloatArgs[position] = p.floatValue;
  }
}

namespace {
// Entries the receiver's thread wrote since it last woke the engine.
thread_local bool tUnwoken = false;
}  // namespace

void OSCInputCallback(packetList* list) {
  if (list == nullptr) {
    // The end of what was waiting: one run acts on all of it, at once (a loop's return of the
    // program's own output is held back by the run with what comes after it to its address,
    // the rest acts).
    if (tUnwoken) WakeForInput(kInputKindOSC);
    tUnwoken = false;
    return;
  }
  OSCInputEntry entry;
  FillOSCInputEntry(*list, entry);
  if (!OSCInputBuffer.TryPush(entry, ReturnOfOutput(list->fingerprint), OSCOrderKey(entry))) {
    gOSCInputDrops.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  gOSCNewestEntry.Store(entry);
  tUnwoken = true;
}

}  // namespace zm
