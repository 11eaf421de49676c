// Serial boards as patch sources: boards on pseudo-terminals scanned, given their settings and
// read by patch lines through the tick; pushed settings; matching of settings records; the
// browser's item data and drags; the pin-settings question; following the preferences.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <tuple>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/connect/connect.h"
#include "engine/front_end.h"
#include "engine/model.h"
#include "engine/output.h"
#include "engine/sources.h"
#include "engine/tick.h"
#include "platform/alerts.h"
#include "platform/capacities.h"
#include "platform/pause.h"
#include "sources/serial/serial_driver.h"
#include "sources/serial/serial_sources.h"
#include "tests/sources/serial/fake_board.h"

namespace zm {
namespace {

using test::FakeBoard;

bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class FakeSerialHooks : public SerialHooks {
 public:
  int PrefSerialEnabled() override { return enabled; }
  int PrefSerialBaudrate() override { return baudChoice; }
  void SetSerialCheckbox(bool on) override { checkbox = on ? 1 : 0; }
  void SetSerialBoardMenu(const std::vector<std::string>& names) override { menu = names; }
  void EnableSourcePopupItem(int item, bool on) override { popupEnabled[item] = on; }
  void SetSourcePopupItem(int item) override { popupItem = item; }
  int LastTabSelect() override { return tab; }
  void SetInputBrowser() override { ++inputBrowserShown; }
  void SerialBrowserAddRows(int container, const std::vector<int>& ids) override {
    added.push_back({container, ids});
  }
  void SerialBrowserRemoveAllRows() override { ++removedAll; }
  // The browser widget reports opening and closing back through the notification.
  void SerialBrowserCloseContainer(int id) override {
    closed.push_back(id);
    SerialItemNotification(id, kSerialContainerClosed);
  }
  void SerialBrowserOpenContainer(int id) override {
    opened.push_back(id);
    SerialItemNotification(id, kSerialContainerOpened);
  }
  void SerialBrowserUpdateRows(int container, const std::vector<int>& ids) override {
    updated.push_back({container, ids});
  }
  void ShowPatchLine(int line) override { shownLines.push_back(line); }
  void SetPatchSourceText(int line, const std::string& text) override { texts[line] = text; }
  void SerialSettingsArrived(int dev) override {
    (void)dev;
    ++arrivals;
  }

  struct Rows {
    int container;
    std::vector<int> ids;
  };
  int enabled = 1;
  int baudChoice = 0;
  int checkbox = -1;
  std::vector<std::string> menu;
  std::map<int, bool> popupEnabled;
  int popupItem = 0;
  int tab = 1;
  int inputBrowserShown = 0;
  std::vector<Rows> added;
  int removedAll = 0;
  std::vector<int> closed;
  std::vector<int> opened;
  std::vector<Rows> updated;
  std::vector<int> shownLines;
  std::map<int, std::string> texts;
  std::atomic<int> arrivals{0};
};

class RecordingOutput : public OutputObserver {
 public:
  void OutputGenerated(int patchIndex, const _action& a) override { sent.push_back({patchIndex, a.actOutValue}); }
  std::vector<std::pair<int, float>> sent;
};

int InputItem(int board, int input) { return (board + 1) * kSerialRowsPerBoard + input + 1; }

class SerialSources : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSerialDriverState();
    gSerialDiagnostics.store(false);
    gSerialReadCycleMillis.store(5);
    ResetPauseState();
    ResetEngineModel();
    ResetSourceChecks();
    ResetPollingDividers();
    ResetConnectState();
    ResetSerialSources();
    SetSerialHooks(&hooks);
    SetOutputObserver(&out);
    InstallSerialSourceCheck();
  }
  void TearDown() override {
    SetOutputObserver(nullptr);
    ResetEngineModel();
    ResetSerialSources();
    ResetSourceChecks();
    ResetConnectState();
    ResetSerialDriverState();
  }

