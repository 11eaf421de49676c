/*
 * Unit tests of the WandLink C interface, run through the WandLinkTest fixture and its scripted
 * FakeWiiDriver. Each test creates a receiver, starts searches in slots, makes the fake driver
 * discover, disconnect or report errors, and checks the state codes, element names, values, alerts
 * and log lines that result. The state codes are 0 idle, 1 searching, 2 connected and 3 connected
 * with a Nunchuk. WiiRemoteState is the poll that notices expansion changes and battery readings,
 * so several tests change the fake remote and then poll before checking. Tests that loop over
 * cases release the receiver and clear driver.discoveries at the end of each round, so the next
 * Init starts from fresh discovery objects.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>

#include <cerrno>
#include <climits>
#include <functional>

#include "tests/wandlink/wandlink_fixture.h"

namespace zm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// These are the exact texts compared against the recorded alert messages, so any change of wording
// in the module must be made here as well.
constexpr const char* kBluetoothAlert = "Bluetooth not available for Wii Remote";
constexpr const char* kStartedAlert = "Wii inquiry is started or already running!";
constexpr const char* kStartFailedAlert = "Error: Could not start inquiry!";
constexpr const char* kConnectAlert = "Error when connecting WiiRemote";
constexpr const char* kBatteryAlert = "Warning: Battery level low!";

TEST_F(WandLinkTest, ElementNamesTypesAndValueSlotsAreTheStoredOnes) {
  Init();
  struct Row {
    const char* name;
    int valueSlot;
    int type;
  };
  // The expected table is in element order, and valueSlot is the index that gWiiControlIDs gives
  // each element into the value array. Button slots 0–12 and axis slots 13–22 therefore
  // interleave: Nunchuk Z and C use slots 11 and 12 although they are listed after the IR axes.
  // The trailing space in the IR X name is part of the stored name.
  const Row rows[kWiiElementCount] = {
      {"Button #A", 0, 1},          {"Button #B", 1, 1},           {"Button #1", 2, 1},
      {"Button #2", 3, 1},          {"Button #-", 4, 1},           {"Button #Home", 5, 1},
      {"Button #+", 6, 1},          {"Button #Up", 7, 1},          {"Button #Down", 8, 1},
      {"Button #Left", 9, 1},       {"Button #Right", 10, 1},      {"Acceleration #X", 13, 2},
      {"Acceleration #Y", 14, 2},   {"Acceleration #Z", 15, 2},    {"IR Point #X-Axis ", 16, 2},
      {"IR Point #Y-Axis", 17, 2},  {"Nunc Button #Z", 11, 1},     {"Nunc Button C", 12, 1},
      {"Nunc Accel #X", 18, 2},     {"Nunc Accel #Y", 19, 2},      {"Nunc Accel #Z", 20, 2},
      {"Nunc Joystick X-Axis", 21, 2}, {"Nunc Joystick Y-Axis", 22, 2},
  };
  Connect(1, /*nunchuk=*/true);
  ASSERT_EQ(WiiRemoteState(1), 3);
  const auto names = Elements(1);
  // The 23 names are the 16 remote elements plus the 7 Nunchuk elements, and they are listed only
  // while the state is 3.
  ASSERT_EQ(names.size(), 23u);
  for (int e = 0; e < kWiiElementCount; ++e) {
    SCOPED_TRACE(e);
    EXPECT_EQ(names[e], rows[e].name);
    EXPECT_EQ(GetTypeOfWiiElement(e), rows[e].type);
    EXPECT_EQ(gWiiControlIDs[e], rows[e].valueSlot);
  }
  // Each value slot is reached through its element: a button press on number n shows at the
  // element whose slot is n.
  WiiRemoteDelegate* d = DelegateOf(1);
  // Each button element is pressed through the button number equal to its slot. For example, Nunc
  // Button #Z (element 16, slot 11) is pressed as button 11 and read back at element 16 of slot 1,
  // while slot 0, which has no remote, keeps 0.
  for (int e = 0; e < kWiiElementCount; ++e) {
    if (rows[e].type != 1) continue;
    d->buttonChanged(static_cast<uint16_t>(rows[e].valueSlot), true, nullptr);
    EXPECT_EQ(GetValueOfWiiElement(e, 1), 1.0f) << rows[e].name;
    EXPECT_EQ(GetValueOfWiiElement(e, 0), 0.0f) << "another slot stays untouched";
  }
}

