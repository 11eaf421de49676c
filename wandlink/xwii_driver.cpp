// The libxwiimote backend.
//
// BlueZ pairs and connects remotes; the kernel's hid-wiimote driver then offers each one as a HID
// device. A search watches (with an xwii monitor) for a remote device that no slot uses yet, newly
// connected or already there, and opens it. Each open remote has a reader thread that decodes the
// core interface (buttons, accelerometer, IR camera) through libxwiimote and the Nunchuk's own
// input device directly, and hands the values to the slot's callbacks. Disconnections and search
// results reach the slots on the GUI thread, in deliverEvents.
//
// A device watch (a udev monitor of Bluetooth adapters, radio switches and HID devices) tells the
// program when asking again can give another answer, so that nothing is asked on a timer while no
// adapter or remote comes or goes. An adapter found missing is only looked for again when the
// watch reports one.
#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>
#include <fcntl.h>
#include <libudev.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xwiimote.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "wandlink/wii_driver.h"
#include "wandlink/xwii_decode.h"

namespace zm {
namespace {

struct AdapterState {
  bool present = false;
  bool up = false;
};

// The local Bluetooth adapters: any present, any powered on. A machine without Bluetooth support
// fails at the socket and reports none.
AdapterState ReadAdapters() {
  AdapterState st;
  const int s = socket(AF_BLUETOOTH, SOCK_RAW | SOCK_CLOEXEC, BTPROTO_HCI);
  if (s < 0) return st;
  alignas(hci_dev_list_req) unsigned char buf[sizeof(hci_dev_list_req) +
                                              HCI_MAX_DEV * sizeof(hci_dev_req)] = {};
  auto* list = reinterpret_cast<hci_dev_list_req*>(buf);
  list->dev_num = HCI_MAX_DEV;
  if (ioctl(s, HCIGETDEVLIST, list) == 0) {
    const int n = std::min<int>(list->dev_num, HCI_MAX_DEV);
    st.present = n > 0;
    for (int i = 0; i < n; ++i) {
      hci_dev_info info{};
      if (hci_devinfo(list->dev_req[i].dev_id, &info) == 0 && hci_test_bit(HCI_UP, &info.flags))
        st.up = true;
    }
  }
  close(s);
  return st;
}

class XwiiDriver;

class XwiiRemote final : public WiiRemote {
 public:
  XwiiRemote(XwiiDriver& driver, std::string path, xwii_iface* iface);
  ~XwiiRemote() override;

  bool isConnected() override { return !gone_.load() && !closed_; }
  void closeConnection() override;
  bool isExpansionPortAttached() override {
    return !closed_ && !gone_.load() && !FindNunchukInputNode(path_).empty();
  }
  void setExpansionPortEnabled(bool enabled) override;
  void setDelegate(WiiRemoteDelegate* d) override { delegate_.store(d); }
  void setMotionSensorEnabled(bool enabled) override { SetInterface(XWII_IFACE_ACCEL, enabled); }
  void setIRSensorEnabled(bool enabled) override { SetInterface(XWII_IFACE_IR, enabled); }
  double batteryLevel() override;
  bool setForceFeedbackEnabled(bool enabled) override;
  int setLEDEnabled(bool led1, bool led2, bool led3, bool led4) override;

  const std::string& path() const { return path_; }
  bool closed() const { return closed_; }
  // GUI thread: true once, when the reader found the remote gone.
  bool TakeGone() {
    if (!gone_.load() || goneReported_ || closed_) return false;
    goneReported_ = true;
    return true;
  }
  WiiRemoteDelegate* delegate() const { return delegate_.load(); }

 private:
  void SetInterface(unsigned iface, bool enabled);
  void Wake();
  void StopReader();
  void ReadLoop();
  void ReadCore(std::vector<xwii_event>& events);
  void ReadNunchuk();

