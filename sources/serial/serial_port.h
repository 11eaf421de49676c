// Serial ports: the six operations every port offers, and the one implementation over a POSIX
// tty. Diagnostics go to standard output only.
#pragma once

#include <termios.h>

#include <atomic>
#include <string>

namespace zm {

class abstractSerialPort {
 public:
  virtual bool sp_open() = 0;
  virtual bool sp_close() = 0;
  virtual std::string sp_getName() = 0;
  virtual bool sp_isOpen() = 0;
  // Reads up to n bytes: the count read, 0 when nothing arrived within one read cycle, or -1 on
  // an error or a hang-up (the device is gone; a reader stops on it).
  virtual int sp_read(unsigned char* buf, int n) = 0;
  // Writes n bytes: the count written or -1. Never waits longer than kSerialWriteWaitMillis for a
  // device that takes no more output.
  virtual int sp_write(unsigned char* buf, int n) = 0;
  virtual ~abstractSerialPort() = default;
};

// Longest time a write waits for room in a full output buffer, in milliseconds.
inline constexpr int kSerialWriteWaitMillis = 100;

// A tty opened exclusively (TIOCEXCL) and fully raw at 115200 baud, 8 data bits, no parity, no flow control. Input bytes
// arrive exactly as sent (no CR/NL translation, no XON/XOFF, no signal characters).
class posixSerialPort : public abstractSerialPort {
 public:
  posixSerialPort(std::string path, std::string name);
  ~posixSerialPort() override;
  posixSerialPort(const posixSerialPort&) = delete;
  posixSerialPort& operator=(const posixSerialPort&) = delete;

  bool sp_open() override;
  bool sp_close() override;
  std::string sp_getName() override;
  bool sp_isOpen() override;
  int sp_read(unsigned char* buf, int n) override;
  int sp_write(unsigned char* buf, int n) override;

  const std::string& path() const { return portPath; }

 private:
  std::atomic<bool> portIsOpen{false};
  std::string portName;
  std::string portPath;
  std::atomic<int> portFd{-1};
  struct termios portSavedOptions {};
};

// Longest wait of one read cycle in milliseconds (a read returns what is there, or nothing after
// this time). Tests shorten it; every port reads it at each read.
extern std::atomic<int> gSerialReadCycleMillis;

}  // namespace zm

namespace zm {
// Diagnostics of the serial driver go to standard output while this is set (the fuzz target
// clears it).
extern std::atomic<bool> gSerialDiagnostics;
// printf-style diagnostic line of the serial driver (integers and texts only).
void SerialLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace zm
