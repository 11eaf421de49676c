// The program's own wiring, started as the program starts it (the shell on the offscreen
// platform): every hook family is the program's implementation, and a configuration made at
// start-up is saved, opened and saved again whole.
// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/shell.h"
// clang-format on

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pugixml.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QApplication>
#include <QAbstractButton>
#include <QTreeView>
#include <QPushButton>
#include <QListView>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QAction>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QXmlStreamReader>
#include <chrono>
#include <deque>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <filesystem>
#include <optional>
#include <set>
#include <typeinfo>
#include <csignal>

#include "config/lifecycle.h"
#include "config/nodesmith_static.h"
#include "config/package_layout.h"
#include "config/prefs.h"
#include "config/prefs_vars_files.h"
#include "engine/connect/connect.h"
#include "engine/hooks.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "engine/table.h"
#include "engine/table_generators.h"
#include "engine/timer.h"
#include "nodesmith/error_report.h"
#include "nodesmith/nodesmith.h"
#include "nodesmith/package.h"
#include "nodesmith/qt_services.h"
#include "platform/alert_table.h"
#include "platform/alerts.h"
#include "platform/hook_families.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "sources/hid/hid_sources.h"
#include "sources/midi/midi_replace.h"
#include "sources/midi/midi_source_browser.h"
#include "sources/osc/osc_input.h"
#include "sources/osc/osc_receiver.h"
#include "sources/osc/osc_sources.h"
#include "sources/serial/serial_sources.h"
#include "sources/wii/wii_bundle.h"
#include "sources/wii/wii_sources.h"
#include "ui/activity_display.h"
#include "ui/interface.h"
#include "ui/shell_hooks.h"
#include "tests/sources/osc/osc_test_net.h"
#include "tests/ui/shell_sandbox.h"

namespace zm {
namespace {

namespace fs = std::filesystem;


// One OSC message "/zm/test" with the int argument 7, sent to 127.0.0.1:port.
void SendOSC(int port) {
  static const unsigned char kMessage[] = {'/', 'z', 'm', '/', 't', 'e', 's', 't', 0, 0, 0, 0,
                                           ',', 'i', 0,   0,   0,   0,   0,   7};
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::sendto(fd, kMessage, sizeof kMessage, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(fd);
}

// The program's process ends as the next start sees it: the shutdown ran, and nothing of the
// configuration or of the last load stays in memory.
void EndTheProcess() {
  StopShell();
  ResetShellState();
  ClearOldConfiguration();
  gConfigChanged = 0;
  ResetLifecycleState();
}

// True once the OSC input ring received an entry (waits up to two seconds).
bool OSCArrived(int port) {
  const int before = OSCInputBuffer.PublishedWriteIndex();
  for (int i = 0; i < 40; ++i) {
    SendOSC(port);
    QTest::qWait(50);
    if (OSCInputBuffer.PublishedWriteIndex() != before) return true;
  }
  return false;
}



class Panels : public FilePanelService {
 public:
  std::optional<std::string> RunOpenPanel(const std::vector<std::string>&) override { return Next(); }
  std::optional<std::string> RunSavePanel(const std::string&, const std::string&) override { return Next(); }
  std::optional<std::string> Next() {
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
  std::deque<std::optional<std::string>> answers;
};

// Counts the error reports shown: a package read without problems shows none.
class Report : public ReportWindow {
 public:
  explicit Report(std::vector<std::string>* shown) : shown_(shown) {}
  void Show(const std::string& title, const AlertItem& root) override {
    std::string text = title;
    Collect(root, &text);
    shown_->push_back(text);
  }
  void Close() override {}
  bool IsOpen() const override { return true; }

 private:
  static void Collect(const AlertItem& item, std::string* out) {
    *out += " | " + item.Text();
    for (int i = 0; i < item.NumberOfChildren(); ++i) Collect(*item.ChildAtIndex(i), out);
  }
  std::vector<std::string>* shown_;
};

class WiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    root = dir.path().toStdString();
    test::EnterShellSandbox(root);
    SetNodesmithBinder(&BindStaticNodesmith);
    SetFilePanelService(&panels);
    SetReportWindowFactory([this] { return std::make_unique<Report>(&reports); });
    options.midi = &midi;
    options.installTick = false;
    options.deviceInputs = false;
    options.oscInputPort = osctest::FreeUdpPort();
    ASSERT_TRUE(LoadInterface());
  }
  void TearDown() override {
    StopShell();
    ResetShellState();
    ClearOldConfiguration();  // what the loads left in the lists
    ReleaseInterface();
    SetFilePanelService(nullptr);
    SetReportWindowFactory(nullptr);
    ResetLifecycleState();
    test::LeaveShellSandbox();
    gOSCError.store(0);
    gDontRun.store(false);
  }
  // Save As through the menu command, to `path`.
  void SaveAs(const std::string& path) {
    panels.answers.push_back(path);
    zalmoraEventHandler(FourCC("svas"));
  }
  void Open(const std::string& path) {
    panels.answers.push_back(path);
    zalmoraEventHandler(FourCC("open"));
  }

  QTemporaryDir dir;
  std::string root;
  LoopbackMidiSystem midi;
  StartupOptions options;
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped{&alerts};
  Panels panels;
  std::vector<std::string> reports;
};

template <class Base>
bool Own(Base& installed) {
  return typeid(installed) != typeid(Base);
}

// Hook families the windows still to come fill in their parts' Install. Each leaves this list
// when its window lands; every other family must be the program's own from start-up on.
const std::set<std::string> kFilledByWindowsToCome = {};

TEST_F(WiringTest, StartUpInstallsTheProgramsOwnHooks) {
  StartShell(options, 1000000);
  // Families whose code the program does not link yet (no window calls them) are not listed.
  ASSERT_GE(HookFamilies().size(), 18u);
  for (const HookFamily& family : HookFamilies()) {
    if (kFilledByWindowsToCome.count(family.name) != 0) continue;
    EXPECT_TRUE(family.installed()) << family.name << " is not installed by the program";
  }
  // The installed ones are the program's own classes, not the interfaces' defaults.
  EXPECT_TRUE(Own(GetShellHooks()));
  EXPECT_TRUE(Own(GetLifecycleHooks()));
  EXPECT_TRUE(Own(GetPrefsHooks()));
  EXPECT_TRUE(Own(GetPrefsFilesHooks()));
  EXPECT_TRUE(Own(GetConfigFileHooks()));
  EXPECT_TRUE(Own(GetEngineHooks()));
  EXPECT_TRUE(Own(GetMidiUiHooks()));
  EXPECT_TRUE(Own(GetOSCSourceHooks()));
  EXPECT_TRUE(Own(GetWiiHooks()));
  EXPECT_TRUE(Own(GetSerialHooks()));

  // Leaving the shell removes them all again.
  StopShell();
  ResetShellState();
  for (const HookFamily& family : HookFamilies())
    if (kFilledByWindowsToCome.count(family.name) == 0) EXPECT_FALSE(family.installed()) << family.name;
}

TEST_F(WiringTest, MidiUnavailableIsToldOnceInTheMainWindow) {
  StartShell(options, 1000000);
  GetMidiUiHooks().MidiUnavailable("cannot open the ALSA sequencer: No such file or directory");
  GetMidiUiHooks().MidiUnavailable("cannot open the ALSA sequencer: No such file or directory");
  const QList<QLabel*> labels = mainWindow->findChildren<QLabel*>(QStringLiteral("MidiUnavailable"));
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0]->text().toStdString(),
            "MIDI is unavailable: the ALSA sequencer could not be opened (No such file or directory)");
}

