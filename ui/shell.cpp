#include "ui/shell.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <bit>
#include <csignal>
#include <chrono>

#include "config/lifecycle.h"
#include "config/prefs.h"
#include "config/prefs_vars_files.h"
#include "engine/model.h"
#include "engine/source_lists.h"
#include "engine/timer.h"
#include "platform/alerts.h"
#include "platform/display_news.h"
#include "platform/end_signal.h"
#include "platform/pause.h"
#include "platform/tick.h"
#include "sources/osc/osc_sources.h"
#include "sources/wii/wii_bundle.h"
#include "sources/wii/wii_sources.h"
#include "tracker/tracker.h"
#include "ui/activity_display.h"
#include "ui/core_wiring.h"
#include "ui/interface.h"
#include "ui/shell_hooks.h"
#include "ui/window_parts.h"
#include "ui/window_places.h"
#include "ui/typed_text.h"

namespace zm {

namespace {

// The GUI's refresh: every 0.04 s while there is something new to show, parked otherwise. It
// parks after kQuietRefreshes runs in a row without display news (1 s: the Sensors drawer checks
// which source kinds are available once a second, so that check has run after the last news),
// and the display news notifier starts it again.
QTimer* gGuiTimer = nullptr;
QSocketNotifier* gNewsNotifier = nullptr;
constexpr int kGuiRefreshMs = 40;
constexpr int kQuietRefreshes = 25;
int gQuietRefreshes = 0;
std::uint64_t gRefreshRuns = 0;

// What the refresh shows or does that changes with time, or is polled, rather than announced by
// display news: the engine's tick running (timers, polled sources, decays), start-up's own work,
// the status window's redraw after a view switch, the Wii Remotes' connection states and the
// camera's objects.
bool WiiPolled() { return gWiiEnabled.load() && gWiiBundleInitialized; }

bool RefreshKeepsRunning() {
  return InputWakeTargetAwake() || StartUpWorkWaiting() || (gStatusShown && gStatus2Update != 0) ||
         (WiiPolled() && gNumWiiConnected > 0) || gVideoEnabled.load() != 0;
}

// The Wii Remotes' connection states are only to be had by asking the plug-in. It tells when
// asking again can give another answer (an adapter, its radio switch or a HID device came, went or
// changed) through its event descriptor: while the refresh is parked the list is asked then, and
// at parking once when the searched remote's search is not running, so that it gets its try.
// Nothing is asked on a timer: without an adapter, or with no remote coming, the program sleeps.
// A remote found is display news and brings the refresh back.
QSocketNotifier* gWiiNotifier = nullptr;

void TakeWiiNews() {
  if (!TakeWiiEvents()) return;
  // A running refresh asks on its next run (the retry is due).
  if (gGuiTimer == nullptr || gGuiTimer->isActive() || !WiiPolled()) return;
  if (gDontRun.load()) {
    RaiseDisplayNews();  // the refresh asks once the engine runs again
    return;
  }
  UpdateWiiRemoteListFor(kWiiRetryRuns);
}

// A plug-in without the descriptor: while a remote is searched for and the refresh is parked, the
// list is asked on a timer, every kWiiRetryRuns runs' time (one quiet retry each) at first and then
// less often each time nothing came of it, up to once every kWiiSearchPollMaxMs.
QTimer* gWiiSearchTimer = nullptr;
constexpr int kWiiSearchPollMaxMs = 64000;

void PollWiiSearch() {
  if (gGuiTimer == nullptr || gGuiTimer->isActive() || !WiiPolled() || gSearchedWii < 0) {
    gWiiSearchTimer->stop();
    return;
  }
  if (!gDontRun.load()) UpdateWiiRemoteListFor(kWiiRetryRuns);
  // A change found unparks the refresh, which stops this timer.
  if (gWiiSearchTimer->isActive())
    gWiiSearchTimer->setInterval(std::min(gWiiSearchTimer->interval() * 2, kWiiSearchPollMaxMs));
}

void ParkGuiRefresh() {
  gGuiTimer->stop();
  if (!WiiPolled() || gSearchedWii < 0) return;
  if (gWiiNotifier != nullptr) {
    if (WiiSearchIdle() && !gDontRun.load()) UpdateWiiRemoteListFor(kWiiRetryRuns);
    return;
  }
  gWiiSearchTimer->start(kGuiRefreshMs * kWiiRetryRuns);
}

void RunGuiRefresh() {
  // The first run after parking comes at once; the next ones 0.04 s apart.
  if (gGuiTimer != nullptr && gGuiTimer->interval() != kGuiRefreshMs)
    gGuiTimer->setInterval(kGuiRefreshMs);
  const bool news = TakeDisplayNews();
  ++gRefreshRuns;
  MainProcessCallback(TickCount());
  if (gGuiTimer == nullptr) return;
  if (news || RefreshKeepsRunning()) {
    gQuietRefreshes = 0;
    return;
  }
  if (++gQuietRefreshes < kQuietRefreshes) return;
  gQuietRefreshes = 0;
  if (ParkDisplayRefresh()) ParkGuiRefresh();
}

// News came while parked: the refresh runs at once (on the timer, as every run, so that a run
// never starts inside another's modal alert) and then every 0.04 s again.
void UnparkGuiRefresh() {
  DrainDisplayNews();
  if (gGuiTimer == nullptr || gGuiTimer->isActive()) return;
  gQuietRefreshes = 0;
  gWiiSearchTimer->stop();
  gGuiTimer->start(0);
}

// The user's hands on any window (keys, clicks, the wheel, drops) and windows shown or hidden are
// display news: what they change is shown by the refresh.
class InputNewsFilter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::Drop:
      case QEvent::FileOpen:
        RaiseDisplayNews();
        break;
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::Close:
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
          RaiseDisplayNews();
        break;
      default:
        break;
    }
    return false;
  }
};

