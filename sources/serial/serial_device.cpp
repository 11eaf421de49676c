#include "sources/serial/serial_device.h"

#include <chrono>
#include <cmath>
#include <system_error>

#include "platform/display_news.h"
#include "platform/text.h"

namespace zm {

namespace {

constexpr unsigned char kFrameMark = 0xFF;
// How long queryInputSettings waits for the settings reply before it reports none.
constexpr auto kSettingsWait = std::chrono::milliseconds(20);

}  // namespace

SerialDevicePort::SerialDevicePort(abstractSerialPort* port, int portNum)
    : serialPort(port), boardDeviceID(portNum), boardPortNum(portNum) {
  if (serialPort != nullptr) {
    CopyToField(boardName, sizeof boardName, serialPort->sp_getName());
    if (!serialPort->sp_isOpen()) serialPort->sp_open();
  }
  if (serialPort == nullptr || !serialPort->sp_isOpen()) {
    idQueryWaiting.store(0);
    stopReading.store(1);
  }
}

SerialDevicePort::~SerialDevicePort() {
  stopReadInput();
  if (readerThread.joinable()) readerThread.join();
  if (serialPort != nullptr) serialPort->sp_close();
}

int SerialDevicePort::startReadInput() {
  if (readerThread.joinable()) return readerRunning.load() ? 1 : 0;
  // Without a reader nobody would ever answer the product-id query: stop waiting for it.
  if (serialPort == nullptr || !serialPort->sp_isOpen()) {
    idQueryWaiting.store(0);
    return 0;
  }
  stopReading.store(0);
  readerRunning.store(true);
  try {
    readerThread = std::thread(wrapper4readFunc, this);
  } catch (const std::system_error& e) {
    readerRunning.store(false);
    idQueryWaiting.store(0);
    SerialLog("Error: the reader of %s could not start - %s\n", boardName, e.what());
    return 0;
  }
  return 1;
}

int SerialDevicePort::stopReadInput() {
  if (readerThread.joinable()) stopReading.store(1);
  return 1;
}

void SerialDevicePort::wrapper4readFunc(SerialDevicePort* board) { board->readFunc(); }

void SerialDevicePort::readFunc() {
  unsigned char buf[255];
  while (stopReading.load() == 0) {
    int n = serialPort->sp_read(buf, static_cast<int>(sizeof buf));
    if (n < 0) {
      // A read error or a hang-up (the device was unplugged): this reader ends, the values
      // stay as they were.
      SerialLog("Serial port %s failed or hung up; its reader ends\n", boardName);
      idQueryWaiting.store(0);
      stopReading.store(1);
      RaiseDisplayNews();
    } else if (n > 0) {
      decodeBytes(buf, n);
    } else {
      // A read cycle without data: a frame held for the bytes after it is complete after all.
      flushHeldFrame();
    }
    if (idQueryWaiting.load() == 1) {
      if (++idWaitCount >= kSerialIdWaitCycles) {
        SerialLog("idQueryWaiting = false\n");
        idQueryWaiting.store(0);
        stopReading.store(1);
        idWaitCount = 0;
      }
    }
  }
  readerRunning.store(false);
}

void SerialDevicePort::decodeBytes(const unsigned char* bytes, int n) {
  for (int k = 0; k < n; ++k) decodeByte(bytes[k]);
}

void SerialDevicePort::decodeByte(unsigned char b) {
  if (headerState == 2) {
    packLen = b;  // LEN may be 0xFF
    headerState = 0;
  } else if (awaitHeader == 0) {
    headerState = 0;
    boardPackage[packCount++] = b;
    // 0xFF 0xFF inside the frame may be data or the start of a new frame; only the two bytes
    // after it tell. Pairs past the frame's end (bytes held while a candidate is decided) are
    // not candidates of this frame.
    if (b == kFrameMark && packCount >= 2 && packCount - 1 <= packLen &&
        boardPackage[packCount - 2] == kFrameMark) {
      cutCandidate = packCount - 2;
    }
    if (cutCandidate >= 0 && packCount == cutCandidate + 4) {
      const int len = boardPackage[cutCandidate + 2];
      const unsigned char cmd = boardPackage[cutCandidate + 3];
      cutCandidate = -1;
      if (isFrameStart(cmd, len)) {
        // The frame was cut off (the board restarted or bytes were lost) and a new one started
        // at the candidate: the cut frame is thrown away.
        SerialLog("Error: did not receive complete package!\n Package is not handled\n");
        boardPackage[0] = cmd;
        packLen = len;
        packCount = 1;
      } else if (packCount > packLen + 1) {
        // The frame was held for the candidate, which was data: hand it on, then decode the
        // bytes after it as the bytes between frames that they are.
        releaseHeldFrame();
        return;
      }
    }
  } else if (b != kFrameMark) {
    headerState = 0;
    SerialLog("Error %d: package to long or without header.Data is ignored\n", boardDeviceID.load());
  } else if (headerState == 0) {
    headerState = 1;
  } else {
    awaitHeader = 0;
    headerState = 2;
    packLen = 0;
    packCount = 0;
    cutCandidate = -1;
  }
  // A complete frame is handed on, unless 0xFF 0xFF near its end may begin a header that runs
  // past it: then it waits for the bytes that decide.
  if (awaitHeader == 0 && headerState != 2 && packCount > packLen && cutCandidate < 0) {
    handlePackage(boardPackage, packLen);
    awaitHeader = 1;
    packCount = 0;
  }
}

// Hands on a frame held for a header candidate and decodes the bytes held after it as bytes
// between frames.
void SerialDevicePort::releaseHeldFrame() {
  if (awaitHeader != 0 || headerState == 2 || packCount <= packLen) return;
  unsigned char after[2];
  const int extra = packCount - (packLen + 1);
  for (int i = 0; i < extra; ++i) after[i] = boardPackage[packLen + 1 + i];
  handlePackage(boardPackage, packLen);
  awaitHeader = 1;
  packCount = 0;
  cutCandidate = -1;
  headerState = 0;
  for (int i = 0; i < extra; ++i) decodeByte(after[i]);
}

void SerialDevicePort::flushHeldFrame() { releaseHeldFrame(); }

// Whether the length and letter after 0xFF 0xFF inside a frame start a frame the board would send
// now. Full-scale 16-bit data (FF FF) is followed by the next value's bytes, so only headers that
// data rarely forms count: a product-id reply while it is awaited, a data frame of the board's
// inputs, and settings of 1 to kSerialMaxInputs inputs. The 'b' and 'r' replies answer a query
// the program never sends.
bool SerialDevicePort::isFrameStart(unsigned char cmd, int len) const {
  switch (cmd) {
    case 'j': return len == 2 && idQueryWaiting.load() != 0;
    case 'd': {
      const int count = numInputs.load();
      return count > 0 && len == 2 * count;
    }
    case 'i':
    case 'p': return len >= 3 && len <= 3 * kSerialMaxInputs && len % 3 == 0;
    default: return false;
  }
}

int SerialDevicePort::handlePackage(const unsigned char* pkg, int len) {
  const unsigned char* data = pkg + 1;
  switch (pkg[0]) {
    case 'j': {
      if (len != 2) {
        SerialLog("Error bufferSize baudrate is %d and not 1\n", len);
        return 0;
      }
      const int id = (data[0] << 8) | data[1];
      if (id == kSerialProductId) boardValid.store(1);
      idQueryWaiting.store(0);
      RaiseDisplayNews();
      return 1;
    }
    case 'd': {
      if (grabbing.load() == 0) {
        // The board streams while we do not want it: tell it to stop.
        sendFrame('S', nullptr, 0);
        return 1;
      }
      const int count = numInputs.load();
      bool changed = false;
      if (len != 2 * count) {
        SerialLog("Error: PackageSize is not %d but %d\n", 2 * count, len);
        return 0;
      }
      for (int k = 0; k < count; ++k) {
        const int bits = resolutions[k];
        if (bits < 1 || bits > kSerialMaxResolutionBits) continue;  // refused at the settings
        const unsigned raw = (static_cast<unsigned>(data[2 * k]) << 8) | data[2 * k + 1];
        double value = std::ldexp(static_cast<double>(raw), -bits);
        // A 1-bit (digital) input reads 0 or 1 wherever it sits; an input of more bits keeps its
        // scale, full scale reading just below 1.
        if (bits == 1) value *= 2.0;
        if (value > 1.0) value = 1.0;
        if (inputValues[k].exchange(static_cast<float>(value), std::memory_order_relaxed) !=
            static_cast<float>(value))
          changed = true;
      }
      // A board streams its values whether they move or not: only a change is for the browser.
      if (changed) RaiseDisplayNews();
      return 1;
    }
    case 'i':
    case 'p': {
      if (len % 3 != 0) {
        if (pkg[0] == 'i') SerialLog("Error: PackageSize %d for settings is not dividable by 3\n", len);
        else SerialLog("Error: PackageSize %d is not dividable by 3\n", len);
        return 0;
      }
      if (len == 0) {
        // Settings of no inputs say nothing about the board's inputs: they stay as they are.
        SerialLog("Error: settings of 0 inputs are ignored\n");
        if (pkg[0] == 'i') settingsReceived.store(1);
        return 1;
      }
      storeSettings(data, len, pkg[0] == 'p');
      if (pkg[0] == 'i') SerialLog("\n");
      RaiseDisplayNews();
      return 1;
    }
    case 'b':
      if (len != 1) {
        SerialLog("Error bufferSize baudrate is %d and not 1\n", len);
        return 0;
      }
      boardDeviceID.store(data[0]);
      SerialLog("deviceID = %d \n", data[0]);
      return 1;
    case 'r': {
      if (len != 1) {
        SerialLog("Error bufferSize baudrate is %d and not 1\n", len);
        return 0;
      }
      SerialBaudCallback callback = baudCallback.load();
      if (callback != nullptr) callback(boardPortNum.load(), data[0]);
      else SerialLog("baudrate = %d \n", data[0]);
      return 1;
    }
    default:
      return 1;
  }
}

void SerialDevicePort::storeSettings(const unsigned char* data, int len, bool pushed) {
  int n = len / 3;
  if (n > kSerialMaxInputs) {
    SerialLog("Error: settings of %d inputs, only the first %d are used\n", n, kSerialMaxInputs);
    n = kSerialMaxInputs;
  }
  SerialSettingsReply reply;
  reply.numInputs = n;
  reply.pushed = pushed;
  for (int k = 0; k < n; ++k) {
    pinTypes[k] = static_cast<char>(data[3 * k]);
    pinNumbers[k] = data[3 * k + 1];
    resolutions[k] = data[3 * k + 2];
    if (resolutions[k] < 1 || resolutions[k] > kSerialMaxResolutionBits)
      SerialLog("Error: input %d has %d bits of resolution; its values are ignored\n", k, resolutions[k]);
    reply.pinTypes[k] = pinTypes[k];
    reply.pinNumbers[k] = pinNumbers[k];
    reply.resolutions[k] = resolutions[k];
  }
  numInputs.store(n);
  settingsReceived.store(1);

  // Hand the reply to the GUI thread; a full mailbox drops it rather than wait.
  const int w = mailboxWrite.load(std::memory_order_relaxed);
  const int next = (w + 1) % kMailboxSlots;
  if (next == mailboxRead.load(std::memory_order_acquire)) {
    SerialLog("Error: settings reply of %s dropped, nobody takes them\n", boardName);
  } else {
    mailbox[w] = reply;
    mailboxWrite.store(next, std::memory_order_release);
  }

  // The callback runs on this reader thread and must not block.
  SerialSettingsCallback callback = settingsCallback.load();
  if (callback != nullptr)
    callback(boardPortNum.load(), n, pinTypes, pinNumbers, resolutions, pushed);
  else
    SerialLog("Callback 'i' = NULL\n");
}

bool SerialDevicePort::takeSettingsReply(SerialSettingsReply* out) {
  const int r = mailboxRead.load(std::memory_order_relaxed);
  if (r == mailboxWrite.load(std::memory_order_acquire)) return false;
  if (out != nullptr) *out = mailbox[r];
  mailboxRead.store((r + 1) % kMailboxSlots, std::memory_order_release);
  return true;
}

bool SerialDevicePort::sendFrame(char cmd, const unsigned char* data, int len) {
  if (serialPort == nullptr || len < 0 || len > 255) return false;
  unsigned char frame[4 + 255];
  frame[0] = kFrameMark;
  frame[1] = kFrameMark;
  frame[2] = static_cast<unsigned char>(len);
  frame[3] = static_cast<unsigned char>(cmd);
  for (int k = 0; k < len; ++k) frame[4 + k] = data[k];
  return serialPort->sp_write(frame, 4 + len) == 4 + len;
}

bool SerialDevicePort::queryZalMid() { return sendFrame('J', nullptr, 0); }

bool SerialDevicePort::startGrabData() {
  grabbing.store(1);
  SerialLog("send GrabData\n");
  return sendFrame('D', nullptr, 0);
}

bool SerialDevicePort::stopGrabData() {
  grabbing.store(0);
  SerialLog("send STOP GrabDataStop\n");
  const bool ok = sendFrame('S', nullptr, 0);
  if (ok) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ok;
}

bool SerialDevicePort::queryDeviceID() { return sendFrame('B', nullptr, 0); }

bool SerialDevicePort::queryBaudrate() { return sendFrame('B', nullptr, 0); }

bool SerialDevicePort::setInputSettings(int* types, int* numbers, int n) {
  if (types == nullptr || numbers == nullptr || n < 0 || n > kSerialMaxInputs) return false;
  unsigned char data[2 * kSerialMaxInputs];
  for (int k = 0; k < n; ++k) {
    data[2 * k] = static_cast<unsigned char>(types[k] & 0xFF);
    data[2 * k + 1] = static_cast<unsigned char>(numbers[k] & 0xFF);
  }
  return sendFrame('i', data, 2 * n);
}

int SerialDevicePort::queryInputSettings() {
  settingsReceived.store(0);
  if (!sendFrame('I', nullptr, 0)) return 1;
  const auto deadline = std::chrono::steady_clock::now() + kSettingsWait;
  while (settingsReceived.load() == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      SerialLog("no Quick response for query input settings\n");
      return 2;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return 0;
}

float SerialDevicePort::getInputData(int i) {
  const int count = numInputs.load(std::memory_order_relaxed);
  if (i < 0 || i >= count) {
    SerialLog("Error: getinputData i=%d bigger than %d\n", i, count);
    return 0.0f;
  }
  float value = inputValues[i].load(std::memory_order_relaxed);
  if (value > 1.0f) value = 1.0f;
  if (value < 0.0f) value = 0.0f;
  return value;
}

void SerialDevicePort::setQueryCallbacks(SerialSettingsCallback callback) { settingsCallback.store(callback); }

void SerialDevicePort::setBaudCallback(SerialBaudCallback callback) { baudCallback.store(callback); }

void SerialDevicePort::setPortNum(int n) { boardPortNum.store(n); }

char* SerialDevicePort::getDeviceName() { return boardName; }

}  // namespace zm
