// Start-up binds the built WandLink.so from the plug-in directory; on a machine without Bluetooth
// the Wii sources then poll and search without a sound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/alerts.h"
#include "platform/pause.h"
#include "sources/wii/wii_bundle.h"
#include "sources/wii/wii_sources.h"

namespace zm {
namespace {

bool BluetoothAdapterPresent() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/sys/class/bluetooth", ec)) {
    (void)e;
    return true;
  }
  return false;
}

TEST(WiiModule, BindsTheBuiltModuleAndStaysSilentWithoutBluetooth) {
  ResetPauseState();
  ResetWiiSources();
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped(&alerts);
  if (BluetoothAdapterPresent()) GTEST_SKIP() << "this machine has a Bluetooth adapter";

  gMaxWiiRemotes = 2;
  InitWiiBrowser();
  ASSERT_TRUE(gWiiBundleInitialized) << (alerts.shown.empty() ? "" : alerts.shown[0].title);
  ASSERT_NE(gWiiBundle, nullptr);
  EXPECT_NE(wiiBGetValueOfWiiElement, nullptr);
  EXPECT_TRUE(alerts.shown.empty());
  EXPECT_EQ(wiiBGetTypeOfWiiElement(14), 2);
  // The module tells of adapters and remotes coming and going (where the machine lets it watch).
  EXPECT_NE(wiiBTakeWandLinkEvents, nullptr);
  if (WiiEventDescriptor() >= 0) EXPECT_FALSE(TakeWiiEvents()) << "nothing came";

  // A minute of GUI-timer runs: quiet retries of remote 0, nothing connects, nothing is shown.
  for (int i = 0; i < 1500; ++i) UpdateWiiRemoteList();
  EXPECT_EQ(gNumWiiConnected, 0);
  EXPECT_EQ(WiiInfoList[0].wiiState, 0);
  EXPECT_EQ(gSearchedWii, 0);
  EXPECT_TRUE(alerts.shown.empty());

  _wsrc line{};
  line.wsrcInfo = {0, 0, -1};
  line.wsrcElemID = 3;
  gDontGetRawWiiData = 0;
  EXPECT_FALSE(GetRawWiiData(&line));

  // The search command with alerts on tells that Bluetooth is missing.
  CheckWiiInquiry();
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "Bluetooth not available for Wii Remote");

  ReleaseWiiReceiver();
  EXPECT_FALSE(GetRawWiiData(&line));
  ResetWiiBundle();
  ResetWiiSources();
}

}  // namespace
}  // namespace zm
