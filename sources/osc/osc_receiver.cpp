#include "sources/osc/osc_receiver.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/event_fd.h"

namespace zm {
namespace {

// Datagrams drained from one socket before the others get their turn.
constexpr int kDrainPerSocket = 64;
// Messages taken before the engine is woken for them even though more are waiting, so that a
// long burst is acted on while it comes in rather than filling the ring first.
constexpr int kMessagesPerWake = 32;
// Datagrams taken from a socket by one system call. A call that brings fewer than this found the
// socket empty, so the engine is woken at once instead of after one more call that finds nothing.
constexpr int kDatagramsPerCall = 16;

struct thread_data;

// The sockets and the receive loop.
//
// With one port (the usual set-up) the thread waits in the receive call itself: a wait in poll
// costs every datagram a second system call and a slower wake-up. Stop and a port change then
// wake it by shutting the socket's receiving side down (the wait returns at once, and every later
// one too until the socket is closed, which the thread does next in both cases). With several
// ports it waits in poll on the sockets and the wake descriptor.
class scanner {
 public:
  explicit scanner(thread_data& control) : control_(control) {}
  ~scanner() { close(); }
  scanner(const scanner&) = delete;
  scanner& operator=(const scanner&) = delete;

  int open(const std::vector<int>& ports);
  int close();
  int change(const std::vector<int>& ports) {
    close();
    return open(ports);
  }
  // One receive cycle: waits until a socket has data or the wake descriptor is signalled (with
  // one port: until the socket has data or is shut down by WakeWait).
  int scan(int wakeFd);
  // Ends a wait in the receive call, if the thread waits in one. Called from another thread;
  // the socket is never closed while this runs, so the descriptor is still the scanner's.
  void WakeWait();

  bool isOpen = false;

 private:
  void Receive(int portIndex, int socket, bool wait);

  thread_data& control_;
  std::vector<int> ports_;
  std::vector<int> sockets_;
  // The socket the thread waits on in its receive call (-1: it waits in poll), and the lock that
  // keeps WakeWait off a descriptor the thread is closing.
  std::mutex waitMutex_;
  int waitSocket_ = -1;
  bool loopbackOnly_ = false;  // own address is exactly 127.0.0.1
  unsigned char buffers_[kDatagramsPerCall][kOSCDatagramMax];
  sockaddr_in senders_[kDatagramsPerCall];
  iovec vectors_[kDatagramsPerCall];
  mmsghdr messages_[kDatagramsPerCall];
  bufParser decoder_;
  packetList list_;
};

// The control block of the receiver.
struct thread_data {
  std::mutex statusMutex;
  char status[256] = {};

  OSCPacketCallback callback = nullptr;
  OSCPacketCallback lastCallback = nullptr;
  std::unique_ptr<scanner> theScanner;
  std::vector<int> ports;
  int portCount = 0;

  std::atomic<int> running{0};
  std::atomic<int> scannerRunning{0};

  int wakeFd = -1;  // wakes the scanner (stop, port change)
  std::thread scanThread;

  // A port change handed to the scanner thread, which owns the sockets while it runs.
  std::mutex changeMutex;
  std::condition_variable changeDoneCv;
  bool changePending = false;
  bool changeDone = false;
  std::vector<int> changePorts;
  int changeResult = 1;

  ~thread_data();

