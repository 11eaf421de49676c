// Shared fixture of the package-file tests: a fresh engine model, the statically linked XML core
// behind the function table, fake hooks, and a temporary directory for packages.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "config/lifecycle.h"
#include "config/nodesmith_static.h"
#include "config/package_layout.h"
#include "config/prefs.h"
#include "config/prefs_vars_files.h"
#include "engine/hooks.h"
#include "engine/model.h"
#include "engine/source_lists.h"
#include "engine/table.h"
#include "engine/timer.h"
#include "nodesmith/error_report.h"
#include "nodesmith/log.h"
#include "nodesmith/package.h"
#include "nodesmith/state.h"
#include "platform/alerts.h"
#include "platform/pause.h"
#include "platform/text.h"

namespace zm::test {

namespace fs = std::filesystem;

// A report window that only counts what it was asked to show.
class CountingReport : public ReportWindow {
 public:
  explicit CountingReport(int* shows) : shows_(shows) {}
  void Show(const std::string&, const AlertItem&) override { ++*shows_; }
  void Close() override {}
  bool IsOpen() const override { return true; }

 private:
  int* shows_;
};

class FakeEngineHooks : public EngineHooks {
 public:
  int PrefAutoConfigure() override { return autoConfigure; }
  int PrefDefaultOut() override { return defaultOut; }
  int autoConfigure = 0;
  int defaultOut = 0;
};

class FakeConfigHooks : public ConfigFileHooks {
 public:
  void AddMissingTimers(int count) override { timerRequests.push_back(count); }
  int NumSerialPrefs() override { return static_cast<int>(serialPrefs.size()); }
  SerialPref* SerialPrefAt(int index) override { return &serialPrefs.at(static_cast<size_t>(index)); }
  int OSCInputPort() override { return oscPort; }
  std::vector<int> timerRequests;
  std::vector<SerialPref> serialPrefs;
  int oscPort = 6666;
};

class ConfigFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineModel();
    ResetSourceLists();
    ResetNodesmithState();
    ResetConfigFileState();
    SetNodesmithLogSink([](std::string_view) {});
    const NodesmithFunctions f = StaticNodesmithFunctions();
    SetNodesmithFunctions(&f);
    SetEngineHooks(&engineHooks);
    SetConfigFileHooks(&hooks);
    char tmpl[] = "/tmp/zm_config_files_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    package = (dir / "test.zxml").string();
  }
  void TearDown() override {
    ResetEngineModel();
    ResetSourceLists();
    ResetNodesmithState();
    ResetConfigFileState();
    SetNodesmithFunctions(nullptr);
    SetEngineHooks(nullptr);
    SetConfigFileHooks(nullptr);
    SetNodesmithLogSink(nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Runs `writers` into a new package and writes it to `package`; false when any writer failed.
  bool Save(const std::function<bool()>& writers) {
    if (!InitXMLConfigPackage()) return false;
    const bool ok = writers();
    const bool written = WriteXMLConfigDir(package);
    ReleaseXMLConfigPackage();
    return ok && written;
  }
  // Opens `package` for reading (the collector of the load stays for the report).
  bool Open() { return LoadXMLConfigDir(package); }

  // Writes a file of the package by hand.
  void PutFile(const std::string& name, const std::string& text) {
    fs::create_directories(package);
    std::ofstream(fs::path(package) / name, std::ios::binary) << text;
  }
  std::string FileText(const std::string& name) const {
    std::ifstream in(fs::path(package) / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool HasFile(const std::string& name) const { return fs::exists(fs::path(package) / name); }

  // Every text of the current report, depth first.
  static std::vector<std::string> ReportTexts() {
    std::vector<std::string> out;
    if (!_errorAlerts) return out;
    std::function<void(const AlertItem*)> walk = [&](const AlertItem* item) {
      for (int i = 0; i < item->NumberOfChildren(); ++i) {
        out.push_back(item->ChildAtIndex(i)->Text());
        walk(item->ChildAtIndex(i));
      }
    };
    walk(_errorAlerts->Root());
    return out;
  }
  static bool ReportHas(const std::string& text) {
    for (const auto& t : ReportTexts())
      if (t == text) return true;
    return false;
  }
  static bool ReportContains(const std::string& part) {
    for (const auto& t : ReportTexts())
      if (t.find(part) != std::string::npos) return true;
    return false;
  }

  // Model helpers.
  static void AddVariables(int n) {
    for (int i = 0; i < n; ++i) {
      VariableList[i] = new Variable{};
      CopyToField(VariableList[i]->varName, sizeof VariableList[i]->varName, "V");
    }
    gMaxVariables = n;
  }
  static void AddTables(int n) {
    for (int i = 0; i < n; ++i) TableList[i] = AllocateTable();
    gMaxTables = n;
  }
  static void AddTimers(int n) {
    for (int i = 0; i < n; ++i) {
      TimerList[i] = new _tsrc{};
      TimerList[i]->tsrcID = i;
      TimerList[i]->tsrcRate = 100 + i;
      TimerList[i]->tsrcSteps = 8 + i;
      CopyToField(TimerList[i]->tsrcName, sizeof TimerList[i]->tsrcName, "Timer " + std::to_string(i + 1));
    }
    gMaxTimers = n;
  }

  FakeEngineHooks engineHooks;
  FakeConfigHooks hooks;
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scopedAlerts{&alerts};
  fs::path dir;
  std::string package;
};

// The windows and devices are not there: the set-up after a load only takes the files' values.
class NoWindows : public LifecycleHooks {
 public:
  void SetWiiToNotFound(int) override {}
  void RebuilDeviceList() override {}
  void MakeWiiConnections() override {}
  void UseLoadedPrefs() override {}
};

// The tests of opening, saving and keeping whole configurations: the preferences at their
// defaults, no configuration opened, and a report window that counts what it shows. A test adds
// its binder, its lifecycle hooks and its preferences folder.
class LifecycleFilesTest : public ConfigFilesTest {
 protected:
  void SetUp() override {
    ConfigFilesTest::SetUp();
    ResetPrefsFilesState();
    ResetPrefsState();
    SetDefaultPrefValues();
    ResetLifecycleState();
    SetReportWindowFactory([this] { return std::make_unique<CountingReport>(&reportShows); });
    gDontRun.store(false);
  }
  void TearDown() override {
    SetReportWindowFactory(nullptr);
    SetPrefsDirectory({});
    ResetLifecycleState();
    ResetPrefsFilesState();
    ResetPrefsState();
    ConfigFilesTest::TearDown();
  }

  int reportShows = 0;
};

}  // namespace zm::test