InputNewsFilter* gInputNews = nullptr;

void StartGuiRefresh() {
  if (gGuiTimer != nullptr) return;
  gGuiTimer = new QTimer;
  QObject::connect(gGuiTimer, &QTimer::timeout, [] { RunGuiRefresh(); });
  gWiiSearchTimer = new QTimer;
  QObject::connect(gWiiSearchTimer, &QTimer::timeout, [] { PollWiiSearch(); });
  if (const int wiiFd = WiiEventDescriptor(); wiiFd >= 0) {
    gWiiNotifier = new QSocketNotifier(wiiFd, QSocketNotifier::Read);
    QObject::connect(gWiiNotifier, &QSocketNotifier::activated, [] { TakeWiiNews(); });
  }
  const int fd = OpenDisplayNews();
  if (fd >= 0) {
    gNewsNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(gNewsNotifier, &QSocketNotifier::activated, [] { UnparkGuiRefresh(); });
  }
  if (gInputNews == nullptr && qApp != nullptr) {
    gInputNews = new InputNewsFilter;
    qApp->installEventFilter(gInputNews);
  }
  gQuietRefreshes = 0;
  RaiseDisplayNews();
  gGuiTimer->start(kGuiRefreshMs);
}

void StopGuiRefresh() {
  delete gGuiTimer;
  gGuiTimer = nullptr;
  delete gWiiSearchTimer;
  gWiiSearchTimer = nullptr;
  delete gWiiNotifier;
  gWiiNotifier = nullptr;
  delete gNewsNotifier;
  gNewsNotifier = nullptr;
  CloseDisplayNews();
  if (gInputNews != nullptr && qApp != nullptr) qApp->removeEventFilter(gInputNews);
  delete gInputNews;
  gInputNews = nullptr;
}