  void SetStatus(const char* text) {
    std::lock_guard<std::mutex> lock(statusMutex);
    std::strncpy(status, text, sizeof status - 1);
    status[sizeof status - 1] = '\0';
  }
  void SetFailure(std::string text) {
    std::lock_guard<std::mutex> lock(statusMutex);
    failure = std::move(text);
  }
  std::string failure;  // the last failure in words for the user, under statusMutex
};

thread_data globalData;
std::mutex gApiMutex;  // serialises Create, Destroy and Change
std::atomic<OSCOwnAddressLookup> gOwnAddressLookup{nullptr};
std::atomic<int> gThreadStartFailure{0};
std::atomic<int> gReceiveBufferGranted{0};

int scanner::open(const std::vector<int>& ports) {
  close();
  ports_ = ports;
  sockets_.clear();
  int smallestBuffer = -1;
  for (int port : ports_) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
      control_.SetStatus("Unable to make socket!");
      close();
      return 1;
    }
    sockets_.push_back(s);
    // No address reuse: a port that another socket holds fails the bind (and is reported), and
    // no later socket can share the port and take the datagrams. The socket stays blocking: every
    // receive but the one the thread waits in passes MSG_DONTWAIT.
    // Bursts of datagrams arrive faster than the scanner drains them: ask for a large buffer.
    // The kernel may grant less (net.core.rmem_max); what it granted is kept for diagnostics.
    const int wanted = kOSCReceiveBufferBytes;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
    int granted = 0;
    socklen_t grantedLength = sizeof granted;
    if (::getsockopt(s, SOL_SOCKET, SO_RCVBUF, &granted, &grantedLength) == 0) {
      if (smallestBuffer < 0 || granted < smallestBuffer) smallestBuffer = granted;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
      const int e = errno;
      control_.SetStatus("Unable to bind socket to specified port");
      control_.SetFailure("port " + std::to_string(port) + ": " + std::strerror(e) +
                          (e == EADDRINUSE ? " (another program listens on it)" : ""));
      close();
      return 1;
    }
  }
  // Without its own address the receiver still works; it just applies no sender filter.
  char own[32] = {};
  const OSCOwnAddressLookup lookup = gOwnAddressLookup.load();
  const bool found = lookup != nullptr ? lookup(own, sizeof own) : LookUpOwnIPv4Address(own, sizeof own);
  own[sizeof own - 1] = '\0';
  loopbackOnly_ = found && std::strcmp(own, "127.0.0.1") == 0;
  gReceiveBufferGranted.store(smallestBuffer < 0 ? 0 : smallestBuffer);
  // Linux counts its bookkeeping in the granted size and reports twice what it allows for data.
  if (smallestBuffer >= 0 && smallestBuffer < 2 * kOSCReceiveBufferBytes) {
    std::fprintf(stderr, "OSC input: receive buffer of %d bytes granted (%d asked); raise "
                 "net.core.rmem_max for larger bursts\n", smallestBuffer, kOSCReceiveBufferBytes);
  }
  control_.SetStatus(found ? "Succesfully created port" : "ERROR:FC4539 - IP Address not found.");
  isOpen = true;
  if (sockets_.size() == 1) {
    std::lock_guard<std::mutex> lock(waitMutex_);
    waitSocket_ = sockets_[0];
  }
  return 0;
}

int scanner::close() {
  {
    std::lock_guard<std::mutex> lock(waitMutex_);
    waitSocket_ = -1;
  }
  for (int s : sockets_) ::close(s);
  sockets_.clear();
  isOpen = false;
  return 0;
}

void scanner::WakeWait() {
  std::lock_guard<std::mutex> lock(waitMutex_);
  // Unconnected, the call reports ENOTCONN, but it marks the socket shut for receiving and wakes
  // every wait on it.
  if (waitSocket_ >= 0) ::shutdown(waitSocket_, SHUT_RD);
}