  FakeBoard& Add(FakeBoard::Id id, const std::string& name) {
    boards.push_back(std::make_unique<FakeBoard>(id));
    EXPECT_TRUE(boards.back()->ok());
    entries.push_back({boards.back()->slavePath(), name});
    finder = std::make_unique<ListSerialDeviceFinder>(entries);
    SetSerialDeviceFinder(finder.get());
    return *boards.back();
  }
  void Remove(size_t k) {
    entries.erase(entries.begin() + static_cast<long>(k));
    finder = std::make_unique<ListSerialDeviceFinder>(entries);
    SetSerialDeviceFinder(finder.get());
  }
  // Runs the GUI side of the settings replies until board b has `inputs` inputs. The reader posts
  // a reply before it calls the hook, and the hook stops the tick's reads until the GUI side runs
  // again, so this also waits for the hook of every reply taken.
  bool Settle(int b, int inputs) {
    return WaitFor([&] {
      repliesTaken += HandleSerialSettingsReplies();
      return SerialDeviceList[b] != nullptr && SerialDeviceList[b]->serDevNumElements == inputs &&
             hooks.arrivals.load() >= repliesTaken && gDontGetRawSerialData.load() == 0;
    });
  }
  // Runs the GUI side of the replies and the tick until line `line` has sent `value`.
  bool TickUntil(int line, float value) {
    return WaitFor([&] {
      repliesTaken += HandleSerialSettingsReplies();
      SrcProcessTask();
      for (const auto& [index, v] : out.sent)
        if (index == line && v == value) return true;
      return false;
    });
  }
  // A driver value of board 0 as the tick would read it.
  bool WaitForInput(int input, float value) {
    return WaitFor([&] { return getInputData(0, input) == value; });
  }
  _action* PlainAction() {
    EXPECT_EQ(CreateAction(nullptr, 2), 1);
    _action* a = ActionList[gMaxActions - 1];
    a->actFilter = 0.0f;
    return a;
  }

  FakeSerialHooks hooks;
  int repliesTaken = 0;
  RecordingOutput out;
  std::vector<std::unique_ptr<FakeBoard>> boards;
  std::vector<SerialDeviceEntry> entries;
  std::unique_ptr<ListSerialDeviceFinder> finder;
};