  XwiiDriver& driver_;
  const std::string path_;
  std::mutex mutex_;  // guards iface_ and nunchukFd_ between the GUI thread and the reader
  xwii_iface* iface_;
  int nunchukFd_ = -1;
  int wakeFd_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> gone_{false};
  std::atomic<WiiRemoteDelegate*> delegate_{nullptr};
  bool closed_ = false;
  bool goneReported_ = false;
  // Nunchuk readings gathered until the end of a report (reader thread only).
  int nunchukAccel_[3] = {0, 0, 0};
  int nunchukStick_[2] = {0, 0};
  bool nunchukAccelChanged_ = false;
  bool nunchukStickChanged_ = false;
};

class XwiiDiscovery final : public WiiRemoteDiscovery {
 public:
  explicit XwiiDiscovery(XwiiDriver& driver);
  ~XwiiDiscovery() override;
  void setDelegate(WiiRemoteDelegate* d) override { delegate_ = d; }
  int start() override;
  int stop() override;

  // GUI thread: looks for a remote no slot uses; hands it (or the error opening it) to the delegate.
  void Poll();

 private:
  XwiiDriver& driver_;
  WiiRemoteDelegate* delegate_ = nullptr;
  xwii_monitor* monitor_ = nullptr;
  bool listing_ = false;  // still listing the devices present at the start
};

class XwiiDriver final : public WiiDriver {
 public:
  XwiiDriver();
  ~XwiiDriver() override;
  bool isBluetoothAvailable() override { return Adapters().present; }
  bool isBluetoothPoweredOn() override { return Adapters().up; }
  std::unique_ptr<WiiRemoteDiscovery> createDiscovery() override {
    return std::make_unique<XwiiDiscovery>(*this);
  }
  bool deliverEvents() override;
  int eventFd() override { return watch_ != nullptr ? udev_monitor_get_fd(watch_) : -1; }

  // Devices that refused to open while listed at a search start: a retried search skips them (so
  // a permission problem is not announced every retry); a device connected again is tried again.
  std::set<std::string> refused;

  bool Claimed(const std::string& path) const {
    for (const XwiiRemote* r : remotes_)
      if (!r->closed() && r->path() == path) return true;
    return false;
  }
  void Add(XwiiRemote* r) { remotes_.push_back(r); }
  void Remove(XwiiRemote* r) { std::erase(remotes_, r); }
  void Add(XwiiDiscovery* d) { discoveries_.push_back(d); }
  void Remove(XwiiDiscovery* d) { std::erase(discoveries_, d); }

 private:
  AdapterState Adapters() {
    const auto now = std::chrono::steady_clock::now();
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - adaptersTime_).count();
    if (AskAdaptersAgain(adaptersRead_, adapters_.present, watch_ != nullptr, adaptersChanged_,
                         since)) {
      adapters_ = ReadAdapters();
      adaptersTime_ = now;
      adaptersRead_ = true;
      adaptersChanged_ = false;
    }
    return adapters_;
  }
  // Takes what the watch holds; true when it reported anything.
  bool TakeWatchEvents();

