// Finding the serial devices of the machine: USB serial ttys (ttyUSB*, ttyACM*, ...) found through
// sysfs, each named by its /dev/serial/by-id link when it has one, so that a board keeps its name
// when it is plugged in again. Tests replace the finder with a list of pseudo-terminal paths.
#pragma once

#include <string>
#include <vector>

namespace zm {

struct SerialDeviceEntry {
  std::string path;  // device node to open
  std::string name;  // name shown to the user and matched against saved settings
};

class SerialDeviceFinder {
 public:
  virtual ~SerialDeviceFinder() = default;
  virtual std::vector<SerialDeviceEntry> findSerialDevices() = 0;
};

// Walks <sysRoot>/class/tty for ttys whose device sits on a USB bus, and names them by the links
// of <devRoot>/serial/by-id (else by the tty name).
class SysfsSerialDeviceFinder : public SerialDeviceFinder {
 public:
  explicit SysfsSerialDeviceFinder(std::string sysRoot = "/sys", std::string devRoot = "/dev");
  std::vector<SerialDeviceEntry> findSerialDevices() override;

 private:
  std::string sysRoot;
  std::string devRoot;
};

// A fixed list of devices.
class ListSerialDeviceFinder : public SerialDeviceFinder {
 public:
  explicit ListSerialDeviceFinder(std::vector<SerialDeviceEntry> entries) : entries(std::move(entries)) {}
  std::vector<SerialDeviceEntry> findSerialDevices() override { return entries; }

 private:
  std::vector<SerialDeviceEntry> entries;
};

}  // namespace zm
