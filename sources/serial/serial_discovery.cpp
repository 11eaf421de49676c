/*
 * Builds the list of USB serial devices in two passes. The first maps each tty name to one
 * /dev/serial/by-id link that points at it. The second keeps the entries of the sysfs tty class
 * whose resolved device path runs through a USB component, and sorts them so that shorter names
 * come first. Each kept tty gets its path under devRoot and its by-id name, or its own tty name
 * when it has none. Filesystem errors skip an entry or end a directory walk; they never throw.
 */
#include "sources/serial/serial_discovery.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "platform/text.h"

namespace zm {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxNameLength = 127;
constexpr size_t kMaxPathLength = 1023;

// True when a path component is a USB bus or port ("usb1", ...).
bool IsOnUsb(const fs::path& devicePath) {
  for (const auto& part : devicePath) {
    const std::string s = part.string();
    // "usb1" passes: it is longer than three characters, starts with "usb" and has a digit in
    // fourth place; "usb" alone or "usbmisc" fails.
    if (s.size() > 3 && s.compare(0, 3, "usb") == 0 && std::isdigit(static_cast<unsigned char>(s[3])))
      return true;
  }
  return false;
}

// ttyUSB2 before ttyUSB10.
bool TtyOrder(const std::string& a, const std::string& b) {
  // Length decides first, so "ttyUSB2" (7 chars) precedes "ttyUSB10" (8); names of equal length,
  // such as ttyACM0 and ttyUSB0, compare as text.
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

SysfsSerialDeviceFinder::SysfsSerialDeviceFinder(std::string sysRoot, std::string devRoot)
    : sysRoot(std::move(sysRoot)), devRoot(std::move(devRoot)) {}

std::vector<SerialDeviceEntry> SysfsSerialDeviceFinder::findSerialDevices() {
  std::error_code ec;
  // tty name -> stable by-id name.
  std::map<std::string, std::string> byId;
  const fs::path byIdDir = fs::path(devRoot) / "serial" / "by-id";
  // With the error_code overloads, a missing by-id directory leaves the map empty and an error
  // during the walk ends the loop.
  for (fs::directory_iterator it(byIdDir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code linkError;
    if (!it->is_symlink(linkError)) continue;
    const fs::path target = fs::read_symlink(it->path(), linkError);
    if (linkError) continue;
    const std::string tty = target.filename().string();
    const std::string name = it->path().filename().string();
    auto found = byId.find(tty);
    // When several links point at one tty, the lexicographically smallest link name wins, whatever
    // order the directory lists them in.
    if (found == byId.end() || name < found->second) byId[tty] = name;  // stable choice
  }

  std::vector<std::string> ttys;
  ec.clear();
  const fs::path classDir = fs::path(sysRoot) / "class" / "tty";
  for (fs::directory_iterator it(classDir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code deviceError;
    // A tty without a device link fails to resolve here and is skipped.
    const fs::path device = fs::canonical(it->path() / "device", deviceError);
    if (deviceError || !IsOnUsb(device)) continue;
    ttys.push_back(it->path().filename().string());
  }
  std::sort(ttys.begin(), ttys.end(), TtyOrder);

  std::vector<SerialDeviceEntry> entries;
  for (const std::string& tty : ttys) {
    SerialDeviceEntry entry;
    entry.path = (fs::path(devRoot) / tty).string();
    auto found = byId.find(tty);
    entry.name = found != byId.end() ? found->second : tty;
    // An overlong path drops the entry, while an overlong name is only passed through CutUtf8 with
    // kMaxNameLength.
    if (entry.path.size() > kMaxPathLength) continue;
    entry.name = std::string(CutUtf8(entry.name, kMaxNameLength));
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace zm
