// Shared fixture of the preferences tests: a temporary preferences directory, fake hooks that
// record what the preferences show and apply, and a fake alert presenter.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/prefs.h"
#include "engine/model.h"
#include "engine/source_lists.h"
#include "engine/timer.h"
#include "platform/alerts.h"
#include "platform/pause.h"
#include "sources/hid/hid_sources.h"
#include "sources/osc/osc_input.h"
#include "tracker/tracker.h"

namespace zm::test {

// Records every hook call in public fields keyed by control, window or item, so tests can read
// back what the preferences code showed and applied.
class FakePrefsHooks : public PrefsHooks {
 public:
  void SetControlValue(int control, int value) override { values[control] = value; }
  void SetControlText(int control, const std::string& text) override { texts[control] = text; }
  // Reading an unset control inserts and returns an empty string through the map's operator[].
  std::string ControlText(int control) override { return texts[control]; }
  void EnableControl(int control, bool enabled) override { enabled_[control] = enabled; }
  void EnableControlItem(int control, int item, bool enabled) override {
    items[{control, item}] = enabled;
  }
  void EnableActionSynthItem(bool enabled) override { actionSynthItem = enabled; }
  void SetOSCPortPopupNames(const std::array<std::string, 5>& names) override { oscPopup = names; }
  void EnableSerialMenuItem(bool enabled) override { serialMenuItem = enabled; }
  // Window is an index into two-entry arrays, so only 0 and 1 are valid. Bounds are reported only
  // after a test marks the window known.
  bool WindowBounds(int window, PrefRect* bounds) override {
    if (!windowKnown[window]) return false;
    *bounds = windowNow[window];
    return true;
  }
  void PlaceWindow(int window, const PrefRect& bounds) override {
    placed.emplace_back(window, bounds);
  }
  int DisplayCount() override { return displays; }
  PrefRect UsableDesk() override { return desk; }
  PrefRect WholeDesk() override { return wholeDesk; }
  // Counts every start attempt; synthWorks decides whether it reports success (1) or failure (0).
  int InitQuickSynth() override {
    ++synthStarts;
    return synthWorks ? 1 : 0;
  }
  bool SynthAvailable() override { return synthAvailable; }
  void SetSynthAvailable(bool available) override { synthAvailable = available; }
  int MidiSourceCount() override { return static_cast<int>(sources.size()); }
  // at() throws for an index beyond the configured sources instead of reading past them.
  std::string MidiSourceName(int index) override { return sources.at(index).first; }
  int32_t MidiSourceUniqueID(int index) override { return sources.at(index).second; }
  void SetThruPortID(int32_t id) override { thruPortIDs.push_back(id); }
  int MidiDestinationCount() override { return destinations; }
  void SetThruOutput(ThruOutput output, int destIndex) override {
    thruOutputs.emplace_back(output, destIndex);
  }
  void SetMaxWiiRemotes(int count) override { wiiRemotes = count; }
  void ReportProblem(const std::string& message) override { problems.push_back(message); }

  std::map<int, int> values;
  std::map<int, std::string> texts;
  std::map<int, bool> enabled_;
  std::map<std::pair<int, int>, bool> items;
  bool actionSynthItem = false;
  std::array<std::string, 5> oscPopup;
  bool serialMenuItem = false;
  bool windowKnown[2] = {false, false};
  PrefRect windowNow[2];
  std::vector<std::pair<int, PrefRect>> placed;
  int displays = 0;
  PrefRect desk{22, 0, 768, 1024};
  PrefRect wholeDesk{22, -1280, 2200, 2560};  // two displays side by side
  bool synthWorks = true;
  int synthStarts = 0;
  bool synthAvailable = false;
  std::vector<std::pair<std::string, int32_t>> sources;
  std::vector<int32_t> thruPortIDs;
  int destinations = 0;
  std::vector<std::pair<ThruOutput, int>> thruOutputs;
  // -1 shows SetMaxWiiRemotes was never called.
  int wiiRemotes = -1;
  std::vector<std::string> problems;
};

// Each test gets freshly reset module state and a new temporary root. The preferences directory is
// a subdirectory that is not created yet, so missing-directory cases need no setup.
class PrefsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    // mkdtemp rewrites the X characters in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/zm_prefs_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    dir_ = root_ + "/zalMora";
    SetPrefsDirectory(dir_);
    SetPrefsHooks(&hooks_);
  }
  void TearDown() override {
    ResetAll();
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::filesystem::remove_all(root_, ec);
  }
  // Static so that tests can wipe every module the preferences touch in the middle of a run, as
  // the save-and-reload test does.
  static void ResetAll() {
    ResetPrefsState();
    ResetTimerState();
    ResetSourceLists();
    ResetHidSources();
    ResetOSCInputState();
    OVResetTracker();
    ResetEngineModel();
    ResetPauseState();
  }

  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
  // Creates the directory on demand and truncates, so a test can overwrite a file with a shorter
  // image.
  void WriteFile(const std::string& name, const uint8_t* data, size_t size) const {
    std::filesystem::create_directories(dir_);
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::vector<uint8_t> ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    // A missing file yields an empty vector, because the stream reads nothing.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      names.push_back(e.path().filename().string());
    }
    // Sorting makes the comparison independent of the order the directory lists its entries in.
    std::sort(names.begin(), names.end());
    return names;
  }
  // A record holding the defaults, as a file written by a previous run would hold it.
  static v4Prefs DefaultRecord() {
    // The live record is saved and restored around filling it with defaults, so the test's own
    // PrefList is left untouched.
    const v4Prefs saved = PrefList;
    PrefList = v4Prefs();
    SetDefaultPrefValues();
    v4Prefs r = PrefList;
    PrefList = saved;
    return r;
  }

  FakePrefsHooks hooks_;
  FakeAlertPresenter alerts_;
  // Declared after alerts_, so the presenter exists before the scope installs it and is destroyed
  // after the scope ends.
  ScopedAlertPresenter alertScope_{&alerts_};
  std::string root_;
  std::string dir_;
};

// Big-endian integer of an image at an offset.
inline int32_t BE32(const uint8_t* b, size_t off) {
  // Most significant byte first. The cast back to signed makes 0xFFFFFFFF read as -1, which the
  // reserved-field check relies on.
  return static_cast<int32_t>((uint32_t{b[off]} << 24) | (uint32_t{b[off + 1]} << 16) |
                              (uint32_t{b[off + 2]} << 8) | uint32_t{b[off + 3]});
}
// Inverse of BE32: stores v most significant byte first at the offset.
inline void PutBE32(uint8_t* b, size_t off, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  b[off] = static_cast<uint8_t>(u >> 24);
  b[off + 1] = static_cast<uint8_t>(u >> 16);
  b[off + 2] = static_cast<uint8_t>(u >> 8);
  b[off + 3] = static_cast<uint8_t>(u);
}

}  // namespace zm::test
