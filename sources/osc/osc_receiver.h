// The OSC input receiver: UDP sockets on a list of ports and one scanner thread that receives the
// datagrams, decodes them at once and hands each message (every element of a bundle) to a callback
// (OSCInputCallback writes it into OSCInputBuffer, whose only writer this thread is). After taking
// the datagrams that were waiting (every 32 messages in a long burst, always after a whole
// datagram), it calls the callback with null.
//
// The sockets do not share their ports: a port another socket holds fails the start or change
// (gOSCError), and while the receiver holds a port nobody else can bind it.
// It listens on every interface and accepts any sender, as remote controllers need. On port
// index 0 it accepts datagrams of 1 to 1023 bytes, on the others 1 to 1024; when the machine's own
// address is exactly "127.0.0.1" (no network), port index 0 takes datagrams from 127.0.0.1 only.
//
// Create, Destroy and Change are called from the GUI thread (they are serialised among
// themselves). The thread sleeps in poll() and is woken through an eventfd to stop or to change
// ports; stopping joins it before anything it uses is freed.
#pragma once

#include <cstddef>
#include <string>

#include "sources/osc/osc_decode.h"

namespace zm {

// Starts the receiver on `ports` (1 to kOSCMaxInputPorts ports, each 1..65535). Returns 0 on
// success, 1 on failure. Clears gOSCError first and sets it on any failure, so that the user is
// told; a failure leaves the input stopped. Refused (1) while the input is running.
int OSCinputPortsCreate(const int* ports, int portCount, OSCPacketCallback callback);

// Stops the receiver: asks the thread to stop, joins it and frees the sockets.
// Does nothing when the input is stopped.
void OSCinputPortsDestroy();

// Re-binds the running receiver to `ports`: 0 on success, 1 on failure (invalid ports, or a port
// that cannot be bound; the receiver then listens on nothing until a later change or restart
// succeeds). When the input is stopped it is started on `ports` with the callback of the last
// start (OSCInputCallback when there was none), with the result of OSCinputPortsCreate.
int OSCinputPortsChange(const int* ports, int portCount);

// True while the receiver's thread runs.
bool OSCInputRunning();

// The receiver's last diagnostic status text (never shown to the user).
std::string OSCInputStatus();
// What went wrong at the receiver's last failure, for the user: the port and the reason
// ("port 6666: Address already in use ...").
std::string OSCInputFailure();

// The receive buffer each socket asks the kernel for, so that bursts of datagrams wait there
// rather than being dropped before the scanner reads them.
inline constexpr int kOSCReceiveBufferBytes = 4 * 1024 * 1024;
// The receive buffer the kernel granted the sockets of the last start or port change (the
// smallest of them, in the kernel's own count, which includes its bookkeeping); 0 before any.
int OSCInputReceiveBufferBytes();

// The machine's own IPv4 address as dotted text: the first IPv4 address of an interface that is
// up and not loopback, else the loopback address ("127.0.0.1" when no network is up). False when
// the interfaces cannot be read.
bool LookUpOwnIPv4Address(char* out, size_t size);

// Test hooks ---------------------------------------------------------------------------------
// Replaces the own-address lookup (nullptr restores LookUpOwnIPv4Address).
using OSCOwnAddressLookup = bool (*)(char* out, size_t size);
void SetOSCOwnAddressLookup(OSCOwnAddressLookup lookup);
// Makes the next starts fail to create the receiver's thread (1), or not (0).
void SetOSCThreadStartFailure(int which);

}  // namespace zm
