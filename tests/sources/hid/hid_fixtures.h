// Report descriptors of the test devices, a fake sysfs tree and a node opener that hands out
// socket pairs, so the kit runs its real sysfs walk and reader thread without hardware.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sources/hid/hid_kit.h"
#include "sources/hid/hid_sources.h"

namespace zm::testing {

using Bytes = std::vector<uint8_t>;

// Joystick: X and Y 0..255 in a physical collection, a 4-bit hat 0..7 (physical 0..315) with a
// null state, 4 bits of padding, 4 buttons, 4 bits of padding.
inline const Bytes kJoystick = {
    0x05, 0x01, 0x09, 0x04, 0xA1, 0x01,                          // GD, Joystick, Application
    0x09, 0x01, 0xA1, 0x00,                                      // Pointer, Physical
    0x09, 0x30, 0x09, 0x31, 0x15, 0x00, 0x26, 0xFF, 0x00,        // X, Y, 0..255
    0x75, 0x08, 0x95, 0x02, 0x81, 0x02,                          // 2 x 8 bits, Input
    0xC0,                                                        //
    0x09, 0x39, 0x15, 0x00, 0x25, 0x07, 0x35, 0x00, 0x46, 0x3B, 0x01, 0x65, 0x14,  // hat
    0x75, 0x04, 0x95, 0x01, 0x81, 0x42,                          // Input, null state
    0x75, 0x04, 0x95, 0x01, 0x81, 0x03,                          // padding
    0x05, 0x09, 0x19, 0x01, 0x29, 0x04, 0x15, 0x00, 0x25, 0x01,  // buttons 1..4
    0x35, 0x00, 0x45, 0x00, 0x75, 0x01, 0x95, 0x04, 0x81, 0x02,  //
    0x75, 0x04, 0x95, 0x01, 0x81, 0x01,                          // padding
    0xC0};

// Boot mouse: 3 buttons, 5 bits of padding, relative X and Y of -127..127.
inline const Bytes kBootMouse = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00,
    0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
    0x95, 0x01, 0x75, 0x05, 0x81, 0x03,
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06,
    0xC0, 0xC0};

// Boot keyboard: 8 modifier bits, a reserved byte, 5 LED outputs and padding, a 6-slot key array
// of usages 0..0x65.
inline const Bytes kBootKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,
    0x95, 0x01, 0x75, 0x08, 0x81, 0x01,
    0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02,
    0x95, 0x01, 0x75, 0x03, 0x91, 0x01,
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00,
    0xC0};

// Game pad with report ids: report 1 holds X (0..127), report 2 button 1 and 7 bits of padding.
inline const Bytes kReportIds = {
    0x05, 0x01, 0x09, 0x05, 0xA1, 0x01,
    0x85, 0x01, 0x09, 0x30, 0x15, 0x00, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02,
    0x85, 0x02, 0x05, 0x09, 0x09, 0x01, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02,
    0x75, 0x07, 0x81, 0x03,
    0xC0};

// Vendor page 0xFF00: four bytes of one usage.
inline const Bytes kVendor = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
    0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02,
    0xC0};

// The maker's box: ten 16-bit analog inputs of 0..1023 (usages 0x30..0x39) and eight switches.
inline const Bytes kQuendBox = {
    0x05, 0x01, 0x09, 0x04, 0xA1, 0x01,
    0x09, 0x30, 0x09, 0x31, 0x09, 0x32, 0x09, 0x33, 0x09, 0x34,
    0x09, 0x35, 0x09, 0x36, 0x09, 0x37, 0x09, 0x38, 0x09, 0x39,
    0x15, 0x00, 0x26, 0xFF, 0x03, 0x75, 0x10, 0x95, 0x0A, 0x81, 0x02,
    0x05, 0x09, 0x19, 0x01, 0x29, 0x08, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,
    0xC0};

// One axis of the given logical-range items (e.g. {0x15, 0x81, 0x25, 0x7F}) in a joystick.
inline Bytes AxisWithRange(const Bytes& rangeItems, uint8_t reportSize = 8) {
  Bytes d = {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x09, 0x30};
  d.insert(d.end(), rangeItems.begin(), rangeItems.end());
  const Bytes tail = {0x75, reportSize, 0x95, 0x01, 0x81, 0x02, 0xC0};
  d.insert(d.end(), tail.begin(), tail.end());
  return d;
}

// A joystick with `buttons` buttons (1-bit inputs), for the element limits.
inline Bytes ManyButtons(int buttons) {
  const auto lo = static_cast<uint8_t>(buttons & 0xFF), hi = static_cast<uint8_t>(buttons >> 8);
  return {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x05, 0x09, 0x19, 0x01, 0x2A, lo, hi,
          0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x96, lo, hi, 0x81, 0x02, 0xC0};
}

// A device as the fake sysfs tree shows it.
struct FakeDevice {
  Bytes descriptor;
  uint32_t vendor = 0x046D;
  uint32_t product = 0xC215;
  uint32_t bcdDevice = 0x0100;
  std::string name = "Test Stick";
  std::string usbName;  // USB device directory ("1-2"); empty: "1-<n+1>"
  uint32_t bus = 0x03;  // HID bus: 3 USB, 5 Bluetooth (then the USB ids are an adapter's)
};