TEST_F(WiringTest, StartUpMakesTheConfigurationNewMakes) {
  StartShell(options, 1000000);
  EXPECT_EQ(gMaxActions, 1);
  ASSERT_NE(ActionList[0], nullptr);
  EXPECT_EQ(ActionList[0]->outEvent.midiPortSelect, PrefList.PrefDefaultOut);
  ASSERT_EQ(gMaxTables, 1);
  EXPECT_STREQ(TableList[0]->tabName, "Invert");
  ASSERT_EQ(gMaxVariables, 1);
  EXPECT_STREQ(VariableList[0]->varName, "Variable 1");
  EXPECT_EQ(gMaxTimers, PrefList.PrefMaxTimers);
  EXPECT_EQ(gConfigChanged, 0);
  EXPECT_FALSE(gDontRun.load());

  // New makes the same, and its default action sends to the preferred MIDI destination.
  PrefList.PrefDefaultOut = 3;
  zalmoraEventHandler(FourCC("new "));
  ASSERT_EQ(gMaxActions, 1);
  EXPECT_EQ(ActionList[0]->outEvent.midiPortSelect, 3);
  EXPECT_EQ(gMaxTables, 1);
  EXPECT_EQ(gMaxVariables, 1);
  EXPECT_EQ(gMaxTimers, PrefList.PrefMaxTimers);
}

TEST_F(WiringTest, SaveAsRightAfterStartUpOpensAgainWithNothingReported) {
  StartShell(options, 1000000);
  const std::string package = root + "/first.zxml";
  SaveAs(package);
  ASSERT_TRUE(fs::is_directory(package));
  EXPECT_EQ(gConfigSaved, 1);
  EXPECT_EQ(gCurrXMLConfigPath, package);
  const int timers = gMaxTimers;
  Open(package);
  EXPECT_TRUE(reports.empty()) << reports.front();
  EXPECT_EQ(gConfigOpened, 1);
  EXPECT_EQ(gMaxActions, 1);
  EXPECT_EQ(gMaxTables, 1);
  EXPECT_EQ(gMaxVariables, 1);
  EXPECT_EQ(gMaxTimers, timers);
  EXPECT_FALSE(gDontRun.load());
  // Save again in place: nothing reported, the first package is the backup.
  gConfigChanged = 1;
  zalmoraEventHandler(FourCC("save"));
  EXPECT_EQ(gConfigChanged, 0);
  EXPECT_TRUE(fs::is_directory(package + "~"));
  EXPECT_TRUE(reports.empty());
}

TEST_F(WiringTest, OpeningAPackageBringsThePatchesTabForward) {
  StartShell(options, 1000000);
  for (std::int64_t t = gJustStarted; t < gJustStarted + 3; ++t) MainProcessCallback(t);
  ASSERT_TRUE(mainWindow->isVisible());
  const std::string package = root + "/tabs.zxml";
  SaveAs(package);
  SwitchTabControlPart(3);
  Open(package);
  EXPECT_EQ(gConfigOpened, 0);
  EXPECT_EQ(gLastTabSelect, 1);
  auto* tabs = mainWindow->findChild<QTabWidget*>(QStringLiteral("FbMJ_800"));
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->currentIndex(), 0);
}

TEST_F(WiringTest, OSCReachesTheReceiverAfterOpeningAPackageOnAnotherPort) {
  StartShell(options, 1000000);
  alerts.shown.clear();  // the synthesizer and the Wii plug-in are missing here
  // Start-up had no OSC messages: nothing listens.
  CleanupOSC();
  {
    EnginePause pause;
    for (int slot = 0; slot < 2; ++slot) {
      OSCMessageList[slot] = new _osrc{};
      SetOSCSourceDefaults(OSCMessageList[slot], slot);
    }
    gMaxOSCMessages = 2;
  }
  const int portA = osctest::FreeUdpPort();
  const int portB = osctest::FreeUdpPort();
  ASSERT_NE(portA, portB);
  PrefList.PrefOSCInPort = portA;
  SaveAs(root + "/a.zxml");
  PrefList.PrefOSCInPort = portB;
  SaveAs(root + "/b.zxml");
  ASSERT_TRUE(fs::is_directory(root + "/b.zxml"));

  // Nothing listening before the open: the receiver starts on the package's port.
  ASSERT_FALSE(OSCInputRunning());
  Open(root + "/a.zxml");
  EXPECT_EQ(gMaxOSCMessages, 2);
  EXPECT_EQ(gOSCInputPort, portA);
  EXPECT_TRUE(OSCArrived(portA));

  // A package on another port moves the receiver there.
  Open(root + "/b.zxml");
  EXPECT_EQ(gOSCInputPort, portB);
  EXPECT_TRUE(OSCArrived(portB));
  for (const AlertSpec& a : alerts.shown) ADD_FAILURE() << a.title << ": " << a.text;

  // The port asked for equals the shown one while the receiver listens elsewhere (applied
  // preferences set the shown port only): it moves all the same.
  gOSCInputPort = portA;
  PrefList.PrefOSCInPort = portA;
  EXPECT_TRUE(ChangeOSCInputPort());
  EXPECT_TRUE(OSCArrived(portA));
}

std::map<std::string, std::string> PackageFiles(const std::string& package) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(package)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    files[entry.path().filename().string()] = text.str();
  }
  return files;
}

