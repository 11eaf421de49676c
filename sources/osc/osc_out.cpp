/*
 * Implements the five OSC senders. Each OSC owns a UDP socket, a destination and a packet buffer,
 * and its write methods encode one bundled message into that buffer, note its fingerprint for echo
 * detection and send it without blocking. Destinations change in two steps: prepareSocket resolves
 * the host and opens a socket inside an OSCPreparedSocket that owns it, and adoptSocket closes the
 * sender's socket and moves the prepared one in. Prepare/AdoptOSCPortAdresses run those two steps
 * for all five senders. SendOSCData turns an action's output event into an address and float
 * arguments on the tick, and the text helpers trim the preferences' fields.
 */
#include "sources/osc/osc_out.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <new>
#include <utility>

#include "engine/midi_out.h"
#include "engine/model.h"
#include "engine/output.h"
#include "platform/input_echo.h"
#include "platform/text.h"
#include "sources/osc/osc_encode.h"

namespace zm {

OSC gOSCLocal("localhost", kOSCDefaultPort);
OSC gOSClient1("127.0.0.1", kOSCDefaultPort);
OSC gOSClient2("127.0.0.1", kOSCDefaultPort);
OSC gOSClient3("127.0.0.1", kOSCDefaultPort);
OSC gOSClient4("127.0.0.1", kOSCDefaultPort);

OSC* OSCSenderFor(int destination) {
  switch (destination) {
    case 0: return &gOSCLocal;
    case 1: return &gOSClient1;
    case 2: return &gOSClient2;
    case 3: return &gOSClient3;
    case 4: return &gOSClient4;
    default: return nullptr;
  }
}

namespace {

bool SystemResolve(const std::string& host, in_addr* out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  // Only the first result is used; treating it as sockaddr_in relies on hints asking for AF_INET.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
  *out = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  freeaddrinfo(res);
  return true;
}

std::atomic<OSCHostResolver> gResolver{nullptr};

bool ResolveIPv4(const std::string& host, in_addr* out) {
  // Checked before inet_pton, so this name never reaches a resolver. An empty host fails inet_pton
  // and is refused before any lookup.
  if (host == "localhost") {
    out->s_addr = htonl(INADDR_ANY);  // 0.0.0.0: the system delivers it to this machine
    return true;
  }
  if (inet_pton(AF_INET, host.c_str(), out) == 1) return true;
  if (host.empty()) return false;
  const OSCHostResolver resolver = gResolver.load();
  // A resolver installed by SetOSCHostResolver replaces getaddrinfo. It is loaded once, so the
  // null test and the call see the same pointer.
  return resolver != nullptr ? resolver(host, out) : SystemResolve(host, out);
}

// An IPv6 address, with its zone when it has one; read as a number only, never looked up.
bool ParseIPv6(const std::string& host, sockaddr_in6* out) {
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return false;
  // The family and length check guards the fixed-size copy into out.
  const bool ok = res->ai_family == AF_INET6 && res->ai_addrlen >= sizeof(sockaddr_in6);
  if (ok) std::memcpy(out, res->ai_addr, sizeof(sockaddr_in6));
  freeaddrinfo(res);
  return ok;
}

}  // namespace

OSC::OSC() : OSC("localhost", kOSCDefaultPort) {}

OSC::OSC(std::string_view host, int port) : host_(CutUtf8Chars(host, kOSCFieldChars)), port_(port) { init(); }

OSC::~OSC() {
  closeSocket();
  delete[] packetBuf_;
}

void OSC::init() {
  isOpen_.store(false);
  lastError_.store(kOk);
  // Allocated only when missing, so a later init keeps the buffer; without one, every write fails
  // with kNoBuffer.
  if (!packetBuf_) packetBuf_ = new (std::nothrow) uint8_t[kOSCPacketSize]();
  if (!packetBuf_) lastError_.store(kNoBuffer);
  openSocket();
}

void SetOSCHostResolver(OSCHostResolver resolver) { gResolver.store(resolver); }

OSCPreparedSocket::OSCPreparedSocket(OSCPreparedSocket&& other) noexcept
    : fd(other.fd),
      family(other.family),
      dest(other.dest),
      dest6(other.dest6),
      host(std::move(other.host)),
      port(other.port) {
  // The source gives up its descriptor so only one destructor closes it.
  other.fd = -1;
}

OSCPreparedSocket& OSCPreparedSocket::operator=(OSCPreparedSocket&& other) noexcept {
  if (this != &other) {
    // A descriptor already held is closed before being replaced, so assignment does not leak it.
    if (fd != -1) ::close(fd);
    fd = other.fd;
    family = other.family;
    dest = other.dest;
    dest6 = other.dest6;
    host = std::move(other.host);
    port = other.port;
    other.fd = -1;
  }
  return *this;
}

OSCPreparedSocket::~OSCPreparedSocket() {
  if (fd != -1) ::close(fd);
}

OSCPreparedSocket OSC::prepareSocket(std::string_view host, int port) {
  OSCPreparedSocket p;
  p.host = std::string(CutUtf8Chars(host, kOSCFieldChars));
  p.port = port;
  // Returned with fd -1 but with host and port filled, so adoptSocket still records the
  // destination and reports kSocketFailed.
  if (port < 1 || port > 65535) return p;
  // Any colon selects the IPv6 path; such text is then accepted only as a numeric IPv6 address.
  if (p.host.find(':') != std::string::npos) {
    if (!ParseIPv6(p.host, &p.dest6)) return p;
    const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return p;
    p.fd = fd;
    p.family = AF_INET6;
    p.dest6.sin6_port = htons(static_cast<uint16_t>(port));
    return p;
  }
  in_addr addr{};
  if (!ResolveIPv4(p.host, &addr)) return p;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return p;
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    ::close(fd);
    return p;
  }
  p.fd = fd;
  p.dest.sin_family = AF_INET;
  p.dest.sin_port = htons(static_cast<uint16_t>(port));
  p.dest.sin_addr = addr;
  return p;
}

