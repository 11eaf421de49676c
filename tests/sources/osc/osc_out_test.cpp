/*
 * Checks the OSC sender against a real UDP socket on the loopback interface. Each write must
 * arrive as one datagram holding an OSC bundle whose bytes match expectations built by hand.
 * Oversized packets and send failures must return error codes and leave the sender usable for
 * later writes. Receiver binds an ephemeral port and hands back one datagram with a timeout, while
 * Bytes and Cat build the expected byte vectors. liblo serves as an independent peer in both
 * directions, and the project's decoder must read liblo's bundles as well as the project encoder's
 * own.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <lo/lo.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "sources/osc/osc_decode.h"
#include "sources/osc/osc_encode.h"
#include "sources/osc/osc_out.h"

namespace zm {
namespace {

// A UDP socket bound to 127.0.0.1 on an ephemeral port.
class Receiver {
 public:
  // Port 0 in the zeroed address lets the kernel choose a free port, and getsockname reads the
  // chosen port back so a sender can aim at it.
  Receiver() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Receiver() { close(fd_); }
  int port() const { return port_; }
  // One datagram, or empty after a bounded wait.
  std::vector<uint8_t> Receive(int timeoutMs = 2000) {
    pollfd p{fd_, POLLIN, 0};
    // poll returns 1 only when the single descriptor is readable; a timeout (0) or an error (-1)
    // both give an empty vector, which the tests read as "nothing arrived".
    if (poll(&p, 1, timeoutMs) != 1) return {};
    // 2048 bytes is well above the 512-byte packet limit the sender is tested against, so a
    // datagram from it is never truncated.
    std::vector<uint8_t> buf(2048);
    const ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
    // A failed or empty recv leaves the buffer empty instead of resizing by a negative count.
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
  }

 private:
  int fd_;
  int port_ = 0;
};

// Each int is narrowed to a byte, so characters and hex values like 0xFF can share one list;
// values above 255 would wrap.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int b : v) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// a is taken by value, so the caller's vector is untouched; the result is a followed by b.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// OSC bundle header: "#bundle" with its NUL fills 8 bytes, then a 64-bit big-endian time tag of 1,
// which OSC defines as "immediately". Each element follows as a 4-byte big-endian size and the
// message bytes.
const std::vector<uint8_t> kBundleHead = Bytes({'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1});

TEST(OSCOut, PacketsAreByteExactBundles) {
  Receiver rx;
  OSC sender("127.0.0.1", rx.port());
  ASSERT_TRUE(sender.isOpen());

  // "/zMcontrol/7" with one float 0.5.
  ASSERT_EQ(sender.writeFloat("/zMcontrol/7", 0.5f), 0);
  const auto one = rx.Receive();
  // "/zMcontrol/7" is 12 bytes; an OSC string needs a terminating NUL and padding to a multiple of
  // 4, so four zeros follow (16 bytes). ",f" pads to 4, and 0x3F000000 is 0.5f in big-endian IEEE
  // 754.
  const auto msg1 = Cat(Cat(Bytes({'/', 'z', 'M', 'c', 'o', 'n', 't', 'r', 'o', 'l', '/', '7', 0, 0, 0, 0}),
                            Bytes({',', 'f', 0, 0})),
                        Bytes({0x3F, 0x00, 0x00, 0x00}));
  // msg1 is 16 + 4 + 4 = 24 bytes, so the size prefix is 0,0,0,24 and the whole datagram is 16 + 4
  // + 24 = 44 bytes.
  EXPECT_EQ(one, Cat(Cat(kBundleHead, Bytes({0, 0, 0, static_cast<int>(msg1.size())})), msg1));

  // "/zMswitch" with value and number.
  const float two[2] = {0.5f, 127.0f};
  ASSERT_EQ(sender.writeFloats("/zMswitch", 2, two), 0);
  // "/zMswitch" is 9 bytes and pads to 12 with three NULs; 0x42FE0000 is 127.0f big-endian.
  const auto msg2 = Cat(Cat(Bytes({'/', 'z', 'M', 's', 'w', 'i', 't', 'c', 'h', 0, 0, 0}), Bytes({',', 'f', 'f', 0})),
                        Bytes({0x3F, 0x00, 0x00, 0x00, 0x42, 0xFE, 0x00, 0x00}));
  EXPECT_EQ(rx.Receive(), Cat(Cat(kBundleHead, Bytes({0, 0, 0, static_cast<int>(msg2.size())})), msg2));

  ASSERT_EQ(sender.writeInt("/i", -2), 0);
  const auto three = rx.Receive();
  // "/i" pads to 4 bytes, ",i" to 4, and the int takes 4, giving a 12-byte message after the
  // 16-byte head and 4-byte size.
  ASSERT_EQ(three.size(), 16u + 4 + 12);
  // -2 in big-endian two's complement.
  EXPECT_EQ(std::vector<uint8_t>(three.end() - 4, three.end()), Bytes({0xFF, 0xFF, 0xFF, 0xFE}));
}

TEST(OSCOut, OversizedPacketGivesFourAndTheNextWriteStillWorks) {
  Receiver rx;
  OSC sender("127.0.0.1", rx.port());
  const std::string longAddress(600, 'a');
  // A 601-character address alone exceeds the packet limit, so nothing is sent; lastError keeps
  // the same code afterwards.
  EXPECT_EQ(sender.writeFloat("/" + longAddress, 1.0f), OSC::kPacketIncomplete);
  EXPECT_EQ(sender.lastError(), OSC::kPacketIncomplete);
  std::vector<float> many(126, 0.0f);  // 126 floats do not fit 512 bytes either
  EXPECT_EQ(sender.writeFloats("/m", 126, many.data()), OSC::kPacketIncomplete);
  // A failed encode does not disturb the socket, so the next small message still goes out.
  EXPECT_EQ(sender.writeFloat("/ok", 1.0f), 0);
  EXPECT_FALSE(rx.Receive().empty());
}

TEST(OSCOut, SendAfterAFailedSendWorks) {
  Receiver rx;
  OSC sender("127.0.0.1", rx.port());
  sender.closeSocket();
  // With the socket closed the write reports kSendFailed; openSocket then reopens toward the same
  // destination, as the following receive shows.
  EXPECT_EQ(sender.writeFloat("/a", 0.1f), OSC::kSendFailed);
  ASSERT_EQ(sender.openSocket(), 0);
  EXPECT_EQ(sender.writeFloat("/a", 0.2f), 0);
  EXPECT_FALSE(rx.Receive().empty());
}

TEST(OSCOut, DestinationsAndBadSettings) {
  OSC local("localhost", 9000);
  // "localhost" is stored as INADDR_ANY rather than the loopback address.
  EXPECT_EQ(local.dest().sin_addr.s_addr, htonl(INADDR_ANY));
  EXPECT_EQ(ntohs(local.dest().sin_port), 9000);

  OSC client("10.1.2.3", 9001);
  EXPECT_EQ(client.dest().sin_addr.s_addr, inet_addr("10.1.2.3"));

  // A port that is not a port, or a host that does not resolve, leaves the sender closed: nothing
  // goes to the previous destination.
  for (int port : {0, -1, 65536, 70000}) {
    // Port 0, negative ports and ports above 65535 fail even though the sender was open on a valid
    // destination before, and they close it.
    EXPECT_EQ(client.changeSocket("127.0.0.1", port), OSC::kSocketFailed) << port;
    EXPECT_FALSE(client.isOpen());
    EXPECT_FALSE(client.is_valid());
  }
  EXPECT_EQ(client.changeSocket("no-such-host.invalid", 9001), OSC::kSocketFailed);
  // Because the failed change left the sender closed, the write reports a send failure.
  EXPECT_EQ(client.writeFloat("/x", 1.0f), OSC::kSendFailed);
}

TEST(OSCOut, FieldCommits) {
  // Field text is cut to 31 characters; shorter text passes through unchanged.
  EXPECT_EQ(AcceptOSCFieldText(std::string(40, 'n')), std::string(31, 'n'));
  EXPECT_EQ(AcceptOSCFieldText("Local"), "Local");
  struct {
    const char* text;
    int port;
  } cases[] = {{"7777", 7777}, {"abc", 0}, {"", 0}, {"12ab", 12}, {"65535", 65535}, {"65536", 0},
               {"99999999999999999999", 0}};
  // ParseOSCPortText keeps leading digits ("12ab" gives 12). It gives 0 for text without digits,
  // for values above 65535, and for digit strings too long to hold.
  for (const auto& c : cases) EXPECT_EQ(ParseOSCPortText(c.text), c.port) << c.text;
}

TEST(OSCOut, NoDescriptorLeaksAcrossReopen) {
  OSC sender("127.0.0.1", 9100);
  // dup returns the lowest free descriptor, so comparing it before and after 50 reopens and a
  // double close shows whether sockets were left open.
  const int before = dup(0);
  close(before);
  for (int k = 0; k < 50; ++k) sender.changeSocket("127.0.0.1", 9100 + k);
  sender.closeSocket();
  sender.closeSocket();
  const int after = dup(0);
  close(after);
  EXPECT_LE(after, before + 1);
}

// liblo, as an independent peer, decodes what we send.
int gLoCalls = 0;
// Globals, because liblo calls a plain function; they hold what the handler last saw.
std::string gLoPath;
std::string gLoTypes;
float gLoValues[2];
// The handler reads every argument through its f member, so it is only meaningful for float
// arguments, and it stores at most two.
int LoHandler(const char* path, const char* types, lo_arg** argv, int argc, lo_message, void*) {
  ++gLoCalls;
  gLoPath = path;
  gLoTypes = types;
  for (int k = 0; k < argc && k < 2; ++k) gLoValues[k] = argv[k]->f;
  return 0;
}

TEST(OSCOut, LibloDecodesOurBundles) {
  // A null port lets liblo pick a free UDP port, read back for the sender.
  lo_server server = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
  ASSERT_NE(server, nullptr);
  // Null path and type spec make this handler match every message.
  lo_server_add_method(server, nullptr, nullptr, LoHandler, nullptr);
  OSC sender("127.0.0.1", lo_server_get_port(server));
  const float v[2] = {0.25f, 64.0f};
  ASSERT_EQ(sender.writeFloats("/zMcontrol", 2, v), 0);
  // Up to 20 polls of 100 ms, about 2 s at most, stopping once the handler has run.
  for (int k = 0; k < 20 && gLoCalls == 0; ++k) lo_server_recv_noblock(server, 100);
  lo_server_free(server);
  ASSERT_EQ(gLoCalls, 1);
  EXPECT_EQ(gLoPath, "/zMcontrol");
  EXPECT_EQ(gLoTypes, "ff");
  EXPECT_FLOAT_EQ(gLoValues[0], 0.25f);
  EXPECT_FLOAT_EQ(gLoValues[1], 64.0f);
}

// Our decoder reads a bundle that liblo built, and our encoder's packets decode back to what was sent.
TEST(OSCOut, OurDecoderReadsLibloBundlesAndOurOwnPackets) {
  lo_bundle bundle = lo_bundle_new(LO_TT_IMMEDIATE);
  lo_message m = lo_message_new();
  lo_message_add_float(m, 0.75f);
  lo_message_add_int32(m, 9);
  lo_bundle_add_message(bundle, "/zMcontrol", m);
  size_t size = 0;
  // lo_bundle_serialise allocates the returned buffer, which is released with free below.
  void* data = lo_bundle_serialise(bundle, nullptr, &size);
  ASSERT_NE(data, nullptr);
  bufParser parser;
  packetList list;
  ASSERT_EQ(parser.parseBuf(static_cast<const unsigned char*>(data), static_cast<int>(size), 0, list), 1);
  EXPECT_EQ(list.address, "/zMcontrol");
  ASSERT_EQ(list.count(), 2);
  EXPECT_FLOAT_EQ(list.array[0].floatValue, 0.75f);
  EXPECT_EQ(list.array[1].intValue, 9);
  free(data);
  lo_bundle_free_recursive(bundle);

  uint8_t buf[kOSCPacketSize];
  const OscArg args[2] = {OscArg::Float(0.5f), OscArg::Int(-3)};
  const size_t n = EncodeBundledMessage(buf, sizeof buf, "/zMswitch", args, 2);
  ASSERT_GT(n, 0u);
  // The same parser and list are reused; the count of 2 shows parseBuf replaces the list's
  // contents rather than appending.
  ASSERT_EQ(parser.parseBuf(buf, static_cast<int>(n), 0, list), 1);
  EXPECT_EQ(list.address, "/zMswitch");
  ASSERT_EQ(list.count(), 2);
  EXPECT_FLOAT_EQ(list.array[0].floatValue, 0.5f);
  EXPECT_EQ(list.array[1].intValue, -3);
}

}  // namespace
}  // namespace zm