TEST_F(WiringTest, APackageOpenedThroughTheProgramComesBackWholeAfterSave) {
  StartShell(options, 1000000);
  {
    EnginePause pause;
    for (int slot = 0; slot < 3; ++slot) {
      OSCMessageList[slot] = new _osrc{};
      SetOSCSourceDefaults(OSCMessageList[slot], slot);
    }
    gMaxOSCMessages = 3;
  }
  PrefList.PrefMaxOSCMessages = 3;
  gMaxVideoObjects = 0;  // the tracker needs the video window's view to hold objects
  // Values stored in steps of 1/100 and 1/127.
  ActionList[0]->actBehaValue = 0.01f;
  ActionList[0]->actBehaActValue = 64.0f / 127.0f;
  VariableList[0]->varInitValue = 100.0f / 127.0f;
  const std::string first = root + "/first.zxml";
  SaveAs(first);
  ASSERT_TRUE(fs::is_directory(first));
  const auto written = PackageFiles(first);

  // Three cycles of open and save change nothing.
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    Open(first);
    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_EQ(gMaxOSCMessages, 3);
    EXPECT_EQ(gMaxActions, 1);
    zalmoraEventHandler(FourCC("save"));
    const auto again = PackageFiles(first);
    ASSERT_EQ(again.size(), written.size());
    for (const auto& [name, text] : written) EXPECT_EQ(again.at(name), text) << name;
  }
}

TEST_F(WiringTest, OpenSaveAsNewOpenSaveKeepsEveryFileByteForByte) {
  StartShell(options, 1000000);
  MainProcessCallback(gJustStarted);
  // A custom data range, tables generated in the editor (exponential and numbers), OSC messages
  // (one learned without arguments), no Wii Remote searched for.
  PrefList.PrefDataRange = 1000;
  gDataRange.store(1000.0f);
  SwitchTabControlPart(3);
  zalmoraEventHandler(FourCC("Tnew"));
  zalmoraEventHandler(FourCC("Tgn4"));
  zalmoraEventHandler(FourCC("Tnew"));
  Controls().Get<QLineEdit>(mainWindow, "Ftab", 400)->setText("0,64,1000,250;");
  zalmoraEventHandler(FourCC("Tgn6"));
  ASSERT_EQ(gMaxTables, 3);
  ASSERT_EQ(TableList[2]->tabType, 1);
  {
    EnginePause pause;
    for (int slot = 0; slot < 3; ++slot) {
      OSCMessageList[slot] = new _osrc{};
      SetOSCSourceDefaults(OSCMessageList[slot], slot);
    }
    OSCMessageList[1]->oscrMaxParms = -1;
    gMaxOSCMessages = 3;
  }
  PrefList.PrefMaxOSCMessages = 3;
  GetPrefsFilesHooks().SetMaxWiiRemotes(0);
  PrefList.PrefMaxWiiRemotes = 0;
  CopyToField(PrefList.PrefOSClient2Name, kPrefOSCFieldBytes, "Mixer");
  PrefList.PrefOSClient2Port = 9001;
  gMaxVideoObjects = 0;  // the tracker needs the video window's view to hold objects
  const std::string first = root + "/first.zxml";
  SaveAs(first);
  ASSERT_TRUE(fs::is_directory(first));
  // The package comes from a machine with an audio input this one lacks, at 1024 frames.
  {
    const fs::path prefs = fs::path(first) / "zalMPreferences.xml";
    std::ifstream in(prefs, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string range = " | 1000 | ";
    const size_t at = text.find(range, text.find("<General>", text.find("<Preferences>") + 1));
    ASSERT_NE(at, std::string::npos);
    const size_t end = text.find(" | ", text.find(" | ", at + range.size()) + 3);
    text.replace(at + range.size(), end - at - range.size(), "3 | 1024");
    std::ofstream(prefs, std::ios::binary | std::ios::trunc) << text;
  }
  const auto made = PackageFiles(first);

  Open(first);
  for (const std::string& r : reports) ADD_FAILURE() << r;
  const std::vector<float> top = {TableList[1]->tabValues[kTablePoints - 1], TableList[1]->tabValues[40000],
                                  TableList[2]->tabValues[kTablePoints - 1]};
  const std::string second = root + "/second.zxml";
  SaveAs(second);
  const auto savedAs = PackageFiles(second);
  zalmoraEventHandler(FourCC("new "));
  Open(second);
  for (const std::string& r : reports) ADD_FAILURE() << r;
  EXPECT_EQ(gMaxTables, 3);
  EXPECT_EQ(OSCMessageList[1]->oscrMaxParms, -1);
  // The same points answer the same inputs; the top of the exponential table is there.
  EXPECT_EQ((std::vector<float>{TableList[1]->tabValues[kTablePoints - 1], TableList[1]->tabValues[40000],
                                TableList[2]->tabValues[kTablePoints - 1]}),
            top);
  EXPECT_GT(top[0], 0.99f);
  gConfigChanged = 1;
  zalmoraEventHandler(FourCC("save"));
  const auto saved = PackageFiles(second);
  ASSERT_EQ(saved.size(), made.size());
  for (const auto& [name, bytes] : made) {
    EXPECT_EQ(savedAs.at(name), bytes) << name;
    EXPECT_EQ(saved.at(name), bytes) << name;
  }
}

TEST_F(WiringTest, APortInUseIsToldWithThePortAndTheReason) {
  StartShell(options, 1000000);
  {
    EnginePause pause;
    OSCMessageList[0] = new _osrc{};
    SetOSCSourceDefaults(OSCMessageList[0], 0);
    gMaxOSCMessages = 1;
  }
  // Another program holds the package's port.
  const int taken = osctest::FreeUdpPort();
  const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(taken));
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  PrefList.PrefOSCInPort = taken;
  SaveAs(root + "/taken.zxml");
  alerts.shown.clear();
  Open(root + "/taken.zxml");
  ::close(holder);
  AlertEntry e;
  ASSERT_TRUE(LookUpAlert(kAlertOSCInit, &e));
  int told = 0;
  for (const AlertSpec& shown : alerts.shown) {
    if (shown.title != e.title) continue;
    ++told;
    EXPECT_NE(shown.text.find("port " + std::to_string(taken) + ": Address already in use"), std::string::npos)
        << shown.text;
  }
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(SourceKindItemEnabled(kOSCSourcePopupItem));
}

TEST_F(WiringTest, NamesWithControlCharactersAndBadBytesSaveAsWellFormedXml) {
  StartShell(options, 1000000);
  CopyToField(VariableList[0]->varName, sizeof VariableList[0]->varName, std::string("Var\x01\x1b[\xff") + "é");
  CopyToField(ActionList[0]->actName, sizeof ActionList[0]->actName, std::string("Act\x02ion\x7f\xc3"));
  const std::string package = root + "/names.zxml";
  SaveAs(package);
  ASSERT_TRUE(fs::is_directory(package));
  int files = 0;
  for (const auto& entry : fs::directory_iterator(package)) {
    ++files;
    const std::string path = entry.path().string();
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(path.c_str())) << path;
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) xml.readNext();
    EXPECT_FALSE(xml.hasError()) << path << ": " << xml.errorString().toStdString();
  }
  EXPECT_GE(files, 6);
  Open(package);
  EXPECT_EQ(std::string(VariableList[0]->varName), "Var[\xEF\xBF\xBD\xC3\xA9");
}

