// The WandLink module's functions, bound from the receiver core linked into a test the way the
// program binds them from WandLink.so.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "wandlink/wandlink.h"
#include "wandlink/wandlink_core.h"

namespace zm::test {

// The core's function of that name, as the module exports it (null: not exported).
inline void* StaticWandLinkSymbol(std::string_view name) {
  static const std::map<std::string, void*, std::less<>> table = {
      {"InitializeCocoa", reinterpret_cast<void*>(&::InitializeCocoa)},
      {"InitWandLinkReceiver", reinterpret_cast<void*>(&::InitWandLinkReceiver)},
      {"ReleaseWandLinkReceiver", reinterpret_cast<void*>(&::ReleaseWandLinkReceiver)},
      {"CheckWiiInquiry", reinterpret_cast<void*>(&::CheckWiiInquiry)},
      {"StopWiiInquiry", reinterpret_cast<void*>(&::StopWiiInquiry)},
      {"WiiRemoteState", reinterpret_cast<void*>(&::WiiRemoteState)},
      {"GetWiiElements", reinterpret_cast<void*>(&::GetWiiElements)},
      {"GetValueOfWiiElement", reinterpret_cast<void*>(&::GetValueOfWiiElement)},
      {"GetTypeOfWiiElement", reinterpret_cast<void*>(&::GetTypeOfWiiElement)},
      {"CheckWiiBatteryLevel", reinterpret_cast<void*>(&::CheckWiiBatteryLevel)},
      {"StartForceFeedBack", reinterpret_cast<void*>(&::StartForceFeedBack)},
      {"StopForceFeedBack", reinterpret_cast<void*>(&::StopForceFeedBack)},
      {"SetLEDs", reinterpret_cast<void*>(&::SetLEDs)},
      {"SetWandLinkAlertHandler", reinterpret_cast<void*>(&::SetWandLinkAlertHandler)},
      {"WandLinkEventFd", reinterpret_cast<void*>(&::WandLinkEventFd)},
      {"TakeWandLinkEvents", reinterpret_cast<void*>(&::TakeWandLinkEvents)},
  };
  auto it = table.find(name);
  return it != table.end() ? it->second : nullptr;
}

}  // namespace zm::test
