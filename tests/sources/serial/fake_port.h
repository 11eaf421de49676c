// An in-memory serial port for protocol tests: always open, records what is written, reads
// nothing.
#pragma once

#include <string>
#include <vector>

#include "sources/serial/serial_port.h"

namespace zm::test {

class FakeSerialPort : public abstractSerialPort {
 public:
  explicit FakeSerialPort(std::string name = "fake") : name(std::move(name)) {}
  bool sp_open() override { return open = !refuseOpen; }
  bool sp_close() override {
    open = false;
    return true;
  }
  std::string sp_getName() override { return name; }
  bool sp_isOpen() override { return open; }
  int sp_read(unsigned char*, int) override { return 0; }
  int sp_write(unsigned char* buf, int n) override {
    if (failWrites) return -1;
    written.insert(written.end(), buf, buf + n);
    return n;
  }

  std::string name;
  bool open = true;
  bool failWrites = false;
  bool refuseOpen = false;
  std::vector<unsigned char> written;
};

}  // namespace zm::test
