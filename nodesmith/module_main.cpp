// The Qt entry of Nodesmith.so: readies the panels, alerts and report window inside the host.
#include "nodesmith/log.h"
#include "nodesmith/nodesmith.h"
#include "nodesmith/qt_services.h"

extern "C" void InitializeCocoa(void) {
  try {
    zm::InstallNodesmithQtServices();
  } catch (...) {
    zm::NodesmithLog("internal failure");
  }
}