// Runs the event loop as the program does until it ends (at most ten seconds); its result.
int RunEventLoop() {
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(10000);
  return QCoreApplication::exec();
}

int Asked(const FakeAlertPresenter& alerts, const std::string& title) {
  int n = 0;
  for (const AlertSpec& a : alerts.shown) n += a.title == title ? 1 : 0;
  return n;
}

// The last alert shown with `title` (an empty one when none was).
AlertSpec Shown(const FakeAlertPresenter& alerts, const std::string& title) {
  for (auto it = alerts.shown.rbegin(); it != alerts.shown.rend(); ++it)
    if (it->title == title) return *it;
  return {};
}

std::string Titles(const FakeAlertPresenter& alerts) {
  std::string all;
  for (const AlertSpec& a : alerts.shown) all += "[" + a.title + ": " + a.text + "] ";
  return all;
}

TEST_F(WiringTest, PastingOverAnActionOrAVariableCanBeUndone) {
  StartShell(options, 1000000);
  MainProcessCallback(gJustStarted);
  const auto Edit = [](const char* code) { zalmoraEventHandler(FourCC(code)); };
  const auto UndoOffered = [] {
    QAction* undo = MenuItem(kEditMenuID, 1);
    return undo->isEnabled() && undo->text() != QString() && undo->text().startsWith("Undo");
  };
  // Actions: copy the first, paste it over a new second one, Undo gives the second back.
  SwitchTabControlPart(2);
  CopyToField(ActionList[0]->actName, sizeof ActionList[0]->actName, "Source");
  Edit("zcop");
  zalmoraEventHandler(FourCC("Anew"));
  ASSERT_EQ(gMaxActions, 2);
  const std::string second = ActionList[1]->actName;
  ASSERT_NE(second, "Source");
  Edit("zpas");
  EXPECT_STREQ(ActionList[1]->actName, "Source");
  EXPECT_TRUE(UndoOffered());
  Edit("zund");
  EXPECT_EQ(std::string(ActionList[1]->actName), second);

  // Variables likewise.
  SwitchTabControlPart(4);
  CopyToField(VariableList[0]->varName, sizeof VariableList[0]->varName, "Tempo");
  VariableList[0]->varInitValue = 0.5f;
  Edit("zcop");
  zalmoraEventHandler(FourCC("Vnew"));
  ASSERT_EQ(gMaxVariables, 2);
  const std::string made = VariableList[1]->varName;
  Edit("zpas");
  EXPECT_STREQ(VariableList[1]->varName, "Tempo");
  EXPECT_TRUE(UndoOffered());
  Edit("zund");
  EXPECT_EQ(std::string(VariableList[1]->varName), made);
  EXPECT_NE(VariableList[1]->varInitValue, 0.5f);
}

TEST_F(WiringTest, QuitWithUnsavedEditsAsksOnceAndEnds) {
  StartShell(options, 1000000);
  MainProcessCallback(gJustStarted);
  for (const char* how : {"menu", "window"}) {
    SCOPED_TRACE(how);
    gConfigChanged = 1;
    alerts.shown.clear();
    alerts.answers = {3, 3, 3};  // Don't save
    QTimer::singleShot(0, [how] {
      if (std::string(how) == "menu")
        zalmoraEventHandler(FourCC("quit"));
      else
        mainWindow->close();
    });
    EXPECT_EQ(RunEventLoop(), 0);
    EXPECT_EQ(Asked(alerts, "Quit zalMora."), 1);
  }
  gConfigChanged = 0;
}

TEST_F(WiringTest, ATermSignalKeepsTheEditsBesideThePackageForTheNextStart) {
  StartShell(options, 1000000);
  MainProcessCallback(gJustStarted);
  const std::string package = root + "/show.zxml";
  SaveAs(package);
  ASSERT_TRUE(fs::is_directory(package));
  const auto saved = PackageFiles(package);
  CopyToField(VariableList[0]->varName, sizeof VariableList[0]->varName, "Edited");
  gConfigChanged = 1;
  EndOnSignals();
  alerts.shown.clear();
  alerts.answers = {1};  // a question would save: none may come
  QTimer::singleShot(0, [] { ::raise(SIGTERM); });
  EXPECT_EQ(RunEventLoop(), 0);
  EXPECT_TRUE(alerts.shown.empty()) << alerts.shown.front().title;
  const std::string kept = root + "/show (unsaved edits).zxml";
  ASSERT_TRUE(fs::is_directory(kept));
  EXPECT_EQ(PackageFiles(package), saved);  // the package itself is as the user saved it
  // The shutdown runs after the loop, as in the program.
  StopShell();
  EXPECT_TRUE(fs::exists(PrefsDirectory() + "/" + kPrefsFileName));
  ResetShellState();
  ClearOldConfiguration();
  gConfigChanged = 0;  // a new process

  // The next start (on the package, named with a trailing slash) offers the edits; opened, they
  // are the package's unsaved edits, and the package is not opened again over them.
  alerts.shown.clear();
  KeepDocumentsToOpen({package + "/"});
  StartShell(options, 1000000);
  alerts.answers = {1};  // Open
  alerts.defaultAnswer = 1;  // a question to save before opening would save: none may come
  MainProcessCallback(gJustStarted);
  ASSERT_EQ(Asked(alerts, "Unsaved Edits"), 1);
  EXPECT_EQ(Asked(alerts, "Open Configuration..."), 0);
  EXPECT_STREQ(VariableList[0]->varName, "Edited");
  EXPECT_EQ(gCurrXMLConfigPath, package);
  EXPECT_EQ(gConfigChanged, 1);
  // Until they are saved somewhere, the note still names them for the next start.
  EXPECT_TRUE(fs::exists(PrefsDirectory() + "/" + kKeptEditsNoteName));
  // Saved, they go into the package; the copy has served and leaves the note.
  zalmoraEventHandler(FourCC("save"));
  EXPECT_EQ(gConfigChanged, 0);
  EXPECT_NE(PackageFiles(package), saved);
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(PrefsDirectory() + "/" + kKeptEditsNoteName));
}

