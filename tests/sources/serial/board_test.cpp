// Boards on pseudo-terminals: the scan with valid, invalid and silent boards, the settings
// exchange, streaming, bytes that a cooked tty would change, and hang-up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "sources/serial/serial_driver.h"
#include "tests/sources/serial/fake_board.h"

namespace zm {
namespace {

using test::FakeBoard;

// Waits up to 10 s for a condition; the tests fail, never hang, when it does not come.
bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::atomic<int> gCallbackPort{-1};
std::atomic<int> gCallbackInputs{-1};
void RecordSettings(int portNum, int n, char*, int*, int*, bool) {
  gCallbackInputs.store(n);
  gCallbackPort.store(portNum);
}

// The inputs every board gets: analog pins 0..5, digital pins 0..13.
void DefaultSettings(int* types, int* pins) {
  for (int k = 0; k < 20; ++k) {
    types[k] = k < 6 ? 'a' : 'd';
    pins[k] = k < 6 ? k : k - 6;
  }
}

class SerialBoards : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSerialDriverState();
    gSerialReadCycleMillis.store(5);  // a silent board gives up after 50 short cycles
    gCallbackPort.store(-1);
    gCallbackInputs.store(-1);
  }
  void TearDown() override { ResetSerialDriverState(); }

  FakeBoard& Add(FakeBoard::Id id, const std::string& name) {
    boards.push_back(std::make_unique<FakeBoard>(id));
    EXPECT_TRUE(boards.back()->ok());
    entries.push_back({boards.back()->slavePath(), name});
    return *boards.back();
  }
  int Scan() {
    finder = std::make_unique<ListSerialDeviceFinder>(entries);
    SetSerialDeviceFinder(finder.get());
    return initSerialDevicePorts();
  }

  std::vector<std::unique_ptr<FakeBoard>> boards;
  std::vector<SerialDeviceEntry> entries;
  std::unique_ptr<ListSerialDeviceFinder> finder;
};

TEST_F(SerialBoards, ScanKeepsValidBoardsInOrderAndRenumbersThem) {
  Add(FakeBoard::Id::kValid, "usb-first");
  Add(FakeBoard::Id::kOther, "usb-other-firmware");
  Add(FakeBoard::Id::kSilent, "usb-silent");
  FakeBoard& last = Add(FakeBoard::Id::kValid, "usb-last");

  ASSERT_EQ(Scan(), 2);
  EXPECT_EQ(deviceCount.load(), 2);
  for (const auto& b : boards) EXPECT_EQ(b->idQueries.load(), 1);

  SerialDeviceInfo infos[2];
  SerialDeviceInfo* list[2] = {&infos[0], &infos[1]};
  getSerialDeviceList(list);
  EXPECT_EQ(infos[0].sdiIndex, 0);
  EXPECT_STREQ(infos[0].sdiName, "usb-first");
  EXPECT_EQ(infos[1].sdiIndex, 1);
  EXPECT_STREQ(infos[1].sdiName, "usb-last");
  EXPECT_EQ(SerialDevicePortList[2].load(), nullptr);

  // The moved board reports its new index to the callback.
  setQueryCallbacks(RecordSettings);
  int types[20], pins[20];
  DefaultSettings(types, pins);
  ASSERT_TRUE(setInputSettings(1, types, pins, 20));
  ASSERT_TRUE(WaitFor([&] { return last.settingsSet.load() == 20; }));
  queryInputSettings(1);  // the reply may come after its short wait; it arrives either way
  ASSERT_TRUE(WaitFor([] { return gCallbackPort.load() == 1; }));
  EXPECT_EQ(gCallbackInputs.load(), 20);
  SerialSettingsReply reply;
  ASSERT_TRUE(WaitFor([&] { return takeSettingsReply(1, &reply); }));
  EXPECT_EQ(reply.numInputs, 20);
  EXPECT_EQ(reply.pinTypes[6], 'd');
  EXPECT_EQ(reply.pinNumbers[19], 13);
  EXPECT_EQ(reply.resolutions[0], 10);
  EXPECT_FALSE(takeSettingsReply(0, &reply));

  quitSerialPorts();
  EXPECT_EQ(deviceCount.load(), 0);
  EXPECT_TRUE(gSerialPorts.empty());
  // A second scan finds the same boards again.
  EXPECT_EQ(Scan(), 2);
}

// Values arrive byte for byte: bytes that a cooked tty translates or acts on (CR, NL, XON, XOFF,
// interrupt, 0xFF) reach the decoder unchanged, and 'S' stops the stream.
TEST_F(SerialBoards, StreamsRawBytesUntilStopped) {
  FakeBoard& board = Add(FakeBoard::Id::kValid, "usb-board");
  ASSERT_EQ(Scan(), 1);
  int types[20], pins[20];
  DefaultSettings(types, pins);
  ASSERT_TRUE(setInputSettings(0, types, pins, 20));
  ASSERT_TRUE(WaitFor([&] { return board.settingsSet.load() == 20; }));
  queryInputSettings(0);
  ASSERT_TRUE(WaitFor([] { return takeSettingsReply(0, nullptr); }));

  const std::vector<uint16_t> raws = {0x000D, 0x000A, 0x0011, 0x0013, 0x0003, 0x030D, 1, 0, 1};
  board.setRawValues(raws);
  ASSERT_TRUE(startGrabData(0));
  const std::vector<float> expected = {13.f / 1024, 10.f / 1024, 17.f / 1024, 19.f / 1024, 3.f / 1024, 781.f / 1024, 1.f, 0.f, 1.f};
  const bool arrived = WaitFor([&] {
    for (size_t k = 0; k < expected.size(); ++k)
      if (getInputData(0, static_cast<int>(k)) != expected[k]) return false;
    return true;
  });
  EXPECT_TRUE(arrived);
  for (size_t k = 0; k < expected.size(); ++k) EXPECT_FLOAT_EQ(getInputData(0, static_cast<int>(k)), expected[k]) << k;

  ASSERT_TRUE(stopGrabData(0));
  EXPECT_TRUE(WaitFor([&] { return !board.streaming.load(); }));
}

