#include "ui/startup_sequence.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "config/prefs.h"
#include "config/prefs_vars_files.h"
#include "engine/connect/connect.h"
#include "engine/midi_in.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "engine/source_lists.h"
#include "engine/table.h"
#include "engine/timer.h"
#include "platform/display_news.h"
#include "platform/pause.h"
#include "sources/hid/hid_kit.h"
#include "sources/hid/hid_sources.h"
#include "sources/osc/osc_input.h"
#include "sources/osc/osc_out.h"
#include "sources/osc/osc_receiver.h"
#include "sources/osc/osc_sources.h"
#include "sources/serial/serial_sources.h"
#include "sources/wii/wii_bundle.h"
#include "sources/wii/wii_sources.h"
#include "platform/alert_table.h"
#include "platform/alerts.h"
#include "platform/text.h"
#include "ui/activity_display.h"
#include "ui/core_wiring.h"
#include "platform/hook_families.h"

namespace zm {

bool gDataShown = true;
bool gStatusShown = false;
int gLastTabSelect = 0;
std::int64_t gJustStarted = 0;
int gNewState = -1;
int gNotInitialized = 0;
bool gMouseDisabled = false;

namespace {

ShellHooks gDefaultHooks;
ShellHooks* gHooks = &gDefaultHooks;
const HookFamilyRegistration kShellHooksFamily{"ShellHooks", [] { return gHooks != &gDefaultHooks; }};
OpenDocumentHandler gOpenDocument;
std::deque<std::string> gDocumentsToOpen;
// Packages handed over that were not opened: not found (the first few named), or more than wait
// at once. Reported together in one alert once the waiting ones are done.
std::vector<std::string> gDocumentsNotFound;
std::size_t gDocumentsNotFoundCount = 0;
std::size_t gDocumentsLeftOut = 0;
constexpr std::size_t kDocumentsNamed = 5;
bool gStarted = false;  // RunStartUp ran and RunShutdown has not

// The OSC input could not open its port: the OSC kind is turned off in the source popup, the
// status bar says so and the user is told once, in front of the main window.
void ReportOSCFailure() {
  if (gOSCError.load() == 0) return;
  gHooks->DisableOSCSourceKind();
  ReportOSCInputFailure();
}

bool gKeptEditsOffered = false;
std::string gRestoredPackage;  // the package whose kept edits were opened at start

// Alerts raised while the program starts (the software synthesizer that found no sound card, the
// missing Wii plug-in) wait until the main window is on screen, so that they show in front of the
// program they are about, not before any of it. Only one-button alerts wait: a question is asked
// at once, since its answer is needed.
class StartUpAlerts final : public AlertPresenter {
 public:
  void Begin() {
    previous_ = GetAlertPresenter();
    starter_ = std::this_thread::get_id();
    SetAlertPresenter(this);
  }
  void End() {
    if (GetAlertPresenter() == this) SetAlertPresenter(previous_);
    previous_ = nullptr;
  }
  int Present(const AlertSpec& spec) override {
    // An alert from another thread goes where it would have gone (the presenter refuses it).
    if (std::this_thread::get_id() != starter_) {
      if (previous_ != nullptr) return previous_->Present(spec);
      std::fprintf(stderr, "zalMora: %s %s\n", spec.title.c_str(), spec.text.c_str());
      return 1;
    }
    if (spec.button2.empty() && spec.button3.empty()) {
      held_.push_back(spec);
      return 1;
    }
    SetAlertPresenter(previous_);
    const int item = PresentAlert(spec);
    SetAlertPresenter(this);
    return item;
  }
  // Shows the held alerts; an alert shown meanwhile (its modal loop runs the GUI timer) finds
  // the list already empty.
  void ShowHeld() {
    std::vector<AlertSpec> held = std::move(held_);
    held_.clear();
    for (const AlertSpec& spec : held) PresentAlert(spec);
  }
  void Drop() { held_.clear(); }
  bool AnyHeld() const { return !held_.empty(); }

