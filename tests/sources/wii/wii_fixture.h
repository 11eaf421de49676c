// The Wii sources over the WandLink receiver core on the scripted driver. The core is linked into
// the test and bound through the same function table the program fills from WandLink.so.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/connect/connect.h"
#include "sources/wii/wii_bundle.h"
#include "sources/wii/wii_sources.h"
#include "tests/engine/engine_fixture.h"
#include "tests/sources/wii/static_wandlink.h"
#include "wandlink/fake_wii_driver.h"
#include "wandlink/wandlink.h"
#include "wandlink/wandlink_core.h"

namespace zm::test {

// What the Wii sources asked of the user interface.
class FakeWiiUi : public WiiHooks {
 public:
  void InstallWiiBrowserCallbacks() override { ++callbacksInstalled; }
  void SetUpWiiBrowser() override { ++browserSetUp; }
  void EnableSourcePopupItem(int item, bool on) override { popupEnabled[item] = on; }
  void SelectSourcePopupItem(int item) override { popupSelected = item; }
  bool PatchTabShown() override { return patchTab; }
  void SetInputBrowser() override { ++hidBrowserShown; }
  void RemoveAllWiiRows() override { rows.clear(); }
  void AddWiiRows(int container, const std::vector<int>& ids) override {
    for (int id : ids) rows[id] = container;
  }
  void OpenWiiContainer(int id) override { opened.push_back(id); }
  void UpdateWiiRows(int container, const std::vector<int>& ids) override {
    updated.push_back({container, ids});
  }
  void ShowPatchLine(int line) override { redrawnLines.insert(line); }
  void UpdatePatchEntries() override { ++patchListRedraws; }
  void SetPatchSourceText(int line, const std::string& text) override { sourceTexts[line] = text; }

  int callbacksInstalled = 0;
  int browserSetUp = 0;
  std::map<int, bool> popupEnabled;
  int popupSelected = 0;
  bool patchTab = true;
  int hidBrowserShown = 0;
  std::map<int, int> rows;  // row id -> container
  std::vector<int> opened;
  std::vector<std::pair<int, std::vector<int>>> updated;
  std::set<int> redrawnLines;
  int patchListRedraws = 0;
  std::map<int, std::string> sourceTexts;
};

// The bundle's functions, as the module exports them. A name can be hidden and the element list
// made to fail, to script a broken bundle.
struct StaticWandLink {
  static inline std::string hidden;
  static inline bool failElements = false;

  static char** Elements(int slot) { return failElements ? nullptr : ::GetWiiElements(slot); }

  static void* Lookup(std::string_view name) {
    if (name == hidden) return nullptr;
    if (name == "GetWiiElements") return reinterpret_cast<void*>(&Elements);
    return StaticWandLinkSymbol(name);
  }
};

class WiiTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ResetConnectState();
    ResetWiiSources();
    StaticWandLink::hidden.clear();
    StaticWandLink::failElements = false;
    SetWandLinkDriver(&driver);
    SetWandLinkLogSink([](std::string_view) {});
    SetWiiBundleLookupForTests(&StaticWandLink::Lookup);
    SetWiiHooks(&ui);
    SetWiiDiagnosticSink([this](std::string_view t) { diagnostics.emplace_back(t); });
  }
  void TearDown() override {
    ResetWiiBundle();
    ResetWandLinkForTests();
    ResetWiiSources();
    SetWiiBundleLookupForTests(nullptr);
    ResetConnectState();
    EngineTest::TearDown();
  }

  // Start-up with `remotes` remotes wanted.
  void Start(int remotes) {
    gMaxWiiRemotes = remotes;
    InitWiiBrowser();
  }

  void Poll(int runs = 1) {
    for (int i = 0; i < runs; ++i) UpdateWiiRemoteList();
  }

  // A remote found in `slot` (its search started directly in the bundle), seen by one poll.
  std::shared_ptr<FakeWiiRemoteState> Connect(int slot, bool nunchuk = false) {
    EXPECT_EQ(::CheckWiiInquiry(slot, 0), 1);
    auto remote = driver.Discover(slot, nunchuk);
    Poll();
    return remote;
  }

  WiiRemoteDelegate* DelegateOf(const std::shared_ptr<FakeWiiRemoteState>& remote) {
    return remote->delegate.load();
  }

  // A Wii patch line in state 0 on `element` of remote `remote`, as read from a configuration
  // before the remote is there.
  PatchRecord& AddWiiLine(int remote, int element) {
    if (gMaxActions == 0) AddAction();
    PatchRecord& line = AddLine(0, kSrcWii, 0);
    line.patchSrc.wii->wsrcInfo = {remote, 0, -1};
    line.patchSrc.wii->wsrcElemID = element;
    line.patchSrc.wii->wsrcNotFound = 1;
    line.patchSrcWiiElemID = element;
    return line;
  }

  std::vector<std::string> AlertTitles() const {
    std::vector<std::string> t;
    for (const auto& a : alerts.shown) t.push_back(a.title);
    return t;
  }

  bool Diagnosed(std::string_view text) const {
    for (const auto& d : diagnostics)
      if (d == text) return true;
    return false;
  }

  FakeWiiDriver driver;
  FakeWiiUi ui;
  std::vector<std::string> diagnostics;
};

}  // namespace zm::test
