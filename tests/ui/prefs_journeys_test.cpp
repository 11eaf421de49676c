// The Preferences window in the whole program on the offscreen platform, with the program's own
// hooks and fake backends: loopback MIDI with two destinations, two fake cameras, a fake audio
// device, a board on a pseudo-terminal and OSC on loopback UDP. Each test sets controls as a user
// does, presses OK and checks what the program does then and after a save and a restart.
// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/shell.h"
// clang-format on

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QComboBox>
#include <QImage>
#include <QItemSelectionModel>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QToolButton>
#include <QTreeWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "config/lifecycle.h"
#include "config/nodesmith_static.h"
#include "config/prefs.h"
#include "engine/connect/needs.h"
#include "engine/midi_in.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "platform/alerts.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "platform/synth/synth.h"
#include "sources/audio/audio_input.h"
#include "sources/hid/hid_sources.h"
#include "sources/osc/osc_input.h"
#include "sources/osc/osc_out.h"
#include "sources/serial/serial_discovery.h"
#include "sources/serial/serial_driver.h"
#include "sources/serial/serial_port.h"
#include "sources/serial/serial_sources.h"
#include "sources/video/video_sources.h"
#include "sources/wii/wii_sources.h"
#include "tests/sources/audio/fake_audio_hardware.h"
#include "tests/sources/hid/hid_fixtures.h"
#include "tests/sources/osc/osc_test_net.h"
#include "tests/sources/serial/fake_board.h"
#include "tests/ui/program_journey_fixture.h"
#include "tests/ui/queued_file_panels.h"
#include "tests/ui/shell_sandbox.h"
#include "tests/ui/shown_numbers.h"
#include "tests/ui/window_hands.h"
#include "tracker/capture.h"
#include "tracker/fake_capture.h"
#include "tracker/tracker.h"
#include "ui/commands.h"
#include "ui/controls.h"
#include "ui/interface.h"
#include "ui/startup_sequence.h"
#include "ui/window_parts.h"

namespace zm {
namespace {

constexpr int kMicID = 7;
constexpr int kLineID = 8;

// A software synthesizer that opens, as on a machine with a sound card.
class WorkingSynth final : public SynthBackend {
 public:
  bool Open() override { return open = true; }
  void Close() override { open = false; }
  bool IsOpen() const override { return open; }
  void NoteOn(int, int, int) override {}
  void NoteOff(int, int) override {}
  void ControlChange(int, int, int) override {}
  void ProgramChange(int, int) override {}
  void ChannelPressure(int, int) override {}
  void PitchBend(int, int) override {}
  bool open = false;
};

class PrefsJourneyTest : public test::ProgramJourneyTest {
 protected:
  void AddAudioInputs() override {
    // One input whose frame size may be 512 or 1024.
    test::FakeAudioDevice& mic = audio.Add(kMicID, "Mic", {{2, 4096}});
    mic.rangeMin = 512;
    mic.rangeMax = 1024;
    // A second input to choose in the device popup.
    audio.Add(kLineID, "Line", {{2, 4096}});
  }
  void InstallHooks() override { SetSynthBackend(&synth); }
  void RemoveHooks() override {
    hid.reset();
    SetSynthBackend(nullptr);
  }

  std::unique_ptr<testing::FakeHidSystem> hid;
  WorkingSynth synth;
};

TEST_F(PrefsJourneyTest, DestinationPopupsAreNumberedLikeTheActionEditorsAndReachTheirPort) {
  auto* actionOut = Controls().Get<QComboBox>("Fzm2", 830);
  ASSERT_NE(actionOut, nullptr);
  OpenPrefs();
  // Every item of the thru output and the default output is the same item of the action editor's.
  for (int popup : {203, 204}) {
    auto* c = Pref<QComboBox>(popup);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Items(c), Items(actionOut)) << popup;
  }
  // The first two items are the virtual sources, named as other programs see them.
  ASSERT_GE(actionOut->count(), 2);
  for (int v = 0; v < 2; ++v) {
    EXPECT_EQ(actionOut->itemText(v).toStdString(), midi->VirtualSourceName(gDests[v]));
    EXPECT_EQ(actionOut->itemText(v), QStringLiteral("ZalMora Port %1").arg(v + 1));
  }
  const int itemA = ItemOf(actionOut, "Out A");
  const int itemB = ItemOf(actionOut, "Out B");
  ASSERT_EQ(itemA, kMidiFirstRealDest + 1);
  ASSERT_EQ(itemB, itemA + 1);

  // Thru from the keyboard to Out B, new actions on Out A.
  Choose(202, ItemOf(Pref<QComboBox>(202), "Keys"));
  Choose(203, itemB);
  Choose(204, itemA);
  Ok();
  std::vector<LoopbackMidiSystem::SentMessage> sent = PlayNote();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].endpoint, outB);
  EXPECT_FALSE(sent[0].toVirtualSource);
  NewActionButton();
  EXPECT_EQ(actionOut->currentText(), actionOut->itemText(itemA - 1));

  // Thru to the second virtual source: the programs listening to it get the stream.
  OpenPrefs();
  Choose(203, 2);
  Ok();
  sent = PlayNote();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].toVirtualSource);
  EXPECT_EQ(sent[0].endpoint, gDests[1]);
  EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0x90, 60, 100}));

  // After a restart: the same choices, in force.
  OpenPrefs();
  Choose(203, itemA);
  Ok();
  Restart();
  OpenPrefs();
  EXPECT_EQ(Pref<QComboBox>(203)->currentIndex() + 1, itemA);
  EXPECT_EQ(Pref<QComboBox>(204)->currentIndex() + 1, itemA);
  Click(2);  // Cancel
  sent = PlayNote();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].endpoint, outA);
  auto* restartedOut = Controls().Get<QComboBox>("Fzm2", 830);
  NewActionButton();
  EXPECT_EQ(restartedOut->currentText(), restartedOut->itemText(itemA - 1));
}

// Every text field of the Preferences window, left with Tab or taken by OK, refuses what it
// cannot take with a message and keeps the value in force; a data range that is none keeps the
// window open on the range in force. None of it, nor OK without a change, changes the
// configuration: Quit asks nothing.
TEST_F(PrefsJourneyTest, EveryTextFieldRefusesWhatItCannotTakeAndKeepsTheValueInForce) {
  ASSERT_EQ(gConfigChanged, 0);
  OpenPrefs();
  const auto retype = [](int number, const char* text) {
    auto* e = Pref<QLineEdit>(number);
    ASSERT_NE(e, nullptr) << number;
    QTest::mouseClick(e, Qt::LeftButton);
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, QString::fromUtf8(text));
  };
  struct Field {
    std::vector<int> numbers;
    std::vector<const char*> bad;
  };
  const std::vector<const char*> ports = {"0", "65536", "-1", "abc", "", "5555x", "2.5", "99999999999"};
  const Field fields[] = {
      {{400, 401, 402, 403, 404}, {"", "   ", "a|b"}},
      {{411, 412, 413, 414},
       {"999.1.1.1", "256.0.0.1", "1.2.3", "1.2.3.4.5", "01.2.3.4", "1.2.3.", "", "my host", "-host",
        "host-", "a..b", "a|b"}},
      {{420, 421, 422, 423, 424, 502}, ports},
  };
  for (const Field& f : fields) {
    for (int number : f.numbers) {
      for (const char* bad : f.bad) {
        for (bool byOk : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "field " << number << " \"" << bad << "\" and "
                                          << (byOk ? "OK" : "Tab"));
          if (!prefWindow->isVisible()) OpenPrefs();
          const QString inForce = Pref<QLineEdit>(number)->text();
          const v4Prefs before = PrefList;
          alerts.shown.clear();
          retype(number, bad);
          if (byOk) Ok();
          else QTest::keyClick(Pref<QLineEdit>(number), Qt::Key_Tab);
          EXPECT_EQ(alerts.shown.size(), 1u);
          EXPECT_TRUE(PrefList == before);
          EXPECT_EQ(gConfigChanged, 0);
          if (!prefWindow->isVisible()) OpenPrefs();
          EXPECT_EQ(Pref<QLineEdit>(number)->text(), inForce);
        }
      }
    }
  }

  // The data range: OK refuses the whole change and stays open on the range in force.
  auto* custom = prefWindow->findChild<QAbstractButton*>(QStringLiteral("prefDataRangeCustom"));
  ASSERT_NE(custom, nullptr);
  for (const char* bad : {"-100", "0", "70000", "65536", "abc", "", "2.5", "12abc", " "}) {
    SCOPED_TRACE(::testing::Message() << "data range \"" << bad << "\"");
    alerts.shown.clear();
    QTest::mouseClick(custom, Qt::LeftButton);
    retype(601, bad);
    Click(1);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_NE(alerts.shown[0].text.find("The data range stays 127."), std::string::npos) << alerts.shown[0].text;
    EXPECT_TRUE(prefWindow->isVisible());
    EXPECT_EQ(PrefList.PrefDataRange, 127);
    EXPECT_EQ(gDataRange.load(), 127.0f);
    EXPECT_FALSE(Pref<QLineEdit>(601)->isEnabled());
    EXPECT_EQ(Pref<QLineEdit>(601)->text(), QStringLiteral("127"));
  }
  // OK without a change closes the window and changes nothing.
  alerts.shown.clear();
  Ok();
  EXPECT_TRUE(alerts.shown.empty());
  OpenPrefs();
  Ok();
  ASSERT_EQ(gConfigChanged, 0);
  alerts.answers = {2};  // were it asked: Cancel, the program keeps running
  Commands().Dispatch(FourCC("quit"), mainWindow);
  EXPECT_TRUE(alerts.shown.empty());
}

