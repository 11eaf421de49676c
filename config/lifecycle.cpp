#include "config/lifecycle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "config/actions_file.h"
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

// A path handed to the file system: at most kMaxConfigPathBytes bytes, no embedded zero.
bool UsablePath(const std::string& path) {
  return !path.empty() && path.size() <= kMaxConfigPathBytes && path.find('\0') == std::string::npos;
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

void SetTitles() { gHooks->SetWindowTitles(DocumentName(configFSSpec)); }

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

// ---- Binding -------------------------------------------------------------------------------------
const std::vector<std::string>& NodesmithPackageSymbolNames() {
  static const std::vector<std::string> names = {
      "InitXMLConfigPackage", "WriteXMLConfigDir", "LoadXMLConfigDir", "ReleaseXMLConfigPackage",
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
  return f.InitXMLConfigPackage && f.WriteXMLConfigDir && f.LoadXMLConfigDir && f.ReleaseXMLConfigPackage &&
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
    switch (a->actSlideRSetting) {
      case 0: a->actSliderangeValue = 127; break;
      case 1: a->actSliderangeValue = 9999; break;
      case 2: a->actSliderangeValue = 255; break;
      case 3: a->actSliderangeValue = 511; break;
      case 4: a->actSliderangeValue = 1023; break;
      default: break;
    }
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

namespace {
// The package of kept edits that the configuration was opened from: once the edits are saved, it
// has served and is removed (with the backup a save beside it left).
std::optional<std::string> gOpenedKeptEdits;

void RemoveSavedKeptEdits(const std::string& savedTo) {
  if (!gOpenedKeptEdits) return;
  const std::string kept = *gOpenedKeptEdits;
  gOpenedKeptEdits.reset();
  if (kept.empty() || kept == savedTo) return;
  std::error_code ec;
  for (const std::string& p : {kept, kept + "~"}) {
    std::filesystem::remove_all(p, ec);
    if (ec) std::fprintf(stderr, "zalMora: the kept edits %s could not be removed: %s\n", p.c_str(),
                         ec.message().c_str());
  }
}
}  // namespace

bool ReadXMLConfiguration(const std::string& path) {
  if (!InitXMLCocoaFunctProc()) return false;
  if (!UsablePath(path)) {
    WarnAlert(kAlertFileOpen, PathProblem(path));
    return false;
  }
  bool loaded = false;
  // A package that cannot be read leaves the configuration as it was: its report and alert are
  // shown once the engine runs again, so that the input of the running configuration is played
  // while they are up.
  bool reportFailure = false;
  std::string failure;
  {
    EnginePause pause;
    if (!gPackage.LoadXMLConfigDir(path.c_str())) {
      reportFailure = true;
    } else if (ReadPreferencesXMLDoc() == 0) {
      // A preferences file that is there but cannot be parsed (cut short, damaged) is named with
      // where it is; the error report gives the place of the fault in it.
      const std::string prefsPath = path + "/" + std::string(kPreferencesFileName);
      struct stat st {};
      const bool present = ::stat(prefsPath.c_str(), &st) == 0;
      reportFailure = present;
      failure = present ? prefsPath + ": the preferences file cannot be read (damaged or cut short)"
                        : path + ": the package has no " + std::string(kPreferencesFileName);
      if (!present) ReleasePackage();
    } else {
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
      ShowReport();
      gHooks->SetWiiToNotFound(0);
      SetupEverything();
      SettleKeptAudio();
      ReleasePackage();
      loaded = true;
    }
  }
  // The end of a load runs the engine again, whatever pause was in force before.
  ClearEnginePause();
  if (!loaded) {
    if (reportFailure) {
      ShowReport();
      ReleasePackage();
    }
    if (!failure.empty()) WarnAlert(kAlertFileOpen, failure);
    return false;
  }
  gOpenedKeptEdits.reset();
  gConfigOpened = 1;
  gConfigSaved = 1;
  gConfigChanged = 0;
  gConfigIsXML = 1;
  gCurrXMLConfigPath = path;
  configFSSpec = path;
  SetTitles();
  return true;
}

namespace {

// Unsaved edits are saved or given up only on the user's answer. False: keep the current
// configuration (Cancel, or a save that was cancelled or failed).
bool SaveOrDropChanges(const char* title) {
  gHooks->CommitPendingEdits();
  if (!gConfigChanged) return true;
  const int answer = AskAlert(title, "Do you want to save the current configuration?");
  if (answer == 2) return false;
  // A configuration whose save was cancelled or failed is not thrown away.
  if (answer == 1 && !SaveConfiguration()) return false;
  return true;
}

}  // namespace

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

// ---- Save ----------------------------------------------------------------------------------------
namespace {

// The note in the preferences folder that names the package being saved while its save runs:
// a start after a crash in the middle of it finds it there.
std::string SaveNotePath() { return PrefsDirectory() + "/" + kSaveInProgressNoteName; }

bool WriteSaveNote(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(PrefsDirectory(), ec);
  std::ofstream note(SaveNotePath(), std::ios::trunc);
  note << path << '\n';
  note.close();
  return static_cast<bool>(note);
}

void RemoveSaveNote() {
  std::error_code ec;
  std::filesystem::remove(SaveNotePath(), ec);
}

// Writes every file of the configuration into the package at `path`; changes nothing else.
bool WritePackageTo(const std::string& path) {
  if (!InitXMLCocoaFunctProc()) return false;
  bool ok = UsablePath(path);
  if (!ok) WarnAlert(kAlertFileOpen, PathProblem(path));
  ok = ok && gPackage.InitXMLConfigPackage();
  ok = ok && WriteActionsXMLDoc();
  ok = ok && WriteVariablesXMLDoc();
  ok = ok && WriteTablesXMLDoc();
  ok = ok && WriteTimersXMLDoc();
  ok = ok && WritePreferencesXMLDoc();
  ok = ok && WriteOSCMessagesXMLDoc();
  ok = ok && WriteVideoChannelsXMLDoc();
  ok = ok && WritePatchesXMLDoc();
  if (ok) {
    const bool noted = WriteSaveNote(path);
    ok = gPackage.WriteXMLConfigDir(path.c_str());
    if (noted) RemoveSaveNote();
  }
  ShowReport();
  ReleasePackage();
  return ok;
}

}  // namespace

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
    gOpenedKeptEdits.reset();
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

// ---- Edits kept when the program is told to end ------------------------------------------------
namespace {

// The note in the preferences folder that names the package of kept edits and the package they
// belong to, for the next start to offer.
std::string KeptEditsNotePath() { return PrefsDirectory() + "/" + kKeptEditsNoteName; }

std::string ExtensionOf() { return std::string(".") + kConfigPackageExtension; }

// Where the edits may go, in order: beside the package, "<name> (unsaved edits).zxml"; then in the
// preferences folder under the same name ("Untitled" for a configuration without a package); then,
// when that path is taken too, the first free "<name> (unsaved edits N).zxml" there.
std::vector<std::string> KeptEditsPaths() {
  const std::string ext = ExtensionOf();
  std::vector<std::string> paths;
  std::string name = "Untitled";
  if (gCurrXMLConfigPath && !gCurrXMLConfigPath->empty()) {
    std::string p = *gCurrXMLConfigPath;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.size() > ext.size() && p.compare(p.size() - ext.size(), ext.size(), ext) == 0)
      p.resize(p.size() - ext.size());
    paths.push_back(p + " (unsaved edits)" + ext);
    const size_t slash = p.rfind('/');
    const std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    if (!base.empty() && base != "/") name = base;
  }
  const std::string folder = PrefsDirectory() + "/";
  paths.push_back(folder + name + " (unsaved edits)" + ext);
  for (int n = 2; n < 100; ++n) {
    const std::string candidate = folder + name + " (unsaved edits " + std::to_string(n) + ")" + ext;
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) {
      paths.push_back(candidate);
      break;
    }
  }
  return paths;
}

// Writes the configuration to `path` without making it the configuration's package.
bool WriteKeptEdits(const std::string& path) { return WritePackageTo(path); }

// The note is replaced whole (a fresh file renamed over it), so it is never read half written.
bool WriteKeptEditsNote(const std::string& kept) {
  const std::string notePath = KeptEditsNotePath();
  const std::string fresh = notePath + ".new";
  {
    std::ofstream note(fresh, std::ios::trunc);
    note << kept << '\n' << (gCurrXMLConfigPath ? *gCurrXMLConfigPath : std::string()) << '\n';
    note.close();
    if (!note) return false;
  }
  if (const int fd = ::open(fresh.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return ::rename(fresh.c_str(), notePath.c_str()) == 0;
}

// Makes the plug-in's alerts quiet for the lifetime of the object.
class QuietPluginAlerts {
 public:
  QuietPluginAlerts() { Set(true); }
  ~QuietPluginAlerts() { Set(false); }

 private:
  static void Set(bool quiet) {
    if (gPackage.SetAlertsQuiet) gPackage.SetAlertsQuiet(quiet);
  }
};

bool Older(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A copy of the edits complete at `kept` and written after `since` (the note). When the program
// was killed between the last two renames of a package write (a file system without the atomic
// exchange), nothing is at `kept` but the complete copy waits beside it as ".NAME.saved-XXXXXX":
// it is moved into place, as the write would have done.
bool CompleteKeptCopy(const std::string& kept, const timespec& since) {
  struct stat st {};
  if (::stat(kept.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && !Older(st.st_mtim, since);
  if (errno != ENOENT) return false;
  const std::filesystem::path keptPath(kept);
  const std::string prefix = "." + keptPath.filename().string() + ".saved-";
  std::optional<std::filesystem::path> newest;
  timespec newestTime{};
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(keptPath.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || Older(st.st_mtim, since))
      continue;
    if (!newest || Older(newestTime, st.st_mtim)) {
      newest = entry.path();
      newestTime = st.st_mtim;
    }
  }
  return newest && ::rename(newest->c_str(), kept.c_str()) == 0;
}

}  // namespace

bool KeepUnsavedEdits() {
  gHooks->CommitPendingEdits();
  if (!gConfigChanged) return true;
  // Nobody may be there to answer: whatever goes wrong is logged, no alert waits.
  ScopedAlertPresenter quiet(nullptr);
  if (!InitXMLCocoaFunctProc()) return false;
  QuietPluginAlerts quietPlugin;
  std::error_code ec;
  std::filesystem::create_directories(PrefsDirectory(), ec);
  // The note names the copy before the copy is written: a copy completed just before the program
  // is killed is offered all the same. The offer tells a complete copy from an older one there.
  for (const std::string& kept : KeptEditsPaths()) {
    if (!WriteKeptEditsNote(kept)) return false;
    if (WriteKeptEdits(kept)) return true;
  }
  std::filesystem::remove(KeptEditsNotePath(), ec);
  return false;
}

std::string OfferKeptEdits() {
  const std::string notePath = KeptEditsNotePath();
  std::string kept, original;
  struct stat noteStat {};
  {
    std::ifstream note(notePath);
    if (!note) return {};
    std::getline(note, kept);
    std::getline(note, original);
    if (::stat(notePath.c_str(), &noteStat) != 0) return {};
  }
  // Offered once: declined edits stay on disk, where the user can open them.
  std::error_code ec;
  std::filesystem::remove(notePath, ec);
  // The note is written before the copy: a copy completed after it is offered, whether or not
  // the end of the write was reached. One older than the note is what an earlier end left there,
  // not these edits.
  if (kept.empty() || !CompleteKeptCopy(kept, noteStat.st_mtim)) return {};
  const std::string text = "zalMora was ended with unsaved edits. They were kept in \"" + kept +
                           "\". Open them?";
  if (ConfirmAlert("Unsaved Edits", text, "Open", "Not Now") != 1) return {};
  if (!SaveOrDropChanges("Open Configuration...")) return {};
  if (!ReadXMLConfiguration(kept)) return {};
  gOpenedKeptEdits = kept;
  // The edits belong to the package they were made on: Save writes there.
  if (!original.empty()) {
    gCurrXMLConfigPath = original;
    configFSSpec = original;
    gConfigSaved = 1;
  } else {
    gCurrXMLConfigPath.reset();
    configFSSpec = kUntitledDocument;
    gConfigSaved = 0;
  }
  gConfigChanged = 1;
  SetTitles();
  return original;
}

void OfferInterruptedSave() {
  std::string path;
  {
    std::ifstream note(SaveNotePath());
    if (!note) return;
    std::getline(note, path);
  }
  RemoveSaveNote();
  // The package is there: the save ended before its first rename or after its last.
  if (path.empty() || !InterruptedSaveAt(path)) return;
  // The load tells that the save was interrupted and offers to restore the copy it left.
  if (!SaveOrDropChanges("Open Configuration...")) return;
  ReadXMLConfiguration(path);
}

void ResetLifecycleState() {
  gOpenedKeptEdits.reset();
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