void scanner::Receive(int portIndex, int socket, bool wait) {
  const int limit = portIndex == 0 ? kOSCFirstPortDatagramMax : kOSCDatagramMax;
  int taken = 0;  // messages handed on since the engine was last woken
  for (int n = 0; n < kDrainPerSocket;) {
    const int want = kDrainPerSocket - n < kDatagramsPerCall ? kDrainPerSocket - n : kDatagramsPerCall;
    for (int k = 0; k < want; ++k) {
      vectors_[k] = iovec{buffers_[k], sizeof buffers_[k]};
      senders_[k] = sockaddr_in{};
      messages_[k] = mmsghdr{};
      messages_[k].msg_hdr.msg_name = &senders_[k];
      messages_[k].msg_hdr.msg_namelen = sizeof senders_[k];
      messages_[k].msg_hdr.msg_iov = &vectors_[k];
      messages_[k].msg_hdr.msg_iovlen = 1;
    }
    // Waiting, the first call blocks until the first datagram and takes what else is there.
    const int flags = wait && n == 0 ? MSG_WAITFORONE : MSG_DONTWAIT;
    const int got = ::recvmmsg(socket, messages_, static_cast<unsigned>(want), flags, nullptr);
    if (got < 0) {
      if (wait && n == 0) break;  // a signal ended the wait: the loop decides again
      if (errno == EINTR) {
        ++n;  // tried again, a bounded number of times
        continue;
      }
      break;  // nothing waiting, or an error: the next socket
    }
    for (int k = 0; k < got; ++k) {
      const int length = static_cast<int>(messages_[k].msg_len);
      if (length < 1 || length > limit) continue;
      const sockaddr_in& sender = senders_[k];
      if (portIndex == 0 && loopbackOnly_ &&
          (sender.sin_family != AF_INET || sender.sin_addr.s_addr != htonl(INADDR_LOOPBACK))) {
        continue;
      }
      // Decoded at once on this thread: a hand-over to another thread would cost the message a
      // second wake-up on its way to the tick. The engine is woken once for what was waiting.
      taken += decoder_.parseEach(buffers_[k], length, portIndex, list_, control_.callback);
      if (taken >= kMessagesPerWake) {
        control_.callback(nullptr);
        taken = 0;
      }
    }
    n += got;
    if (got < want) break;  // the socket had no more
  }
  if (taken > 0) control_.callback(nullptr);
}

int scanner::scan(int wakeFd) {
  if (isOpen && sockets_.size() == 1) {
    Receive(0, sockets_[0], true);
    return 0;
  }
  pollfd fds[1 + kOSCMaxInputPorts];
  fds[0] = {wakeFd, POLLIN, 0};
  int n = 1;
  if (isOpen) {
    for (int s : sockets_) fds[n++] = {s, POLLIN, 0};
  }
  const int ready = ::poll(fds, static_cast<nfds_t>(n), -1);
  if (ready < 0) {
    if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return isOpen ? 0 : 1;
  }
  if (fds[0].revents & POLLIN) DrainEventFd(wakeFd);
  for (int i = 1; i < n; ++i) {
    if (fds[i].revents & (POLLIN | POLLERR)) Receive(i - 1, fds[i].fd, false);
  }
  return isOpen ? 0 : 1;
}

void portScanner(thread_data* data) {
  data->scannerRunning.store(1);
  while (data->running.load()) {
    data->theScanner->scan(data->wakeFd);
    std::unique_lock<std::mutex> lock(data->changeMutex);
    if (data->changePending) {
      data->changePending = false;
      const std::vector<int> ports = data->changePorts;
      lock.unlock();
      const int result = data->theScanner->change(ports);
      lock.lock();
      data->changeResult = result;
      data->changeDone = true;
      data->changeDoneCv.notify_all();
    }
  }
  data->scannerRunning.store(0);
}

bool PortsValid(const int* ports, int portCount) {
  if (ports == nullptr || portCount < 1 || portCount > kOSCMaxInputPorts) return false;
  for (int i = 0; i < portCount; ++i) {
    if (ports[i] < 1 || ports[i] > 65535) return false;
  }
  return true;
}

