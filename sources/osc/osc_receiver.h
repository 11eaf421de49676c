// The OSC input receiver: UDP sockets on a list of ports, a scanner thread that receives datagrams
// into a queue, and a parser thread that decodes them and hands each message to a callback
// (OSCInputCallback writes it into OSCInputBuffer).
//
// It listens on every interface and accepts any sender, as remote controllers need. On port
// index 0 it accepts datagrams of 1 to 1023 bytes, on the others 1 to 1024; when the machine's own
// address is exactly "127.0.0.1" (no network), port index 0 takes datagrams from 127.0.0.1 only.
//
// Create, Destroy and Change are called from the GUI thread (they are serialised among
// themselves). The threads sleep in poll() and are woken through eventfds to stop or to change
// ports; stopping joins them before anything they use is freed.
#pragma once

#include <cstddef>
#include <string>

#include "sources/osc/osc_decode.h"

namespace zm {

// Starts the receiver on `ports` (1 to kOSCMaxInputPorts ports, each 1..65535). Returns 0 on
// success, 1 on failure. Clears gOSCError first and sets it on any failure, so that the user is
// told; a failure leaves the input stopped. Refused (1) while the input is running.
int OSCinputPortsCreate(const int* ports, int portCount, OSCPacketCallback callback);

// Stops the receiver: asks both threads to stop, joins them and frees the queue and the sockets.
// Does nothing when the input is stopped.
void OSCinputPortsDestroy();

// Re-binds the running receiver to `ports`: 0 on success, 1 on failure (invalid ports, or a port
// that cannot be bound; the receiver then listens on nothing until a later change or restart
// succeeds). When the input is stopped it is started on `ports` with the callback of the last
// start (OSCInputCallback when there was none), with the result of OSCinputPortsCreate.
int OSCinputPortsChange(const int* ports, int portCount);

// True while the receiver's threads run.
bool OSCInputRunning();

// The receiver's last diagnostic status text (never shown to the user).
std::string OSCInputStatus();
// What went wrong at the receiver's last failure, for the user: the port and the reason
// ("port 6666: Address already in use ...").
std::string OSCInputFailure();

// The machine's own IPv4 address as dotted text: the first IPv4 address of an interface that is
// up and not loopback, else the loopback address ("127.0.0.1" when no network is up). False when
// the interfaces cannot be read.
bool LookUpOwnIPv4Address(char* out, size_t size);

// Test hooks ---------------------------------------------------------------------------------
// Replaces the own-address lookup (nullptr restores LookUpOwnIPv4Address).
using OSCOwnAddressLookup = bool (*)(char* out, size_t size);
void SetOSCOwnAddressLookup(OSCOwnAddressLookup lookup);
// Makes the next starts fail to create a thread: 1 the scanner thread, 2 the parser thread,
// 0 none.
void SetOSCThreadStartFailure(int which);

}  // namespace zm
