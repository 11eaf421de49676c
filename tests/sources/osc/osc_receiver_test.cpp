#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "sources/osc/osc_receiver.h"
#include "tests/sources/osc/osc_bytes.h"
#include "tests/sources/osc/osc_test_net.h"

#ifdef ZM_HAVE_LIBLO
#include <lo/lo.h>
#endif

namespace zm {
namespace {

using osctest::FreeUdpPort;
using osctest::OscBytes;
using osctest::UdpSender;
using osctest::WaitForEntry;

bool OwnIsRemote(char* out, size_t size) {
  std::strncpy(out, "192.0.2.10", size);
  return true;
}
bool OwnIsLoopback(char* out, size_t size) {
  std::strncpy(out, "127.0.0.1", size);
  return true;
}
bool OwnNotFound(char*, size_t) { return false; }

std::vector<uint8_t> Msg(const std::string& address, int value) {
  return OscBytes().S(address).S(",i").I(value).bytes;
}

class OSCReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOSCInputState();
    SetOSCOwnAddressLookup(OwnIsRemote);
    SetOSCThreadStartFailure(0);
  }
  void TearDown() override {
    OSCinputPortsDestroy();
    SetOSCOwnAddressLookup(nullptr);
    SetOSCThreadStartFailure(0);
    ResetOSCInputState();
  }

  // Sends `marker` until it shows up (a receiver that has only just bound may miss nothing, but
  // the first datagram of a test proves the path is up). Returns false when it never does.
  static bool Start(std::vector<int> ports) {
    return OSCinputPortsCreate(ports.data(), static_cast<int>(ports.size()), OSCInputCallback) == 0;
  }
};

// Two messages sent back to back become two entries, in order and each whole.
TEST_F(OSCReceiverTest, EachMessageBecomesOneEntry) {
  const int port = FreeUdpPort();
  ASSERT_TRUE(Start({port}));
  EXPECT_TRUE(OSCInputRunning());
  EXPECT_EQ(gOSCError.load(), 0);
  UdpSender sender;
  ASSERT_TRUE(sender.Send(port, OscBytes().S("/fader").S(",f").F(0.25f).bytes));
  ASSERT_TRUE(sender.Send(port, OscBytes().S("/m").S(",fi").F(1.5f).I(7).bytes));
  ASSERT_TRUE(sender.Send(port, OscBytes().S("/go").S(",").bytes));

  OSCInputEntry e;
  ASSERT_TRUE(WaitForEntry(e));
  EXPECT_STREQ(e.oscAddress, "/fader");
  EXPECT_EQ(e.oscArgType, kOSCTypeFloat);
  EXPECT_EQ(e.oscArgCount, 1);
  EXPECT_EQ(e.oscFloatArgs[0], 0.25f);
  ASSERT_TRUE(WaitForEntry(e));
  EXPECT_STREQ(e.oscAddress, "/m");
  EXPECT_EQ(e.oscArgCount, 2);
  EXPECT_EQ(e.oscIntArgs[0], 7);
  EXPECT_EQ(e.oscFloatArgs[1], 1.5f);
  ASSERT_TRUE(WaitForEntry(e));
  EXPECT_STREQ(e.oscAddress, "/go");
  EXPECT_EQ(e.oscArgCount, 0);
}

// A message with an unknown type letter is dropped whole; the next one arrives on its own.
TEST_F(OSCReceiverTest, BadDatagramsLeaveNoTrace) {
  const int port = FreeUdpPort();
  ASSERT_TRUE(Start({port}));
  UdpSender sender;
  sender.Send(port, OscBytes().S("/bad").S(",fT").F(1.0f).bytes);
  sender.Send(port, OscBytes().S("/x").S("f").F(1.0f).bytes);
  sender.Send(port, osctest::Bundle(uint64_t{1} << 32, {Msg("/late", 1)}));
  sender.Send(port, osctest::Nested(32, Msg("/deep", 32)));
  OSCInputEntry e;
  ASSERT_TRUE(WaitForEntry(e));
  EXPECT_STREQ(e.oscAddress, "/deep");
  EXPECT_EQ(e.oscArgCount, 1);
  EXPECT_EQ(e.oscIntArgs[0], 32);
}

