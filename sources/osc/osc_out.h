// OSC output: five UDP senders (the local destination and four clients), each owning its socket
// and packet buffer. Every message goes out as one datagram: a bundle with the time tag
// "immediately" holding one message.
//
// Threads: the writes run on the processing tick. changeSocket/openSocket (which may resolve a
// host name) run on the GUI thread while the engine is paused, so each sender has one user at a
// time and needs no lock.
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
  // (delivered to this machine); a dotted IPv4 address is taken as it is; any other text is
  // resolved as a host name (IPv4). A port outside 1..65535 or a host that does not resolve leaves
  // the sender closed with lastError 2, so nothing goes to the previous destination.
  int openSocket();
  int closeSocket();
  int changeSocket(std::string_view host, int port);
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
  sockaddr_in dest_{};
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

// The text a name or address field keeps: at most 31 characters, cut at a character boundary.
std::string AcceptOSCFieldText(std::string_view text);
// The port a port field gives: the leading decimal digits of its first 32 characters; 0 when there
// are none or the number is not a port (above 65535).
int ParseOSCPortText(std::string_view text);

}  // namespace zm
