// What a user saves comes back the same, in the whole program on the offscreen platform with its
// own wiring and fake backends: preferences whose devices are not plugged in at the next start
// (camera, audio input), and the serial boards' settings of a package with its boards absent,
// present and found in another order. Each step is a restart of the program on the files the last
// run left, or an Open and a Save As of a package through the menus.
// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/shell.h"
// clang-format on

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "config/lifecycle.h"
#include "config/nodesmith_static.h"
#include "nodesmith/package.h"
#include "config/prefs.h"
#include "engine/midi_in.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "platform/alerts.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "sources/audio/audio_input.h"
#include "sources/hid/hid_sources.h"
#include "sources/osc/osc_input.h"
#include "sources/serial/serial_discovery.h"
#include "sources/serial/serial_driver.h"
#include "sources/serial/serial_port.h"
#include "sources/serial/serial_sources.h"
#include "sources/video/video_sources.h"
#include "tests/sources/audio/fake_audio_hardware.h"
#include "tests/sources/hid/hid_fixtures.h"
#include "tests/sources/osc/osc_test_net.h"
#include "tests/sources/serial/fake_board.h"
#include "tests/ui/program_journey_fixture.h"
#include "tests/ui/queued_file_panels.h"
#include "tests/ui/shell_sandbox.h"
#include "tracker/capture.h"
#include "tracker/fake_capture.h"
#include "tracker/tracker.h"
#include "ui/commands.h"
#include "ui/controls.h"
#include "ui/interface.h"
#include "ui/startup_sequence.h"

