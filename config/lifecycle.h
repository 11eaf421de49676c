// The life of the current configuration: New, Open (also for documents named on the command line),
// Save, Save As, clearing it in memory and setting it up after a load.
//
// The package files are built and read through the Nodesmith plug-in, bound at the first Open,
// Save or Save As (alert 34 when it cannot be bound; the next request tries again). Tests install
// a binder that hands over the statically linked core instead.
//
// A save never loses the package already on disk: the plug-in writes a fresh directory and swaps
// it into place, keeping the previous package as "<package>~"; a failed save leaves everything
// (the old package, the flags, the titles) as it was.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/kept_edits.h"
#include "config/nodesmith_api.h"

namespace zm {

// ---- Globals of the current configuration -------------------------------------------------------
// The path of the current package; none until the first successful Open or Save As.
extern std::optional<std::string> gCurrXMLConfigPath;
// The current document: a path whose file name is the title of the main and status windows.
extern std::string configFSSpec;
extern int32_t gConfigSaved;   // 1: the configuration has a package on disk
extern int32_t gConfigIsXML;   // 1: loaded from or saved as a package
extern int32_t gConfigOpened;  // 1 after a load, until the main window is first shown
extern bool gCocoaInitialized;

// The document name of a configuration that has no package yet.
inline constexpr const char* kUntitledDocument = "untitled.zxml";
inline constexpr const char* kConfigPackageExtension = "zxml";
inline constexpr const char* kNodesmithModule = "Nodesmith.so";
// Longest path handed to the file system as a C string, in bytes.
inline constexpr size_t kMaxConfigPathBytes = 511;

// ---- The package and panel functions of the plug-in ----------------------------------------------
struct NodesmithPackageFunctions {
  void (*InitializeCocoa)() = nullptr;  // optional
  bool (*InitXMLConfigPackage)() = nullptr;
  bool (*WriteXMLConfigDir)(const char* packagePath) = nullptr;
  char* (*WriteXMLConfigCopy)(const char* packagePath) = nullptr;
  int (*PlaceXMLConfigCopy)(const char* copyPath, const char* packagePath) = nullptr;
  bool (*LoadXMLConfigDir)(const char* packagePath) = nullptr;
  void (*ReleaseXMLConfigPackage)() = nullptr;
  void (*ShowErrorAlertsIfOccur)() = nullptr;
  char* (*StartOpenPanel)(const NodesmithStringArray* extensions) = nullptr;
  char* (*StartSavePanel)(const char* extension) = nullptr;
  void (*StringFree)(char* text) = nullptr;
  char* (*FindInterruptedSave)(const char* packagePath) = nullptr;  // optional
  void (*SetAlertsQuiet)(bool quiet) = nullptr;                     // optional
};
// The names bound for the table above (all required but "InitializeCocoa",
// "FindInterruptedSave" and "SetAlertsQuiet").
const std::vector<std::string>& NodesmithPackageSymbolNames();
NodesmithPackageFunctions NodesmithPackageFunctionsFrom(
    const std::function<void*(std::string_view name)>& lookup);
// True when every required entry is set.
bool PackageFunctionsComplete(const NodesmithPackageFunctions& f);

// Binds the plug-in: fills both tables; false when it cannot be bound. The default opens
// kNodesmithModule from the program's plug-in directory.
using NodesmithBinder = std::function<bool(NodesmithFunctions* files, NodesmithPackageFunctions* package)>;
// Null restores the default binder. Resets the binding.
void SetNodesmithBinder(NodesmithBinder binder);
// Opens the module at `path` and fills both tables from it (the module stays open in `module`).
class PluginModule;
bool BindNodesmithModule(PluginModule& module, const std::string& path, NodesmithFunctions* files,
                         NodesmithPackageFunctions* package);

// ---- What the lifecycle reaches in the windows and the source kinds --------------------------------
// The program installs its implementation, tests a fake. The window hooks do nothing by default;
// the source and preference hooks call the source kinds and the preferences.
class LifecycleHooks {
 public:
  virtual ~LifecycleHooks() = default;
  // The title of the main and the status window.
  virtual void SetWindowTitles(const std::string& name) { (void)name; }
  // Removes the items of the actions, tables, variables and timers from every popup and all rows
  // of the action, table, variable, timer and OSC-message lists.
  virtual void ClearInterfaceLists() {}
  // Rebuilds menus, lists and pages for a loaded (1) or an empty (0) configuration. For 0 this
  // includes making the preferred number of timers.
  virtual void ConfigureGUIAgain(int loaded) { (void)loaded; }
  // New: the automatic configuration of the patch list, and row 1 of the action, table and
  // variable lists selected.
  virtual void AutoConfigure() {}
  virtual void SelectFirstRows() {}
  // Set-up after a load: the sources of every kind linked to their live devices.
  virtual void SetWiiToNotFound(int remote);
  virtual void RebuilDeviceList();
  virtual void MakeWiiConnections();
  // The MIDI, audio, serial and video lines linked to their live sources (nothing by default).
  virtual void RelinkSources() {}
  // The preferences of the package take effect (UseLoadedPrefs(1)).
  virtual void UseLoadedPrefs();
  // Text typed into a field and not yet taken (a name still being typed) is taken now, as Return
  // would take it: before Open, New, a hand-over or a signal decides whether there are edits.
  virtual void CommitPendingEdits() {}
};
// Not owned; null restores the do-nothing hooks.
void SetLifecycleHooks(LifecycleHooks* hooks);
LifecycleHooks& GetLifecycleHooks();

// ---- The sequences ----------------------------------------------------------------------------------
// Binds the plug-in when not bound yet; alert 34 and false when it cannot be.
bool InitXMLCocoaFunctProc();
// 'open': asks for a package and, after asking to save unsaved changes, loads it.
void OpenConfiguration();
// Loads the package at `path`; true when the configuration in memory was replaced.
bool ReadXMLConfiguration(const std::string& path);
// The open-document handler: a plain directory is loaded (after asking to save unsaved
// changes), anything else gets alert 4.
void OpenDocument(const std::string& path);
// 'save': writes to gCurrXMLConfigPath (nothing without one). True when saved.
bool SaveCurrentConfigurationAsXML();
// 'svas': asks for a package path and saves there. True when saved.
bool SaveConfigurationAsXML();
// Save if the configuration has a package, else Save As (the 'save' command and Quit).
bool SaveConfiguration();
// 'new': after asking to save unsaved changes, an empty configuration.
void NewConfiguration();
// The edits kept when the program is told to end: KeepUnsavedEdits and OfferKeptEdits, in
// config/kept_edits.h.
// Whether a save of the package at `path` was interrupted where nothing is at `path` now, leaving
// a complete copy that opening `path` offers to restore.
bool InterruptedSaveAt(const std::string& path);
// While a save runs, a note in the preferences folder names its package; a start after a crash
// in the middle of it finds the note and, when the save left the package missing, says so and
// offers the copy it wrote. The note is removed either way.
void OfferInterruptedSave();
inline constexpr const char* kSaveInProgressNoteName = "zalMora Save In Progress";
// Empties the configuration in memory (one "Invert" table, one "Variable 1", no actions, timers,
// OSC messages or patch lines).
void ClearOldConfiguration();
// After a load: preferences applied, sources linked, value pointers resolved.
void SetupEverything();

// 0 when `path` names an existing file or directory; `spec` takes the path and `isDirectory` (may
// be null) whether it is a directory. -50 without a spec, -37 for a path too long or empty, -43
// when nothing is there.
int FSPathMakeFSSpec(const char* path, std::string* spec, bool* isDirectory);
// The file name of a document path (its last component).
std::string DocumentName(const std::string& spec);

// Start values of every global here, the binder and the hooks (tests).
void ResetLifecycleState();

}  // namespace zm
