// Reads arbitrary bytes as the preferences, variables, tables and timers files of a package through
// the real readers, checks the counts and lists they leave, and writes them back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "config/nodesmith_static.h"
#include "config/package_layout.h"
#include "config/prefs.h"
#include "config/prefs_vars_files.h"
#include "engine/model.h"
#include "engine/source_lists.h"
#include "engine/table.h"
#include "engine/timer.h"
#include "nodesmith/log.h"
#include "nodesmith/package.h"
#include "nodesmith/state.h"
#include "platform/alerts.h"

namespace {

// Problem reports are dropped, so the readers' complaints about malformed input neither show nor
// stop a run.
class QuietPrefsHooks : public zm::PrefsHooks {
 public:
  void ReportProblem(const std::string&) override {}
};

// N is the array's own length, taken from the reference type; the trap fires when count lies
// outside lo..N or any of the first count slots is null, and slots past count are not looked at.
template <typename T, size_t N>
void CheckList(T* (&list)[N], int count, int lo) {
  if (count < lo || count > static_cast<int>(N)) __builtin_trap();
  for (int i = 0; i < count; ++i)
    if (!list[i]) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zm::FakeAlertPresenter alerts;
  static QuietPrefsHooks prefsHooks;
  // The static lambda runs once per process, wiring in silent log, alert and preference sinks
  // before any input is read.
  static const bool ready = [] {
    zm::SetNodesmithLogSink([](std::string_view) {});
    const zm::NodesmithFunctions f = zm::StaticNodesmithFunctions();
    zm::SetNodesmithFunctions(&f);
    zm::SetAlertPresenter(&alerts);
    zm::SetPrefsHooks(&prefsHooks);
    std::fclose(stdout);  // the readers' diagnostics
    return true;
  }();
  (void)ready;
  // Each run starts from the defaults, so objects or counts left by an earlier input never reach
  // this one.
  zm::ResetEngineModel();
  zm::ResetSourceLists();
  zm::ResetNodesmithState();
  zm::SetDefaultPrefValues();
  const std::string text(reinterpret_cast<const char*>(data), size);
  zm::_errorAlerts = std::make_unique<zm::ErrorAlertOutline>(std::string("/fuzz.zxml"));
  zm::_configDirWrap = std::make_unique<zm::ConfigPackage>();
  // All four files get the same bytes, so one input reaches every reader.
  for (const char* name : {"zalMPreferences.xml", "zalMVariables.xml", "zalMTables.xml", "zalMTimers.xml"})
    zm::_configDirWrap->files[name].data = text;
  // The preference counts are checked only when the preferences file was read; otherwise the
  // defaults stay in place.
  if (zm::ReadPreferencesXMLDoc() == 1) {
    if (zm::gMaxActionsCreate < 0 || zm::gMaxActionsCreate > zm::kMaxActions) __builtin_trap();
    if (zm::gMaxActionsFile < 1 || zm::gMaxActionsFile > zm::kDefaultActionsPerFile) __builtin_trap();
    if (zm::tempTables < 1 || zm::tempTables > zm::kMaxTables) __builtin_trap();
    if (zm::tempVariables < 0 || zm::tempVariables > zm::kMaxVariables) __builtin_trap();
    if (zm::tempTimers < 1 || zm::tempTimers > zm::kMaxTimers) __builtin_trap();
    if (zm::tempOSCMessages < 0 || zm::tempOSCMessages > zm::kMaxOSCMessages) __builtin_trap();
    // The serial records are kept as read, whatever boards are plugged in.
    if (zm::gNumSerialPrefs < 0 || zm::gNumSerialPrefs > zm::kMaxSerialPrefs) __builtin_trap();
    for (int k = 0; k < zm::gNumSerialPrefs; ++k)
      if (zm::SerialPrefList[k] == nullptr || zm::SerialPrefList[k]->serPrefIndex != k) __builtin_trap();
    if (zm::gMaxVideoObjects < 0 || zm::gMaxVideoObjects > zm::kMaxVideoObjects) __builtin_trap();
  }
  // These readers run whatever the preferences result was, so they are also fuzzed against the
  // default counts.
  zm::ReadVariablesXMLDoc();
  zm::ReadTablesXMLDoc();
  zm::ReadTimersXMLDoc();
  CheckList(zm::VariableList, zm::gMaxVariables, 0);
  CheckList(zm::TableList, zm::gMaxTables, 0);
  CheckList(zm::TimerList, zm::gMaxTimers, 0);
  // The writers run only when the package can be set up, and they write back whatever the readers
  // accepted.
  if (zm::InitXMLConfigPackage()) {
    zm::WritePreferencesXMLDoc();
    zm::WriteVariablesXMLDoc();
    zm::WriteTablesXMLDoc();
    zm::WriteTimersXMLDoc();
  }
  alerts.shown.clear();
  zm::ResetNodesmithState();
  zm::ResetEngineModel();
  zm::ResetSourceLists();
  return 0;
}
