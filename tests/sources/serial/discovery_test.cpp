// Finding USB serial ttys in a fake sysfs tree, and a scan that finds nothing to open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "sources/serial/serial_discovery.h"
#include "sources/serial/serial_driver.h"

namespace zm {
namespace {

namespace fs = std::filesystem;

// Builds a fake sys and dev tree in a temporary directory named with the process id, so separate
// test processes do not share a tree.
class SerialDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("zm_serial_sysfs_" + std::to_string(::getpid()));
    // Leftovers from an earlier run with the same pid are removed first, because create_symlink
    // fails when the link already exists.
    fs::remove_all(root);
    fs::create_directories(root / "dev" / "serial" / "by-id");
  }
  void TearDown() override { fs::remove_all(root); }

  // A tty in class/tty whose device link points at devices/<devicePath> (created unless dangling).
  void AddTty(const std::string& tty, const std::string& devicePath, bool dangling = false) {
    const fs::path dir = root / "sys" / "class" / "tty" / tty;
    fs::create_directories(dir);
    // An empty devicePath leaves the tty without a device link, as for a virtual console.
    if (devicePath.empty()) return;
    if (!dangling) fs::create_directories(root / "sys" / "devices" / devicePath);
    // The link sits in root/sys/class/tty/<tty>, so going up three levels reaches root/sys and the
    // link resolves to root/sys/devices/<devicePath>; a dangling one points at a directory that
    // was never created.
    fs::create_symlink(fs::path("../../../devices") / devicePath, dir / "device");
  }
  void AddById(const std::string& name, const std::string& tty) {
    // From root/dev/serial/by-id, "../.." is root/dev, so the link resolves to root/dev/<tty>.
    fs::create_symlink(fs::path("../..") / tty, root / "dev" / "serial" / "by-id" / name);
  }

  fs::path root;
};

TEST_F(SerialDiscovery, FindsUsbTtysNamedByTheirStableLinks) {
  const std::string usb = "pci0000:00/0000:00:14.0/usb1/1-2/";
  AddTty("ttyUSB0", usb + "1-2:1.0/ttyUSB0");
  AddTty("ttyUSB10", usb + "1-3:1.0/ttyUSB10");
  AddTty("ttyACM1", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0");
  AddTty("ttyS0", "platform/serial8250/tty/ttyS0");    // built-in port: left out
  AddTty("tty0", "");                                  // virtual console: left out
  AddTty("ttyUSB3", usb + "1-4:1.0/ttyUSB3", true);    // device gone: left out
  AddById("usb-FTDI_FT232R_USB_UART_A7004-if00-port0", "ttyUSB0");
  AddById("usb-Other_Thing-if00", "ttyS7");            // names a tty that is not found
  const std::string longName = "usb-" + std::string(200, 'x');
  AddById(longName, "ttyUSB10");

  SysfsSerialDeviceFinder finder((root / "sys").string(), (root / "dev").string());
  const auto found = finder.findSerialDevices();
  // Only the three USB ttys with a live device are expected, in the order ttyACM1, ttyUSB0,
  // ttyUSB10.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].path, (root / "dev" / "ttyACM1").string());
  // ttyACM1 has no by-id link, so the tty name is expected as its name.
  EXPECT_EQ(found[0].name, "ttyACM1");
  EXPECT_EQ(found[1].path, (root / "dev" / "ttyUSB0").string());
  EXPECT_EQ(found[1].name, "usb-FTDI_FT232R_USB_UART_A7004-if00-port0");
  EXPECT_EQ(found[2].path, (root / "dev" / "ttyUSB10").string());
  // The by-id name is 204 characters long and is expected to be cut to its first 127.
  EXPECT_EQ(found[2].name, longName.substr(0, 127));
}

TEST_F(SerialDiscovery, MissingTreeFindsNothing) {
  // Roots that do not exist are expected to give an empty list rather than an error.
  SysfsSerialDeviceFinder finder((root / "nothing").string(), (root / "nothing").string());
  EXPECT_TRUE(finder.findSerialDevices().empty());
}

// One path does not exist and one is empty, so neither opens; afterwards port 0 is out of range,
// and the reads and commands on it are expected to give the defaults checked below. The state is
// reset at both ends so these globals do not leak into other tests.
TEST(SerialScan, DevicesThatDoNotOpenAreLeftOut) {
  ResetSerialDriverState();
  ListSerialDeviceFinder finder({{"/nonexistent/ttyUSB0", "gone"}, {"", "empty"}});
  SetSerialDeviceFinder(&finder);
  EXPECT_EQ(initSerialDevicePorts(), 0);
  EXPECT_EQ(deviceCount.load(), 0);
  EXPECT_TRUE(gSerialPorts.empty());
  EXPECT_EQ(getInputData(0, 0), 0.0f);
  EXPECT_STREQ(getDeviceName(0), "");
  EXPECT_TRUE(queryInputSettings(0));
  EXPECT_FALSE(startGrabData(0));
  ResetSerialDriverState();
}

}  // namespace
}  // namespace zm