// Kept edits are offered at every start until they are opened or discarded: Not Now asks again
// at the next start, and edits kept by a later end are offered beside them, never written over
// them. Discard removes them; Open makes them the configuration; either ends their offer.
TEST_F(WiringTest, KeptEditsAreOfferedAtEveryStartUntilOpenedOrDiscarded) {
  const std::string first = PrefsDirectory() + "/Untitled (unsaved edits).zxml";
  const std::string second = PrefsDirectory() + "/Untitled (unsaved edits 2).zxml";
  const std::string note = PrefsDirectory() + "/" + kKeptEditsNoteName;
  const auto endWithEdits = [&](const char* name) {
    CopyToField(VariableList[0]->varName, sizeof VariableList[0]->varName, name);
    gConfigChanged = 1;
    EndOnSignals();
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    EXPECT_EQ(RunEventLoop(), 0);
  };
  const auto holds = [](const std::string& kept, const char* name) {
    std::ifstream in(kept + "/" + std::string(kVariablesFileName));
    return std::string(std::istreambuf_iterator<char>(in), {}).find(name) != std::string::npos;
  };
  // The offers of one start, answered in turn (any other alert with its first button).
  struct Offers : AlertPresenter {
    int Present(const AlertSpec& spec) override {
      shown.push_back(spec);
      if (spec.title != "Unsaved Edits") return 1;
      if (answers.empty()) return 2;
      const int a = answers.front();
      answers.pop_front();
      return a;
    }
    std::vector<AlertSpec> shown;
    std::deque<int> answers;
  };
  const auto start = [&](std::deque<int> answers) {
    Offers presenter;
    presenter.answers = std::move(answers);
    ScopedAlertPresenter scoped(&presenter);
    EndTheProcess();
    SetNodesmithBinder(&BindStaticNodesmith);
    StartShell(options, 1000000);
    MainProcessCallback(gJustStarted);
    std::vector<AlertSpec> offers;
    for (const AlertSpec& a : presenter.shown)
      if (a.title == "Unsaved Edits") offers.push_back(a);
    return offers;
  };
  StartShell(options, 1000000);
  MainProcessCallback(gJustStarted);
  endWithEdits("First");
  ASSERT_TRUE(holds(first, "First"));

  // Not Now; the next end keeps other edits beside them.
  std::vector<AlertSpec> offers = start({2});
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].button1, "Open");
  EXPECT_EQ(offers[0].button2, "Not Now");
  EXPECT_EQ(offers[0].button3, "Discard");
  EXPECT_TRUE(fs::exists(note));
  EXPECT_EQ(gConfigChanged, 0);
  endWithEdits("Second");
  EXPECT_TRUE(holds(first, "First"));
  EXPECT_TRUE(holds(second, "Second"));

  // Both offered, the latest first; Not Now for both.
  offers = start({2, 2});
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_NE(offers[0].text.find(second), std::string::npos) << offers[0].text;
  EXPECT_NE(offers[1].text.find(first), std::string::npos) << offers[1].text;

  // Discard the latest, open the earlier.
  offers = start({3, 1});
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_FALSE(fs::exists(second));
  EXPECT_STREQ(VariableList[0]->varName, "First");
  EXPECT_EQ(gConfigChanged, 1);
  // Opened, the copy stays in the note until its edits are saved somewhere: a program that ends
  // now without saving them (Quit and Don't save, a kill) offers it again at the next start.
  EXPECT_TRUE(fs::exists(note));
  gConfigChanged = 0;
  offers = start({3});
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_NE(offers[0].text.find(first), std::string::npos) << offers[0].text;
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(note));

  // Nothing is left to offer.
  offers = start({});
  EXPECT_TRUE(offers.empty());
}

// A preferences folder that cannot be written (here a file stands where it would be made, as a
// home that cannot hold it refuses it) does not stop a signal from keeping the edits: they go
// beside the package, and standard error says where they went, or that they could not be kept.
TEST_F(WiringTest, ASignalKeepsTheEditsWhereverItCanWhenThePreferencesFolderRefusesThem) {
  const struct {
    const char* what;
    bool saved;
    const char* kept;  // beside the package; "" when nothing can be written
    const char* said;
  } cases[] = {
      {"a saved package", true, "/show (unsaved edits).zxml", "the unsaved edits were kept in"},
      {"no package", false, "", "the unsaved edits could not be kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string prefs = PrefsDirectory();
    fs::remove_all(prefs);
    fs::remove_all(root + "/show (unsaved edits).zxml");
    StartShell(options, 1000000);
    MainProcessCallback(gJustStarted);
    if (c.saved) SaveAs(root + "/show.zxml");
    fs::remove_all(prefs);
    std::ofstream(prefs) << "not a folder";
    CopyToField(VariableList[0]->varName, sizeof VariableList[0]->varName, "Edited");
    gConfigChanged = 1;
    EndOnSignals();
    alerts.shown.clear();
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunEventLoop(), 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(alerts.shown.empty()) << Titles(alerts);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    if (c.kept[0] != '\0') {
      const std::string kept = root + c.kept;
      EXPECT_NE(said.find(kept), std::string::npos) << said;
      std::ifstream in(kept + "/" + std::string(kVariablesFileName));
      const std::string text(std::istreambuf_iterator<char>(in), {});
      EXPECT_NE(text.find("Edited"), std::string::npos) << kept;
    }
    EndTheProcess();
    SetNodesmithBinder(&BindStaticNodesmith);
    fs::remove(prefs);
  }
}

// Where the package folder refuses the edits (its kept-edits path is taken by something that is
// not a package, as a folder the user cannot write refuses them), a signal keeps them in the
// preferences folder, under a second name when that one is taken too; nothing waits for a person,
// and the next start offers them.
struct RefusedCase {
  const char* what;
  bool saved;
  std::vector<std::string> taken;  // relative to the package folder ("@" for the preferences folder)
  std::string kept;                // in the preferences folder
};

class RefusedEditsTest : public WiringTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedEditsTest, ASignalKeepsThemInThePreferencesFolderWithoutAQuestion) {
  const RefusedCase& c = GetParam();
  const std::string prefs = PrefsDirectory();
  const std::string package = root + "/show.zxml";
  const auto where = [&](const std::string& p) { return p[0] == '@' ? prefs + p.substr(1) : root + p; };
  fs::create_directories(prefs);
  StartShell(options, 1000000);
  MainProcessCallback(gJustStarted);
  if (c.saved) SaveAs(package);
  for (const std::string& path : c.taken) std::ofstream(where(path)) << "not a package";
  CopyToField(VariableList[0]->varName, sizeof VariableList[0]->varName, "Edited");
  gConfigChanged = 1;
  EndOnSignals();
  alerts.shown.clear();
  alerts.answers = {1};  // an alert answered would save or replace: none may come
  QTimer::singleShot(0, [] { ::raise(SIGTERM); });
  EXPECT_EQ(RunEventLoop(), 0);
  EXPECT_TRUE(alerts.shown.empty()) << alerts.shown.front().title;
  const std::string kept = prefs + c.kept;
  EXPECT_TRUE(fs::is_directory(kept)) << kept;
  for (const std::string& path : c.taken) EXPECT_TRUE(fs::is_regular_file(where(path))) << path;
  EndTheProcess();