  AdapterState adapters_;
  std::chrono::steady_clock::time_point adaptersTime_;
  bool adaptersRead_ = false;
  bool adaptersChanged_ = false;  // the watch reported an adapter or a radio switch
  udev* udev_ = nullptr;
  udev_monitor* watch_ = nullptr;
  std::vector<XwiiRemote*> remotes_;         // open remotes (GUI thread)
  std::vector<XwiiDiscovery*> discoveries_;  // every discovery (GUI thread)
};

// ---- XwiiRemote ----------------------------------------------------------------------------

XwiiRemote::XwiiRemote(XwiiDriver& driver, std::string path, xwii_iface* iface)
    : driver_(driver), path_(std::move(path)), iface_(iface) {
  driver_.Add(this);
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  xwii_iface_watch(iface_, true);
  reader_ = std::thread([this] { ReadLoop(); });
}

XwiiRemote::~XwiiRemote() {
  StopReader();
  if (iface_) xwii_iface_unref(iface_);
  if (nunchukFd_ >= 0) close(nunchukFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
  driver_.Remove(this);
}

void XwiiRemote::Wake() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

void XwiiRemote::StopReader() {
  if (!reader_.joinable()) return;
  stop_.store(true);
  Wake();
  reader_.join();
}

void XwiiRemote::closeConnection() {
  if (closed_) return;
  StopReader();
  std::lock_guard lock(mutex_);
  xwii_iface_close(iface_, XWII_IFACE_ALL);
  if (nunchukFd_ >= 0) close(nunchukFd_);
  nunchukFd_ = -1;
  closed_ = true;
}

void XwiiRemote::SetInterface(unsigned iface, bool enabled) {
  if (closed_) return;
  {
    std::lock_guard lock(mutex_);
    if (enabled)
      xwii_iface_open(iface_, iface);
    else
      xwii_iface_close(iface_, iface);
  }
  Wake();
}

void XwiiRemote::setExpansionPortEnabled(bool enabled) {
  if (closed_) return;
  int fd = -1;
  if (enabled) {
    const std::string node = FindNunchukInputNode(path_);
    if (!node.empty()) fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  {
    std::lock_guard lock(mutex_);
    if (nunchukFd_ >= 0) close(nunchukFd_);
    nunchukFd_ = fd;
  }
  Wake();
}

double XwiiRemote::batteryLevel() {
  if (closed_) return 0.0;
  std::lock_guard lock(mutex_);
  uint8_t capacity = 0;
  if (xwii_iface_get_battery(iface_, &capacity) != 0) return 0.0;
  return std::min(100, static_cast<int>(capacity)) / 100.0;
}

bool XwiiRemote::setForceFeedbackEnabled(bool enabled) {
  if (closed_) return false;
  std::lock_guard lock(mutex_);
  return xwii_iface_rumble(iface_, enabled) == 0;
}

int XwiiRemote::setLEDEnabled(bool led1, bool led2, bool led3, bool led4) {
  if (closed_) return -ENODEV;
  std::lock_guard lock(mutex_);
  const bool on[4] = {led1, led2, led3, led4};
  int result = 0;
  for (unsigned i = 0; i < 4; ++i) {
    const int r = xwii_iface_set_led(iface_, XWII_LED(i + 1), on[i]);
    if (r < 0 && result == 0) result = r;
  }
  return result;
}

void XwiiRemote::ReadLoop() {
  std::vector<xwii_event> events;
  events.reserve(64);
  while (!stop_.load()) {
    pollfd fds[3];
    int n = 0;
    fds[n++] = {wakeFd_, POLLIN, 0};
    int coreIndex = -1, nunchukIndex = -1;
    {
      std::lock_guard lock(mutex_);
      if (!gone_.load()) {
        const int fd = xwii_iface_get_fd(iface_);
        if (fd >= 0) {
          coreIndex = n;
          fds[n++] = {fd, POLLIN, 0};
        }
      }
      if (nunchukFd_ >= 0) {
        nunchukIndex = n;
        fds[n++] = {nunchukFd_, POLLIN, 0};
      }
    }
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (stop_.load()) break;
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] ssize_t r = read(wakeFd_, &count, sizeof count);
    }
    constexpr short kBroken = POLLERR | POLLHUP | POLLNVAL;
    if (coreIndex >= 0 && fds[coreIndex].revents) {
      ReadCore(events);
      if (fds[coreIndex].revents & kBroken) gone_.store(true);  // never poll it again
    }
    if (nunchukIndex >= 0 && fds[nunchukIndex].revents) {
      ReadNunchuk();
      if (fds[nunchukIndex].revents & kBroken) {
        std::lock_guard lock(mutex_);
        if (nunchukFd_ == fds[nunchukIndex].fd) {
          close(nunchukFd_);
          nunchukFd_ = -1;
        }
      }
    }
  }
}

void XwiiRemote::ReadCore(std::vector<xwii_event>& events) {
  events.clear();
  {
    std::lock_guard lock(mutex_);
    for (;;) {
      xwii_event ev{};
      const int rc = xwii_iface_dispatch(iface_, &ev, sizeof ev);
      if (rc == -EAGAIN) break;
      if (rc < 0) {
        gone_.store(true);
        break;
      }
      if (ev.type == XWII_EVENT_WATCH &&
          ((xwii_iface_opened(iface_) & XWII_IFACE_CORE) == 0 || access(path_.c_str(), F_OK) != 0)) {
        gone_.store(true);
        break;
      }
      events.push_back(ev);
      if (events.size() == events.capacity()) break;  // the rest on the next pass
    }
  }
  WiiRemoteDelegate* d = delegate_.load();
  if (!d) return;
  for (const xwii_event& ev : events) {
    switch (ev.type) {
      case XWII_EVENT_KEY: {
        const int b = WiiButtonOfKey(ev.v.key.code);
        if (b >= 0) d->buttonChanged(static_cast<uint16_t>(b), ev.v.key.state != 0, this);
        break;
      }
      case XWII_EVENT_ACCEL:
        d->accelerationChanged(0, WiiAccelByte(ev.v.abs[0].x), WiiAccelByte(ev.v.abs[0].y),
                               WiiAccelByte(ev.v.abs[0].z), this);
        break;
      case XWII_EVENT_IR: {
        WiiIRSlot slots[4];
        for (int i = 0; i < 4; ++i) slots[i] = {ev.v.abs[i].x, ev.v.abs[i].y};
        float x, y;
        WiiIRPoint(slots, &x, &y);
        d->irPointMoved(x, y, this);
        break;
      }
      default:
        break;
    }
  }
}

void XwiiRemote::ReadNunchuk() {
  input_event evs[32];
  int fd;
  {
    std::lock_guard lock(mutex_);
    fd = nunchukFd_;
  }
  if (fd < 0) return;
  const ssize_t got = read(fd, evs, sizeof evs);
  if (got < 0) {
    if (errno == EAGAIN || errno == EINTR) return;
    // Unplugged: the next poll sees the Nunchuk gone and disables the port.
    std::lock_guard lock(mutex_);
    if (nunchukFd_ == fd) {
      close(nunchukFd_);
      nunchukFd_ = -1;
    }
    return;
  }
  WiiRemoteDelegate* d = delegate_.load();
  const size_t n = static_cast<size_t>(got) / sizeof(input_event);
  for (size_t i = 0; i < n; ++i) {
    const input_event& e = evs[i];
    if (e.type == EV_KEY) {
      if (!d) continue;
      if (e.code == BTN_Z) d->buttonChanged(11, e.value != 0, this);
      if (e.code == BTN_C) d->buttonChanged(12, e.value != 0, this);
    } else if (e.type == EV_ABS) {
      switch (e.code) {
        case ABS_HAT0X: nunchukStick_[0] = e.value; nunchukStickChanged_ = true; break;
        case ABS_HAT0Y: nunchukStick_[1] = e.value; nunchukStickChanged_ = true; break;
        case ABS_RX: nunchukAccel_[0] = e.value; nunchukAccelChanged_ = true; break;
        case ABS_RY: nunchukAccel_[1] = e.value; nunchukAccelChanged_ = true; break;
        case ABS_RZ: nunchukAccel_[2] = e.value; nunchukAccelChanged_ = true; break;
        default: break;
      }
    } else if (e.type == EV_SYN && e.code == SYN_REPORT && d) {
      if (nunchukAccelChanged_)
        d->accelerationChanged(1, WiiAccelByte(nunchukAccel_[0]), WiiAccelByte(nunchukAccel_[1]),
                               WiiAccelByte(nunchukAccel_[2]), this);
      if (nunchukStickChanged_)
        d->joyStickChanged(0, WiiStickByte(nunchukStick_[0]), WiiStickByte(nunchukStick_[1]), this);
      nunchukAccelChanged_ = nunchukStickChanged_ = false;
    }
  }
}

// ---- XwiiDiscovery -------------------------------------------------------------------------

XwiiDiscovery::XwiiDiscovery(XwiiDriver& driver) : driver_(driver) { driver_.Add(this); }

XwiiDiscovery::~XwiiDiscovery() {
  stop();
  driver_.Remove(this);
}

int XwiiDiscovery::start() {
  if (monitor_) return 0;  // already running
  monitor_ = xwii_monitor_new(true, false);
  if (!monitor_) return -1;
  listing_ = true;
  xwii_monitor_get_fd(monitor_, false);  // never block in Poll
  return 0;
}

int XwiiDiscovery::stop() {
  if (monitor_) xwii_monitor_unref(monitor_);
  monitor_ = nullptr;
  return 0;
}

void XwiiDiscovery::Poll() {
  // One device opened (or refused) ends the pass: the delegate stops this discovery when it takes
  // a remote, and a refusal ends the search.
  while (monitor_ && delegate_) {
    char* raw = xwii_monitor_poll(monitor_);
    if (!raw) {
      listing_ = false;  // the first empty answer ends the list; hot-plugged devices follow
      return;
    }
    std::string path(raw);
    std::free(raw);
    if (driver_.Claimed(path)) continue;
    if (listing_ && driver_.refused.count(path)) continue;
    xwii_iface* iface = nullptr;
    int rc = xwii_iface_new(&iface, path.c_str());
    if (rc == 0) rc = xwii_iface_open(iface, XWII_IFACE_CORE | XWII_IFACE_WRITABLE);
    if (rc != 0) {
      if (iface) xwii_iface_unref(iface);
      driver_.refused.insert(path);
      const int code = (rc == -EACCES || rc == -EPERM) ? kWiiErrorNotPermitted
                       : (rc == -ENODEV || rc == -ENOENT) ? kWiiErrorGone
                       : (rc == -ETIMEDOUT)               ? kWiiErrorTimeout
                                                          : kWiiErrorConnectFailed;
      stop();
      delegate_->WiiRemoteDiscoveryError(code);
      return;
    }
    driver_.refused.erase(path);
    delegate_->WiiRemoteDiscovered(std::make_unique<XwiiRemote>(driver_, path, iface));
    return;
  }
}

// ---- XwiiDriver ----------------------------------------------------------------------------

XwiiDriver::XwiiDriver() {
  udev_ = udev_new();
  if (udev_ == nullptr) return;
  // The events udev has finished with when it runs (device nodes ready, as the searches' own
  // monitors see them), else the kernel's own.
  bool udevRunning = false;
  if (udev_queue* queue = udev_queue_new(udev_)) {
    udevRunning = udev_queue_get_udev_is_active(queue) != 0;
    udev_queue_unref(queue);
  }
  watch_ = udev_monitor_new_from_netlink(udev_, udevRunning ? "udev" : "kernel");
  if (watch_ == nullptr) return;
  bool ok = true;
  for (const char* subsystem : {"bluetooth", "rfkill", "hid"})
    ok = ok && udev_monitor_filter_add_match_subsystem_devtype(watch_, subsystem, nullptr) >= 0;
  ok = ok && udev_monitor_enable_receiving(watch_) >= 0;
  const int fd = ok ? udev_monitor_get_fd(watch_) : -1;
  const int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    udev_monitor_unref(watch_);
    watch_ = nullptr;  // no watch: the program asks on a timer
  }
}

