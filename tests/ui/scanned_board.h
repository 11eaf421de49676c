// A fake board on a pseudo-terminal that the serial scan finds, for the tests that start the
// whole program.
#pragma once

#include <memory>
#include <vector>

#include "config/prefs.h"
#include "sources/serial/serial_discovery.h"
#include "sources/serial/serial_port.h"
#include "tests/sources/serial/fake_board.h"

namespace zm::test {

// Makes the board (streaming 0), lets the scan find it as "usb-board" with a short read cycle,
// and switches serial boards on. False when no pseudo-terminal could be had.
inline bool AttachScannedBoard(std::unique_ptr<FakeBoard>& board,
                               std::unique_ptr<ListSerialDeviceFinder>& finder) {
  board = std::make_unique<FakeBoard>(FakeBoard::Id::kValid);
  if (!board->ok()) return false;
  board->setRawValues({0});
  finder = std::make_unique<ListSerialDeviceFinder>(
      std::vector<SerialDeviceEntry>{{board->slavePath(), "usb-board"}});
  SetSerialDeviceFinder(finder.get());
  gSerialReadCycleMillis.store(5);
  PrefList.PrefSerialEnabled = 1;
  return true;
}

}  // namespace zm::test