  StartShell(options, 1000000);
  alerts.answers = {1};  // Open
  MainProcessCallback(gJustStarted);
  ASSERT_EQ(Asked(alerts, "Unsaved Edits"), 1);
  for (const AlertSpec& a : alerts.shown) {
    if (a.title == "Unsaved Edits") EXPECT_NE(a.text.find(kept), std::string::npos) << a.text;
  }
  EXPECT_STREQ(VariableList[0]->varName, "Edited");
  EXPECT_EQ(gCurrXMLConfigPath, c.saved ? std::optional<std::string>(package) : std::nullopt);
  EXPECT_EQ(gConfigChanged, 1);
  gConfigChanged = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedEditsTest,
    ::testing::Values(
        RefusedCase{"beside refused", true, {"/show (unsaved edits).zxml"}, "/show (unsaved edits).zxml"},
        RefusedCase{"beside and preferences name taken", true,
                    {"/show (unsaved edits).zxml", "@/show (unsaved edits).zxml"}, "/show (unsaved edits 2).zxml"},
        RefusedCase{"untitled, its name taken", false, {"@/Untitled (unsaved edits).zxml"},
                    "/Untitled (unsaved edits 2).zxml"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::to_string(info.index); });

// A folder copied with the times of its files and its own: what the program wrote, as it was.
void CopyKeepingTimes(const std::string& from, const std::string& to) {
  const auto keepTimes = [](const std::string& of, const std::string& onto) {
    struct stat st {};
    ASSERT_EQ(::stat(of.c_str(), &st), 0);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, onto.c_str(), times, 0), 0);
  };
  fs::create_directory(to);
  for (const auto& e : fs::directory_iterator(from)) {
    const std::string onto = to + "/" + e.path().filename().string();
    fs::copy_file(e.path(), onto);
    keepTimes(e.path().string(), onto);
  }
  keepTimes(from, to);
}