// A temporary sysfs + /dev tree and an opener that gives every opened node a socket pair. The
// test keeps the peer end: it writes reports into it and closes it to unplug the device.
class FakeHidSystem {
 public:
  FakeHidSystem() {
    root_ = std::filesystem::temp_directory_path() /
            ("zm-hid-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "sys/class/hidraw");
    std::filesystem::create_directories(root_ / "dev");
    SetHIDSysfsRoot((root_ / "sys").string());
    SetHIDDeviceRoot((root_ / "dev").string());
    SetHIDNodeOpener([this](const std::string& path) { return Open(path); });
  }
  ~FakeHidSystem() {
    ResetHIDKit();
    for (auto& [path, fd] : peers_) close(fd);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Adds hidraw<n> for the device.
  void Add(int n, const FakeDevice& dev) {
    namespace fs = std::filesystem;
    const std::string usb = dev.usbName.empty() ? "1-" + std::to_string(n + 1) : dev.usbName;
    const fs::path usbDir = root_ / "sys/devices/pci0000:00/usb1" / usb;
    const fs::path hidDir = usbDir / (usb + ":1.0") / ("0003:" + Hex4(dev.vendor) + ":" + Hex4(dev.product) + ".000" + std::to_string(n));
    fs::create_directories(hidDir);
    const bool onUsb = dev.bus == 0x03;
    Write(usbDir / "idVendor", (onUsb ? Hex4(dev.vendor) : "0a12") + "\n");
    Write(usbDir / "idProduct", (onUsb ? Hex4(dev.product) : "0001") + "\n");
    Write(usbDir / "bcdDevice", Hex4(dev.bcdDevice) + "\n");
    Write(usbDir / "product", (onUsb ? dev.name : std::string("Bluetooth Adapter")) + "\n");
    Write(hidDir / "uevent", "DRIVER=hid-generic\nHID_ID=000" + std::to_string(dev.bus) + ":0000" + Hex4(dev.vendor) + ":0000" +
                                 Hex4(dev.product) + "\nHID_NAME=Maker " + dev.name + "\n");
    Write(hidDir / "report_descriptor", std::string(dev.descriptor.begin(), dev.descriptor.end()));
    const fs::path cls = root_ / "sys/class/hidraw" / ("hidraw" + std::to_string(n));
    fs::create_directories(cls);
    fs::create_directory_symlink(hidDir, cls / "device");
  }

  // Takes hidraw<n> out of sysfs (the device was unplugged).
  void RemoveFromSysfs(int n) {
    std::filesystem::remove_all(root_ / "sys/class/hidraw" / ("hidraw" + std::to_string(n)));
  }

  // Sends one report to the node hidraw<n> (the peer of its last open).
  bool Send(int n, const Bytes& report) {
    auto it = peers_.find(Node(n));
    if (it == peers_.end()) return false;
    return write(it->second, report.data(), report.size()) == static_cast<ssize_t>(report.size());
  }

  // Unplugs hidraw<n>: its reader sees a hang-up.
  void Unplug(int n) {
    auto it = peers_.find(Node(n));
    if (it == peers_.end()) return;
    close(it->second);
    peers_.erase(it);
  }

  std::string Node(int n) const { return (root_ / "dev" / ("hidraw" + std::to_string(n))).string(); }
  void Refuse(int n) { refused_.push_back(Node(n)); }

 private:
  static std::string Hex4(uint32_t v) {
    static const char* digits = "0123456789abcdef";
    std::string s(4, '0');
    for (int i = 3; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = digits[v & 0xF];
    return s;
  }
  static void Write(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  int Open(const std::string& path) {
    for (const auto& r : refused_)
      if (r == path) return -1;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    auto it = peers_.find(path);
    if (it != peers_.end()) close(it->second);
    peers_[path] = sv[1];
    return sv[0];
  }

  static inline int counter_ = 0;
  std::filesystem::path root_;
  std::map<std::string, int> peers_;
  std::vector<std::string> refused_;
};

// Records what the HID sources ask of the engine, the browser and the preferences.
class FakeHidHooks : public HidHooks {
 public:
  std::vector<_sens> lines;
  std::vector<int> removedItems;
  std::vector<int> openedItems;
  std::vector<int> addedRows;
  std::map<int, std::string> sourceTexts;
  int updates = 0;
  int relinks = 0;
  int useAll = 0;
  int polls = 0;

  void ForEachHidSource(const std::function<void(_sens&)>& visit) override {
    for (_sens& s : lines) visit(s);
  }
  void RelinkPatchActions() override { ++relinks; }
  void UpdatePatchEntries() override { ++updates; }
  void SetPatchSourceText(int line, const std::string& text) override { sourceTexts[line] = text; }
  void HidBrowserItemRemoved(int itemId) override { removedItems.push_back(itemId); }
  void HidBrowserAddDeviceRows(int count) override { addedRows.push_back(count); }
  void HidBrowserOpenContainer(int itemId) override { openedItems.push_back(itemId); }
  void AfterHidPoll() override { ++polls; }
  void UseAllHidDevices() override { ++useAll; }
};

// Waits (bounded) until `done` holds; false when it never did.
inline bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// A source saved from element `element` of listed device `device`, not yet resolved.
inline _sens SourceFor(int device, int element) {
  _sens s;
  FillHidSource(device, element, &s);
  s.hsrcDevice = nullptr;
  s.hsrcElement = nullptr;
  s.hsrcDisconnected = 1;
  return s;
}

}  // namespace zm::testing