// Any key in the About window hides it, as its OK button does. Closing the main window is the
// quit command: nothing else of the program would be left to reach the menus. Closing the status
// window goes back to the main view.
class ShellEventFilter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && watched == aboutWindow) {
      aboutWindow->hide();
      return true;
    }
    if (event->type() == QEvent::Close && watched == statusWindow) {
      event->ignore();
      ShowDataRouting();
      return true;
    }
    if (event->type() == QEvent::Close && watched == mainWindow) {
      event->ignore();
      zalmoraEventHandler(FourCC("quit"));
      return true;
    }
    return false;
  }
};

ShellEventFilter* gShellEvents = nullptr;

void WatchWindow(QWidget* window) {
  if (window && gShellEvents) window->installEventFilter(gShellEvents);
}

void UnwatchWindow(QWidget* window) {
  if (window && gShellEvents) window->removeEventFilter(gShellEvents);
}

}  // namespace

std::int64_t TickCount() {
  using namespace std::chrono;
  static const steady_clock::time_point start = steady_clock::now();
  return duration_cast<duration<std::int64_t, std::ratio<1, 60>>>(steady_clock::now() - start)
      .count();
}

void ShowAbout() {
  if (!aboutWindow) return;
  if (auto* text = Controls().Get<QLabel>(aboutWindow, "Fabo", 335)) {
    text->setText(QStringLiteral("zalMora\ncreated\n") + QStringLiteral(__DATE__));
  }
  if (auto* cpu = Controls().Get<QLabel>(aboutWindow, "Fabo", 340)) {
    cpu->setText(std::endian::native == std::endian::little ? QStringLiteral("Intel inside....")
                                                            : QStringLiteral("PowerPC inside...."));
  }
  aboutWindow->show();
  aboutWindow->raise();
}

void SwitchTabControlPart(int tab) {
  if (tab < 1 || tab > 4 || !mainWindow) return;
  QDockWidget* docks[4] = {sensorsWindow, actionsWindow, tablesWindow, variablesWindow};
  for (int i = 0; i < 4; ++i) {
    if (i != tab - 1) docks[i]->hide();
  }
  docks[tab - 1]->show();
  gLastTabSelect = tab;
  if (auto* tabs = Controls().Get<QTabWidget>(mainWindow, "FbMJ", 800)) {
    const QSignalBlocker quiet(tabs);
    tabs->setCurrentIndex(tab - 1);
  }
  for (WindowPart* part : WindowParts()) part->TabShown(tab);
  SetEditMenus();
}

void ShowDataRouting() {
  if (!mainWindow) return;
  if (statusWindow && statusWindow->isVisible()) statusWindow->hide();
  // The first showing, and the first after a configuration was opened, start on the Patches tab.
  if (gLastTabSelect == 0 || gConfigOpened != 0) {
    gConfigOpened = 0;
    SwitchTabControlPart(1);
  }
  mainWindow->show();
  mainWindow->raise();
  if (QAction* item = MenuItem(kWindowsMenuID, 4)) item->setChecked(true);
  gDataShown = true;
  gStatusShown = false;
  NoteTimerBrowserShown();
  gStatus2Update = TickCount();
}

void ChangeUndoMenu(int mode) {
  QAction* item = MenuItem(kEditMenuID, 1);
  if (item == nullptr) return;
  static const char* const kFamilies[4] = {"Patch", "Action", "Table", "Variable"};
  const int tab = gLastTabSelect >= 1 && gLastTabSelect <= 4 ? gLastTabSelect : 1;
  const QString family = QString::fromLatin1(kFamilies[tab - 1]);
  item->setText((mode == 2 ? QStringLiteral("Redo ") : QStringLiteral("Undo ")) + family +
                QStringLiteral(" edit"));
  item->setEnabled(mode == 1 || mode == 2);
}

void ToggleAutoConfigure() {
  PrefList.AutoConfigure = PrefList.AutoConfigure == 0 ? 1 : 0;
  GetShellHooks().SetAutoConfigureMark(PrefList.AutoConfigure != 0);
}

