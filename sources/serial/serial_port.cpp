#include "sources/serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/capacities.h"

namespace zm {

std::atomic<int> gSerialReadCycleMillis{kSerialReadCycleMillis};
std::atomic<bool> gSerialDiagnostics{true};

void SerialLog(const char* format, ...) {
  if (!gSerialDiagnostics.load(std::memory_order_relaxed)) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

posixSerialPort::posixSerialPort(std::string path, std::string name)
    : portName(std::move(name)), portPath(std::move(path)) {}

posixSerialPort::~posixSerialPort() {
  if (portIsOpen.load()) sp_close();
}

bool posixSerialPort::sp_open() {
  if (portPath.empty()) return false;
  const char* path = portPath.c_str();
  // Non-blocking so that the open does not wait for carrier; no controlling terminal.
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  auto fail = [&](const char* message) {
    int err = errno;
    SerialLog(message, path, std::strerror(err), err);
    if (fd >= 0) ::close(fd);
    portFd.store(-1);
    portIsOpen.store(false);
    SerialLog("a file is open = false\n");
    return false;
  };
  if (fd < 0) return fail("Error opening serial port %s - %s(%d).\n");
  // Ours alone while open: another program (a modem manager probing new ports, a second copy of
  // this one) cannot open it and mix its bytes into the board's stream.
  if (::ioctl(fd, TIOCEXCL) < 0) return fail("Error setting exclusive access %s - %s(%d).\n");
  // The descriptor stays non-blocking: reads wait in poll for one read cycle, and writes wait
  // at most kSerialWriteWaitMillis for a board that stopped reading.
  if (::tcgetattr(fd, &portSavedOptions) < 0) return fail("Error getting tty attributes %s - %s(%d).\n");
  if (::tcflush(fd, TCIOFLUSH) < 0) {
    int err = errno;
    SerialLog("ERROR FLUSH fileDescriptor %s - %s(%d)\n", path, std::strerror(err), err);
  }
  // Fully raw: the protocol carries 8-bit binary data, so no input translation (CR to NL would
  // corrupt values), no software flow control, no signals, no echo, no output processing.
  struct termios options = portSavedOptions;
  ::cfmakeraw(&options);
  options.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  options.c_cflag |= CS8 | CLOCAL | CREAD;
  options.c_iflag &= ~(IXON | IXOFF | IXANY);
  options.c_lflag &= ~(ICANON | ISIG | ECHO | ECHOE);
  options.c_cc[VMIN] = 0;
  options.c_cc[VTIME] = 1;
  ::cfsetispeed(&options, B115200);
  ::cfsetospeed(&options, B115200);
  if (::tcsetattr(fd, TCSANOW, &options) < 0) return fail("Error setting tty attributes %s - %s(%d).\n");
  portFd.store(fd);
  portIsOpen.store(true);
  return true;
}

bool posixSerialPort::sp_close() {
  int fd = portFd.exchange(-1);
  if (fd >= 0) {
    SerialLog("Closing serial port %x.\n", static_cast<unsigned>(fd));
    // Output the board never took is dropped, so that the close does not wait for it (a tty
    // waits up to 30 s for its output to drain when it is closed).
    ::tcflush(fd, TCOFLUSH);
    if (::tcsetattr(fd, TCSANOW, &portSavedOptions) < 0) {
      int err = errno;
      SerialLog("Error resetting tty attributes - %s(%d).\n", std::strerror(err), err);
    }
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
  }
  portIsOpen.store(false);
  return true;
}

std::string posixSerialPort::sp_getName() { return portName; }

bool posixSerialPort::sp_isOpen() { return portIsOpen.load(); }

int posixSerialPort::sp_read(unsigned char* buf, int n) {
  const int fd = portFd.load();
  if (fd < 0 || buf == nullptr || n <= 0) return -1;
  int result = -1;
  for (int attempt = 0; attempt < 6; ++attempt) {
    struct pollfd p {fd, POLLIN, 0};
    int ready = ::poll(&p, 1, gSerialReadCycleMillis.load(std::memory_order_relaxed));
    if (ready == 0) return 0;  // nothing within one cycle
    if (ready < 0) {
      result = -1;
      if (errno == EINTR) continue;
      continue;
    }
    if (!(p.revents & POLLIN)) {
      // Hung up or failed without data: the device is gone.
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return -1;
      return 0;
    }
    ssize_t got = ::read(fd, buf, static_cast<size_t>(n));
    if (got > 0) return static_cast<int>(got);
    // Readable but no byte: end of file, a hung-up tty (it would answer so at once forever).
    if (got == 0) return -1;
    if (errno == EAGAIN || errno == EINTR) {
      result = 0;
      continue;
    }
    result = -1;
  }
  return result;
}

int posixSerialPort::sp_write(unsigned char* buf, int n) {
  const int fd = portFd.load();
  if (fd < 0 || buf == nullptr || n < 0) return -1;
  int done = 0;
  int waited = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, buf + done, static_cast<size_t>(n - done));
    if (w > 0) {
      done += static_cast<int>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) return -1;
    // The output buffer is full: wait for room, but never longer than the bound in all.
    if (waited >= kSerialWriteWaitMillis) {
      SerialLog("Serial port %s takes no more output; write dropped.\n", portPath.c_str());
      return -1;
    }
    struct pollfd p {fd, POLLOUT, 0};
    const int step = kSerialWriteWaitMillis - waited < 10 ? kSerialWriteWaitMillis - waited : 10;
    const int ready = ::poll(&p, 1, step);
    if (ready < 0 && errno != EINTR) return -1;
    if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return -1;
    if (ready == 0) waited += step;
  }
  return done;
}

}  // namespace zm