XwiiDriver::~XwiiDriver() {
  if (watch_ != nullptr) udev_monitor_unref(watch_);
  if (udev_ != nullptr) udev_unref(udev_);
}

bool XwiiDriver::TakeWatchEvents() {
  if (watch_ == nullptr) return false;
  bool news = false;
  // Only the watched subsystems come out (the kernel's own events are filtered here).
  while (udev_device* dev = udev_monitor_receive_device(watch_)) {
    const char* subsystem = udev_device_get_subsystem(dev);
    if (subsystem != nullptr &&
        (std::strcmp(subsystem, "bluetooth") == 0 || std::strcmp(subsystem, "rfkill") == 0))
      adaptersChanged_ = true;
    news = true;
    udev_device_unref(dev);
  }
  return news;
}

bool XwiiDriver::deliverEvents() {
  const bool news = TakeWatchEvents();
  // Disconnections first: the delegate frees the remote, so work from a copy and re-check.
  const std::vector<XwiiRemote*> remotes = remotes_;
  for (XwiiRemote* r : remotes) {
    if (std::find(remotes_.begin(), remotes_.end(), r) == remotes_.end()) continue;
    if (!r->TakeGone()) continue;
    if (WiiRemoteDelegate* d = r->delegate()) d->wiiRemoteDisconnected(r);
  }
  const std::vector<XwiiDiscovery*> discoveries = discoveries_;
  for (XwiiDiscovery* d : discoveries)
    if (std::find(discoveries_.begin(), discoveries_.end(), d) != discoveries_.end()) d->Poll();
  return news;
}

}  // namespace

std::unique_ptr<WiiDriver> MakeXwiiDriver() { return std::make_unique<XwiiDriver>(); }

}  // namespace zm
