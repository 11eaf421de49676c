#include "config/lifecycle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "config/actions_file.h"
#include "config/lifecycle_internal.h"
#include "config/osc_video_files.h"
#include "config/package_layout.h"
#include "config/patch_files.h"
#include "config/prefs.h"
#include "config/prefs_vars_files.h"
#include "engine/connect/connect.h"
#include "engine/model.h"
#include "engine/source_lists.h"
#include "engine/table.h"
#include "engine/tick.h"
#include "engine/timer.h"
#include "platform/end_signal.h"
#include "platform/small_file.h"
#include "platform/pause.h"
#include "platform/plugin.h"
#include "platform/text.h"
#include "sources/hid/hid_sources.h"
#include "sources/wii/wii_sources.h"
#include "platform/alert_table.h"
#include "platform/alerts.h"
#include "platform/hook_families.h"

namespace zm {

std::optional<std::string> gCurrXMLConfigPath;
std::string configFSSpec = kUntitledDocument;
int32_t gConfigSaved = 0;
int32_t gConfigIsXML = 0;
int32_t gConfigOpened = 0;
bool gCocoaInitialized = false;

using namespace lifecycle_detail;

namespace {

LifecycleHooks gDefaultHooks;
LifecycleHooks* gHooks = &gDefaultHooks;
const HookFamilyRegistration kLifecycleHooksFamily{"LifecycleHooks", [] { return gHooks != &gDefaultHooks; }};

NodesmithPackageFunctions gPackage;
NodesmithBinder gBinder;

bool DefaultBinder(NodesmithFunctions* files, NodesmithPackageFunctions* package) {
  // The module stays loaded for the rest of the run once bound.
  static PluginModule module;
  if (module.IsOpen()) module.Close();
  return BindNodesmithModule(module, PluginDirectory() + "/" + kNodesmithModule, files, package);
}

void ShowReport() {
  if (gPackage.ShowErrorAlertsIfOccur) gPackage.ShowErrorAlertsIfOccur();
}
void ReleasePackage() {
  if (gPackage.ReleaseXMLConfigPackage) gPackage.ReleaseXMLConfigPackage();
}

// A string the plug-in returned, freed by the plug-in.
std::optional<std::string> TakeString(char* text) {
  if (!text) return std::nullopt;
  std::string s(text);
  if (gPackage.StringFree) gPackage.StringFree(text);
  return s;
}

// The file alert's detail: the path and what is wrong with it.
std::string PathProblem(const std::string& path) {
  const std::string shown = path.empty() ? std::string("(no path)") : path;
  if (path.empty()) return shown + ": no file was named";
  if (path.size() > kMaxConfigPathBytes) return shown + ": the path is too long";
  if (path.find('\0') != std::string::npos) return shown + ": the path holds a zero byte";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return shown + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return shown + ": not a configuration package (a plain file)";
  return shown;
}

}  // namespace

namespace lifecycle_detail {

bool UsablePath(const std::string& path) {
  return !path.empty() && path.size() <= kMaxConfigPathBytes && path.find('\0') == std::string::npos;
}

void SetTitles() { gHooks->SetWindowTitles(DocumentName(configFSSpec)); }

void SetPluginAlertsQuiet(bool quiet) {
  if (gPackage.SetAlertsQuiet) gPackage.SetAlertsQuiet(quiet);
}

}  // namespace lifecycle_detail

// ---- Binding -------------------------------------------------------------------------------------
const std::vector<std::string>& NodesmithPackageSymbolNames() {
  static const std::vector<std::string> names = {
      "InitXMLConfigPackage", "WriteXMLConfigDir", "WriteXMLConfigCopy", "PlaceXMLConfigCopy",
      "LoadXMLConfigDir", "ReleaseXMLConfigPackage",
      "ShowErrorAlertsIfOccur", "StartOpenPanel", "StartSavePanel", "NodesmithStringFree"};
  return names;
}

NodesmithPackageFunctions NodesmithPackageFunctionsFrom(
    const std::function<void*(std::string_view name)>& lookup) {
  NodesmithPackageFunctions f;
  auto get = [&](std::string_view name, auto& slot) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(lookup(name));
  };
  get("InitializeCocoa", f.InitializeCocoa);
  get("InitXMLConfigPackage", f.InitXMLConfigPackage);
  get("WriteXMLConfigDir", f.WriteXMLConfigDir);
  get("WriteXMLConfigCopy", f.WriteXMLConfigCopy);
  get("PlaceXMLConfigCopy", f.PlaceXMLConfigCopy);
  get("LoadXMLConfigDir", f.LoadXMLConfigDir);
  get("ReleaseXMLConfigPackage", f.ReleaseXMLConfigPackage);
  get("ShowErrorAlertsIfOccur", f.ShowErrorAlertsIfOccur);
  get("StartOpenPanel", f.StartOpenPanel);
  get("StartSavePanel", f.StartSavePanel);
  get("NodesmithStringFree", f.StringFree);
  get("FindInterruptedSave", f.FindInterruptedSave);
  get("SetAlertsQuiet", f.SetAlertsQuiet);
  return f;
}

