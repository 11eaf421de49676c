// The board protocol without threads: frame decoding, value scaling, settings replies and the
// frames the host sends, over an in-memory port.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sources/serial/serial_device.h"
#include "tests/sources/serial/fake_port.h"

namespace zm {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds the same FF FF LEN CMD DATA layout that FakeBoard sends, with LEN cut to 8 bits.
Bytes Frame(char cmd, const Bytes& data) {
  Bytes f{0xFF, 0xFF, static_cast<uint8_t>(data.size()), static_cast<uint8_t>(cmd)};
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// Settings triples (pin type, pin number, bits).
Bytes Settings(char cmd, const std::vector<std::array<int, 3>>& inputs) {
  // Triples are flattened one byte each, so {'a', 0, 10} becomes 0x61 0x00 0x0A.
  Bytes data;
  for (const auto& in : inputs)
    for (int v : in) data.push_back(static_cast<uint8_t>(v));
  return Frame(cmd, data);
}

// Each raw value is sent big-endian in two bytes, so 512 becomes 0x02 0x00 and 0xFFFF becomes FF
// FF.
Bytes Values(const std::vector<unsigned>& raws) {
  Bytes data;
  for (unsigned r : raws) {
    data.push_back(static_cast<uint8_t>(r >> 8));
    data.push_back(static_cast<uint8_t>(r & 0xFF));
  }
  return Frame('d', data);
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// 0x6A is 'j' with two data bytes, the reply a kValid FakeBoard gives to 'J'.
const Bytes kValidId = {0xFF, 0xFF, 0x02, 0x6A, 0x01, 0x34};
const Bytes kSixAnalog10 = Settings('i', {{'a', 0, 10}, {'a', 1, 10}, {'a', 2, 10}, {'a', 3, 10}, {'a', 4, 10}, {'a', 5, 10}});

struct DecodeCase {
  const char* name;
  Bytes bytes;
  bool grabbing;
  int valid;       // expected boardValid
  int waiting;     // expected idQueryWaiting
  int inputs;      // expected numInputs
  std::vector<std::pair<int, float>> values;  // getInputData(i) afterwards
  Bytes written;   // what the decoder sent back
};

// Values are expected as raw / 2^bits. A 16-bit 0xFFFF puts FF FF inside the data, which could
// also start a new header, so these cases check that such bytes stay data while a truly cut frame
// is dropped.
std::vector<DecodeCase> DecodeCases() {
  // In the clamped case, the 1-bit input reads raw 3 as 1, the 0-, 32- and 255-bit inputs read 0,
  // and the 31-bit input reads 0xFFFF / 2^31.
  std::vector<std::array<int, 3>> twentyOne;
  // 21 digital triples, one more than the 20 inputs the case expects to be kept.
  for (int k = 0; k < 21; ++k) twentyOne.push_back({'d', k, 1});
  // Worked example for "six 10-bit inputs": the values frame is split across two parts and its
  // data pairs 03FF, 0200, 0100, 0000, 0001, 02FF give 1023, 512, 256, 0, 1 and 767, each divided
  // by 1024.
  return {
      {"valid product id", kValidId, false, 1, 0, 0, {}, {}},
      {"other product id ends the wait", {0xFF, 0xFF, 0x02, 0x6A, 0x01, 0x33}, false, 0, 0, 0, {}, {}},
      {"product id of wrong length refused", Join({{0xFF, 0xFF, 0x01, 0x6A, 0x01}}), false, 0, 1, 0, {}, {}},
      {"six 10-bit inputs", Join({kSixAnalog10, {0xFF, 0xFF, 0x0C, 0x64, 0x03, 0xFF}, {0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0xFF}}),
       true, 0, 1, 6,
       {{0, 1023.f / 1024}, {1, 0.5f}, {2, 0.25f}, {3, 0.f}, {4, 1.f / 1024}, {5, 767.f / 1024}}, {}},
      {"stream while not grabbing is told to stop", Join({kSixAnalog10, Values({512, 512, 512, 512, 512, 512})}),
       false, 0, 1, 6, {{0, 0.f}}, {0xFF, 0xFF, 0x00, 'S'}},
      {"0xFF inside a frame is data", Join({Settings('i', {{'a', 0, 10}}), Values({0x00FF})}), true, 0, 1, 1,
       {{0, 255.f / 1024}}, {}},
      {"frame of one 0xFF data byte is complete", Join({kSixAnalog10, {0xFF, 0xFF, 0x01, 0x64, 0xFF}, kValidId}),
       true, 1, 0, 6, {{0, 0.f}}, {}},
      {"frame cut by FF FF is dropped, the next is decoded",
       Join({kSixAnalog10, {0xFF, 0xFF, 0x0C, 0x64, 0x02, 0x00, 0x01}, kValidId, Values({512, 0, 0, 0, 0, 0})}),
       true, 1, 0, 6, {{0, 0.5f}}, {}},
      {"frame cut after a 0xFF data byte",
       Join({kSixAnalog10, {0xFF, 0xFF, 0x0C, 0x64, 0x00, 0xFF}, kValidId}), true, 1, 0, 6, {{0, 0.f}}, {}},
      {"0xFF 0xFF of a full-scale 16-bit value is data",
       Join({Settings('i', {{'x', 0, 16}, {'x', 1, 16}}), Values({0xFFFF, 0x0009})}), true, 0, 1, 2,
       {{0, 65535.f / 65536}, {1, 9.f / 65536}}, {}},
      {"full-scale 16-bit data before bytes like an empty settings header stays data",
       Join({Settings('i', {{'x', 0, 16}, {'x', 1, 16}, {'x', 2, 16}}), Values({0xFFFF, 0x0070, 0x0005}),
             Values({0x0001, 0x0002, 0x0003})}),
       true, 0, 1, 3, {{0, 1.f / 65536}, {1, 2.f / 65536}, {2, 3.f / 65536}}, {}},
      {"cut frame whose new header runs past its length is thrown away",
       Join({kSixAnalog10, {0xFF, 0xFF, 0x0C, 0x64, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, kValidId}), true, 1, 0, 6,
       {{0, 0.f}, {5, 0.f}}, {}},
      {"frame ending in full-scale data waits for the next frame's first bytes",
       Join({Settings('i', {{'x', 0, 16}, {'x', 1, 16}}), Values({0x0001, 0xFFFF}), kValidId}), true, 1, 0, 2,
       {{0, 1.f / 65536}, {1, 65535.f / 65536}}, {}},
      {"stray bytes between frames are dropped", Join({{0x41, 0xFF, 0x41, 0x00, 0xFF}, {0x41}, kValidId}), false, 1, 0, 0, {}, {}},
      {"values length must match the inputs", Join({kSixAnalog10, Values({512, 512, 512, 512, 512})}), true, 0, 1, 6,
       {{0, 0.f}}, {}},
      {"1-bit inputs read 0 or 1 at every position",
       Join({Settings('i', {{'a', 0, 10}, {'a', 1, 10}, {'a', 2, 10}, {'d', 3, 1}, {'a', 4, 10}, {'a', 5, 10}, {'d', 6, 1}, {'d', 7, 1}, {'d', 8, 1}}),
             Values({0, 0, 0, 1, 0, 0, 1, 0, 1})}),
       true, 0, 1, 9, {{3, 1.f}, {6, 1.f}, {7, 0.f}, {8, 1.f}}, {}},
      {"0-bit and 32-bit inputs refused, values clamped",
       Join({Settings('i', {{'a', 0, 1}, {'a', 1, 0}, {'a', 2, 32}, {'a', 3, 255}, {'a', 4, 31}, {'a', 5, 10}, {'a', 6, 10}}),
             Values({3, 5, 7, 9, 0xFFFF, 1023, 1023})}),
       true, 0, 1, 7, {{0, 1.f}, {1, 0.f}, {2, 0.f}, {3, 0.f}, {4, 65535.f / 2147483648.f}, {5, 1023.f / 1024}, {6, 1023.f / 1024}}, {}},
      {"inputs of more bits from position 6 keep their scale, 1-bit ones read 0 or 1",
       Join({Settings('i', {{'a', 0, 10}, {'a', 1, 10}, {'a', 2, 10}, {'a', 3, 10}, {'a', 4, 10}, {'a', 5, 10},
                            {'a', 6, 10}, {'a', 7, 10}, {'a', 8, 8}, {'a', 9, 16}, {'d', 10, 1}, {'a', 11, 2}}),
             Values({0, 0, 0, 0, 0, 0, 256, 512, 200, 0xC000, 1, 3})}),
       true, 0, 1, 12,
       {{6, 0.25f}, {7, 0.5f}, {8, 200.f / 256}, {9, 0.75f}, {10, 1.f}, {11, 0.75f}}, {}},
      {"settings not in triples refused", {0xFF, 0xFF, 0x04, 'i', 'a', 0, 10, 'a'}, false, 0, 1, 0, {}, {}},
      {"pushed settings", Settings('p', {{'a', 0, 10}, {'d', 2, 1}, {'x', 9, 8}}), false, 0, 1, 3, {}, {}},
      {"more than 20 inputs keep 20", Settings('i', twentyOne), false, 0, 1, 20, {}, {}},
      {"unknown command ignored", Join({Frame('z', {1, 2, 3}), kValidId}), false, 1, 0, 0, {}, {}},
  };
}

// The parameter chooses whether each case is fed in one read or one byte per read.
class DecodeTable : public ::testing::TestWithParam<bool> {};

// Every case decoded twice: all bytes in one read, and one byte per read.
TEST_P(DecodeTable, Cases) {
  const bool byteByByte = GetParam();
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    test::FakeSerialPort port;
    SerialDevicePort board(&port, 0);
    if (c.grabbing) board.startGrabData();
    // startGrabData writes FF FF 00 'D'; clearing it leaves only what decoding sends back, such as
    // the 'S' for a stream that was not asked for.
    port.written.clear();
    if (byteByByte) {
      // One byte per call checks that the decoder keeps its partial frame and marks between calls.
      for (uint8_t b : c.bytes) board.decodeBytes(&b, 1);
    } else {
      board.decodeBytes(c.bytes.data(), static_cast<int>(c.bytes.size()));
    }
    EXPECT_EQ(board.isValid(), c.valid == 1);
    EXPECT_EQ(board.isWaitingForId(), c.waiting == 1);
    EXPECT_EQ(board.inputCount(), c.inputs);
    for (const auto& [i, v] : c.values) EXPECT_FLOAT_EQ(board.getInputData(i), v) << "input " << i;
    EXPECT_EQ(port.written, c.written);
  }
}

// Names the two instances Whole and ByteByByte after the parameter.
INSTANTIATE_TEST_SUITE_P(Serial, DecodeTable, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ByteByByte" : "Whole"; });

// A frame held because its last data bytes are 0xFF 0xFF is handed on when a read brings nothing.
TEST(SerialProtocol, HeldFrameIsHandedOnAfterAQuietRead) {
  test::FakeSerialPort port;
  SerialDevicePort board(&port, 0);
  board.startGrabData();
  // The second value 0xFFFF ends the frame in FF FF, so the decoder holds the frame and input 1
  // still reads 0.
  const Bytes bytes = Join({Settings('i', {{'x', 0, 16}, {'x', 1, 16}}), Values({0x0100, 0xFFFF})});
  board.decodeBytes(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_FLOAT_EQ(board.getInputData(1), 0.f);
  // Flushing applies the held frame: 0x0100 is 256, giving 256/65536, and 0xFFFF gives
  // 65535/65536.
  board.flushHeldFrame();
  EXPECT_FLOAT_EQ(board.getInputData(0), 256.f / 65536);
  EXPECT_FLOAT_EQ(board.getInputData(1), 65535.f / 65536);
  // A flush with nothing held changes nothing, and the next frame decodes as usual: 0x0002 gives
  // 2/65536.
  board.flushHeldFrame();  // nothing held any more
  const Bytes next = Values({0x0002, 0x0003});
  board.decodeBytes(next.data(), static_cast<int>(next.size()));
  EXPECT_FLOAT_EQ(board.getInputData(0), 2.f / 65536);
}

// Settings of no inputs leave the board's inputs as they are.
TEST(SerialProtocol, SettingsOfNoInputsKeepTheInputs) {
  test::FakeSerialPort port;
  SerialDevicePort board(&port, 0);
  // The 'p' and 'i' frames with LEN 0 keep the two inputs, and only the first, non-empty 'i' is
  // expected to leave a reply in the mailbox.
  const Bytes bytes = Join({Settings('i', {{'a', 0, 10}, {'a', 1, 10}}), Frame('p', {}), Frame('i', {})});
  board.decodeBytes(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(board.inputCount(), 2);
  SerialSettingsReply reply;
  ASSERT_TRUE(board.takeSettingsReply(&reply));
  EXPECT_EQ(reply.numInputs, 2);
  EXPECT_FALSE(board.takeSettingsReply(&reply));
}

struct CallbackLog {
  int calls = 0;
  int portNum = -1;
  int n = -1;
  char firstType = 0;
  int lastPin = -1;
  int lastBits = -1;
  bool pushed = false;
};
CallbackLog gLog;

// Reads types[0] and the last pin and bits, so it relies on n being at least 1.
void RecordSettings(int portNum, int n, char* types, int* pins, int* bits, bool pushed) {
  ++gLog.calls;
  gLog.portNum = portNum;
  gLog.n = n;
  gLog.firstType = types[0];
  gLog.lastPin = pins[n - 1];
  gLog.lastBits = bits[n - 1];
  gLog.pushed = pushed;
}

TEST(SerialProtocol, SettingsRepliesReachCallbackAndMailboxInOrder) {
  gLog = {};
  test::FakeSerialPort port;
  SerialDevicePort board(&port, 0);
  board.setQueryCallbacks(RecordSettings);
  // The callback is expected to report this number, 3, not the 0 given to the constructor.
  board.setPortNum(3);
  Bytes bytes = Join({Settings('i', {{'a', 0, 10}, {'d', 13, 1}}), Settings('p', {{'x', 7, 12}})});
  board.decodeBytes(bytes.data(), static_cast<int>(bytes.size()));

  // Both frames reach the callback, and the last call comes from the 'p' frame: one input of type
  // 'x', pin 7, 12 bits, pushed.
  EXPECT_EQ(gLog.calls, 2);
  EXPECT_EQ(gLog.portNum, 3);
  EXPECT_EQ(gLog.n, 1);
  EXPECT_EQ(gLog.firstType, 'x');
  EXPECT_EQ(gLog.lastPin, 7);
  EXPECT_EQ(gLog.lastBits, 12);
  EXPECT_TRUE(gLog.pushed);

  SerialSettingsReply reply;
  // Replies come out of the mailbox in arrival order, first the 'i' reply with two inputs and then
  // the pushed one.
  ASSERT_TRUE(board.takeSettingsReply(&reply));
  EXPECT_EQ(reply.numInputs, 2);
  EXPECT_FALSE(reply.pushed);
  EXPECT_EQ(reply.pinTypes[1], 'd');
  EXPECT_EQ(reply.pinNumbers[1], 13);
  EXPECT_EQ(reply.resolutions[1], 1);
  ASSERT_TRUE(board.takeSettingsReply(&reply));
  EXPECT_TRUE(reply.pushed);
  EXPECT_EQ(reply.numInputs, 1);
  EXPECT_FALSE(board.takeSettingsReply(&reply));
}

// A GUI that never takes the replies costs nothing but the dropped replies.
TEST(SerialProtocol, FullMailboxDropsRepliesWithoutBlocking) {
  test::FakeSerialPort port;
  SerialDevicePort board(&port, 0);
  Bytes one = Settings('p', {{'a', 0, 10}});
  // 50 replies pile up with nobody taking them; decoding must not block, and the mailbox keeps
  // some but not all of them.
  for (int k = 0; k < 50; ++k) board.decodeBytes(one.data(), static_cast<int>(one.size()));
  int taken = 0;
  while (board.takeSettingsReply(nullptr)) ++taken;
  EXPECT_GT(taken, 0);
  EXPECT_LT(taken, 50);
  // Once drained, the mailbox takes a new reply again.
  board.decodeBytes(one.data(), static_cast<int>(one.size()));
  EXPECT_TRUE(board.takeSettingsReply(nullptr));
}

int gBaudPort = -1;
int gBaud = -1;
void RecordBaud(int portNum, int baud) {
  gBaudPort = portNum;
  gBaud = baud;
}

TEST(SerialProtocol, DeviceIdAndBaudReplies) {
  test::FakeSerialPort port;
  SerialDevicePort board(&port, 4);
  EXPECT_EQ(board.deviceID(), 4);
  // A 'b' frame with one byte sets the device id to 9; the two-byte 'b' frame that follows is
  // expected to leave it at 9.
  Bytes bytes = Join({Frame('b', {9}), Frame('b', {1, 2})});
  board.decodeBytes(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(board.deviceID(), 9);

  // The baud callback is expected to get the constructor's port number 4, not the device id 9, and
  // the single data byte 3.
  board.setBaudCallback(RecordBaud);
  bytes = Frame('r', {3});
  board.decodeBytes(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(gBaudPort, 4);
  EXPECT_EQ(gBaud, 3);
  const uint8_t wrong[] = {'r', 1, 2};
  // handlePackage on an 'r' package given a length of 2 is expected to return 0.
  EXPECT_EQ(board.handlePackage(wrong, 2), 0);
}

TEST(SerialProtocol, HostFrames) {
  test::FakeSerialPort port;
  SerialDevicePort board(&port, 0);
  struct Case {
    const char* name;
    bool (*send)(SerialDevicePort&);
    Bytes expected;
  };
  // The device id and baud rate queries are both expected to send the same 'B' frame.
  const Case cases[] = {
      {"id query", [](SerialDevicePort& b) { return b.queryZalMid(); }, {0xFF, 0xFF, 0, 'J'}},
      {"start", [](SerialDevicePort& b) { return b.startGrabData(); }, {0xFF, 0xFF, 0, 'D'}},
      {"stop", [](SerialDevicePort& b) { return b.stopGrabData(); }, {0xFF, 0xFF, 0, 'S'}},
      {"device id", [](SerialDevicePort& b) { return b.queryDeviceID(); }, {0xFF, 0xFF, 0, 'B'}},
      {"baud rate", [](SerialDevicePort& b) { return b.queryBaudrate(); }, {0xFF, 0xFF, 0, 'B'}},
      {"settings, low bytes",
       [](SerialDevicePort& b) {
         // Only the low byte of each type and pin is sent: 0x164 becomes 0x64 ('d') and 0x105
         // becomes 0x05, giving LEN 4 for two pairs with no resolution bytes.
         int types[] = {'a', 0x164};
         int pins[] = {0x105, 13};
         return b.setInputSettings(types, pins, 2);
       },
       {0xFF, 0xFF, 4, 'i', 'a', 0x05, 'd', 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port.written.clear();
    EXPECT_TRUE(c.send(board));
    EXPECT_EQ(port.written, c.expected);
  }
  board.startGrabData();
  EXPECT_TRUE(board.isGrabbing());
  board.stopGrabData();
  EXPECT_FALSE(board.isGrabbing());

  int types[21] = {};
  int pins[21] = {};
  port.written.clear();
  // 21 inputs are refused before any byte is written.
  EXPECT_FALSE(board.setInputSettings(types, pins, 21));
  EXPECT_TRUE(port.written.empty());
  // With writes failing, the id query reports false, while queryInputSettings is expected to
  // return 1.
  port.failWrites = true;
  EXPECT_FALSE(board.queryZalMid());
  EXPECT_EQ(board.queryInputSettings(), 1);
}

TEST(SerialProtocol, InputsBeyondTheBoardReadZero) {
  test::FakeSerialPort port;
  SerialDevicePort board(&port, 0);
  board.startGrabData();
  // Six 10-bit inputs at 1023 read 1023/1024, about 0.999.
  Bytes bytes = Join({kSixAnalog10, Values({1023, 1023, 1023, 1023, 1023, 1023})});
  board.decodeBytes(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_GT(board.getInputData(5), 0.99f);
  // Any index outside 0..5, whether a seventh input, a negative one or a huge one, is expected to
  // read 0.
  EXPECT_EQ(board.getInputData(6), 0.0f);
  EXPECT_EQ(board.getInputData(-1), 0.0f);
  EXPECT_EQ(board.getInputData(1 << 30), 0.0f);
}

TEST(SerialProtocol, PortThatDoesNotOpenEndsTheWait) {
  test::FakeSerialPort port;
  port.open = false;
  // The port is closed and refuses to open, so the board never waits for an id and its reader does
  // not start.
  port.refuseOpen = true;
  SerialDevicePort board(&port, 0);
  EXPECT_FALSE(board.isWaitingForId());
  EXPECT_EQ(board.startReadInput(), 0);
  EXPECT_FALSE(board.isReading());
}

// A port that was open for the board but is not when its reader should start: nobody would ever
// end the wait for the product id, so it ends at once.
TEST(SerialProtocol, ReaderThatCannotStartEndsTheWait) {
  test::FakeSerialPort port;
  SerialDevicePort board(&port, 0);
  // The port is open when the board is built, so it waits for the product id until the port closes
  // before the reader starts.
  EXPECT_TRUE(board.isWaitingForId());
  port.open = false;
  EXPECT_EQ(board.startReadInput(), 0);
  EXPECT_FALSE(board.isWaitingForId());
}

}  // namespace
}  // namespace zm
