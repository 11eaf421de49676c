// OSC output: five UDP senders (the local destination and four clients), each owning its socket
// and packet buffer. Every message goes out as one datagram: a bundle with the time tag
// "immediately" holding one message.
//
// Threads: the writes run on the processing tick. A new destination is resolved and its socket
// opened on the GUI thread with the engine running (prepareSocket; a name server may take seconds);
// only the swap into the sender (adoptSocket, and changeSocket/openSocket, which do both) runs
// while the engine is paused, so each sender has one user at a time and needs no lock.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace zm {

inline constexpr int kOSCPacketSize = 512;
inline constexpr int kOSCDefaultPort = 7777;
inline constexpr int kOSCDestinations = 5;
// Longest host and destination name text the preferences accept.
inline constexpr size_t kOSCFieldChars = 31;

// A destination resolved and its socket opened, ready to take a sender's place. Owns the socket
// until a sender adopts it.
struct OSCPreparedSocket {
  OSCPreparedSocket() = default;
  OSCPreparedSocket(OSCPreparedSocket&& other) noexcept;
  OSCPreparedSocket& operator=(OSCPreparedSocket&& other) noexcept;
  OSCPreparedSocket(const OSCPreparedSocket&) = delete;
  OSCPreparedSocket& operator=(const OSCPreparedSocket&) = delete;
  ~OSCPreparedSocket();

  int fd = -1;  // -1: the host did not resolve, the port was not valid or no socket was had
  int family = AF_INET;  // AF_INET: `dest`; AF_INET6 (an IPv6 address): `dest6`
  sockaddr_in dest{};
  sockaddr_in6 dest6{};
  std::string host;
  int port = 0;
};

// How host names (not "localhost", not dotted IPv4) are resolved; tests replace it. True and the
// address when the name resolves.
using OSCHostResolver = bool (*)(const std::string& host, in_addr* out);
// Null restores the system's resolver.
void SetOSCHostResolver(OSCHostResolver resolver);

class OSC {
 public:
  // lastError values.
  enum : int { kOk = 0, kNoBuffer = 1, kSocketFailed = 2, kSendFailed = 3, kPacketIncomplete = 4 };

  OSC();
  OSC(std::string_view host, int port);
  ~OSC();
  OSC(const OSC&) = delete;
  OSC& operator=(const OSC&) = delete;

  void init();
  // Opens the UDP socket and sets the destination from host and port. "localhost" is 0.0.0.0
  // (delivered to this machine); a dotted IPv4 address is taken as it is, and so is an IPv6
  // address (with its zone, "fe80::1%eth0", when it has one); any other text is resolved as a host
  // name (IPv4). A port outside 1..65535 or a host that does not resolve leaves
  // the sender closed with lastError 2, so nothing goes to the previous destination.
  int openSocket();
  int closeSocket();
  int changeSocket(std::string_view host, int port);
  // Resolves `host` and opens a socket for it, touching no sender: safe while the engine runs.
  // The host text is cut to kOSCFieldChars characters.
  static OSCPreparedSocket prepareSocket(std::string_view host, int port);
  // Closes the current socket and takes the prepared destination (host and port even when it
  // failed, which leaves the sender closed with lastError 2). Run with the engine paused.
  int adoptSocket(OSCPreparedSocket&& prepared);
  bool is_valid() const { return sock_ != -1; }

  int writeSocket();
  int writeFloats(std::string_view address, int n, const float* values);
  int writeFloat(std::string_view address, float value);
  int writeInt(std::string_view address, int32_t value);

  int lastError() const { return lastError_.load(std::memory_order_relaxed); }
  bool isOpen() const { return isOpen_.load(std::memory_order_relaxed); }
  const std::string& host() const { return host_; }
  int port() const { return port_; }
  const sockaddr_in& dest() const { return dest_; }
  // The last packet built (for tests and diagnostics).
  const uint8_t* packet() const { return packetBuf_; }
  int packetSize() const { return packetSize_; }

 private:
  int Fail(int code) {
    lastError_.store(code, std::memory_order_relaxed);
    return code;
  }
  int SendBuilt(size_t size);

  int sock_ = -1;
  int family_ = AF_INET;
  sockaddr_in dest_{};
  sockaddr_in6 dest6_{};
  std::string host_;
  int port_ = kOSCDefaultPort;
  std::atomic<bool> isOpen_{false};
  int packetSize_ = 0;
  uint8_t* packetBuf_ = nullptr;
  std::atomic<int> lastError_{0};
};

// The five senders, by destination number: 0 gOSCLocal, 1..4 gOSClient1..gOSClient4.
extern OSC gOSCLocal;
extern OSC gOSClient1;
extern OSC gOSClient2;
extern OSC gOSClient3;
extern OSC gOSClient4;
// The sender of destination 0..4, or null for any other number.
OSC* OSCSenderFor(int destination);

struct _action;

// Sends the OSC message of an action whose output kind is OSC switch (0x120) or control (0x130) to
// its destination (oscAdress 0..4; any other destination sends nothing) and records it for the
// displays in every case. Runs on the tick.
void SendOSCData(int patchIndex, _action* action, int kind);
// Makes the engine's output stage send OSC through SendOSCData (engine paused or not yet running).
void InstallOSCOutput();

// The names, hosts and ports of the five destinations as the preferences hold them.
struct OSCOutSettings {
  std::string names[kOSCDestinations];  // local, client 1..4
  std::string hosts[kOSCDestinations];  // [0] is always "localhost"
  int ports[kOSCDestinations] = {kOSCDefaultPort, kOSCDefaultPort, kOSCDefaultPort, kOSCDefaultPort,
                                 kOSCDefaultPort};
};

// Re-points all five senders (local, then clients 1..4). Run with the engine paused.
void ChangeOSCPortAdresses(const OSCOutSettings& settings);
// The same in two steps: resolve and open the five destinations with the engine running, then
// hand them to the senders with the engine paused.
struct OSCPreparedDestinations {
  OSCPreparedSocket sockets[kOSCDestinations];
};
OSCPreparedDestinations PrepareOSCPortAdresses(const OSCOutSettings& settings);
void AdoptOSCPortAdresses(OSCPreparedDestinations& prepared);

// The text a name or address field keeps: at most 31 characters, cut at a character boundary.
std::string AcceptOSCFieldText(std::string_view text);
// The port a port field gives: the leading decimal digits of its first 32 characters; 0 when there
// are none or the number is not a port (above 65535).
int ParseOSCPortText(std::string_view text);

}  // namespace zm