// The kept edits are written complete under a hidden name beside their name, noted with what
// identifies them, and only then moved to their name where nothing is: whatever step of the write
// a kill stops, the next start offers a complete copy that the note shows the program wrote, and
// nothing else; a folder of the user's that took the name meanwhile is left as it is.
TEST_F(WiringTest, ACompleteCopyOfKeptEditsIsOfferedWhereverTheWriteWasStopped) {
  const std::string prefs = PrefsDirectory();
  const std::string kept = prefs + "/Untitled (unsaved edits).zxml";
  const std::string hidden = prefs + "/.Untitled (unsaved edits).zxml.saved-Ab12Cd";
  const std::string note = prefs + "/" + kKeptEditsNoteName;
  // A complete copy and its note, made by a signal.
  StartShell(options, 1000000);
  MainProcessCallback(gJustStarted);
  CopyToField(VariableList[0]->varName, sizeof VariableList[0]->varName, "Edited");
  gConfigChanged = 1;
  EndOnSignals();
  QTimer::singleShot(0, [] { ::raise(SIGTERM); });
  ASSERT_EQ(RunEventLoop(), 0);
  StopShell();
  ResetShellState();
  ASSERT_TRUE(fs::is_directory(kept));
  std::string noteText;
  {
    std::ifstream in(note, std::ios::binary);
    noteText.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_NE(noteText.find(kept), std::string::npos);
  const std::string copy = root + "/copy.zxml";
  CopyKeepingTimes(kept, copy);
  fs::remove_all(kept);
  fs::remove(note);

  enum class Left { kHiddenCopy, kHiddenCopyAndNote, kCopyAndNote, kUsersFolderHiddenCopyAndNote };
  const struct {
    const char* what;
    Left left;
    bool offered;
  } cases[] = {
      {"killed before the copy was noted", Left::kHiddenCopy, false},
      {"killed before the copy took its name", Left::kHiddenCopyAndNote, true},
      {"killed after the copy took its name", Left::kCopyAndNote, true},
      {"the name taken by a folder of the user's before the copy took it", Left::kUsersFolderHiddenCopyAndNote,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(kept);
    fs::remove_all(hidden);
    fs::remove(note);
    if (c.left == Left::kCopyAndNote) CopyKeepingTimes(copy, kept);
    else CopyKeepingTimes(copy, hidden);
    if (c.left != Left::kHiddenCopy) std::ofstream(note, std::ios::binary) << noteText;
    if (c.left == Left::kUsersFolderHiddenCopyAndNote) {
      fs::create_directories(kept);
      std::ofstream(kept + "/mine.txt") << "the user's";
    }
    ClearOldConfiguration();
    gConfigChanged = 0;
    ResetLifecycleState();
    StartShell(options, 1000000);
    alerts.shown.clear();
    alerts.answers = {1};  // Open
    MainProcessCallback(gJustStarted);
    EXPECT_EQ(Asked(alerts, "Unsaved Edits"), c.offered ? 1 : 0);
    EXPECT_STREQ(VariableList[0]->varName, c.offered ? "Edited" : "Variable 1");
    EXPECT_EQ(gConfigChanged, c.offered ? 1 : 0);
    // Offered, the copy is at its name and stays in the note until its edits are saved.
    EXPECT_EQ(fs::exists(note), c.offered);
    if (c.offered) {
      EXPECT_TRUE(fs::is_regular_file(kept + "/" + std::string(kVariablesFileName)));
      EXPECT_FALSE(fs::exists(hidden));
    }
    // The user's folder is left as it is, and nothing is moved aside.
    if (c.left == Left::kUsersFolderHiddenCopyAndNote) {
      std::ifstream in(kept + "/mine.txt");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's");
      EXPECT_EQ(std::distance(fs::directory_iterator(kept), fs::directory_iterator()), 1);
    }
    EXPECT_FALSE(fs::exists(kept + "~"));
    StopShell();
    ResetShellState();
  }
  gConfigChanged = 0;
}

// A package whose path holds a newline: its kept edits are offered at the next start, and so is
// the copy of a save of it that was killed between its renames.
TEST_F(WiringTest, KeptEditsAndAnInterruptedSaveOfAPathWithANewlineAreOffered) {
  StartShell(options, 1000000);
  MainProcessCallback(gJustStarted);
  const std::string package = root + "/live\nshow.zxml";
  SaveAs(package);
  ASSERT_TRUE(fs::is_directory(package));
  CopyToField(VariableList[0]->varName, sizeof VariableList[0]->varName, "Edited");
  gConfigChanged = 1;
  EndOnSignals();
  QTimer::singleShot(0, [] { ::raise(SIGTERM); });
  EXPECT_EQ(RunEventLoop(), 0);
  const std::string kept = root + "/live\nshow (unsaved edits).zxml";
  ASSERT_TRUE(fs::is_directory(kept));
  EndTheProcess();
  SetNodesmithBinder(&BindStaticNodesmith);

  StartShell(options, 1000000);
  alerts.shown.clear();
  alerts.answers = {1};  // Open
  MainProcessCallback(gJustStarted);
  ASSERT_EQ(Asked(alerts, "Unsaved Edits"), 1);
  EXPECT_NE(Shown(alerts, "Unsaved Edits").text.find(kept), std::string::npos) << Titles(alerts);
  EXPECT_STREQ(VariableList[0]->varName, "Edited");
  EXPECT_EQ(gCurrXMLConfigPath, package);
  EndTheProcess();
  SetNodesmithBinder(&BindStaticNodesmith);

  // A save of it killed between its renames: the note of the save names it (as the program writes
  // a path with a newline, ended by a zero byte) and the complete copy waits beside it.
  fs::rename(package, root + "/.live\nshow.zxml.saved-Ab12Cd");
  {
    std::ofstream saveNote(PrefsDirectory() + "/" + kSaveInProgressNoteName, std::ios::binary);
    saveNote << package << '\0';
  }
  StartShell(options, 1000000);
  alerts.shown.clear();
  alerts.answers = {1, 2, 1};  // the Wii alert, Not Now for the kept edits (opened, never saved), Restore
  MainProcessCallback(gJustStarted);
  ASSERT_EQ(Asked(alerts, "Unsaved Edits"), 1) << Titles(alerts);
  ASSERT_EQ(Asked(alerts, "The configuration was being saved when the program stopped"), 1) << Titles(alerts);
  EXPECT_TRUE(fs::is_directory(package));
  EXPECT_EQ(gCurrXMLConfigPath, package);
}

// The program's own Open panel, driven by hand once it is up: a script of steps, each run again on
// a 20 ms timer until it is done (the panel reads folders in the background). A panel still up
// when the script's bound has passed is cancelled, so that the test goes on.
class OpenPanelHands {
 public:
  using Step = std::function<bool(QFileDialog*)>;
  explicit OpenPanelHands(std::vector<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
  }
  // File > Open (Ctrl+O in the main window) with the hands on the panel.
  void Open() {
    next_ = 0;
    started_ = std::chrono::steady_clock::now();
    poll_.start(20);
    mainWindow->activateWindow();
    if (!QTest::qWaitForWindowActive(mainWindow)) ADD_FAILURE() << "the main window does not take the keyboard";
    QTest::keyClick(mainWindow, Qt::Key_O, Qt::ControlModifier);
    poll_.stop();
  }
  size_t StepsDone() const { return next_; }

  // ---- What a user sees and does ----
  static QAbstractItemView* View(QFileDialog* panel) {
    auto* tree = panel->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (tree != nullptr && tree->isVisible()) return tree;
    return panel->findChild<QListView*>(QStringLiteral("listView"));
  }
  // The row of the folder shown that reads `name`.
  static QModelIndex Row(QFileDialog* panel, const QString& name) {
    QAbstractItemView* view = View(panel);
    if (view == nullptr) return {};
    const QModelIndex root = view->rootIndex();
    for (int r = 0; r < view->model()->rowCount(root); ++r) {
      const QModelIndex row = view->model()->index(r, 0, root);
      if (row.data().toString() == name) return row;
    }
    return {};
  }
  static QLineEdit* NameField(QFileDialog* panel) {
    return panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  }
  static QPushButton* ChooseButton(QFileDialog* panel) {
    auto* box = panel->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    return box != nullptr ? box->button(QDialogButtonBox::Open) : nullptr;
  }
  static Step In(const std::string& folder) {
    return [folder](QFileDialog* panel) {
      return panel->directory().absolutePath().toStdString() == folder;
    };
  }
  static Step TypeAndReturn(const QString& text) {
    return [text](QFileDialog* panel) {
      // Typed into the field that has the keyboard, as a user types.
      QLineEdit* name = NameField(panel);
      if (!panel->isActiveWindow()) {
        panel->activateWindow();
        return false;
      }
      name->setFocus();
      if (!name->hasFocus()) return false;
      name->selectAll();
      QTest::keyClick(name, Qt::Key_Backspace);
      QTest::keyClicks(name, text);
      QTest::keyClick(name, Qt::Key_Return);
      return true;
    };
  }
  static Step Click(const QString& row) {
    return [row](QFileDialog* panel) {
      const QModelIndex at = Row(panel, row);
      if (!at.isValid()) return false;
      QAbstractItemView* view = View(panel);
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(at).center());
      return true;
    };
  }
  static Step DoubleClick(const QString& row) {
    return [row](QFileDialog* panel) {
      const QModelIndex at = Row(panel, row);
      if (!at.isValid()) return false;
      QAbstractItemView* view = View(panel);
      const QPoint where = view->visualRect(at).center();
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, where);
      QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, where);
      return true;
    };
  }
  static Step ReturnOn(const QString& row) {
    return [row](QFileDialog* panel) {
      const QModelIndex at = Row(panel, row);
      if (!at.isValid()) return false;
      QAbstractItemView* view = View(panel);
      view->setFocus();
      view->setCurrentIndex(at);
      QTest::keyClick(view, Qt::Key_Return);
      return true;
    };
  }
  static Step ClickChoose() {
    return [](QFileDialog* panel) {
      QPushButton* choose = ChooseButton(panel);
      if (choose == nullptr || !choose->isEnabled()) return false;
      QTest::mouseClick(choose, Qt::LeftButton);
      return true;
    };
  }
  static Step ReturnInName() {
    return [](QFileDialog* panel) {
      QLineEdit* name = NameField(panel);
      if (name->text().isEmpty()) return false;
      name->setFocus();
      QTest::keyClick(name, Qt::Key_Return);
      return true;
    };
  }
  static Step Button(const char* name) {
    return [name](QFileDialog* panel) {
      auto* b = panel->findChild<QAbstractButton*>(QString::fromLatin1(name));
      if (b == nullptr || !b->isEnabled()) return false;
      QTest::mouseClick(b, Qt::LeftButton);
      return true;
    };
  }

 private:
  void Poll() {
    auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (panel == nullptr) return;
    if (next_ < steps_.size() && steps_[next_](panel)) ++next_;
    if (std::chrono::steady_clock::now() - started_ > std::chrono::seconds(20)) panel->reject();
  }
  std::vector<Step> steps_;
  size_t next_ = 0;
  std::chrono::steady_clock::time_point started_;
  QTimer poll_;
};