 private:
  AlertPresenter* previous_ = nullptr;
  std::thread::id starter_;
  std::vector<AlertSpec> held_;
};

StartUpAlerts gStartUpAlerts;

// Two paths name one package (links, "..", a trailing slash).
bool SamePackage(const std::string& a, const std::string& b) {
  std::error_code ec1, ec2;
  const std::filesystem::path pa = std::filesystem::weakly_canonical(a, ec1);
  const std::filesystem::path pb = std::filesystem::weakly_canonical(b, ec2);
  if (ec1 || ec2) return a == b;
  return (pa / "").lexically_normal() == (pb / "").lexically_normal();
}

// A path where nothing is, and no interrupted save of it either: it is only counted.
bool NothingThere(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT && !gHooks->InterruptedSaveAt(path);
}

// The one alert about handed-over packages that were not opened.
void ReportDocumentsNotOpened() {
  if (gDocumentsNotFoundCount == 0 && gDocumentsLeftOut == 0) return;
  std::string text;
  if (gDocumentsNotFoundCount > 0) {
    text = std::to_string(gDocumentsNotFoundCount) +
           (gDocumentsNotFoundCount == 1 ? " package was not found: " : " packages were not found: ");
    for (std::size_t i = 0; i < gDocumentsNotFound.size(); ++i)
      text += (i > 0 ? ", " : "") + gDocumentsNotFound[i];
    if (gDocumentsNotFoundCount > gDocumentsNotFound.size())
      text += ", and " + std::to_string(gDocumentsNotFoundCount - gDocumentsNotFound.size()) + " more";
    text += ".";
  }
  if (gDocumentsLeftOut > 0) {
    if (!text.empty()) text += " ";
    text += std::to_string(gDocumentsLeftOut) + " more " +
            (gDocumentsLeftOut == 1 ? "package was" : "packages were") +
            " not opened: zalMora opens at most " + std::to_string(kMaxDocumentsWaiting) +
            " handed over at once.";
  }
  gDocumentsNotFound.clear();
  gDocumentsNotFoundCount = 0;
  gDocumentsLeftOut = 0;
  // Only a report: its one button closes it, and says so.
  AlertEntry entry;
  if (!LookUpAlert(kAlertFileOpen, &entry)) entry.title = "File Error!";
  MyAlert(entry.title, entry.text.empty() ? text : entry.text + "\n\n" + text, "OK");
}

void OpenKeptDocuments() {
  // Nothing is opened under a dialog that waits for its answer (a Save As panel, a question):
  // the package would load beneath it. It waits until the dialog is closed; and once the program
  // is told to end, nothing waiting is opened any more.
  if (gHooks->EndingOrDialogUp()) {
    if (gHooks->Ending()) {
      gDocumentsToOpen.clear();
      gDocumentsNotFound.clear();
      gDocumentsNotFoundCount = gDocumentsLeftOut = 0;
    }
    return;
  }
  // Edits kept when the program was last told to end are offered first, once. Opened, they are
  // the changed configuration of their package: that package named on the command line is not
  // opened again over them.
  if (!gKeptEditsOffered) {
    gKeptEditsOffered = true;
    gRestoredPackage = gHooks->OfferKeptEdits();
    gHooks->OfferInterruptedSave();
    if (gHooks->EndingOrDialogUp()) return;
  }
  // One package per run of the GUI timer: a signal or a dialog is heard between two loads.
  // Paths where nothing is are only counted on the way, and at most one of them per run: each
  // looks through its folder for what an interrupted save left, which takes long in a folder of
  // many entries.
  bool lookedForMissing = false;
  while (!gDocumentsToOpen.empty()) {
    std::string& front = gDocumentsToOpen.front();
    if (!gRestoredPackage.empty() && SamePackage(front, gRestoredPackage)) {
      gDocumentsToOpen.pop_front();
      continue;
    }
    struct stat st {};
    const bool missing = ::lstat(front.c_str(), &st) != 0 && errno == ENOENT;
    if (missing && lookedForMissing) return;  // the next run goes on; the refresh keeps running
    const std::string path = std::move(front);
    gDocumentsToOpen.pop_front();
    lookedForMissing = lookedForMissing || missing;
    if (missing && NothingThere(path)) {
      if (gDocumentsNotFound.size() < kDocumentsNamed) gDocumentsNotFound.push_back(path);
      ++gDocumentsNotFoundCount;
      continue;
    }
    if (gOpenDocument) {
      gOpenDocument(path);
    } else {
      std::fprintf(stderr, "zalMora: cannot open %s: configurations cannot be opened yet\n",
                   path.c_str());
    }
    return;
  }
  // Only the packages named with the kept edits' start are skipped; a later hand-over opens it.
  gRestoredPackage.clear();
  ReportDocumentsNotOpened();
}

}  // namespace

void SetShellHooks(ShellHooks* hooks) { gHooks = hooks != nullptr ? hooks : &gDefaultHooks; }
ShellHooks& GetShellHooks() { return *gHooks; }

void SetOpenDocumentHandler(OpenDocumentHandler handler) { gOpenDocument = std::move(handler); }
void KeepDocumentsToOpen(std::vector<std::string> paths) {
  for (std::string& p : paths) {
    if (p.empty()) continue;
    if (gDocumentsToOpen.size() < kMaxDocumentsWaiting) gDocumentsToOpen.push_back(std::move(p));
    else ++gDocumentsLeftOut;
  }
  RaiseDisplayNews();  // the GUI's refresh opens them
}
std::vector<std::string> DocumentsToOpen() { return {gDocumentsToOpen.begin(), gDocumentsToOpen.end()}; }

void RunStartUp(const StartupOptions& options, std::int64_t now, std::int64_t delayTicks) {
  // Joysticks only until the preferences say otherwise; the engine stays paused throughout.
  InstallCoreHooks();
  gDevices = kHidJoysticksOnly;
  gNotInitialized = 1;
  gMaxPollingInterval.store(1);
  gDontRun.store(true);

  // MIDI with the processing tick, then the preferences and the About window.
  gStartUpAlerts.Begin();
  InstallMidi(options.midi, options.installTick);
  const int loaded = LoadPrefs();
  gJustStarted = now + delayTicks;
  if (gJustStarted == 0) gJustStarted = 1;  // 0 means "done"
  gHooks->ShowAboutWindow();
  gMaxElements = kHidStartMaxElements;
  CreateMidiMenus();
  gMaxVideoObjects = 1;
  UseLoadedPrefs(loaded);
  if (options.oscInputPort >= 1 && options.oscInputPort <= 65535)
    gOSCInputPort = options.oscInputPort;

  // Devices and sources: HID first, then the lists, the Wii Remotes, OSC messages, serial boards.
  ScanForDevices();
  InstallHIDReader();
  InitActivityTimes();
  gHooks->InitLists();
  gNumWiiConnected = 0;
  InitWiiBrowser();
  InstallOSCOutput();
  InitOSCBrowser();
  InstallSerialSourceCheck();
  ScanForSerialDevices();
  InitSerialBrowser();
  if (options.deviceInputs) {
    StartAudioInputs(options.audio);
    SettleAbsentAudio();
    StartVideoSources();
  }
  // The configuration Save writes right away, as New makes it.
  SetUpFirstConfiguration();

  // The first page: a new configuration, or the automatic one.
  if (PrefList.AutoConfigure == 0) {
    gHooks->InitPageOne(1);
    gHooks->SetAutoConfigureMark(false);
  } else {
    gHooks->InitPageOne(0);
    gHooks->AutoConfigure();
    gHooks->SetAutoConfigureMark(true);
  }
  // Nothing the user made can have changed yet: a quit right now asks nothing.
  gConfigChanged = 0;

  gStartUpAlerts.End();

  gNewState = -1;
  gStarted = true;
  ClearEnginePause();
}

void SetUpFirstConfiguration() {
  {
    EnginePause pause;
    if (gMaxTables < 1 || TableList[0] == nullptr) {
      ResetTables();
      if (_tab* t = AllocateTable()) {
        InitFirstTable(t, gDataRange.load());
        TableList[0] = t;
        gMaxTables = 1;
      }
    }
    if (gMaxVariables < 1 || VariableList[0] == nullptr) {
      if (VariableList[0] == nullptr) VariableList[0] = new (std::nothrow) Variable{};
      if (Variable* v = VariableList[0]) {
        *v = Variable{};
        CopyToField(v->varName, sizeof v->varName, "Variable 1");
        gMaxVariables = 1;
      }
    }
    if (PrefList.PrefMaxTimers > gMaxTimers) AddDefaultTimers(PrefList.PrefMaxTimers);
  }
  if (gMaxActions < 1) NewAction();
}

bool StartUpWorkWaiting() {
  return gJustStarted != 0 || gStartUpAlerts.AnyHeld() || !gDocumentsToOpen.empty() ||
         gDocumentsNotFoundCount > 0 || gDocumentsLeftOut > 0;
}

void EndStartUpWait() {
  if (gJustStarted == 0) return;
  gJustStarted = 0;
  ReportOSCFailure();
  OpenKeptDocuments();
}

void MainProcessStep(std::int64_t now) {
  if (gDontRun.load()) return;

  // A MIDI set-up change reported since the last run rebuilds the source side, then the windows.
  if (RebuildMidiSourcesIfChanged()) gHooks->MidiSetupChanged();

  // Finishing start-up, once.
  if (gJustStarted != 0 && now >= gJustStarted) {
    gJustStarted = 0;
    gHooks->HideAboutWindow();
    if (gDataShown) {
      gHooks->ShowMainWindowAtStart();
      OpenLastDeviceRow();
    } else if (gStatusShown) {
      gHooks->ShowStatusWindowAtStart();
    } else {
      gHooks->NoViewAtStart();
    }
    ReportOSCFailure();
  }
  if (gJustStarted == 0) {
    gStartUpAlerts.ShowHeld();
    OpenKeptDocuments();
  }
  // An opened document may have paused the engine for its set-up.
  if (gDontRun.load()) return;

  if (gWiiEnabled.load()) UpdateWiiRemoteList();

  if (gDataShown) {
    gHooks->RefreshTabDisplays();
    ShowRawData();
    ShowActivity();
    if (gWiiEnabled.load()) ShowRawWiiData();
    UpdateOSCList();
    ShowRawSerialData();
    UpdateSerialList();
    ShowSendOutData();
    gHooks->ShowSendOutData();
    const int state = gCurrentState.load();
    if (state != gNewState) {
      gNewState = state;
      gHooks->ShowCurrentState();
      gHooks->SetEditMenus();
    }
  } else if (gStatusShown) {
    ShowLastOutData(now);
    gHooks->ShowLastOutData();
  }
}

bool ConfirmQuit() {
  gHooks->CommitPendingEdits();
  if (gConfigChanged != 0) {
    switch (AskAlert("Quit zalMora.", "Do you want to save the current configuration?")) {
      case 1:
        // A configuration that could not be saved is not given up: the program keeps running.
        if (!gHooks->SaveConfiguration()) return false;
        break;
      case 3:
        break;
      default:
        return false;
    }
  }
  if (gNumWiiConnected > 0) {
    gDontRun.store(true);
    for (WiiInfo& info : WiiInfoList) info.wiiState = 0;
    ReleaseWiiReceiver();
  }
  return true;
}

void RunShutdown() {
  gDontRun.store(true);
  WaitForWalksToLeave();
  // Without a start-up the live preferences are only the defaults: the file keeps what it has.
  if (!gStarted) return;
  gStarted = false;
  SavePrefs();
  {
    EnginePause pause;
    HIDReleaseDeviceList();
  }
  ReleaseSerialDevices();
  StopInputs();
  CleanupOSC();
  if (gWiiBundleInitialized) ReleaseWiiReceiver();
  RemoveMidiPorts();
}

// The menu command says when the rebuilt list is empty; the other rebuilds stay silent.
void RebuildHidDevices() {
  RebuilDeviceList();
  if (gMaxDevices > 0) return;
  MyAlert("Rebuild HID Device List",
          "No HID device was found: the list stays empty. Joysticks, game pads and sensor boxes "
          "show once they are plugged in and readable (see \"HID device access\" in the README).");
}
void RebuildSerialBoards() { RebuildSerialDeviceList(); }
void SearchNextWiiRemote() { CheckWiiInquiry(); }

void ResetStartupState() {
  gStartUpAlerts.End();
  gStartUpAlerts.Drop();
  gHooks = &gDefaultHooks;
  RemoveCoreHooks();
  gOpenDocument = {};
  gDocumentsToOpen.clear();
  gDocumentsNotFound.clear();
  gDocumentsNotFoundCount = 0;
  gDocumentsLeftOut = 0;
  gStarted = false;
  gKeptEditsOffered = false;
  gRestoredPackage.clear();
  gDataShown = true;
  gStatusShown = false;
  gLastTabSelect = 0;
  gJustStarted = 0;
  gNewState = -1;
  gNotInitialized = 0;
  gMouseDisabled = false;
}

}  // namespace zm