// Valid texts in every field are taken, and mark the configuration changed: Quit asks.
TEST_F(PrefsJourneyTest, EveryTextFieldTakesAValidValue) {
  ASSERT_EQ(gConfigChanged, 0);
  alerts.shown.clear();  // what the start told (no Wii Remote framework here)
  OpenPrefs();
  struct Good {
    int number;
    const char* text;
    std::function<bool()> stored;
  };
  const Good good[] = {
      {400, "Here", [] { return std::string(PrefList.PrefOSCLocalName) == "Here"; }},
      {403, "Desk 3", [] { return std::string(PrefList.PrefOSClient3Name) == "Desk 3"; }},
      {411, "127.0.1.20", [] { return std::string(PrefList.PrefOSCAdress1Name) == "127.0.1.20"; }},
      {412, "localhost", [] { return std::string(PrefList.PrefOSCAdress2Name) == "localhost"; }},
      {413, " 127.0.0.255 ", [] { return std::string(PrefList.PrefOSCAdress3Name) == "127.0.0.255"; }},
      {414, "127.0.0.1", [] { return std::string(PrefList.PrefOSCAdress4Name) == "127.0.0.1"; }},
      {424, "65535", [] { return PrefList.PrefOSClient4Port == 65535; }},
      {420, "1", [] { return PrefList.PrefOSCLocalPort == 1; }},
  };
  for (const Good& g : good) {
    SCOPED_TRACE(g.number);
    auto* e = Pref<QLineEdit>(g.number);
    QTest::mouseClick(e, Qt::LeftButton);
    e->selectAll();
    QTest::keyClicks(e, QString::fromUtf8(g.text));
    QTest::keyClick(e, Qt::Key_Tab);
    EXPECT_TRUE(g.stored());
  }
  auto* custom = prefWindow->findChild<QAbstractButton*>(QStringLiteral("prefDataRangeCustom"));
  ASSERT_NE(custom, nullptr);
  QTest::mouseClick(custom, Qt::LeftButton);
  Type(601, QStringLiteral("100"));
  Ok();
  EXPECT_EQ(PrefList.PrefDataRange, 100);
  EXPECT_EQ(gDataRange.load(), 100.0f);
  EXPECT_TRUE(alerts.shown.empty());
  EXPECT_EQ(gConfigChanged, 1);
  alerts.answers = {2};  // Cancel: the program keeps running
  Commands().Dispatch(FourCC("quit"), mainWindow);
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "Quit zalMora.");
}

// A user with the data range 100: a new action's threshold slider moves its number with every
// key, as at every other range.
TEST_F(PrefsJourneyTest, WithDataRange100TheThresholdSliderMovesWithEveryKey) {
  SetCustomDataRange(100);
  if (HasFatalFailure()) return;
  NewActionButton();
  // A continue condition with a threshold, picked with the keyboard.
  auto* condition = Controls().Get<QComboBox>("Fzm2", 500);
  auto* slider = Controls().Get<QSlider>("Fzm2", 502);
  auto* box = Controls().Get<QLabel>("Fzm2", 503);
  ASSERT_TRUE(condition && slider && box);
  condition->setFocus();
  for (int guard = 0; guard < 20 && !slider->isVisibleTo(mainWindow); ++guard) QTest::keyClick(condition, Qt::Key_Down);
  ASSERT_TRUE(slider->isVisibleTo(mainWindow));
  EXPECT_EQ(box->text(), QStringLiteral("50.39"));
  slider->setFocus();
  const auto press = [&](Qt::Key key, int dir) {
    const double before = box->text().toDouble();
    QTest::keyClick(slider, key);
    const double after = box->text().toDouble();
    if (dir > 0) EXPECT_GT(after, before) << QTest::toString(key);
    else EXPECT_LT(after, before) << QTest::toString(key);
  };
  press(Qt::Key_Right, 1);
  EXPECT_EQ(box->text(), QStringLiteral("51.00"));
  press(Qt::Key_Right, 1);
  EXPECT_EQ(box->text(), QStringLiteral("52.00"));
  press(Qt::Key_PageUp, 1);
  press(Qt::Key_Right, 1);
  press(Qt::Key_Left, -1);
  press(Qt::Key_PageDown, -1);
  press(Qt::Key_Left, -1);
  press(Qt::Key_End, 1);
  EXPECT_EQ(box->text(), QStringLiteral("100.00"));
  press(Qt::Key_Left, -1);
  EXPECT_EQ(box->text(), QStringLiteral("99.00"));
  press(Qt::Key_Home, -1);
  EXPECT_EQ(box->text(), QStringLiteral("0.00"));
  press(Qt::Key_Right, 1);
  EXPECT_EQ(box->text(), QStringLiteral("1.00"));
}

// A new action takes its slider range from the data range: its range popup's first item reads
// and sets the data range at every data range, choosing it again keeps it, and every other item
// reads and sets its own range; the data range changed afterwards takes the action at the data
// range with it, and leaves an action at another range where it is.
TEST_F(PrefsJourneyTest, TheRangePopupShowsTheSliderRangeInForceAtEveryDataRange) {
  const QStringList nominal = {QStringLiteral("0 - 127"), QStringLiteral("0 - 9999"), QStringLiteral("0 - 255"),
                               QStringLiteral("0 - 511"), QStringLiteral("0 - 1023")};
  const int fixedRanges[] = {0, 9999, 255, 511, 1023};
  auto* popup = Controls().Get<QComboBox>("Fzm2", 105);
  ASSERT_NE(popup, nullptr);
  // The items with the first one reading `first`.
  const auto itemsWith = [&](int first) {
    QStringList items = nominal;
    items[0] = QStringLiteral("0 - %1").arg(first);
    return items;
  };
  // Chooses the item at `index` with the keyboard, from the popup's list when it is the shown one.
  const auto choose = [&](int index) {
    popup->setFocus();
    if (popup->currentIndex() == index) {
      popup->showPopup();
      QTest::keyClick(popup->view(), Qt::Key_Return);
    }
    for (int guard = 0; popup->currentIndex() < index && guard < 10; ++guard) QTest::keyClick(popup, Qt::Key_Down);
    for (int guard = 0; popup->currentIndex() > index && guard < 10; ++guard) QTest::keyClick(popup, Qt::Key_Up);
    QApplication::processEvents();
  };
  for (int range : {1, 2, 100, 126, 127, 128, 254, 255, 511, 1000, 1023, 9999, 10000, 65535}) {
    SCOPED_TRACE(range);
    SetCustomDataRange(range);
    if (HasFatalFailure()) return;
    NewActionButton();
    const _action* a = ActionList[gMaxActions - 1];
    ASSERT_EQ(a->actSliderangeValue, range);
    EXPECT_EQ(popup->currentText(), QStringLiteral("0 - %1").arg(range));
    EXPECT_EQ(Items(popup), itemsWith(range));

    // The item in force chosen again: the range stays.
    choose(0);
    EXPECT_EQ(a->actSliderangeValue, range);
    EXPECT_EQ(popup->currentText(), QStringLiteral("0 - %1").arg(range));
    // Every other item, and back to the first, which reads and sets the data range again.
    for (int index : {1, 2, 3, 4, 0}) {
      choose(index);
      ASSERT_EQ(popup->currentIndex(), index);
      EXPECT_EQ(a->actSlideRSetting, index);
      EXPECT_EQ(a->actSliderangeValue, index == 0 ? range : fixedRanges[index]);
      EXPECT_EQ(Items(popup), itemsWith(range));
      EXPECT_EQ(popup->currentText(), QStringLiteral("0 - %1").arg(a->actSliderangeValue));
    }
  }

  // An action made at the range 100 follows the data range to 1000; one at 255 stays there. An
  // edit made at 100 and undone after the change, and a copy made at 100 and pasted after it,
  // give the data range in force too.
  const auto edit = [](const char* code) {
    SetEditMenus();
    for (QAction* act : editMenu->actions())
      if (act->property("command").toString() == QLatin1String(code) && act->isEnabled()) {
        act->trigger();
        return true;
      }
    return false;
  };
  OpenPrefs();
  Type(601, QStringLiteral("100"));
  Ok();
  NewActionButton();
  const int fixed = gMaxActions - 1;
  choose(2);
  ASSERT_EQ(ActionList[fixed]->actSliderangeValue, 255);
  NewActionButton();
  const int made = gMaxActions - 1;
  NewActionButton();
  const int edited = gMaxActions - 1;
  ASSERT_TRUE(edit("zcop"));
  choose(1);
  ASSERT_EQ(ActionList[edited]->actSliderangeValue, 9999);
  OpenPrefs();
  Type(601, QStringLiteral("1000"));
  Ok();
  ASSERT_EQ(gDataRange.load(), 1000.0f);
  EXPECT_EQ(ActionList[made]->actSliderangeValue, 1000);
  EXPECT_EQ(ActionList[fixed]->actSliderangeValue, 255);
  EXPECT_EQ(ActionList[edited]->actSliderangeValue, 9999);
  EXPECT_EQ(Items(popup), itemsWith(1000));
  ASSERT_TRUE(edit("zund"));
  EXPECT_EQ(ActionList[edited]->actSlideRSetting, 0);
  EXPECT_EQ(ActionList[edited]->actSliderangeValue, 1000);
  EXPECT_EQ(popup->currentText(), QStringLiteral("0 - 1000"));
  choose(3);
  ASSERT_EQ(ActionList[edited]->actSliderangeValue, 511);
  ASSERT_TRUE(edit("zpas"));
  EXPECT_EQ(ActionList[edited]->actSlideRSetting, 0);
  EXPECT_EQ(ActionList[edited]->actSliderangeValue, 1000);
  EXPECT_EQ(popup->currentText(), QStringLiteral("0 - 1000"));
  EXPECT_EQ(Items(popup), itemsWith(1000));
  NewActionButton();
  EXPECT_EQ(popup->currentText(), QStringLiteral("0 - 1000"));
}

