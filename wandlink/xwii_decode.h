// How the libxwiimote backend turns kernel readings into the values the slots expect. Pure
// functions, so they are tested without a remote.
#pragma once

#include <cstdint>
#include <string>

namespace zm {

// The button number (A 0 .. Right 10) of a libxwiimote core key code, or -1 for keys the remote
// slots do not use.
int WiiButtonOfKey(unsigned code);
// A 10-bit accelerometer reading centred on 0 (as hid-wiimote reports it) as the 8-bit raw byte.
uint8_t WiiAccelByte(int32_t value);
// A Nunchuk stick reading centred on 0 as the raw byte (128 centred).
uint8_t WiiStickByte(int32_t value);

struct WiiIRSlot {
  int32_t x;  // 0..1023, 1023 with y 1023 = no source tracked
  int32_t y;  // 0..767
};
// The IR point the slots see: the centre of the first two tracked sources, -1..1 on each axis;
// both -100 when the camera tracks nothing.
void WiiIRPoint(const WiiIRSlot slots[4], float* x, float* y);

// Whether the Bluetooth adapters are to be asked again, `sinceLastMs` after the last reading
// (`everRead` false: there was none) found one (`present`) or none. An adapter is asked again after
// 200 ms (the program polls 25 times a second, and a power change sends no event). None found is
// asked again after 200 ms as well without a device watch; with one (`watched`) only once the watch
// reported an adapter or a radio switch (`reported`): a kernel without Bluetooth refuses the
// socket every time, and an adapter that comes is reported.
bool AskAdaptersAgain(bool everRead, bool present, bool watched, bool reported, int64_t sinceLastMs);

// The "/dev/input/eventN" node of the Nunchuk's input device below a remote's sysfs directory
// (`devRoot` replaces "/dev/input" for tests), or "" when no Nunchuk is plugged in.
std::string FindNunchukInputNode(const std::string& syspath,
                                 const std::string& devRoot = "/dev/input");

}  // namespace zm