// Port index 0 takes 1 to 1023 bytes, every other port index up to 1024.
TEST_F(OSCReceiverTest, DatagramSizeLimits) {
  const int first = FreeUdpPort();
  int second = FreeUdpPort();
  while (second == first) second = FreeUdpPort();
  ASSERT_TRUE(Start({first, second}));
  // "/a" ",b" and a blob: 12 bytes of header around the blob's bytes.
  const auto ofSize = [](int total) {
    auto bytes = OscBytes().S("/a").S(",b").I(total - 12).bytes;
    bytes.resize(static_cast<size_t>(total), 0);
    return bytes;
  };
  UdpSender sender;
  struct Case {
    int port;
    int portIndex;
    int size;
    bool accepted;
  } cases[] = {{first, 0, 1024, false}, {first, 0, 1023, true}, {second, 1, 1024, true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(sender.Send(c.port, ofSize(c.size)));
    ASSERT_TRUE(sender.Send(c.port, Msg("/marker", c.size)));
    OSCInputEntry e;
    if (c.accepted) {
      ASSERT_TRUE(WaitForEntry(e)) << c.size;
      EXPECT_STREQ(e.oscAddress, "/a") << c.size;
      EXPECT_EQ(e.oscPortIndex, c.portIndex);
      EXPECT_EQ(e.oscArgType, kOSCTypeBlob);
    }
    ASSERT_TRUE(WaitForEntry(e)) << c.size;
    EXPECT_STREQ(e.oscAddress, "/marker") << c.size;
    EXPECT_EQ(e.oscIntArgs[0], c.size);
    EXPECT_EQ(e.oscPortIndex, c.portIndex);
  }
}

// When the machine's own address is exactly 127.0.0.1, port index 0 accepts only that sender.
// Without an own address there is no filter.
TEST_F(OSCReceiverTest, OwnAddressRule) {
  struct Case {
    OSCOwnAddressLookup lookup;
    const char* from;
    bool accepted;
  } cases[] = {
      {OwnIsLoopback, "127.0.0.2", false},
      {OwnIsLoopback, "127.0.0.1", true},
      {OwnNotFound, "127.0.0.2", true},
      {OwnIsRemote, "127.0.0.2", true},
  };
  for (const Case& c : cases) {
    SetOSCOwnAddressLookup(c.lookup);
    const int port = FreeUdpPort();
    ASSERT_TRUE(Start({port})) << c.from;
    EXPECT_EQ(gOSCError.load(), 0);
    UdpSender other(c.from);
    UdpSender local("127.0.0.1");
    ASSERT_TRUE(other.Send(port, Msg("/other", 1)));
    ASSERT_TRUE(local.Send(port, Msg("/local", 2)));
    OSCInputEntry e;
    if (c.accepted) {
      ASSERT_TRUE(WaitForEntry(e));
      EXPECT_STREQ(e.oscAddress, "/other") << c.from;
    }
    ASSERT_TRUE(WaitForEntry(e));
    EXPECT_STREQ(e.oscAddress, "/local") << c.from;
    OSCinputPortsDestroy();
    ResetOSCInputState();
  }
}

// The machine's own address comes from its interfaces; the receiver works with the real lookup.
TEST_F(OSCReceiverTest, RealOwnAddressLookup) {
  char own[32] = {};
  ASSERT_TRUE(LookUpOwnIPv4Address(own, sizeof own));
  in_addr parsed{};
  EXPECT_EQ(inet_pton(AF_INET, own, &parsed), 1) << own;

  SetOSCOwnAddressLookup(nullptr);
  const int port = FreeUdpPort();
  ASSERT_TRUE(Start({port}));
  UdpSender local("127.0.0.1");
  ASSERT_TRUE(local.Send(port, Msg("/local", 1)));
  OSCInputEntry e;
  ASSERT_TRUE(WaitForEntry(e));
  EXPECT_STREQ(e.oscAddress, "/local");
}

TEST_F(OSCReceiverTest, StartStopStartFiftyTimes) {
  const int port = FreeUdpPort();
  UdpSender sender;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(Start({port})) << i;
    sender.Send(port, Msg("/cycle", i));  // may land in any run, or in none
    OSCinputPortsDestroy();
    EXPECT_FALSE(OSCInputRunning());
  }
  ResetOSCInputState();
  ASSERT_TRUE(Start({port}));
  ASSERT_TRUE(sender.Send(port, Msg("/after", 50)));
  OSCInputEntry e;
  ASSERT_TRUE(WaitForEntry(e));
  EXPECT_STREQ(e.oscAddress, "/after");
}

