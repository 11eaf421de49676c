// Reads arbitrary bytes as an actions file and as a patch-state file of a package through the real
// readers, checks that the configuration they leave is one the engine can run, and writes it back.
// The first byte chooses the number of actions the package's preferences announce and the number
// of actions per file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "config/actions_file.h"
#include "config/nodesmith_static.h"
#include "config/package_layout.h"
#include "config/patch_files.h"
#include "engine/model.h"
#include "engine/source_lists.h"
#include "engine/table.h"
#include "engine/timer.h"
#include "nodesmith/log.h"
#include "nodesmith/package.h"
#include "nodesmith/state.h"
#include "platform/alerts.h"

namespace {

void Model() {
  zm::ResetEngineModel();
  zm::ResetSourceLists();
  for (int i = 0; i < 2; ++i) zm::VariableList[i] = new zm::Variable{};
  zm::gMaxVariables = 2;
  // One table of 65536 points made once: a fresh one every run cost most of a run's time (each
  // is a large allocation, mapped and cleared anew under the sanitizers).
  static zm::_tab* const table = zm::AllocateTable();
  zm::TableList[0] = table;
  zm::gMaxTables = 1;
  for (int i = 0; i < 2; ++i) {
    zm::TimerList[i] = new zm::_tsrc{};
    zm::TimerList[i]->tsrcID = i;
  }
  zm::gMaxTimers = 2;
  zm::OSCMessageList[0] = new zm::_osrc{};
  zm::gMaxOSCMessages = 1;
}

void Check() {
  if (zm::gMaxActions < 0 || zm::gMaxActions > zm::kMaxActions) __builtin_trap();
  for (int i = 0; i < zm::gMaxActions; ++i)
    if (!zm::ActionList[i]) __builtin_trap();
  if (zm::gMaxStates < 1 || zm::gMaxStates > zm::kMaxStates) __builtin_trap();
  for (int s = 0; s < zm::gMaxStates; ++s) {
    if (zm::gMaxPatches[s] < 0 || zm::gMaxPatches[s] > zm::kLinesPerState) __builtin_trap();
    for (int p = 0; p < zm::gMaxPatches[s]; ++p) {
      const zm::PatchRecord& line = zm::PatchData[s][p];
      if (!line.patchSrc.any || line.patchSrcType < 0 || line.patchSrcType >= zm::kSourceKinds)
        __builtin_trap();
      if (line.patchActNr < 0 || line.patchActNr >= zm::gMaxActions) __builtin_trap();
      if (line.patchAction != zm::ActionList[line.patchActNr]) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zm::FakeAlertPresenter alerts;
  static const bool ready = [] {
    zm::SetNodesmithLogSink([](std::string_view) {});
    const zm::NodesmithFunctions f = zm::StaticNodesmithFunctions();
    zm::SetNodesmithFunctions(&f);
    zm::SetAlertPresenter(&alerts);
    std::fclose(stdout);  // the readers' diagnostics
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  Model();
  zm::ResetNodesmithState();
  zm::gMaxActionsCreate = data[0] % 32;
  zm::gMaxActionsFile = data[0] / 32;  // 0..7, 0 out of range
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  zm::_errorAlerts = std::make_unique<zm::ErrorAlertOutline>(std::string("/fuzz.zxml"));
  zm::_configDirWrap = std::make_unique<zm::ConfigPackage>();
  zm::_configDirWrap->files["zalMActionsFile1.xml"].data = text;
  zm::_configDirWrap->files["zalMActionsFile2.xml"].data = text;
  zm::_configDirWrap->files["zalMPatchesState1.xml"].data = text;
  zm::ReadActionsXMLDoc();
  zm::ReadPatchesXMLDoc();
  Check();
  zm::ResolveValuePointers();
  if (zm::InitXMLConfigPackage()) {
    zm::WriteActionsXMLDoc();
    zm::WritePatchesXMLDoc();
  }
  alerts.shown.clear();
  zm::ResetNodesmithState();
  zm::TableList[0] = nullptr;  // kept for the next run
  zm::ResetEngineModel();
  zm::ResetSourceLists();
  return 0;
}
