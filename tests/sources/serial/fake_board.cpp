/*
 * Plays a board on the master side of a pseudo-terminal pair for the serial tests. The constructor
 * opens the pair and starts a thread in run(), which polls the master, rebuilds FF FF LEN CMD DATA
 * frames byte by byte, and passes each to handle(); handle() counts queries, updates the settings
 * and answers through send(). Test threads reach the board only through the atomics and the
 * mutex-guarded settings, raw values and pending 'p' frames, while the board thread alone writes
 * to the master. closeMaster() must stop and join that thread before the master is closed, and the
 * destructor calls it before closing the slave.
 */
#include "tests/sources/serial/fake_board.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace zm::test {

FakeBoard::FakeBoard(Id id) : id(id) {
  char name[256] = {};
  // On failure both descriptors become -1, so ok() is false, no thread is started, and the
  // destructor closes nothing.
  if (::openpty(&masterFd, &slave, name, nullptr, nullptr) != 0) {
    masterFd = slave = -1;
    return;
  }
  path = name;
  // Never block the board thread on a host that does not read.
  ::fcntl(masterFd, F_SETFL, ::fcntl(masterFd, F_GETFL) | O_NONBLOCK);
  // The thread starts last, once masterFd and path are set, because run() reads masterFd from its
  // first pass.
  thread = std::thread([this] { run(); });
}

FakeBoard::~FakeBoard() {
  closeMaster();
  if (slave >= 0) ::close(slave);
}

void FakeBoard::closeMaster() {
  // quit is set first so that run() leaves its loop within one 1 ms poll; the join comes before
  // the close so the thread never touches a closed descriptor. A second call finds no joinable
  // thread and masterFd at -1, and does nothing.
  quit.store(true);
  if (thread.joinable()) thread.join();
  if (masterFd >= 0) ::close(masterFd);
  masterFd = -1;
}

void FakeBoard::setRawValues(std::vector<uint16_t> raws) {
  std::lock_guard lock(mutex);
  rawValues = std::move(raws);
}

void FakeBoard::pushSettings(const std::vector<std::tuple<char, int, int>>& inputs) {
  std::vector<uint8_t> frame;
  {
    std::lock_guard lock(mutex);
    // Pushed settings replace the old ones; each triple goes into the frame as three bytes, each
    // cut to its low 8 bits.
    settings.clear();
    bits.clear();
    for (const auto& [type, pin, resolution] : inputs) {
      settings.emplace_back(type, pin);
      bits.push_back(resolution);
      frame.push_back(static_cast<uint8_t>(type));
      frame.push_back(static_cast<uint8_t>(pin));
      frame.push_back(static_cast<uint8_t>(resolution));
    }
    // The board thread sends it, so that it never lands inside a streamed frame.
    pushes.push_back(std::move(frame));
  }
}

void FakeBoard::send(char cmd, const std::vector<uint8_t>& data) {
  // For example 'j' with {0x01, 0x34} gives FF FF 02 6A 01 34; LEN is the data size cut to 8 bits.
  std::vector<uint8_t> frame{0xFF, 0xFF, static_cast<uint8_t>(data.size()), static_cast<uint8_t>(cmd)};
  frame.insert(frame.end(), data.begin(), data.end());
  size_t done = 0;
  // The master is non-blocking, so a failed or empty write sleeps 200 µs and tries again; after
  // 100 tries, about 20 ms of sleeping, the rest of the frame is dropped.
  for (int tries = 0; done < frame.size() && tries < 100; ++tries) {
    ssize_t w = ::write(masterFd, frame.data() + done, frame.size() - done);
    if (w > 0) done += static_cast<size_t>(w);
    else ::usleep(200);
  }
}