// The road of one value: a board on a pseudo-terminal, scanned, given the default settings, read
// by two patch lines through the tick.
TEST_F(SerialSources, BoardValuesReachPatchLinesThroughTheTick) {
  FakeBoard& board = Add(FakeBoard::Id::kValid, "usbserial-A7004");
  board.setRawValues({512, 0, 0, 0, 0, 0, 1});
  hooks.baudChoice = 2;
  ScanForSerialDevices();
  ASSERT_EQ(gMaxSerialDevices, 1);
  EXPECT_EQ(gSerialEnabled.load(), 1);
  EXPECT_EQ(gSerialBaudrate, 19200);
  EXPECT_EQ(hooks.checkbox, 1);
  EXPECT_EQ(hooks.menu, std::vector<std::string>{"usbserial-A7004"});
  EXPECT_EQ(gPrefSelectedSer, 0);
  EXPECT_TRUE(hooks.popupEnabled[kSerialSourceItem]);
  ASSERT_EQ(gNumSerialPrefs, 1);
  EXPECT_STREQ(SerialPrefList[0]->serPrefName, "usbserial-A7004");
  EXPECT_EQ(SerialPrefList[0]->serPrefConnected, 1);
  EXPECT_EQ(SerialPrefList[0]->serPrefIndex, 0);
  EXPECT_EQ(SerialDeviceList[0]->serDevPref, SerialPrefList[0]);
  EXPECT_EQ(board.settingsSet.load(), 20);

  ASSERT_TRUE(Settle(0, 20));
  EXPECT_GT(hooks.arrivals.load(), 0);
  const SerialDevice* dev = SerialDeviceList[0];
  const struct {
    int input;
    const char* name;
    char type;
    int pin;
    int bits;
  } inputs[] = {{0, "Analog Pin 0", 'a', 0, 10},
                {5, "Analog Pin 5", 'a', 5, 10},
                {6, "Digital Pin 0", 'd', 0, 1},
                {19, "Digital Pin 13", 'd', 13, 1}};
  for (const auto& c : inputs) {
    SCOPED_TRACE(c.input);
    const _ssrc* e = dev->serDevElements[c.input];
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->ssrcName, c.name);
    EXPECT_EQ(e->ssrcPinType, c.type);
    EXPECT_EQ(e->ssrcPinNumber, c.pin);
    EXPECT_EQ(e->ssrcResolution, c.bits);
    EXPECT_EQ(e->ssrcElemIndex, c.input);
    EXPECT_EQ(e->ssrcPref, SerialPrefList[0]);
  }

  PlainAction();
  ASSERT_EQ(ConnectSerial2Action(0, InputItem(0, 0), kModeFirstAction), kConnectDone);
  ASSERT_EQ(ConnectSerial2Action(1, InputItem(0, 6), kModeFirstAction), kConnectDone);
  ASSERT_EQ(gMaxPatches[0], 2);
  ActionList[0]->actFilter = 0.0f;

  // 10 bits, raw 512: 0.5; a digital pin of 1 bit reads 0 or 1.
  EXPECT_TRUE(TickUntil(0, 0.5f));
  EXPECT_TRUE(TickUntil(1, 1.0f));
  board.setRawValues({1023, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(TickUntil(0, 1023.0f / 1024.0f));
  EXPECT_TRUE(TickUntil(1, 0.0f));

  // A line without a change counts idle ticks.
  const int idle = ActionList[0]->actIdleTicks;
  SrcProcessTask();
  EXPECT_GT(ActionList[0]->actIdleTicks, idle);

  // The display values of an open board row, in user units, and the rows that changed.
  SerialItemNotification(1, kSerialContainerOpened);
  gDontRun.store(true);
  ShowRawSerialData();  // nothing while the engine is paused
  EXPECT_EQ(RawSerialData[0][0], 0.0f);
  gDontRun.store(false);
  ShowRawSerialData();
  EXPECT_FLOAT_EQ(RawSerialData[0][0], 1023.0f / 1024.0f * 127.0f);
  UpdateSerialList();
  ASSERT_FALSE(hooks.updated.empty());
  EXPECT_EQ(hooks.updated.back().container, 1);
  EXPECT_EQ(hooks.updated.back().ids, std::vector<int>{26});
}

// Records read from elsewhere (a configuration) are matched to the boards present by name; the
// records stay where patch lines point, a board without one gets a new one, and settings marked
// as sent are sent again.
TEST_F(SerialSources, MatchingRecordsFromAList) {
  Add(FakeBoard::Id::kValid, "usb-first");
  FakeBoard& second = Add(FakeBoard::Id::kValid, "usb-second");
  ScanForSerialDevices();
  ASSERT_TRUE(Settle(0, 20));
  ASSERT_TRUE(Settle(1, 20));
  SerialPref* const record0 = SerialPrefList[0];

  SerialPref wanted{};
  std::snprintf(wanted.serPrefName, sizeof wanted.serPrefName, "usb-second");
  wanted.serPrefSettingsSent = 1;
  wanted.serPrefConnected = 1;
  SerialPref gone{};
  std::snprintf(gone.serPrefName, sizeof gone.serPrefName, "usb-gone");
  gone.serPrefConnected = 1;
  gone.serPrefDeviceIndex = 0;
  SerialPref* list[kMaxSerialPrefs] = {&wanted, &gone};
  gNumSerialPrefs = 2;
  const int arrivals = hooks.arrivals.load();
  MatchSerialPreferences(list, 1);

  ASSERT_EQ(gNumSerialPrefs, 3);
  EXPECT_EQ(SerialPrefList[0], record0);
  EXPECT_STREQ(SerialPrefList[0]->serPrefName, "usb-second");
  EXPECT_EQ(SerialPrefList[0]->serPrefDeviceIndex, 1);
  EXPECT_EQ(SerialPrefList[0]->serPrefConnected, 1);
  EXPECT_EQ(SerialDeviceList[1]->serDevPref, SerialPrefList[0]);
  EXPECT_EQ(SerialPrefList[1]->serPrefConnected, 0);  // no board of that name
  EXPECT_STREQ(SerialPrefList[2]->serPrefName, "usb-first");
  EXPECT_EQ(SerialPrefList[2]->serPrefIndex, 2);
  EXPECT_EQ(SerialDeviceList[0]->serDevPref, SerialPrefList[2]);
  EXPECT_TRUE(WaitFor([&] { return hooks.arrivals.load() > arrivals; }));
  ASSERT_TRUE(Settle(1, 20));
  EXPECT_EQ(SerialDeviceList[1]->serDevElements[0]->ssrcPref, SerialPrefList[0]);
  EXPECT_EQ(second.settingsSet.load(), 20);
}

// Pushed settings replace the board's inputs: lines on inputs that are gone read nothing, the
// board's record is marked as not sent, an open board row is closed and opened again.
TEST_F(SerialSources, PushedSettingsRebuildTheInputsAndTheLines) {
  FakeBoard& board = Add(FakeBoard::Id::kValid, "usb-board");
  board.setRawValues({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ScanForSerialDevices();
  ASSERT_TRUE(Settle(0, 20));
  SerialDeviceList[0]->serDevPref->serPrefSettingsSent = 1;
  SerialItemNotification(1, kSerialContainerOpened);
  ASSERT_EQ(SerialDeviceList[0]->serDevExpanded, 1);
  ASSERT_EQ(hooks.added.size(), 1u);
  EXPECT_EQ(hooks.added[0].container, 1);
  EXPECT_EQ(hooks.added[0].ids.size(), 20u);
  EXPECT_EQ(hooks.added[0].ids.front(), 26);
  EXPECT_EQ(hooks.added[0].ids.back(), 45);

  PlainAction();
  ASSERT_EQ(ConnectSerial2Action(0, InputItem(0, 1), kModeFirstAction), kConnectDone);   // analog 1
  ASSERT_EQ(ConnectSerial2Action(1, InputItem(0, 10), kModeFirstAction), kConnectDone);  // digital 4
  ASSERT_EQ(ConnectSerial2Action(2, InputItem(0, 2), kModeFirstAction), kConnectDone);   // analog 2
  hooks.shownLines.clear();

  // The board now reports: an input of its own, analog pin 2, analog pin 1 (in that order).
  board.pushSettings({{'x', 7, 8}, {'a', 2, 10}, {'a', 1, 10}});
  ASSERT_TRUE(Settle(0, 3));
  const SerialDevice* dev = SerialDeviceList[0];
  EXPECT_STREQ(dev->serDevElements[0]->ssrcName, "Own Input 7");
  EXPECT_EQ(dev->serDevPref->serPrefSettingsSent, 0);
  EXPECT_EQ(hooks.closed, std::vector<int>{1});
  EXPECT_EQ(hooks.opened, std::vector<int>{1});
  EXPECT_EQ(dev->serDevExpanded, 1);
  EXPECT_EQ(hooks.added.back().ids, (std::vector<int>{26, 27, 28}));
  EXPECT_EQ(hooks.shownLines, (std::vector<int>{0, 1, 2}));

  // Lines follow their pin to its new position; the digital pin is gone.
  const _ssrc* analog1 = PatchData[0][0].patchSrc.serial;
  const _ssrc* digital4 = PatchData[0][1].patchSrc.serial;
  const _ssrc* analog2 = PatchData[0][2].patchSrc.serial;
  EXPECT_EQ(analog1->ssrcNotFound, 0);
  EXPECT_EQ(analog1->ssrcElemIndex, 2);
  EXPECT_EQ(PatchData[0][0].patchSrcSerialID, 2);
  EXPECT_EQ(digital4->ssrcNotFound, 1);
  EXPECT_EQ(analog2->ssrcNotFound, 0);
  EXPECT_EQ(analog2->ssrcElemIndex, 1);

  board.setRawValues({0, 256, 768});
  EXPECT_TRUE(TickUntil(0, 0.75f));
  EXPECT_TRUE(TickUntil(2, 0.25f));
  for (const auto& [line, value] : out.sent) EXPECT_NE(line, 1) << value;
}

// Mode 3 on a digital pin: each press toggles once, however long it is held.
TEST_F(SerialSources, ToggleSwitchesOncePerPressWhileHeld) {
  FakeBoard& board = Add(FakeBoard::Id::kValid, "usb-board");
  ScanForSerialDevices();
  ASSERT_TRUE(Settle(0, 20));
  _action* a = PlainAction();
  a->actBehaveMode = 3;
  ASSERT_EQ(ConnectSerial2Action(0, InputItem(0, 6), kModeFirstAction), kConnectDone);
  a->actFilter = 0.0f;
  a->actBehaveMode = 3;

  auto hold = [&](uint16_t raw, float driverValue) {
    board.setRawValues({0, 0, 0, 0, 0, 0, raw});
    EXPECT_TRUE(WaitForInput(6, driverValue));
    for (int k = 0; k < 20; ++k) SrcProcessTask();
  };
  hold(1, 1.0f);  // press: on
  hold(0, 0.0f);  // release: nothing
  hold(1, 1.0f);  // press: off, and it stays off while held
  hold(0, 0.0f);
  hold(1, 1.0f);  // press: on again
  std::vector<float> values;
  for (const auto& s : out.sent) values.push_back(s.second);
  EXPECT_EQ(values, (std::vector<float>{1.0f, 0.0f, 1.0f}));
}

// Every width the settings accept at every position the board has: an input of one bit reads 0
// or 1 wherever it sits, an input of more bits its raw value over 2^bits. The board streams its
// full-scale value on even positions and 0 on odd ones; a line on a 1-bit input at position 3
// sends 1 through the tick.
TEST_F(SerialSources, EveryWidthReadsItsScaleAtEveryPosition) {
  FakeBoard& board = Add(FakeBoard::Id::kValid, "usb-board");
  ScanForSerialDevices();
  ASSERT_TRUE(Settle(0, 20));
  constexpr int kInputs = 20;
  for (int bits = 1; bits <= kSerialMaxResolutionBits; ++bits) {
    SCOPED_TRACE(bits);
    std::vector<std::tuple<char, int, int>> inputs;
    for (int k = 0; k < kInputs; ++k) inputs.emplace_back(bits == 1 ? 'd' : 'a', k, bits);
    const uint16_t full = bits >= 16 ? 0xFFFF : static_cast<uint16_t>((1u << bits) - 1);
    std::vector<uint16_t> raws;
    for (int k = 0; k < kInputs; ++k) raws.push_back(k % 2 == 0 ? full : 0);
    board.setRawValues(raws);
    board.pushSettings(inputs);
    ASSERT_TRUE(Settle(0, kInputs));
    const float expected =
        bits == 1 ? 1.0f : static_cast<float>(std::ldexp(static_cast<double>(full), -bits));
    for (int k = 0; k < kInputs; ++k) {
      EXPECT_TRUE(WaitForInput(k, k % 2 == 0 ? expected : 0.0f))
          << "position " << k << " reads " << getInputData(0, k);
    }
  }

  // The last settings of one bit through a patch line.
  std::vector<std::tuple<char, int, int>> digital;
  for (int k = 0; k < kInputs; ++k) digital.emplace_back('d', k, 1);
  board.setRawValues({0, 0, 0, 1});
  board.pushSettings(digital);
  // The count of inputs stays 20: wait until the records show the new settings.
  ASSERT_TRUE(WaitFor([&] {
    repliesTaken += HandleSerialSettingsReplies();
    const _ssrc* e = SerialDeviceList[0]->serDevElements[3];
    return e != nullptr && e->ssrcPinType == 'd' && e->ssrcResolution == 1;
  }));
  ASSERT_TRUE(WaitForInput(3, 1.0f));
  PlainAction();
  ASSERT_EQ(ConnectSerial2Action(0, InputItem(0, 3), kModeFirstAction), kConnectDone);
  ActionList[0]->actFilter = 0.0f;
  EXPECT_TRUE(TickUntil(0, 1.0f));
}

// Records are matched by name across scans: a board found again takes its record, a record
// whose board is gone is no longer connected and its lines read nothing.
TEST_F(SerialSources, RescanMatchesRecordsByNameAndDropsAbsentBoards) {
  Add(FakeBoard::Id::kValid, "usb-first");
  Add(FakeBoard::Id::kValid, "usb-second");
  ScanForSerialDevices();
  ASSERT_EQ(gMaxSerialDevices, 2);
  ASSERT_TRUE(Settle(0, 20));
  ASSERT_TRUE(Settle(1, 20));
  ASSERT_EQ(gNumSerialPrefs, 2);
  SerialPref* first = SerialPrefList[0];
  SerialPref* second = SerialPrefList[1];
  PlainAction();
  ASSERT_EQ(ConnectSerial2Action(0, InputItem(0, 0), kModeFirstAction), kConnectDone);
  ASSERT_EQ(ConnectSerial2Action(1, InputItem(1, 0), kModeFirstAction), kConnectDone);

  // The first board is unplugged; the second moves to index 0 and keeps its record.
  Remove(0);
  hooks.added.clear();
  RebuildSerialDeviceList();
  ASSERT_EQ(gMaxSerialDevices, 1);
  EXPECT_EQ(hooks.removedAll, 1);
  ASSERT_EQ(hooks.added.size(), 1u);
  EXPECT_EQ(hooks.added[0].ids, std::vector<int>{1});
  EXPECT_TRUE(hooks.popupEnabled[kSerialSourceItem]);  // enabled again after the rebuild
  ASSERT_TRUE(Settle(0, 20));
  EXPECT_EQ(gNumSerialPrefs, 2);
  EXPECT_EQ(SerialPrefList[0], first);
  EXPECT_EQ(SerialDeviceList[0]->serDevPref, second);
  EXPECT_EQ(second->serPrefDeviceIndex, 0);
  EXPECT_EQ(second->serPrefConnected, 1);
  EXPECT_EQ(first->serPrefConnected, 0);
  EXPECT_EQ(PatchData[0][0].patchSrc.serial->ssrcNotFound, 1);  // its board is gone
  EXPECT_EQ(PatchData[0][1].patchSrc.serial->ssrcNotFound, 0);

  // A board with a name already listed takes that record.
  Add(FakeBoard::Id::kValid, "usb-first");
  RebuildSerialDeviceList();
  ASSERT_EQ(gMaxSerialDevices, 2);
  EXPECT_EQ(gNumSerialPrefs, 2);
  EXPECT_EQ(SerialDeviceList[1]->serDevPref, first);
  EXPECT_EQ(first->serPrefDeviceIndex, 1);
  ASSERT_TRUE(Settle(1, 20));
  EXPECT_EQ(PatchData[0][0].patchSrc.serial->ssrcNotFound, 0);
}

// With ten names listed, a new name takes over a record whose board is absent and that no line
// uses; with none free its board still works, on a record outside the list.
TEST_F(SerialSources, EleventhBoardNameReusesAFreeRecord) {
  for (int k = 0; k < kMaxSerialPrefs; ++k) {
    SerialPrefList[k] = new SerialPref{};
    const std::string name = "old-" + std::to_string(k);
    std::snprintf(SerialPrefList[k]->serPrefName, sizeof SerialPrefList[k]->serPrefName, "%s", name.c_str());
    SerialPrefList[k]->serPrefIndex = k;
    SerialPrefList[k]->serPrefConnected = 1;  // stale: no such board is present
  }
  gNumSerialPrefs = kMaxSerialPrefs;
  // Lines use records 0 and 1.
  PlainAction();
  for (int l = 0; l < 2; ++l) {
    PatchRecord& line = PatchData[0][l];
    line.patchSrcType = kSrcSerial;
    line.patchSrc.serial = new _ssrc{};
    line.patchSrc.serial->ssrcPref = SerialPrefList[l];
    line.patchAction = ActionList[0];
    gMaxPatches[0] = l + 1;
  }

  Add(FakeBoard::Id::kValid, "usb-new");
  ScanForSerialDevices();
  ASSERT_EQ(gMaxSerialDevices, 1);
  EXPECT_EQ(gNumSerialPrefs, kMaxSerialPrefs);
  EXPECT_EQ(SerialDeviceList[0]->serDevPref, SerialPrefList[2]);
  EXPECT_STREQ(SerialPrefList[2]->serPrefName, "usb-new");
  EXPECT_EQ(SerialPrefList[2]->serPrefIndex, 2);
  ASSERT_TRUE(Settle(0, 20));
  EXPECT_EQ(PatchData[0][0].patchSrc.serial->ssrcNotFound, 1);  // its board is absent

  // Every record in use: the board gets a record of its own outside the list.
  for (int l = 2; l < kMaxSerialPrefs; ++l) {
    PatchRecord& line = PatchData[0][l];
    line.patchSrcType = kSrcSerial;
    line.patchSrc.serial = new _ssrc{};
    line.patchSrc.serial->ssrcPref = SerialPrefList[l];
    line.patchAction = ActionList[0];
    gMaxPatches[0] = l + 1;
  }
  Remove(0);
  Add(FakeBoard::Id::kValid, "usb-newer");
  RebuildSerialDeviceList();
  ASSERT_EQ(gMaxSerialDevices, 1);
  const SerialPref* spare = SerialDeviceList[0]->serDevPref;
  ASSERT_NE(spare, nullptr);
  EXPECT_STREQ(spare->serPrefName, "usb-newer");
  EXPECT_EQ(spare->serPrefIndex, -1);
  for (int k = 0; k < kMaxSerialPrefs; ++k) EXPECT_NE(SerialPrefList[k], spare);
  ASSERT_TRUE(Settle(0, 20));
  ASSERT_EQ(ConnectSerial2Action(kMaxSerialPrefs, InputItem(0, 0), kModeFirstAction), kConnectDone);
  ASSERT_EQ(gMaxPatches[0], kMaxSerialPrefs + 1);
  EXPECT_EQ(PatchData[0][gMaxPatches[0] - 1].patchSrc.serial->ssrcPref, spare);
}

TEST_F(SerialSources, NoValidBoardSwitchesSerialInputOff) {
  Add(FakeBoard::Id::kOther, "usb-other-firmware");
  ScanForSerialDevices();
  EXPECT_EQ(gMaxSerialDevices, 0);
  EXPECT_EQ(gSerialEnabled.load(), 0);
  EXPECT_EQ(hooks.checkbox, 0);
  EXPECT_EQ(gDontGetRawSerialData.load(), 0);

  // With the preference off a scan does nothing at all.
  hooks.enabled = 0;
  hooks.checkbox = -1;
  ScanForSerialDevices();
  EXPECT_EQ(hooks.checkbox, -1);
}

// Switching the preference off releases the boards, disables the browser and leaves the lines
// not found; switching it on scans again.
TEST_F(SerialSources, FollowsThePreferenceOnAndOff) {
  Add(FakeBoard::Id::kValid, "usb-board");
  EXPECT_EQ(FollowSerialPreferences(), 1);
  ASSERT_TRUE(Settle(0, 20));
  PlainAction();
  ASSERT_EQ(ConnectSerial2Action(0, InputItem(0, 0), kModeFirstAction), kConnectDone);

  hooks.enabled = 0;
  hooks.tab = 1;
  hooks.inputBrowserShown = 0;
  EXPECT_EQ(FollowSerialPreferences(), 0);
  EXPECT_EQ(gMaxSerialDevices, 0);
  EXPECT_EQ(deviceCount.load(), 0);
  EXPECT_FALSE(hooks.popupEnabled[kSerialSourceItem]);
  EXPECT_EQ(hooks.popupItem, 1);
  EXPECT_EQ(hooks.inputBrowserShown, 1);
  EXPECT_EQ(PatchData[0][0].patchSrc.serial->ssrcNotFound, 1);
  EXPECT_FALSE(GetRawData(PatchData[0][0].patchSrc.serial));

  hooks.enabled = 1;
  EXPECT_EQ(FollowSerialPreferences(), 1);
  ASSERT_TRUE(Settle(0, 20));
  EXPECT_EQ(PatchData[0][0].patchSrc.serial->ssrcNotFound, 0);
}

// Question 9 when another board is chosen after the pin settings were edited: "Yes" sends the
// settings to the board selected before, "No" drops the edits.
TEST_F(SerialSources, EditedPinSettingsAreSentOrDroppedByQuestion9) {
  FakeBoard& board = Add(FakeBoard::Id::kValid, "usb-board");
  ScanForSerialDevices();
  ASSERT_TRUE(Settle(0, 20));
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped(&alerts);

  // Nothing edited: no question.
  SelectSerialPrefBoard(1);
  EXPECT_TRUE(alerts.shown.empty());

  const struct {
    int answer;  // 1 "Yes", 2 "No"
    bool sent;
  } cases[] = {{2, false}, {1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    SerialPref* pref = SerialDeviceList[0]->serDevPref;
    pref->serPrefSettingsSent = 0;
    SetSerialPinEnabled(3, false);
    SetSerialPinEnabled(19, false);
    EXPECT_EQ(gChangedSerialInputs, 1);
    EXPECT_EQ(pref->DigitalPinEnabled[13], 0);
    const int arrivals = hooks.arrivals.load();
    alerts.answers.push_back(c.answer);
    SelectSerialPrefBoard(1);
    ASSERT_EQ(alerts.shown.size(), c.sent ? 2u : 1u);
    EXPECT_EQ(alerts.shown.back().title, "Change Input Settings");
    EXPECT_EQ(gChangedSerialInputs, 0);
    EXPECT_EQ(pref->serPrefSettingsSent, c.sent ? 1 : 0);
    EXPECT_EQ(pref->AnalogPinEnabled[3], c.sent ? 1 : 0);
    if (c.sent) {
      EXPECT_TRUE(WaitFor([&] { return hooks.arrivals.load() > arrivals; }));
      EXPECT_TRUE(Settle(0, 20));
      EXPECT_TRUE(WaitFor([&] { return board.streaming.load(); }));
    }
  }
}

// ---- Browser item data, drags and names (no boards needed) ------------------------------------

class SerialBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConnectState();
    ResetSerialSources();
    SetSerialHooks(&hooks);
    // Two boards: "usbserial-A7004" with the 20 default inputs, "nano" with 2.
    const char* names[] = {"usbserial-A7004", "nano"};
    const int counts[] = {20, 2};
    for (int b = 0; b < 2; ++b) {
      auto* d = new SerialDevice{};
      std::snprintf(d->serDevName, sizeof d->serDevName, "%s", names[b]);
      d->serDevPortIndex = b;
      d->serDevNumElements = counts[b];
      for (int i = 0; i < counts[b]; ++i) {
        auto* e = new _ssrc{};
        std::snprintf(e->ssrcName, sizeof e->ssrcName, "%s %d", i < 6 ? "Analog Pin" : "Digital Pin",
                      i < 6 ? i : i - 6);
        e->ssrcElemIndex = i;
        d->serDevElements[i] = e;
      }
      SerialDeviceList[b] = d;
    }
    gMaxSerialDevices = 2;
  }
  void TearDown() override {
    ResetSerialSources();
    ResetConnectState();
  }
  FakeSerialHooks hooks;
};

TEST_F(SerialBrowser, ItemDataByRow) {
  RawSerialData[1][1] = 0.5f;
  const struct {
    int item;
    SerialItemProperty property;
    bool filled;
    std::string text;
    int parent;
    bool container;
  } cases[] = {
      {1, SerialItemProperty::kNameColumn, true, "usbserial-A7004", 0, false},
      {2, SerialItemProperty::kIsContainer, true, "", 0, true},
      {2, SerialItemProperty::kParentContainer, true, "", 0, false},
      {26, SerialItemProperty::kNameColumn, true, "Analog Pin 0", 0, false},
      {45, SerialItemProperty::kNameColumn, true, "Digital Pin 13", 0, false},
      {51, SerialItemProperty::kNameColumn, true, "Analog Pin 0", 0, false},
      {52, SerialItemProperty::kParentContainer, true, "", 2, false},
      {52, SerialItemProperty::kValueColumn, true, "0.50", 0, false},
      {52, SerialItemProperty::kIsContainer, true, "", 0, false},
      {3, SerialItemProperty::kNameColumn, false, "", 0, false},   // no third board
      {46, SerialItemProperty::kNameColumn, false, "", 0, false},  // beyond board 1's inputs
      {50, SerialItemProperty::kNameColumn, false, "", 0, false},  // not an input row
      {53, SerialItemProperty::kNameColumn, false, "", 0, false},  // board 2 has 2 inputs
      {76, SerialItemProperty::kNameColumn, false, "", 0, false},  // no board 3
      {-5, SerialItemProperty::kNameColumn, false, "", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    SerialItemData data;
    EXPECT_EQ(SerialGetSetItemData(c.item, c.property, &data, false), 0);
    EXPECT_EQ(data.filled, c.filled);
    EXPECT_EQ(data.text, c.text);
    EXPECT_EQ(data.parent, c.parent);
    EXPECT_EQ(data.isContainer, c.container);
  }
  SerialItemData data;
  EXPECT_EQ(SerialGetSetItemData(26, SerialItemProperty::kNameColumn, &data, true),
            kSerialPropertyNotSupported);
}

TEST_F(SerialBrowser, DragItemsAndTheirState) {
  const struct {
    int item;
    bool ok;
    const char* text;
    int wholeBoard;
  } cases[] = {
      {1, true, "usbseria: Analog Pin 0", 1},
      {26, true, "usbseria: Analog Pin 0", 0},
      {57, true, "nano Digital Pin 0", 0},  // board 2, input 7: 2 x 25 + 7
      {32, true, "usbseria: Digital Pin 0", 0},
      {0, false, "", 0},
      {3, false, "", 0},   // above the boards present
      {11, false, "", 0},
      {58, false, "", 0},  // board 2 has 7 inputs
      {100, false, "", 0},
  };
  SerialDeviceList[1]->serDevNumElements = 7;
  for (int i = 2; i < 7; ++i) {
    SerialDeviceList[1]->serDevElements[i] = new _ssrc{};
    std::snprintf(SerialDeviceList[1]->serDevElements[i]->ssrcName, 64, "Digital Pin %d", i - 6);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    gDeviceDragged = gWiiDragged = gVideoDragged = 1;
    gSerialDragged = 7;
    gItemDragged = -1;
    std::string text;
    EXPECT_EQ(SerialAddDragItem(c.item, &text), c.ok);
    if (!c.ok) {
      EXPECT_EQ(gItemDragged, -1);
      continue;
    }
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(gItemDragged, c.item);
    EXPECT_EQ(gDragType, kSrcSerial);
    EXPECT_EQ(gSerialDragged, c.wholeBoard);
    EXPECT_EQ(gDeviceDragged + gWiiDragged + gVideoDragged, 0);
  }
  EXPECT_EQ(SerialBoardLabel("nano1234"), "nano1234:");
  EXPECT_EQ(SerialBoardLabel("nano123"), "nano123");
}

// A whole board dropped on line 10 names lines 10 to 24, each after its own input.
TEST_F(SerialBrowser, WholeBoardNamesFillThePageFromTheLine) {
  SetSerialElementNames(10, 0);
  ASSERT_EQ(hooks.texts.size(), 15u);
  EXPECT_EQ(hooks.texts.begin()->first, 10);
  EXPECT_EQ(hooks.texts[10], "usbseria: Analog Pin 0");
  EXPECT_EQ(hooks.texts[16], "usbseria: Digital Pin 0");
  EXPECT_EQ(hooks.texts[24], "usbseria: Digital Pin 8");
  hooks.texts.clear();
  SetSerialElementNames(23, 1);
  EXPECT_EQ(hooks.texts, (std::map<int, std::string>{{23, "nano Analog Pin 0"}, {24, "nano Analog Pin 1"}}));
  hooks.texts.clear();
  SetSerialElementNames(0, 2);
  SetSerialElementNames(-1, 0);
  EXPECT_TRUE(hooks.texts.empty());
}

// Opening the target adds the board rows, opening a board its inputs; the display values change
// only rows that changed, one update per board.
TEST_F(SerialBrowser, NotificationsAndChangedRows) {
  SerialItemNotification(kSerialBrowserTarget, kSerialContainerOpened);
  ASSERT_EQ(hooks.added.size(), 1u);
  EXPECT_EQ(hooks.added[0].container, 0);
  EXPECT_EQ(hooks.added[0].ids, (std::vector<int>{1, 2}));
  SerialItemNotification(2, kSerialContainerOpened);
  EXPECT_EQ(SerialDeviceList[1]->serDevExpanded, 1);
  EXPECT_EQ(hooks.added[1].ids, (std::vector<int>{51, 52}));
  SerialItemNotification(2, kSerialContainerClosed);
  EXPECT_EQ(SerialDeviceList[1]->serDevExpanded, 0);

  RawSerialData[0][3] = 12.0f;
  RawSerialData[1][1] = 127.0f;
  UpdateSerialList();
  ASSERT_EQ(hooks.updated.size(), 2u);
  EXPECT_EQ(hooks.updated[0].container, 1);
  EXPECT_EQ(hooks.updated[0].ids, std::vector<int>{29});
  EXPECT_EQ(hooks.updated[1].ids, std::vector<int>{52});
  hooks.updated.clear();
  UpdateSerialList();
  EXPECT_TRUE(hooks.updated.empty());
}

}  // namespace
}  // namespace zm
