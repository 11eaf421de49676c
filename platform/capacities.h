// Fixed capacities of the program. Every count or index that comes from a file, a device or the
// network is checked against these where it enters.
#pragma once

namespace zm {

// Input rings (MIDI input, MIDI monitor, OSC input): slots 0..1022 are used, both indexes wrap
// after slot 1022.
inline constexpr int kInputRingSlots = 1024;
inline constexpr int kInputRingLastSlot = 1022;

// Output logs (last MIDI out, last OSC out): 1024 entries, wrapping after entry 1023.
inline constexpr int kOutputLogEntries = 1024;

// Tick driver.
inline constexpr int kTickPeriodMicros = 1000;
inline constexpr int kTickFirstDelayMicros = 20000;

// XML plug-in: what one package read from disk may hold. The largest file the plug-in reads at
// all; the program asks for each file of a configuration within the much smaller bound of its
// kind (config/package_bounds.h). A larger file is not read (reading it reports a parse error);
// files beyond the count are left out and logged.
inline constexpr long kNodesmithMaxFileBytes = 32L * 1024 * 1024;
inline constexpr int kNodesmithMaxPackageFiles = 4096;

}  // namespace zm

// Serial boards.
namespace zm {
inline constexpr int kMaxSerialBoards = 10;         // valid boards kept by a scan
inline constexpr int kSerialMaxInputs = 20;         // inputs per board
inline constexpr int kSerialIdWaitCycles = 50;      // read cycles a board has to answer the id query
inline constexpr int kSerialReadCycleMillis = 100;  // longest wait of one read cycle
inline constexpr int kSerialProductId = 0x0134;     // product id of boards with our firmware
inline constexpr int kSerialMaxResolutionBits = 31; // inputs of 0 bits or more than this are refused
}  // namespace zm