// What the action editor shows of an action: its range popup, its slider range, and where its
// threshold slider stands with its number.
struct ShownAction {
  QString text;
  QStringList items;
  int sliderRange = 0;
  int pos = -1;
  QString box;
  bool operator==(const ShownAction& o) const {
    return text == o.text && items == o.items && sliderRange == o.sliderRange && pos == o.pos && box == o.box;
  }
};
void PrintTo(const ShownAction& s, std::ostream* os) {
  *os << '"' << s.text.toStdString() << "\" [" << s.items.join(QStringLiteral(", ")).toStdString() << "] range "
      << s.sliderRange << " position " << s.pos << " number " << s.box.toStdString();
}

// Actions at the data range read after a save, a quit and a reopen of their package as they did
// in the session, at data ranges across the whole field: the range popup, the slider range, where
// the threshold slider stands, its number and the value a Right key moves it to. The data range
// changed in the session takes the actions made at earlier ranges with it, as the reopen gives
// them; an action at a fixed range keeps it.
TEST_F(PrefsJourneyTest, ActionsAtTheDataRangeReopenAsTheSessionHadThemAtEveryDataRange) {
  SetNodesmithBinder(&BindStaticNodesmith);
  test::QueuedFilePanels panels;
  SetFilePanelService(&panels);
  const std::string package = root + "/ranges.zxml";

  const auto shown = [&](int row) {
    SelectAction(row);
    auto* popup = Controls().Get<QComboBox>("Fzm2", 105);
    auto* slider = Controls().Get<QSlider>("Fzm2", 502);
    auto* box = Controls().Get<QLabel>("Fzm2", 503);
    EXPECT_TRUE(popup && slider && box);
    if (!(popup && slider && box) || gSelectedAction != row) return ShownAction{};
    EXPECT_TRUE(slider->isVisibleTo(mainWindow)) << row;
    return ShownAction{popup->currentText(), Items(popup), ActionList[row]->actSliderangeValue, slider->value(),
                 box->text()};
  };
  // The value a Right key on the shown action's threshold slider stores.
  const auto right = [] {
    auto* slider = Controls().Get<QSlider>("Fzm2", 502);
    if (slider == nullptr) return -1.0f;
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    return ActionList[gSelectedAction]->actContValue;
  };
  // A new action with a continue condition that has a threshold, picked with the keyboard.
  const auto newAction = [] {
    NewActionButton();
    auto* condition = Controls().Get<QComboBox>("Fzm2", 500);
    auto* slider = Controls().Get<QSlider>("Fzm2", 502);
    ASSERT_TRUE(condition && slider);
    condition->setFocus();
    for (int guard = 0; guard < 20 && !slider->isVisibleTo(mainWindow); ++guard) QTest::keyClick(condition, Qt::Key_Down);
    ASSERT_TRUE(slider->isVisibleTo(mainWindow));
  };

  // One action at the fixed range 255 (the third item).
  newAction();
  const int fixed = gMaxActions - 1;
  {
    auto* popup = Controls().Get<QComboBox>("Fzm2", 105);
    popup->setFocus();
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Down);
    ASSERT_EQ(ActionList[fixed]->actSliderangeValue, 255);
  }
  bool saved = false;
  for (int range : {1, 2, 100, 126, 127, 128, 1000, 9999, 65535}) {
    SCOPED_TRACE(range);
    SetCustomDataRange(range);
    newAction();
    right();
    std::vector<ShownAction> session;
    for (int row = fixed; row < gMaxActions; ++row) {
      session.push_back(shown(row));
      const int want = row == fixed ? 255 : range;
      EXPECT_EQ(session.back().sliderRange, want) << row;
      EXPECT_EQ(session.back().text, QStringLiteral("0 - %1").arg(want)) << row;
      EXPECT_EQ(session.back().items[0], QStringLiteral("0 - %1").arg(range)) << row;
    }
    if (saved) {
      ASSERT_TRUE(zalmoraEventHandler(FourCC("save")));
    } else {
      panels.answers.push_back(package);
      ASSERT_TRUE(zalmoraEventHandler(FourCC("svas")));
      saved = true;
    }
    ASSERT_EQ(gConfigChanged, 0);
    // The steps of a Right key in the session, after the save.
    std::vector<float> steps;
    for (int row = fixed; row < gMaxActions; ++row) {
      SelectAction(row);
      steps.push_back(right());
    }

    Restart();
    SetNodesmithBinder(&BindStaticNodesmith);
    // Another data range is in force until the package is opened.
    SetCustomDataRange(range == 127 ? 1000 : 127);
    alerts.answers = {3};  // were it asked: the configuration of the new start is not saved
    panels.answers.push_back(package);
    ASSERT_TRUE(zalmoraEventHandler(FourCC("open")));
    alerts.answers.clear();
    ASSERT_EQ(gCurrXMLConfigPath, package);
    ASSERT_EQ(gDataRange.load(), static_cast<float>(range));
    ASSERT_EQ(gMaxActions - fixed, static_cast<int>(session.size()));
    for (int row = fixed; row < gMaxActions; ++row) {
      SCOPED_TRACE(row);
      const ShownAction now = shown(row);
      const ShownAction& before = session[row - fixed];
      EXPECT_EQ(now, before);
      EXPECT_EQ(right(), steps[row - fixed]);
    }
  }
  SetFilePanelService(nullptr);
}

TEST_F(PrefsJourneyTest, AudioSwitchStartsCaptureAndFrameSizeIsAppliedAndKept) {
  test::FakeAudioDevice& mic = audio.Dev(kMicID);
  EXPECT_FALSE(mic.running);
  OpenPrefs();
  Click(702);
  EXPECT_TRUE(mic.running) << "switching audio on starts capture";
  Click(702);
  EXPECT_FALSE(mic.running) << "switching audio off stops it";
  Click(702);
  // The second frame size the device takes: 1024 (item 5).
  Choose(701, 5);
  EXPECT_EQ(mic.frameSize, 512) << "chosen, not applied before OK";
  Ok();
  EXPECT_EQ(mic.frameSize, 1024);
  EXPECT_TRUE(mic.running);

  Restart();
  test::FakeAudioDevice& again = audio.Dev(kMicID);
  EXPECT_EQ(again.frameSize, 1024);
  EXPECT_TRUE(again.running);
  OpenPrefs();
  EXPECT_EQ(Pref<QComboBox>(701)->currentIndex() + 1, 5);
  EXPECT_TRUE(Pref<QCheckBox>(702)->isChecked());
}

TEST_F(PrefsJourneyTest, CameraOpensOnlyWithVideoOnAndThePreferredOneIsKept) {
  OVFakeCaptureScript& cams = FakeCaptureScript();
  EXPECT_EQ(cams.liveChannels, 0) << "video off: no camera is opened at start";
  OpenPrefs();
  EXPECT_EQ(Items(Pref<QComboBox>(900)), (QStringList{"Cam A", "Cam B"}));
  Choose(900, 2);
  Choose(901, 1);
  Ok();
  EXPECT_EQ(cams.liveChannels, 0) << "a camera chosen with video off stays closed";

  OpenPrefs();
  Click(902);
  EXPECT_EQ(cams.liveChannels, 1);
  EXPECT_EQ(cams.openedDevice, "cam-b");
  Click(902);
  EXPECT_EQ(cams.liveChannels, 0) << "switching video off releases the camera";
  Click(902);
  EXPECT_EQ(cams.liveChannels, 1);
  Ok();
  EXPECT_EQ(gVideoInResolution.load(), 1);

  Restart();
  EXPECT_EQ(FakeCaptureScript().openedDevice, "cam-b") << "the preferred camera is the one opened";
  EXPECT_EQ(FakeCaptureScript().liveChannels, 1);
  EXPECT_EQ(gVideoEnabled.load(), 1);
  OpenPrefs();
  EXPECT_EQ(Pref<QComboBox>(900)->currentIndex() + 1, 2);
  EXPECT_EQ(Pref<QComboBox>(901)->currentIndex() + 1, 1);
  EXPECT_TRUE(Pref<QCheckBox>(902)->isChecked());
  Click(2);

  // A camera chosen in the video window is the one kept.
  auto* camera = videoWindow->findChild<QComboBox*>("videoCameraPopup");
  ASSERT_NE(camera, nullptr);
  camera->setCurrentIndex(0);
  emit camera->activated(0);
  EXPECT_EQ(FakeCaptureScript().openedDevice, "cam-a");
  Restart();
  EXPECT_EQ(FakeCaptureScript().openedDevice, "cam-a");
}

