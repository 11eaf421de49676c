// The exported C functions of WandLink.so.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "wandlink/wandlink.h"
#include "wandlink/wandlink_core.h"

namespace zm {
namespace {

WiiDriver* gDriver = nullptr;                  // installed by tests; not owned
std::unique_ptr<WiiDriver> gOwnedDriver;       // the libxwiimote backend, created on first use
std::atomic<WandLinkAlertHandler> gAlertHandler{nullptr};
// Reads of gWiiRec in flight in GetValueOfWiiElement; the release waits for them to leave before
// it frees the receiver.
std::atomic<int> gValueReaders{0};

WiiDriver* ExistingDriver() { return gDriver != nullptr ? gDriver : gOwnedDriver.get(); }

WiiDriver& Driver() {
  if (gDriver) return *gDriver;
  if (!gOwnedDriver) gOwnedDriver = MakeXwiiDriver();
  return *gOwnedDriver;
}

// The slot object of `slot` after delivering the driver's pending events, or null.
WandLink* Slot(int slot) {
  WandLinkReceiver* rec = gWiiRec.load();
  if (!rec) return nullptr;
  rec->driver().deliverEvents();
  return rec->getWandLink(slot);
}

void ReleaseReceiver() {
  WandLinkReceiver* rec = gWiiRec.exchange(nullptr);
  if (!rec) return;
  while (gValueReaders.load() != 0) {
    // A tick read is between its load of gWiiRec and its value load: a few instructions.
  }
  delete rec;
}

// When the module is unloaded (or the program exits) with a receiver still there, its reader
// threads are stopped before the code they run goes away.
struct ReleaseAtUnload {
  ~ReleaseAtUnload() { ReleaseReceiver(); }
} gReleaseAtUnload;

}  // namespace

void SetWandLinkDriver(WiiDriver* driver) { gDriver = driver; }

void WandLinkAlert(int style, const char* message, const char* informative) {
  if (WandLinkAlertHandler handler = gAlertHandler.load()) {
    handler(style, message, informative ? informative : "");
    return;
  }
  std::string text = std::string("alert: ") + message;
  if (informative && *informative) text += std::string(" - ") + informative;
  WandLinkLog(text);
}

void ResetWandLinkForTests() {
  ReleaseReceiver();
  gOwnedDriver.reset();
  gDriver = nullptr;
  gWarned = 0;
  gAlertHandler = nullptr;
  SetWandLinkLogSink(nullptr);
}

}  // namespace zm

using zm::gWiiRec;

extern "C" {

void InitializeCocoa(void) {}

int InitWandLinkReceiver(void) {
  if (gWiiRec.load()) return 0;
  zm::WandLinkReceiver* rec = nullptr;
  try {
    rec = new zm::WandLinkReceiver(zm::Driver());
  } catch (...) {
    rec = nullptr;  // out of memory: no receiver
  }
  if (!rec) {
    zm::WandLinkLog("ERROR: init gWiiRec returned nil");
    return 0;
  }
  gWiiRec.store(rec);
  return 0;
}

int ReleaseWandLinkReceiver(void) {
  zm::ReleaseReceiver();
  return 0;
}

int CheckWiiInquiry(int slot, char alerts) {
  zm::WandLink* w = zm::Slot(slot);
  if (!w) return 0;
  return w->startDiscovery(alerts) ? 1 : 0;
}

int StopWiiInquiry(int slot) {
  zm::WandLink* w = zm::Slot(slot);
  if (!w) return 0;
  return w->stopDiscovery() ? 1 : 0;
}

int WiiRemoteState(int slot) {
  zm::WandLink* w = zm::Slot(slot);
  if (!w) return 0;
  if (!w->wiiDiscoveryStarted()) return 0;
  if (!w->wiiConnected()) return 1;
  w->checkWiiBatteryLevel();
  return w->nunchukAttached() ? 3 : 2;
}

char** GetWiiElements(int slot) {
  if (!gWiiRec.load()) {
    zm::WandLinkLog("Error: WandLinkReceiver gWiiRec == nil!!!!!");
    return nullptr;
  }
  zm::WandLink* w = zm::Slot(slot);
  std::optional<std::vector<std::string>> names;
  try {
    if (w) names = w->WiiRemoteElements();
  } catch (...) {
    names.reset();  // out of memory: no list
  }
  if (!names) {
    zm::WandLinkLog("Error: WiiElements == NULL 2");
    return nullptr;
  }
  // One block: the pointer array (NULL-terminated), then the strings.
  size_t bytes = (names->size() + 1) * sizeof(char*);
  for (const auto& n : *names) bytes += n.size() + 1;
  auto** out = static_cast<char**>(std::malloc(bytes));
  if (!out) return nullptr;
  char* text = reinterpret_cast<char*>(out + names->size() + 1);
  for (size_t i = 0; i < names->size(); ++i) {
    const std::string& n = (*names)[i];
    std::memcpy(text, n.c_str(), n.size() + 1);
    out[i] = text;
    text += n.size() + 1;
  }
  out[names->size()] = nullptr;
  return out;
}

float GetValueOfWiiElement(int element, int slot) {
  if (element < 0 || element >= zm::kWiiElementCount) return -1.0f;
  zm::gValueReaders.fetch_add(1);
  float value = -1.0f;
  if (zm::WandLinkReceiver* rec = gWiiRec.load()) {
    if (const zm::WandLink* w = rec->getWandLink(slot))
      value = w->getValueOfWiiElement(zm::gWiiControlIDs[element]);
  }
  zm::gValueReaders.fetch_sub(1);
  return value;
}

int GetTypeOfWiiElement(int element) {
  if (!gWiiRec.load()) return 0;
  return zm::WandLinkReceiver::getTypeOfWiiElement(element);
}

void CheckWiiBatteryLevel(int slot) {
  if (zm::WandLink* w = zm::Slot(slot)) w->checkWiiBatteryLevel();
}

void SetLEDs(int slot, bool led1, bool led2, bool led3, bool led4) {
  if (zm::WandLink* w = zm::Slot(slot)) w->setLEDEnabled(led1, led2, led3, led4);
}

void StartForceFeedBack(int slot) {
  zm::WandLink* w = zm::Slot(slot);
  if (w && !w->setForceFeedbackEnabled(true)) zm::WandLinkLog("Error when setting ForceFeedback ON");
}

void StopForceFeedBack(int slot) {
  zm::WandLink* w = zm::Slot(slot);
  if (w && !w->setForceFeedbackEnabled(false))
    zm::WandLinkLog("Error when setting ForceFeedback OFF");
}

void SetWandLinkAlertHandler(WandLinkAlertHandler handler) { zm::gAlertHandler.store(handler); }

int WandLinkEventFd(void) {
  zm::WandLinkReceiver* rec = gWiiRec.load();
  return rec != nullptr ? rec->driver().eventFd() : -1;
}

int TakeWandLinkEvents(void) {
  if (zm::WandLinkReceiver* rec = gWiiRec.load()) return rec->driver().deliverEvents() ? 1 : 0;
  // Released: the descriptor is still emptied, so that a watcher left behind is not woken again.
  if (zm::WiiDriver* driver = zm::ExistingDriver()) driver->deliverEvents();
  return 0;
}

}  // extern "C"
