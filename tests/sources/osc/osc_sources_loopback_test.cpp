// The OSC message sources with the real receiver on 127.0.0.1: a datagram reaches an action's
// value through the receiver, the input ring and the tick; the receiver follows the number of
// sources and the input port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <string>
#include <limits>
#include <thread>

#include "sources/osc/osc_receiver.h"
#include "tests/sources/osc/osc_bytes.h"
#include "tests/sources/osc/osc_sources_fixture.h"
#include "tests/sources/osc/osc_test_net.h"

namespace zm::test {
namespace {

using osctest::FreeUdpPort;
using osctest::OscBytes;
using osctest::UdpSender;

// Waits, at most a few seconds, until the ring holds an entry for the tick.
bool WaitForPending() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (OSCInputBuffer.Empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Sends until an entry arrives (the first datagrams may come before the socket is bound).
bool SendUntilReceived(int port, const std::vector<uint8_t>& bytes) {
  UdpSender sender;
  for (int attempt = 0; attempt < 50; ++attempt) {
    sender.Send(port, bytes);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!OSCInputBuffer.Empty()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  return false;
}

class OSCLoopbackTest : public OSCSourcesTest {
 protected:
  void SetUp() override {
    OSCSourcesTest::SetUp();
    gOSCInputPort = FreeUdpPort();
    osc.prefPort = gOSCInputPort;
  }
};

TEST_F(OSCLoopbackTest, ADatagramReachesTheActionThroughTheTick) {
  gMaxOSCMessages = 2;
  osc.prefMax = 2;
  InitOSCBrowser();
  ASSERT_TRUE(OSCInputRunning());
  EXPECT_EQ(osc.rows, 2);
  EXPECT_EQ(osc.selectedRow, 2);
  EXPECT_EQ(osc.kindEnabled, 1);
  SetAddress(1, "/fader");
  SetRange(1, 0, 127);
  _action* a = AddAction();
  a->actFilter = 0.0f;
  OscLine(0, 1, 0);

  ASSERT_TRUE(SendUntilReceived(gOSCInputPort, OscBytes().S("/fader").S(",i").I(64).bytes));
  SrcProcessTask();
  EXPECT_FLOAT_EQ(a->actValue, 64.0f / 127.0f);
  EXPECT_FLOAT_EQ(PatchData[0][0].patchSrc.osc->osrcValue, 64.0f / 127.0f);
  ASSERT_EQ(out.sent.size(), 1u);

  // A NaN float from the network is no value: the value stays and the line does not act again
  // (with filter 0 it would send the previous value once more).
  const float nan = std::numeric_limits<float>::quiet_NaN();
  UdpSender sender;
  ASSERT_TRUE(sender.Send(gOSCInputPort, OscBytes().S("/fader").S(",f").F(nan).bytes));
  ASSERT_TRUE(WaitForPending());
  for (int i = 0; i < 10 && !OSCInputBuffer.Empty(); ++i) SrcProcessTask();
  EXPECT_TRUE(OSCInputBuffer.Empty());
  EXPECT_FLOAT_EQ(a->actValue, 64.0f / 127.0f);
  EXPECT_EQ(out.sent.size(), 1u);

  // A NaN after a number in the same tick hides neither: the number is the one acted on.
  ASSERT_TRUE(sender.Send(gOSCInputPort, OscBytes().S("/fader").S(",f").F(32.0f).bytes));
  ASSERT_TRUE(sender.Send(gOSCInputPort, OscBytes().S("/fader").S(",f").F(nan).bytes));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  const auto pending = [] {
    constexpr int kSlots = OSCInputRing::kLastSlot + 1;
    return (OSCInputBuffer.PublishedWriteIndex() - OSCInputBuffer.readIndex.load() + kSlots) %
           kSlots;
  };
  while (pending() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  SrcProcessTask();
  EXPECT_FLOAT_EQ(a->actValue, 32.0f / 127.0f);
  EXPECT_EQ(out.sent.size(), 2u);

  CleanupOSC();
  EXPECT_FALSE(OSCInputRunning());
}

TEST_F(OSCLoopbackTest, TheReceiverStopsAtNoSourcesAndStartsAgain) {
  gMaxOSCMessages = 250;  // impossible: the default number is used
  InitOSCInputs();
  ASSERT_TRUE(OSCInputRunning());
  EXPECT_EQ(gMaxOSCMessages, 5);
  EXPECT_NE(OSCMessageList[4], nullptr);
  EXPECT_EQ(OSCMessageList[5], nullptr);

  osc.prefMax = 0;
  ASSERT_TRUE(ChangeOSCInputs());
  EXPECT_FALSE(OSCInputRunning());
  EXPECT_EQ(osc.kindEnabled, 0);

  osc.prefMax = 2;
  ASSERT_TRUE(ChangeOSCInputs());
  EXPECT_TRUE(OSCInputRunning());
  EXPECT_EQ(osc.kindEnabled, 1);
  EXPECT_STREQ(Src(1).osrcName, "OSC Message #2");
  ASSERT_TRUE(SendUntilReceived(gOSCInputPort, OscBytes().S("/zMcontrol/2").S(",f").F(0.5f).bytes));
  DrainOSCInput();
  EXPECT_EQ(GetRawOSCData(nullptr), 1);
  EXPECT_FLOAT_EQ(Src(1).osrcValue, 0.5f);
}

TEST_F(OSCLoopbackTest, PortChangesOfARunningReceiver) {
  gMaxOSCMessages = 1;
  InitOSCInputs();
  ASSERT_TRUE(OSCInputRunning());

  const int next = FreeUdpPort();
  osc.prefPort = next;
  EXPECT_TRUE(ChangeOSCInputPort());
  EXPECT_EQ(gOSCInputPort, next);
  EXPECT_EQ(osc.kindEnabled, 1);
  ASSERT_TRUE(SendUntilReceived(next, OscBytes().S("/zMcontrol/1").S(",f").F(0.25f).bytes));

  const osctest::BoundUdpSocket held(INADDR_ANY);  // a port the receiver cannot bind
  osc.prefPort = held.port();
  EXPECT_FALSE(ChangeOSCInputPort());
  EXPECT_EQ(gOSCInputPort, next);
  EXPECT_EQ(osc.kindEnabled, 0);
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "OSC Initialization error!");
}

// The OSC window shows (and Learn takes) the newest message whole while datagrams pour in, the
// tick takes them and the ring wraps: never the address of one message with the arguments of
// another. (Under ThreadSanitizer this run also shows that the GUI's copy races with no write.)
TEST_F(OSCLoopbackTest, TheWindowShowsWholeMessagesWhileTheRingWraps) {
  gMaxOSCMessages = 1;
  osc.prefMax = 1;
  InitOSCBrowser();
  ASSERT_TRUE(OSCInputRunning());
  SetAddress(0, "/w");
  OSCItemNotification(1, kBrowserItemDoubleClicked);
  ASSERT_EQ(gOSCMessageShown, 1);

  constexpr int kMessages = 4000;  // about four times round the ring
  std::atomic<bool> sending{true};
  std::thread sender([&] {
    UdpSender udp;
    for (int n = 1; n <= kMessages; ++n) {
      // A long address: copying a torn entry takes long enough to be caught.
      const std::string address = "/w" + std::string(200, 'x') + std::to_string(n);
      udp.Send(gOSCInputPort, OscBytes().S(address).S(",ii").I(n).I(n).bytes);
      if (n % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    sending = false;
  });
  // The input walk on its own thread, as the tick runs it.
  std::atomic<bool> walking{true};
  std::thread tick([&] {
    while (walking.load()) {
      DrainOSCInput();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  int shown = 0, torn = 0;
  std::string last;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((sending.load() || shown == 0) && std::chrono::steady_clock::now() < deadline) {
    UpdateOSCList();
    const std::string text = osc.fields[kOSCFieldReceived];
    if (!text.empty() && text != last) {
      last = text;
      ++shown;
      // "<address ending in N> N N"
      const size_t first = text.find(' ');
      const size_t second = text.find(' ', first + 1);
      const std::string address = text.substr(0, first);
      const std::string a = text.substr(first + 1, second - first - 1);
      const std::string b = text.substr(second + 1);
      const bool whole = a == b && address.size() > a.size() &&
                         address.compare(address.size() - a.size(), a.size(), a) == 0 &&
                         !std::isdigit(static_cast<unsigned char>(address[address.size() - a.size() - 1]));
      if (!whole) ++torn;
    }
  }
  walking = false;
  sender.join();
  tick.join();
  EXPECT_GT(shown, 0);
  EXPECT_EQ(torn, 0) << last;
  CleanupOSC();
}

}  // namespace
}  // namespace zm::test
