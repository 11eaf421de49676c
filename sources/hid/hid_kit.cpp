/*
 * Lists hidraw devices from sysfs, opens their nodes and keeps their decoded input values current
 * on a background thread. HIDBuildDeviceList fills one HIDDeviceRecord per device from its report
 * descriptor, its uevent and its USB parent, and builds element records over an array of atomic
 * values. It then starts the Reader, whose epoll thread drains each readable node through the
 * record's HidReportDecoder into those atomics, while the getters read them from other threads and
 * feature values are fetched on request by ioctl. The single Kit owns every record, and releasing
 * the list stops the reader before nodes are closed and records freed.
 */
#include "sources/hid/hid_kit.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/display_news.h"
#include "platform/event_fd.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "sources/hid/hid_usage_names.h"

namespace zm {

namespace fs = std::filesystem;

namespace {

// Largest report the kernel hands out in one read.
constexpr size_t kReadBufferBytes = 16384;
// Largest report descriptor (the kernel's own limit).
constexpr size_t kMaxDescriptorBytes = 4096;

// One thread waits in epoll on the open nodes and on an eventfd that Stop signals. The eventfd is
// registered with a null pointer, which is how Run tells it apart from a device.
class Reader {
 public:
  ~Reader() { Stop(); }

  // Starts the thread over the open devices; false when there is nothing to wait on.
  bool Start(const std::vector<HIDDeviceRecord*>& devices) {
    // Stops any running thread first, so Start can be called again for a new list.
    Stop();
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wake_ < 0) {
      Close();
      return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    int added = 0;
    for (HIDDeviceRecord* d : devices) {
      // Devices whose node did not open are left out.
      if (d->deviceInterface < 0) continue;
      epoll_event de{};
      de.events = EPOLLIN | EPOLLRDHUP;
      de.data.ptr = d;
      if (epoll_ctl(epoll_, EPOLL_CTL_ADD, d->deviceInterface, &de) == 0) ++added;
      else d->gone.store(true, std::memory_order_release);
    }
    // With no device registered, no thread starts and the descriptors are closed.
    if (added == 0) {
      Close();
      return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  // Wakes the thread through the eventfd and joins it before closing the descriptors it waits on.
  // When no thread runs, it only closes them.
  void Stop() {
    if (thread_.joinable()) {
      SignalEventFd(wake_);
      thread_.join();
    }
    Close();
  }

 private:
  void Close() {
    if (epoll_ >= 0) close(epoll_);
    if (wake_ >= 0) close(wake_);
    epoll_ = wake_ = -1;
  }

  // Also removes the node from epoll so a hung-up node stops waking the loop. The descriptor stays
  // open until HIDReleaseAllDeviceQueues closes it.
  void Gone(HIDDeviceRecord* d) {
    d->gone.store(true, std::memory_order_release);
    epoll_ctl(epoll_, EPOLL_CTL_DEL, d->deviceInterface, nullptr);
    RaiseDisplayNews();  // the device leaves the browser
  }

  // Each read returns one report. The loop ends only on EAGAIN, so the node must be non-blocking,
  // as DefaultOpen opens it.
  void Drain(HIDDeviceRecord* d) {
    for (;;) {
      const ssize_t n = read(d->deviceInterface, buffer_, sizeof buffer_);
      if (n > 0) {
        d->decoder.Decode(buffer_, static_cast<size_t>(n), d->values.get());
        RaiseDisplayNews();  // the element values in the HID browser
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      // A read of 0 or any other error marks the device gone.
      Gone(d);  // end of file, ENODEV, EIO, ...
      return;
    }
  }

  // Runs until the wake event arrives or epoll_wait fails with anything but EINTR.
  void Run() {
    epoll_event events[16];
    for (;;) {
      const int n = epoll_wait(epoll_, events, 16, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      for (int i = 0; i < n; ++i) {
        auto* d = static_cast<HIDDeviceRecord*>(events[i].data.ptr);
        // The wake event ends the thread even when other events remain in the batch.
        if (d == nullptr) return;  // asked to stop
        if (d->gone.load(std::memory_order_relaxed)) continue;
        if (events[i].events & EPOLLIN) Drain(d);
        // Checked after draining, so reports already queued are decoded before the device is
        // marked gone.
        if (!d->gone.load(std::memory_order_relaxed) &&
            (events[i].events & (EPOLLHUP | EPOLLERR | EPOLLRDHUP)))
          Gone(d);
      }
    }
  }

  int epoll_ = -1;
  int wake_ = -1;
  std::thread thread_;
  // Used only by the reader thread.
  uint8_t buffer_[kReadBufferBytes];
};

// Non-blocking, as Drain requires.
int DefaultOpen(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// The records are held by unique_ptr, so the raw pointers given to the reader, to element records
// and to callers stay valid until the list is released. unopened counts matching devices whose
// node failed to open.
struct Kit {
  std::vector<std::unique_ptr<HIDDeviceRecord>> devices;
  std::string sysRoot = "/sys";
  std::string devRoot = "/dev";
  HIDNodeOpener opener;
  HIDFeatureGetter featureGetter;
  Reader reader;
  int unopened = 0;
};

Kit& TheKit() {
  static Kit kit;
  return kit;
}

// Reads up to maxBytes and strips trailing newlines, CRs and spaces; a missing file gives an empty
// string.
std::string ReadText(const fs::path& file, size_t maxBytes = 4096) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string text(maxBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(maxBytes));
  text.resize(static_cast<size_t>(in.gcount()));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

// from_chars stops at the first non-hex character, so "046d" gives 0x46D. Fails when there are no
// digits or the value overflows.
bool ParseHex(std::string_view text, uint32_t* out) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (text.empty()) return false;
  uint32_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (r.ec != std::errc()) return false;
  *out = v;
  return true;
}

struct UeventInfo {
  uint32_t bus = 0;
  uint32_t vendor = 0;
  uint32_t product = 0;
  std::string name;
};

// "HID_ID=0003:0000046D:0000C215" and "HID_NAME=...".
UeventInfo ReadUevent(const fs::path& file) {
  // With the example above: bus 3, vendor 0x46D, product 0xC215. Fields stay 0 when the line or
  // one of its colons is missing.
  UeventInfo info;
  const std::string text = ReadText(file, 8192);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    if (line.starts_with("HID_ID=")) {
      line.remove_prefix(7);
      const size_t a = line.find(':');
      const size_t b = a == std::string_view::npos ? a : line.find(':', a + 1);
      if (b != std::string_view::npos) {
        ParseHex(line.substr(0, a), &info.bus);
        ParseHex(line.substr(a + 1, b - a - 1), &info.vendor);
        ParseHex(line.substr(b + 1), &info.product);
      }
    } else if (line.starts_with("HID_NAME=")) {
      info.name = std::string(line.substr(9));
    }
    pos = end + 1;
  }
  return info;
}

// Number of "hidrawN", or -1.
int NodeNumber(const std::string& name) {
  // "hidraw12" gives 12; any other name gives -1.
  if (!name.starts_with("hidraw")) return -1;
  const auto n = ParseInt(std::string_view(name).substr(6));
  if (!n || *n < 0 || *n > std::numeric_limits<int>::max()) return -1;
  return static_cast<int>(*n);
}

bool MatchesFilter(const HidDescriptorInfo& info, int32_t usagePage, int32_t usage) {
  // Page and usage both 0 match every device; otherwise a top-level application collection must
  // match both.
  if (usagePage == 0 && usage == 0) return true;
  for (const HidApplication& a : info.applications)
    if (a.usagePage == usagePage && a.usage == usage) return true;
  return false;
}

void SetName(char* field, std::string_view text) { CopyToField(field, kHIDNameBytes, text); }

// Fills a device record from its sysfs directory; false when it has no usable descriptor.
bool ReadDevice(const fs::path& classDir, HIDDeviceRecord* d) {
  std::error_code ec;
  fs::path hidDir = classDir / "device";
  // Resolving the "device" link makes its parents the real bus hierarchy; on failure the link path
  // itself is used.
  fs::path real = fs::canonical(hidDir, ec);
  if (ec) real = hidDir;

  {
    std::ifstream in(hidDir / "report_descriptor", std::ios::binary);
    if (!in) return false;
    // At most kMaxDescriptorBytes are read; an empty descriptor makes the device unusable.
    std::string bytes(kMaxDescriptorBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.empty()) return false;
    d->descriptor = ParseReportDescriptor(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // A malformed or truncated descriptor is kept with whatever parsed and only reported on
    // stderr.
    if (!d->descriptor.complete || d->descriptor.truncated)
      std::fprintf(stderr, "zalMora: %s: report descriptor %s; %zu elements kept\n",
                   classDir.filename().c_str(), d->descriptor.complete ? "beyond the limits" : "malformed",
                   d->descriptor.elements.size());
  }

  const UeventInfo ue = ReadUevent(hidDir / "uevent");
  // The uevent ids come first; a USB parent found below overrides them.
  d->vendorID = static_cast<int32_t>(ue.vendor);
  d->productID = static_cast<int32_t>(ue.product);
  std::string product = ue.name;

  // The USB device above the HID device (through its interface) has the ids, the release number
  // and the product string. Only for devices on USB: a Bluetooth device may sit below a USB
  // adapter, whose ids are not the device's.
  constexpr uint32_t kBusUsb = 0x03;
  fs::path up = real.parent_path();
  // Checks the parent and up to two more levels for the first directory with idVendor; continue
  // still climbs one level. The walk stops at the root.
  for (int level = 0; ue.bus == kBusUsb && level < 3 && !up.empty() && up != up.root_path();
       ++level, up = up.parent_path()) {
    if (!fs::exists(up / "idVendor", ec)) continue;
    uint32_t v = 0;
    if (ParseHex(ReadText(up / "idVendor"), &v)) d->vendorID = static_cast<int32_t>(v);
    if (ParseHex(ReadText(up / "idProduct"), &v)) d->productID = static_cast<int32_t>(v);
    if (ParseHex(ReadText(up / "bcdDevice"), &v)) d->version = static_cast<int32_t>(v);
    const std::string usbProduct = ReadText(up / "product", kHIDNameBytes * 2);
    if (!usbProduct.empty()) product = usbProduct;
    // Taken from that USB directory's name, such as "3-1.4".
    d->locationID = HIDLocationFromUsbName(up.filename().string());
    break;
  }
  SetName(d->product, product);
  return true;
}

void MakeElements(HIDDeviceRecord* d) {
  const auto& parsed = d->descriptor.elements;
  // At least one slot, so the array exists even with no elements. values[i] belongs to element i,
  // matching the decoder's indexes.
  d->values = std::make_unique<std::atomic<int32_t>[]>(parsed.size() == 0 ? 1 : parsed.size());
  d->elements.reserve(parsed.size());
  for (size_t i = 0; i < parsed.size(); ++i) {
    const HidParsedElement& p = parsed[i];
    auto e = std::make_unique<HIDElementRecord>();
    e->type = p.type;
    e->usagePage = p.usagePage;
    e->usage = p.usage;
    e->cookie = p.cookie;
    e->min = p.min;
    e->max = p.max;
    e->scaledMin = p.physicalMin;
    e->scaledMax = p.physicalMax;
    e->relative = p.relative ? 1 : 0;
    SetName(e->name, HIDUsageName(p.usagePage, p.usage));
    // The calibration range starts inverted: calMin at the logical maximum, calMax at the minimum.
    e->calMin = p.max;
    e->calMax = p.min;
    e->userMin = 0;
    e->userMax = 0;
    e->device = d;
    e->index = static_cast<int32_t>(i);
    // Points into d->values, so it lives exactly as long as the record.
    e->value = &d->values[i];
    e->layout = p;
    d->elements.push_back(std::move(e));
  }
  // Built from the same descriptor, so its element indexes match the values array.
  d->decoder = HidReportDecoder(d->descriptor);
}

// All four input types answer to the input mask; unknown types match no mask.
bool TypeInMask(int32_t type, int mask) {
  if (type >= kHIDElementTypeInputMisc && type <= kHIDElementTypeInputScanCodes)
    return mask & kHIDElementTypeMaskInput;
  if (type == kHIDElementTypeOutput) return mask & kHIDElementTypeMaskOutput;
  if (type == kHIDElementTypeFeature) return mask & kHIDElementTypeMaskFeature;
  if (type == kHIDElementTypeCollection) return mask & kHIDElementTypeMaskCollection;
  return false;
}

// Linear scan for the first element at or after `from` whose type is in the mask.
HIDElementRecord* WalkFrom(HIDDeviceRecord* d, size_t from, int mask) {
  for (size_t i = from; i < d->elements.size(); ++i)
    if (TypeInMask(d->elements[i]->type, mask)) return d->elements[i].get();
  return nullptr;
}

HIDElementRecord* ElementByCookie(HIDDeviceRecord* d, int32_t cookie) {
  if (d == nullptr || cookie < 1 || static_cast<size_t>(cookie) > d->elements.size()) return nullptr;
  // Cookies are 1-based positions, so cookie c sits at elements[c - 1]; the check confirms it.
  HIDElementRecord* e = d->elements[static_cast<size_t>(cookie) - 1].get();
  return e->cookie == cookie ? e : nullptr;
}

}  // namespace

// The bus goes in bits 24-31 and each port in 4 bits from bit 20 down, six ports at most; a port
// above 15 keeps only its low 4 bits. "3-1.4" gives 0x03000000 | 1 << 20 | 4 << 16 = 0x03140000. A
// non-numeric part or a bus above 255 gives 0.
int32_t HIDLocationFromUsbName(const std::string& name) {
  // "<bus>-<port>[.<port>...]"
  const size_t dash = name.find('-');
  if (dash == std::string::npos) return 0;
  const auto bus = ParseInt(std::string_view(name).substr(0, dash));
  if (!bus || *bus < 0 || *bus > 255) return 0;
  uint32_t location = static_cast<uint32_t>(*bus) << 24;
  int shift = 20;
  std::string_view rest = std::string_view(name).substr(dash + 1);
  while (!rest.empty() && shift >= 0) {
    const size_t dot = rest.find('.');
    const auto port = ParseInt(rest.substr(0, dot));
    if (!port || *port < 0) return 0;
    location |= (static_cast<uint32_t>(*port) & 0xF) << shift;
    shift -= 4;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return static_cast<int32_t>(location);
}

// Replaces the whole list and returns true when at least one device was kept. Nodes are sorted by
// number, so hidraw2 comes before hidraw10.
bool HIDBuildDeviceList(int32_t usagePage, int32_t usage) {
  Kit& kit = TheKit();
  HIDReleaseDeviceList();
  kit.unopened = 0;

  std::vector<std::pair<int, fs::path>> nodes;
  std::error_code ec;
  const fs::path classRoot = fs::path(kit.sysRoot) / "class" / "hidraw";
  // A missing class directory or a read error ends the listing quietly.
  for (fs::directory_iterator it(classRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const int n = NodeNumber(it->path().filename().string());
    if (n >= 0) nodes.emplace_back(n, it->path());
  }
  std::sort(nodes.begin(), nodes.end());

  std::vector<HIDDeviceRecord*> open;
  for (const auto& [number, dir] : nodes) {
    auto d = std::make_unique<HIDDeviceRecord>();
    if (!ReadDevice(dir, d.get())) continue;
    // Filtered before opening, so devices that do not match are never opened.
    if (!MatchesFilter(d->descriptor, usagePage, usage)) continue;
    d->sysfsName = dir.filename().string();
    d->node = (fs::path(kit.devRoot) / d->sysfsName).string();
    d->deviceInterface = kit.opener ? kit.opener(d->node) : DefaultOpen(d->node);
    if (d->deviceInterface < 0) {
      ++kit.unopened;
      continue;
    }
    // Elements and values must exist before the reader can decode into them.
    MakeElements(d.get());
    open.push_back(d.get());
    kit.devices.push_back(std::move(d));
  }
  if (kit.unopened > 0)
    std::fprintf(stderr, "zalMora: %d HID device(s) could not be opened (no permission?)\n", kit.unopened);
  // Started only once every record is in kit.devices. If it fails to start, the devices stay
  // listed but their values are never updated.
  kit.reader.Start(open);
  return !kit.devices.empty();
}

int HIDCountDevices() { return static_cast<int>(TheKit().devices.size()); }

int HIDCountUnopenedDevices() { return TheKit().unopened; }

HIDDeviceRecord* HIDGetFirstDevice() {
  Kit& kit = TheKit();
  return kit.devices.empty() ? nullptr : kit.devices.front().get();
}

// Linear search; null for the last device or for a pointer not in the list.
HIDDeviceRecord* HIDGetNextDevice(HIDDeviceRecord* device) {
  Kit& kit = TheKit();
  for (size_t i = 0; i + 1 < kit.devices.size(); ++i)
    if (kit.devices[i].get() == device) return kit.devices[i + 1].get();
  return nullptr;
}

HIDElementRecord* HIDGetFirstDeviceElement(HIDDeviceRecord* device, int typeMask) {
  return device == nullptr ? nullptr : WalkFrom(device, 0, typeMask);
}

HIDElementRecord* HIDGetNextDeviceElement(HIDElementRecord* element, int typeMask) {
  if (element == nullptr || element->device == nullptr) return nullptr;
  // Continues the walk just past the element's own index.
  return WalkFrom(element->device, static_cast<size_t>(element->index) + 1, typeMask);
}

// The element records of a gone device stay in memory until the list is released, but they count
// as invalid.
bool HIDIsValidElement(HIDDeviceRecord* device, HIDElementRecord* element) {
  return device != nullptr && element != nullptr && element->device == device &&
         !device->gone.load(std::memory_order_acquire);
}

// No gone check: a departed device returns its last decoded value.
int32_t HIDGetElementValue(HIDDeviceRecord* device, HIDElementRecord* element) {
  if (device == nullptr || element == nullptr || element->device != device) return 0;
  return element->value->load(std::memory_order_relaxed);
}

int32_t HIDDeviceGetElementValue(HIDDeviceRecord* device, int32_t cookie, int32_t* value) {
  // Zeroed first, so every failure leaves 0 behind.
  if (value != nullptr) *value = 0;
  if (device == nullptr || value == nullptr) return kHIDErrorBadArgument;
  if (device->gone.load(std::memory_order_acquire)) return kHIDErrorNotAttached;
  if (device->deviceInterface < 0) return kHIDErrorNotOpen;
  HIDElementRecord* e = ElementByCookie(device, cookie);
  if (e == nullptr) return kHIDErrorBadArgument;
  *value = e->value->load(std::memory_order_relaxed);
  return kHIDSuccess;
}

// Reads one feature element by asking the device for its whole report.
int32_t HIDDeviceQueryElementValue(HIDDeviceRecord* device, int32_t cookie, int32_t* value) {
  if (value != nullptr) *value = 0;
  if (device == nullptr || value == nullptr) return kHIDErrorBadArgument;
  if (device->gone.load(std::memory_order_acquire)) return kHIDErrorNotAttached;
  if (device->deviceInterface < 0) return kHIDErrorNotOpen;
  HIDElementRecord* e = ElementByCookie(device, cookie);
  if (e == nullptr) return kHIDErrorBadArgument;
  // Only feature elements of 1..32 bits can be extracted.
  if (e->type != kHIDElementTypeFeature || e->layout.reportSize <= 0 || e->layout.reportSize > 32)
    return kHIDErrorUnsupported;
  // A feature of report 2 that ends at bit 12 gives 2 bytes and a buffer of 3.
  const int length = ReportByteLength(device->descriptor, kHIDElementTypeFeature, e->layout.reportID);
  if (length <= 0 || length > kHidMaxReportBytes) return kHIDErrorUnsupported;
  // The first byte asks for the report: its number, or 0 for a device without numbered reports.
  // One byte more than the report, for the report number in front of the answer.
  const bool numbered = device->descriptor.usesReportIDs || e->layout.reportID != 0;
  std::vector<uint8_t> buf(static_cast<size_t>(length) + 1, 0);
  buf[0] = numbered ? static_cast<uint8_t>(e->layout.reportID) : 0;
  const Kit& kit = TheKit();
  int n = 0;
  if (kit.featureGetter) {
    n = kit.featureGetter(device->deviceInterface, buf.data(), buf.size());
  } else {
    n = ioctl(device->deviceInterface, HIDIOCGFEATURE(buf.size()), buf.data());
    // ioctl failures become negative errno values, so both paths share the checks below.
    if (n < 0) n = -errno;
  }
  if (n < 0) {
    if (n == -ENODEV) return kHIDErrorNotAttached;
    if (n == -EIO) return kHIDErrorIOError;
    return kHIDErrorUnsupported;  // not a hidraw node, or the device has no such report
  }
  // A numbered report comes back behind its number. An unnumbered one comes back bare, as the
  // hidraw interface describes it, or behind a 0 byte, as the USB HID driver hands it over;
  // the length of the answer tells which.
  const size_t got = std::min(static_cast<size_t>(n), buf.size());
  // Unnumbered 2-byte report in a 3-byte buffer: a 2-byte answer is bare (skip 0), a 3-byte one
  // has a leading 0 (skip 1). A numbered report always skips its id byte.
  const size_t skip = (numbered || got > static_cast<size_t>(length)) ? 1 : 0;
  // An answer with no report bytes after the skip counts as an I/O error.
  if (got <= skip) return kHIDErrorIOError;
  *value = ExtractReportBits(buf.data() + skip, got - skip, e->layout.bitOffset,
                             e->layout.reportSize, e->min < 0);
  return kHIDSuccess;
}

void HIDReleaseAllDeviceQueues() {
  Kit& kit = TheKit();
  // The reader is stopped before the nodes close, so its thread never reads a closed descriptor.
  // The records remain, and queries on them return kHIDErrorNotOpen.
  kit.reader.Stop();
  for (auto& d : kit.devices) {
    if (d->deviceInterface >= 0) close(d->deviceInterface);
    d->deviceInterface = -1;
  }
}

void HIDReleaseDeviceList() {
  HIDReleaseAllDeviceQueues();
  // Records are freed only after the reader has stopped using them.
  TheKit().devices.clear();
}

void SetHIDSysfsRoot(const std::string& root) { TheKit().sysRoot = root; }
void SetHIDDeviceRoot(const std::string& root) { TheKit().devRoot = root; }
void SetHIDNodeOpener(HIDNodeOpener opener) { TheKit().opener = std::move(opener); }
void SetHIDFeatureGetter(HIDFeatureGetter getter) { TheKit().featureGetter = std::move(getter); }

void ResetHIDKit() {
  Kit& kit = TheKit();
  // Restores the /sys and /dev roots, the default open and the ioctl feature read.
  HIDReleaseDeviceList();
  kit.sysRoot = "/sys";
  kit.devRoot = "/dev";
  kit.opener = nullptr;
  kit.featureGetter = nullptr;
  kit.unopened = 0;
}

}  // namespace zm