namespace zm {
namespace {

constexpr int kMicID = 7;
constexpr int kOtherMicID = 5;

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class DevicesRoundTripTest : public test::ProgramJourneyTest {
 protected:
  void AddAudioInputs() override {
    // Two inputs; the second one's frame size may be 512 or 1024.
    audio.Add(kOtherMicID, "Other Mic", {{2, 4096}});
    test::FakeAudioDevice& mic = audio.Add(kMicID, "Mic", {{2, 4096}});
    mic.rangeMin = 512;
    mic.rangeMax = 1024;
  }
  // A restart forgets the plug-in binding: the package files go through the linked core and the
  // panels answer from the test.
  void InstallHooks() override {
    SetNodesmithBinder(&BindStaticNodesmith);
    SetFilePanelService(&panels);
  }
  void RemoveHooks() override { SetFilePanelService(nullptr); }

  test::QueuedFilePanels panels;

  // File > Save As and File > Open through the program's menus and panels.
  void SaveAs(const std::string& path) {
    panels.answers.push_back(path);
    MenuCommand("svas");
    ASSERT_EQ(gCurrXMLConfigPath, path);
  }
  void Open(const std::string& path) {
    panels.answers.push_back(path);
    MenuCommand("open");
    ASSERT_EQ(gCurrXMLConfigPath, path);
  }
};


// The preferred camera and audio input with their frame size, chosen once, outlive runs of the
// program without them and a Preferences OK made then.
TEST_F(DevicesRoundTripTest, PreferencesOfDevicesNotPluggedInAreKept) {
  OpenPrefs();
  Choose(900, 2);  // Cam B
  Choose(700, 2);  // Mic, the second input
  Choose(701, 5);  // 1024 frames
  Ok();
  ASSERT_EQ(audio.Dev(kMicID).frameSize, 1024);
  ASSERT_EQ(GetPrefsHooks().CurrentAudio().device, 1);

  // A run with one camera and one input: another preference changed and OK pressed.
  FakeCaptureScript().devices = {{true, "Cam A", "cam-a"}};
  audio.order = {kOtherMicID};
  Restart();
  OpenPrefs();
  Type(401, "Lights");
  Ok();
  Restart();  // quits with the preferences file written

  // Both back: the choices of the first run are in force.
  FakeCaptureScript().devices = {{true, "Cam A", "cam-a"}, {true, "Cam B", "cam-b"}};
  audio.order = {kOtherMicID, kMicID};
  Restart();
  // The preferences file the runs without them left holds them.
  EXPECT_EQ(PrefList.PrefAudioInDevice, 1) << "the audio input";
  EXPECT_EQ(PrefList.PrefAudioFrameSize, 1024) << "its frame size";
  OpenPrefs();
  EXPECT_EQ(Pref<QComboBox>(900)->currentIndex() + 1, 2) << "the camera";
  EXPECT_EQ(Pref<QComboBox>(701)->currentIndex() + 1, 5) << "its frame size";
  Click(2);
}

// The audio input and frame size a package kept for an input not plugged in belong to that package:
// File > New after opening it, then Save As, writes the settings in force, not the kept ones.
TEST_F(DevicesRoundTripTest, AudioKeptForAnAbsentInputDoesNotOutliveNew) {
  OpenPrefs();
  Choose(700, 2);  // Mic, the second input
  Choose(701, 5);  // 1024 frames
  Ok();
  const std::string withMic = root + "/mic.zxml";
  SaveAs(withMic);
  const std::string prefsFile = "/zalMPreferences.xml";
  // The audio input and frame size are values 13 and 14 of the preferences' General element.
  const auto audioOf = [&](const std::string& package) {
    const std::string text = FileText(package + prefsFile);
    // The first <General> is the comment block's example.
    const size_t begin = text.find("<General>", text.find("<gMaxVideoObjects>")) + 9;
    std::vector<std::string> values;
    std::istringstream in(text.substr(begin, text.find("</General>") - begin));
    for (std::string v; std::getline(in, v, '|');) {
      const size_t first = v.find_first_not_of(' ');
      values.push_back(first == std::string::npos ? "" : v.substr(first, v.find_last_not_of(' ') - first + 1));
    }
    return values.size() > 13 ? values[12] + " " + values[13] : std::string("no audio values");
  };
  ASSERT_EQ(audioOf(withMic), "1 1024");

  // A run without the Mic opens the package: it is kept, and Save As writes it back.
  audio.order = {kOtherMicID};
  Restart();
  Open(withMic);
  const AudioPrefSettings live = GetPrefsHooks().CurrentAudio();
  ASSERT_EQ(live.device, 0);
  const std::string live_audio = std::to_string(live.device) + " " + std::to_string(live.frameSize);
  const std::string kept = root + "/kept.zxml";
  SaveAs(kept);
  EXPECT_EQ(audioOf(kept), "1 1024");

  // New forgets it.
  MenuCommand("new ");
  const std::string fresh = root + "/new.zxml";
  SaveAs(fresh);
  EXPECT_EQ(audioOf(fresh), live_audio);
}

// A package's serial board settings with the boards absent, present and found in another order:
// the records come back by name, and Open -> Save As writes the same preferences file.
TEST_F(DevicesRoundTripTest, SerialBoardSettingsFollowTheirBoardsByName) {
  test::FakeBoard boardA(test::FakeBoard::Id::kValid), boardB(test::FakeBoard::Id::kValid);
  ASSERT_TRUE(boardA.ok() && boardB.ok());
  ListSerialDeviceFinder both({{boardA.slavePath(), "usb-a"}, {boardB.slavePath(), "usb-b"}});
  ListSerialDeviceFinder reordered({{boardB.slavePath(), "usb-b"}, {boardA.slavePath(), "usb-a"}});
  ListSerialDeviceFinder onlyB({{boardB.slavePath(), "usb-b"}});
  ListSerialDeviceFinder none(std::vector<SerialDeviceEntry>{});
  SetSerialDeviceFinder(&both);
  OpenPrefs();
  Click(803);
  Ok();
  ASSERT_EQ(gMaxSerialDevices, 2);
  ASSERT_EQ(gNumSerialPrefs, 2);
  const std::string nameA = SerialPrefList[0]->serPrefName;
  const std::string nameB = SerialPrefList[1]->serPrefName;
  ASSERT_NE(nameA, nameB);
  const std::string first = root + "/boards.zxml";
  SaveAs(first);
  const std::string prefsFile = "/zalMPreferences.xml";
  const std::string saved = FileText(first + prefsFile);
  ASSERT_NE(saved.find("<Input1>"), std::string::npos);

  const struct {
    const char* name;
    ListSerialDeviceFinder* finder;
  } runs[] = {{"no board", &none}, {"only the second board", &onlyB}, {"the other order", &reordered}};
  int n = 0;
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    SetSerialDeviceFinder(run.finder);
    Restart();
    alerts.shown.clear();
    Open(first);
    EXPECT_TRUE(alerts.shown.empty());
    ASSERT_EQ(gNumSerialPrefs, 2);
    EXPECT_EQ(nameA, SerialPrefList[0]->serPrefName);
    EXPECT_EQ(nameB, SerialPrefList[1]->serPrefName);
    // A present board has its own record, whatever place the scan gave it.
    for (int b = 0; b < gMaxSerialDevices; ++b)
      EXPECT_STREQ(SerialDeviceList[b]->serDevPref->serPrefName, SerialDeviceList[b]->serDevName);
    const std::string again = root + "/again" + std::to_string(++n) + ".zxml";
    SaveAs(again);
    EXPECT_EQ(FileText(again + prefsFile), saved);
  }
  SetSerialDeviceFinder(nullptr);
}

}  // namespace
}  // namespace zm