// Another number of tracked objects is an edit of the configuration, also when the record already
// held that number because no camera at start-up left no objects; OK on the number shown is none.
TEST_F(PrefsJourneyTest, AnotherObjectCountIsAnEditAlsoAfterAStartWithoutCamera) {
  OpenPrefs();
  Click(902);
  Ok();
  ASSERT_EQ(gVideoEnabled.load(), 1);
  ASSERT_EQ(PrefList.PrefMaxVideoObjects, 1);
  FakeCaptureScript().devices.clear();
  Restart();
  ASSERT_EQ(gMaxVideoObjects, 0);
  ASSERT_EQ(gConfigChanged, 0);
  OpenPrefs();
  auto* objects = Pref<QSlider>(903);
  ASSERT_NE(objects, nullptr);
  ASSERT_EQ(objects->value(), 0);
  objects->setFocus();
  QTest::keyClick(objects, Qt::Key_Right);
  ASSERT_EQ(objects->value(), 1);
  Ok();
  EXPECT_EQ(gMaxVideoObjects, 1);
  EXPECT_EQ(gConfigChanged, 1);
  gConfigChanged = 0;
  OpenPrefs();
  Ok();
  EXPECT_EQ(gConfigChanged, 0);
}

// Cameras unplugged and plugged in again in every order, with another one chosen in the video
// window and video switched off and on: frames come from the chosen camera, the tracker never
// switches back to a lost one behind the choice, and the popup names the camera in use.
TEST_F(PrefsJourneyTest, CamerasLostAndRegainedInEveryOrderGiveFramesFromTheChosenOne) {
  OVFakeCaptureScript& cams = FakeCaptureScript();
  const std::vector<OVCameraInfo> all = cams.devices;  // cam-a, cam-b
  const auto plug = [&](const char* device, bool in) {
    auto& d = cams.devices;
    d.erase(std::remove_if(d.begin(), d.end(), [&](const OVCameraInfo& c) { return c.deviceName == device; }),
            d.end());
    if (in)
      for (const OVCameraInfo& c : all)
        if (c.deviceName == device) d.push_back(c);
  };
  auto* popup = videoWindow->findChild<QComboBox*>("videoCameraPopup");
  ASSERT_NE(popup, nullptr);
  const auto choose = [&](int index) {
    popup->setCurrentIndex(index);
    emit popup->activated(index);
  };
  const auto videoOffAndOn = [&] {
    OpenPrefs();
    Click(902);
    Click(902);
    Ok();
  };
  // Frames arrive from `device` (none at all for "").
  const auto framesFrom = [&](const std::string& device) {
    const int before = cams.delivered;
    cams.frames.clear();
    for (int i = 0; i < 4; ++i) cams.frames.push_back(OVFakeFrame{cams.delivered * 10 + 10 * (i + 1), OVFakeSolidFrame(cams.description, 1, 2, 3)});
    if (device.empty()) {
      QTest::qWait(300);
      return cams.delivered == before && !cams.recording;
    }
    return QTest::qWaitFor([&] { return cams.delivered > before && cams.openedDevice == device; }, 4000);
  };
  enum Step { kUnplugA, kPlugA, kUnplugB, kPlugB, kChooseA, kChooseB, kOffOn };
  const struct {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> from;  // the camera frames come from after each step
  } cases[] = {
      {"in use unplugged and back", {kUnplugA, kPlugA}, {"", "cam-a"}},
      {"another chosen, the lost one back", {kUnplugA, kChooseB, kPlugA}, {"", "cam-b", "cam-b"}},
      {"another chosen, video off and on, the lost one back",
       {kUnplugA, kChooseB, kOffOn, kPlugA}, {"", "cam-b", "cam-b", "cam-b"}},
      {"the other one unplugged", {kUnplugB, kOffOn, kPlugB}, {"cam-a", "cam-a", "cam-a"}},
      {"both gone, the other chosen, the first back, the other back",
       {kUnplugA, kUnplugB, kChooseB, kPlugA, kPlugB}, {"", "", "", "", "cam-b"}},
      {"the chosen one lost too, the first back, the chosen back",
       {kUnplugA, kChooseB, kUnplugB, kPlugA, kPlugB}, {"", "cam-b", "", "", "cam-b"}},
      {"the first chosen again while away", {kUnplugA, kChooseB, kChooseA, kPlugA}, {"", "cam-b", "", "cam-a"}},
  };
  OpenPrefs();
  Click(902);  // video on, on the first camera
  Ok();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cams.devices = all;
    choose(0);
    ASSERT_TRUE(framesFrom("cam-a"));
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      switch (c.steps[i]) {
        case kUnplugA: plug("cam-a", false); break;
        case kPlugA: plug("cam-a", true); break;
        case kUnplugB: plug("cam-b", false); break;
        case kPlugB: plug("cam-b", true); break;
        case kChooseA: choose(0); break;
        case kChooseB: choose(1); break;
        case kOffOn: videoOffAndOn(); break;
      }
      EXPECT_TRUE(framesFrom(c.from[i])) << "recording from \"" << cams.openedDevice << "\"";
      EXPECT_EQ(popup->currentIndex(), gVideoInDevice);
    }
    // The camera in use is the one the popup and the preference name.
    if (!c.from.back().empty()) {
      EXPECT_EQ(c.from.back(), gVideoInDevice == 0 ? "cam-a" : "cam-b");
    }
  }
}

// Start-up with video on opens the camera once; a camera chosen by the preferences is the one the
// video window's popup shows.
TEST_F(PrefsJourneyTest, StartUpOpensTheCameraOnceAndThePopupFollowsThePreferences) {
  OVFakeCaptureScript& cams = FakeCaptureScript();
  OpenPrefs();
  Click(902);
  Choose(900, 2);
  Ok();
  auto* popup = videoWindow->findChild<QComboBox*>("videoCameraPopup");
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->currentIndex(), 1);
  cams.opens = 0;
  Restart();
  EXPECT_EQ(cams.opens, 1);
  EXPECT_EQ(cams.openedDevice, "cam-b");
  popup = videoWindow->findChild<QComboBox*>("videoCameraPopup");
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->currentIndex(), 1);
  OpenPrefs();
  Choose(900, 1);
  Ok();
  EXPECT_EQ(popup->currentIndex(), 0);
  EXPECT_EQ(cams.openedDevice, "cam-a");
}

TEST_F(PrefsJourneyTest, SerialBoardsAreListedAndTheBoxFollowsTheScan) {
  // No board answers: the box goes off again.
  ListSerialDeviceFinder none(std::vector<SerialDeviceEntry>{});
  SetSerialDeviceFinder(&none);
  OpenPrefs();
  Click(803);
  EXPECT_FALSE(Pref<QCheckBox>(803)->isChecked());
  EXPECT_FALSE(Pref<QComboBox>(8000)->isEnabled());

  test::FakeBoard board(test::FakeBoard::Id::kValid);
  ASSERT_TRUE(board.ok());
  ListSerialDeviceFinder one({{board.slavePath(), "usb-board"}});
  SetSerialDeviceFinder(&one);
  Click(803);
  EXPECT_TRUE(Pref<QCheckBox>(803)->isChecked());
  auto* boards = Pref<QComboBox>(8000);
  ASSERT_EQ(boards->count(), 1);
  EXPECT_TRUE(boards->isEnabled());
  EXPECT_EQ(boards->itemText(0).toStdString(), std::string(SerialDeviceList[0]->serDevName));
  Ok();

  Restart();
  EXPECT_EQ(gMaxSerialDevices, 1);
  EXPECT_TRUE(Pref<QCheckBox>(803)->isChecked());
  EXPECT_EQ(Pref<QComboBox>(8000)->count(), 1);

  // The board is gone when the list is rebuilt: the box goes off and the popup empties.
  SetSerialDeviceFinder(&none);
  MenuCommand("rese");
  EXPECT_EQ(gMaxSerialDevices, 0);
  EXPECT_FALSE(Pref<QCheckBox>(803)->isChecked());
  EXPECT_EQ(Pref<QComboBox>(8000)->count(), 0);
  EXPECT_FALSE(Pref<QComboBox>(8000)->isEnabled());
  SetSerialDeviceFinder(nullptr);
}

// The serial box acts at once, with the window still open: off stops the board streaming and
// releases it, on finds it again and it streams.
TEST_F(PrefsJourneyTest, TheSerialBoxStopsAndRestartsTheBoardsAtOnce) {
  test::FakeBoard board(test::FakeBoard::Id::kValid);
  ASSERT_TRUE(board.ok());
  board.setRawValues({512, 256});
  ListSerialDeviceFinder one({{board.slavePath(), "usb-board"}});
  SetSerialDeviceFinder(&one);
  OpenPrefs();
  for (const bool on : {true, false, true, false}) {
    SCOPED_TRACE(on ? "on" : "off");
    Click(803);
    EXPECT_EQ(Pref<QCheckBox>(803)->isChecked(), on);
    EXPECT_EQ(gSerialEnabled.load(), on ? 1 : 0);
    EXPECT_EQ(gMaxSerialDevices, on ? 1 : 0);
    EXPECT_EQ(Pref<QComboBox>(8000)->count(), on ? 1 : 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return board.streaming.load() == on; }, 3000));
    if (on) {
      EXPECT_TRUE(QTest::qWaitFor([] { return getInputData(0, 0) > 0.f; }, 3000));
    } else {
      EXPECT_EQ(getInputData(0, 0), 0.f);  // no board: its inputs read nothing
    }
  }
  Ok();
  SetSerialDeviceFinder(nullptr);
}

