// An action's OSC output: address, arguments, destination and the record for the displays.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "engine/midi_out.h"
#include "engine/model.h"
#include "engine/output.h"
#include "sources/osc/osc_decode.h"
#include "sources/osc/osc_out.h"

namespace zm {
namespace {

// Binds a loopback socket on an ephemeral port and points gOSClient2 at it, then builds one action
// whose OSC output the tests adjust before calling SendOSCData.
class OSCSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineModel();
    ResetMidiOutput();
    gDataRange.store(127.0f);
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    // TearDown points gOSClient2 back at kOSCDefaultPort, so later tests do not send to this
    // closed socket.
    ASSERT_EQ(gOSClient2.changeSocket("127.0.0.1", ntohs(a.sin_port)), 0);
    ASSERT_EQ(CreateAction(nullptr, 2), 1);
    action_ = ActionList[0];
    // Status 0x130 with oscDat1Mode 0 puts the fixed number oscDat1 (7) into the address;
    // oscAdress 2 is the destination index, recorded as outDest.
    action_->outEvent.outStatus = 0x130;
    action_->outEvent.oscAdress = 2;
    action_->outEvent.oscDat1Mode = 0;
    action_->outEvent.oscDat1 = 7;
    action_->outEvent.oscDat2Mode = 0;
    action_->outEvent.oscDat2 = 0.5f;
    // The action reads the fixture's variable_ through this pointer, so a test only has to assign
    // variable_ before sending.
    action_->outEvent.oscDat1Var = &variable_;
  }
  void TearDown() override {
    // Undoes the InstallOSCOutput that one test makes.
    SetOSCOutputSender(nullptr);
    gOSClient2.changeSocket("127.0.0.1", kOSCDefaultPort);
    close(fd_);
    ResetEngineModel();
  }

  // The message of the next datagram; false after a bounded wait.
  bool Receive(packetList* out) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 2000) != 1) return false;
    const ssize_t n = recv(fd_, buf_, sizeof buf_, 0);
    // True only when a datagram arrives within 2 s and parses into one message.
    return n > 0 && parser_.parseBuf(buf_, static_cast<int>(n), 0, *out) == 1;
  }
  bool NothingArrives() {
    pollfd p{fd_, POLLIN, 0};
    // A 50 ms quiet window is taken as "nothing was sent".
    return poll(&p, 1, 50) == 0;
  }
  OSCOutEntry LastRecord() {
    const int w = LastOSCOutBuffer.writeIndex.load();
    // writeIndex is the next slot to fill, so the newest record sits one before it, wrapping from
    // 0 to the last of kOutputLogEntries.
    return ReadOSCOutLog(w == 0 ? kOutputLogEntries - 1 : w - 1);
  }

  int fd_ = -1;
  unsigned char buf_[2048];
  bufParser parser_;
  _action* action_ = nullptr;
  float variable_ = 0.0f;
};

TEST_F(OSCSendTest, FixedNumberGoesIntoTheAddress) {
  SendOSCData(3, action_, 0x130);
  packetList m;
  ASSERT_TRUE(Receive(&m));
  EXPECT_EQ(m.address, "/zMcontrol/7");
  ASSERT_EQ(m.count(), 1);
  EXPECT_EQ(m.array[0].type, kOSCTypeFloat);
  EXPECT_FLOAT_EQ(m.array[0].floatValue, 0.5f);
  const OSCOutEntry e = LastRecord();
  EXPECT_EQ(e.outDest, 2);
  EXPECT_EQ(e.outKind, 0x130);
  EXPECT_EQ(e.outNumber, 7);
  // The record keeps the value scaled by gDataRange: 0.5 × 127 = 63.5.
  EXPECT_FLOAT_EQ(e.outValue, 0.5f * 127.0f);
}

TEST_F(OSCSendTest, NumberFromAVariableIsASecondArgumentClampedToTheDataRange) {
  action_->outEvent.outStatus = 0x120;
  action_->outEvent.oscDat1Mode = 1;
  struct {
    float variable;
    float number;
  } cases[] = {{0.999f, 127.0f}, {2.0f, 127.0f}, {0.5f, 64.0f}, {0.0f, 0.0f}};
  for (const auto& c : cases) {
    variable_ = c.variable;
    SendOSCData(0, action_, 0x120);
    packetList m;
    ASSERT_TRUE(Receive(&m)) << c.variable;
    EXPECT_EQ(m.address, "/zMswitch");
    ASSERT_EQ(m.count(), 2);
    EXPECT_FLOAT_EQ(m.array[0].floatValue, 0.5f);
    EXPECT_FLOAT_EQ(m.array[1].floatValue, c.number) << c.variable;
    EXPECT_EQ(LastRecord().outNumber, static_cast<int>(c.number));
  }
}

TEST_F(OSCSendTest, DestinationOutsideTheFiveSendsNothingButIsRecorded) {
  // Only indices 0 to 4 are destinations; these send nothing, yet the log still advances and
  // records the raw index.
  for (int dest : {5, -1, 1000}) {
    action_->outEvent.oscAdress = dest;
    const int before = LastOSCOutBuffer.writeIndex.load();
    SendOSCData(0, action_, 0x130);
    EXPECT_TRUE(NothingArrives());
    EXPECT_NE(LastOSCOutBuffer.writeIndex.load(), before);
    EXPECT_EQ(LastRecord().outDest, dest);
  }
}

TEST_F(OSCSendTest, TheOutputStageSendsThroughTheInstalledSender) {
  // PrepareOutputData reaches SendOSCData through the sender that InstallOSCOutput registers.
  InstallOSCOutput();
  PrepareOutputData(0, action_);
  packetList m;
  ASSERT_TRUE(Receive(&m));
  EXPECT_EQ(m.address, "/zMcontrol/7");
}

}  // namespace
}  // namespace zm
