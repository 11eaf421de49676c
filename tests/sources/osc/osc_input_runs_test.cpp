// OSC input runs end to end on 127.0.0.1 with the real receiver and the engine's tick thread:
// every element of a bundle is acted on, datagrams that wait are taken into one run with every
// value kept for counting lines, a line answering to its own output on the program's own input
// port is paced, and the first value of a new line passes its filter.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/tick.h"
#include "platform/input_echo.h"
#include "platform/pause.h"
#include "platform/work_saving.h"
#include "platform/tick.h"
#include "sources/osc/osc_out.h"
#include "sources/osc/osc_receiver.h"
#include "tests/common/wait_for.h"
#include "tests/sources/osc/osc_bytes.h"
#include "tests/sources/osc/osc_sources_fixture.h"
#include "tests/sources/osc/osc_test_net.h"

namespace zm::test {
namespace {

using Clock = std::chrono::steady_clock;
using osctest::Bundle;
using osctest::FreeUdpPort;
using osctest::Nested;
using osctest::OscBytes;
using osctest::UdpSender;

template <class Pred>
bool WaitFor(Pred pred, int ms = 3000) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Counts outputs and keeps the newest value of each line, and every value of line 0 in order
// (outputs come on the reader's thread).
class CountingOutput : public OutputObserver {
 public:
  void OutputGenerated(int patchIndex, const _action& a) override {
    // The value is stored before the count, so a reader that sees the count sees the value.
    if (patchIndex >= 0 && patchIndex < 4) last[patchIndex].store(a.actOutValue);
    if (patchIndex == 0) {
      std::lock_guard<std::mutex> lock(mutex);
      line0.push_back(static_cast<int>(a.actOutValue * 100.0f + 0.5f));
    }
    count.fetch_add(1);
  }
  std::vector<int> Line0() {
    std::lock_guard<std::mutex> lock(mutex);
    return line0;
  }
  // Forgets what came, the newest values too: a wait for a value then sees one that came after.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    line0.clear();
    count = 0;
    for (auto& v : last) v.store(-1.0f);
  }
  std::atomic<int> count{0};
  std::atomic<float> last[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  std::mutex mutex;
  std::vector<int> line0;
};

class OSCInputRunsTest : public OSCSourcesTest {
 protected:
  void SetUp() override {
    OSCSourcesTest::SetUp();
    ClearSentOutput();
    gOSCInputPort = FreeUdpPort();
    osc.prefPort = gOSCInputPort;
    gMaxOSCMessages = 4;
    osc.prefMax = 4;
    InitOSCBrowser();
    SetOutputObserver(&counting);
  }
  void TearDown() override {
    RemoveEngineTick();
    SetEngineWorkSaving({});
    SetOutputObserver(nullptr);
    CleanupOSC();
    OSCSourcesTest::TearDown();
  }
  // Sends a first datagram until the receiver has bound its port.
  bool ReceiverUp() {
    UdpSender s;
    for (int i = 0; i < 50; ++i) {
      s.Send(gOSCInputPort, OscBytes().S("/warmup").S(",i").I(0).bytes);
      if (WaitFor([] { return !OSCInputBuffer.Empty(); }, 100)) {
        DrainOSCInput();
        return true;
      }
    }
    return false;
  }

  // One message to "/c" with the int `v` (the line's range is 0..100).
  static std::vector<uint8_t> C(int v) { return OscBytes().S("/c").S(",i").I(v).bytes; }
  static std::vector<uint8_t> CBundle(const std::vector<int>& values) {
    std::vector<std::vector<uint8_t>> elements;
    for (int v : values) elements.push_back(C(v));
    return Bundle(1, elements);
  }
  // Line `l` on `address` (0..`top`) with action `l`, which acts on every value and sends it on;
  // returns the action.
  _action* LineOn(int l, const std::string& address, int top) {
    SetAddress(l, address);
    SetRange(l, 0, top);
    _action* a = AddAction();
    a->actFilter = 0.0f;
    OscLine(0, l, l);
    return a;
  }
  // Line 0 on "/c" (0..100), its action sending the value on; returns the action.
  _action* PlainLine() { return LineOn(0, "/c", 100); }
  // The action sends OSC control 1 ("/zMcontrol/1") to client 1.
  static void SendsControl1(_action* a) {
    a->outEvent.outStatus = kOutOSCControl;
    a->outEvent.oscAdress = 1;
    a->outEvent.oscDat1 = 1;
  }