int OSC::adoptSocket(OSCPreparedSocket&& prepared) {
  // Closing first means a failed preparation leaves the sender closed rather than sending to the
  // old destination. closeSocket also clears lastError, which Fail then sets.
  closeSocket();
  host_ = std::move(prepared.host);
  port_ = prepared.port;
  if (prepared.fd == -1) return Fail(kSocketFailed);
  sock_ = prepared.fd;
  // Ownership passes to the sender, so the prepared object's destructor must not close the
  // descriptor.
  prepared.fd = -1;
  family_ = prepared.family;
  dest_ = prepared.dest;
  dest6_ = prepared.dest6;
  isOpen_.store(true);
  lastError_.store(kOk);
  return kOk;
}

int OSC::openSocket() { return adoptSocket(prepareSocket(host_, port_)); }

int OSC::closeSocket() {
  if (sock_ != -1) {
    ::close(sock_);
    sock_ = -1;
  }
  isOpen_.store(false);
  lastError_.store(kOk);
  return 0;
}

int OSC::changeSocket(std::string_view host, int port) { return adoptSocket(prepareSocket(host, port)); }

int OSC::writeSocket() {
  if (sock_ == -1 || !packetBuf_ || packetSize_ <= 0) return Fail(kSendFailed);
  // The message is noted before it goes, so that the input can tell it when it comes back (sent
  // to the program's own input port, or echoed by another program): a bundle's one element.
  if (packetSize_ > 20 && packetBuf_[0] == '#') {
    // Bytes 16..19 hold the element size that EncodeBundledMessage wrote. The fingerprint then
    // covers only the inner message, which starts at offset 20.
    const uint32_t size = (uint32_t{packetBuf_[16]} << 24) | (uint32_t{packetBuf_[17]} << 16) |
                          (uint32_t{packetBuf_[18]} << 8) | uint32_t{packetBuf_[19]};
    // A size larger than the bytes after the header is not trusted, and nothing is noted.
    if (size <= static_cast<uint32_t>(packetSize_ - 20)) NoteSentOutput(OutputFingerprint(packetBuf_ + 20, size));
  } else {
    NoteSentOutput(OutputFingerprint(packetBuf_, static_cast<size_t>(packetSize_)));
  }
  const bool v6 = family_ == AF_INET6;
  const sockaddr* to = v6 ? reinterpret_cast<const sockaddr*>(&dest6_) : reinterpret_cast<const sockaddr*>(&dest_);
  const ssize_t n = ::sendto(sock_, packetBuf_, static_cast<size_t>(packetSize_), MSG_DONTWAIT, to,
                             v6 ? sizeof dest6_ : sizeof dest_);
  // A short or failed non-blocking send counts as kSendFailed; the packet is not retried.
  if (n != packetSize_) return Fail(kSendFailed);
  lastError_.store(kOk, std::memory_order_relaxed);
  return kOk;
}

// Every write starts from an empty packet, so a failed send never blocks the next message.
int OSC::SendBuilt(size_t size) {
  // The encoder returns 0 for invalid input or overflow. packetSize_ is cleared so packet() shows
  // no stale message.
  if (size == 0) {
    packetSize_ = 0;
    return Fail(kPacketIncomplete);
  }
  packetSize_ = static_cast<int>(size);
  return writeSocket();
}

int OSC::writeFloats(std::string_view address, int n, const float* values) {
  if (!packetBuf_) return Fail(kNoBuffer);
  // Checked before filling args, whose 126 slots would otherwise be overrun.
  if (n < 0 || n > kOscMaxArguments || (n > 0 && !values)) return Fail(kPacketIncomplete);
  OscArg args[kOscMaxArguments];
  for (int k = 0; k < n; ++k) args[k] = OscArg::Float(values[k]);
  return SendBuilt(EncodeBundledMessage(packetBuf_, kOSCPacketSize, address, args, n));
}