TEST_F(PrefsJourneyTest, OSCNamesReachTheActionEditorAndABusyPortIsNamed) {
  auto* dest = Controls().Get<QComboBox>("Fzm2", 890);
  ASSERT_NE(dest, nullptr);
  OpenPrefs();
  Type(401, "Lights");
  Ok();
  EXPECT_EQ(dest->itemText(1), "Lights");

  Restart();
  dest = Controls().Get<QComboBox>("Fzm2", 890);
  EXPECT_EQ(dest->itemText(1), "Lights");
  EXPECT_EQ(dest->itemText(0), QString::fromUtf8(PrefList.PrefOSCLocalName));

  // An input port another program holds: the alert names the port and the reason, whether the
  // input starts there (its first messages chosen in the same OK) or moves there.
  const int held = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(held, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);
  const auto expectNamed = [&] {
    ASSERT_FALSE(alerts.shown.empty());
    const std::string text = alerts.shown.back().text;
    EXPECT_NE(text.find("Initializing an OSC input port failed."), std::string::npos) << text;
    EXPECT_NE(text.find("port " + std::to_string(port)), std::string::npos) << text;
    EXPECT_NE(text.find("in use"), std::string::npos) << text;
  };
  ASSERT_NO_FATAL_FAILURE(SetOscInput(port, 2));
  ASSERT_EQ(Pref<QSlider>(500)->value(), 2);
  Ok();
  expectNamed();

  OpenPrefs();
  Type(502, QString::number(osctest::FreeUdpPort()));
  Ok();
  alerts.shown.clear();
  OpenPrefs();
  Type(502, QString::number(port));
  Ok();
  expectNamed();
  ::close(held);
}

// What a control shows: a popup its 1-based item, a box 0 or 1, a slider its position, a radio
// group the number of its checked button, a text field its text.
QString Shown(int number) {
  QWidget* w = Controls().Find(prefWindow, "Fprf", number);
  if (auto* r = qobject_cast<QRadioButton*>(w)) {
    const QList<QRadioButton*> group = r->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    for (int i = 0; i < group.size(); ++i)
      if (group[i]->isChecked()) return QString::number(i + 1);
    return QStringLiteral("none");
  }
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->isChecked() ? "1" : "0";
  if (auto* c = qobject_cast<QComboBox*>(w)) return QString::number(c->currentIndex() + 1);
  if (auto* sl = qobject_cast<QAbstractSlider*>(w)) return QString::number(sl->value());
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  return QStringLiteral("missing");
}

// Every control of the window, each changed as a user changes it: Cancel leaves the program and
// the window as they were (a later OK applies nothing cancelled), OK applies what the window
// shows, and a restart brings it back. The boxes that act at once (audio, video) stay as switched.
// The serial boards' box and board popup have their own journey above.
TEST_F(PrefsJourneyTest, EveryControlCancelOkAndRestart) {
  // The user's hand on each kind of control: to another value than the one shown.
  const auto otherItem = [](int number) {
    auto* c = Pref<QComboBox>(number);
    return c->currentIndex() == 0 ? 2 : 1;
  };
  const auto pickOther = [&](int number) { Choose(number, otherItem(number)); };
  const auto slide = [](int number) {
    auto* sl = Pref<QSlider>(number);
    ASSERT_NE(sl, nullptr) << number;
    sl->setFocus();
    QTest::keyClick(sl, sl->value() < sl->maximum() ? Qt::Key_Right : Qt::Key_Left);
  };
  const auto typeText = [](int number, const QString& text) {
    Type(number, Pref<QLineEdit>(number)->text() == text ? text + "x" : text);
  };
  const auto sender = [](int k) { return OSCSenderFor(k); };
  struct Row {
    int control;
    std::function<void()> change;
    std::function<std::string()> live;  // what the program has in force
    bool immediate = false;             // acts at once; Cancel does not undo it
  };
  const auto n = [](long long v) { return std::to_string(v); };
  std::vector<Row> rows = {
      {199, [&] { pickOther(199); }, [&] { return n(gMaxElements); }},
      {200, [&] { Click(200); }, [&] { return n(gDevices); }},
      {201, [&] { Click(201); }, [&] { return n(QTSynthAvailable.load()) + "/" + n(synth.open); }},
      {202, [&] { Choose(202, Pref<QComboBox>(202)->currentIndex() == 0 ? 2 : 1); },
       [&] { return n(gThruPortID.load()); }},
      {203, [&] { Choose(203, Pref<QComboBox>(203)->currentIndex() == 0 ? kMidiFirstRealDest + 1 : 1); },
       [&] { return n(gVirtual.load()) + "/" + n(gThruDest.load()); }},
      {204, [&] { Choose(204, Pref<QComboBox>(204)->currentIndex() == 0 ? kMidiFirstRealDest + 2 : 1); },
       [&] { return n(PrefList.PrefDefaultOut); }},
      {300, [&] { slide(300); }, [&] { return n(gMaxTimers); }},
      {500, [&] { slide(500); }, [&] { return n(gMaxOSCMessages); }},
      {502, [&] { typeText(502, QString::number(osctest::FreeUdpPort())); },
       [&] { return n(PrefList.PrefOSCInPort); }},
      {600, [&] {
         auto* custom = Pref<QRadioButton>(600)->parentWidget()->findChildren<QRadioButton*>(
             Qt::FindDirectChildrenOnly)[Shown(600) == "1" ? 1 : 0];
         QTest::mouseClick(custom, Qt::LeftButton, {}, QPoint(8, custom->height() / 2));
         if (Shown(600) == "2") Type(601, "255");
       },
       [&] { return n(static_cast<long long>(gDataRange.load())); }},
      {601, [&] {
         if (Shown(600) == "1") {
           auto* custom = Pref<QRadioButton>(600)->parentWidget()->findChildren<QRadioButton*>(
               Qt::FindDirectChildrenOnly)[1];
           QTest::mouseClick(custom, Qt::LeftButton, {}, QPoint(8, custom->height() / 2));
         }
         typeText(601, "1000");
       },
       [&] { return n(static_cast<long long>(gDataRange.load())); }},
      {700, [&] { pickOther(700); }, [&] { return n(GetPrefsHooks().CurrentAudio().device); }},
      {701, [&] { Choose(701, Shown(701) == "4" ? 5 : 4); },
       [&] { return n(GetPrefsHooks().CurrentAudio().frameSize); }},
      {702, [&] { Click(702); }, [&] { return n(GetPrefsHooks().CurrentAudio().enabled); }, true},
      {800, [&] { pickOther(800); }, [&] { return n(gMaxWiiRemotes); }},
      {804, [&] { pickOther(804); }, [&] { return n(PrefList.PrefSerialBaudrate); }},
      {900, [&] { pickOther(900); }, [&] { return n(gVideoInDevice); }},
      {901, [&] { pickOther(901); }, [&] { return n(gVideoInResolution.load()); }},
      {902, [&] { Click(902); }, [&] { return n(gVideoEnabled.load()); }, true},
      {903, [&] { slide(903); }, [&] { return n(gMaxVideoObjects); }},
      {1100, [&] { slide(1100); }, [&] { return n(gMaxPollingInterval.load()); }},
  };
  for (int i = 0; i < 5; ++i) {
    rows.push_back({400 + i, [&, i] { typeText(400 + i, QStringLiteral("Dest %1").arg(i)); },
                    [i] { return Controls().Get<QComboBox>("Fzm2", 890)->itemText(i).toStdString(); }});
    rows.push_back({420 + i, [&, i] { typeText(420 + i, QString::number(9100 + i)); },
                    [&, i] { return n(sender(i)->port()); }});
  }
  for (int c = 0; c < 4; ++c)
    rows.push_back({411 + c, [&, c] { typeText(411 + c, QStringLiteral("127.0.0.%1").arg(c + 2)); },
                    [&, c] { return sender(c + 1)->host(); }});

  // A joystick, so that "joysticks only" has something to keep.
  hid = std::make_unique<testing::FakeHidSystem>();
  testing::FakeDevice joy;
  joy.descriptor = testing::kJoystick;
  joy.name = "Test Stick";
  hid->Add(0, joy);
  Restart();

  for (const Row& row : rows) {
    SCOPED_TRACE("control " + std::to_string(row.control));
    OpenPrefs();
    const QString shown0 = Shown(row.control);
    const std::string live0 = row.live();
    row.change();
    const QString changed = Shown(row.control);
    ASSERT_NE(changed, shown0) << "the hand changed nothing";
    Click(2);  // Cancel
    EXPECT_FALSE(prefWindow->isVisible());
    if (row.immediate) {
      // Switched at once and kept: the window shows it, and a second click puts it back.
      EXPECT_NE(row.live(), live0);
      OpenPrefs();
      EXPECT_EQ(Shown(row.control), changed);
      row.change();
      Ok();
      EXPECT_EQ(row.live(), live0);
    } else {
      EXPECT_EQ(row.live(), live0) << "Cancel applied the change";
      OpenPrefs();
      EXPECT_EQ(Shown(row.control), shown0) << "the cancelled value is still shown";
      Ok();
      EXPECT_EQ(row.live(), live0) << "OK after Cancel applied the cancelled change";
    }

    // OK applies what the window shows; the next showing and a restart show and use it.
    OpenPrefs();
    row.change();
    const QString chosen = Shown(row.control);
    Ok();
    const std::string live1 = row.live();
    EXPECT_NE(live1, live0) << "OK did not apply the change";
    OpenPrefs();
    EXPECT_EQ(Shown(row.control), chosen);
    Click(2);
    Restart();
    EXPECT_EQ(row.live(), live1) << "not kept over a restart";
    OpenPrefs();
    EXPECT_EQ(Shown(row.control), chosen) << "not shown after a restart";
    Click(2);
  }
}