TEST_F(SerialBoards, StreamNobodyAskedForIsStopped) {
  FakeBoard& board = Add(FakeBoard::Id::kValid, "usb-board");
  ASSERT_EQ(Scan(), 1);
  board.streamUnasked();
  EXPECT_TRUE(WaitFor([&] { return board.stops.load() > 0 && !board.streaming.load(); }));
}

// A board that goes away (hang-up) ends its reader instead of spinning on empty reads.
TEST_F(SerialBoards, HangUpEndsTheReader) {
  FakeBoard& board = Add(FakeBoard::Id::kValid, "usb-board");
  ASSERT_EQ(Scan(), 1);
  SerialDevicePort* port = SerialDevicePortList[0].load();
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(port->isReading());
  board.closeMaster();
  EXPECT_TRUE(WaitFor([&] { return !port->isReading(); }));
  quitSerialPorts();
}

// A silent board's reader gives up on its own; nothing is left running.
TEST_F(SerialBoards, SilentBoardGivesUp) {
  Add(FakeBoard::Id::kSilent, "usb-silent");
  EXPECT_EQ(Scan(), 0);
  EXPECT_EQ(deviceCount.load(), 0);
}

// The tty is switched fully raw while open, and gets its own settings back at close.
TEST_F(SerialBoards, PortIsRawWhileOpenAndRestoredAtClose) {
  FakeBoard& board = Add(FakeBoard::Id::kSilent, "usb-board");
  struct termios before {};
  ASSERT_EQ(::tcgetattr(board.slaveFd(), &before), 0);
  ASSERT_TRUE(before.c_iflag & ICRNL);
  ASSERT_TRUE(before.c_lflag & ICANON);

  posixSerialPort port(board.slavePath(), "usb-board");
  ASSERT_TRUE(port.sp_open());
  EXPECT_TRUE(port.sp_isOpen());
  EXPECT_EQ(port.sp_getName(), "usb-board");
  struct termios raw {};
  ASSERT_EQ(::tcgetattr(board.slaveFd(), &raw), 0);
  EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | IXANY), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_lflag & (ICANON | ISIG | ECHO | ECHOE | IEXTEN), 0u);
  EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB | CRTSCTS), static_cast<tcflag_t>(CS8));
  EXPECT_TRUE(raw.c_cflag & CLOCAL);
  EXPECT_TRUE(raw.c_cflag & CREAD);
  EXPECT_EQ(raw.c_cc[VMIN], 0);
  EXPECT_EQ(raw.c_cc[VTIME], 1);
  EXPECT_EQ(::cfgetispeed(&raw), static_cast<speed_t>(B115200));
  EXPECT_EQ(::cfgetospeed(&raw), static_cast<speed_t>(B115200));

  ASSERT_TRUE(port.sp_close());
  EXPECT_FALSE(port.sp_isOpen());
  struct termios after {};
  ASSERT_EQ(::tcgetattr(board.slaveFd(), &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);

  posixSerialPort missing("", "none");
  EXPECT_FALSE(missing.sp_open());
  unsigned char buf[4];
  EXPECT_EQ(missing.sp_read(buf, 4), -1);
  EXPECT_EQ(missing.sp_write(buf, 4), -1);
}

}  // namespace
}  // namespace zm

namespace zm::test {
namespace {

// A board that stops reading: the port's writes give up instead of blocking the caller, the port
// is held exclusively while open, and the close does not wait for the output nobody reads.
TEST(SerialPortWrites, FullOutputGivesUpAndTheOpenIsExclusive) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string path = ::ptsname(master);

  posixSerialPort port(path, "stuck");
  ASSERT_TRUE(port.sp_open());
  // Another open is refused (EBUSY); an administrator may still open it, and sees the flag.
  const int other = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (other >= 0) {
    int exclusive = 0;
    ASSERT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    ::close(other);
  } else {
    EXPECT_EQ(errno, EBUSY);
  }

  std::vector<unsigned char> chunk(4096, 0x55);
  int result = 0;
  int written = 0;
  for (int i = 0; i < 4096 && result >= 0; ++i) {
    result = port.sp_write(chunk.data(), int(chunk.size()));
    if (result > 0) written += result;
  }
  EXPECT_EQ(result, -1);  // the master reads nothing: the output filled up
  EXPECT_GT(written, 0);

  ASSERT_TRUE(port.sp_close());
  // Let go: the next open is allowed again.
  const int again = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(again, 0);
  int exclusive = 1;
  ASSERT_EQ(::ioctl(again, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  ::close(again);
  ::close(master);
}

}  // namespace
}  // namespace zm::test