bool aboutWindowEventHandler(CommandCode command) {
  if (command != FourCC("ok  ")) return false;
  const bool waiting = gJustStarted != 0;
  if (aboutWindow) aboutWindow->hide();
  if (!waiting) return true;  // the About command's window: just hidden
  // The menu bar lives in the main window here: without it shown nothing of the program would be
  // left on screen, so an early OK shows the chosen view in place of the finished start-up. What
  // start-up still has to tell comes in front of it.
  if (gStatusShown && !gDataShown && statusWindow) {
    statusWindow->show();
    gStatus2Update = TickCount();
  } else {
    ShowDataRouting();
  }
  EndStartUpWait();
  return true;
}

// The document name of the configuration titles the main and the status window.
class ShellLifecycleHooks : public LifecycleHooks {
 public:
  void SetWindowTitles(const std::string& name) override {
    for (QWidget* w : {static_cast<QWidget*>(mainWindow), static_cast<QWidget*>(statusWindow)})
      if (w) w->setWindowTitle(QString::fromStdString(name));
  }
  void ClearInterfaceLists() override {
    for (WindowPart* part : WindowParts()) part->ConfigurationCleared();
  }
  void ConfigureGUIAgain(int loaded) override {
    // An empty configuration has the preferred number of OSC messages, as after a start, so that
    // the lists and the source popup the parts set up next offer them.
    if (loaded == 0) MakePreferredOSCInputs();
    for (WindowPart* part : WindowParts()) part->ConfigurationSetUp(loaded);
    // An empty configuration has the preferred number of timers, made by the timer list when
    // it is there; a package never holds fewer than one.
    if (loaded == 0 && gMaxTimers < PrefList.PrefMaxTimers) AddDefaultTimers(PrefList.PrefMaxTimers);
    SetEditMenus();
  }
  void AutoConfigure() override {
    for (WindowPart* part : WindowParts()) part->AutoConfigure();
  }
  void SelectFirstRows() override {
    for (WindowPart* part : WindowParts()) part->SelectFirstRows();
  }
  // The loaded lines find their live MIDI, audio, serial and video sources; the OSC receiver and
  // the audio input follow the package.
  void RelinkSources() override {
    RelinkLoadedSources();
    FollowLoadedInputs();
  }
  void CommitPendingEdits() override { CommitTypedText(); }
};

// A configuration opened while the main window is up: its Patches tab comes forward at once.
static void ShowOpenedConfiguration() {
  if (gConfigOpened != 0 && mainWindow && mainWindow->isVisible()) ShowDataRouting();
}

// The main and status windows' commands that the shell does not route itself go to the parts.
bool DataRoutingEventHandler(CommandCode command) {
  for (WindowPart* part : WindowParts())
    if (part->Command(command)) return true;
  return false;
}

bool zalmoraEventHandler(CommandCode command) {
  switch (command) {
    case FourCC("Vpat"):
      SwitchTabControlPart(1);
      return true;
    case FourCC("Vact"):
      SwitchTabControlPart(2);
      return true;
    case FourCC("Vtab"):
      SwitchTabControlPart(3);
      return true;
    case FourCC("Vvar"):
      SwitchTabControlPart(4);
      return true;
    case FourCC("Wdro"):
      ShowDataRouting();
      return true;
    case FourCC("abou"):
      ShowAbout();
      return true;
    case FourCC("Oaut"):
      ToggleAutoConfigure();
      return true;
    case FourCC("rede"):
      RebuildHidDevices();
      return true;
    case FourCC("rese"):
      RebuildSerialBoards();
      return true;
    case FourCC("rewi"):
      SearchNextWiiRemote();
      return true;
    case FourCC("zoom"):
      QApplication::beep();
      return true;
    case FourCC("new "):
      NewConfiguration();
      return true;
    case FourCC("open"):
      OpenConfiguration();
      ShowOpenedConfiguration();
      return true;
    case FourCC("save"):
      SaveConfiguration();  // Save As while the configuration has no package
      return true;
    case FourCC("svas"):
      SaveConfigurationAsXML();
      return true;
    case FourCC("quit"):
      // Cancel, or a save that failed, keeps the program running. exit(), not quit(): quit()
      // would ask the windows to close, and closing the main window asks this question again.
      if (ConfirmQuit()) QCoreApplication::exit(0);
      return true;
    default:
      if (RouteEditCommand(command)) return true;
      return DataRoutingEventHandler(command);
  }
}

