// The serial board driver's globals and the free functions over the list of valid boards.
// All of these run on the GUI thread, except getInputData, which the processing tick calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/capacities.h"
#include "sources/serial/serial_device.h"
#include "sources/serial/serial_discovery.h"
#include "sources/serial/serial_port.h"

namespace zm {

// The ports found by the last scan (owned), the valid boards in order and their number.
extern std::vector<std::unique_ptr<posixSerialPort>> gSerialPorts;
extern std::atomic<SerialDevicePort*> SerialDevicePortList[kMaxSerialBoards];
extern std::atomic<uint16_t> deviceCount;

// Replaces the device finder of the scans (null: the sysfs finder of the machine). Not owned.
void SetSerialDeviceFinder(SerialDeviceFinder* finder);

// Finds, opens and validates the boards; the valid ones keep their reader threads. Returns the
// number of valid boards. quitSerialPorts must have run before a second scan.
int initSerialDevicePorts();
// Fills list[k] (allocated by the caller) with the index and name of every valid board.
void getSerialDeviceList(SerialDeviceInfo** list);
void setQueryCallbacks(SerialSettingsCallback callback);
bool setInputSettings(int dev, int* pinTypes, int* pinNumbers, int n);
bool startGrabData(int dev);
bool stopGrabData(int dev);
// True on a failure (no write or no reply in time).
bool queryInputSettings(int dev);
bool queryBaudrate(int dev);
float getInputData(int dev, int i);
char* getDeviceName(int dev);
// The oldest settings reply of board dev not yet taken (see SerialDevicePort::takeSettingsReply).
bool takeSettingsReply(int dev, SerialSettingsReply* out);
// Destroys every board (reader stopped and waited for, port closed) and every port.
void quitSerialPorts();

// Back to the state of a fresh start: no boards, no ports, the machine's finder, the normal read
// cycle and diagnostics on. For tests.
void ResetSerialDriverState();

}  // namespace zm
