// Binding the WandLink plug-in: the module is opened from the program's plug-in directory and its
// C functions are bound by name into the pointers below. Either every function the program calls
// resolves or nothing is bound; the Wii sources then stay off until the program quits.
//
// The pointers are written on the GUI thread at start-up (and cleared by the test reset) while the
// engine is paused; the tick reads wiiBGetValueOfWiiElement afterwards without a lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/plugin.h"
#include "wandlink/wandlink.h"

namespace zm {

// The file name of the plug-in inside the plug-in directory.
inline constexpr std::string_view kWandLinkModuleName = "WandLink.so";

// Every name the program binds; the module is refused unless all of them resolve.
extern const std::vector<std::string> kWandLinkFunctionNames;
// Bound when present: where the module's own alerts go.
inline constexpr std::string_view kWandLinkAlertHandlerName = "SetWandLinkAlertHandler";
// Bound when both are present: the descriptor that tells when asking again can give another
// answer, and the taking of what it holds.
inline constexpr std::string_view kWandLinkEventFdName = "WandLinkEventFd";
inline constexpr std::string_view kWandLinkTakeEventsName = "TakeWandLinkEvents";

using WiiInitializeCocoaProc = void (*)();
using WiiInitReceiverProc = int (*)();
using WiiReleaseReceiverProc = int (*)();
using WiiCheckInquiryProc = int (*)(int slot, char alerts);
using WiiStopInquiryProc = int (*)(int slot);
using WiiRemoteStateProc = int (*)(int slot);
using WiiGetElementsProc = char** (*)(int slot);
using WiiGetValueProc = float (*)(int element, int slot);
using WiiGetTypeProc = int (*)(int element);
using WiiSlotProc = void (*)(int slot);
using WiiSetLEDsProc = void (*)(int slot, bool led1, bool led2, bool led3, bool led4);
using WiiSetAlertHandlerProc = void (*)(WandLinkAlertHandler handler);
using WiiEventFdProc = int (*)();
using WiiTakeEventsProc = int (*)();

// The bound functions (null when not bound).
extern WiiInitReceiverProc wiiBInitWandLinkReceiver;
extern WiiReleaseReceiverProc wiiBReleaseWandLinkReceiver;
extern WiiCheckInquiryProc wiiBCheckWiiInquiry;
extern WiiStopInquiryProc wiiBStopWiiInquiry;
extern WiiRemoteStateProc wiiBWiiRemoteState;
extern WiiGetElementsProc wiiBGetWiiElements;
extern WiiGetValueProc wiiBGetValueOfWiiElement;
extern WiiGetTypeProc wiiBGetTypeOfWiiElement;
extern WiiSlotProc wiiBCheckWiiBatteryLevel;
extern WiiSlotProc wiiBStartForceFeedBack;
extern WiiSlotProc wiiBStopForceFeedBack;
extern WiiSetLEDsProc wiiBSetLEDs;
// Optional (null when the module lacks them).
extern WiiEventFdProc wiiBWandLinkEventFd;
extern WiiTakeEventsProc wiiBTakeWandLinkEvents;

// Where a bundle's functions are looked up when it is not a module file: tests bind the receiver
// core linked into the test itself through such a table. Returns null for an unknown name.
using WiiSymbolLookup = void* (*)(std::string_view name);

// One loaded bundle: the opened module, or a lookup table (tests).
class WiiBundle {
 public:
  // The address of a bound name, or null.
  void* Symbol(std::string_view name) const;

  PluginModule module;    // the required functions
  PluginModule extras;    // the optional alert-handler setter
  PluginModule events;    // the optional event descriptor and its taking
  WiiSymbolLookup lookup = nullptr;
};

// The loaded bundle (null when none) and whether it was loaded and bound.
extern WiiBundle* gWiiBundle;
extern bool gWiiBundleInitialized;

// Loads the bundle `name` from the plug-in directory (or, when a test lookup is installed, over
// that table). `*out` is null unless every required function resolved. Returns whether it loaded.
bool LoadPrivateFrameworkWiiBundle(std::string_view name, WiiBundle** out);
// Loads and binds the bundle: calls its InitializeCocoa, fills the wiiB pointers, routes its
// alerts to the program's alert presenter and sets gWiiBundleInitialized.
void InitWiiCocoaFunctProc();

// Shows the module's alerts that were held back (raised while the engine was paused or on
// another thread than the one that bound it), when the engine runs. GUI thread.
void ShowHeldWiiAlerts();

// Tests: bind this table instead of opening the module file (null restores the module file).
void SetWiiBundleLookupForTests(WiiSymbolLookup lookup);
// Tests: clears the pointers and closes the bundle.
void ResetWiiBundle();

}  // namespace zm