template <class Fn>
bool StartThread(std::thread& thread, int which, Fn fn) {
  if (gThreadStartFailure.load() == which) return false;
  try {
    thread = std::thread(fn, &globalData);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// Stops and joins the thread when it runs, then frees the scanner and the descriptor.
void StopAndFree(thread_data& data) {
  data.running.store(0);
  SignalEventFd(data.wakeFd);
  if (data.theScanner) data.theScanner->WakeWait();
  if (data.scanThread.joinable()) data.scanThread.join();
  data.theScanner.reset();
  if (data.wakeFd >= 0) ::close(data.wakeFd);
  data.wakeFd = -1;
  data.callback = nullptr;
  data.changePending = false;
}

thread_data::~thread_data() { StopAndFree(*this); }

int CreateLocked(const int* ports, int portCount, OSCPacketCallback callback) {
  thread_data& data = globalData;
  if (data.scanThread.joinable()) return 1;
  gOSCError.store(0);
  data.SetFailure({});
  if (callback == nullptr || !PortsValid(ports, portCount)) {
    data.SetStatus("Invalid port list");
    gOSCError.store(1);
    return 1;
  }
  data.lastCallback = callback;
  data.callback = callback;
  data.ports.assign(ports, ports + portCount);
  data.portCount = portCount;
  data.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  data.theScanner = std::make_unique<scanner>(data);
  if (data.wakeFd < 0 || data.theScanner->open(data.ports) != 0) {
    if (data.wakeFd < 0) data.SetStatus("Unable to create wake-up descriptors");
    StopAndFree(data);
    gOSCError.store(1);
    return 1;
  }
  data.running.store(1);
  if (!StartThread(data.scanThread, 1, portScanner)) {
    data.SetStatus("Unable to create portscan thread");
    StopAndFree(data);
    gOSCError.store(1);
    return 1;
  }
  data.SetStatus("Succesfully created threads");
  return 0;
}

}  // namespace

bool LookUpOwnIPv4Address(char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
  // The host name often resolves to a loopback address through /etc/hosts on Linux, so the
  // interfaces are asked instead: the first IPv4 address of an interface that is up and not
  // loopback, else the loopback address when that is all there is.
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  const in_addr* found = nullptr;
  const in_addr* loopback = nullptr;
  for (ifaddrs* a = list; a != nullptr && found == nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP)) continue;
    const in_addr* address = &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
    if (a->ifa_flags & IFF_LOOPBACK) {
      if (loopback == nullptr) loopback = address;
    } else {
      found = address;
    }
  }
  if (found == nullptr) found = loopback;
  const bool ok = found != nullptr && ::inet_ntop(AF_INET, found, out, static_cast<socklen_t>(size)) != nullptr;
  ::freeifaddrs(list);
  return ok;
}

int OSCinputPortsCreate(const int* ports, int portCount, OSCPacketCallback callback) {
  std::lock_guard<std::mutex> api(gApiMutex);
  return CreateLocked(ports, portCount, callback);
}

void OSCinputPortsDestroy() {
  std::lock_guard<std::mutex> api(gApiMutex);
  thread_data& data = globalData;
  if (!data.scanThread.joinable()) return;
  StopAndFree(data);
}

int OSCinputPortsChange(const int* ports, int portCount) {
  std::lock_guard<std::mutex> api(gApiMutex);
  thread_data& data = globalData;
  if (!PortsValid(ports, portCount)) return 1;
  if (!data.scanThread.joinable()) {
    return CreateLocked(ports, portCount,
                        data.lastCallback != nullptr ? data.lastCallback : OSCInputCallback);
  }
  std::unique_lock<std::mutex> lock(data.changeMutex);
  data.changePorts.assign(ports, ports + portCount);
  data.changeDone = false;
  data.changePending = true;
  SignalEventFd(data.wakeFd);
  data.theScanner->WakeWait();
  data.changeDoneCv.wait(lock, [&] { return data.changeDone; });
  if (data.changeResult == 0) {
    data.ports = data.changePorts;
    data.portCount = portCount;
  }
  return data.changeResult;
}

bool OSCInputRunning() {
  std::lock_guard<std::mutex> api(gApiMutex);
  return globalData.scanThread.joinable() && globalData.running.load() != 0;
}

int OSCInputReceiveBufferBytes() { return gReceiveBufferGranted.load(); }
std::string OSCInputFailure() {
  std::lock_guard<std::mutex> lock(globalData.statusMutex);
  return globalData.failure.empty() ? std::string(globalData.status) : globalData.failure;
}

std::string OSCInputStatus() {
  std::lock_guard<std::mutex> lock(globalData.statusMutex);
  return std::string(globalData.status);
}

void SetOSCOwnAddressLookup(OSCOwnAddressLookup lookup) { gOwnAddressLookup.store(lookup); }

void SetOSCThreadStartFailure(int which) { gThreadStartFailure.store(which); }

}  // namespace zm
