// OSC input runs end to end on 127.0.0.1 with the real receiver and the engine's tick thread:
// every element of a bundle is acted on, datagrams that wait are taken into one run with every
// value kept for counting lines, a line answering to its own output on the program's own input
// port is paced, and the first value of a new line passes its filter.
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/tick.h"
#include "platform/input_echo.h"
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

// Counts outputs and keeps the newest value of each line (outputs come on the reader's thread).
class CountingOutput : public OutputObserver {
 public:
  void OutputGenerated(int patchIndex, const _action& a) override {
    // The value is stored before the count, so a reader that sees the count sees the value.
    if (patchIndex >= 0 && patchIndex < 4) last[patchIndex].store(a.actOutValue);
    count.fetch_add(1);
  }
  std::atomic<int> count{0};
  std::atomic<float> last[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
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

  CountingOutput counting;
};

// Three messages in one bundle, one of them in a nested bundle: each reaches its own line.
TEST_F(OSCInputRunsTest, EveryElementOfABundleIsActedOn) {
  for (int slot = 0; slot < 3; ++slot) {
    SetAddress(slot, "/m" + std::to_string(slot));
    SetRange(slot, 0, 100);
    AddAction()->actFilter = 0.0f;
    OscLine(0, slot, slot);
  }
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

// A line on "/zMcontrol/1" whose action sends "/zMcontrol/1" to the program's own input port: one
// datagram starts a loop that runs about once a millisecond (as the tick did), not back to back;
// another address heard meanwhile is acted on.
TEST_F(OSCInputRunsTest, ALoopThroughTheOwnInputPortIsPaced) {
  InstallOSCOutput();
  ASSERT_EQ(gOSClient1.changeSocket("127.0.0.1", gOSCInputPort), 0);
  SetAddress(0, "/zMcontrol/1");
  SetRange(0, 0, 1);
  _action* loop = AddAction();
  loop->actFilter = 0.0f;
  loop->outEvent.outStatus = kOutOSCControl;
  loop->outEvent.oscAdress = 1;
  loop->outEvent.oscDat1 = 1;
  loop->outEvent.oscDat2Mode = 0;
  loop->outEvent.oscDat2 = 0.5f;
  OscLine(0, 0, 0);
  SetAddress(1, "/other");
  SetRange(1, 0, 100);
  AddAction()->actFilter = 0.0f;
  OscLine(0, 1, 1);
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

}  // namespace
}  // namespace zm::test