bool PackageFunctionsComplete(const NodesmithPackageFunctions& f) {
  return f.InitXMLConfigPackage && f.WriteXMLConfigDir && f.WriteXMLConfigCopy && f.PlaceXMLConfigCopy &&
         f.LoadXMLConfigDir && f.ReleaseXMLConfigPackage &&
         f.ShowErrorAlertsIfOccur && f.StartOpenPanel && f.StartSavePanel && f.StringFree;
}

bool BindNodesmithModule(PluginModule& module, const std::string& path, NodesmithFunctions* files,
                         NodesmithPackageFunctions* package) {
  std::vector<std::string> names = NodesmithSymbolNames();
  for (const auto& n : NodesmithPackageSymbolNames()) names.push_back(n);
  if (!module.Open(path, names)) return false;
  // Optional exports: each looked up with the rest only when present. The same library is
  // mapped once: addresses from a probe stay valid while `module` is open.
  auto optional = [&](std::string_view n) -> void* {
    PluginModule probe;
    std::vector<std::string> with = names;
    with.emplace_back(n);
    void* address = probe.Open(path, with) ? probe.Symbol(n) : nullptr;
    probe.Close();
    return address;
  };
  auto lookup = [&](std::string_view n) -> void* {
    if (n == "InitializeCocoa" || n == "FindInterruptedSave" || n == "SetAlertsQuiet")
      return optional(n);
    return module.Symbol(n);
  };
  *files = NodesmithFunctionsFrom(lookup);
  *package = NodesmithPackageFunctionsFrom(lookup);
  return PackageFunctionsComplete(*package);
}

void SetNodesmithBinder(NodesmithBinder binder) {
  gBinder = std::move(binder);
  gCocoaInitialized = false;
  gPackage = {};
  SetNodesmithFunctions(nullptr);
}

bool InitXMLCocoaFunctProc() {
  if (gCocoaInitialized) return true;
  NodesmithFunctions files;
  NodesmithPackageFunctions package;
  const bool bound = gBinder ? gBinder(&files, &package) : DefaultBinder(&files, &package);
  if (!bound || !PackageFunctionsComplete(package)) {
    WarnAlert(kAlertXML);
    return false;
  }
  if (package.InitializeCocoa) package.InitializeCocoa();
  gPackage = package;
  SetNodesmithFunctions(&files);
  gCocoaInitialized = NodesmithBound();
  if (!gCocoaInitialized) {
    gPackage = {};
    SetNodesmithFunctions(nullptr);
    WarnAlert(kAlertXML);
  }
  return gCocoaInitialized;
}

// ---- Hooks ---------------------------------------------------------------------------------------
void LifecycleHooks::SetWiiToNotFound(int remote) { zm::SetWiiToNotFound(remote); }
void LifecycleHooks::RebuilDeviceList() { zm::RebuilDeviceList(); }
void LifecycleHooks::MakeWiiConnections() { zm::MakeWiiConnections(); }
void LifecycleHooks::UseLoadedPrefs() { zm::UseLoadedPrefs(1); }

void SetLifecycleHooks(LifecycleHooks* hooks) { gHooks = hooks ? hooks : &gDefaultHooks; }
LifecycleHooks& GetLifecycleHooks() { return *gHooks; }