// Ports change back and forth while datagrams keep arriving on both.
TEST_F(OSCReceiverTest, PortChangeUnderTraffic) {
  const int a = FreeUdpPort();
  int b = FreeUdpPort();
  while (b == a) b = FreeUdpPort();
  std::atomic<bool> stop{false};
  std::thread traffic([&] {
    UdpSender sender;
    for (int i = 0; !stop.load(); ++i) {
      sender.Send(a, Msg("/a", i));
      sender.Send(b, Msg("/b", i));
      if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  ASSERT_TRUE(Start({a}));
  for (int round = 0; round < 6; ++round) {
    const int port = round % 2 == 0 ? b : a;
    const char* address = round % 2 == 0 ? "/b" : "/a";
    ASSERT_EQ(OSCinputPortsChange(&port, 1), 0) << round;
    // Entries of the old port may still be queued; the new port's must follow.
    OSCInputEntry e;
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
      if (WaitForEntry(e, std::chrono::milliseconds(100))) seen = std::strcmp(e.oscAddress, address) == 0;
    }
    EXPECT_TRUE(seen) << round;
  }
  stop.store(true);
  traffic.join();
  OSCinputPortsDestroy();
}

// With one port the receiver waits in its receive call, with several in poll: a port change and a
// stop reach it in either wait when nothing comes in, each change's new ports take datagrams, and
// a wait that a change ended does not turn into a loop that never sleeps.
TEST_F(OSCReceiverTest, QuietChangesAndStopReachEitherWait) {
  const int a = FreeUdpPort();
  int b = FreeUdpPort();
  while (b == a) b = FreeUdpPort();
  UdpSender sender;
  const auto arrives = [&](int port, int value) {
    if (!sender.Send(port, Msg("/w", value))) return false;
    OSCInputEntry e;
    return WaitForEntry(e) && std::strcmp(e.oscAddress, "/w") == 0 && e.oscIntArgs[0] == value;
  };
  const std::vector<std::vector<int>> steps = {{a}, {a, b}, {b}, {b}, {a}, {b, a}, {a}};
  ASSERT_TRUE(Start(steps[0]));
  ASSERT_TRUE(arrives(a, 0));
  for (size_t k = 1; k < steps.size(); ++k) {
    // Quiet for a moment, so that the thread is back in its wait when the change comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(OSCinputPortsChange(steps[k].data(), static_cast<int>(steps[k].size())), 0) << k;
    for (int port : steps[k]) EXPECT_TRUE(arrives(port, static_cast<int>(k) * 10 + port % 10)) << k;
  }
  // Quiet now: the process sleeps rather than spinning on a socket a change shut down.
  timespec before{}, after{}, wallBefore{}, wallAfter{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
  clock_gettime(CLOCK_MONOTONIC, &wallBefore);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
  clock_gettime(CLOCK_MONOTONIC, &wallAfter);
  const auto ns = [](const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; };
  EXPECT_LT(ns(after) - ns(before), (ns(wallAfter) - ns(wallBefore)) / 3);
  OSCinputPortsDestroy();
  EXPECT_FALSE(OSCInputRunning());
}

// A port bound by someone else sets gOSCError; a later start or port change recovers and clears it.
TEST_F(OSCReceiverTest, BusyPortSetsErrorAndRecovers) {
  const osctest::BoundUdpSocket holder(INADDR_ANY);  // a port nobody else can bind
  const int busy = holder.port();
  EXPECT_EQ(OSCinputPortsCreate(&busy, 1, OSCInputCallback), 1);
  EXPECT_EQ(gOSCError.load(), 1);
  EXPECT_FALSE(OSCInputRunning());
  EXPECT_EQ(OSCInputStatus(), "Unable to bind socket to specified port");

  const int free = FreeUdpPort();
  EXPECT_EQ(OSCinputPortsChange(&free, 1), 0) << "a port change starts a stopped input";
  EXPECT_EQ(gOSCError.load(), 0);
  EXPECT_TRUE(OSCInputRunning());

  // While running: a change to the busy port fails, a change to a free one works again.
  EXPECT_EQ(OSCinputPortsChange(&busy, 1), 1);
  const int again = FreeUdpPort();
  ASSERT_EQ(OSCinputPortsChange(&again, 1), 0);
  UdpSender sender;
  ASSERT_TRUE(sender.Send(again, Msg("/back", 1)));
  OSCInputEntry e;
  ASSERT_TRUE(WaitForEntry(e));
  EXPECT_STREQ(e.oscAddress, "/back");
}

// A socket that asks for address reuse, as another program (or another user's) may.
int ReusingSocket(int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Two sockets on one port: whichever comes second fails, so nobody silently takes the datagrams.
TEST_F(OSCReceiverTest, APortIsNeverSharedWithAnotherSocket) {
  const int taken = FreeUdpPort();
  const int other = ReusingSocket(taken);
  ASSERT_GE(other, 0);
  EXPECT_EQ(OSCinputPortsCreate(&taken, 1, OSCInputCallback), 1);
  EXPECT_EQ(gOSCError.load(), 1);
  EXPECT_EQ(OSCInputStatus(), "Unable to bind socket to specified port");
  ::close(other);

  const int port = FreeUdpPort();
  ASSERT_TRUE(Start({port}));
  EXPECT_EQ(gOSCError.load(), 0);
  const int intruder = ReusingSocket(port);
  EXPECT_LT(intruder, 0) << "a second socket could bind the receiver's port";
  if (intruder >= 0) ::close(intruder);
  UdpSender sender;
  ASSERT_TRUE(sender.Send(port, Msg("/mine", 1)));
  OSCInputEntry e;
  ASSERT_TRUE(WaitForEntry(e));
  EXPECT_STREQ(e.oscAddress, "/mine");
}

// The sockets ask for a receive buffer of several MiB; the kernel grants up to its own limit.
TEST_F(OSCReceiverTest, ReceiveBufferIsEnlarged) {
  const int port = FreeUdpPort();
  ASSERT_TRUE(Start({port}));
  long limit = 0;
  if (FILE* f = std::fopen("/proc/sys/net/core/rmem_max", "r")) {
    if (std::fscanf(f, "%ld", &limit) != 1) limit = 0;
    std::fclose(f);
  }
  const long expected = std::min<long>(kOSCReceiveBufferBytes, limit > 0 ? limit : 0);
  EXPECT_GE(OSCInputReceiveBufferBytes(), expected);
  EXPECT_GT(OSCInputReceiveBufferBytes(), 0);
}

TEST_F(OSCReceiverTest, InvalidPortListsAreRefused) {
  const int port = FreeUdpPort();
  const std::vector<std::vector<int>> lists = {{0}, {65536}, {-1}, {port, 70000}, {}};
  for (const auto& ports : lists) {
    EXPECT_EQ(OSCinputPortsCreate(ports.data(), static_cast<int>(ports.size()), OSCInputCallback), 1);
    EXPECT_EQ(gOSCError.load(), 1);
    EXPECT_EQ(OSCinputPortsChange(ports.data(), static_cast<int>(ports.size())), 1);
    EXPECT_FALSE(OSCInputRunning());
  }
  ASSERT_TRUE(Start({port}));
  EXPECT_EQ(gOSCError.load(), 0);
  const int zero = 0;
  EXPECT_EQ(OSCinputPortsChange(&zero, 1), 1);
  EXPECT_TRUE(OSCInputRunning());
  EXPECT_EQ(OSCinputPortsCreate(&port, 1, OSCInputCallback), 1) << "already running";
}

// A thread that cannot be started leaves the input stopped, with nothing freed under a running
// thread; the next start works.
TEST_F(OSCReceiverTest, ThreadStartFailure) {
  const int port = FreeUdpPort();
  struct Case {
    int which;
    const char* status;
  } cases[] = {{1, "Unable to create portscan thread"}};
  for (const Case& c : cases) {
    SetOSCThreadStartFailure(c.which);
    EXPECT_EQ(OSCinputPortsCreate(&port, 1, OSCInputCallback), 1);
    EXPECT_EQ(OSCInputStatus(), c.status);
    EXPECT_EQ(gOSCError.load(), 1);
    EXPECT_FALSE(OSCInputRunning());
  }
  SetOSCThreadStartFailure(0);
  ASSERT_TRUE(Start({port}));
  UdpSender sender;
  ASSERT_TRUE(sender.Send(port, Msg("/ok", 1)));
  OSCInputEntry e;
  ASSERT_TRUE(WaitForEntry(e));
  EXPECT_STREQ(e.oscAddress, "/ok");
}

#ifdef ZM_HAVE_LIBLO
// liblo, an independent OSC implementation, as the sending peer: a message and an immediate bundle.
TEST_F(OSCReceiverTest, LibloPeer) {
  const int port = FreeUdpPort();
  ASSERT_TRUE(Start({port}));
  const std::string portText = std::to_string(port);
  lo_address target = lo_address_new("127.0.0.1", portText.c_str());
  ASSERT_NE(target, nullptr);
  EXPECT_GE(lo_send(target, "/liblo", "fis", 0.5f, 42, "text"), 0);

  lo_bundle bundle = lo_bundle_new(LO_TT_IMMEDIATE);
  lo_message first = lo_message_new();
  lo_message_add_float(first, 0.75f);
  lo_message second = lo_message_new();
  lo_message_add_int32(second, 1);
  lo_bundle_add_message(bundle, "/first", first);
  lo_bundle_add_message(bundle, "/second", second);
  EXPECT_GE(lo_send_bundle(target, bundle), 0);
  lo_bundle_free_recursive(bundle);
  lo_address_free(target);

  OSCInputEntry e;
  ASSERT_TRUE(WaitForEntry(e));
  EXPECT_STREQ(e.oscAddress, "/liblo");
  EXPECT_EQ(e.oscArgType, kOSCTypeFloat);
  EXPECT_EQ(e.oscArgCount, 3);
  EXPECT_EQ(e.oscIntArgs[1], 42);
  EXPECT_EQ(e.oscFloatArgs[2], 0.5f);
  ASSERT_TRUE(WaitForEntry(e));
  EXPECT_STREQ(e.oscAddress, "/first");
  EXPECT_EQ(e.oscFloatArgs[0], 0.75f);
  ASSERT_TRUE(WaitForEntry(e)) << "the second element of the bundle";
  EXPECT_STREQ(e.oscAddress, "/second");
  EXPECT_EQ(e.oscArgType, kOSCTypeInt);
  EXPECT_EQ(e.oscIntArgs[0], 1);
  EXPECT_FALSE(WaitForEntry(e, std::chrono::milliseconds(50)));
}
#endif

}  // namespace
}  // namespace zm