void FakeBoard::handle(char cmd, const std::vector<uint8_t>& data) {
  switch (cmd) {
    case 'J':
      ++idQueries;
      // A kSilent board only counts the query and never answers; kValid and kOther differ only in
      // the second id byte.
      if (id == Id::kValid) send('j', {0x01, 0x34});
      if (id == Id::kOther) send('j', {0x01, 0x33});
      break;
    case 'D':
      streaming.store(true);
      break;
    case 'S':
      streaming.store(false);
      ++stops;
      break;
    case 'i': {
      std::lock_guard lock(mutex);
      settings.clear();
      bits.clear();
      // Data is read as (type, pin) pairs and an odd last byte is ignored; bits is cleared so a
      // later 'I' reports the default resolutions. settingsSet is stored only after settings is
      // filled, because the tests wait on it.
      for (size_t k = 0; k + 1 < data.size(); k += 2) settings.emplace_back(static_cast<char>(data[k]), data[k + 1]);
      settingsSet.store(static_cast<int>(settings.size()));
      break;
    }
    case 'I': {
      std::vector<uint8_t> reply;
      {
        std::lock_guard lock(mutex);
        for (size_t k = 0; k < settings.size(); ++k) {
          const auto& [type, pin] = settings[k];
          reply.push_back(static_cast<uint8_t>(type));
          reply.push_back(static_cast<uint8_t>(pin));
          // A pushed resolution wins; otherwise an analog pin reports 10 bits and any other pin
          // reports 1.
          reply.push_back(static_cast<uint8_t>(k < bits.size() ? bits[k] : (type == 'a' ? 10 : 1)));
        }
      }
      send('i', reply);
      break;
    }
    default:
      break;
  }
}

void FakeBoard::run() {
  std::vector<uint8_t> frame;
  int marks = 0;   // 0xFF seen in a row between frames
  int length = -1; // LEN of the frame being read, -1 between frames
  while (!quit.load()) {
    struct pollfd p {masterFd, POLLIN, 0};
    // The 1 ms timeout keeps quit checked and sets the pace of the stream, which sends at most one
    // frame per pass.
    int ready = ::poll(&p, 1, 1);
    if (ready > 0 && (p.revents & POLLIN)) {
      uint8_t buf[256];
      ssize_t got = ::read(masterFd, buf, sizeof buf);
      for (ssize_t k = 0; k < got; ++k) {
        const uint8_t b = buf[k];
        if (length < 0) {
          // After two 0xFF marks the next byte is taken as LEN whatever its value, so FF FF FF
          // starts a frame of length 255.
          if (marks == 2) {
            length = b;
            frame.clear();
            marks = 0;
          } else {
            // Any byte other than 0xFF resets the count, so stray bytes between frames are
            // skipped.
            marks = (b == 0xFF) ? marks + 1 : 0;
          }
        } else {
          frame.push_back(b);
        }
        // A frame holds CMD plus LEN data bytes, so it is complete at LEN + 1 bytes; with LEN 0
        // the CMD byte alone completes it. Bytes inside a frame are never counted as marks.
        if (length >= 0 && frame.size() == static_cast<size_t>(length) + 1) {
          handle(static_cast<char>(frame[0]), std::vector<uint8_t>(frame.begin() + 1, frame.end()));
          length = -1;
        }
      }
    } else if (ready > 0) {
      ::usleep(1000);  // no host on the slave side yet
    }
    // Pending pushes are swapped out under the lock and sent outside it, so the retries in send()
    // never hold the mutex; since only this thread writes, a 'p' frame always lands between two
    // stream frames.
    std::vector<std::vector<uint8_t>> pushed;
    {
      std::lock_guard lock(mutex);
      pushed.swap(pushes);
    }
    for (const auto& frame : pushed) send('p', frame);
    // While streaming, each pass sends one 'd' frame with two bytes per configured input, high
    // byte first, and 0 for inputs beyond rawValues. For example a raw value of 0x030D becomes 03
    // 0D; with no settings the frame has LEN 0.
    if (streaming.load()) {
      std::vector<uint8_t> data;
      {
        std::lock_guard lock(mutex);
        for (size_t k = 0; k < settings.size(); ++k) {
          const uint16_t raw = k < rawValues.size() ? rawValues[k] : 0;
          data.push_back(static_cast<uint8_t>(raw >> 8));
          data.push_back(static_cast<uint8_t>(raw & 0xFF));
        }
      }
      send('d', data);
    }
  }
}

}  // namespace zm::test