// Walks slot 0 through idle, searching, connected, connected with a Nunchuk, back to connected and
// then idle, checking the element list in each state.
TEST_F(WandLinkTest, StateFollowsSearchConnectionNunchukAndDisconnection) {
  Init();
  EXPECT_EQ(WiiRemoteState(0), 0);
  EXPECT_EQ(GetWiiElements(0), nullptr);
  ASSERT_EQ(CheckWiiInquiry(0, 0), 1);
  EXPECT_EQ(WiiRemoteState(0), 1);
  EXPECT_EQ(GetWiiElements(0), nullptr) << "no names while only searching";
  // Asking for names while the slot is only searching logs this line and returns null instead of a
  // list.
  EXPECT_TRUE(Logged("Error: WiiElements == NULL 2"));

  // Discovery switches on motion and IR reporting on the remote and stops the search.
  auto remote = driver.Discover(0);
  EXPECT_TRUE(remote->motionEnabled);
  EXPECT_TRUE(remote->irEnabled);
  EXPECT_FALSE(driver.discovery(0)->running) << "a found remote ends the search";
  EXPECT_EQ(WiiRemoteState(0), 2);
  EXPECT_EQ(Elements(0).size(), 16u);

  remote->expansionAttached = true;
  // The expansion flag is read only by WiiRemoteState, so a GetWiiElements call before the poll
  // still lists 16 names. The poll then enables the port and the list grows to 23.
  EXPECT_EQ(Elements(0).size(), 16u) << "the plug-in is seen at the next poll";
  EXPECT_EQ(WiiRemoteState(0), 3);
  EXPECT_TRUE(remote->expansionEnabled);
  EXPECT_EQ(Elements(0).size(), 23u);

  remote->expansionAttached = false;
  // Unplugging is also seen only at the poll, which disables the port; the list drops back to 16
  // names, ending with the last IR element.
  EXPECT_EQ(WiiRemoteState(0), 2);
  EXPECT_FALSE(remote->expansionEnabled);
  const auto names = Elements(0);
  ASSERT_EQ(names.size(), 16u);
  EXPECT_EQ(names.back(), "IR Point #Y-Axis");

  // Disconnection destroys the remote and returns the slot to idle without raising any alert.
  driver.Disconnect(0, remote);
  EXPECT_TRUE(remote->destroyed);
  EXPECT_EQ(WiiRemoteState(0), 0);
  EXPECT_EQ(GetWiiElements(0), nullptr);
  EXPECT_THAT(alerts(), IsEmpty());
}