void StartShell(const StartupOptions& options, std::int64_t delayTicks) {
  if (!aboutWindow || !mainWindow) return;
  InstallProgramHooks();
  RegisterWindowParts();
  InstallWindowPlaces();
  Commands().SetWindowHandler(aboutWindow, aboutWindowEventHandler);
  Commands().SetWindowHandler(mainWindow, DataRoutingEventHandler);
  if (statusWindow) Commands().SetWindowHandler(statusWindow, DataRoutingEventHandler);
  Commands().SetApplicationHandler(zalmoraEventHandler);
  if (auto* tabs = Controls().Get<QTabWidget>(mainWindow, "FbMJ", 800)) {
    // A click on a tab switches only when it is not the tab already shown.
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [](int index) {
      if (index + 1 != gLastTabSelect) SwitchTabControlPart(index + 1);
    });
  }
  if (!gShellEvents) {
    gShellEvents = new ShellEventFilter;
    WatchWindow(aboutWindow);
    WatchWindow(mainWindow);
    WatchWindow(statusWindow);
  }

  static ShellLifecycleHooks lifecycleHooks;
  SetLifecycleHooks(&lifecycleHooks);
  SetOpenDocumentHandler([](const std::string& path) {
    OpenDocument(path);
    ShowOpenedConfiguration();
  });
  RunStartUp(options, TickCount(), delayTicks);

  StartGuiRefresh();
}

void MainProcessCallback(std::int64_t now) { MainProcessStep(now); }

std::uint64_t GuiRefreshRuns() { return gRefreshRuns; }
bool GuiRefreshParked() { return gGuiTimer != nullptr && !gGuiTimer->isActive(); }

namespace {

// The signal handler only writes one byte; the GUI thread reads it.
int gSignalPipe[2] = {-1, -1};
bool gEndAsked = false;

void OnEndSignal(int) {
  NoteEndSignal();
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

void EndAtSignal() {
  char buffer[16];
  while (::read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
  }
  if (gEndAsked) return;
  gEndAsked = true;
  // An alert or panel waiting for its answer (a save question, say) is closed first: its
  // operation is abandoned, nothing is asked any more, and an alert closed here or shown later
  // answers nothing.
  SetNobodyAnswers(true);
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (!modal->close()) break;
  }
  {
    // Nobody may be there to answer: whatever the save reports goes to standard error.
    ScopedAlertPresenter quiet(nullptr);
    KeepUnsavedEdits();
  }
  // exit(), not quit(): quit() would first ask the windows to close, and closing the main window
  // is the Quit command with its question.
  QCoreApplication::exit(0);
}

}  // namespace

void EndOnSignals() {
  if (gSignalPipe[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalPipe) != 0) {
    gSignalPipe[0] = gSignalPipe[1] = -1;
    return;
  }
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] { EndAtSignal(); });
  struct sigaction action {};
  action.sa_handler = &OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

bool EndAsked() { return gEndAsked; }

void StopShell() {
  StopGuiRefresh();
  // What was typed was taken before the end was decided; the windows hidden from here on take
  // nothing more.
  UnwatchTypedText();
  RunShutdown();
}

void ResetShellState() {
  gEndAsked = false;
  ResetEndSignal();
  SetNobodyAnswers(false);
  StopGuiRefresh();
  UnwatchWindow(aboutWindow);
  UnwatchWindow(mainWindow);
  UnwatchWindow(statusWindow);
  delete gShellEvents;
  gShellEvents = nullptr;
  RemoveWindowPlaces();
  UnwatchTypedText();
  RemoveWindowParts();
  RemoveProgramHooks();
  SetLifecycleHooks(nullptr);
  ResetStartupState();
}

}  // namespace zm
