// The built module loads through the program's plug-in loader and, on a machine without
// Bluetooth, answers quietly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/plugin.h"
#include "wandlink/wandlink.h"
#include "wandlink/wii_driver.h"

namespace zm {
namespace {

const std::vector<std::string> kExports = {
    "InitializeCocoa",      "InitWandLinkReceiver", "ReleaseWandLinkReceiver",
    "CheckWiiInquiry",      "StopWiiInquiry",       "WiiRemoteState",
    "GetWiiElements",       "GetValueOfWiiElement", "GetTypeOfWiiElement",
    "CheckWiiBatteryLevel", "SetLEDs",              "StartForceFeedBack",
    "StopForceFeedBack"};

std::vector<std::string> gShown;
void Record(int, const char* message, const char*) { gShown.emplace_back(message); }

TEST(WandLinkModule, ResolvesEveryExportAndSearchesQuietlyWithoutBluetooth) {
  ASSERT_EQ(kExports.size(), 13u);
  PluginModule m;
  ASSERT_TRUE(m.OpenFromPluginDirectory("WandLink.so", kExports)) << m.Error();
  for (const auto& name : kExports) EXPECT_NE(m.Symbol(name), nullptr) << name;

  PluginModule withHandler;
  ASSERT_TRUE(withHandler.OpenFromPluginDirectory("WandLink.so", {"SetWandLinkAlertHandler"}))
      << withHandler.Error();
  withHandler.Function<void (*)(WandLinkAlertHandler)>("SetWandLinkAlertHandler")(&Record);

  auto driver = MakeXwiiDriver();
  if (driver->isBluetoothAvailable() && driver->isBluetoothPoweredOn())
    GTEST_SKIP() << "this machine has a Bluetooth adapter that is up";

  m.Function<void (*)()>("InitializeCocoa")();
  EXPECT_EQ(m.Function<int (*)()>("InitWandLinkReceiver")(), 0);
  auto check = m.Function<int (*)(int, char)>("CheckWiiInquiry");
  auto state = m.Function<int (*)(int)>("WiiRemoteState");
  EXPECT_EQ(check(0, 0), 0);
  EXPECT_TRUE(gShown.empty()) << "a quiet search before any success is silent";
  EXPECT_EQ(state(0), 0);
  EXPECT_EQ(m.Function<char** (*)(int)>("GetWiiElements")(0), nullptr);
  EXPECT_EQ(m.Function<float (*)(int, int)>("GetValueOfWiiElement")(3, 0), 0.0f);
  EXPECT_EQ(m.Function<int (*)(int)>("GetTypeOfWiiElement")(14), 2);

  EXPECT_EQ(check(1, 1), 0);
  EXPECT_EQ(gShown, std::vector<std::string>{"Bluetooth not available for Wii Remote"});

  EXPECT_EQ(m.Function<int (*)()>("ReleaseWandLinkReceiver")(), 0);
  EXPECT_EQ(m.Function<float (*)(int, int)>("GetValueOfWiiElement")(3, 0), -1.0f);
  withHandler.Function<void (*)(WandLinkAlertHandler)>("SetWandLinkAlertHandler")(nullptr);
}

}  // namespace
}  // namespace zm
