// Loads arbitrary bytes as a whole configuration package, in memory, the way Open does (the
// preferences first, then variables, tables, timers, actions, OSC messages, video channels and
// patch lines, then the set-up), applies the loaded preferences and shows every loaded object in
// the editors' cores: each action, variable, table, timer, OSC message, video channel and patch
// line. The input is cut at NUL bytes into the package's files, in the order of kFiles.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/actions_file.h"
#include "config/lifecycle.h"
#include "config/nodesmith_static.h"
#include "config/osc_video_files.h"
#include "config/package_layout.h"
#include "config/patch_files.h"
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
#include "sources/osc/osc_sources.h"
#include "sources/video/video_sources.h"
#include "ui/action_editor.h"
#include "ui/patch_editor.h"
#include "ui/table_editor.h"
#include "ui/timer_editor.h"
#include "ui/variable_editor.h"

namespace {

class QuietPrefsHooks : public zm::PrefsHooks {
 public:
  void ReportProblem(const std::string&) override {}
};

// No devices are scanned or connected: the set-up links the lines to nothing.
class NoDevicesHooks : public zm::LifecycleHooks {
 public:
  void SetWiiToNotFound(int) override {}
  void RebuilDeviceList() override {}
  void MakeWiiConnections() override {}
};

// Takes what the action editor shows, so that every value it computes is used.
class SinkSurface : public zm::ActionEditorSurface {
 public:
  int Value(int) const override { return 0; }
  void SetValue(int n, int value) override { sum += n ^ value; }
  std::string Text(int) const override { return {}; }
  void SetText(int, const std::string& text) override { sum += static_cast<long>(text.size()); }
  void Show(int, bool) override {}
  void Enable(int, bool) override {}
  void SetPopupItems(int, const std::vector<zm::PopupEntry>& items) override { sum += static_cast<long>(items.size()); }
  int ItemCount(int) const override { return 0; }
  void SetItemText(int, int, const std::string&) override {}
  void ChangeUndoMenu(int) override {}
  long sum = 0;
};

const char* const kFiles[] = {"zalMPreferences.xml", "zalMVariables.xml",  "zalMTables.xml",
                              "zalMTimers.xml",      "zalMActionsFile1.xml", "zalMOSCMessages.xml",
                              "zalMVideo.xml",       "zalMPatchesState1.xml", "zalMActionsFile2.xml",
                              "zalMPatchesState2.xml"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zm::FakeAlertPresenter alerts;
  static QuietPrefsHooks prefsHooks;
  static NoDevicesHooks lifecycleHooks;
  static SinkSurface surface;
  static const bool ready = [] {
    zm::SetNodesmithLogSink([](std::string_view) {});
    const zm::NodesmithFunctions f = zm::StaticNodesmithFunctions();
    zm::SetNodesmithFunctions(&f);
    zm::SetAlertPresenter(&alerts);
    zm::SetPrefsHooks(&prefsHooks);
    zm::SetLifecycleHooks(&lifecycleHooks);
    zm::SetActionEditorSurface(&surface);
    std::fclose(stdout);  // the readers' diagnostics
    return true;
  }();
  (void)ready;
  zm::ResetEngineModel();
  zm::ResetSourceLists();
  zm::ResetNodesmithState();
  zm::SetDefaultPrefValues();
  zm::_errorAlerts = std::make_unique<zm::ErrorAlertOutline>(std::string("/fuzz.zxml"));
  zm::_configDirWrap = std::make_unique<zm::ConfigPackage>();
  const char* at = reinterpret_cast<const char*>(data);
  const char* end = at + size;
  for (const char* name : kFiles) {
    if (at >= end) break;
    const char* cut = static_cast<const char*>(std::memchr(at, 0, static_cast<size_t>(end - at)));
    if (!cut) cut = end;
    zm::_configDirWrap->files[name].data.assign(at, cut);
    at = cut + 1;
  }

  if (zm::ReadPreferencesXMLDoc() == 1) {
    zm::ClearOldConfiguration();
    zm::gMaxTables = zm::tempTables;
    zm::gMaxVariables = zm::tempVariables;
    zm::gMaxOSCMessages = zm::tempOSCMessages;
    zm::gMaxTimers = zm::tempTimers;
    zm::ReadVariablesXMLDoc();
    zm::ReadTablesXMLDoc();
    zm::ReadTimersXMLDoc();
    zm::ReadActionsXMLDoc();
    zm::ReadOSCMessagesXMLDoc();
    zm::ReadVideoChannelsXMLDoc();
    zm::ReadPatchesXMLDoc();
    zm::SetupEverything();
    zm::UseLoadedPrefs(1);

    for (int i = 0; i < zm::gMaxActions; ++i) zm::ShowSelectedAction(i);
    for (int i = 0; i < zm::gMaxVariables; ++i) zm::ShowSelectedVariable(i);
    for (int i = 0; i < zm::gMaxTables; ++i) zm::ShowSelectedTable(i);
    for (int i = 0; i < zm::gMaxTimers; ++i) zm::ShowSelectedTimer(i);
    for (int i = 0; i < zm::gMaxOSCMessages; ++i) zm::ShowSelectedOSCMessage(i);
    for (int i = 0; i < zm::gMaxVideoObjects; ++i) zm::ShowSelectedVideoChannel(i);
    for (int s = 0; s < zm::gMaxStates; ++s) {
      zm::gCurrentState.store(s);
      for (int l = 0; l < zm::gMaxPatches[s]; ++l) zm::ShowPatchLine(l);
    }
    zm::gCurrentState.store(0);
  }
  alerts.shown.clear();
  zm::ClearOldConfiguration();
  zm::ResetNodesmithState();
  zm::ResetEngineModel();
  zm::ResetSourceLists();
  return 0;
}
