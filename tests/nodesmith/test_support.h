// Shared fixture of the XML plug-in tests: fresh module state, captured diagnostics, a temporary
// directory, fake panels and a fake report window.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "nodesmith/document.h"
#include "nodesmith/error_report.h"
#include "nodesmith/log.h"
#include "nodesmith/package.h"
#include "nodesmith/package_fs.h"
#include "nodesmith/state.h"
#include "platform/alerts.h"

namespace zm::testing {

namespace fs = std::filesystem;

inline void WriteText(const fs::path& p, const std::string& text) {
  // Binary mode writes the bytes unchanged, and the default open mode truncates any earlier
  // content.
  std::ofstream out(p, std::ios::binary);
  out << text;
}

inline std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  // Streaming rdbuf copies the whole file in one step, with no line handling.
  s << in.rdbuf();
  return s.str();
}

// Name -> content of every entry of a directory ("<dir>" for a directory, "<link>" for a link).
inline std::map<std::string, std::string> Listing(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // Links are tested first because is_directory follows links. Without that order, a link to a
    // directory would be listed as "<dir>".
    if (e.is_symlink())
      out[name] = "<link>";
    else if (e.is_directory())
      out[name] = "<dir>";
    else
      out[name] = ReadText(e.path());
  }
  return out;
}

// Both panels record the arguments of each call and return the same preset `answer`. If `answer`
// is left empty, every panel returns no path.
class FakePanels : public FilePanelService {
 public:
  std::optional<std::string> RunOpenPanel(const std::vector<std::string>& extensions) override {
    openExtensions.push_back(extensions);
    return answer;
  }
  std::optional<std::string> RunSavePanel(const std::string& extension,
                                          const std::string& proposedName) override {
    saveCalls.push_back({extension, proposedName});
    return answer;
  }
  std::optional<std::string> answer;
  std::vector<std::vector<std::string>> openExtensions;
  std::vector<std::pair<std::string, std::string>> saveCalls;
};

// The log is a fixture member, so its counts outlive every FakeReportWindow that the code under
// test destroys.
struct FakeWindowLog {
  int made = 0;
  int shows = 0;
  int closes = 0;
  std::string lastTitle;
  bool open = false;
};

class FakeReportWindow : public ReportWindow {
 public:
  explicit FakeReportWindow(FakeWindowLog* log) : log_(log) { ++log_->made; }
  void Show(const std::string& title, const AlertItem&) override {
    ++log_->shows;
    log_->lastTitle = title;
    log_->open = true;
  }
  void Close() override {
    ++log_->closes;
    log_->open = false;
  }
  // Every window made in one test shares this log. A new window therefore reports the open state
  // left by the last Show or Close.
  bool IsOpen() const override { return log_->open; }

 private:
  FakeWindowLog* log_;
};

class NodesmithTest : public ::testing::Test {
 protected:
  // Module state is reset before the fakes are installed. mkdtemp replaces the XXXXXX in the
  // writable array in place, and the ASSERT ends the test if no directory could be made.
  void SetUp() override {
    ResetNodesmithState();
    SetNodesmithLogSink([this](std::string_view t) { log.emplace_back(t); });
    SetFilePanelService(&panels);
    SetReportWindowFactory([this] { return std::make_unique<FakeReportWindow>(&windows); });
    char tmpl[] = "/tmp/zm_nodesmith_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  // TearDown also clears any package file system a test installed. The error_code form of
  // remove_all keeps a failed cleanup from throwing.
  void TearDown() override {
    ResetNodesmithState();
    SetPackageFileSystem(nullptr);
    SetFilePanelService(nullptr);
    SetReportWindowFactory(nullptr);
    SetNodesmithLogSink(nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Makes `text` the current document, read from the package file `file`, with a load collector
  // for the package path "/pkg.zxml".
  bool LoadText(const std::string& text, const std::string& file = "t.xml") {
    // The collector and the package are made only when absent. Repeated calls therefore add files
    // to the same package and keep the alerts gathered so far.
    if (!_errorAlerts) _errorAlerts = std::make_unique<ErrorAlertOutline>(std::string("/pkg.zxml"));
    if (!_configDirWrap) _configDirWrap = std::make_unique<ConfigPackage>();
    // operator[] creates the entry or replaces the data of an existing one.
    _configDirWrap->files[file].data = text;
    return GetXMLDoc(file);
  }

  // Texts of the children of an item.
  static std::vector<std::string> ChildTexts(const AlertItem* item) {
    std::vector<std::string> out;
    for (int i = 0; i < item->NumberOfChildren(); ++i) out.push_back(item->ChildAtIndex(i)->Text());
    return out;
  }

  std::vector<std::string> log;
  FakePanels panels;
  FakeWindowLog windows;
  FakeAlertPresenter alerts;
  // Members are constructed in declaration order and destroyed in reverse. The scope therefore
  // starts after `alerts` exists and ends before it is destroyed.
  ScopedAlertPresenter scopedAlerts{&alerts};
  fs::path dir;
};

}  // namespace zm::testing
