/*
 * Builds OSC packets in a caller's buffer. ValidMessage screens the address and arguments first.
 * WriteMessage then streams the padded address, the padded type tag and the big-endian argument
 * words through a Writer, which bounds every write by the capacity. EncodeMessage returns that
 * message alone. EncodeBundledMessage puts the bundle header and time tag in front, writes a zero
 * placeholder for the element size and patches it once the message is in. A Writer that ran out of
 * room reports failure, and both entry points turn that into a size of 0.
 */
#include "sources/osc/osc_encode.h"

#include <cstring>

namespace zm {

namespace {

// Append-only cursor over out. After the first write that does not fit, ok_ stays false and every
// later write is ignored, so callers check only once at the end.
class Writer {
 public:
  Writer(uint8_t* out, size_t cap) : out_(out), cap_(cap) {}
  bool ok() const { return ok_; }
  size_t size() const { return pos_; }

  void Bytes(const void* p, size_t n) {
    // Comparing n against the room left, instead of pos_ + n against cap_, cannot wrap, because
    // pos_ never exceeds cap_.
    if (!ok_ || n > cap_ - pos_) {
      ok_ = false;
      return;
    }
    std::memcpy(out_ + pos_, p, n);
    pos_ += n;
  }
  // A string with its terminating zero, padded with zeros to a multiple of 4.
  void PaddedString(std::string_view s) {
    Bytes(s.data(), s.size());
    // Always 1 to 4 zeros, so the terminator is included: a 2-character string gets 2 zeros (4
    // bytes), a 4-character one gets 4 (8 bytes).
    const size_t pad = 4 - (s.size() % 4);
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    Bytes(zeros, pad);
  }
  void U32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    Bytes(b, 4);
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v >> 32));
    U32(static_cast<uint32_t>(v));
  }
  // Overwrites four bytes already written, with no bound check; only used on the placeholder at
  // sizeAt after ok() was confirmed.
  void PutU32At(size_t at, uint32_t v) {
    out_[at] = static_cast<uint8_t>(v >> 24);
    out_[at + 1] = static_cast<uint8_t>(v >> 16);
    out_[at + 2] = static_cast<uint8_t>(v >> 8);
    out_[at + 3] = static_cast<uint8_t>(v);
  }

 private:
  uint8_t* out_;
  size_t cap_;
  size_t pos_ = 0;
  bool ok_ = true;
};

bool ValidMessage(std::string_view address, const OscArg* args, int count) {
  if (address.empty() || address.find('\0') != std::string_view::npos) return false;
  if (count < 0 || count > kOscMaxArguments || (count > 0 && !args)) return false;
  for (int k = 0; k < count; ++k)
    if (args[k].type != 'f' && args[k].type != 'i') return false;
  return true;
}

void WriteMessage(Writer& w, std::string_view address, const OscArg* args, int count) {
  w.PaddedString(address);
  // One comma plus at most 126 letters, the limit ValidMessage enforces.
  char tags[kOscMaxArguments + 2];
  tags[0] = ',';
  for (int k = 0; k < count; ++k) tags[k + 1] = args[k].type;
  w.PaddedString(std::string_view(tags, static_cast<size_t>(count) + 1));
  for (int k = 0; k < count; ++k) {
    uint32_t bits;
    // The float's bit pattern is copied, not converted, and goes out big-endian through U32.
    if (args[k].type == 'f') std::memcpy(&bits, &args[k].f, 4);
    else std::memcpy(&bits, &args[k].i, 4);
    w.U32(bits);
  }
}

}  // namespace

size_t EncodeMessage(uint8_t* out, size_t capacity, std::string_view address, const OscArg* args,
                     int count) {
  if (!out || !ValidMessage(address, args, count)) return 0;
  Writer w(out, capacity);
  WriteMessage(w, address, args, count);
  return w.ok() ? w.size() : 0;
}

size_t EncodeBundledMessage(uint8_t* out, size_t capacity, std::string_view address, const OscArg* args,
                            int count) {
  if (!out || !ValidMessage(address, args, count)) return 0;
  Writer w(out, capacity);
  w.Bytes("#bundle", 8);  // seven letters and the terminating zero
  w.U64(kOscTimeTagImmediately);
  // Offset 16: the 8 bytes of "#bundle\0" plus the 8-byte time tag. The message then starts at 20,
  // the layout OSC::writeSocket reads back.
  const size_t sizeAt = w.size();
  w.U32(0);
  WriteMessage(w, address, args, count);
  if (!w.ok()) return 0;
  // The element size excludes the header and the size word. For address "/a" and one float the
  // message is 4+4+4 = 12 bytes and the packet 32, so 32-16-4 = 12.
  w.PutU32At(sizeAt, static_cast<uint32_t>(w.size() - sizeAt - 4));
  return w.size();
}

}  // namespace zm
