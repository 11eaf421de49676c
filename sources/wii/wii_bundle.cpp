/*
 * Loads the WandLink plug-in into a WiiBundle and binds its C functions into the global wiiB
 * pointers. LoadPrivateFrameworkWiiBundle builds the bundle and refuses it unless every required
 * name resolves, either from a test lookup table or from the module file; the optional
 * alert-handler and event modules are opened alongside. InitWiiCocoaFunctProc then pauses the
 * engine, replaces gWiiBundle, calls InitializeCocoa, fills the pointers and routes the module's
 * alerts to ShowWandLinkAlert. Alerts that cannot be shown at once are queued under a mutex and
 * later presented by ShowHeldWiiAlerts on the GUI thread. ResetWiiBundle undoes all of this for
 * tests.
 */
#include "sources/wii/wii_bundle.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/alerts.h"
#include "platform/pause.h"
#include "sources/wii/wii_sources.h"

namespace zm {

// LoadPrivateFrameworkWiiBundle requires all of these; the alert-handler and event names are bound
// separately and are not part of this list.
const std::vector<std::string> kWandLinkFunctionNames = {
    "InitializeCocoa",      "InitWandLinkReceiver", "ReleaseWandLinkReceiver",
    "CheckWiiInquiry",      "StopWiiInquiry",       "WiiRemoteState",
    "GetWiiElements",       "GetValueOfWiiElement", "GetTypeOfWiiElement",
    "CheckWiiBatteryLevel", "StartForceFeedBack",   "StopForceFeedBack",
    "SetLEDs"};

WiiInitReceiverProc wiiBInitWandLinkReceiver = nullptr;
WiiReleaseReceiverProc wiiBReleaseWandLinkReceiver = nullptr;
WiiCheckInquiryProc wiiBCheckWiiInquiry = nullptr;
WiiStopInquiryProc wiiBStopWiiInquiry = nullptr;
WiiRemoteStateProc wiiBWiiRemoteState = nullptr;
WiiGetElementsProc wiiBGetWiiElements = nullptr;
WiiGetValueProc wiiBGetValueOfWiiElement = nullptr;
WiiGetTypeProc wiiBGetTypeOfWiiElement = nullptr;
WiiSlotProc wiiBCheckWiiBatteryLevel = nullptr;
WiiSlotProc wiiBStartForceFeedBack = nullptr;
WiiSlotProc wiiBStopForceFeedBack = nullptr;
WiiSetLEDsProc wiiBSetLEDs = nullptr;
WiiEventFdProc wiiBWandLinkEventFd = nullptr;
WiiTakeEventsProc wiiBTakeWandLinkEvents = nullptr;

WiiBundle* gWiiBundle = nullptr;
// Set only as the last step of InitWiiCocoaFunctProc, so a true value means every pointer was
// already assigned; ResetWiiBundle clears it.
bool gWiiBundleInitialized = false;

namespace {

// When non-null, new bundles answer every lookup from this table and the module file is never
// opened.
WiiSymbolLookup gTestLookup = nullptr;

// Alerts of the module waiting to be shown, and the thread that shows them (the one that bound
// the module: the GUI thread).
std::mutex gHeldAlertsMutex;
std::vector<AlertSpec> gHeldAlerts;
// Written by InitWiiCocoaFunctProc before the handler is installed; a default-constructed id
// equals no running thread, so until then every alert would be held.
std::thread::id gAlertThread;

// The module's alerts (a search started, Bluetooth missing, a connection error, a low battery)
// shown through the program's alert presenter. A modal alert raised while the engine is paused
// would hold all output until OK, and one raised on the driver's thread cannot be shown there:
// those wait for ShowHeldWiiAlerts.
void ShowWandLinkAlert(int style, const char* message, const char* informative) {
  AlertSpec spec;
  // Only the informational style becomes a note; every other style is shown as a caution.
  spec.kind = style == kWandLinkAlertInformational ? AlertKind::Note : AlertKind::Caution;
  spec.title = message != nullptr ? message : "";
  spec.text = informative != nullptr ? informative : "";
  spec.button1 = "OK";
  // The lock is needed because the driver's thread can push here while the GUI thread swaps the
  // queue out in ShowHeldWiiAlerts.
  if (gDontRun.load() || std::this_thread::get_id() != gAlertThread) {
    const std::lock_guard<std::mutex> lock(gHeldAlertsMutex);
    gHeldAlerts.push_back(std::move(spec));
    return;
  }
  PresentAlert(spec);
}

// Leaves gWiiBundle itself alone; ResetWiiBundle deletes it right after clearing these.
void ClearBoundFunctions() {
  wiiBInitWandLinkReceiver = nullptr;
  wiiBReleaseWandLinkReceiver = nullptr;
  wiiBCheckWiiInquiry = nullptr;
  wiiBStopWiiInquiry = nullptr;
  wiiBWiiRemoteState = nullptr;
  wiiBGetWiiElements = nullptr;
  wiiBGetValueOfWiiElement = nullptr;
  wiiBGetTypeOfWiiElement = nullptr;
  wiiBCheckWiiBatteryLevel = nullptr;
  wiiBStartForceFeedBack = nullptr;
  wiiBStopForceFeedBack = nullptr;
  wiiBSetLEDs = nullptr;
  wiiBWandLinkEventFd = nullptr;
  wiiBTakeWandLinkEvents = nullptr;
}

template <class Fn>
Fn Bound(const WiiBundle& b, std::string_view name) {
  // A name that does not resolve gives a null pointer, which callers test before use; Fn must
  // match the exported function's signature.
  return reinterpret_cast<Fn>(b.Symbol(name));
}

}  // namespace

// A test table answers alone, with no fallback to the modules; otherwise the required module is
// asked first, then the alert-handler module, then the event module, and the first non-null
// address wins.
void* WiiBundle::Symbol(std::string_view name) const {
  if (lookup != nullptr) return lookup(name);
  if (void* p = module.Symbol(name)) return p;
  if (void* p = extras.Symbol(name)) return p;
  return events.Symbol(name);
}

// On any failure the new bundle is deleted, a diagnostic names the missing function or the
// module's error, and *out stays null.
bool LoadPrivateFrameworkWiiBundle(std::string_view name, WiiBundle** out) {
  if (out == nullptr) return false;
  *out = nullptr;
  auto* bundle = new WiiBundle;
  // Only the required names are checked against the table; the optional ones are simply looked up
  // when binding.
  if (gTestLookup != nullptr) {
    bundle->lookup = gTestLookup;
    for (const std::string& n : kWandLinkFunctionNames) {
      if (gTestLookup(n) == nullptr) {
        WiiDiagnostic("WandLink: missing function " + n);
        delete bundle;
        return false;
      }
    }
  } else {
    // The module is opened with the required list, so one missing name refuses the whole bundle.
    if (!bundle->module.OpenFromPluginDirectory(name, kWandLinkFunctionNames)) {
      WiiDiagnostic("WandLink: " + bundle->module.Error());
      delete bundle;
      return false;
    }
    // The alert-handler setter is optional: without it the module logs its alerts.
    (void)bundle->extras.OpenFromPluginDirectory(
        name, std::vector<std::string>{std::string(kWandLinkAlertHandlerName)});
    // So is the event pair: without it the connection list is asked on a timer.
    (void)bundle->events.OpenFromPluginDirectory(
        name, std::vector<std::string>{std::string(kWandLinkEventFdName),
                                       std::string(kWandLinkTakeEventsName)});
  }
  *out = bundle;
  return true;
}

void InitWiiCocoaFunctProc() {
  WiiBundle* bundle = nullptr;
  // A failed load returns before the pause, so the earlier bundle, pointers and
  // gWiiBundleInitialized stay as they were.
  if (!LoadPrivateFrameworkWiiBundle(kWandLinkModuleName, &bundle)) return;
  // The tick reads the value function: bind while no walk is in flight.
  EnginePause pause;
  delete gWiiBundle;
  gWiiBundle = bundle;
  if (auto init = Bound<WiiInitializeCocoaProc>(*bundle, "InitializeCocoa")) init();
  wiiBInitWandLinkReceiver = Bound<WiiInitReceiverProc>(*bundle, "InitWandLinkReceiver");
  wiiBReleaseWandLinkReceiver = Bound<WiiReleaseReceiverProc>(*bundle, "ReleaseWandLinkReceiver");
  wiiBCheckWiiInquiry = Bound<WiiCheckInquiryProc>(*bundle, "CheckWiiInquiry");
  wiiBStopWiiInquiry = Bound<WiiStopInquiryProc>(*bundle, "StopWiiInquiry");
  wiiBWiiRemoteState = Bound<WiiRemoteStateProc>(*bundle, "WiiRemoteState");
  wiiBGetWiiElements = Bound<WiiGetElementsProc>(*bundle, "GetWiiElements");
  wiiBGetValueOfWiiElement = Bound<WiiGetValueProc>(*bundle, "GetValueOfWiiElement");
  wiiBGetTypeOfWiiElement = Bound<WiiGetTypeProc>(*bundle, "GetTypeOfWiiElement");
  wiiBCheckWiiBatteryLevel = Bound<WiiSlotProc>(*bundle, "CheckWiiBatteryLevel");
  wiiBStartForceFeedBack = Bound<WiiSlotProc>(*bundle, "StartForceFeedBack");
  wiiBStopForceFeedBack = Bound<WiiSlotProc>(*bundle, "StopForceFeedBack");
  wiiBSetLEDs = Bound<WiiSetLEDsProc>(*bundle, "SetLEDs");
  wiiBWandLinkEventFd = Bound<WiiEventFdProc>(*bundle, kWandLinkEventFdName);
  wiiBTakeWandLinkEvents = Bound<WiiTakeEventsProc>(*bundle, kWandLinkTakeEventsName);
  if (wiiBWandLinkEventFd == nullptr || wiiBTakeWandLinkEvents == nullptr) {
    wiiBWandLinkEventFd = nullptr;  // one without the other is of no use
    wiiBTakeWandLinkEvents = nullptr;
  }
  // Recorded before the handler is installed, so an alert raised during installation is already
  // judged against the binding thread.
  gAlertThread = std::this_thread::get_id();
  if (auto setHandler = Bound<WiiSetAlertHandlerProc>(*bundle, kWandLinkAlertHandlerName))
    setHandler(&ShowWandLinkAlert);
  gWiiBundleInitialized = true;
}

void ShowHeldWiiAlerts() {
  // While the engine is paused nothing is shown; the alerts stay queued for the next call.
  if (gDontRun.load()) return;
  std::vector<AlertSpec> held;
  {
    const std::lock_guard<std::mutex> lock(gHeldAlertsMutex);
    // Swapping the queue out and presenting outside the lock keeps a modal alert from holding the
    // mutex, so the driver's thread can keep queueing meanwhile.
    held.swap(gHeldAlerts);
  }
  for (const AlertSpec& spec : held) PresentAlert(spec);
}

void SetWiiBundleLookupForTests(WiiSymbolLookup lookup) { gTestLookup = lookup; }

// The held alerts are dropped first; then, under the pause, the module's handler is unset so it
// stops calling ShowWandLinkAlert before the module is closed.
void ResetWiiBundle() {
  {
    const std::lock_guard<std::mutex> lock(gHeldAlertsMutex);
    gHeldAlerts.clear();
  }
  EnginePause pause;
  if (gWiiBundle != nullptr) {
    if (auto setHandler = Bound<WiiSetAlertHandlerProc>(*gWiiBundle, kWandLinkAlertHandlerName))
      setHandler(nullptr);
  }
  // The pointers are cleared before the bundle is deleted, so none is left pointing into a closed
  // module.
  ClearBoundFunctions();
  delete gWiiBundle;
  gWiiBundle = nullptr;
  gWiiBundleInitialized = false;
}

}  // namespace zm