// ---- Paths ---------------------------------------------------------------------------------------
int FSPathMakeFSSpec(const char* path, std::string* spec, bool* isDirectory) {
  if (!spec) return -50;
  if (!path || path[0] == '\0' || std::strlen(path) > kMaxConfigPathBytes) return -37;
  struct stat st {};
  if (::stat(path, &st) != 0) return -43;
  *spec = path;
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return 0;
}

std::string DocumentName(const std::string& spec) {
  std::string s = spec;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  const size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

// ---- Clearing and set-up -------------------------------------------------------------------------
void ClearOldConfiguration() {
  EnginePause pause;
  // What was heard for the configuration that goes is not played by the one that comes.
  DropInputForNewConfiguration();
  for (int s = 0; s < kStateRows; ++s) {
    for (auto& line : PatchData[s]) {
      FreeSourceCopy(&line);
      line = PatchRecord{};
    }
    gMaxPatches[s] = 0;
    gMaxMidiPatches[s] = 0;
  }
  gMaxStates = 1;
  gNextActionData = {nullptr, 0};

  for (auto*& a : ActionList) {
    delete a;
    a = nullptr;
  }
  gMaxActions = 0;

  ResetTables();
  if (_tab* t = AllocateTable()) {
    InitFirstTable(t, gDataRange.load());
    TableList[0] = t;
    gMaxTables = 1;
  }

  for (int i = 1; i < kMaxVariables; ++i) {
    delete VariableList[i];
    VariableList[i] = nullptr;
  }
  if (!VariableList[0]) VariableList[0] = new (std::nothrow) Variable{};
  if (Variable* v = VariableList[0]) {
    *v = Variable{};
    CopyToField(v->varName, sizeof v->varName, "Variable 1");
    gMaxVariables = 1;
  } else {
    gMaxVariables = 0;
  }
  gCurrentState.store(0);

  ResetTimers();

  for (auto*& m : OSCMessageList) {
    delete m;
    m = nullptr;
  }
  gMaxOSCMessages = 0;

  gHooks->ClearInterfaceLists();
}

void SetupEverything() {
  gHooks->UseLoadedPrefs();
  gHooks->RebuilDeviceList();
  MakeTIMERConnections();
  gHooks->MakeWiiConnections();
  gHooks->RelinkSources();
  for (int i = 0; i < gMaxVariables && i < kMaxVariables; ++i)
    if (Variable* v = VariableList[i]) v->varValue = v->varInitValue;
  for (int i = 0; i < gMaxActions && i < kMaxActions; ++i) {
    _action* a = ActionList[i];
    if (!a) continue;
    if (a->actBehaDeltaTime == 0) a->actBehaDeltaTime = 10;
    a->actBehaActTime = 0;
    a->actBehaActStarted = 0;
    // The package's preferences are in force by now: setting 0 takes the package's data range,
    // which the actions file cannot carry, so that an action reads after a reopen as it was saved;
    // and its values in data units are the numbers shown at that range.
    FollowDataRange(a);
  }
  // Variable numbers, the table numbers and every line's action, each checked against the lists.
  ResolveValuePointers();
  gHooks->ConfigureGUIAgain(1);
}

// ---- Load ----------------------------------------------------------------------------------------
namespace {

// The number of the last state file in the package at `path`: a state file that is missing or
// damaged before it (the first one holds the count of states) does not hide the states after it.
int StateFilesIn(const std::string& path) {
  std::error_code ec;
  int last = 0;
  for (int n = 1; n <= kMaxStates; ++n)
    if (std::filesystem::is_regular_file(std::filesystem::path(path) / PatchesStateFileName(n), ec)) last = n;
  return last;
}

}  // namespace

bool ReadXMLConfiguration(const std::string& path) {
  if (!InitXMLCocoaFunctProc()) return false;
  if (!UsablePath(path)) {
    WarnAlert(kAlertFileOpen, PathProblem(path));
    return false;
  }
  // The program is ending: nothing is loaded any more.
  if (EndSignalled()) return false;
  bool loaded = false;
  // Told to end while the package was read: the files not read yet were not read (their readers
  // made defaults), and what is in memory is no configuration of the user's to keep.
  bool stopped = false;
  // A package that cannot be read leaves the configuration as it was: its report and alert are
  // shown once the engine runs again, so that the input of the running configuration is played
  // while they are up.
  bool reportFailure = false;
  std::string failure;
  // Opening the package's folder touches no engine state, and what it may ask or tell (the offer
  // of an interrupted save's copy, "Incorrect path") is up while the engine runs; only reading
  // the package into the configuration pauses it.
  const bool opened = gPackage.LoadXMLConfigDir(path.c_str());
  if (!opened) reportFailure = true;
  if (opened) {
    // Said before the files are read: a large package takes a while, and whoever watches the
    // program's output sees which package it is busy with.
    std::fprintf(stderr, "zalMora: reading %s\n", path.c_str());
    // The configuration in memory becomes the package's from here on: the edits of the one it
    // replaces were saved or given up at the question before the load, and a package read in
    // part is nobody's edits. A signal that comes while an alert of the load is up (its event
    // loop hears the signal) keeps nothing.
    gConfigChanged = 0;
  }
  {
    std::optional<EnginePause> pause;
    if (opened) pause.emplace();
    if (opened) {
      // A preferences file that is missing or damaged loses only itself: the package opens with
      // default preferences, and the error report names the file (and the place of the fault).
      // Told to end meanwhile, the file was not read at all: that is said below.
      if (ReadPreferencesXMLDoc() == 0 && !EndSignalled())
        std::fprintf(stderr, "zalMora: %s/%s is missing or damaged: the package's preferences take their defaults\n",
                     path.c_str(), std::string(kPreferencesFileName).c_str());
      ClearOldConfiguration();
      gMaxTables = tempTables;
      gMaxVariables = tempVariables;
      gMaxOSCMessages = tempOSCMessages;
      gMaxTimers = tempTimers;
      ReadVariablesXMLDoc();
      ReadTablesXMLDoc();
      ReadTimersXMLDoc();
      ReadActionsXMLDoc();
      // OSC-message and video sources of the patch lines refer to these lists.
      ReadOSCMessagesXMLDoc();
      ReadVideoChannelsXMLDoc();
      ReadPatchesXMLDoc(StateFilesIn(path));
      stopped = EndSignalled();
      if (!stopped) ShowReport();
      gHooks->SetWiiToNotFound(0);
      SetupEverything();
      SettleKeptAudio();
      ReleasePackage();
      loaded = true;
    }
  }
  // The end of a load runs the engine again, whatever pause was in force before.
  ClearEnginePause();
  if (stopped) {
    std::fprintf(stderr, "zalMora: the program is ending: %s was not read to its end\n", path.c_str());
    gConfigChanged = 0;
    return false;
  }
  if (!loaded) {
    if (reportFailure) {
      ShowReport();
      ReleasePackage();
    }
    if (!failure.empty()) WarnAlert(kAlertFileOpen, failure);
    return false;
  }
  ForgetOpenedKeptEdits();
  gConfigOpened = 1;
  gConfigSaved = 1;
  gConfigChanged = 0;
  gConfigIsXML = 1;
  gCurrXMLConfigPath = path;
  configFSSpec = path;
  SetTitles();
  return true;
}

namespace lifecycle_detail {

bool SaveOrDropChanges(const char* title) {
  gHooks->CommitPendingEdits();
  if (!gConfigChanged) return true;
  const int answer = AskAlert(title, "Do you want to save the current configuration?");
  // Cancel, or nobody answered: nothing is saved or given up.
  if (answer != 1 && answer != 3) return false;
  // A configuration whose save was cancelled or failed is not thrown away.
  if (answer == 1 && !SaveConfiguration()) return false;
  return true;
}

}  // namespace lifecycle_detail

void OpenConfiguration() {
  if (!InitXMLCocoaFunctProc()) return;
  NodesmithStringArray* extensions = Nodesmith().StringArrayCreate ? Nodesmith().StringArrayCreate(1) : nullptr;
  if (!extensions) return;
  if (Nodesmith().StringArraySet) Nodesmith().StringArraySet(extensions, 0, kConfigPackageExtension);
  const std::optional<std::string> chosen = TakeString(gPackage.StartOpenPanel(extensions));
  if (Nodesmith().StringArrayFree) Nodesmith().StringArrayFree(extensions);
  if (!chosen) return;
  std::string spec;
  // A package that an interrupted save left missing goes on to the load, which offers the
  // complete copy that save wrote.
  if (FSPathMakeFSSpec(chosen->c_str(), &spec, nullptr) != 0 && !InterruptedSaveAt(*chosen)) {
    WarnAlert(kAlertFileOpen, PathProblem(*chosen));
    return;
  }
  if (!SaveOrDropChanges("Open Configuration...")) return;
  ReadXMLConfiguration(*chosen);
}

bool InterruptedSaveAt(const std::string& path) {
  struct stat st {};
  if (!UsablePath(path) || ::lstat(path.c_str(), &st) == 0 || errno != ENOENT) return false;
  {
    // Asked on the way (a list of handed-over paths): a plug-in that cannot be bound is
    // reported by the open that needs it, not here.
    ScopedAlertPresenter quiet(nullptr);
    if (!InitXMLCocoaFunctProc()) return false;
  }
  if (!gPackage.FindInterruptedSave) return false;
  const std::optional<std::string> copy = TakeString(gPackage.FindInterruptedSave(path.c_str()));
  return copy.has_value() && !copy->empty();
}

void OpenDocument(const std::string& path) {
  std::string spec;
  bool isDirectory = false;
  // A missing package goes on to the load, which offers what an interrupted save of it left.
  struct stat st {};
  const bool missing = UsablePath(path) && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
  if (!missing &&
      (!UsablePath(path) || FSPathMakeFSSpec(path.c_str(), &spec, &isDirectory) != 0 || !isDirectory)) {
    WarnAlert(kAlertFileOpen, PathProblem(path));
    return;
  }
  if (!SaveOrDropChanges("Open Configuration...")) return;
  ReadXMLConfiguration(path);
}

// ---- Notes in the preferences folder -----------------------------------------------------------------
namespace lifecycle_detail {

std::string NoteText(const std::vector<std::string>& paths) {
  bool lines = true;
  for (const std::string& p : paths) lines = lines && p.find('\n') == std::string::npos;
  std::string text;
  for (const std::string& p : paths) {
    text += p;
    text += lines ? '\n' : '\0';
  }
  return text;
}

std::optional<std::vector<std::string>> ReadNote(const std::string& notePath) {
  // A note names a few hundred paths at most: anything much longer is not a note. Only a regular
  // file is read: a fifo or a device there is never waited on.
  const std::optional<std::string> read = ReadSmallFile(notePath, kMostNoteBytes);
  if (!read) return std::nullopt;
  const std::string& text = *read;
  const char end = text.find('\0') != std::string::npos ? '\0' : '\n';
  std::vector<std::string> paths;
  size_t from = 0;
  while (from < text.size()) {
    size_t to = text.find(end, from);
    if (to == std::string::npos) to = text.size();
    paths.push_back(text.substr(from, to - from));
    from = to + 1;
  }
  return paths;
}

}  // namespace lifecycle_detail

// ---- Save ----------------------------------------------------------------------------------------
namespace {

// The note in the preferences folder that names the package being saved while its save runs:
// a start after a crash in the middle of it finds it there.
std::string SaveNotePath() { return PrefsDirectory() + "/" + kSaveInProgressNoteName; }

// Written whole or not at all: a note that cannot be written (a full disk) leaves nothing.
bool WriteSaveNote(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(PrefsDirectory(), ec);
  return ReplaceSmallFile(SaveNotePath(), NoteText({path})) == 0;
}

void RemoveSaveNote() { RemoveSmallFile(SaveNotePath()); }

}  // namespace

namespace lifecycle_detail {

namespace {

// Builds every file of the configuration into the plug-in's package in memory.
bool BuildPackage() {
  return gPackage.InitXMLConfigPackage() && WriteActionsXMLDoc() && WriteVariablesXMLDoc() &&
         WriteTablesXMLDoc() && WriteTimersXMLDoc() && WritePreferencesXMLDoc() && WriteOSCMessagesXMLDoc() &&
         WriteVideoChannelsXMLDoc() && WritePatchesXMLDoc();
}

}  // namespace

bool WritePackageTo(const std::string& path) {
  // A name or number still being typed (no Return yet) goes into the package with the rest.
  gHooks->CommitPendingEdits();
  if (!InitXMLCocoaFunctProc()) return false;
  bool ok = UsablePath(path);
  if (!ok) WarnAlert(kAlertFileOpen, PathProblem(path));
  ok = ok && BuildPackage();
  if (ok) {
    const bool noted = WriteSaveNote(path);
    ok = gPackage.WriteXMLConfigDir(path.c_str());
    if (noted) RemoveSaveNote();
  }
  ShowReport();
  ReleasePackage();
  return ok;
}

std::optional<std::string> WritePackageCopyBeside(const std::string& path) {
  gHooks->CommitPendingEdits();
  if (!InitXMLCocoaFunctProc() || !UsablePath(path)) return std::nullopt;
  std::optional<std::string> copy;
  if (BuildPackage()) copy = TakeString(gPackage.WriteXMLConfigCopy(path.c_str()));
  ShowReport();
  ReleasePackage();
  return copy;
}

int PlacePackageCopy(const std::string& copy, const std::string& path) {
  if (!gCocoaInitialized || !gPackage.PlaceXMLConfigCopy) return ENOSYS;
  return gPackage.PlaceXMLConfigCopy(copy.c_str(), path.c_str());
}

}  // namespace lifecycle_detail

bool SaveCurrentConfigurationAsXML() {
  if (!gCurrXMLConfigPath) return false;
  const std::string path = *gCurrXMLConfigPath;
  if (!WritePackageTo(path)) return false;
  RemoveSavedKeptEdits(path);
  gConfigIsXML = 1;
  gConfigChanged = 0;
  gConfigSaved = 1;
  std::string spec;
  if (FSPathMakeFSSpec(path.c_str(), &spec, nullptr) == 0) {
    configFSSpec = spec;
    SetTitles();
  }
  return true;
}

bool SaveConfigurationAsXML() {
  if (!InitXMLCocoaFunctProc()) return false;
  const std::optional<std::string> chosen = TakeString(gPackage.StartSavePanel(kConfigPackageExtension));
  if (!chosen || chosen->empty()) return false;
  // A path that could not be written is not kept: a later Save goes where the last good save
  // (or load) went, or asks again.
  const std::optional<std::string> previous = gCurrXMLConfigPath;
  gCurrXMLConfigPath = *chosen;
  if (SaveCurrentConfigurationAsXML()) return true;
  gCurrXMLConfigPath = previous;
  return false;
}

bool SaveConfiguration() {
  if (gConfigSaved && gCurrXMLConfigPath) return SaveCurrentConfigurationAsXML();
  return SaveConfigurationAsXML();
}

// ---- New -----------------------------------------------------------------------------------------
void NewConfiguration() {
  if (!SaveOrDropChanges("New Configuration...")) return;
  {
    EnginePause pause;
    ClearOldConfiguration();
    ForgetKeptAudio();
    ForgetAbsentSerialPrefs();
    ForgetOpenedKeptEdits();
    NewAction();
    gHooks->ConfigureGUIAgain(0);
    if (PrefList.AutoConfigure) gHooks->AutoConfigure();
    gHooks->SelectFirstRows();
  }
  ClearEnginePause();
  gConfigSaved = 0;
  gConfigChanged = 0;
  configFSSpec = kUntitledDocument;
  SetTitles();
}

void OfferInterruptedSave() {
  const std::optional<std::vector<std::string>> note = ReadNote(SaveNotePath());
  if (!note) return;
  const std::string path = note->empty() ? std::string() : note->front();
  RemoveSaveNote();
  // The package is there: the save ended before its first rename or after its last.
  if (path.empty() || !InterruptedSaveAt(path)) return;
  // The load tells that the save was interrupted and offers to restore the copy it left.
  if (!SaveOrDropChanges("Open Configuration...")) return;
  ReadXMLConfiguration(path);
}

void ResetLifecycleState() {
  ForgetOpenedKeptEdits();
  gCurrXMLConfigPath.reset();
  configFSSpec = kUntitledDocument;
  gConfigSaved = 0;
  gConfigIsXML = 0;
  gConfigOpened = 0;
  gCocoaInitialized = false;
  gPackage = {};
  gBinder = nullptr;
  gHooks = &gDefaultHooks;
  SetNodesmithFunctions(nullptr);
}

}  // namespace zm