// The settings of a serial board that is unplugged belong to the configuration they came with:
// File > New forgets them (those of the boards plugged in stay), so the next package saved does
// not carry them.
TEST_F(PrefsJourneyTest, NewForgetsTheSettingsOfUnpluggedSerialBoards) {
  SetNodesmithBinder(&BindStaticNodesmith);
  test::QueuedFilePanels panels;
  SetFilePanelService(&panels);
  test::FakeBoard kept(test::FakeBoard::Id::kValid), unplugged(test::FakeBoard::Id::kValid);
  ASSERT_TRUE(kept.ok());
  ASSERT_TRUE(unplugged.ok());
  ListSerialDeviceFinder both({{kept.slavePath(), "usb-kept"}, {unplugged.slavePath(), "usb-gone"}});
  SetSerialDeviceFinder(&both);
  OpenPrefs();
  Click(803);
  ASSERT_TRUE(Pref<QCheckBox>(803)->isChecked());
  Ok();
  ASSERT_EQ(gMaxSerialDevices, 2);
  const std::string keptName = SerialDeviceList[0]->serDevName;
  const std::string goneName = SerialDeviceList[1]->serDevName;
  ASSERT_NE(keptName, goneName);
  const auto preferencesOf = [](const std::string& package) {
    std::ifstream in(package + "/zalMPreferences.xml", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  Restart();
  SetNodesmithBinder(&BindStaticNodesmith);
  ASSERT_EQ(gMaxSerialDevices, 2);

  // One board unplugged: its settings stay with this configuration.
  ListSerialDeviceFinder one({{kept.slavePath(), "usb-kept"}});
  SetSerialDeviceFinder(&one);
  MenuCommand("rese");
  ASSERT_EQ(gMaxSerialDevices, 1);
  const std::string first = root + "/one board unplugged.zxml";
  panels.answers.push_back(first);
  ASSERT_TRUE(zalmoraEventHandler(FourCC("svas")));
  EXPECT_NE(preferencesOf(first).find(goneName), std::string::npos);

  // File > New: the next package holds the plugged-in board's settings only.
  ASSERT_TRUE(zalmoraEventHandler(FourCC("new ")));
  const std::string next = root + "/after new.zxml";
  panels.answers.push_back(next);
  ASSERT_TRUE(zalmoraEventHandler(FourCC("svas")));
  const std::string text = preferencesOf(next);
  EXPECT_NE(text.find("<Input0>" + keptName + " | "), std::string::npos) << text;
  EXPECT_EQ(text.find(goneName), std::string::npos);
  SetSerialDeviceFinder(nullptr);
  SetFilePanelService(nullptr);
}

// The thru input and output saved with devices that are not plugged in at a start: thru is off
// (and goes to the first virtual port) meanwhile, and the preferences stay as chosen, so that the
// next start with the devices back has thru where it was.
TEST_F(PrefsJourneyTest, ThruPreferencesOfAbsentDevicesAreKeptForTheirReturn) {
  OpenPrefs();
  Choose(202, ItemOf(Pref<QComboBox>(202), "Keys"));
  const int itemB = ItemOf(Pref<QComboBox>(203), "Out B");
  ASSERT_GT(itemB, kMidiFirstRealDest);
  Choose(203, itemB);
  Ok();
  ASSERT_EQ(PlayNote().size(), 1u);
  keysAndOutBPresent = false;
  Restart();
  EXPECT_EQ(gThruPortID.load(), 0);
  OpenPrefs();
  EXPECT_EQ(Shown(202), "1");
  EXPECT_EQ(Shown(203), "1");
  Click(2);  // Cancel
  keysAndOutBPresent = true;
  Restart();  // the preferences saved by the start without the devices
  const std::vector<LoopbackMidiSystem::SentMessage> sent = PlayNote();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].endpoint, outB);
  EXPECT_FALSE(sent[0].toVirtualSource);
}

// A damaged preferences file can hold any rectangle for the main window: the window opens no
// larger than the screen and on it, whatever the file says.
TEST_F(PrefsJourneyTest, AMainWindowPlaceFromTheFileIsLimitedToTheScreen) {
  const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* what;
    int16_t top, left, bottom, right;
  };
  const Case cases[] = {
      {"far larger than the screen", 100, 100, 19198, 25552},
      {"the largest the file can hold", -32768, -32768, 32767, 32767},
      {"wider only", 40, 0, 300, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stop();
    const std::string file = root + "/prefs/" + kPrefsFileName;
    std::string bytes;
    {
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GE(bytes.size(), 96u);
    const int16_t values[4] = {c.top, c.left, c.bottom, c.right};
    for (int i = 0; i < 4; ++i) {
      bytes[88 + 2 * i] = static_cast<char>(static_cast<uint16_t>(values[i]) >> 8);
      bytes[89 + 2 * i] = static_cast<char>(static_cast<uint16_t>(values[i]) & 0xff);
    }
    bytes[84] = bytes[85] = bytes[86] = 0;
    bytes[87] = 1;  // the main window shown
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    Start();
    mainWindow->show();
    const QRect r = mainWindow->geometry();
    EXPECT_LE(r.width(), desk.width());
    EXPECT_LE(r.height(), desk.height());
    EXPECT_TRUE(desk.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  }
}

// A package opened while the Preferences window is shown (by File > Open or handed over) loads
// beneath the window, which is not modal. The window then edits the loaded package's preferences:
// Cancel and OK alike leave them as the package holds them, and Save writes them back so.
TEST_F(PrefsJourneyTest, APackageOpenedUnderThePreferencesWindowKeepsItsPreferences) {
  SetNodesmithBinder(&BindStaticNodesmith);
  test::QueuedFilePanels panels;
  SetFilePanelService(&panels);
  const std::string package = root + "/range 127.zxml";
  ASSERT_EQ(gDataRange.load(), 127.0f);
  panels.answers.push_back(package);
  ASSERT_TRUE(zalmoraEventHandler(FourCC("svas")));
  const auto customRange = [&](const char* range) {
    OpenPrefs();
    auto* custom = Pref<QRadioButton>(600)->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)[1];
    QTest::mouseClick(custom, Qt::LeftButton, {}, QPoint(8, custom->height() / 2));
    Type(601, range);
    Ok();
  };
  const auto savedRange = [&] {
    std::ifstream in(package + "/zalMPreferences.xml", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t at = text.find("<General>", text.find("</COMMENT>"));
    if (at == std::string::npos) return std::string("no General");
    std::string values = text.substr(at + 9, text.find("</General>", at) - at - 9);
    for (int i = 0; i < 11; ++i) values = values.substr(values.find(" | ") + 3);
    return values.substr(0, values.find(" | "));
  };
  for (const char* way : {"open", "hand-over"}) {
    for (int button : {2, 1}) {  // Cancel, OK
      SCOPED_TRACE(std::string(way) + (button == 1 ? " OK" : " Cancel"));
      customRange("100");
      ASSERT_EQ(gDataRange.load(), 100.0f);
      OpenPrefs();
      EXPECT_EQ(Shown(601), "100");
      alerts.answers = {3};  // the range of 100 is not saved
      if (std::string(way) == "open") {
        panels.answers.push_back(package);
        ASSERT_TRUE(zalmoraEventHandler(FourCC("open")));
      } else {
        KeepDocumentsToOpen({package});
        for (int i = 1; i < 4; ++i) MainProcessCallback(gJustStarted + i);
      }
      ASSERT_TRUE(prefWindow->isVisible());
      EXPECT_EQ(gDataRange.load(), 127.0f);
      EXPECT_EQ(Shown(600), "1");  // the window shows the loaded range
      Click(button);
      EXPECT_FALSE(prefWindow->isVisible());
      EXPECT_EQ(PrefList.PrefDataRange, 127);
      EXPECT_EQ(gDataRange.load(), 127.0f);
      ASSERT_TRUE(zalmoraEventHandler(FourCC("save")));
      EXPECT_EQ(savedRange(), "127");
    }
  }
  SetFilePanelService(nullptr);
}

// A package whose preferences file is damaged or missing opens all the same, handed over to the
// running program: what its other files hold is there, the preferences are the defaults, and the
// Error Alerts window names the preferences file.
TEST_F(PrefsJourneyTest, APackageWithADamagedOrMissingPreferencesFileOpensWithDefaultPreferences) {
  const auto alertTexts = [] {
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() != QLatin1String("ErrorAlertsWindow") || !w->isVisible()) continue;
      auto* tree = w->findChild<QTreeWidget*>();
      if (tree == nullptr) continue;
      std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        texts << item->text(0);
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
      };
      for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i));
    }
    return texts;
  };
  struct Case {
    const char* what;
    const char* prefs;  // null: no file
    const char* named;  // what the window says of it
  };
  const Case cases[] = {
      {"cut short", "<?xml version=\"1.0\"?>\n<Preferences><COMMENT/><gMaxActions>1</gMaxAct", "Error when parsing XML in file "},
      {"missing", nullptr, "Can not find file "},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string package = root + "/hand " + std::to_string(++n) + ".zxml";
    std::filesystem::create_directories(package);
    std::ofstream(package + "/zalMActionsFile1.xml")
        << "<?xml version=\"1.0\"?>\n<Actions><COMMENT/><gMaxActions>2</gMaxActions><maxActionsFile>2</maxActionsFile>"
           "<Action1><General>Kept One | 0 | 0 | false | 0 | 0 | 65536 | 0</General></Action1>"
           "<Action2><General>Kept Two | 0 | 0 | false | 0 | 0 | 65536 | 0</General></Action2></Actions>\n";
    if (c.prefs != nullptr) std::ofstream(package + "/zalMPreferences.xml") << c.prefs;
    // The data range of the running configuration is not the package's default.
    gDataRange.store(100.0f);
    PrefList.PrefDataRange = 100;
    alerts.answers = {3};
    KeepDocumentsToOpen({package});
    for (int i = 1; i < 4; ++i) MainProcessCallback(gJustStarted + i);
    ASSERT_EQ(gCurrXMLConfigPath, package);
    ASSERT_EQ(gMaxActions, 2);
    EXPECT_STREQ(ActionList[1]->actName, "Kept Two");
    EXPECT_EQ(PrefList.PrefDataRange, 127);
    EXPECT_EQ(gDataRange.load(), 127.0f);
    const QStringList texts = alertTexts();
    const QString named = QString::fromUtf8(c.named) + QString::fromStdString(package) + "/zalMPreferences.xml";
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.startsWith(named); }))
        << texts.join(QLatin1Char('\n')).toStdString();
  }
}

