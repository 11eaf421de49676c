// A receiver on the scripted driver, with the module's alerts and diagnostics recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wandlink/fake_wii_driver.h"
#include "wandlink/wandlink.h"
#include "wandlink/wandlink_core.h"

namespace zm {

struct RecordedAlert {
  int style;
  std::string message;
  std::string informative;
};

class WandLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alerts().clear();
    onAlert() = nullptr;
    SetWandLinkDriver(&driver);
    SetWandLinkAlertHandler(&RecordAlert);
    SetWandLinkLogSink([this](std::string_view t) { log.emplace_back(t); });
  }
  void TearDown() override { ResetWandLinkForTests(); }

  // Creates the receiver (after the test has scripted the driver's creation behaviour).
  void Init() { ASSERT_EQ(InitWandLinkReceiver(), 0); }

  // Starts a quiet search in `slot` and hands it a remote.
  std::shared_ptr<FakeWiiRemoteState> Connect(int slot, bool nunchuk = false) {
    EXPECT_EQ(CheckWiiInquiry(slot, 0), 1);
    return driver.Discover(slot, nunchuk);
  }

  WiiRemoteDelegate* DelegateOf(int slot) {
    FakeWiiDiscovery* d = driver.discovery(slot);
    return d ? d->delegate : nullptr;
  }

  std::vector<std::string> Elements(int slot) {
    std::vector<std::string> out;
    char** names = GetWiiElements(slot);
    if (!names) return out;
    for (char** p = names; *p; ++p) out.emplace_back(*p);
    std::free(names);
    return out;
  }

  bool Logged(std::string_view text) const {
    for (const auto& l : log)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  static std::vector<RecordedAlert>& alerts() {
    static std::vector<RecordedAlert> a;
    return a;
  }
  // Run inside the alert handler (to report something while an alert is on screen).
  static std::function<void()>& onAlert() {
    static std::function<void()> f;
    return f;
  }
  static void RecordAlert(int style, const char* message, const char* informative) {
    alerts().push_back({style, message, informative});
    if (onAlert()) onAlert()();
  }
  static std::vector<std::string> AlertMessages() {
    std::vector<std::string> out;
    for (const auto& a : alerts()) out.push_back(a.message);
    return out;
  }

  FakeWiiDriver driver;
  std::vector<std::string> log;
};

}  // namespace zm