int OSC::writeFloat(std::string_view address, float value) { return writeFloats(address, 1, &value); }

int OSC::writeInt(std::string_view address, int32_t value) {
  if (!packetBuf_) return Fail(kNoBuffer);
  const OscArg arg = OscArg::Int(value);
  return SendBuilt(EncodeBundledMessage(packetBuf_, kOSCPacketSize, address, &arg, 1));
}

void SendOSCData(int patchIndex, _action* action, int kind) {
  if (action == nullptr) return;
  const _ome& ev = action->outEvent;
  const float range = gDataRange.load(std::memory_order_relaxed);
  int number = ev.oscDat1;
  if (ev.oscDat1Mode != 0) {
    // The number from a variable, in user units; values past the data range are clamped to it.
    // NaN or values beyond int give 0 rather than an undefined conversion.
    const double scaled = static_cast<double>(range) * (ev.oscDat1Var ? *ev.oscDat1Var : 0.0f) + 0.5;
    // scaled == scaled is false only for NaN. Example: range 127 and a variable of 0.5 give 63.5 +
    // 0.5 = 64.0, so number is 64.
    number = (scaled == scaled && scaled > -2147483648.0 && scaled < 2147483648.0) ? static_cast<int>(scaled) : 0;
    // Only the upper end is clamped; a negative number stays as it is.
    if (range < static_cast<float>(number)) number = static_cast<int>(range);
  }
  const float value = ev.oscDat2Mode == 0 ? ev.oscDat2 : (ev.oscDat2Var ? *ev.oscDat2Var : 0.0f);

  if (kind == 0x120 || kind == 0x130) {
    if (OSC* sender = OSCSenderFor(ev.oscAdress)) {
      const char* stem = kind == 0x120 ? "/zMswitch" : "/zMcontrol";
      if (ev.oscDat1Mode != 0) {
        // With a variable number, the number travels as a second float argument and the address is
        // the bare stem.
        const float args[2] = {value, static_cast<float>(number)};
        sender->writeFloats(stem, 2, args);
      } else {
        // "/zMswitch/%d" or "/zMcontrol/%d", built without allocating on the tick.
        char address[48];
        const size_t stemLength = std::strlen(stem);
        std::memcpy(address, stem, stemLength);
        address[stemLength] = '/';
        // 48 bytes hold the longer stem (10 characters), the slash and any int (at most 11
        // characters), so to_chars has room here.
        const auto r = std::to_chars(address + stemLength + 1, address + sizeof address, number);
        sender->writeFloats(std::string_view(address, static_cast<size_t>(r.ptr - address)), 1, &value);
      }
    }
  }
  // Recorded on every call, whatever the kind or destination. The recorded value is multiplied by
  // the data range; the sent one is not.
  StoreOSCData(action, patchIndex, number, value * range);
}

void InstallOSCOutput() { SetOSCOutputSender(&SendOSCData); }

void ChangeOSCPortAdresses(const OSCOutSettings& settings) {
  OSCPreparedDestinations prepared = PrepareOSCPortAdresses(settings);
  AdoptOSCPortAdresses(prepared);
}

OSCPreparedDestinations PrepareOSCPortAdresses(const OSCOutSettings& settings) {
  OSCPreparedDestinations prepared;
  // Destination 0 always uses "localhost", whatever settings.hosts[0] holds.
  prepared.sockets[0] = OSC::prepareSocket("localhost", settings.ports[0]);
  for (int k = 1; k < kOSCDestinations; ++k)
    prepared.sockets[k] = OSC::prepareSocket(settings.hosts[k], settings.ports[k]);
  return prepared;
}

void AdoptOSCPortAdresses(OSCPreparedDestinations& prepared) {
  // OSCSenderFor returns a sender for every k from 0 to 4, so the dereference holds below
  // kOSCDestinations (5).
  for (int k = 0; k < kOSCDestinations; ++k) OSCSenderFor(k)->adoptSocket(std::move(prepared.sockets[k]));
}

std::string AcceptOSCFieldText(std::string_view text) {
  return std::string(CutUtf8Chars(text, kOSCFieldChars));
}

int ParseOSCPortText(std::string_view text) {
  text = text.substr(0, 32);
  long value = 0;
  size_t i = 0;
  // Stops at the first non-digit: "8000x" gives 8000, while "" or "x" give 0.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Returning as soon as 65535 is passed keeps value small, so 32 digits cannot overflow long;
    // "70000" gives 0.
    if (value > 65535) return 0;
  }
  return static_cast<int>(value);
}

}  // namespace zm