  CountingOutput counting;
};

// Three messages in one bundle, one of them in a nested bundle: each reaches its own line.
TEST_F(OSCInputRunsTest, EveryElementOfABundleIsActedOn) {
  for (int slot = 0; slot < 3; ++slot) LineOn(slot, "/m" + std::to_string(slot), 100);
  ASSERT_TRUE(ReceiverUp());
  ASSERT_TRUE(InstallEngineTick());
  UdpSender s;
  ASSERT_TRUE(s.Send(gOSCInputPort,
                     Bundle(1, {OscBytes().S("/m0").S(",i").I(10).bytes,
                                Bundle(1, {OscBytes().S("/m1").S(",i").I(20).bytes}),
                                OscBytes().S("/m2").S(",i").I(30).bytes})));
  ASSERT_TRUE(WaitFor([&] { return counting.count.load() >= 3; }));
  EXPECT_FLOAT_EQ(counting.last[0].load(), 0.1f);
  EXPECT_FLOAT_EQ(counting.last[1].load(), 0.2f);
  EXPECT_FLOAT_EQ(counting.last[2].load(), 0.3f);
  // Past the depth limit nothing of the bundle is taken; at the limit it is.
  ASSERT_TRUE(s.Send(gOSCInputPort, Nested(33, OscBytes().S("/m0").S(",i").I(50).bytes)));
  ASSERT_TRUE(s.Send(gOSCInputPort, Nested(32, OscBytes().S("/m1").S(",i").I(60).bytes)));
  ASSERT_TRUE(WaitFor([&] { return counting.count.load() >= 4; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(counting.count.load(), 4);
  EXPECT_FLOAT_EQ(counting.last[0].load(), 0.1f);
  EXPECT_FLOAT_EQ(counting.last[1].load(), 0.6f);
}

// Datagrams sent back to back: a counting line (store: variable += 0.01) gets every one of them,
// and the runs that took them are fewer than the datagrams when they waited for each other.
TEST_F(OSCInputRunsTest, WaitingDatagramsAreTakenTogetherAndCountingLinesGetEveryValue) {
  AddVariables(1);
  SetAddress(0, "/count");
  SetRange(0, 0, 1000);
  _action* a = AddAction();
  a->actFilter = 0.0f;
  a->actStoreCmd = 6;
  a->actStoreVar2 = &Var(0);
  a->actStoreValue = 0.001f;
  OscLine(0, 0, 0);
  ASSERT_TRUE(ReceiverUp());
  ASSERT_TRUE(InstallEngineTick());
  constexpr int kDatagrams = 600;
  UdpSender s;
  for (int i = 0; i < kDatagrams; ++i) ASSERT_TRUE(s.Send(gOSCInputPort, OscBytes().S("/count").S(",i").I(i).bytes));
  ASSERT_TRUE(WaitFor([&] { return counting.count.load() >= kDatagrams; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(counting.count.load(), kDatagrams);
  EXPECT_NEAR(std::atomic_ref<float>(Var(0)).load(), kDatagrams * 0.001f, 1e-3f);
  EXPECT_EQ(gOSCInputDrops.load(), 0u);
}

// A bundle of any size that fits a datagram (1 to 62 messages of one int) to a line that takes
// every value: every element acts, in order. 100 messages back to back likewise.
TEST_F(OSCInputRunsTest, EveryElementOfABundleOfAnySizeActsInOrder) {
  _action* a = PlainLine();
  a->actContCmd = 0;
  a->actStoreCmd = 5;  // a store: the line needs every value
  AddVariables(1);
  a->actStoreVar2 = &Var(0);
  a->actStoreValue = 0.5f;
  ASSERT_TRUE(ReceiverUp());
  ASSERT_TRUE(InstallEngineTick());
  UdpSender s;
  for (int n = 1; n <= 62; ++n) {
    counting.Clear();
    std::vector<int> values;
    for (int k = 0; k < n; ++k) values.push_back((n + k) % 100);
    const std::vector<uint8_t> bundle = CBundle(values);
    ASSERT_LE(bundle.size(), 1023u);
    ASSERT_TRUE(s.Send(gOSCInputPort, bundle));
    ASSERT_TRUE(WaitFor([&] { return counting.count.load() >= n; })) << n << " elements";
    EXPECT_EQ(counting.Line0(), values) << n << " elements";
  }
  counting.Clear();
  std::vector<int> values;
  for (int k = 0; k < 100; ++k) {
    values.push_back(k);
    ASSERT_TRUE(s.Send(gOSCInputPort, C(k)));
  }
  ASSERT_TRUE(WaitFor([&] { return counting.count.load() >= 100; }));
  EXPECT_EQ(counting.Line0(), values);
  EXPECT_EQ(gOSCInputDrops.load(), 0u);
}

// A line that only sends its value on (behaviour mode 0, no condition): every message acts, sent
// in one bundle or back to back, merged or one message a run; a burst of equal values as well.
TEST_F(OSCInputRunsTest, APlainLineActsOnAPressAndItsReleaseHoweverTheyCome) {
  PlainLine();
  ASSERT_TRUE(ReceiverUp());
  ASSERT_TRUE(InstallEngineTick());
  UdpSender s;
  struct Case {
    const char* what;
    std::vector<int> values;
    bool oneBundle;
  };
  const Case cases[] = {
      {"press and release in one bundle", {100, 0}, true},
      {"press and release back to back", {100, 0}, false},
      {"two presses in one bundle", {100, 0, 100, 0}, true},
      {"two presses back to back", {100, 0, 100, 0}, false},
      {"a burst of equal values in one bundle", {50, 50, 50, 50, 50, 50, 50, 50}, true},
      {"a burst of equal values back to back", {50, 50, 50, 50, 50, 50, 50, 50}, false},
  };
  for (bool merge : {true, false}) {
    SetEngineWorkSaving({true, merge, true});
    for (const Case& c : cases) {
      // From 0, so that the first press turns.
      const int before = counting.count.load();
      ASSERT_TRUE(s.Send(gOSCInputPort, C(0)));
      ASSERT_TRUE(WaitFor([&] { return counting.count.load() > before; })) << c.what;
      counting.Clear();
      if (c.oneBundle) {
        ASSERT_TRUE(s.Send(gOSCInputPort, CBundle(c.values)));
      } else {
        for (int v : c.values) ASSERT_TRUE(s.Send(gOSCInputPort, C(v)));
      }
      const int last = c.values.back();
      ASSERT_TRUE(WaitFor([&] {
        const std::vector<int> got = counting.Line0();
        return !got.empty() && got.back() == last;
      })) << c.what;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(counting.Line0(), c.values)
          << c.what << (merge ? ", merged" : ", one message a run");
    }
  }
}

// Messages heard while the engine is paused wait for the end of the pause and then act, unless
// the configuration they were meant for was replaced in it (Open, New, a package dropped).
TEST_F(OSCInputRunsTest, MessagesHeardDuringAPauseActAfterItUnlessTheConfigurationWasReplaced) {
  _action* a = PlainLine();
  a->actStoreCmd = 5;  // every value
  AddVariables(1);
  a->actStoreVar2 = &Var(0);
  ASSERT_TRUE(ReceiverUp());
  ASSERT_TRUE(InstallEngineTick());
  UdpSender s;
  for (bool replaced : {false, true}) {
    counting.Clear();
    {
      EnginePause pause;
      ASSERT_TRUE(s.Send(gOSCInputPort, CBundle({10, 20})));
      ASSERT_TRUE(s.Send(gOSCInputPort, C(30)));
      ASSERT_TRUE(WaitFor([] {
        const int r = OSCInputBuffer.readIndex.load();
        const int w = OSCInputBuffer.PublishedWriteIndex();
        return (w - r + kInputRingSlots - 1) % (kInputRingSlots - 1) >= 3;
      }));
      if (replaced) DropInputForNewConfiguration();
      EXPECT_EQ(counting.count.load(), 0);
    }
    ASSERT_TRUE(s.Send(gOSCInputPort, C(40)));  // after the pause: acts as ever
    ASSERT_TRUE(WaitFor([&] { return counting.last[0].load() == 0.4f; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(counting.Line0(), replaced ? std::vector<int>{40} : (std::vector<int>{10, 20, 30, 40}))
        << (replaced ? "replaced" : "an edit");
  }
}

// Input equal to the program's own output of a while ago is the user's: every message acts at
// once, none is held back as an echo. The same output coming back at once (the client aimed at
// the program's own input port) is held back to one run a period, and other input still acts.
TEST_F(OSCInputRunsTest, OnlyOutputComingBackIsPaced) {
  InstallOSCOutput();
  // A peer that the program sends to.
  osctest::BoundUdpSocket peer;
  ASSERT_NE(peer.port(), 0);
  timeval wait{3, 0};
  ::setsockopt(peer.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

  _action* send = PlainLine();  // "/c", sending "/zMcontrol/1 0.5"
  SendsControl1(send);
  send->outEvent.oscDat2Mode = 0;
  send->outEvent.oscDat2 = 0.5f;
  AddVariables(1);
  _action* hear = LineOn(1, "/zMcontrol/1", 1);  // takes every value (a store)
  hear->actStoreCmd = 5;
  hear->actStoreVar2 = &Var(0);
  ASSERT_TRUE(ReceiverUp());
  ASSERT_TRUE(InstallEngineTick());
  UdpSender s;

  ASSERT_EQ(gOSClient1.changeSocket("127.0.0.1", peer.port()), 0);
  ASSERT_TRUE(s.Send(gOSCInputPort, C(1)));
  unsigned char sent[1024];
  const ssize_t n = ::recv(peer.fd(), sent, sizeof sent, 0);
  peer.Close();
  ASSERT_GT(n, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the output is older now
  const uint64_t held = InputRunsHoldingEchoes();
  // The user sends the very bytes the program sent, 40 times: each acts, none is held back.
  counting.Clear();
  const std::vector<uint8_t> same(sent, sent + n);
  for (int k = 0; k < 40; ++k) ASSERT_TRUE(s.Send(gOSCInputPort, same));
  ASSERT_TRUE(WaitFor([&] { return counting.count.load() >= 40; }));
  EXPECT_EQ(counting.count.load(), 40);
  EXPECT_EQ(InputRunsHoldingEchoes(), held);

  // Line 1 sends what it hears to the program's own input port: it comes back at once.
  {
    EnginePause pause;
    SendsControl1(hear);
    hear->outEvent.oscDat2Mode = 0;
    hear->outEvent.oscDat2 = 0.5f;
  }
  ASSERT_EQ(gOSClient1.changeSocket("127.0.0.1", gOSCInputPort), 0);
  ASSERT_TRUE(s.Send(gOSCInputPort, same));
  ASSERT_TRUE(WaitFor([&] { return InputRunsHoldingEchoes() > held + 5; }));
  const int before = counting.count.load();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int runs = counting.count.load() - before;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  EXPECT_LE(runs, ms * 1.2 + 5) << "the loop is not paced";
  EXPECT_GE(runs, 10) << "the loop stopped";
  // Other input meanwhile acts (line 0; its own output joins the loop).
  ASSERT_TRUE(s.Send(gOSCInputPort, C(77)));
  EXPECT_TRUE(WaitFor([&] { return counting.last[0].load() == 0.77f; }, 100));
}

// A line on "/zMcontrol/1" whose action sends "/zMcontrol/1" to the program's own input port: one
// datagram starts a loop that runs about once a millisecond (as the tick did), not back to back;
// another address heard meanwhile is acted on.
TEST_F(OSCInputRunsTest, ALoopThroughTheOwnInputPortIsPaced) {
  InstallOSCOutput();
  ASSERT_EQ(gOSClient1.changeSocket("127.0.0.1", gOSCInputPort), 0);
  _action* loop = LineOn(0, "/zMcontrol/1", 1);
  SendsControl1(loop);
  loop->outEvent.oscDat2Mode = 0;
  loop->outEvent.oscDat2 = 0.5f;
  LineOn(1, "/other", 100);
  ASSERT_TRUE(ReceiverUp());
  ASSERT_TRUE(InstallEngineTick());

  UdpSender s;
  ASSERT_TRUE(s.Send(gOSCInputPort, OscBytes().S("/zMcontrol/1").S(",f").F(0.5f).bytes));
  ASSERT_TRUE(WaitFor([&] { return counting.count.load() >= 5; }));
  const int before = counting.count.load();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int runs = counting.count.load() - before;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  EXPECT_LE(runs, ms * 1.2 + 5) << "the loop is not paced";
  EXPECT_GE(runs, 30) << "the loop stopped";
  ASSERT_TRUE(s.Send(gOSCInputPort, OscBytes().S("/other").S(",i").I(40).bytes));
  EXPECT_TRUE(WaitFor([&] { return counting.last[1].load() == 0.4f; }, 100));
}

// A message equal to what the program sent a moment ago for a message that was itself the
// program's output coming back is a loop's second time round: a run within the pacing period holds
// it back. Every later message to its address waits behind it and acts after it, in the order
// they came; another address acts at once. Through the
// receiver's decoder and callback on the engine's tick with a manual clock, so the pacing is exact.
TEST_F(OSCInputRunsTest, NothingOfAnAddressActsBeforeItsLoopReturnHeldBack) {
  InstallOSCOutput();
  osctest::BoundUdpSocket peer;  // client 1, which nobody reads
  ASSERT_NE(peer.port(), 0);
  ASSERT_EQ(gOSClient1.changeSocket("127.0.0.1", peer.port()), 0);
  _action* thru = LineOn(0, "/zMcontrol/1", 1);  // sends what it hears on, as "/zMcontrol/1"
  SendsControl1(thru);
  thru->outEvent.oscDat2Mode = 1;
  thru->outEvent.oscDat2VarNr = -3;
  LineOn(1, "/other", 100);
  ResolveValuePointers();
  constexpr int64_t kStartNs = int64_t{1'000'000} * 1'000'000;
  ManualEngineTick engine(kStartNs);
  ASSERT_TRUE(engine.installed());
  bufParser parser;
  packetList list;
  auto hear = [&](const std::vector<uint8_t>& datagram) {
    parser.parseEach(datagram.data(), static_cast<int>(datagram.size()), 0, list,
                     &OSCInputCallback);
    OSCInputCallback(nullptr);
  };
  auto fader = [](float v) { return OscBytes().S("/zMcontrol/1").S(",f").F(v).bytes; };
  const uint64_t holds = InputRunsHoldingEchoes();
  hear(fader(0.5f));  // the program sends 0.5 on
  hear(fader(0.5f));  // equal to it: a first return, acts (and the pacing period begins)
  EXPECT_EQ(counting.Line0(), (std::vector<int>{50, 50}));
  EXPECT_EQ(InputRunsHoldingEchoes(), holds) << "a first return was held back";
  hear(fader(0.5f));  // equal to what the program sent for a return: held back
  hear(fader(0.3f));
  hear(OscBytes().S("/other").S(",i").I(40).bytes);
  EXPECT_GT(InputRunsHoldingEchoes(), holds) << "the loop's return was not held back";
  EXPECT_EQ(counting.Line0(), (std::vector<int>{50, 50})) << "a message acted before the held one";
  EXPECT_EQ(counting.last[1].load(), 0.4f) << "another address waited";
  AdvanceEngineTick(kStartNs + 2'000'000);  // the paced run
  EXPECT_EQ(counting.Line0(), (std::vector<int>{50, 50, 50, 30}));
  EXPECT_TRUE(OSCInputBuffer.Empty());
}

// A new line's first value passes the filter even when it is the starting last value 0.
TEST_F(OSCInputRunsTest, TheFirstValueOfANewLinePassesTheFilter) {
  SetAddress(0, "/fader");
  SetRange(0, 0, 100);
  _action* a = AddAction();
  ASSERT_GT(a->actFilter, 0.0f);
  OscLine(0, 0, 0);
  ASSERT_TRUE(ReceiverUp());
  ASSERT_TRUE(InstallEngineTick());
  UdpSender s;
  ASSERT_TRUE(s.Send(gOSCInputPort, OscBytes().S("/fader").S(",i").I(0).bytes));
  ASSERT_TRUE(WaitFor([&] { return counting.count.load() >= 1; }));
  EXPECT_FLOAT_EQ(counting.last[0].load(), 0.0f);
  ASSERT_TRUE(s.Send(gOSCInputPort, OscBytes().S("/fader").S(",i").I(0).bytes));  // filtered
  ASSERT_TRUE(s.Send(gOSCInputPort, OscBytes().S("/fader").S(",i").I(7).bytes));
  ASSERT_TRUE(WaitFor([&] { return counting.count.load() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(counting.count.load(), 2);
  EXPECT_FLOAT_EQ(counting.last[0].load(), 0.07f);
}

// Datagrams that wait together act as they would one message a run, merged or not, and what
// the program sends says so: a filter of 0.1 measured from what the line last acted on, a V
// table turning with the values, and the outputs of a bundle in the order of its elements.
TEST_F(OSCInputRunsTest, MessagesThatWaitTogetherActAsTheyWouldOneARun) {
  // The program's OSC goes to client 1, a socket of this test.
  const int answers = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(answers, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(answers, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t length = sizeof at;
  ASSERT_EQ(::getsockname(answers, reinterpret_cast<sockaddr*>(&at), &length), 0);
  InstallOSCOutput();
  ASSERT_EQ(gOSClient1.changeSocket("127.0.0.1", ntohs(at.sin_port)), 0);
  // What came back, "<address> <value x 127>" each, in order: at least `count` answers (each
  // waited for up to 3 s), and whatever more comes within 20 ms after them.
  auto received = [&](size_t count) {
    std::vector<std::string> got;
    uint8_t b[512];
    for (;;) {
      timeval wait{0, 20'000};
      if (got.size() < count) wait = timeval{3, 0};
      ::setsockopt(answers, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      const ssize_t n = ::recv(answers, b, sizeof b, 0);
      if (n <= 0) break;
      size_t p = b[0] == '#' ? 20 : 0;  // a bundle of one message
      const std::string address(reinterpret_cast<const char*>(b + p));
      p += (address.size() / 4 + 1) * 4;
      p += 4;  // ",f"
      if (p + 4 > size_t(n)) continue;
      const uint32_t bits = uint32_t{b[p]} << 24 | uint32_t{b[p + 1]} << 16 |
                            uint32_t{b[p + 2]} << 8 | b[p + 3];
      float v;
      std::memcpy(&v, &bits, 4);
      got.push_back(address + " " + std::to_string(int(std::lround(v * 127.0f))));
    }
    return got;
  };

  // Line 0 on "/x" sends "/zMcontrol/2", line 1 on "/f" sends "/zMcontrol/1"; both 0..127.
  _tab* v = AllocateTable();
  ASSERT_NE(v, nullptr);
  for (int i = 0; i < kTablePoints; ++i)
    v->tabValues[i] = std::fabs(2.0f * float(i) / float(kTablePoints - 1) - 1.0f);  // a V
  TableList[0] = v;
  gMaxTables = 1;
  const char* addresses[] = {"/x", "/f"};
  _action* actions[2];
  for (int l = 0; l < 2; ++l) {
    SetAddress(l, addresses[l]);
    SetRange(l, 0, 127);
    actions[l] = AddAction();
    actions[l]->actFilter = 0.0f;
    actions[l]->outEvent.outStatus = kOutOSCControl;
    actions[l]->outEvent.oscAdress = 1;
    actions[l]->outEvent.oscDat1 = 2 - l;
    OscLine(0, l, l);
  }
  _action* f = actions[1];
  f->actChangeTab = v;
  ASSERT_TRUE(ReceiverUp());
  ASSERT_TRUE(InstallEngineTick());
  UdpSender s;
  auto F = [](const char* address, int value) {
    return OscBytes().S(address).S(",i").I(value).bytes;
  };

  struct Case {
    const char* what;
    float filter;
    bool table;
    std::vector<std::vector<uint8_t>> datagrams;  // sent one after the other
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a filter of 0.1", 0.1f, false,
       {F("/f", 0), Bundle(1, {F("/f", 10), F("/f", 20), F("/f", 23)}), F("/f", 34)},
       {"/zMcontrol/1 0", "/zMcontrol/1 20", "/zMcontrol/1 34"}},
      {"a V table", 0.0f, true,
       {Bundle(1, {F("/f", 0), F("/f", 64), F("/f", 127)})},
       {"/zMcontrol/1 127", "/zMcontrol/1 1", "/zMcontrol/1 127"}},
      {"two addresses in one bundle", 0.0f, false,
       {Bundle(1, {F("/f", 90), F("/x", 50)})},
       {"/zMcontrol/1 90", "/zMcontrol/2 50"}},
  };
  for (bool merge : {true, false}) {
    SetEngineWorkSaving({true, merge, true});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (merge ? ", merged" : ", one message a run"));
      {
        EnginePause pause;
        f->actFilter = c.filter;
        f->actChangeCmd = c.table ? 1 : 0;
        // The lines start from nothing taken, their last values 0.
        for (int l = 0; l < 2; ++l) {
          _osrc& copy = *PatchData[0][l].patchSrc.osc;
          copy.osrcValue = copy.osrcLastValue = 0.0f;
          copy.osrcTaken = 0;
        }
      }
      EXPECT_TRUE(received(0).empty());  // nothing left over
      for (const auto& d : c.datagrams) ASSERT_TRUE(s.Send(gOSCInputPort, d));
      EXPECT_EQ(received(c.expected.size()), c.expected);
    }
  }
  gOSClient1.closeSocket();
  ::close(answers);
}

}  // namespace
}  // namespace zm::test
