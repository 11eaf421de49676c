// A board on the master side of a pseudo-terminal: a thread that answers the host's frames the
// way the board firmware does. The slave side's path is what the driver opens.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace zm::test {

class FakeBoard {
 public:
  enum class Id { kValid, kOther, kSilent };

  explicit FakeBoard(Id id);
  ~FakeBoard();
  FakeBoard(const FakeBoard&) = delete;
  FakeBoard& operator=(const FakeBoard&) = delete;

  bool ok() const { return masterFd >= 0; }
  const std::string& slavePath() const { return path; }
  int slaveFd() const { return slave; }

  // Raw values streamed per input (missing ones stream 0).
  void setRawValues(std::vector<uint16_t> raws);
  // Streams values from now on without being asked.
  void streamUnasked() { streaming.store(true); }
  // Pushes new settings on its own ('p' frame): the inputs become these (pin type, pin number,
  // bits) triples, and a later settings query reports them.
  void pushSettings(const std::vector<std::tuple<char, int, int>>& inputs);
  // Closes the master side: the slave side hangs up.
  void closeMaster();

  std::atomic<bool> streaming{false};
  std::atomic<int> idQueries{0};
  std::atomic<int> stops{0};
  std::atomic<int> settingsSet{0};   // inputs in the last 'i' command

 private:
  void run();
  void handle(char cmd, const std::vector<uint8_t>& data);
  void send(char cmd, const std::vector<uint8_t>& data);

  Id id;
  int masterFd = -1;
  int slave = -1;
  std::string path;
  std::thread thread;
  std::atomic<bool> quit{false};
  std::mutex mutex;  // guards the settings and the raw values
  std::vector<std::pair<char, int>> settings;
  std::vector<int> bits;  // resolution per input; empty: 10 for analog pins, 1 for the others
  std::vector<std::vector<uint8_t>> pushes;  // 'p' frames waiting to be sent
  std::vector<uint16_t> rawValues;
};

}  // namespace zm::test
