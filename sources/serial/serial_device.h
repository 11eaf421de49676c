// One serial board connection: the framed byte protocol, the reader thread, the last values and
// the board's input settings.
//
// Frames in both directions: 0xFF 0xFF, LEN (number of data bytes), CMD (a letter), LEN data
// bytes; multi-byte values are big-endian. 0xFF inside a frame is data, except that 0xFF 0xFF
// followed by the length and letter of a frame the board would send now means the frame was cut
// off (the board restarted or bytes were lost): the partial frame is thrown away and the new one
// decoded, also when that header runs past the cut frame's length (the frame then waits for the
// bytes that decide, at most until the next read cycle without data).
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/capacities.h"
#include "sources/serial/serial_port.h"

namespace zm {

using SerialSettingsCallback = void (*)(int portNum, int n, char* pinTypes, int* pinNumbers,
                                        int* resolutions, bool pushed);
using SerialBaudCallback = void (*)(int portNum, int baud);

// What the layer above learns of a board: its index and its name (points into the board).
struct SerialDeviceInfo {
  int32_t sdiIndex = 0;
  char* sdiName = nullptr;
};

// One settings reply ('i') or pushed settings ('p') of a board, as handed to the GUI thread.
struct SerialSettingsReply {
  int numInputs = 0;
  char pinTypes[kSerialMaxInputs]{};
  int pinNumbers[kSerialMaxInputs]{};
  int resolutions[kSerialMaxInputs]{};
  bool pushed = false;
};

class SerialDevicePort {
 public:
  // Does not own the port. Opens it when it is not open yet.
  SerialDevicePort(abstractSerialPort* port, int portNum);
  // Stops the reader, waits for it to end, then closes the port.
  ~SerialDevicePort();
  SerialDevicePort(const SerialDevicePort&) = delete;
  SerialDevicePort& operator=(const SerialDevicePort&) = delete;

  int startReadInput();
  int stopReadInput();
  bool queryZalMid();
  bool startGrabData();
  bool stopGrabData();
  bool queryDeviceID();
  bool queryBaudrate();
  bool setInputSettings(int* pinTypes, int* pinNumbers, int n);
  // 0 when the settings reply came within a short bounded wait, 1 on a write failure, 2 when no
  // reply came in time (it may still arrive later through the callback and the mailbox).
  int queryInputSettings();
  float getInputData(int i);
  void setQueryCallbacks(SerialSettingsCallback callback);
  void setBaudCallback(SerialBaudCallback callback);
  void setPortNum(int n);
  char* getDeviceName();

  // Settings replies, handed from the reader thread to the GUI thread without blocking either:
  // true and the oldest reply not yet taken, or false when there is none.
  bool takeSettingsReply(SerialSettingsReply* out);

  // Feeds received bytes to the frame decoder (the reader thread does this with every read).
  void decodeBytes(const unsigned char* bytes, int n);
  // Hands on a complete frame that waits for the bytes after it (0xFF 0xFF at its end might have
  // begun a new frame's header); the reader does this after a read cycle without data.
  void flushHeldFrame();
  // Handles one complete frame: pkg[0] is the command letter, pkg[1..len] the data. 1 when
  // handled or ignored, 0 when refused.
  int handlePackage(const unsigned char* pkg, int len);

  // State seen from other threads.
  bool isValid() const { return boardValid.load() != 0; }
  bool isWaitingForId() const { return idQueryWaiting.load() != 0; }
  bool isReading() const { return readerRunning.load(); }
  bool isGrabbing() const { return grabbing.load() != 0; }
  int inputCount() const { return numInputs.load(); }
  int deviceID() const { return boardDeviceID.load(); }
  int portNum() const { return boardPortNum.load(); }
  // Lets the scan stop waiting for a board whose reader could not start.
  void giveUpIdQuery() { idQueryWaiting.store(0); }

 private:
  bool sendFrame(char cmd, const unsigned char* data, int len);
  void readFunc();
  static void wrapper4readFunc(SerialDevicePort* board);
  bool isFrameStart(unsigned char cmd, int len) const;
  void decodeByte(unsigned char b);
  void releaseHeldFrame();
  void storeSettings(const unsigned char* data, int len, bool pushed);

  std::atomic<int32_t> boardValid{0};
  std::atomic<int32_t> idQueryWaiting{1};
  int32_t idWaitCount = 0;  // reader thread only
  abstractSerialPort* serialPort = nullptr;
  std::atomic<SerialBaudCallback> baudCallback{nullptr};
  std::atomic<SerialSettingsCallback> settingsCallback{nullptr};
  std::atomic<int32_t> boardDeviceID{0};
  std::atomic<int32_t> boardPortNum{0};
  char boardName[64]{};
  std::atomic<float> inputValues[kSerialMaxInputs]{};

  // Frame decoder, reader thread only.
  uint8_t boardPackage[256 + 2]{};  // and up to two bytes after a frame held for a candidate
  int32_t packLen = 0;
  int32_t packCount = 0;
  int32_t headerState = 0;
  int32_t awaitHeader = 1;
  int32_t cutCandidate = -1;  // where 0xFF 0xFF was seen inside the current frame

  std::atomic<int32_t> settingsReceived{0};
  std::atomic<int32_t> grabbing{0};
  std::atomic<int32_t> numInputs{0};
  // Settings of the last reply, reader thread only (the GUI gets copies through the mailbox).
  char pinTypes[kSerialMaxInputs]{};
  int32_t resolutions[kSerialMaxInputs]{};
  int32_t pinNumbers[kSerialMaxInputs]{};

  std::thread readerThread;
  std::atomic<int32_t> stopReading{0};
  std::atomic<bool> readerRunning{false};

  // Single-producer (reader) single-consumer (GUI) mailbox of settings replies.
  static constexpr int kMailboxSlots = 8;
  SerialSettingsReply mailbox[kMailboxSlots]{};
  std::atomic<int> mailboxWrite{0};
  std::atomic<int> mailboxRead{0};
};

}  // namespace zm
