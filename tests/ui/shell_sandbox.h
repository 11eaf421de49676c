// The sandbox of the tests that start the real shell on the offscreen platform: preferences in the
// test's temporary directory, an empty HID device tree there (unless the test installs a fake one
// of its own), and no WandLink module. LeaveShellSandbox puts the real places back.
#pragma once

// The HID kit first: a field of its records is named like Qt's "slots" keyword macro.
#include "sources/hid/hid_kit.h"

#include <filesystem>
#include <string>
#include <string_view>

#include "config/prefs.h"
#include "sources/wii/wii_bundle.h"

namespace zm::test {

inline void* NoWandLink(std::string_view) { return nullptr; }

inline void EnterShellSandbox(const std::string& root, bool emptyDeviceTree = true) {
  SetPrefsDirectory(root + "/prefs");
  if (emptyDeviceTree) {
    std::filesystem::create_directories(root + "/sys/class/hidraw");
    SetHIDSysfsRoot(root + "/sys");
    SetHIDDeviceRoot(root + "/dev");
  }
  SetWiiBundleLookupForTests(&NoWandLink);
}

inline void LeaveShellSandbox() {
  ResetWiiBundle();
  SetWiiBundleLookupForTests(nullptr);
  SetHIDSysfsRoot("/sys");
  SetHIDDeviceRoot("/dev");
  SetPrefsDirectory("");
  ResetPrefsState();
}

}  // namespace zm::test
