/*
 * Holds the driver's globals: the owned ports, the list of valid boards and their count. A scan
 * destroys the earlier boards before their ports, opens every device the finder reports and
 * creates one board per open port. It then starts each board's reader, waits on the boards one at
 * a time, deletes the invalid ones and moves the valid ones to the front of the list with new
 * dense numbers. The free functions find a board through Board and forward the call, returning a
 * failure value when no such board exists.
 */
#include "sources/serial/serial_driver.h"

#include <chrono>
#include <thread>

namespace zm {

std::vector<std::unique_ptr<posixSerialPort>> gSerialPorts;
std::atomic<SerialDevicePort*> SerialDevicePortList[kMaxSerialBoards];
std::atomic<uint16_t> deviceCount{0};

namespace {

SerialDeviceFinder* gSerialDeviceFinder = nullptr;

// The board of index dev, or null (with a message) when there is none.
SerialDevicePort* Board(int dev) {
  // A negative index, or one at or past deviceCount (for example a stale index after a smaller
  // rescan), logs and yields null.
  if (dev >= 0 && dev < deviceCount.load() && dev < kMaxSerialBoards) {
    SerialDevicePort* board = SerialDevicePortList[dev].load();
    if (board != nullptr) return board;
  }
  SerialLog("Error: there is no serial board %d\n", dev);
  return nullptr;
}

// Opens every device the finder reports, at most kMaxSerialBoards of them; the open ports fill
// gSerialPorts in order.
int findDevices() {
  SysfsSerialDeviceFinder machine;
  SerialDeviceFinder* finder = gSerialDeviceFinder != nullptr ? gSerialDeviceFinder : &machine;
  for (const SerialDeviceEntry& entry : finder->findSerialDevices()) {
    // Extra devices are logged and never opened, so gSerialPorts cannot outgrow the boards array
    // of the scan.
    if (gSerialPorts.size() >= static_cast<size_t>(kMaxSerialBoards)) {
      SerialLog("Error: more than %d serial devices, %s is left out\n", kMaxSerialBoards, entry.name.c_str());
      continue;
    }
    auto port = std::make_unique<posixSerialPort>(entry.path, entry.name);
    if (port->sp_open()) gSerialPorts.push_back(std::move(port));
  }
  // The result is always 1; the scan counts gSerialPorts instead.
  return 1;
}

void destroyBoards() {
  // The count is zeroed before the slots are emptied, so Board stops handing out boards that are
  // about to be deleted; exchange leaves null behind, so a second call deletes nothing.
  deviceCount.store(0);
  for (auto& slot : SerialDevicePortList) delete slot.exchange(nullptr);
}

}  // namespace

void SetSerialDeviceFinder(SerialDeviceFinder* finder) { gSerialDeviceFinder = finder; }

int initSerialDevicePorts() {
  // Boards of an earlier scan use the ports about to be destroyed.
  destroyBoards();
  gSerialPorts.clear();
  findDevices();
  const int count = static_cast<int>(gSerialPorts.size());
  if (count == 0) {
    SerialLog("\n%d VALID DEVICES DETECTED\n", 0);
    return 0;
  }

  SerialDevicePort* boards[kMaxSerialBoards] = {};
  for (int k = 0; k < count; ++k) boards[k] = new SerialDevicePort(gSerialPorts[k].get(), k);
  for (int k = 0; k < count; ++k) {
    if (boards[k]->startReadInput()) boards[k]->queryZalMid();
    else boards[k]->giveUpIdQuery();  // nobody would ever end the wait
  }

  // The readers answer in parallel; each ends its wait by the reply, an error or its give-up.
  int valid = 0;
  for (int k = 0; k < count; ++k) {
    while (boards[k]->isWaitingForId()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (!boards[k]->isValid()) {
      SerialLog("Device %s is not valid => check if right code is uploaded\n", boards[k]->getDeviceName());
      delete boards[k];
      continue;
    }
    boards[k]->setPortNum(valid);
    // With boards 0 and 2 valid and 1 invalid, board 2 gets port number 1 and slot 1, and
    // deviceCount becomes 2.
    SerialDevicePortList[valid].store(boards[k]);
    ++valid;
  }
  deviceCount.store(static_cast<uint16_t>(valid));
  SerialLog("\n%d VALID DEVICES DETECTED\n", valid);
  return valid;
}

void getSerialDeviceList(SerialDeviceInfo** list) {
  if (list == nullptr) return;
  const int count = deviceCount.load();
  for (int k = 0; k < count; ++k) {
    SerialDevicePort* board = SerialDevicePortList[k].load();
    // A null list entry is skipped, but the caller must still supply at least deviceCount entries.
    if (list[k] == nullptr || board == nullptr) continue;
    list[k]->sdiIndex = k;
    list[k]->sdiName = board->getDeviceName();
  }
}

void setQueryCallbacks(SerialSettingsCallback callback) {
  const int count = deviceCount.load();
  for (int k = 0; k < count; ++k)
    if (SerialDevicePort* board = SerialDevicePortList[k].load()) board->setQueryCallbacks(callback);
}

bool setInputSettings(int dev, int* pinTypes, int* pinNumbers, int n) {
  SerialDevicePort* board = Board(dev);
  return board != nullptr && board->setInputSettings(pinTypes, pinNumbers, n);
}

bool startGrabData(int dev) {
  SerialDevicePort* board = Board(dev);
  return board != nullptr && board->startGrabData();
}

bool stopGrabData(int dev) {
  SerialDevicePort* board = Board(dev);
  return board != nullptr && board->stopGrabData();
}

bool queryInputSettings(int dev) {
  SerialDevicePort* board = Board(dev);
  // The sense is inverted: a missing board and any nonzero result (1 write failure, 2 no reply in
  // time) both give true.
  return board == nullptr || board->queryInputSettings() != 0;
}

bool queryBaudrate(int dev) {
  SerialDevicePort* board = Board(dev);
  return board != nullptr && board->queryBaudrate();
}

float getInputData(int dev, int i) {
  SerialDevicePort* board = Board(dev);
  return board != nullptr ? board->getInputData(i) : 0.0f;
}

char* getDeviceName(int dev) {
  // The caller always gets a pointer to an empty string, never null.
  static char none[1] = {0};
  SerialDevicePort* board = Board(dev);
  return board != nullptr ? board->getDeviceName() : none;
}

bool takeSettingsReply(int dev, SerialSettingsReply* out) {
  SerialDevicePort* board = Board(dev);
  return board != nullptr && board->takeSettingsReply(out);
}

void quitSerialPorts() {
  destroyBoards();
  // Boards go before ports because each board's destructor closes its port.
  gSerialPorts.clear();
}

void ResetSerialDriverState() {
  quitSerialPorts();
  gSerialDeviceFinder = nullptr;
  gSerialReadCycleMillis.store(kSerialReadCycleMillis);
  gSerialDiagnostics.store(true);
}

}  // namespace zm