// Each case brings slot 0 to searching or connected, applies one event, and expects idle.
// Restoring the adapter afterwards must not revive the slot, which stays idle until a new
// CheckWiiInquiry.
TEST_F(WandLinkTest, SearchingAndConnectedSlotsFallBackToIdle) {
  struct Case {
    const char* what;
    bool connectFirst;
    std::function<void(FakeWiiDriver&)> event;
  };
  const Case cases[] = {
      {"discovery error", false, [](FakeWiiDriver& d) { d.ReportError(0, kWiiErrorGone); }},
      {"search stopped", false, [](FakeWiiDriver&) { EXPECT_EQ(StopWiiInquiry(0), 1); }},
      {"adapter removed", false, [](FakeWiiDriver& d) { d.available = false; }},
      {"adapter off", false, [](FakeWiiDriver& d) { d.poweredOn = false; }},
      {"connected, adapter removed", true, [](FakeWiiDriver& d) { d.available = false; }},
      {"connected, adapter off", true, [](FakeWiiDriver& d) { d.poweredOn = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The adapter is switched back on before each Init because the previous case may have left it
    // removed or off.
    driver.available = driver.poweredOn = true;
    Init();
    ASSERT_EQ(CheckWiiInquiry(0, 0), 1);
    if (c.connectFirst) {
      driver.Discover(0);
      ASSERT_EQ(WiiRemoteState(0), 2);
    } else {
      ASSERT_EQ(WiiRemoteState(0), 1);
    }
    c.event(driver);
    EXPECT_EQ(WiiRemoteState(0), 0);
    driver.available = driver.poweredOn = true;
    EXPECT_EQ(WiiRemoteState(0), 0) << "idle until the next search starts";
    ASSERT_EQ(ReleaseWandLinkReceiver(), 0);
    // Clearing the recorded discoveries makes driver.discovery(0) refer to the next receiver's
    // objects.
    driver.discoveries.clear();
  }
  EXPECT_THAT(alerts(), IsEmpty());
}

// Each step sets the adapter's presence and the driver's start result, calls CheckWiiInquiry with
// the step's alerts flag, and compares the return value, the alert messages and the state. A quiet
// call stays silent until some search has succeeded; after that, its first failure warns once. In
// case two: a success, then a failure that warns, a second failure that is silent, a success that
// re-arms the warning, and a start result of 7 that warns again.
TEST_F(WandLinkTest, SearchAlertsFollowTheWarningRules) {
  struct Step {
    bool available;
    int startResult;
    char alerts;
    int result;
    std::vector<std::string> shown;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"quiet searches before any success stay silent",
       {{false, 0, 0, 0, {}}, {true, 5, 0, 0, {}}, {false, 0, 0, 0, {}}}},
      {"a quiet search warns once after a success",
       {{true, 0, 0, 1, {}}, {false, 0, 0, 0, {kBluetoothAlert}}, {false, 0, 0, 0, {}},
        {true, 0, 0, 1, {}}, {true, 7, 0, 0, {kBluetoothAlert}}}},
      {"with alerts on, no adapter warns every time",
       {{false, 0, 1, 0, {kBluetoothAlert}}, {false, 0, 1, 0, {kBluetoothAlert}}}},
      {"with alerts on, a failed start raises two alerts",
       {{true, 3, 1, 0, {kStartFailedAlert, kBluetoothAlert}}}},
      {"with alerts on, a start is confirmed", {{true, 0, 1, 1, {kStartedAlert}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Init();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& s = c.steps[i];
      alerts().clear();
      driver.available = s.available;
      driver.startResult = s.startResult;
      EXPECT_EQ(CheckWiiInquiry(0, s.alerts), s.result);
      EXPECT_EQ(AlertMessages(), s.shown);
      // The return value matches the state: 1 (searching) after a successful start, 0 (idle) after
      // a failure.
      EXPECT_EQ(WiiRemoteState(0), s.result);
    }
    ReleaseWandLinkReceiver();
    driver.discoveries.clear();
  }
}

// A confirmed start raises an informational alert. A failed start raises two warnings and stops
// that slot's discovery exactly once.
TEST_F(WandLinkTest, AlertStylesAndStopOnFailure) {
  Init();
  ASSERT_EQ(CheckWiiInquiry(2, 1), 1);
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0].style, kWandLinkAlertInformational);
  alerts().clear();
  // A nonzero startResult makes the fake driver's start call fail.
  driver.startResult = 1;
  const int stopsBefore = driver.discovery(2)->stops;
  EXPECT_EQ(CheckWiiInquiry(2, 1), 0);
  ASSERT_EQ(alerts().size(), 2u);
  EXPECT_EQ(alerts()[0].style, kWandLinkAlertWarning);
  EXPECT_EQ(alerts()[1].style, kWandLinkAlertWarning);
  EXPECT_EQ(driver.discovery(2)->stops, stopsBefore + 1) << "the failed search is stopped";
}

// Only the two codes marked true raise the reconnect advice and close the remote once. Every code
// returns the slot to idle, but the others do so silently and without closing the remote.
TEST_F(WandLinkTest, ConnectionErrorsAlertOnlyForTheTwoConnectCodes) {
  struct Case {
    int code;
    bool alerts;
  };
  const Case cases[] = {{0x10000003, true},
                        {static_cast<int>(0xE00002C1u), true},
                        {31, false},
                        {42, false},
                        {static_cast<int>(0xE00002D7u), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Init();
    auto remote = Connect(0);
    alerts().clear();
    driver.ReportError(0, c.code);
    // The state goes to idle whether or not the code raises an alert.
    EXPECT_EQ(WiiRemoteState(0), 0);
    if (c.alerts) {
      ASSERT_EQ(alerts().size(), 1u);
      EXPECT_EQ(alerts()[0].message, kConnectAlert);
      EXPECT_EQ(alerts()[0].informative,
                "Try to:\n 1.Disconnect Wii by holding the 'Power' button\n 2.For PPC: Wait for "
                "some time(min 2-3min)\n 3.Reconnect Wii by pressing 1&2 .");
      EXPECT_EQ(remote->closeCalls, 1);
    } else {
      EXPECT_THAT(alerts(), IsEmpty());
      EXPECT_EQ(remote->closeCalls, 0);
    }
    // After the search ended, further errors are ignored.
    alerts().clear();
    driver.ReportError(0, kWiiErrorConnectFailed);
    EXPECT_THAT(alerts(), IsEmpty());
    ReleaseWandLinkReceiver();
    driver.discoveries.clear();
  }
}

// An error on slot 1 arrives from inside the handler while slot 0's alert is showing. It still
// idles slot 1 but adds no second alert, and a later error on slot 1 is ignored because its search
// has already ended.
TEST_F(WandLinkTest, ConnectionErrorWhileItsAlertIsShownRaisesNoSecondAlert) {
  Init();
  ASSERT_EQ(CheckWiiInquiry(0, 0), 1);
  ASSERT_EQ(CheckWiiInquiry(1, 0), 1);
  bool once = false;
  // The hook runs inside RecordAlert, so the nested ReportError happens before the first alert's
  // handler returns. The once flag stops the hook from firing again.
  onAlert() = [&] {
    if (once) return;
    once = true;
    driver.ReportError(1, kWiiErrorConnectFailed);  // arrives while the alert is on screen
  };
  driver.ReportError(0, kWiiErrorNotPermitted);
  EXPECT_THAT(AlertMessages(), ElementsAre(kConnectAlert));
  EXPECT_EQ(WiiRemoteState(1), 0);
  onAlert() = nullptr;
  driver.ReportError(1, kWiiErrorConnectFailed);
  EXPECT_EQ(alerts().size(), 1u) << "slot 1's search already ended";
}

// Among known levels only 0.15 warns and 0.2 does not, so 0.2 is not treated as low. A level of
// 0.0 counts as not yet known and raises nothing.
TEST_F(WandLinkTest, BatteryIsWarnedOncePerConnectionWhenKnownAndLow) {
  struct Case {
    double level;
    bool warns;
  };
  for (const Case c : {Case{0.0, false}, Case{0.15, true}, Case{0.2, false}, Case{0.9, false}}) {
    SCOPED_TRACE(c.level);
    Init();
    auto remote = Connect(2);
    remote->battery = c.level;
    // Two polls followed by an explicit battery check still give at most one alert for the
    // connection.
    EXPECT_EQ(WiiRemoteState(2), 2);
    EXPECT_EQ(WiiRemoteState(2), 2);
    CheckWiiBatteryLevel(2);
    if (c.warns) {
      ASSERT_EQ(alerts().size(), 1u);
      EXPECT_EQ(alerts()[0].message, kBatteryAlert);
      // Slot 2 appears as No 3 because the informative text counts remotes from one.
      EXPECT_EQ(alerts()[0].informative, "The battery of the Wii Remote No 3 might be empty soon.");
      EXPECT_EQ(alerts()[0].style, kWandLinkAlertWarning);
    } else {
      EXPECT_THAT(alerts(), IsEmpty());
    }
    alerts().clear();
    // 0.0 is "not known yet": a later reading is still checked.
    remote->battery = 0.1;
    WiiRemoteState(2);
    // For a known first level the connection is already checked, so a later 0.1 stays silent.
    // After 0.0 the first real reading is the one that warns.
    EXPECT_EQ(alerts().size(), c.level == 0.0 ? 1u : 0u);
    // A new connection is checked again.
    alerts().clear();
    // Disconnecting and reconnecting starts a new connection, which resets the once-per-connection
    // check, so 0.1 warns again.
    driver.Disconnect(2, remote);
    auto again = Connect(2);
    again->battery = 0.1;
    WiiRemoteState(2);
    EXPECT_EQ(alerts().size(), 1u);
    alerts().clear();
    ReleaseWandLinkReceiver();
    driver.discoveries.clear();
  }
}

TEST_F(WandLinkTest, NunchukAtConnectionListsTwentyThreeAndSwitchesBothWays) {
  Init();
  auto remote = Connect(0, /*nunchuk=*/true);
  EXPECT_TRUE(remote->expansionEnabled);
  EXPECT_EQ(WiiRemoteState(0), 3);
  EXPECT_EQ(Elements(0).size(), 23u);
  // Two rounds show the switch works repeatedly in both directions. The Nunchuk names sit at
  // positions 16 to 22.
  for (int round = 0; round < 2; ++round) {
    remote->expansionAttached = false;
    EXPECT_EQ(WiiRemoteState(0), 2);
    EXPECT_EQ(Elements(0).size(), 16u);
    remote->expansionAttached = true;
    EXPECT_EQ(WiiRemoteState(0), 3);
    const auto names = Elements(0);
    ASSERT_EQ(names.size(), 23u);
    EXPECT_EQ(names[16], "Nunc Button #Z");
    EXPECT_EQ(names[22], "Nunc Joystick Y-Axis");
  }
  // A new remote with a Nunchuk while the names are still listed gets its port enabled too.
  driver.Disconnect(0, remote);
  auto next = Connect(0, /*nunchuk=*/true);
  EXPECT_TRUE(next->expansionEnabled);
  EXPECT_EQ(WiiRemoteState(0), 3);
  EXPECT_EQ(Elements(0).size(), 23u);
  // And one without a Nunchuk drops the names at the next poll.
  driver.Disconnect(0, next);
  Connect(0, /*nunchuk=*/false);
  EXPECT_EQ(WiiRemoteState(0), 2);
  EXPECT_EQ(Elements(0).size(), 16u);
}

// Byte readings from 0–255 are divided by 256, so 128 gives 0.5 and 255 gives 255/256. IR
// coordinates from −1 to 1 map to (v+1)/2. Acceleration type 0 feeds the remote's elements 11–13
// and type 1 the Nunchuk's elements 18–20; the joystick feeds elements 21–22.
TEST_F(WandLinkTest, ValuesAreScaledAndKeptAfterDisconnection) {
  Init();
  auto remote = Connect(3, true);
  WiiRemoteDelegate* d = DelegateOf(3);
  d->accelerationChanged(0, 0, 128, 255, nullptr);
  d->accelerationChanged(1, 64, 32, 1, nullptr);
  d->joyStickChanged(0, 255, 0, nullptr);
  d->irPointMoved(-1.0f, 1.0f, nullptr);
  struct Expect {
    int element;
    float value;
  };
  const Expect first[] = {{11, 0.0f},        {12, 0.5f},         {13, 255.0f / 256},
                          {18, 0.25f},       {19, 0.125f},       {20, 1.0f / 256},
                          {21, 255.0f / 256}, {22, 0.0f},        {14, 0.0f},
                          {15, 1.0f}};
  for (const Expect& e : first) EXPECT_FLOAT_EQ(GetValueOfWiiElement(e.element, 3), e.value) << e.element;

  // -100 means "no point" on that axis only.
  d->irPointMoved(kWiiIRNoPoint, 0.0f, nullptr);
  EXPECT_FLOAT_EQ(GetValueOfWiiElement(14, 3), 0.0f);
  EXPECT_FLOAT_EQ(GetValueOfWiiElement(15, 3), 0.5f);
  // With X at 0.5 the value becomes (0.5+1)/2 = 0.75, while the Y axis, marked as no point, still
  // reads 0.5.
  d->irPointMoved(0.5f, kWiiIRNoPoint, nullptr);
  EXPECT_FLOAT_EQ(GetValueOfWiiElement(14, 3), 0.75f);
  EXPECT_FLOAT_EQ(GetValueOfWiiElement(15, 3), 0.5f);

  // Unknown types and button numbers beyond 12 change nothing.
  float before[kWiiElementCount];
  for (int e = 0; e < kWiiElementCount; ++e) before[e] = GetValueOfWiiElement(e, 3);
  d->accelerationChanged(2, 9, 9, 9, nullptr);
  d->joyStickChanged(1, 9, 9, nullptr);
  EXPECT_TRUE(Logged("Acceleration type 2 not recognized"));
  EXPECT_TRUE(Logged("JoyStick type 1 not recognized"));
  // Button numbers from 13 upward, up to the 16-bit maximum, lie outside the 13 button slots, so
  // they change no value.
  for (int button : {13, 16, 31, 32, 65535}) d->buttonChanged(static_cast<uint16_t>(button), true, nullptr);
  for (int e = 0; e < kWiiElementCount; ++e) EXPECT_EQ(GetValueOfWiiElement(e, 3), before[e]) << e;

  // Button 12 lands in slot 12, which is the slot element 17 (Nunc Button C) reads.
  d->buttonChanged(4, true, nullptr);
  d->buttonChanged(12, true, nullptr);
  EXPECT_EQ(GetValueOfWiiElement(4, 3), 1.0f);
  EXPECT_EQ(GetValueOfWiiElement(17, 3), 1.0f);
  d->buttonChanged(4, false, nullptr);
  EXPECT_EQ(GetValueOfWiiElement(4, 3), 0.0f);

  // After a disconnection the slot is idle but its last values stay readable, whereas after a
  // release reads give −1.
  driver.Disconnect(3, remote);
  EXPECT_EQ(WiiRemoteState(3), 0);
  EXPECT_EQ(GetValueOfWiiElement(17, 3), 1.0f);
  EXPECT_FLOAT_EQ(GetValueOfWiiElement(13, 3), 255.0f / 256);
}

// An element outside 0..22 reads −1 and has type 0. A slot outside 0..3 turns every call into a
// no-op with its empty result and no alert, even with alerts on, and slot 0's connection is left
// as it was.
TEST_F(WandLinkTest, OutOfRangeIndexesGiveTheEmptyValues) {
  Init();
  Connect(0);
  for (int element : {-1, 23, 31, 32, INT_MIN, INT_MAX}) {
    EXPECT_EQ(GetValueOfWiiElement(element, 0), -1.0f) << element;
    EXPECT_EQ(GetTypeOfWiiElement(element), 0) << element;
  }
  for (int slot : {-1, 4, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(GetValueOfWiiElement(0, slot), -1.0f);
    EXPECT_EQ(CheckWiiInquiry(slot, 1), 0);
    EXPECT_EQ(StopWiiInquiry(slot), 0);
    EXPECT_EQ(WiiRemoteState(slot), 0);
    EXPECT_EQ(GetWiiElements(slot), nullptr);
    CheckWiiBatteryLevel(slot);
    SetLEDs(slot, true, true, true, true);
    StartForceFeedBack(slot);
    StopForceFeedBack(slot);
  }
  EXPECT_THAT(alerts(), IsEmpty());
  EXPECT_EQ(WiiRemoteState(0), 2);
}

// The same empty answers are expected before creation and after release, and the no-receiver log
// line must appear each time.
TEST_F(WandLinkTest, WithoutReceiverEverythingIsEmpty) {
  auto check = [&] {
    EXPECT_EQ(CheckWiiInquiry(0, 1), 0);
    EXPECT_EQ(StopWiiInquiry(0), 0);
    EXPECT_EQ(WiiRemoteState(0), 0);
    EXPECT_EQ(GetWiiElements(0), nullptr);
    EXPECT_TRUE(Logged("Error: WandLinkReceiver gWiiRec == nil!!!!!"));
    EXPECT_EQ(GetValueOfWiiElement(0, 0), -1.0f);
    EXPECT_EQ(GetTypeOfWiiElement(0), 0);
    CheckWiiBatteryLevel(0);
    SetLEDs(0, true, false, false, false);
    StartForceFeedBack(0);
    StopForceFeedBack(0);
    EXPECT_EQ(ReleaseWandLinkReceiver(), 0);
    EXPECT_THAT(alerts(), IsEmpty());
  };
  check();  // before creation
  Init();
  auto remote = Connect(1);
  // Release closes and destroys a connected remote and leaves gWiiRec null.
  EXPECT_EQ(ReleaseWandLinkReceiver(), 0);
  EXPECT_EQ(remote->closeCalls, 1) << "release closes the connection";
  EXPECT_TRUE(remote->destroyed);
  EXPECT_EQ(gWiiRec.load(), nullptr);
  // The log is cleared so that the second check shows the no-receiver line is logged again after
  // release.
  log.clear();
  check();  // after release
}

// Polls with a zero timeout, so this is true only if data is waiting at this moment.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

// The event descriptor is the driver's; taking empties it and tells whether anything came, and a
// descriptor left watched after the release is still emptied.
TEST_F(WandLinkTest, TheEventDescriptorIsTheDriversAndTakingEmptiesIt) {
  EXPECT_EQ(WandLinkEventFd(), -1) << "no receiver";
  EXPECT_EQ(TakeWandLinkEvents(), 0);
  Init();
  const int fd = WandLinkEventFd();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fd, driver.eventFd());
  EXPECT_FALSE(Readable(fd));
  EXPECT_EQ(TakeWandLinkEvents(), 0) << "nothing came";
  // Two announcements leave a single readable state. TakeWandLinkEvents reports 1 once, drains the
  // descriptor, and then reports 0.
  driver.Announce();
  driver.Announce();
  EXPECT_TRUE(Readable(fd));
  EXPECT_EQ(TakeWandLinkEvents(), 1);
  EXPECT_FALSE(Readable(fd));
  EXPECT_EQ(TakeWandLinkEvents(), 0);

  EXPECT_EQ(ReleaseWandLinkReceiver(), 0);
  // After release there is no receiver, so taking reports 0. The announcement must still be
  // drained so the descriptor does not stay readable.
  driver.Announce();
  EXPECT_EQ(TakeWandLinkEvents(), 0);
  EXPECT_FALSE(Readable(fd)) << "a watcher left behind would be woken without end";

  // When the driver cannot watch its descriptor, the receiver exposes −1.
  driver.watched = false;
  Init();
  EXPECT_EQ(WandLinkEventFd(), -1) << "a driver that cannot watch";
}

// Discovery creation fails only for slot 2. Init still returns 0 and logs the error, and slot 2
// then answers like an out-of-range slot.
TEST_F(WandLinkTest, SlotWhoseCreationFailedDoesNothing) {
  driver.failDiscoveryCreation = 2;
  Init();
  EXPECT_TRUE(Logged("Error init WandLinkReceiver!!!!!"));
  EXPECT_EQ(CheckWiiInquiry(2, 1), 0);
  EXPECT_EQ(StopWiiInquiry(2), 0);
  EXPECT_EQ(WiiRemoteState(2), 0);
  EXPECT_EQ(GetWiiElements(2), nullptr);
  EXPECT_EQ(GetValueOfWiiElement(0, 2), -1.0f);
  StartForceFeedBack(2);
  EXPECT_THAT(alerts(), IsEmpty());
  // The other slots and the element table work.
  EXPECT_EQ(GetTypeOfWiiElement(11), 2);
  Connect(3);
  EXPECT_EQ(WiiRemoteState(3), 2);
}

TEST_F(WandLinkTest, LedsAndRumbleReachTheRemote) {
  Init();
  auto remote = Connect(1);
  SetLEDs(1, true, true, false, true);
  EXPECT_TRUE(remote->leds[0] && remote->leds[1] && !remote->leds[2] && remote->leds[3]);
  EXPECT_FALSE(Logged("lights"));
  // Lights the user may not write (no udev rule): said once, not at every change.
  remote->ledResult = -EACCES;
  SetLEDs(1, true, false, false, false);
  SetLEDs(1, false, true, false, false);
  int told = 0;
  // Counts the occurrences of the message, because Logged alone would also pass if the message
  // appeared twice.
  for (const auto& l : log) told += l.find("lights cannot be set") != std::string::npos ? 1 : 0;
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(Logged("70-zalmora-wii.rules"));
  StartForceFeedBack(1);
  EXPECT_TRUE(remote->forceFeedback);
  StopForceFeedBack(1);
  EXPECT_FALSE(remote->forceFeedback);
  EXPECT_FALSE(Logged("ForceFeedback"));

  // A remote that refuses rumble is logged as an error on both start and stop.
  remote->forceFeedbackAccepted = false;
  StartForceFeedBack(1);
  StopForceFeedBack(1);
  EXPECT_TRUE(Logged("Error when setting ForceFeedback ON"));
  EXPECT_TRUE(Logged("Error when setting ForceFeedback OFF"));
  // A slot without remote reports the failure too and touches nothing.
  log.clear();
  StartForceFeedBack(0);
  EXPECT_TRUE(Logged("Error when setting ForceFeedback ON"));
}

// Each call returns a fresh null-terminated array: with 16 names, a[16] is null. Writing into one
// copy leaves the other copy and later calls unchanged, and the caller frees the array with
// std::free.
TEST_F(WandLinkTest, ElementListBelongsToTheCaller) {
  Init();
  Connect(0);
  char** a = GetWiiElements(0);
  char** b = GetWiiElements(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  a[0][0] = 'X';  // the caller's copy
  EXPECT_STREQ(b[0], "Button #A");
  EXPECT_EQ(a[16], nullptr);
  std::free(a);
  std::free(b);
  EXPECT_EQ(Elements(0)[0], "Button #A");
}

// A second Init changes nothing: the receiver stays the same object and its connection stays up.
TEST_F(WandLinkTest, SecondInitKeepsTheReceiver) {
  Init();
  auto remote = Connect(0);
  WandLinkReceiver* first = gWiiRec.load();
  Init();
  EXPECT_EQ(gWiiRec.load(), first);
  EXPECT_EQ(WiiRemoteState(0), 2);
  EXPECT_FALSE(remote->destroyed);
}

}  // namespace
}  // namespace zm