// File > Open through the program's own file panel, after a save killed between its renames left
// the package missing: however the panel reached the package's folder (opened in it, a
// double-click, Return or Choose on the folder's row, its path typed, the parent or back button),
// the package is listed under its own name and chosen by a double-click, Return on its row, Choose,
// Return in the name field that offers it, or its name typed; the load then offers the complete
// copy that save left. Cancel of the offer is the one alert and keeps the copy for the next try.
TEST_F(WiringTest, TheRealOpenPanelListsAndChoosesAPackageAKilledSaveLeftMissing) {
  StartShell(options, 1000000);
  MainProcessCallback(gJustStarted);
  mainWindow->show();
  mainWindow->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow));
  const std::string folder = root + "/shows";
  fs::create_directories(folder + "/inner");
  const std::string package = folder + "/show.zxml";
  CopyToField(VariableList[0]->varName, sizeof VariableList[0]->varName, "Saved");
  SaveAs(package);
  ASSERT_TRUE(fs::is_directory(package));
  QtFilePanelService realPanels;
  SetFilePanelService(&realPanels);
  const std::string title = "The configuration was being saved when the program stopped";
  using H = OpenPanelHands;
  const QString top = QString::fromStdString(root);
  const QString shows = QString::fromStdString(folder);
  const struct {
    const char* what;
    std::vector<H::Step> reach;
  } reaches[] = {
      {"a double-click on the folder", {H::TypeAndReturn(top), H::In(root), H::DoubleClick("shows")}},
      {"opened in the folder", {}},  // the panel opens where the last one chose
      {"Return on the folder's row", {H::TypeAndReturn(top), H::In(root), H::ReturnOn("shows")}},
      {"Choose on the folder's row", {H::TypeAndReturn(top), H::In(root), H::Click("shows"), H::ClickChoose()}},
      {"the folder's path typed", {H::TypeAndReturn(top), H::In(root), H::TypeAndReturn(shows)}},
      {"the parent button", {H::TypeAndReturn(shows + "/inner"), H::In(folder + "/inner"), H::Button("toParentButton")}},
      {"the back button", {H::TypeAndReturn(shows), H::In(folder), H::TypeAndReturn(shows + "/inner"),
                           H::In(folder + "/inner"), H::Button("backButton")}},
  };
  const struct {
    const char* what;
    std::vector<H::Step> choose;
  } chooses[] = {
      {"a double-click", {H::DoubleClick("show.zxml")}},
      {"Return on its row", {H::ReturnOn("show.zxml")}},
      {"Choose", {H::Click("show.zxml"), H::ClickChoose()}},
      {"Return in the name field", {H::ReturnInName()}},
      {"its name typed", {H::TypeAndReturn("show.zxml")}},
  };
  bool cancelledOnce = false;
  for (const auto& reach : reaches) {
    for (const auto& choose : chooses) {
      SCOPED_TRACE(std::string(reach.what) + ", chosen by " + choose.what);
      if (fs::exists(package)) fs::rename(package, folder + "/.show.zxml.saved-Ab12Cd");
      ClearOldConfiguration();
      gConfigChanged = 0;
      alerts.shown.clear();
      const int answer = cancelledOnce ? 1 : 2;  // Restore; the first offer is cancelled
      cancelledOnce = true;
      alerts.answers = {answer};
      std::vector<H::Step> steps = reach.reach;
      steps.push_back(H::In(folder));
      // Listed under its own name, and offered in the name field.
      steps.push_back([](QFileDialog* panel) {
        return H::Row(panel, "show.zxml").isValid() && H::NameField(panel)->text() == "show.zxml";
      });
      steps.insert(steps.end(), choose.choose.begin(), choose.choose.end());
      H hands(steps);
      hands.Open();
      EXPECT_EQ(hands.StepsDone(), steps.size()) << "the panel was cancelled at a step it could not take";
      EXPECT_EQ(Asked(alerts, title), 1) << Titles(alerts);
      EXPECT_EQ(alerts.shown.size(), 1u) << Titles(alerts);  // no "Incorrect path" after it
      EXPECT_EQ(fs::is_directory(package), answer == 1);
      EXPECT_STREQ(VariableList[0]->varName, answer == 1 ? "Saved" : "Variable 1");
    }
  }
  SetFilePanelService(&panels);
}

// A name typed into the Variables tab and taken with Return is an edit, and so is one still being
// typed: Open asks before the package replaces it, Quit asks, and a signal keeps it.
TEST_F(WiringTest, ATypedNameCountsAsAnEditBeforeOpenQuitOrASignal) {
  StartShell(options, 1000000);
  MainProcessCallback(gJustStarted);
  const std::string other = root + "/other.zxml";
  SaveAs(other);
  const std::string package = root + "/show.zxml";
  SaveAs(package);
  ASSERT_EQ(gConfigChanged, 0);
  mainWindow->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow));
  mainWindow->activateWindow();
  auto* tabs = Controls().Get<QTabWidget>(mainWindow, "FbMJ", 800);
  ASSERT_NE(tabs, nullptr);
  tabs->setCurrentIndex(3);  // Variables
  auto* name = Controls().Get<QLineEdit>(mainWindow, "Fvar", 201);
  ASSERT_NE(name, nullptr);
  const auto type = [&](const char* text, bool confirm) {
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, text);
    if (confirm) QTest::keyClick(name, Qt::Key_Return);
  };
  for (const bool confirm : {true, false}) {
    SCOPED_TRACE(confirm ? "taken with Return" : "still being typed");
    type(confirm ? "Renamed" : "Typing", confirm);
    alerts.shown.clear();
    alerts.answers = {2};  // Cancel: the rename stays
    Open(other);
    EXPECT_EQ(Asked(alerts, "Open Configuration..."), 1);
    EXPECT_STREQ(VariableList[0]->varName, confirm ? "Renamed" : "Typing");
    EXPECT_EQ(gCurrXMLConfigPath, package);
    EXPECT_EQ(gConfigChanged, 1);
    gConfigChanged = 0;
  }
  // Quit.
  type("Quitting", false);
  alerts.shown.clear();
  alerts.answers = {2};  // Cancel
  zalmoraEventHandler(FourCC("quit"));
  EXPECT_EQ(Asked(alerts, "Quit zalMora."), 1);
  EXPECT_STREQ(VariableList[0]->varName, "Quitting");
  // A signal keeps a name still being typed.
  gConfigChanged = 0;
  type("Signalled", false);
  EndOnSignals();
  QTimer::singleShot(0, [] { ::raise(SIGHUP); });
  EXPECT_EQ(RunEventLoop(), 0);
  const std::string kept = root + "/show (unsaved edits).zxml/" + std::string(kVariablesFileName);
  std::ifstream in(kept);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(text.find("Signalled"), std::string::npos) << kept;
  gConfigChanged = 0;
}

}  // namespace
}  // namespace zm