// Every host field of the Preferences window over the kinds of host texts: what a resolver could
// take (dotted IPv4, IPv6 with or without a zone, "localhost", names of letters, digits, hyphens
// and underscores, a name given in full with its final dot) is taken, left with Tab or by OK;
// anything else is refused with a message and the host in force stays. Texts that cannot be typed
// (control characters) are pasted. The local destination has no host field: it is this machine.
TEST_F(PrefsJourneyTest, EveryHostFieldTakesWhatAResolverCouldTakeAndNothingElse) {
  auto* local = prefWindow->findChild<QLabel*>(QStringLiteral("prefOSCLocalHost"));
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->text(), QStringLiteral("localhost"));
  EXPECT_EQ(prefWindow->findChildren<QLineEdit*>(QStringLiteral("Fprf_410")).size(), 0);

  struct Host {
    const char* entered;
    const char* stored;  // nullptr: refused
    bool pasted = false;
  };
  const Host hosts[] = {
      // Addresses.
      {"192.168.1.20", "192.168.1.20"},
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"::1", "::1"},
      {"2001:db8::42", "2001:db8::42"},
      {"fe80::1%eth0", "fe80::1%eth0"},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
      // Names.
      {"localhost", "localhost"},
      {"stage_pc", "stage_pc"},
      {"_osc.stage", "_osc.stage"},
      {"mixer.studio.local", "mixer.studio.local"},
      {"Desk-2", "Desk-2"},
      {"stage-pc.lan.", "stage-pc.lan."},
      {"a", "a"},
      {"123abc", "123abc"},
      {"a23456789012345678901234567890b", "a23456789012345678901234567890b"},
      {"  stage_pc  ", "stage_pc"},
      // Not an address, nor a name a resolver takes.
      {"", nullptr},
      {"   ", nullptr},
      {"stage pc", nullptr},
      {"stage\tpc", nullptr, true},
      {"stage\x01pc", nullptr, true},
      {"stage\x7fpc", nullptr, true},
      {"b\xc3\xbchne", nullptr},
      {"a..b", nullptr},
      {".stage", nullptr},
      {".", nullptr},
      {"stage..", nullptr},
      {"-stage", nullptr},
      {"stage-", nullptr},
      {"a.-b", nullptr},
      {"stage!", nullptr},
      {"stage/pc", nullptr},
      {"stage,pc", nullptr},
      {"user@stage", nullptr},
      {"stage*", nullptr},
      {"[::1]", nullptr},
      {"a|b", nullptr},
      {"999.1.1.1", nullptr},
      {"256.0.0.1", nullptr},
      {"1.2.3", nullptr},
      {"1.2.3.4.5", nullptr},
      {"01.2.3.4", nullptr},
      {"1.2.3.4.", nullptr},
      {":::", nullptr},
      {"::1%", nullptr},
      {"fe80::1%e/0", nullptr},
      {"2001:db8::g", nullptr},
      {"1:2", nullptr},
  };
  const auto enter = [](QLineEdit* e, const Host& h) {
    QTest::mouseClick(e, Qt::LeftButton);
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    if (h.pasted) {
      QApplication::clipboard()->setText(QString::fromUtf8(h.entered));
      QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    } else {
      // Each character as the keyboard sends it (a letter beyond ASCII from its layout).
      for (const QChar c : QString::fromUtf8(h.entered)) {
        if (c.unicode() < 0x80) {
          QTest::keyClick(e, c.toLatin1());
        } else {
          QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
          QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
          QApplication::sendEvent(e, &press);
          QApplication::sendEvent(e, &release);
        }
      }
    }
  };
  char* const stored[] = {PrefList.PrefOSCAdress1Name, PrefList.PrefOSCAdress2Name,
                          PrefList.PrefOSCAdress3Name, PrefList.PrefOSCAdress4Name};
  // The names are looked up by the OK that re-points the senders: here by a hosts table of the
  // test's own, so that no name server is asked.
  struct TestHosts {
    TestHosts() {
      SetOSCHostResolver([](const std::string&, in_addr* out) {
        out->s_addr = htonl(INADDR_LOOPBACK);
        return true;
      });
    }
    ~TestHosts() { SetOSCHostResolver(nullptr); }
  } testHosts;
  alerts.shown.clear();
  for (int client = 0; client < 4; ++client) {
    const int number = 411 + client;
    for (const Host& h : hosts) {
      for (bool byOk : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "field " << number << " \"" << h.entered << "\" and "
                                          << (byOk ? "OK" : "Tab"));
        if (!prefWindow->isVisible()) OpenPrefs();
        auto* e = Pref<QLineEdit>(number);
        ASSERT_NE(e, nullptr);
        const std::string inForce = stored[client];
        alerts.shown.clear();
        enter(e, h);
        if (byOk) Ok();
        else QTest::keyClick(e, Qt::Key_Tab);
        const std::string expected = h.stored != nullptr ? h.stored : inForce;
        EXPECT_EQ(std::string(stored[client]), expected);
        EXPECT_EQ(alerts.shown.size(), h.stored != nullptr ? 0u : 1u);
        if (!prefWindow->isVisible()) OpenPrefs();
        EXPECT_EQ(Pref<QLineEdit>(number)->text().toStdString(), expected);
      }
    }
  }
  Ok();
}

// A change of the data range that reshapes generated curves: OK names the tables whose curves
// change shape and asks. Go Back keeps the window open on the range in force, with nothing of
// that OK applied (neither the range nor another setting changed with it) and every curve as it
// was; OK then changes the range and the logarithmic and exponential curves take their new shape,
// while a straight line keeps its own. A change that reshapes nothing asks nothing.
TEST_F(PrefsJourneyTest, ADataRangeChangeThatReshapesTablesNamesThemAndCanGoBack) {
  // Only the straight first table: no question.
  const size_t before = alerts.shown.size();
  SetCustomDataRange(100);
  if (HasFatalFailure()) return;
  EXPECT_EQ(alerts.shown.size(), before);

  // Three tables shaped by the generators, named by typing.
  auto* tabs = Controls().Get<QTabWidget>(mainWindow, "FbMJ", 800);
  ASSERT_NE(tabs, nullptr);
  QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(2).center());
  auto* newTable = tablesWindow->findChild<QPushButton*>(QStringLiteral("tablesNewButton"));
  auto* generate = mainWindow->findChild<QToolButton*>(QStringLiteral("tableGenerateButton"));
  auto* name = Controls().Get<QLineEdit>(mainWindow, "Ftab", 201);
  auto* list = Controls().Get<QTreeView>(tablesWindow, "Ftab", 1000);
  auto* graph = Controls().Get<QWidget>(mainWindow, "Ftab", 500);
  ASSERT_TRUE(newTable && generate && generate->menu() && name && list && graph);
  const QStringList shapes = {QStringLiteral("Logarithmic"), QStringLiteral("Exponential"), QStringLiteral("Linear")};
  const QStringList names = {QStringLiteral("Soft knee"), QStringLiteral("Hard knee"), QStringLiteral("Straight")};
  for (int i = 0; i < 3; ++i) {
    QTest::mouseClick(newTable, Qt::LeftButton);
    bool generated = false;
    for (QAction* a : generate->menu()->actions())
      if (a->text() == shapes[i]) {
        a->trigger();
        generated = true;
      }
    ASSERT_TRUE(generated) << shapes[i].toStdString();
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, names[i]);
    QTest::keyClick(name, Qt::Key_Return);
  }
  // What the graph shows of each table (rows 1 to 3; row 0 is the first table).
  const auto pictures = [&] {
    std::vector<QImage> shown;
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(2).center());
    for (int row = 1; row <= 3; ++row) {
      const QModelIndex index = list->model()->index(row, 0);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
      EXPECT_TRUE(index.data().toString().endsWith(names[row - 1])) << index.data().toString().toStdString();
      shown.push_back(graph->grab().toImage());
    }
    return shown;
  };
  const std::vector<QImage> at100 = pictures();

  // 7 with another default output: the tables are named, Go Back.
  auto* actionOut = Controls().Get<QComboBox>("Fzm2", 830);
  ASSERT_NE(actionOut, nullptr);
  OpenPrefs();
  const int defaultOut = Pref<QComboBox>(204)->currentIndex() + 1;
  Choose(204, defaultOut == 1 ? 2 : 1);
  auto* custom = prefWindow->findChild<QAbstractButton*>(QStringLiteral("prefDataRangeCustom"));
  ASSERT_NE(custom, nullptr);
  QTest::mouseClick(custom, Qt::LeftButton);
  Type(601, QStringLiteral("7"));
  alerts.answers = {2};
  Click(1);
  ASSERT_EQ(alerts.shown.size(), before + 1);
  const AlertSpec asked = alerts.shown.back();
  EXPECT_EQ(asked.title, "Tables change shape!");
  EXPECT_EQ(asked.button1, "OK");
  EXPECT_EQ(asked.button2, "Go Back");
  EXPECT_NE(asked.text.find("data range 7 in place of 100"), std::string::npos) << asked.text;
  for (const char* listed : {"\nSoft knee", "\nHard knee"}) EXPECT_NE(asked.text.find(listed), std::string::npos) << asked.text;
  for (const char* kept : {"Straight", "Invert"}) EXPECT_EQ(asked.text.find(kept), std::string::npos) << asked.text;
  EXPECT_TRUE(prefWindow->isVisible());
  EXPECT_EQ(Pref<QLineEdit>(601)->text(), QStringLiteral("100"));
  EXPECT_TRUE(custom->isChecked());
  Click(2);  // Cancel
  EXPECT_FALSE(prefWindow->isVisible());
  NewActionButton();
  EXPECT_EQ(actionOut->currentIndex() + 1, defaultOut) << "the default output of that OK was applied";
  auto* rangePopup = Controls().Get<QComboBox>("Fzm2", 105);
  ASSERT_NE(rangePopup, nullptr);
  EXPECT_EQ(rangePopup->currentText(), QStringLiteral("0 - 100"));
  EXPECT_TRUE(pictures() == at100) << "a curve changed behind Go Back";

  // 7 again, OK: the range changes and the two curves change shape, the line does not.
  OpenPrefs();
  QTest::mouseClick(custom, Qt::LeftButton);
  Type(601, QStringLiteral("7"));
  alerts.answers = {1};
  Ok();
  ASSERT_EQ(alerts.shown.size(), before + 2);
  EXPECT_EQ(alerts.shown.back().text, asked.text);
  NewActionButton();
  EXPECT_EQ(rangePopup->currentText(), QStringLiteral("0 - 7"));
  const std::vector<QImage> at7 = pictures();
  EXPECT_TRUE(at7[0] != at100[0]) << "the logarithmic curve kept its shape";
  EXPECT_TRUE(at7[1] != at100[1]) << "the exponential curve kept its shape";
  EXPECT_TRUE(at7[2] == at100[2]) << "the straight line changed";
}

// The example in the windows: Variable 1 named "X" and dragged to 470.55 at the data
// range 1000, Variable 2 at 470.00. Preferences 100: OK names X and the number it becomes, not
// the variable that keeps its number; Go Back keeps 1000 and 470.55. OK then makes X 47.06, and
// 1000 again asks nothing (47.06 is 470.60 there) and shows 470.60; through the range 1 and back
// X is named again and comes back as 470.00. The value text and the list say the same each time.
TEST_F(PrefsJourneyTest, ADataRangeChangeNamesTheVariablesItChangesAndGoBackKeepsThem) {
  SetCustomDataRange(1000);
  if (HasFatalFailure()) return;
  auto* tabs = Controls().Get<QTabWidget>(mainWindow, "FbMJ", 800);
  auto* name = Controls().Get<QLineEdit>(mainWindow, "Fvar", 201);
  auto* slider = Controls().Get<QSlider>(mainWindow, "Fvar", 300);
  auto* value = Controls().Get<QLabel>(mainWindow, "Fvar", 301);
  auto* list = Controls().Get<QTreeView>(variablesWindow, "Fvar", 1000);
  ASSERT_TRUE(tabs && name && slider && value && list);
  QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(3).center());
  const auto Select = [&](int row) {
    list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  };
  // The slider to 464.57 (position 59), then the value text dragged up to the number.
  const auto SetTo = [&](int up) {
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Home);
    for (int i = 0; i < 59; ++i) QTest::keyClick(slider, Qt::Key_Right);
    ASSERT_EQ(value->text(), QStringLiteral("464.57"));
    const QPoint at = value->rect().center();
    const QPoint global = value->mapToGlobal(at);
    const auto send = [&](QEvent::Type type, QPoint g, Qt::MouseButton button, Qt::MouseButtons buttons) {
      QMouseEvent e(type, QPointF(at), QPointF(g), button, buttons, Qt::NoModifier);
      QCoreApplication::sendEvent(value, &e);
    };
    send(QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, global - QPoint(0, up), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, global - QPoint(0, up), Qt::LeftButton, Qt::NoButton);
  };
  Select(0);
  name->setFocus();
  name->selectAll();
  QTest::keyClicks(name, QStringLiteral("X"));
  QTest::keyClick(name, Qt::Key_Return);
  SetTo(598);
  ASSERT_EQ(value->text(), QStringLiteral("470.55"));
  test::Press(variablesWindow, "Vnew");
  ASSERT_EQ(gMaxVariables, 2);
  SetTo(543);
  ASSERT_EQ(value->text(), QStringLiteral("470.00"));

  // What the Variables window shows of X: its value text and its row of the list.
  const auto ShowsX = [&](const char* number) {
    Select(0);
    EXPECT_EQ(value->text().toStdString(), number);
    EXPECT_EQ(list->model()->index(0, 1).data().toString().toStdString(), number);
    // The engine compares with that number.
    EXPECT_EQ(VariableList[0]->varValue, test::ValueOfShownNumber(number, gDataRange.load()));
  };
  auto* custom = prefWindow->findChild<QAbstractButton*>(QStringLiteral("prefDataRangeCustom"));
  ASSERT_NE(custom, nullptr);
  const auto RangeOk = [&](int range, int answer) {
    OpenPrefs();
    QTest::mouseClick(custom, Qt::LeftButton);
    Type(601, QString::number(range));
    alerts.answers = {answer};
    Click(1);
    alerts.answers.clear();
  };

  // 100, Go Back: X is named with what it becomes; nothing changes.
  size_t asked = alerts.shown.size();
  RangeOk(100, 2);
  ASSERT_EQ(alerts.shown.size(), asked + 1);
  const AlertSpec told = alerts.shown.back();
  EXPECT_EQ(told.title, "Values change!");
  EXPECT_EQ(told.button2, "Go Back");
  EXPECT_NE(told.text.find("data range 100 in place of 1000"), std::string::npos) << told.text;
  EXPECT_NE(told.text.find("\nVariable 1 \"X\": 470.55 becomes 47.06"), std::string::npos) << told.text;
  EXPECT_EQ(told.text.find("Variable 2"), std::string::npos) << told.text;
  EXPECT_TRUE(prefWindow->isVisible());
  EXPECT_EQ(Pref<QLineEdit>(601)->text(), QStringLiteral("1000"));
  Click(2);  // Cancel
  EXPECT_EQ(gDataRange.load(), 1000.0f);
  ShowsX("470.55");

  // 100, OK: 47.06.
  RangeOk(100, 1);
  EXPECT_FALSE(prefWindow->isVisible());
  ASSERT_EQ(alerts.shown.size(), asked + 2);
  EXPECT_EQ(alerts.shown.back().text, told.text);
  ShowsX("47.06");
  Select(1);
  EXPECT_EQ(value->text(), QStringLiteral("47.00"));

  // 1000 again: every number of 100 is one of 1000, nothing is asked.
  asked = alerts.shown.size();
  RangeOk(1000, 2);
  EXPECT_EQ(alerts.shown.size(), asked);
  ShowsX("470.60");

  // Through 1 and back: named at 1, not on the way back.
  RangeOk(1, 1);
  ASSERT_EQ(alerts.shown.size(), asked + 1);
  EXPECT_NE(alerts.shown.back().text.find("\nVariable 1 \"X\": 470.60 becomes 0.47"), std::string::npos)
      << alerts.shown.back().text;
  RangeOk(1000, 2);
  EXPECT_EQ(alerts.shown.size(), asked + 1);
  ShowsX("470.00");
}

}  // namespace
}  // namespace zm
